// The exchange rate: the rate in force, its history, proposals waiting for approval, and the
// market quote the platform relays.

#include "rates.h"
#include "routes.h"
#include "store.h"
#include "util.h"

#include <algorithm>

namespace standin {

namespace {
// Company proposals, manual entries and platform-wide rates share this one collection. An entry's
// owner is told by the company id it is stored under, and the platform's entries sit under an
// empty one, so every read has to choose which id it asks for.
QString rates()
{
    return QStringLiteral("exchange_rates");
}

// Orders by the time a rate took effect, falling back to its creation time when it has none, as
// with a proposal still pending. A time that can't be parsed counts as 0 and so sorts as the
// oldest. The comparison is strict, so equal times give false both ways, which the sorting
// algorithms require.
bool laterFirst(const QJsonObject &a, const QJsonObject &b)
{
    const QString ta = text(a, QStringLiteral("effectiveAt")).isEmpty() ? text(a, QStringLiteral("createdAt"))
                                                                        : text(a, QStringLiteral("effectiveAt"));
    const QString tb = text(b, QStringLiteral("effectiveAt")).isEmpty() ? text(b, QStringLiteral("createdAt"))
                                                                        : text(b, QStringLiteral("effectiveAt"));
    return parseIsoTime(ta).value_or(0) > parseIsoTime(tb).value_or(0);
}

// An empty companyId asks for the platform's own rate. Pending and rejected entries are dropped
// before the comparison, so a newer proposal can't displace the approved rate.
std::optional<QJsonObject> latestApproved(Store &store, const QString &companyId)
{
    std::vector<QJsonObject> entries = store.all(rates(), companyId);
    std::erase_if(
        entries, [](const QJsonObject &e) { return text(e, QStringLiteral("status")) != QLatin1String("approved"); });
    if (entries.empty())
        return std::nullopt;
    // With laterFirst as the order, the "smallest" element is the latest one. For effective times
    // 09:00, 12:00 and 11:00 this picks 12:00.
    return *std::min_element(entries.begin(), entries.end(), laterFirst);
}

void useOwnRate(Context &ctx)
{
    QJsonObject company = ctx.store().require(QStringLiteral("companies"), ctx.companyId(), ctx.companyId());
    // A missing or non-boolean flag counts as off. The company is saved only when the flag really
    // changes.
    if (company.value(QStringLiteral("useOwnExchangeRate")) != QJsonValue(true)) {
        company.insert(QStringLiteral("useOwnExchangeRate"), true);
        ctx.store().save(QStringLiteral("companies"), company);
    }
}

// Shared by approve and reject. Only a pending entry can be decided, so a second decision gets 409
// and the first one stands.
QJsonObject decide(Context &ctx, const QString &status)
{
    QJsonObject entry = ctx.store().require(rates(), ctx.companyId(), ctx.param(QStringLiteral("id")));
    if (text(entry, QStringLiteral("status")) != QLatin1String("pending"))
        throw HttpError(409, QStringLiteral("هذا السعر ليس بانتظار الموافقة"));
    entry.insert(QStringLiteral("status"), status);
    entry.insert(QStringLiteral("decidedById"), ctx.userId());
    if (status == QLatin1String("approved")) {
        // The rate counts from its approval, not its proposal. One proposed at 09:00 and approved
        // at 12:00 therefore wins over a manual rate set at 11:00. A rejection leaves both this
        // time and the company's flag untouched.
        entry.insert(QStringLiteral("effectiveAt"), isoTime(ctx.store().now()));
        useOwnRate(ctx);
    }
    return ctx.store().save(rates(), entry);
}
} // namespace

// The company's own rate needs both the flag and an approved entry. With the flag on but nothing
// approved, the platform's rate is used and isOwn is false. The entry is empty when the platform
// has no approved rate either.
RateInForce currentRate(Store &store, const QString &companyId)
{
    auto company = store.find(QStringLiteral("companies"), companyId, companyId);
    if (company && company->value(QStringLiteral("useOwnExchangeRate")) == QJsonValue(true)) {
        if (auto own = latestApproved(store, companyId))
            return { own, true };
    }
    return { latestApproved(store, QString()), false };
}

void registerRateRoutes(Api &api)
{
    api.get(QStringLiteral("/me/exchange-rate"), Access::signedIn(), [](Context &ctx) {
        const RateInForce rate = currentRate(ctx.store(), ctx.companyId());
        return Reply::json(QJsonObject {
            { QStringLiteral("current"), rate.entry ? QJsonValue(*rate.entry) : QJsonValue(QJsonValue::Null) },
            { QStringLiteral("isOwn"), rate.isOwn } });
    });

    api.get(QStringLiteral("/me/exchange-rate/history"), Access::management(), [](Context &ctx) {
        std::vector<QJsonObject> entries = ctx.store().all(rates(), ctx.companyId());
        // The company sees its own rejected entries in the history, while the platform's list
        // below contributes approved ones only.
        std::erase_if(entries,
            [](const QJsonObject &e) { return text(e, QStringLiteral("status")) == QLatin1String("pending"); });
        for (const QJsonObject &e : ctx.store().all(rates(), QString())) {
            if (text(e, QStringLiteral("status")) == QLatin1String("approved"))
                entries.push_back(e);
        }
        // The stable sort keeps the company's entry ahead of the platform's when both have the
        // same time, because the company's were put in first.
        std::stable_sort(entries.begin(), entries.end(), laterFirst);
        QJsonArray out;
        for (const QJsonObject &e : entries)
            out.append(e);
        return Reply::json(out);
    });

    api.get(QStringLiteral("/me/exchange-rate/pending"), Access::management(), [](Context &ctx) {
        QJsonArray out;
        for (const QJsonObject &e : ctx.store().all(rates(), ctx.companyId())) {
            if (text(e, QStringLiteral("status")) == QLatin1String("pending"))
                out.append(e);
        }
        return Reply::json(out);
    });

    // A rate typed by an owner or a manager is the company's own and in force at once; it also
    // stops the platform's automatic rate for the company.
    api.post(QStringLiteral("/me/exchange-rate"), Access::management(), [](Context &ctx) {
        const QJsonObject body = ctx.body();
        const auto sell = strictNumber(body.value(QStringLiteral("sellRate")));
        const auto buy = strictNumber(body.value(QStringLiteral("buyRate")));
        // Both rates must be numbers above zero; a missing one, a text or a 0 refuses the whole
        // request before anything is stored.
        if (!sell || !buy || *sell <= 0 || *buy <= 0)
            throw HttpError(422, QStringLiteral("أدخِل سعرَي البيع والشراء"));
        const QJsonObject entry = ctx.store().insert(rates(), ctx.companyId(),
            QJsonObject { { QStringLiteral("sellRate"), numberValue(*sell) },
                { QStringLiteral("buyRate"), numberValue(*buy) },
                { QStringLiteral("source"), QStringLiteral("manual") },
                { QStringLiteral("scope"), QStringLiteral("company") },
                { QStringLiteral("status"), QStringLiteral("approved") },
                { QStringLiteral("effectiveAt"), isoTime(ctx.store().now()) },
                { QStringLiteral("createdById"), ctx.userId() } });
        useOwnRate(ctx);
        return Reply::json(entry, 201);
    });

    // Tells the router which collection the {id} in the path belongs to; both decision routes
    // share it.
    const std::map<QString, QString> scope { { QStringLiteral("id"), rates() } };
    api.post(
        QStringLiteral("/me/exchange-rate/{id}/approve"), Access::management(),
        [](Context &ctx) { return Reply::json(decide(ctx, QStringLiteral("approved"))); }, scope);
    api.post(
        QStringLiteral("/me/exchange-rate/{id}/reject"), Access::management(),
        [](Context &ctx) { return Reply::json(decide(ctx, QStringLiteral("rejected"))); }, scope);

    api.get(QStringLiteral("/me/exchange-rate/market-quote"), Access::signedIn(), [](Context &ctx) {
        // The quote is one record shared by all companies, kept under the empty company id. It is
        // only shown: currentRate never reads it.
        auto quote = ctx.store().find(QStringLiteral("market_quotes"), QString(), QStringLiteral("usd"));
        if (!quote)
            throw HttpError(404, QStringLiteral("لا يتوفّر سعر السوق الآن"));
        return Reply::json(QJsonObject { { QStringLiteral("buyRate"), quote->value(QStringLiteral("buyRate")) },
            { QStringLiteral("sellRate"), quote->value(QStringLiteral("sellRate")) },
            { QStringLiteral("providerName"), quote->value(QStringLiteral("providerName")) },
            { QStringLiteral("fetchedAt"), isoTime(ctx.store().now()) } });
    });
}

} // namespace standin
