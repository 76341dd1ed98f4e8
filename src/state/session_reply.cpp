/*
 * Turns the JSON of a session reply into a SessionReply, checking types as it goes. An access
 * token is required; the refresh token and the user's fields may be missing, but a value of the
 * wrong type throws a FormatException, so no half-filled result is returned.
 */
#include "state/session_reply.h"

#include "data/api_exception.h"

namespace {

bool isAbsent(const QJsonValue &value)
{
    // QJsonObject gives undefined for a missing key, which counts the same as an explicit null.
    return value.isUndefined() || value.isNull();
}

// The message names the key only: the reply holds secrets and is never quoted.
[[noreturn]] void refuse(const QString &what)
{
    throw FormatException(QStringLiteral("session reply: ") + what);
}

std::optional<QString> optionalText(const QJsonObject &map, const QString &key, const QString &where)
{
    const QJsonValue value = map.value(key);
    if (isAbsent(value))
        return std::nullopt;
    // A number is refused, not converted: a user id of 7 throws "session reply: user.id is not
    // text".
    if (!value.isString())
        refuse(where + key + QStringLiteral(" is not text"));
    return value.toString();
}

} // namespace

SessionReply parseSessionReply(const QJsonObject &reply)
{
    SessionReply parsed;

    const QJsonValue access = reply.value(QStringLiteral("accessToken"));
    if (!access.isString() || access.toString().isEmpty())
        refuse(QStringLiteral("no access token"));
    parsed.accessToken = access.toString();

    parsed.refreshToken = optionalText(reply, QStringLiteral("refreshToken"), QString());
    // An empty refresh token counts as none, whereas an empty user name is kept as empty text.
    if (parsed.refreshToken && parsed.refreshToken->isEmpty())
        parsed.refreshToken.reset();

    const QJsonValue user = reply.value(QStringLiteral("user"));
    if (!isAbsent(user)) {
        if (!user.isObject())
            refuse(QStringLiteral("user is not a map"));
        const QJsonObject map = user.toObject();
        const QString where = QStringLiteral("user.");
        parsed.user.name = optionalText(map, QStringLiteral("name"), where);
        parsed.user.role = optionalText(map, QStringLiteral("role"), where);
        parsed.user.id = optionalText(map, QStringLiteral("id"), where);
        parsed.user.companyId = optionalText(map, QStringLiteral("companyId"), where);
    }
    return parsed;
}
