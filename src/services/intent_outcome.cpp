#include "services/intent_outcome.h"

#include "utils/json_text.h"

QCoro::Task<IntentOutcome> outcomeOf(QCoro::Task<QJsonObject> write, std::optional<QString> id)
{
    IntentOutcome outcome;
    outcome.id = std::move(id);
    try {
        const QJsonObject reply = co_await std::move(write);
        outcome.saved = true;
        if (!outcome.id) {
            const QString named = json_text::textOf(reply.value(QStringLiteral("id")), json_text::Numbers::positional);
            if (!named.isEmpty())
                outcome.id = named;
        }
    } catch (...) {
        outcome.failure = std::current_exception();
        // The server took the write and its answer was lost, or it had made it before: the record is
        // saved, its id unknown.
        outcome.saved = serverHolds(outcome.failure);
    }
    co_return outcome;
}
