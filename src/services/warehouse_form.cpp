/*
 * Moves a warehouse between its JSON record, the editable fields and the JSON body to send.
 * fieldsOf reads a record into Fields, and body turns the edited Fields back into JSON, trimming
 * the text and refusing a name that is too short. Nothing here keeps state, so each function
 * depends on its arguments alone.
 */
#include "services/warehouse_form.h"

#include "format.h"
#include "services/customer_view.h"

#include <QJsonValue>

namespace warehouse_form {

using customer_view::textOf;

bool isActive(const QJsonObject &record)
{
    // A missing key reads as Undefined, which differs from false. Null and the text "false" differ
    // from it too, so they also count as active.
    return record.value(QStringLiteral("isActive")) != QJsonValue(false);
}

Fields fieldsOf(const std::optional<QJsonObject> &record)
{
    Fields fields;
    if (!record)
        return fields;
    fields.name = textOf(record->value(QStringLiteral("name")));
    fields.address = textOf(record->value(QStringLiteral("address")));
    const QString branch = textOf(record->value(QStringLiteral("branchId")));
    // An empty id stays unset here; body repeats the test because a caller may put an empty text
    // into the field later.
    if (!branch.isEmpty())
        fields.branchId = branch;
    // Only the boolean true counts: 1 or the text "true" opens as not default.
    fields.isDefault = record->value(QStringLiteral("isDefault")) == QJsonValue(true);
    fields.isActive = isActive(*record);
    fields.latitude = readNumber(record->value(QStringLiteral("latitude")));
    fields.longitude = readNumber(record->value(QStringLiteral("longitude")));
    return fields;
}

std::optional<QJsonObject> body(const Fields &fields, bool editing)
{
    const QString name = fields.name.trimmed();
    if (name.size() < 2)
        return std::nullopt;
    QJsonObject out { { QStringLiteral("name"), name } };
    const QString address = fields.address.trimmed();
    if (!address.isEmpty())
        out.insert(QStringLiteral("address"), address);
    out.insert(QStringLiteral("branchId"),
        fields.branchId && !fields.branchId->isEmpty() ? QJsonValue(*fields.branchId) : QJsonValue(QJsonValue::Null));
    out.insert(QStringLiteral("isDefault"), fields.isDefault);
    if (editing)
        out.insert(QStringLiteral("isActive"), fields.isActive);
    // Half a point is dropped: a latitude of 33.5 without a longitude sends neither key.
    if (fields.latitude && fields.longitude) {
        out.insert(QStringLiteral("latitude"), *fields.latitude);
        out.insert(QStringLiteral("longitude"), *fields.longitude);
    }
    return out;
}

QString pointLabel(const std::optional<double> &latitude, const std::optional<double> &longitude)
{
    if (!latitude || !longitude)
        return QStringLiteral("تحديد على الخريطة");
    // Rounding is for display only: 33.51378 reads "33.5138", while body sends the full value.
    return QString::number(*latitude, 'f', 4) + QStringLiteral(", ") + QString::number(*longitude, 'f', 4);
}

QString deleteQuestion(const QJsonObject &record)
{
    return QStringLiteral("سيتم حذف \"") + textOf(record.value(QStringLiteral("name"))) + QStringLiteral("\". متابعة؟");
}

} // namespace warehouse_form
