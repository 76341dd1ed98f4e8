// The catalog pull and the batch push of the point of sale's cache.

#include "orders.h"
#include "rates.h"
#include "routes.h"
#include "store.h"
#include "util.h"

#include <QJsonDocument>

namespace standin {

namespace {
// A full pull carries the company's recent orders, not its whole history.
constexpr size_t kFullPullOrders = 500;

// Appends `"name":[...]` built from stored JSON text. Deleted documents become {"id", "deletedAt"}
// where the client reads deletion markers, and are left out where it does not.
void appendList(
    QByteArray &out, const char *name, const std::vector<Store::Change> &changes, bool tombstones, size_t keepLast = 0)
{
    out += '"';
    out += name;
    out += "\":[";
    size_t start = keepLast && changes.size() > keepLast ? changes.size() - keepLast : 0;
    bool first = true;
    for (size_t i = start; i < changes.size(); ++i) {
        const Store::Change &c = changes[i];
        if (c.deletedAt && !tombstones)
            continue;
        if (!first)
            out += ',';
        first = false;
        if (c.deletedAt)
            out += QJsonDocument(
                QJsonObject { { QStringLiteral("id"), c.id }, { QStringLiteral("deletedAt"), isoTime(*c.deletedAt) } })
                       .toJson(QJsonDocument::Compact);
        else
            out += c.body;
    }
    out += "],";
}
} // namespace

void registerSyncRoutes(Api &api)
{
    // Everything changed since the given server time, read under the store's one lock so the
    // delta and the new server time agree: a change is either in this reply or after its time.
    api.get(QStringLiteral("/me/sync/pull"), Access::signedIn(), [](Context &ctx) {
        std::optional<qint64> since;
        if (auto text = ctx.query(QStringLiteral("since")); text && !text->isEmpty()) {
            since = parseIsoTime(*text);
            if (!since)
                throw HttpError(400, QStringLiteral("قيمة since غير صالحة"));
        }
        Store &store = ctx.store();
        const QString company = ctx.companyId();
        const qint64 serverTime = store.readMark();

        QByteArray out = "{";
        appendList(out, "products", store.changesSince(QStringLiteral("products"), company, since), true);
        appendList(out, "categories", store.changesSince(QStringLiteral("categories"), company, since), true);
        appendList(out, "variants", store.changesSince(QStringLiteral("variants"), company, since), true);
        appendList(out, "warehouses", store.changesSince(QStringLiteral("warehouses"), company, since), false);
        appendList(out, "stockLevels", store.changesSince(QStringLiteral("stock_levels"), company, since), false);
        appendList(out, "orders", store.changesSince(QStringLiteral("orders"), company, since), false,
            since ? 0 : kFullPullOrders);
        appendList(out, "serials", store.changesSince(QStringLiteral("serials"), company, since), true);

        if (auto rate = currentRate(store, company).entry) {
            out += "\"exchangeRate\":";
            out += QJsonDocument(QJsonObject { { QStringLiteral("sellRate"), rate->value(QStringLiteral("sellRate")) },
                                     { QStringLiteral("buyRate"), rate->value(QStringLiteral("buyRate")) } })
                       .toJson(QJsonDocument::Compact);
            out += ',';
        }
        out += "\"prescriptionProductIds\":";
        out += QJsonDocument(prescriptionProductIds(store, company)).toJson(QJsonDocument::Compact);
        out += ",\"serverTime\":\"" + isoTime(serverTime).toLatin1() + "\"}";
        return Reply::raw(out);
    });

    // Orders made at the point of sale, answered one by one by client reference: "created",
    // "duplicate" (made before, never twice) or "error" with the reason. One refused order does
    // not undo the others.
    api.post(QStringLiteral("/me/sync/push"), Access::staff(), [](Context &ctx) {
        const QJsonValue orders = ctx.body().value(QStringLiteral("orders"));
        if (!orders.isArray())
            throw HttpError(400, QStringLiteral("\"orders\" يجب أن تكون قائمة"));
        QJsonArray results;
        for (const QJsonValue &value : orders.toArray()) {
            const QJsonObject order = value.toObject();
            const QJsonValue ref = order.value(QStringLiteral("clientRef"));
            QJsonObject result { { QStringLiteral("clientRef"), ref.isString() ? ref : QJsonValue(QJsonValue::Null) } };
            if (!value.isObject() || !ref.isString() || ref.toString().isEmpty()) {
                result.insert(QStringLiteral("status"), QStringLiteral("error"));
                result.insert(QStringLiteral("message"), QStringLiteral("طلب بلا مرجع عميل"));
                results.append(result);
                continue;
            }
            Store::Savepoint savepoint(ctx.store());
            try {
                const OrderOutcome outcome = createOrder(ctx, order);
                savepoint.release();
                result.insert(QStringLiteral("status"),
                    outcome.created ? QStringLiteral("created") : QStringLiteral("duplicate"));
                result.insert(QStringLiteral("orderNumber"), outcome.order.value(QStringLiteral("orderNumber")));
                result.insert(QStringLiteral("orderId"), outcome.order.value(QStringLiteral("id")));
            } catch (const HttpError &e) {
                result.insert(QStringLiteral("status"), QStringLiteral("error"));
                result.insert(QStringLiteral("message"), e.message);
            }
            results.append(result);
        }
        return Reply::json(QJsonObject { { QStringLiteral("results"), results } });
    });
}

} // namespace standin
