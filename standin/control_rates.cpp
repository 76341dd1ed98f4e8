/*
 * Lets a test set or remove the single market quote, propose an exchange rate for a company, and
 * withdraw approved rates. Each handler works on the store through its context, and no state is
 * kept here between calls. The quote lives under one fixed id, which is what lets a PUT choose
 * between replacing and creating.
 */
#include "control_rates.h"

#include "api.h"
#include "store.h"
#include "util.h"

#include <SQLiteCpp/Statement.h>

namespace standin {

namespace {
const QString kQuotes = QStringLiteral("market_quotes");
const QString kQuoteId = QStringLiteral("usd");
} // namespace

void registerRateControlRoutes(Api &controlApi)
{
    const Access open = Access::anyone();

    controlApi.put(QStringLiteral("/market-quote"), open, [](Context &ctx) {
        const QJsonObject body = ctx.body();
        QJsonObject quote { { QStringLiteral("id"), kQuoteId } };
        for (const QString &key :
            { QStringLiteral("sellRate"), QStringLiteral("buyRate"), QStringLiteral("providerName") }) {
            // Only keys the request names are passed on; an explicit null is passed on as null.
            if (body.contains(key))
                quote.insert(key, body.value(key));
        }
        // The lookup picks the call, since insert is for a new document and save for one already
        // there; creating answers 201.
        if (ctx.store().find(kQuotes, QString(), kQuoteId))
            return Reply::json(ctx.store().save(kQuotes, quote));
        return Reply::json(ctx.store().insert(kQuotes, QString(), quote), 201);
    });

    // Gone for good rather than marked deleted, so that a later PUT can use the same id again.
    controlApi.del(QStringLiteral("/market-quote"), open, [](Context &ctx) {
        // Goes straight to the table, so a second call finds no row and reports "removed": 0.
        SQLite::Statement st(ctx.store().db(), "DELETE FROM docs WHERE collection = ? AND id = ?");
        st.bind(1, kQuotes.toStdString());
        st.bind(2, kQuoteId.toStdString());
        return Reply::json(QJsonObject { { QStringLiteral("removed"), st.exec() } });
    });

    // The rates are passed on as given, with no check here. The entry starts as "pending", so the
    // withdraw route below passes over it.
    controlApi.post(QStringLiteral("/rate-proposal"), open, [](Context &ctx) {
        const QJsonObject body = ctx.body();
        const QString now = isoTime(ctx.store().now());
        const QJsonObject entry
            = ctx.store().insert(QStringLiteral("exchange_rates"), text(body, QStringLiteral("companyId")),
                QJsonObject { { QStringLiteral("sellRate"), body.value(QStringLiteral("sellRate")) },
                    { QStringLiteral("buyRate"), body.value(QStringLiteral("buyRate")) },
                    { QStringLiteral("source"), QStringLiteral("api") },
                    { QStringLiteral("scope"), QStringLiteral("company") },
                    { QStringLiteral("status"), QStringLiteral("pending") }, { QStringLiteral("effectiveAt"), now } });
        return Reply::json(entry, 201);
    });

    // Entries whose status is not "approved" stay, and a repeated call counts only what it removes
    // itself.
    controlApi.post(QStringLiteral("/platform-rate/withdraw"), open, [](Context &ctx) {
        int withdrawn = 0;
        for (const QJsonObject &entry : ctx.store().all(QStringLiteral("exchange_rates"), QString())) {
            if (text(entry, QStringLiteral("status")) != QLatin1String("approved"))
                continue;
            ctx.store().remove(QStringLiteral("exchange_rates"), text(entry, QStringLiteral("id")));
            ++withdrawn;
        }
        return Reply::json(QJsonObject { { QStringLiteral("withdrawn"), withdrawn } });
    });
}

} // namespace standin
