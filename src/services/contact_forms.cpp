/*
 * Turns stored customer and supplier records into dialog fields, and typed fields back into
 * request bodies. On the way in, each value is read as text, with defaults standing in when there
 * is no record. On the way out, the name is checked first, then optional fields are trimmed and
 * left out when blank. The functions share no state, so a dialog can rebuild its body on every
 * save attempt.
 */
#include "services/contact_forms.h"

#include "format.h"
#include "services/customer_view.h"
#include "utils/phone_number.h"

#include <cmath>

namespace contact_forms {

namespace {

// A missing record and a missing key both end as empty text, so callers need no check of their
// own.
QString textAt(const std::optional<QJsonObject> &record, const char *key)
{
    return record ? customer_view::textOf(record->value(QLatin1String(key))) : QString();
}

PhoneInput phoneAt(const std::optional<QJsonObject> &record, const char *key)
{
    if (!record)
        return { defaultCountry(), QString() };
    const PhoneParts parts = splitStoredPhone(textAt(record, key));
    return { parts.country, parts.local };
}

void insertText(QJsonObject &body, const QString &key, const QString &text)
{
    const QString trimmed = text.trimmed();
    if (!trimmed.isEmpty())
        body.insert(key, trimmed);
}

void insertPhone(QJsonObject &body, const QString &key, const PhoneInput &phone)
{
    const QString number = composePhone(phone.local, phone.country).number;
    if (!number.isEmpty())
        body.insert(key, number);
}

// Whole values go out as JSON integers and the rest as doubles: 50000.0 is stored as 50000, while
// 1500.5 keeps its fraction.
QJsonValue numberValue(double value)
{
    // The size bound of 2^53 keeps the cast to qint64 in range; infinity equals its own floor and
    // is stopped only by this bound.
    const bool whole = std::floor(value) == value && std::fabs(value) < 9007199254740992.0;
    return whole ? QJsonValue(qint64(value)) : QJsonValue(value);
}

} // namespace

CustomerFields customerFields(const std::optional<QJsonObject> &customer)
{
    CustomerFields fields;
    fields.name = textAt(customer, "name");
    fields.phone = phoneAt(customer, "phone");
    fields.email = textAt(customer, "email");
    fields.address = textAt(customer, "address");
    fields.note = textAt(customer, "note");
    const QString limit = textAt(customer, "creditLimit");
    // The default also fills in for a stored record whose limit reads as empty text.
    fields.creditLimit = limit.isEmpty() ? defaultCreditLimit() : limit;
    // The test for no record comes first, so an empty optional is never dereferenced.
    fields.isActive = !customer || customer_view::isActive(*customer);
    return fields;
}

SupplierFields supplierFields(const std::optional<QJsonObject> &supplier)
{
    SupplierFields fields;
    fields.name = textAt(supplier, "name");
    fields.phone = phoneAt(supplier, "phone");
    fields.whatsapp = phoneAt(supplier, "whatsappPhone");
    fields.email = textAt(supplier, "email");
    fields.address = textAt(supplier, "address");
    fields.note = textAt(supplier, "note");
    fields.channel = supplier ? customer_view::channelOf(*supplier) : QStringLiteral("whatsapp");
    fields.isActive = !supplier || customer_view::isActive(*supplier);
    return fields;
}

// Checks run before anything is built, so a rejected form yields no partial body. The limit is
// neither parsed nor sent without withCreditLimit, so bad text there cannot block the save.
Saved customerBody(const CustomerFields &fields, bool editing, bool withCreditLimit)
{
    const QString name = fields.name.trimmed();
    if (name.size() < 2)
        return {};
    // Stays in force when the limit field is blank; a typed 0 replaces it and is sent as 0.
    double creditLimit = 50000;
    if (withCreditLimit) {
        const QString typed = fields.creditLimit.trimmed();
        if (!typed.isEmpty()) {
            const std::optional<double> limit = readTypedNumber(typed);
            if (!limit)
                return { std::nullopt, QStringLiteral("حدّ الدين يجب أن يكون رقماً") };
            if (*limit < 0)
                return { std::nullopt, QStringLiteral("حدّ الدين لا يكون سالباً") };
            creditLimit = *limit == 0 ? 0.0 : *limit; // -0 reads as 0
        }
    }
    QJsonObject body { { QStringLiteral("name"), name } };
    insertPhone(body, QStringLiteral("phone"), fields.phone);
    insertText(body, QStringLiteral("email"), fields.email);
    insertText(body, QStringLiteral("address"), fields.address);
    insertText(body, QStringLiteral("note"), fields.note);
    if (withCreditLimit)
        body.insert(QStringLiteral("creditLimit"), numberValue(creditLimit));
    if (editing)
        body.insert(QStringLiteral("isActive"), fields.isActive);
    return { body, QString() };
}

// Unlike the customer's, this never returns a message: the name's length is the only ground for
// refusal.
Saved supplierBody(const SupplierFields &fields, bool editing)
{
    const QString name = fields.name.trimmed();
    if (name.size() < 2)
        return {};
    QJsonObject body { { QStringLiteral("name"), name } };
    insertPhone(body, QStringLiteral("phone"), fields.phone);
    insertPhone(body, QStringLiteral("whatsappPhone"), fields.whatsapp);
    insertText(body, QStringLiteral("email"), fields.email);
    insertText(body, QStringLiteral("address"), fields.address);
    insertText(body, QStringLiteral("note"), fields.note);
    // Sent on every save; a channel other than exactly "sms" becomes "whatsapp", so no third value
    // reaches the body.
    body.insert(QStringLiteral("preferredChannel"),
        fields.channel == QLatin1String("sms") ? QStringLiteral("sms") : QStringLiteral("whatsapp"));
    if (editing)
        body.insert(QStringLiteral("isActive"), fields.isActive);
    return { body, QString() };
}

} // namespace contact_forms
