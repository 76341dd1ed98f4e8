#pragma once

// Staff accounts and branches without widgets: what their cards show, what their dialogs start from
// and the body each dialog sends. A phone goes through the sign-in's own normalisation and must then
// be one the sign-in takes; a password is never dropped without a word.

#include "services/intent_outcome.h"
#include "utils/phone_number.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

class ApiClient;

namespace staff_accounts {

struct Choice {
    QString code;
    QString label;
};

// "company_manager", "company_employee", "driver", in this order, with the dialog's labels.
const QList<Choice> &offeredRoles();
bool isOfferedRole(const QString &role);
// "active", "suspended", "disabled", in this order.
const QList<Choice> &offeredStatuses();

// At most two user-perceived characters: the first of the trimmed name's first part and of its
// second, split at each single space (an empty part, from two spaces in a row, gives nothing);
// "؟" for a missing or blank name.
QString initials(const QString &name);

// The account's "status", "active" when missing.
QString statusOf(const QJsonObject &account);
// The badge of an account out of service: "مُعلَّق" for "suspended", "مُعطّل" for any other status
// than "active"; empty for an active one.
QString statusBadge(const QJsonObject &account);
// A driver whose "isDefaultDriver" is true.
bool isDefaultDriver(const QJsonObject &account);

// A text of a record, empty when missing or not text.
QString textOf(const QJsonValue &value);
// The record's "name", "—" when missing or empty.
QString nameOrDash(const QJsonObject &record);

// The messages of a dialog that stays open.
QString shortNameMessage();
QString missingPhoneMessage();
QString badPhoneMessage();
QString missingPasswordMessage();
QString shortPasswordMessage();
QString passwordRuleMessage();

// What a dialog gives back: the body to send, or the message of the input that kept it open.
struct Outcome {
    std::optional<QJsonObject> body;
    QString error;
};

// The staff dialog as it opens. `role` is the stored role when the dialog offers it; an account
// whose stored role it does not offer (the owner's) has none, and `storedRole` keeps it to show.
struct StaffStart {
    QString name;
    QString email;
    PhoneParts phone;
    std::optional<QString> role;
    QString storedRole;
    QString status;
    std::optional<QString> branchId;
    bool isDefaultDriver = false;
};
StaffStart staffStart(const std::optional<QJsonObject> &account);

struct StaffInput {
    QString name;
    QString email;
    QString phone; // as typed, beside `country`
    Country country;
    QString password; // as typed
    // None while an account's stored role is one the dialog does not offer and none was picked: the
    // body then leaves "role" out, so the stored one stays.
    std::optional<QString> role;
    QString status;
    std::optional<QString> branchId; // none: no branch
    bool isDefaultDriver = false;
};

// The body of a new account (`editing` false) or of an edit. Keys: "name", "role", "phone" (when
// typed), "branchId" (null for no branch); a new account adds "email" when given and "password";
// an edit adds "password" only when one is typed, "status", and "isDefaultDriver" for a driver.
Outcome staffBody(const StaffInput &input, bool editing);

// The branch dialog as it opens.
struct BranchStart {
    QString name;
    QString address;
    PhoneParts phone;
    bool isDefault = false;
    std::optional<double> latitude;
    std::optional<double> longitude;
};
BranchStart branchStart(const std::optional<QJsonObject> &branch);

struct BranchInput {
    QString name;
    QString address;
    QString phone;
    Country country;
    bool isDefault = false;
    std::optional<double> latitude;
    std::optional<double> longitude;
};

// "name", "address" and "phone" when given, "latitude" and "longitude" (unrounded) when both are
// set, and "isDefault" always. An emptied field or a cleared place is left out, not sent empty.
Outcome branchBody(const BranchInput &input);

// The map button's label: "تحديد على الخريطة" while a coordinate is missing, otherwise both with
// exactly four decimals, joined by ", ".
QString locationLabel(std::optional<double> latitude, std::optional<double> longitude);

// Creates the branch (no id) or writes over the stored one.
QCoro::Task<IntentOutcome> saveBranch(ApiClient &api, std::optional<QString> id, QJsonObject body);

} // namespace staff_accounts
