/*
 * Holds the decisions of the new-delivery form and the vehicle dialog as functions over JSON
 * records and typed text, with no state but constant tables. Records become labels and start
 * values through textOf, so a missing key reads as empty text. Typed text goes the other way: the
 * error functions judge a field while it is edited, and createBody and vehicleBody build what is
 * sent. createBody checks nothing itself and relies on the field checks having passed, whereas
 * vehicleBody refuses bad input on its own.
 */
#include "services/delivery_forms.h"

#include "format.h"
#include "services/delivery_view.h"

#include <QJsonValue>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

using delivery_view::textOf;

namespace delivery_forms {

namespace {
// The first character of a word as a reader sees it: a letter with its marks, or an emoji with its
// joiners, stays whole.
QString firstGrapheme(const QString &word)
{
    if (word.isEmpty())
        return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, word);
    // The finder starts at position 0, so the next boundary is the end of the first grapheme. It
    // gives -1 when there is no boundary, and the whole word is then returned.
    const qsizetype end = finder.toNextBoundary();
    return end <= 0 ? word : word.left(end);
}
} // namespace

const QList<StatusChip> &statusChips()
{
    // Built on the first call and kept for the life of the program, so callers may hold on to the
    // returned reference.
    static const QList<StatusChip> chips {
        { std::nullopt, QStringLiteral("الكل") },
        { QStringLiteral("pending"), QStringLiteral("بانتظار") },
        { QStringLiteral("assigned"), QStringLiteral("مُسنَد") },
        { QStringLiteral("in_transit"), QStringLiteral("في الطريق") },
        { QStringLiteral("delivered"), QStringLiteral("مُسلَّم") },
        { QStringLiteral("failed"), QStringLiteral("فشل") },
        { QStringLiteral("canceled"), QStringLiteral("مُلغى") },
    };
    return chips;
}

std::optional<QString> driverLine(const QJsonObject &delivery)
{
    // toObject gives an empty object for a missing key, a null or a value of another type, so the
    // one isEmpty test covers all of these.
    const QJsonObject driver = delivery.value(QStringLiteral("driver")).toObject();
    if (driver.isEmpty())
        return std::nullopt;
    const QString name = textOf(driver.value(QStringLiteral("name")));
    return QStringLiteral("السائق: ") + (name.isEmpty() ? QStringLiteral("—") : name);
}

QList<QJsonObject> confirmedOrders(const QList<QJsonObject> &orders)
{
    QList<QJsonObject> out;
    for (const QJsonObject &order : orders) {
        if (textOf(order.value(QStringLiteral("status"))) == QLatin1String("confirmed"))
            out.append(order);
    }
    return out;
}

QString orderEntryLabel(const QJsonObject &order)
{
    return textOf(order.value(QStringLiteral("orderNumber"))) + QStringLiteral(" · ")
        + formatMoney(order.value(QStringLiteral("grandTotal"))) + QStringLiteral(" ل.س");
}

bool phonePatternMatches(const QString &trimmed)
{
    // An optional plus, a first digit from 1 to 9, then 6 to 14 more: 7 to 15 digits in all.
    // "+12345678" passes with 8 digits, "123456" fails with 6, and "01234567" fails on its leading
    // 0.
    static const QRegularExpression pattern(QStringLiteral("^\\+?[1-9][0-9]{6,14}$"));
    return pattern.match(trimmed).hasMatch();
}

std::optional<QString> addressError(const QString &text)
{
    // The length is taken after trimming, so " a " counts as 1 and is refused while "ab" passes.
    if (text.trimmed().size() < 2)
        return QStringLiteral("أدخل عنواناً");
    return std::nullopt;
}

std::optional<QString> phoneError(const QString &text)
{
    // Checked in trimmed form because createBody also sends the phone trimmed; outer blanks are
    // therefore no error.
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || phonePatternMatches(trimmed))
        return std::nullopt;
    return QStringLiteral("صيغة E.164");
}

std::optional<QString> feeError(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    const std::optional<double> value = readTypedNumber(trimmed);
    if (!value)
        return QStringLiteral("رقم غير صالح");
    // Zero passes; only numbers below it are refused.
    if (*value < 0)
        return QStringLiteral("لا يَقبل قيماً سالبة");
    return std::nullopt;
}

Recipient recipientAfterPicking(const QJsonObject &order, const Recipient &typed)
{
    Recipient out = typed;
    out.name = textOf(order.value(QStringLiteral("customerName")));
    out.phone = textOf(order.value(QStringLiteral("customerPhone")));
    const QString address = textOf(order.value(QStringLiteral("customerAddress")));
    // The typed address is tested without trimming, so even a single space counts as typed and is
    // kept. With "A" typed and "B" in the order, "A" stays.
    if (typed.address.isEmpty() && !address.isEmpty())
        out.address = address;
    return out;
}

QString initials(const QString &name)
{
    QString trimmed = name.trimmed();
    // An empty name is replaced by a dash, which then passes through the split below and comes
    // back as the initials.
    if (trimmed.isEmpty())
        trimmed = QStringLiteral("—");
    const QStringList parts = trimmed.split(QLatin1Char(' '));
    QString out;
    // Only the first two parts count: "Ali Omar Said" gives "AO", and a single name gives one
    // letter.
    for (qsizetype i = 0; i < parts.size() && i < 2; ++i)
        out += firstGrapheme(parts.at(i));
    return out.isEmpty() ? QStringLiteral("؟") : out;
}

