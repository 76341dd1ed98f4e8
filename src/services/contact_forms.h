#pragma once

// The customer and supplier dialogs without widgets: what their fields start with for a new or a
// stored record, and the request body built from what was typed. The phones go through the one
// composer (utils/phone_number.h), so a number pasted whole keeps its one dial code.

#include "utils/country_codes.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace contact_forms {

struct PhoneInput {
    Country country;
    QString local; // the number as typed, without the country's dial code
};

struct CustomerFields {
    QString name;
    PhoneInput phone;
    QString email;
    QString address;
    QString note;
    QString creditLimit;
    bool isActive = true;
};
// Empty fields, Syria, a limit of "50000" and active for a new customer; the record's values for a
// stored one (its phone split by its dial code, its limit as plain decimal text).
CustomerFields customerFields(const std::optional<QJsonObject> &customer);

struct SupplierFields {
    QString name;
    PhoneInput phone;
    PhoneInput whatsapp;
    QString email;
    QString address;
    QString note;
    QString channel = QStringLiteral("whatsapp"); // "whatsapp" or "sms"
    bool isActive = true;
};
SupplierFields supplierFields(const std::optional<QJsonObject> &supplier);

// A dialog's answer to "حفظ": the body to send, or why the dialog stays open. Neither (no body, no
// message) means the name is shorter than two characters: the dialog stays open without a word.
struct Saved {
    std::optional<QJsonObject> body;
    QString error;
};

inline QString defaultCreditLimit()
{
    return QStringLiteral("50000");
}

// Keys in order: "name", "phone", "email", "address", "note" (each only when not blank),
// "creditLimit" as a number (only when `withCreditLimit`: owners and managers, and any new customer; an empty field is
// 50000, text that is not a number keeps the dialog open with a message), "isActive" (only when
// `editing`).
Saved customerBody(const CustomerFields &fields, bool editing, bool withCreditLimit);
// Keys in order: "name", "phone", "whatsappPhone", "email", "address", "note" (each only when not
// blank), "preferredChannel", "isActive" (only when `editing`).
Saved supplierBody(const SupplierFields &fields, bool editing);

} // namespace contact_forms
