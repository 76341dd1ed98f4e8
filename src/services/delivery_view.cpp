/*
 * Derives what the delivery pages show and offer from a delivery's JSON record, with no state of
 * its own. Each function reads the keys it needs and replaces missing values with a fixed text, so
 * pages need no null checks. The action lists are keyed by status: an action with a target names
 * the status to ask for, reasonTitle and reasonFrom serve the dialog that may come before the
 * change, and assignBody covers assignment, which has no target.
 */
#include "services/delivery_view.h"

#include "format.h"
#include "utils/json_text.h"

#include <QLocale>

namespace delivery_view {

namespace {
// Tells a key that is missing or null from one with a value. An empty string counts as present, so
// callers that care about empty text test it themselves.
bool present(const QJsonValue &value)
{
    return !value.isUndefined() && !value.isNull();
}
} // namespace

QString textOf(const QJsonValue &value)
{
    return json_text::textOf(value);
}

QString statusOf(const QJsonObject &delivery, const QString &fallback)
{
    const QString status = textOf(delivery.value(QStringLiteral("status")));
    return status.isEmpty() ? fallback : status;
}

QString orderNumber(const QJsonObject &delivery)
{
    const QJsonObject order = delivery.value(QStringLiteral("order")).toObject();
    const QString number = textOf(order.value(QStringLiteral("orderNumber")));
    return number.isEmpty() ? QStringLiteral("—") : number;
}

QString driverLabel(const QJsonObject &delivery)
{
    const QJsonValue driver = delivery.value(QStringLiteral("driver"));
    // A null driver, a bare id and an object without a name all fall through to the "not assigned"
    // text.
    if (driver.isObject()) {
        const QString name = textOf(driver.toObject().value(QStringLiteral("name")));
        if (!name.isEmpty())
            return name;
    }
    return QStringLiteral("لم يُسند");
}

QString vehicleLabel(const QJsonObject &delivery)
{
    const QJsonValue vehicle = delivery.value(QStringLiteral("vehicle"));
    if (!vehicle.isObject())
        return QStringLiteral("لم تُحدّد");
    QStringList parts;
    for (const char *key : { "plate", "model" }) {
        const QString value = textOf(vehicle.toObject().value(QLatin1String(key)));
        // Blankness is judged on the trimmed text, but the value is added as stored. With only a
        // model present, the line is the model alone, without a separator.
        if (!value.trimmed().isEmpty())
            parts << value;
    }
    return parts.isEmpty() ? QStringLiteral("لم تُحدّد") : parts.join(QStringLiteral(" · "));
}

QList<TimelineStep> timeline(const QJsonObject &delivery)
{
    // Uses the same presence test as has below, so a step's text and its done flag agree: a step
    // that is not done reads "not yet" instead of a date.
    const auto when = [&delivery](const char *key) {
        const QJsonValue value = delivery.value(QLatin1String(key));
        return present(value) ? formatDate(value) : QStringLiteral("لم يحدث بعد");
    };
    const auto has = [&delivery](const char *key) { return present(delivery.value(QLatin1String(key))); };
    // The current step follows the status, while done follows the timestamps. In transit with a
    // pickedUpAt, the third step is both done and current; once the status is delivered, no step
    // is current.
    const bool inTransit = statusOf(delivery, QStringLiteral("pending")) == QLatin1String("in_transit");
    // The first step is done without a check, since a record exists only once created. A failed or
    // canceled delivery gets no step of its own; it keeps the four steps as far as its timestamps
    // go.
    return {
        { QStringLiteral("أُنشئ"), formatDate(delivery.value(QStringLiteral("createdAt"))), true, false, false },
        { QStringLiteral("أُسنِد"), when("assignedAt"), has("assignedAt"), false, false },
        { QStringLiteral("بدأ النقل"), when("pickedUpAt"), has("pickedUpAt"), inTransit, false },
        { QStringLiteral("سُلِّم"), when("deliveredAt"), has("deliveredAt"), false, true },
    };
}

QList<ActionSpec> managerActions(const QString &status)
{
    // Built once because both pending and assigned offer these two buttons.
    const ActionSpec assign { Action::assign, QStringLiteral("إسناد"), ActionStyle::outline, std::nullopt };
    const ActionSpec cancel { Action::cancel, QStringLiteral("إلغاء"), ActionStyle::danger,
        QStringLiteral("canceled") };
    if (status == QLatin1String("pending"))
        return { assign, cancel };
    // Starting is offered only from here: a pending delivery has to be assigned first. Assign
    // stays in the list so that the driver or vehicle can still be changed.
    if (status == QLatin1String("assigned"))
        return { assign, { Action::start, QStringLiteral("بدء النقل"), ActionStyle::cta, QStringLiteral("in_transit") },
            cancel };
    if (status == QLatin1String("in_transit"))
        return {
            { Action::deliver, QStringLiteral("تأكيد التسليم"), ActionStyle::success, QStringLiteral("delivered") },
            { Action::fail, QStringLiteral("فشل"), ActionStyle::danger, QStringLiteral("failed") },
        };
    // A failed delivery leaves this state only through reopen, which is a direct call and so
    // carries no target.
    if (status == QLatin1String("failed"))
        return { { Action::reopen, QStringLiteral("إعادة الإسناد"), ActionStyle::cta, std::nullopt } };
    return {};
}

QList<ActionSpec> driverActions(const QString &status)
{
    // The driver gets the same forward moves and targets as the manager, but no assign, cancel or
    // reopen. Any other status, pending included, gives no buttons.
    if (status == QLatin1String("assigned"))
        return { { Action::start, QStringLiteral("بدء النقل"), ActionStyle::cta, QStringLiteral("in_transit") } };
    if (status == QLatin1String("in_transit"))
        return {
            { Action::deliver, QStringLiteral("سُلِّم"), ActionStyle::success, QStringLiteral("delivered") },
            { Action::fail, QStringLiteral("فشل"), ActionStyle::danger, QStringLiteral("failed") },
        };
    return {};
}

QString reasonTitle(const QString &status)
{
    // Any status but "canceled" gets the failure title, so callers should ask only for the two
    // that need a reason.
    return status == QLatin1String("canceled") ? QStringLiteral("إلغاء التوصيل") : QStringLiteral("فشل التسليم");
}

std::optional<QString> reasonFrom(const QString &answer)
{
    const QString reason = answer.trimmed();
    if (reason.isEmpty())
        return std::nullopt;
    return reason;
}

Summary summarize(const QList<QJsonObject> &deliveries)
{
    Summary summary;
    for (const QJsonObject &delivery : deliveries) {
        const QString status = textOf(delivery.value(QStringLiteral("status")));
        // Pending, canceled and unknown statuses are counted nowhere, so the counters may add up
        // to less than the list. Assigned, in_transit, delivered and pending give active 2,
        // delivered 1 and failed 0.
        if (status == QLatin1String("assigned") || status == QLatin1String("in_transit"))
            ++summary.active;
        else if (status == QLatin1String("delivered"))
            ++summary.delivered;
        else if (status == QLatin1String("failed"))
            ++summary.failed;
    }
    return summary;
}

QString driverOptionLabel(const QJsonObject &driver)
{
    const QString name = textOf(driver.value(QStringLiteral("name")));
    return name.isEmpty() ? QStringLiteral("—") : name;
}

QString vehicleOptionLabel(const QJsonObject &vehicle)
{
    const QString plate = textOf(vehicle.value(QStringLiteral("plate")));
    const QJsonValue company = vehicle.value(QStringLiteral("companyId"));
    // A vehicle counts as the platform's when companyId is missing, null or has no text form. With
    // plate "123" and no company, the entry is the plate followed by the platform mark.
    const bool platform = !present(company) || textOf(company).isEmpty();
    return platform ? plate + QStringLiteral(" · منصّة") : plate;
}

std::optional<QJsonObject> assignBody(const std::optional<QString> &driverId, const std::optional<QString> &vehicleId)
{
    QJsonObject body;
    if (driverId && !driverId->isEmpty())
        body.insert(QStringLiteral("driverId"), *driverId);
    if (vehicleId && !vehicleId->isEmpty())
        body.insert(QStringLiteral("vehicleId"), *vehicleId);
    // One id is enough for a body. With neither chosen there is nothing to assign, and none tells
    // the caller not to send.
    if (body.isEmpty())
        return std::nullopt;
    return body;
}

} // namespace delivery_view
