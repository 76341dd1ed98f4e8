#pragma once

// Reading a request body the way every handler must: a missing or malformed field is a 422 with a
// sentence the user can act on, and an id that is not a live document of the caller's company is
// a 404, exactly as for an id in the path.

#include "api.h"

#include <QJsonObject>
#include <QString>

#include <optional>
#include <vector>

namespace standin {

// A text field; none when absent or null. Anything but text is a 422 naming the field.
std::optional<QString> optionalText(const QJsonObject &body, const QString &key, const QString &label);
// A text that must be there and not blank.
QString requiredText(const QJsonObject &body, const QString &key, const QString &label);

// A finite JSON number; none when absent or null. Text, nan and infinities are a 422.
std::optional<double> optionalNumber(const QJsonObject &body, const QString &key, const QString &label);
// A number that must be there and not below `minimum` (or, with `positive`, above 0).
double requiredNumber(
    const QJsonObject &body, const QString &key, const QString &label, double minimum = 0, bool positive = false);

// true, false or none (absent or null); anything else is a 422.
std::optional<bool> optionalBool(const QJsonObject &body, const QString &key, const QString &label);

// A day or a time; none when absent or null; returned as the server's ISO-8601 text. A day the
// client sends ("2026-03-05") is kept at midnight UTC, as the catalog's dates are.
std::optional<QString> optionalDay(const QJsonObject &body, const QString &key, const QString &label);

// The company's document named by body[key]; a missing key is a 422 with `label`, an id of
// nothing or of another company a 404 with `notFound`.
QJsonObject requiredRef(Context &ctx, const QJsonObject &body, const QString &key, const QString &collection,
    const QString &label, const QString &notFound);
std::optional<QJsonObject> optionalRef(
    Context &ctx, const QJsonObject &body, const QString &key, const QString &collection, const QString &notFound);

// The id a body names under `key`; none when absent, null or empty. Whether it is the company's is
// the route's links to say (requireLinks).
std::optional<QString> linkedId(const QJsonObject &body, const QString &key);

// Every id the body names through `links` is a live document of the company, else a 404 (an id of
// another company is as unknown as one of nothing). The pipeline runs this for a route's own links;
// a handler whose body holds further bodies (a batch of orders) runs it on each.
void requireLinks(Store &store, const QString &companyId, const QJsonObject &body, const std::vector<BodyLink> &links);
void requireLinks(Context &ctx, const std::vector<BodyLink> &links);

// A value out of a fixed set of codes; `fallback` when absent (empty: required).
QString codeField(const QJsonObject &body, const QString &key, const QStringList &allowed, const QString &label,
    const QString &fallback = {});

// "phone" and "whatsappPhone" in international form, "email" with its "@"; each trimmed, each
// only when present.
void validateContact(QJsonObject &doc);

// The payment methods a till, a collection or an expense may name.
const QStringList &paymentMethods();

} // namespace standin
