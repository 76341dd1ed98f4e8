#pragma once

// What the new-delivery form and the vehicle dialog decide, without widgets: which orders may be
// sent out, the entries of their drop-downs, the checks of each field as the user types, the
// recipient filled from a chosen order, a driver's initials, and the bodies they send.

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace delivery_forms {

// ----- the deliveries list -----

// The chips of the list, in their order: none ("الكل") asks for every status.
struct StatusChip {
    std::optional<QString> value;
    QString label;
};
const QList<StatusChip> &statusChips();
// "السائق: " and the driver's name ("—" when it has none), only when "driver" is a non-empty object.
std::optional<QString> driverLine(const QJsonObject &delivery);

// ----- the new delivery -----

// The orders whose "status" is exactly "confirmed", in their order.
QList<QJsonObject> confirmedOrders(const QList<QJsonObject> &orders);
// "orderNumber · <grand total> ل.س".
QString orderEntryLabel(const QJsonObject &order);

// Each check gives its message, or none when the text passes.
std::optional<QString> addressError(const QString &text);
// Blanks, dashes or a leading 0 make a number the server cannot dial; an empty phone is allowed.
std::optional<QString> phoneError(const QString &text);
// An empty fee is allowed (it sends 0); the number is read whole, Arabic-Indic digits included.
std::optional<QString> feeError(const QString &text);
bool phonePatternMatches(const QString &trimmed);

// What choosing an order does to the recipient's fields: the name and the phone are replaced by
// the order's (emptied when it has none); the address is filled only when the field was empty.
struct Recipient {
    QString address;
    QString name;
    QString phone;
};
Recipient recipientAfterPicking(const QJsonObject &order, const Recipient &typed);

// The first one or two letters of a driver's name as a reader sees them (a letter with its marks
// counts once); "؟" when the name gives none.
QString initials(const QString &name);

struct NewDeliveryFields {
    QString orderId;
    QString address;
    QString recipientName;
    QString recipientPhone;
    QString notes;
    QString fee;
    std::optional<QString> driverId;
    std::optional<QString> vehicleId;
};
// The create body: every text trimmed, the optional ones only when not empty, the fee as a number.
QJsonObject createBody(const NewDeliveryFields &fields);

// ----- vehicles -----

struct VehicleType {
    QString code;
    QString label;
    QString icon; // Material icon name
};
// The four types in the order of the dialog's chips.
const QList<VehicleType> &vehicleTypes();
// The type's label; any other code is shown as it is, a missing one as nothing.
QString vehicleTypeLabel(const QString &code);
// The type's icon; the car for any other code.
QString vehicleTypeIcon(const QString &code);
// "plate · type label", as the form's vehicle drop-down reads.
QString vehicleEntryLabel(const QJsonObject &vehicle);
// The grey line under a vehicle's plate: its type label and its model, joined with " · " (a part
// that is empty is left out).
QString vehicleSubtitle(const QJsonObject &vehicle);
// A missing "isActive" counts as active.
bool vehicleIsActive(const QJsonObject &vehicle);

struct VehicleFields {
    QString plate;
    QString type;
    QString model;
    QString capacity;
    QString note;
    bool isActive = true;
};
// The dialog's start values for a vehicle, or a new one when there is none.
VehicleFields vehicleFieldsOf(const std::optional<QJsonObject> &vehicle);

// The dialog's answer: a body to send, or the reason to stay open (an empty message for an empty
// plate, which blocks silently). Emptied fields are left out, so an edit never clears a value the
// server holds; "isActive" is sent only for an existing vehicle.
struct VehicleBody {
    std::optional<QJsonObject> body;
    QString error;
};
VehicleBody vehicleBody(const VehicleFields &fields, bool existing);

} // namespace delivery_forms
