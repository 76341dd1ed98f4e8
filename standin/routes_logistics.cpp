// Deliveries: who takes an order where. The collection keeps the address, the recipient and the
// point on the map; the order page reads it through the order (deliveryOfOrder). A delivery starts
// "pending"; its status moves only through the status routes, never by a plain write.

#include "collections.h"
#include "fields.h"
#include "routes.h"
#include "util.h"

namespace standin {

namespace {
void checkPoint(QJsonObject &doc, const QString &key, const QString &label, double bound)
{
    const std::optional<double> value = optionalNumber(doc, key, label);
    if (value && (*value < -bound || *value > bound))
        throw HttpError(422, label + QStringLiteral(" خارج المجال"));
}
} // namespace

void registerLogisticsRoutes(Api &api)
{
    CollectionSpec deliveries;
    deliveries.path = QStringLiteral("/me/logistics/deliveries");
    deliveries.collection = QStringLiteral("deliveries");
    deliveries.read = Access::drivers();
    deliveries.write = Access::management();
    deliveries.patch = deliveries.remove = false;
    deliveries.filters
        = { { QStringLiteral("status") }, { QStringLiteral("orderId") }, { QStringLiteral("driverId") } };
    deliveries.search
        = { QStringLiteral("deliveryAddress"), QStringLiteral("recipientName"), QStringLiteral("recipientPhone") };
    deliveries.references = { { QStringLiteral("orderId"), QStringLiteral("orders") },
        { QStringLiteral("driverId"), QStringLiteral("users") } };
    deliveries.readOnly = { QStringLiteral("status") };
    deliveries.defaults = { { QStringLiteral("status"), QStringLiteral("pending") },
        { QStringLiteral("orderId"), QJsonValue::Null }, { QStringLiteral("deliveryAddress"), QJsonValue::Null },
        { QStringLiteral("recipientName"), QJsonValue::Null }, { QStringLiteral("recipientPhone"), QJsonValue::Null },
        { QStringLiteral("notes"), QJsonValue::Null }, { QStringLiteral("fee"), 0 },
        { QStringLiteral("driverId"), QJsonValue::Null }, { QStringLiteral("vehicleId"), QJsonValue::Null },
        { QStringLiteral("deliveryLat"), QJsonValue::Null }, { QStringLiteral("deliveryLng"), QJsonValue::Null } };
    deliveries.sortField = QStringLiteral("createdAt");
    deliveries.sortDescending = true;
    deliveries.validate = [](Context &, QJsonObject &doc, const QJsonObject *) {
        for (const char *key : { "deliveryAddress", "recipientName", "recipientPhone", "notes" }) {
            const QString k = QString::fromLatin1(key);
            const QString value = optionalText(doc, k, k).value_or(QString()).trimmed();
            doc.insert(k, value.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(value));
        }
        if (optionalNumber(doc, QStringLiteral("fee"), QStringLiteral("أجرة التوصيل")).value_or(0) < 0)
            throw HttpError(422, QStringLiteral("أجرة التوصيل لا تكون سالبة"));
        checkPoint(doc, QStringLiteral("deliveryLat"), QStringLiteral("خط العرض"), 90);
        checkPoint(doc, QStringLiteral("deliveryLng"), QStringLiteral("خط الطول"), 180);
    };
    addCollection(api, deliveries);
}

} // namespace standin
