/*
 * Filters the roster and turns its JSON fields into the texts the switch-user page shows, then
 * trims and length-checks a typed PIN. The functions share no state, and fields of the wrong JSON
 * type are treated as missing instead of failing.
 */
#include "services/switch_user_roster.h"

#include <QTextBoundaryFinder>

namespace switch_user {

QList<QJsonObject> rosterWithPin(const QList<QJsonObject> &entries)
{
    QList<QJsonObject> kept;
    for (const QJsonObject &entry : entries) {
        // A missing field is undefined, not a boolean, so an entry that says nothing about a PIN
        // is left out.
        const QJsonValue hasPin = entry.value(QStringLiteral("hasPin"));
        if (hasPin.isBool() && hasPin.toBool())
            kept.append(entry);
    }
    return kept;
}

QString roleLabel(const QJsonValue &role)
{
    if (!role.isString())
        return {};
    const QString code = role.toString();
    if (code == QLatin1String("company_owner"))
        return QStringLiteral("مالك");
    if (code == QLatin1String("company_manager"))
        return QStringLiteral("مدير");
    if (code == QLatin1String("company_employee"))
        return QStringLiteral("موظف");
    if (code == QLatin1String("driver"))
        return QStringLiteral("سائق");
    return code;
}

QString avatarLetter(const QJsonValue &name)
{
    const QString text = name.isString() ? name.toString().trimmed() : QString();
    if (text.isEmpty())
        return QStringLiteral("؟");
    // A letter with its marks (or a pair of surrogates) is one character on screen.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    const qsizetype end = finder.toNextBoundary();
    // The finder gives -1 when it has no boundary to offer; the first code unit then stands in, so
    // the avatar is not blank.
    return end > 0 ? text.left(end) : text.left(1);
}

QString displayName(const QJsonObject &entry)
{
    const QJsonValue name = entry.value(QStringLiteral("name"));
    return name.isString() ? name.toString() : QString();
}

bool isSignedInUser(const QJsonObject &entry, const std::optional<QString> &userId)
{
    const QJsonValue id = entry.value(QStringLiteral("id"));
    // With nobody signed in no entry matches, and an id sent as a number does not match its text
    // form.
    return userId && id.isString() && id.toString() == *userId;
}

std::optional<QString> acceptedPin(const QString &typed)
{
    const QString pin = typed.trimmed();
    // The length is measured after trimming: " 123 " counts as 3 and is refused. Only the lower
    // bound is checked here.
    if (pin.size() < kPinMinLength)
        return std::nullopt;
    return pin;
}

} // namespace switch_user