QJsonObject createBody(const NewDeliveryFields &fields)
{
    QJsonObject body;
    body.insert(QStringLiteral("orderId"), fields.orderId);
    body.insert(QStringLiteral("deliveryAddress"), fields.address.trimmed());
    // Takes body by reference and adds a key only when its text is not blank, so the receiver sees
    // a missing key rather than an empty string.
    const auto optional = [&body](const char *key, const QString &value) {
        if (!value.trimmed().isEmpty())
            body.insert(QLatin1String(key), value.trimmed());
    };
    optional("recipientName", fields.recipientName);
    optional("recipientPhone", fields.recipientPhone);
    optional("notes", fields.notes);
    // An unreadable fee becomes 0 just as an empty one does, and a negative number goes through
    // unchanged. feeError has to pass first, or the user's mistake is sent without a message.
    body.insert(QStringLiteral("fee"), readTypedNumber(fields.fee.trimmed()).value_or(0));
    // Only the presence of the ids is tested, here and for the vehicle. A caller without a choice
    // must pass none, since an empty string would be sent as an id.
    if (fields.driverId)
        body.insert(QStringLiteral("driverId"), *fields.driverId);
    if (fields.vehicleId)
        body.insert(QStringLiteral("vehicleId"), *fields.vehicleId);
    return body;
}

const QList<VehicleType> &vehicleTypes()
{
    static const QList<VehicleType> types {
        { QStringLiteral("motorcycle"), QStringLiteral("دراجة نارية"), QStringLiteral("two_wheeler") },
        { QStringLiteral("car"), QStringLiteral("سيارة"), QStringLiteral("directions_car") },
        { QStringLiteral("van"), QStringLiteral("فان"), QStringLiteral("airport_shuttle") },
        { QStringLiteral("truck"), QStringLiteral("شاحنة"), QStringLiteral("local_shipping") },
    };
    return types;
}

QString vehicleTypeLabel(const QString &code)
{
    for (const VehicleType &type : vehicleTypes()) {
        if (type.code == code)
            return type.label;
    }
    // An empty code comes back empty, which vehicleSubtitle relies on to drop the type from its
    // line.
    return code;
}

QString vehicleTypeIcon(const QString &code)
{
    for (const VehicleType &type : vehicleTypes()) {
        if (type.code == code)
            return type.icon;
    }
    return QStringLiteral("directions_car");
}

QString vehicleEntryLabel(const QJsonObject &vehicle)
{
    return textOf(vehicle.value(QStringLiteral("plate"))) + QStringLiteral(" · ")
        + vehicleTypeLabel(textOf(vehicle.value(QStringLiteral("type"))));
}

QString vehicleSubtitle(const QJsonObject &vehicle)
{
    QStringList parts;
    const QString type = vehicleTypeLabel(textOf(vehicle.value(QStringLiteral("type"))));
    if (!type.isEmpty())
        parts << type;
    const QString model = textOf(vehicle.value(QStringLiteral("model")));
    if (!model.isEmpty())
        parts << model;
    return parts.join(QStringLiteral(" · "));
}

bool vehicleIsActive(const QJsonObject &vehicle)
{
    // Only the JSON value false makes a vehicle inactive; null, 0 or the text "false" still count
    // as active.
    return vehicle.value(QStringLiteral("isActive")) != QJsonValue(false);
}

VehicleFields vehicleFieldsOf(const std::optional<QJsonObject> &vehicle)
{
    VehicleFields fields;
    // Set before the record is read, so it serves both a new vehicle and a stored one without a
    // type.
    fields.type = QStringLiteral("motorcycle");
    if (!vehicle)
        return fields;
    fields.plate = textOf(vehicle->value(QStringLiteral("plate")));
    fields.model = textOf(vehicle->value(QStringLiteral("model")));
    // A number is turned into text here for editing, and vehicleBody reads it back into a number.
    fields.capacity = textOf(vehicle->value(QStringLiteral("capacityKg")));
    fields.note = textOf(vehicle->value(QStringLiteral("note")));
    const QString type = textOf(vehicle->value(QStringLiteral("type")));
    if (!type.isEmpty())
        fields.type = type;
    fields.isActive = vehicleIsActive(*vehicle);
    return fields;
}

VehicleBody vehicleBody(const VehicleFields &fields, bool existing)
{
    const QString plate = fields.plate.trimmed();
    // Comes before the capacity checks, so with an empty plate a bad capacity is not reported yet.
    if (plate.isEmpty())
        return {};
    QJsonObject body;
    body.insert(QStringLiteral("plate"), plate);
    // The type is not checked against vehicleTypes, so an unlisted code read by vehicleFieldsOf
    // can go back unchanged.
    body.insert(QStringLiteral("type"), fields.type);
    if (!fields.model.trimmed().isEmpty())
        body.insert(QStringLiteral("model"), fields.model.trimmed());
    const QString capacity = fields.capacity.trimmed();
    if (!capacity.isEmpty()) {
        // "12.5" is sent as a number and 0 is accepted; unreadable text or a negative number ends
        // the call with a message and no body.
        const std::optional<double> kg = readTypedNumber(capacity);
        if (!kg)
            return { std::nullopt, QStringLiteral("أدخل الحمولة رقماً") };
        if (*kg < 0)
            return { std::nullopt, QStringLiteral("لا يَقبل قيماً سالبة") };
        body.insert(QStringLiteral("capacityKg"), *kg);
    }
    if (!fields.note.trimmed().isEmpty())
        body.insert(QStringLiteral("note"), fields.note.trimmed());
    if (existing)
        body.insert(QStringLiteral("isActive"), fields.isActive);
    return { body, QString() };
}

} // namespace delivery_forms
