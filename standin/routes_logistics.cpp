// Deliveries: who takes an order where. The collection keeps the address, the recipient and the
// point on the map; the order page reads it through the order (deliveryOfOrder). A delivery starts
// "pending"; its status moves only through the status, assign and reopen routes, never by a plain
// write. The manager's road and the driver's road share one transition routine, so both refuse the
// same moves; a change sent again (the outbox after a lost reply) that asks for the status the
// delivery already has is answered 200 and changes nothing.

#include "collections.h"
#include "fields.h"
#include "orders.h"
#include "routes.h"
#include "store.h"
#include "util.h"

#include <QRegularExpression>

namespace standin {

namespace {
const QString kDeliveries = QStringLiteral("deliveries");
const QString kVehicles = QStringLiteral("vehicles");

// Refuses a coordinate outside -bound to +bound with 422. The limits themselves pass: with a bound
// of 90, both 90 and -90 are accepted and 90.5 is not. A coordinate with no value skips the test,
// so a delivery may have no point.
void checkPoint(QJsonObject &doc, const QString &key, const QString &label, double bound)
{
    const std::optional<double> value = optionalNumber(doc, key, label);
    if (value && (*value < -bound || *value > bound))
        throw HttpError(422, label + QStringLiteral(" خارج المجال"));
}

// Reads a document with an empty status as "pending". Status tests on deliveries in this file go
// through here, so such a document can still be assigned or canceled.
QString statusOf(const QJsonObject &delivery)
{
    const QString status = text(delivery, QStringLiteral("status"));
    return status.isEmpty() ? QStringLiteral("pending") : status;
}

// A vehicle of the company, or one of the platform (kept without a company).
std::optional<QJsonObject> findVehicle(Context &ctx, const QString &id)
{
    // The company's own vehicle is tried first, so the platform's copy is only read when the
    // company has none under that id.
    if (auto own = ctx.store().find(kVehicles, ctx.companyId(), id))
        return own;
    return ctx.store().find(kVehicles, QString(), id);
}

// Narrower than vehicleOnOpenDelivery: only a delivery already on the road counts, not one that is
// pending, assigned or failed. The list of available vehicles uses it.
bool onDeliveryInTransit(Context &ctx, const QString &vehicleId)
{
    for (const QJsonObject &delivery : ctx.store().all(kDeliveries, ctx.companyId())) {
        if (statusOf(delivery) == QLatin1String("in_transit")
            && text(delivery, QStringLiteral("vehicleId")) == vehicleId)
            return true;
    }
    return false;
}

// The delivery as the pages read it: the order's number, the driver's name and the vehicle's plate
// beside the stored ids.
QJsonObject present(Context &ctx, const QJsonObject &doc)
{
    // Works on a copy, so the three looked-up objects go into the reply and are not part of what
    // the callers save.
    QJsonObject out = doc;
    const QString orderId = text(doc, QStringLiteral("orderId"));
    // Starts as null and stays null when the id is empty or the order is not found in this
    // company. The key "order" is therefore in every reply, and the stored orderId is still there
    // beside it. Driver and vehicle below follow the same pattern.
    QJsonValue order = QJsonValue::Null;
    if (!orderId.isEmpty()) {
        if (auto found = ctx.store().find(QStringLiteral("orders"), ctx.companyId(), orderId))
            order = QJsonObject { { QStringLiteral("id"), orderId },
                { QStringLiteral("orderNumber"), found->value(QStringLiteral("orderNumber")) } };
    }
    out.insert(QStringLiteral("order"), order);
    const QString driverId = text(doc, QStringLiteral("driverId"));
    QJsonValue driver = QJsonValue::Null;
    if (!driverId.isEmpty()) {
        // Only the name and phone are taken from the user document, so its other fields stay out
        // of the reply.
        if (auto found = ctx.store().find(QStringLiteral("users"), ctx.companyId(), driverId))
            driver = QJsonObject { { QStringLiteral("id"), driverId },
                { QStringLiteral("name"), found->value(QStringLiteral("name")) },
                { QStringLiteral("phone"), found->value(QStringLiteral("phone")) } };
    }
    out.insert(QStringLiteral("driver"), driver);
    const QString vehicleId = text(doc, QStringLiteral("vehicleId"));
    QJsonValue vehicle = QJsonValue::Null;
    if (!vehicleId.isEmpty()) {
        // Goes through findVehicle rather than a plain company lookup; otherwise a vehicle lent by
        // the platform would show as null.
        if (auto found = findVehicle(ctx, vehicleId))
            vehicle = QJsonObject { { QStringLiteral("id"), vehicleId },
                { QStringLiteral("plate"), found->value(QStringLiteral("plate")) },
                { QStringLiteral("model"), found->value(QStringLiteral("model")) },
                { QStringLiteral("type"), found->value(QStringLiteral("type")) } };
    }
    out.insert(QStringLiteral("vehicle"), vehicle);
    return out;
}

// Delivered and canceled are over; every other status still holds its order, its driver and its
// vehicle (a failed one waits to be reopened).
bool isOpen(const QJsonObject &delivery)
{
    // Tests for the two closing statuses instead of listing the open ones, so a status added later
    // counts as open until it is named here.
    const QString status = statusOf(delivery);
    return status != QLatin1String("delivered") && status != QLatin1String("canceled");
}

// Guards the removal of a vehicle. A failed delivery counts too, because reopening keeps its
// vehicleId and would then point at a vehicle that is gone.
bool vehicleOnOpenDelivery(Context &ctx, const QString &vehicleId)
{
    for (const QJsonObject &delivery : ctx.store().all(kDeliveries, ctx.companyId())) {
        if (isOpen(delivery) && text(delivery, QStringLiteral("vehicleId")) == vehicleId)
            return true;
    }
    return false;
}

// A new delivery for one of the company's confirmed orders that has no open delivery yet. A driver
// named at once makes it "assigned"; otherwise it waits as "pending".
Reply createDelivery(Context &ctx)
{
    // The checks run from the order to the address, phone, fee, point, driver and vehicle, and the
    // insert comes last. A refusal at any of them leaves nothing stored.
    const QJsonObject body = ctx.body();
    const QJsonObject order = requiredRef(ctx, body, QStringLiteral("orderId"), QStringLiteral("orders"),
        QStringLiteral("الطلب"), QStringLiteral("الطلب غير موجود"));
    const QString orderId = text(order, QStringLiteral("id"));
    if (statusOfOrder(order) != QLatin1String("confirmed"))
        throw HttpError(409, QStringLiteral("لا يُنشأ توصيل إلا لطلب مؤكَّد"));
    for (const QJsonObject &delivery : ctx.store().all(kDeliveries, ctx.companyId())) {
        // A failed delivery is still open, so its order is refused a second one here; the way on
        // is to reopen the failed one. After a delivered or canceled delivery a new one may be
        // created.
        if (isOpen(delivery) && text(delivery, QStringLiteral("orderId")) == orderId)
            throw HttpError(409, QStringLiteral("للطلب توصيل مفتوح"));
    }
    const QString address = optionalText(body, QStringLiteral("deliveryAddress"), QStringLiteral("العنوان"))
                                .value_or(QString())
                                .trimmed();
    // Measured after trimming, so a missing address, a blank one and a single character are all
    // refused.
    if (address.size() < 2)
        throw HttpError(422, QStringLiteral("أدخل عنواناً"));
    // Stores one form for "not given": a missing, empty or blank field becomes null, never an
    // empty string. The phone check below relies on this, since it only tests values that are
    // strings.
    const auto trimmedOrNull = [&body](const char *key, const QString &label) {
        const QString value = optionalText(body, QLatin1String(key), label).value_or(QString()).trimmed();
        return value.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(value);
    };
    const QJsonValue name = trimmedOrNull("recipientName", QStringLiteral("اسم المستلم"));
    const QJsonValue phone = trimmedOrNull("recipientPhone", QStringLiteral("الجوال"));
    // An optional plus, a first digit from 1 to 9, then 6 to 14 more digits, so 7 to 15 digits in
    // all. "+1234567" passes; "0123456" fails on its leading zero and "123 4567" on the space.
    // Being static, the pattern is built once and shared by later calls.
    static const QRegularExpression pattern(QStringLiteral("^\\+?[1-9][0-9]{6,14}$"));
    if (phone.isString() && !pattern.match(phone.toString()).hasMatch())
        throw HttpError(422, QStringLiteral("رقم الجوال بصيغة غير صالحة"));
    // A missing fee counts as 0, which is allowed; only a negative one is refused.
    const double fee = optionalNumber(body, QStringLiteral("fee"), QStringLiteral("رسوم التوصيل")).value_or(0);
    if (fee < 0)
        throw HttpError(422, QStringLiteral("رسوم التوصيل لا تكون سالبة"));

    // Fields that are filled in later start as null, so a new document already has these keys. The
    // steps below overwrite the status, driver, vehicle and point when the body gives them.
    QJsonObject doc { { QStringLiteral("orderId"), orderId }, { QStringLiteral("status"), QStringLiteral("pending") },
        { QStringLiteral("deliveryAddress"), address }, { QStringLiteral("recipientName"), name },
        { QStringLiteral("recipientPhone"), phone },
        { QStringLiteral("notes"), trimmedOrNull("notes", QStringLiteral("الملاحظات")) },
        { QStringLiteral("fee"), numberValue(fee) }, { QStringLiteral("driverId"), QJsonValue::Null },
        { QStringLiteral("vehicleId"), QJsonValue::Null }, { QStringLiteral("deliveryLat"), QJsonValue::Null },
        { QStringLiteral("deliveryLng"), QJsonValue::Null }, { QStringLiteral("assignedAt"), QJsonValue::Null },
        { QStringLiteral("pickedUpAt"), QJsonValue::Null }, { QStringLiteral("deliveredAt"), QJsonValue::Null },
        { QStringLiteral("failureReason"), QJsonValue::Null } };
    // The point on the map, when the caller has one.
    QJsonObject point;
    // The coordinates are copied to an object of their own because checkPoint needs one it may
    // change, and the body is const. Only keys present in the body are copied, so an absent one
    // keeps the null set in doc above.
    for (const char *key : { "deliveryLat", "deliveryLng" }) {
        if (body.contains(QLatin1String(key)))
            point.insert(QLatin1String(key), body.value(QLatin1String(key)));
    }
    // Latitude runs to 90 degrees either side of the equator and longitude to 180 either side of
    // the prime meridian. Both are checked before anything is copied into doc.
    checkPoint(point, QStringLiteral("deliveryLat"), QStringLiteral("خط العرض"), 90);
    checkPoint(point, QStringLiteral("deliveryLng"), QStringLiteral("خط الطول"), 180);
    for (auto it = point.begin(); it != point.end(); ++it)
        doc.insert(it.key(), it.value());
    // The driver must be a user of this company with the role "driver". Only an explicit false in
    // isActive refuses them; a user document without that field passes.
    if (auto driverId = linkedId(body, QStringLiteral("driverId"))) {
        const QJsonObject driver = ctx.store().require(QStringLiteral("users"), ctx.companyId(), *driverId);
        if (text(driver, QStringLiteral("role")) != QLatin1String("driver")
            || driver.value(QStringLiteral("isActive")) == QJsonValue(false))
            throw HttpError(422, QStringLiteral("المستخدم ليس سائقاً نشطاً"));
        doc.insert(QStringLiteral("driverId"), *driverId);
        // Status and assignedAt are set together with the driver. A vehicle named without a driver
        // is stored below, but the delivery stays "pending" with a null assignedAt.
        doc.insert(QStringLiteral("status"), QStringLiteral("assigned"));
        doc.insert(QStringLiteral("assignedAt"), isoTime(ctx.store().now()));
    }
    if (auto vehicleId = linkedId(body, QStringLiteral("vehicleId"))) {
        // A vehicle may belong to the company or to the platform, so the lookup gives an optional
        // and the 404 is thrown by hand.
        const std::optional<QJsonObject> vehicle = findVehicle(ctx, *vehicleId);
        if (!vehicle)
            throw HttpError(404, msg::notFound());
        if (vehicle->value(QStringLiteral("isActive")) == QJsonValue(false))
            throw HttpError(422, QStringLiteral("المركبة متوقفة"));
        doc.insert(QStringLiteral("vehicleId"), *vehicleId);
    }
    // What was stored is what gets presented, so the reply has the same shape as the other
    // delivery routes.
    return Reply::json(present(ctx, ctx.store().insert(kDeliveries, ctx.companyId(), doc)), 201);
}

// Tells the shared status code who is asking. The driver's road is limited to the driver's own
// deliveries and cannot cancel.
enum class Road { manager, driver };

// The one place a delivery's status moves. Throws 409 for a move its status does not allow.
QJsonObject transition(
    Context &ctx, QJsonObject delivery, const QString &target, const std::optional<QString> &reason, Road road)
{
    // The path is assigned to in_transit, then to delivered or failed; canceled branches off
    // before pickup. The delivery is taken by value, so a refused move leaves the caller's
    // document and the stored one as they were.
    const QString current = statusOf(delivery);
    // Must come before the timestamps and the save. If "delivered" is sent twice, the second call
    // returns here and the first deliveredAt stands. A repeated "failed" with another reason does
    // not replace the stored reason either.
    if (current == target)
        return delivery;
    const QString now = isoTime(ctx.store().now());
    // Builds the error but leaves the throw to the caller, so each branch visibly ends at its
    // refusal. Both statuses go into the message in a single arg call.
    const auto refuse = [&current, &target]() -> HttpError {
        return HttpError(409, QStringLiteral("لا يمكن نقل التوصيل من الحالة %1 إلى %2").arg(current, target));
    };
    // Canceling is for the manager's road and only before pickup. A delivery in transit has to end
    // as delivered or failed; a failed one must be reopened to "pending" before it can be
    // canceled.
    const bool canCancel
        = road == Road::manager && (current == QLatin1String("pending") || current == QLatin1String("assigned"));
    if (target == QLatin1String("in_transit")) {
        // A pending delivery cannot go straight on the road; it needs the assign route first,
        // which is what puts a driver on it.
        if (current != QLatin1String("assigned"))
            throw refuse();
        delivery.insert(QStringLiteral("pickedUpAt"), now);
    } else if (target == QLatin1String("delivered")) {
        if (current != QLatin1String("in_transit"))
            throw refuse();
        delivery.insert(QStringLiteral("deliveredAt"), now);
    } else if (target == QLatin1String("failed")) {
        if (current != QLatin1String("in_transit"))
            throw refuse();
        // Written even when no reason was sent, as null, so a reason left from an earlier attempt
        // cannot be taken for this one.
        delivery.insert(QStringLiteral("failureReason"), reason ? QJsonValue(*reason) : QJsonValue(QJsonValue::Null));
        delivery.insert(QStringLiteral("failedAt"), now);
    } else if (target == QLatin1String("canceled")) {
        if (!canCancel)
            throw refuse();
        delivery.insert(QStringLiteral("cancelReason"), reason ? QJsonValue(*reason) : QJsonValue(QJsonValue::Null));
        delivery.insert(QStringLiteral("canceledAt"), now);
    } else {
        // Reached for "pending" and "assigned" when the delivery is not already there. Those two
        // are set by the reopen and assign routes, which do work this routine does not.
        throw refuse();
    }
    // Set only after a branch has accepted the move, so status and timestamp are saved together in
    // one write.
    delivery.insert(QStringLiteral("status"), target);
    return ctx.store().save(kDeliveries, delivery);
}

// Shared by both status routes. It loads the delivery, checks what the caller may ask for, tidies
// the reason, and leaves the decision about the current status to transition.
Reply changeStatus(Context &ctx, Road road)
{
    QJsonObject delivery = ctx.store().require(kDeliveries, ctx.companyId(), ctx.param(QStringLiteral("id")));
    // A driver sees only the deliveries given to them; another's is as if it did not exist.
    if (road == Road::driver && text(delivery, QStringLiteral("driverId")) != ctx.userId())
        throw HttpError(404, msg::notFound());
    const QJsonObject body = ctx.body();
    const QStringList statuses { QStringLiteral("pending"), QStringLiteral("assigned"), QStringLiteral("in_transit"),
        QStringLiteral("delivered"), QStringLiteral("failed"), QStringLiteral("canceled") };
    const QString target = codeField(body, QStringLiteral("status"), statuses, QStringLiteral("الحالة"));
    // Asking for the current status is let through, so a repeated request reaches the early return
    // in transition. For example, a driver sending "canceled" gets 409 on an assigned delivery,
    // but 200 with no change on one already canceled.
    if (road == Road::driver && target != statusOf(delivery) && target != QLatin1String("in_transit")
        && target != QLatin1String("delivered") && target != QLatin1String("failed"))
        throw HttpError(409, QStringLiteral("لا يملك السائق هذا التغيير"));
    // A blank reason counts as none and is stored as null; any other is trimmed. It is only kept
    // for "failed" and "canceled", and other moves ignore it.
    std::optional<QString> reason = optionalText(body, QStringLiteral("reason"), QStringLiteral("السبب"));
    if (reason && reason->trimmed().isEmpty())
        reason.reset();
    else if (reason)
        reason = reason->trimmed();
    return Reply::json(present(ctx, transition(ctx, delivery, target, reason, road)));
}

// Newest first by createdAt, compared as text, which follows time order as long as the stamps
// share one ISO format. The stable sort keeps equal stamps in the order they came. The list is
// taken by value so the caller can move its own in.
QJsonArray presentAll(Context &ctx, std::vector<QJsonObject> docs)
{
    std::stable_sort(docs.begin(), docs.end(), [](const QJsonObject &a, const QJsonObject &b) {
        return text(a, QStringLiteral("createdAt")) > text(b, QStringLiteral("createdAt"));
    });
    QJsonArray out;
    for (const QJsonObject &doc : docs)
        out.append(present(ctx, doc));
    return out;
}
} // namespace

void registerLogisticsRoutes(Api &api)
{
    CollectionSpec deliveries;
    deliveries.path = QStringLiteral("/me/logistics/deliveries");
    deliveries.collection = kDeliveries;
    deliveries.read = Access::staffAndDrivers();
    deliveries.write = Access::management();
    // Stored deliveries are neither edited nor removed through the collection; later changes go
    // through the status, assign and reopen routes below.
    deliveries.patch = deliveries.remove = false;
    deliveries.filters
        = { { QStringLiteral("status") }, { QStringLiteral("orderId") }, { QStringLiteral("driverId") } };
    deliveries.search
        = { QStringLiteral("deliveryAddress"), QStringLiteral("recipientName"), QStringLiteral("recipientPhone") };
    // A vehicle may be the platform's, lent to every shop.
    const BodyLink driverLink { QStringLiteral("driverId"), QStringLiteral("users") };
    const BodyLink vehicleLink { QStringLiteral("vehicleId"), kVehicles, true };
    deliveries.references = { { QStringLiteral("orderId"), QStringLiteral("orders") }, driverLink, vehicleLink };
    deliveries.readOnly = { QStringLiteral("status"), QStringLiteral("assignedAt"), QStringLiteral("pickedUpAt"),
        QStringLiteral("deliveredAt"), QStringLiteral("failureReason") };
    deliveries.defaults = { { QStringLiteral("status"), QStringLiteral("pending") },
        { QStringLiteral("orderId"), QJsonValue::Null }, { QStringLiteral("deliveryAddress"), QJsonValue::Null },
        { QStringLiteral("recipientName"), QJsonValue::Null }, { QStringLiteral("recipientPhone"), QJsonValue::Null },
        { QStringLiteral("notes"), QJsonValue::Null }, { QStringLiteral("fee"), 0 },
        { QStringLiteral("driverId"), QJsonValue::Null }, { QStringLiteral("vehicleId"), QJsonValue::Null },
        { QStringLiteral("deliveryLat"), QJsonValue::Null }, { QStringLiteral("deliveryLng"), QJsonValue::Null },
        { QStringLiteral("assignedAt"), QJsonValue::Null }, { QStringLiteral("pickedUpAt"), QJsonValue::Null },
        { QStringLiteral("deliveredAt"), QJsonValue::Null }, { QStringLiteral("failureReason"), QJsonValue::Null } };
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
    // Makes the collection's reads return the same order, driver and vehicle objects as the action
    // routes.
    deliveries.present = present;
    // The collection's own create is turned off because createDelivery is registered below on the
    // same path. It adds checks that need other documents, such as the confirmed order and the
    // single open delivery.
    deliveries.create = false;
    addCollection(api, deliveries);
    api.post(deliveries.path, deliveries.write, deliveries.references, createDelivery);

    // The company's own vehicles; the platform's (kept without a company) are lent, never edited here.
    CollectionSpec vehicles;
    vehicles.path = QStringLiteral("/me/logistics/vehicles");
    vehicles.collection = kVehicles;
    vehicles.read = Access::staffAndDrivers();
    vehicles.write = Access::management();
    vehicles.required = { QStringLiteral("plate") };
    vehicles.defaults
        = { { QStringLiteral("model"), QJsonValue::Null }, { QStringLiteral("capacityKg"), QJsonValue::Null },
              { QStringLiteral("note"), QJsonValue::Null }, { QStringLiteral("isActive"), true } };
    // Tidies the document in place: plate, model and note are trimmed, and a blank model or note
    // becomes null.
    vehicles.validate = [](Context &, QJsonObject &doc, const QJsonObject *) {
        doc.insert(
            QStringLiteral("plate"), requiredText(doc, QStringLiteral("plate"), QStringLiteral("اللوحة")).trimmed());
        // The returned code is not used; the call is there to check the type against these four
        // values.
        codeField(doc, QStringLiteral("type"),
            { QStringLiteral("motorcycle"), QStringLiteral("car"), QStringLiteral("van"), QStringLiteral("truck") },
            QStringLiteral("النوع"));
        for (const char *key : { "model", "note" }) {
            const QString k = QString::fromLatin1(key);
            const QString value = optionalText(doc, k, k).value_or(QString()).trimmed();
            doc.insert(k, value.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(value));
        }
        const std::optional<double> capacity
            = optionalNumber(doc, QStringLiteral("capacityKg"), QStringLiteral("الحمولة"));
        // Zero and a missing capacity are both accepted; only a negative number is refused.
        if (capacity && *capacity < 0)
            throw HttpError(422, QStringLiteral("الحمولة لا تكون سالبة"));
        // Stores a real boolean, with true when none was given. The create, assign and
        // availability code compares this field with false exactly, so it needs that form.
        doc.insert(QStringLiteral("isActive"),
            optionalBool(doc, QStringLiteral("isActive"), QStringLiteral("نشطة")).value_or(true));
    };
    // Removal is refused while a delivery that is not delivered or canceled names this vehicle,
    // since present would otherwise show that delivery with a null vehicle.
    vehicles.beforeRemove = [](Context &ctx, const QJsonObject &doc) {
        if (vehicleOnOpenDelivery(ctx, text(doc, QStringLiteral("id"))))
            throw HttpError(409, QStringLiteral("المركبة على توصيل لم ينتهِ"));
    };
    addCollection(api, vehicles);

    // Ties the {id} in the path to the deliveries collection, for the four routes below that act
    // on one delivery.
    const std::map<QString, QString> scope { { QStringLiteral("id"), kDeliveries } };
    // Moving a delivery is open to Access::staff(), while creating one needs Access::management().
    const Access managerRoad = Access::staff();

    api.post(
        QStringLiteral("/me/logistics/deliveries/{id}/status"), managerRoad,
        [](Context &ctx) { return changeStatus(ctx, Road::manager); }, scope);

    api.post(
        QStringLiteral("/me/logistics/deliveries/{id}/assign"), managerRoad, { driverLink, vehicleLink },
        [](Context &ctx) {
            QJsonObject delivery = ctx.store().require(kDeliveries, ctx.companyId(), ctx.param(QStringLiteral("id")));
            // An assigned delivery may be assigned again, which is how its driver or vehicle is
            // swapped before pickup. Once in transit they are fixed, and a failed delivery has to
            // be reopened first.
            const QString current = statusOf(delivery);
            if (current != QLatin1String("pending") && current != QLatin1String("assigned"))
                throw HttpError(409, QStringLiteral("لا يُسنَد توصيل في الحالة ") + current);
            const QJsonObject body = ctx.body();
            const std::optional<QString> driverId = linkedId(body, QStringLiteral("driverId"));
            const std::optional<QString> vehicleId = linkedId(body, QStringLiteral("vehicleId"));
            // One of the two is enough. The one not sent keeps its stored value, so a vehicle can
            // be changed without naming the driver again.
            if (!driverId && !vehicleId)
                throw HttpError(422, QStringLiteral("اختر سائقاً أو مركبة"));
            // The same driver and vehicle rules as in createDelivery; a change to one belongs in
            // the other as well.
            if (driverId) {
                const QJsonObject driver = ctx.store().require(QStringLiteral("users"), ctx.companyId(), *driverId);
                if (text(driver, QStringLiteral("role")) != QLatin1String("driver")
                    || driver.value(QStringLiteral("isActive")) == QJsonValue(false))
                    throw HttpError(422, QStringLiteral("المستخدم ليس سائقاً نشطاً"));
                delivery.insert(QStringLiteral("driverId"), *driverId);
            }
            if (vehicleId) {
                const std::optional<QJsonObject> vehicle = findVehicle(ctx, *vehicleId);
                if (!vehicle)
                    throw HttpError(404, msg::notFound());
                if (vehicle->value(QStringLiteral("isActive")) == QJsonValue(false))
                    throw HttpError(422, QStringLiteral("المركبة متوقفة"));
                delivery.insert(QStringLiteral("vehicleId"), *vehicleId);
            }
            // Without a driver there is no one to take it: it stays waiting.
            if (!text(delivery, QStringLiteral("driverId")).isEmpty()) {
                // The test above reads the merged document, not the body. A reopened delivery that
                // still has its driver therefore becomes "assigned" even when only a vehicle is
                // sent. Each assign of a delivery with a driver also renews assignedAt.
                delivery.insert(QStringLiteral("status"), QStringLiteral("assigned"));
                delivery.insert(QStringLiteral("assignedAt"), isoTime(ctx.store().now()));
            }
            // The changes were made on a local copy and are saved once here, so a refused vehicle
            // also discards a driver accepted a moment earlier.
            return Reply::json(present(ctx, ctx.store().save(kDeliveries, delivery)));
        },
        scope);

    api.post(
        QStringLiteral("/me/logistics/deliveries/{id}/reopen"), managerRoad,
        [](Context &ctx) {
            QJsonObject delivery = ctx.store().require(kDeliveries, ctx.companyId(), ctx.param(QStringLiteral("id")));
            const QString current = statusOf(delivery);
            // A repeated reopen is answered with the delivery as it stands, without another save.
            if (current == QLatin1String("pending"))
                return Reply::json(present(ctx, delivery));
            if (current != QLatin1String("failed"))
                throw HttpError(409, QStringLiteral("لا يُعاد فتح إلا توصيل فشل"));
            // The driver and vehicle ids stay on the document, but the status is "pending", so the
            // assign route must run again before the delivery can go in transit.
            delivery.insert(QStringLiteral("status"), QStringLiteral("pending"));
            delivery.insert(QStringLiteral("failureReason"), QJsonValue::Null);
            return Reply::json(present(ctx, ctx.store().save(kDeliveries, delivery)));
        },
        scope);

    api.get(QStringLiteral("/me/logistics/deliveries/drivers"), Access::staffAndDrivers(), [](Context &ctx) {
        QJsonArray out;
        // Uses the same role and isActive test as create and assign, so a driver offered here is
        // one those routes accept.
        for (const QJsonObject &user : ctx.store().all(QStringLiteral("users"), ctx.companyId())) {
            if (text(user, QStringLiteral("role")) != QLatin1String("driver")
                || user.value(QStringLiteral("isActive")) == QJsonValue(false))
                continue;
            out.append(QJsonObject { { QStringLiteral("id"), user.value(QStringLiteral("id")) },
                { QStringLiteral("name"), user.value(QStringLiteral("name")) },
                { QStringLiteral("phone"), user.value(QStringLiteral("phone")) } });
        }
        return Reply::json(out);
    });

    api.get(QStringLiteral("/me/logistics/vehicles/available"), Access::staffAndDrivers(), [](Context &ctx) {
        QJsonArray out;
        // The company's vehicles come first, then the platform's, which are kept under an empty
        // company.
        for (const QString &company : { ctx.companyId(), QString() }) {
            for (const QJsonObject &vehicle : ctx.store().all(kVehicles, company)) {
                // A vehicle on a pending or assigned delivery is still listed; it drops out only
                // while one of this company's deliveries is in transit with it.
                if (vehicle.value(QStringLiteral("isActive")) == QJsonValue(false)
                    || onDeliveryInTransit(ctx, text(vehicle, QStringLiteral("id"))))
                    continue;
                QJsonObject shown = vehicle;
                // Only the copy loses this field; the stored vehicle is untouched.
                shown.remove(QStringLiteral("deletedAt"));
                out.append(shown);
            }
        }
        return Reply::json(out);
    });

    api.get(QStringLiteral("/me/driver/deliveries"), Access::of(kDriver), [](Context &ctx) {
        // Only the exact text "true" widens the list; "1", "TRUE" or no value gives the short one.
        const bool all = ctx.query(QStringLiteral("all")).value_or(QString()) == QLatin1String("true");
        std::vector<QJsonObject> mine;
        for (const QJsonObject &delivery : ctx.store().all(kDeliveries, ctx.companyId())) {
            if (text(delivery, QStringLiteral("driverId")) != ctx.userId())
                continue;
            const QString status = statusOf(delivery);
            // The short list is the driver's current work. Delivered, canceled and failed
            // deliveries appear only with all=true, and so does a reopened one, which is "pending"
            // until it is assigned again.
            if (all || status == QLatin1String("assigned") || status == QLatin1String("in_transit"))
                mine.push_back(delivery);
        }
        return Reply::json(presentAll(ctx, std::move(mine)));
    });

    api.post(
        QStringLiteral("/me/driver/deliveries/{id}/status"), Access::of(kDriver),
        [](Context &ctx) { return changeStatus(ctx, Road::driver); }, scope);

    // The driver's last known position, one document per driver.
    api.post(QStringLiteral("/me/driver/location"), Access::of(kDriver), [](Context &ctx) {
        const QJsonObject body = ctx.body();
        // The lower limits are passed to requiredNumber, and the upper ones, 90 and 180, are
        // tested just below.
        const double lat = requiredNumber(body, QStringLiteral("lat"), QStringLiteral("خط العرض"), -90);
        const double lng = requiredNumber(body, QStringLiteral("lng"), QStringLiteral("خط الطول"), -180);
        if (lat > 90)
            throw HttpError(422, QStringLiteral("خط العرض خارج المجال"));
        if (lng > 180)
            throw HttpError(422, QStringLiteral("خط الطول خارج المجال"));
        const QString collection = QStringLiteral("driver_locations");
        // The user's id serves as the document's id, which is what keeps one position per driver.
        // The time is the server's, not one sent by the device.
        QJsonObject position { { QStringLiteral("id"), ctx.userId() }, { QStringLiteral("driverId"), ctx.userId() },
            { QStringLiteral("lat"), lat }, { QStringLiteral("lng"), lng },
            { QStringLiteral("reportedAt"), isoTime(ctx.store().now()) } };
        // The first report finds no document and inserts one; later reports save over it, so no
        // trail of earlier positions builds up here.
        QJsonObject saved = ctx.store().find(collection, ctx.companyId(), ctx.userId())
            ? ctx.store().save(collection, position)
            : ctx.store().insert(collection, ctx.companyId(), position);
        saved.remove(QStringLiteral("deletedAt"));
        return Reply::json(saved);
    });
    api.get(QStringLiteral("/me/driver/location"), Access::of(kDriver), [](Context &ctx) {
        // Looks up the caller's own id, so a driver reads only their own position. Before the
        // first report there is no document and the answer is 404.
        auto found = ctx.store().find(QStringLiteral("driver_locations"), ctx.companyId(), ctx.userId());
        if (!found)
            throw HttpError(404, msg::notFound());
        found->remove(QStringLiteral("deletedAt"));
        return Reply::json(*found);
    });
}

} // namespace standin
