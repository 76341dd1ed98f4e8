/*
 * Checks a password and a phone number, each against its own pattern, built on the first call and
 * reused by later ones.
 */
#include "services/sign_in_rules.h"

#include <QRegularExpression>

bool passesLoginPasswordRule(const QString &password)
{
    static const QRegularExpression re(QStringLiteral("^(?=.*[A-Za-z])(?=.*\\d)[A-Za-z\\d]{6,}$"));
    return re.match(password).hasMatch();
}

bool isDialablePhone(const QString &phone)
{
    static const QRegularExpression re(QStringLiteral("^\\+?[1-9][0-9]{6,14}$"));
    return re.match(phone).hasMatch();
}
