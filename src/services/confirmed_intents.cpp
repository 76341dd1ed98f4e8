/*
 * Tracks confirmed intents from begin() until they end or are dropped, and lets a sign-out wait
 * for them or let them go. Each intent races its steps against its own end, so a drop frees the
 * waiting code even while a request is still running. The registry keeps plain pointers and owns
 * no intent; an intent removes itself when it ends, at the latest in its destructor. When the last
 * one leaves, the waiting sign-out resumes.
 */
#include "services/confirmed_intents.h"

#include <algorithm>
#include <utility>

namespace {

// Whichever comes first decides: the step's end (true) or the intent's (false).
template<typename T> QCoro::Task<> decideWhenEnded(SharedFuture<T> step, Completer<bool> first)
{
    try {
        co_await step;
    } catch (...) {
        // Its failure reaches the intent through its own await.
    }
    first.complete(true);
}

QCoro::Task<> decideWhenOver(SharedFuture<void> over, Completer<bool> first)
{
    co_await over;
    first.complete(false);
}

template<typename T> QCoro::Task<bool> stepEndsFirst(SharedFuture<T> step, SharedFuture<void> over)
{
    Completer<bool> first;
    // The step is heard first: one that has already ended counts even if the intent is over too.
    spawn(decideWhenEnded(step, first), QStringLiteral("a confirmed intent's step"));
    spawn(decideWhenOver(over, first), QStringLiteral("a confirmed intent's end"));
    const SharedFuture<bool> decided = first.future();
    co_return co_await decided;
}

} // namespace

ConfirmedIntent::ConfirmedIntent(ConfirmedIntents *registry, IntentTexts texts,
    std::shared_ptr<ApiClient::SessionPin> session, std::optional<QString> companyId)
    : m_registry(registry), m_texts(std::move(texts)), m_session(std::move(session)), m_companyId(std::move(companyId))
{ }

// Covers a holder that lets go without calling end(), for instance after an exception; after an
// earlier end() it does nothing.
ConfirmedIntent::~ConfirmedIntent()
{
    end();
}

QCoro::Task<bool> ConfirmedIntent::unlessDropped(QCoro::Task<> step)
{
    // Sharing lets two listeners await the same step: the race below and this function, which
    // needs its result or failure.
    const SharedFuture<void> ended = share(std::move(step));
    if (m_dropped)
        co_return false;
    auto deciding = stepEndsFirst(ended, over());
    if (!co_await std::move(deciding))
        co_return false;
    // The step has already ended here; this await is what rethrows its failure, which the race
    // swallowed.
    co_await ended;
    co_return true;
}

QCoro::Task<std::optional<bool>> ConfirmedIntent::unlessDropped(QCoro::Task<bool> step)
{
    const SharedFuture<bool> answered = share(std::move(step));
    if (m_dropped)
        co_return std::nullopt;
    auto deciding = stepEndsFirst(answered, over());
    if (!co_await std::move(deciding))
        co_return std::nullopt;
    // Reached only with the step finished, so this yields its answer, or throws its failure,
    // without further waiting.
    co_return co_await answered;
}

void ConfirmedIntent::end()
{
    if (m_ended)
        return;
    // Set first so that a second call, including one made by code resumed below, returns at once.
    // The pin is let go before m_over completes, so whoever wakes finds it already closed to
    // requests.
    m_ended = true;
    m_session->letGo = true;
    m_over.complete();
    if (m_registry)
        m_registry->remove(this);
}

void ConfirmedIntent::drop()
{
    if (m_ended)
        return;
    // Must precede end(), which wakes the waiters: they have to see dropped() as true.
    m_dropped = true;
    end();
}

ConfirmedIntents::ConfirmedIntents(ApiClient &api, QObject *parent) : QObject(parent), m_api(api)
{ }

ConfirmedIntents::~ConfirmedIntents()
{
    // What is still under way ends with the program: a wait for it ends too.
    m_noneUnderWay.complete();
}

std::shared_ptr<ConfirmedIntent> ConfirmedIntents::begin(
    IntentTexts texts, std::optional<QString> userId, std::optional<QString> companyId)
{
    auto intent = std::make_shared<ConfirmedIntent>(
        this, std::move(texts), m_api.pinSession(userId.value_or(QString())), std::move(companyId));
    // The raw pointer stays valid while listed, because the intent's destructor takes it out
    // through end().
    m_underWay.push_back(intent.get());
    emit changed();
    return intent;
}

QStringList ConfirmedIntents::finishingTexts() const
{
    QStringList lines;
    for (const ConfirmedIntent *intent : m_underWay) {
        // Two intents with the same text give a single line.
        if (!lines.contains(intent->texts().finishing))
            lines.append(intent->texts().finishing);
    }
    return lines;
}

QCoro::Task<> ConfirmedIntents::awaitNoneUnderWay()
{
    if (m_underWay.empty())
        co_return;
    // Further waiters share the flag and the future, so the change is announced once.
    if (!m_signOutWaiting) {
        m_signOutWaiting = true;
        emit changed();
    }
    const SharedFuture<void> none = m_noneUnderWay.future();
    co_await none;
}

void ConfirmedIntents::dropAll()
{
    // Each leaves the list as it is dropped.
    const std::vector<ConfirmedIntent *> letGo = m_underWay;
    for (ConfirmedIntent *intent : letGo)
        intent->drop();
}

void ConfirmedIntents::remove(ConfirmedIntent *intent)
{
    const auto found = std::find(m_underWay.begin(), m_underWay.end(), intent);
    // An intent not in the list changes nothing and emits no signal.
    if (found == m_underWay.end())
        return;
    m_underWay.erase(found);
    if (m_underWay.empty()) {
        m_signOutWaiting = false;
        // The fresh completer is in place before the old one resolves, so code resumed by it that
        // begins another intent and waits again gets a future still open.
        std::exchange(m_noneUnderWay, Completer<void>()).complete();
    }
    emit changed();
}
