/*
 * Reads a company's status and type from its JSON, each with a default, and builds the JSON of its
 * update, with no state kept between calls.
 */
#include "services/platform_companies.h"

#include <QJsonValue>

using namespace Qt::StringLiterals;

namespace platform_companies {

namespace {
// A null or a value that is not text takes the fallback like a missing key, while an empty string
// is returned as it is.
QString textOr(const QJsonObject &company, const QString &key, const QString &fallback)
{
    const QJsonValue v = company.value(key);
    return v.isString() ? v.toString() : fallback;
}

// Blank text becomes an explicit null, so the key stays in the body.
QJsonValue textOrNull(const QString &text)
{
    const QString t = text.trimmed();
    return t.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(t);
}
} // namespace

QString statusOf(const QJsonObject &company)
{
    return textOr(company, u"status"_s, u"active"_s);
}

QString typeOf(const QJsonObject &company)
{
    return textOr(company, u"type"_s, u"general"_s);
}

QJsonObject updateBody(
    const QString &name, const QString &type, const QString &status, const QString &email, const QString &phone)
{
    return QJsonObject { { u"name"_s, name.trimmed() }, { u"type"_s, type }, { u"status"_s, status },
        { u"contactEmail"_s, textOrNull(email) }, { u"contactPhone"_s, textOrNull(phone) } };
}

} // namespace platform_companies
