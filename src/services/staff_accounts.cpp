/*
 * Carries staff accounts and branches from stored record to dialog and from dialog to request
 * body. staffStart and branchStart read a record into starting values, with defaults when there is
 * none; staffBody and branchBody check what was typed and give either a body or the message of the
 * first problem found. Both builders share the phone check and the minimum name length, while the
 * password check serves staff only. saveBranch then sends a branch body as a creation or an
 * update.
 */
#include "services/staff_accounts.h"

#include "data/api_client.h"
#include "format.h"
#include "services/sign_in_rules.h"
#include "utils/json_text.h"

#include <QLocale>
#include <QTextBoundaryFinder>

namespace staff_accounts {

namespace {

constexpr int kMinNameLength = 2;
// Stricter than the 6 characters passesLoginPasswordRule asks for: "abc1234" passes that rule but
// is refused here as too short.
constexpr int kMinStaffPassword = 8;

// Cuts at a grapheme boundary, not after one QChar, so a letter keeps its combining marks and a
// surrogate pair is not split. The finder reports -1 when it has no boundary to give, and then the
// first QChar is taken.
QString firstGrapheme(const QString &text)
{
    if (text.isEmpty())
        return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    const qsizetype end = finder.toNextBoundary();
    return end > 0 ? text.left(end) : text.left(1);
}

// The number as the sign-in would send it, or the message that keeps the dialog open. An empty
// number is empty text with no message.
struct Phone {
    QString number;
    QString error;
};

// An empty number is no error here, because an edit and a branch may go without a phone; staffBody
// asks for one itself when the account is new. The check runs on the composed number, not on the
// typed text, since the composed one is what gets sent.
Phone readPhone(const QString &typed, const Country &country)
{
    const QString number = composePhone(typed.trimmed(), country).number;
    if (!number.isEmpty() && !isDialablePhone(number))
        return { {}, badPhoneMessage() };
    return { number, {} };
}

// The message of a typed password the sign-in would not take, or empty text.
QString passwordProblem(const QString &password)
{
    // The order decides which message is shown: "abc" is reported as too short, although it also
    // lacks a digit, while "abcdefgh" is long enough and fails only the letters-and-digits rule.
    if (password.isEmpty())
        return missingPasswordMessage();
    if (password.size() < kMinStaffPassword)
        return shortPasswordMessage();
    if (!passesLoginPasswordRule(password))
        return passwordRuleMessage();
    return {};
}

} // namespace

const QList<Choice> &offeredRoles()
{
    static const QList<Choice> roles { { QStringLiteral("company_manager"), QStringLiteral("مدير شركة") },
        { QStringLiteral("company_employee"), QStringLiteral("موظّف") },
        { QStringLiteral("driver"), QStringLiteral("سائق") } };
    return roles;
}

bool isOfferedRole(const QString &role)
{
    for (const Choice &choice : offeredRoles()) {
        if (choice.code == role)
            return true;
    }
    return false;
}

const QList<Choice> &offeredStatuses()
{
    static const QList<Choice> statuses { { QStringLiteral("active"), QStringLiteral("فعّال") },
        { QStringLiteral("suspended"), QStringLiteral("مُعلَّق") },
        { QStringLiteral("disabled"), QStringLiteral("مُعطّل") } };
    return statuses;
}

QString initials(const QString &name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("؟");
    const QStringList parts = trimmed.split(QLatin1Char(' '));
    QString letters = firstGrapheme(parts.at(0));
    if (parts.size() > 1)
        letters += firstGrapheme(parts.at(1));
    return letters;
}

QString textOf(const QJsonValue &value)
{
    return json_text::textOf(value);
}

QString nameOrDash(const QJsonObject &record)
{
    const QString name = textOf(record.value(QStringLiteral("name")));
    return name.isEmpty() ? QStringLiteral("—") : name;
}

QString statusOf(const QJsonObject &account)
{
    const QString status = textOf(account.value(QStringLiteral("status")));
    return status.isEmpty() ? QStringLiteral("active") : status;
}

QString statusBadge(const QJsonObject &account)
{
    const QString status = statusOf(account);
    if (status == QLatin1String("active"))
        return {};
    return status == QLatin1String("suspended") ? QStringLiteral("مُعلَّق") : QStringLiteral("مُعطّل");
}

bool isDefaultDriver(const QJsonObject &account)
{
    // Only a JSON true counts; the text "true" or the number 1 leaves the account an ordinary
    // driver.
    return textOf(account.value(QStringLiteral("role"))) == QLatin1String("driver")
        && account.value(QStringLiteral("isDefaultDriver")) == QJsonValue(true);
}

QString shortNameMessage()
{
    return QStringLiteral("الاسم حرفان على الأقل");
}

QString missingPhoneMessage()
{
    return QStringLiteral("الرقم مطلوب");
}

QString badPhoneMessage()
{
    return QStringLiteral("صيغة الرقم غير صحيحة");
}

QString missingPasswordMessage()
{
    return QStringLiteral("كلمة المرور مطلوبة للحساب الجديد");
}

QString shortPasswordMessage()
{
    return QStringLiteral("كلمة المرور 8 خانات على الأقل");
}

QString passwordRuleMessage()
{
    return QStringLiteral("كلمة المرور يجب أن تحوي أحرفاً وأرقاماً (بلا رموز)");
}

StaffStart staffStart(const std::optional<QJsonObject> &account)
{
    StaffStart start;
    // These defaults are the whole answer for a new account. For a stored one, the lines below
    // replace them.
    start.phone = { defaultCountry(), QString() };
    start.role = QStringLiteral("company_employee");
    start.status = QStringLiteral("active");
    if (!account)
        return start;
    start.name = textOf(account->value(QStringLiteral("name")));
    start.email = textOf(account->value(QStringLiteral("email")));
    start.phone = splitStoredPhone(textOf(account->value(QStringLiteral("phone"))));
    const QString role = textOf(account->value(QStringLiteral("role")));
    start.storedRole = role;
    // Three cases: no stored role falls back to employee, an offered role is preselected, and
    // another role leaves the choice empty. The empty choice matters in staffBody, which then
    // omits "role"; a default here would change the account's role on the next save.
    if (role.isEmpty())
        start.role = QStringLiteral("company_employee");
    else if (isOfferedRole(role))
        start.role = role;
    else
        start.role = std::nullopt;
    start.status = statusOf(*account);
    // An empty id counts as no branch, which staffBody sends as null.
    const QString branch = textOf(account->value(QStringLiteral("branchId")));
    if (!branch.isEmpty())
        start.branchId = branch;
    start.isDefaultDriver = account->value(QStringLiteral("isDefaultDriver")) == QJsonValue(true);
    return start;
}

// Checks the name, then the phone, then the password, and returns at the first failure with no
// body, so a half-built object never leaves this function. The keys common to both cases are
// filled in before the new account and the edit part ways.
Outcome staffBody(const StaffInput &input, bool editing)
{
    const QString name = input.name.trimmed();
    if (name.size() < kMinNameLength)
        return { std::nullopt, shortNameMessage() };
    const Phone phone = readPhone(input.phone, input.country);
    if (!phone.error.isEmpty())
        return { std::nullopt, phone.error };

    QJsonObject body;
    body.insert(QStringLiteral("name"), name);
    if (input.role)
        body.insert(QStringLiteral("role"), *input.role);
    if (!phone.number.isEmpty())
        body.insert(QStringLiteral("phone"), phone.number);
    // Unlike "role" and "phone", this key is always present: having no branch is stated as null,
    // not by leaving the key out.
    body.insert(
        QStringLiteral("branchId"), input.branchId ? QJsonValue(*input.branchId) : QJsonValue(QJsonValue::Null));

    if (!editing) {
        // Only a new account must have a phone. In an edit, an empty one just leaves "phone" out
        // of the body.
        if (phone.number.isEmpty())
            return { std::nullopt, missingPhoneMessage() };
        if (const QString problem = passwordProblem(input.password); !problem.isEmpty())
            return { std::nullopt, problem };
        const QString email = input.email.trimmed();
        if (!email.isEmpty())
            body.insert(QStringLiteral("email"), email);
        // The password goes out exactly as typed, without trimming; a space in it has already been
        // refused by passwordProblem.
        body.insert(QStringLiteral("password"), input.password);
        return { body, {} };
    }

    // An empty field keeps the password; anything typed is either sent or named as the problem.
    if (!input.password.isEmpty()) {
        if (const QString problem = passwordProblem(input.password); !problem.isEmpty())
            return { std::nullopt, problem };
        body.insert(QStringLiteral("password"), input.password);
    }
    body.insert(QStringLiteral("status"), input.status);
    // The flag follows the role being sent, not the stored one: switching a driver to employee
    // sends no "isDefaultDriver", even if the input still has it set.
    if (input.role && *input.role == QLatin1String("driver"))
        body.insert(QStringLiteral("isDefaultDriver"), input.isDefaultDriver);
    return { body, {} };
}

BranchStart branchStart(const std::optional<QJsonObject> &branch)
{
    BranchStart start;
    start.phone = { defaultCountry(), QString() };
    if (!branch)
        return start;
    start.name = textOf(branch->value(QStringLiteral("name")));
    start.address = textOf(branch->value(QStringLiteral("address")));
    start.phone = splitStoredPhone(textOf(branch->value(QStringLiteral("phone"))));
    start.isDefault = branch->value(QStringLiteral("isDefault")) == QJsonValue(true);
    // The coordinates are read separately, so a record may give only one; locationLabel and
    // branchBody both treat that as no place.
    start.latitude = readNumber(branch->value(QStringLiteral("latitude")));
    start.longitude = readNumber(branch->value(QStringLiteral("longitude")));
    return start;
}

Outcome branchBody(const BranchInput &input)
{
    const QString name = input.name.trimmed();
    if (name.size() < kMinNameLength)
        return { std::nullopt, shortNameMessage() };
    const Phone phone = readPhone(input.phone, input.country);
    if (!phone.error.isEmpty())
        return { std::nullopt, phone.error };
    QJsonObject body;
    body.insert(QStringLiteral("name"), name);
    const QString address = input.address.trimmed();
    if (!address.isEmpty())
        body.insert(QStringLiteral("address"), address);
    if (!phone.number.isEmpty())
        body.insert(QStringLiteral("phone"), phone.number);
    // Half a place is not sent: with a latitude but no longitude, both keys stay out.
    if (input.latitude && input.longitude) {
        body.insert(QStringLiteral("latitude"), *input.latitude);
        body.insert(QStringLiteral("longitude"), *input.longitude);
    }
    body.insert(QStringLiteral("isDefault"), input.isDefault);
    return { body, {} };
}

QString locationLabel(std::optional<double> latitude, std::optional<double> longitude)
{
    if (!latitude || !longitude)
        return QStringLiteral("تحديد على الخريطة");
    // Rounding is for the label alone: 33.315241 and 44.366065 show as "33.3152, 44.3661", while
    // branchBody sends the full values.
    return QString::number(*latitude, 'f', 4) + QStringLiteral(", ") + QString::number(*longitude, 'f', 4);
}

QCoro::Task<IntentOutcome> saveBranch(ApiClient &api, std::optional<QString> id, QJsonObject body)
{
    // The id picks the call and also goes to outcomeOf, where none stands for a new branch. `api`
    // is held by reference, so it must outlive the returned task.
    auto write = id ? api.updateBranch(*id, body) : api.createBranch(body);
    auto saving = outcomeOf(std::move(write), id);
    co_return co_await std::move(saving);
}

} // namespace staff_accounts
