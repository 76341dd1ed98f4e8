// Staff accounts and branches on the stand-in: who reads and writes them, ownership that staff writes
// never move, phones and passwords the sign-in takes, an account out of service that signs nothing
// in, one default driver and one default branch per company, and a place given whole.
#include "seed_ids.h"
#include "support/standin_process.h"
#include "support/test_support.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

namespace seed = standin::seed;

using testing_support::s;

namespace {

// Also the base of the path to one account: a slash and the id are appended to it.
const QString kUsers = QStringLiteral("/me/staff/users");
const QString kBranches = QStringLiteral("/me/staff/branches");

// Path of one seeded account. Accounts created during a test build theirs from the id in the
// reply.
QString user(const char *id)
{
    return kUsers + QLatin1Char('/') + s(id);
}

// A body that passes every check when the phone is valid and free and the caller may assign the
// role. Tests vary one field of it, so a refusal can be traced to that field. The password is
// repeated as a literal in the password test; change them together.
QJsonObject newAccount(const QString &phone, const QString &role = QStringLiteral("company_employee"))
{
    return { { QStringLiteral("name"), QStringLiteral("منى يوسف") }, { QStringLiteral("role"), role },
        { QStringLiteral("phone"), phone }, { QStringLiteral("password"), QStringLiteral("abcd1234") },
        { QStringLiteral("branchId"), QJsonValue::Null } };
}

// Gives an empty object when no entry has the id. Tests use isEmpty() to check absence, and a
// comparison of one of its fields with QJsonValue(false) fails, since a missing key reads as
// undefined and not as false.
QJsonObject byId(const QJsonArray &list, const QString &id)
{
    for (const QJsonValue &v : list) {
        if (v[QStringLiteral("id")].toString() == id)
            return v.toObject();
    }
    return {};
}

// Lets a test name the caller by phone instead of carrying tokens about. Tests that check whether
// one particular session survives keep its token themselves and go through `standin` directly.
class StaffStandinTest : public StandinTest
{
protected:
    // Gives only a phone, which suits the seeded accounts. Accounts made in a test have another
    // password and must use the form that takes one.
    QString token(const char *phone) const { return standin.accessToken(s(phone)); }
    // An omitted body stays nullopt, which is different from sending an empty object.
    StandinProcess::Reply call(const char *phone, const QByteArray &method, const QString &path,
        const std::optional<QJsonValue> &body = std::nullopt) const
    {
        return standin.call(method, path, body, token(phone));
    }
    // Creates the account as the owner. The check is an EXPECT because a fatal gtest assertion can
    // only be used in a function returning void; after a failure the test goes on with whatever
    // object the reply held.
    QJsonObject created(const QJsonObject &body) const
    {
        const StandinProcess::Reply reply = call(seed::kOwnerPhone, "POST", kUsers, body);
        EXPECT_EQ(reply.status, 201) << reply.body.toStdString();
        return reply.object();
    }
};

TEST_F(StaffStandinTest, EveryCompanyRoleReadsAndOnlyTheManagementWrites)
{
    struct Case {
        const char *phone;
        QByteArray method;
        QString path;
        QJsonObject body;
        int status;
    };
    // Refused and accepted callers send the same bodies, so the status depends on who asks and not
    // on what is sent.
    const QJsonObject rename { { QStringLiteral("name"), QStringLiteral("أحمد الشامي") } };
    // In the table below, two refused callers try the phone ending in 01 before the manager
    // creates it. Had either refusal stored an account, the manager's row would find the phone
    // taken instead of getting 201.
    const QJsonObject branch { { QStringLiteral("name"), QStringLiteral("فرع الميدان") } };
    // clang-format off
    const Case cases[] = {
        {seed::kOwnerPhone, "GET", kUsers, {}, 200},
        {seed::kManagerPhone, "GET", kUsers, {}, 200},
        {seed::kEmployeePhone, "GET", kUsers, {}, 200},
        {seed::kDriverPhone, "GET", kUsers, {}, 200},
        {seed::kOperatorPhone, "GET", kUsers, {}, 403},
        {seed::kDriverPhone, "GET", kBranches, {}, 200},
        {seed::kEmployeePhone, "GET", kBranches, {}, 200},
        {seed::kEmployeePhone, "POST", kUsers, newAccount(QStringLiteral("+963944000001")), 403},
        {seed::kDriverPhone, "POST", kUsers, newAccount(QStringLiteral("+963944000001")), 403},
        {seed::kManagerPhone, "POST", kUsers, newAccount(QStringLiteral("+963944000001")), 201},
        {seed::kOwnerPhone, "POST", kUsers, newAccount(QStringLiteral("+963944000002")), 201},
        {seed::kEmployeePhone, "PATCH", user(seed::kEmployeeId), rename, 403},
        {seed::kManagerPhone, "PATCH", user(seed::kEmployeeId), rename, 200},
        {seed::kEmployeePhone, "POST", kBranches, branch, 403},
        {seed::kDriverPhone, "PATCH", kBranches + QLatin1Char('/') + s(seed::kGroceryMalkiBranch), branch, 403},
        {seed::kManagerPhone, "POST", kBranches, branch, 201},
        {seed::kOwnerPhone, "PATCH", kBranches + QLatin1Char('/') + s(seed::kGroceryMalkiBranch), branch, 200},
        // Another company's records are as unknown as missing ones.
        {seed::kOwnerPhone, "PATCH", kBranches + QLatin1Char('/') + s(seed::kOtherBranch), branch, 404},
        {seed::kOtherOwnerPhone, "PATCH", user(seed::kEmployeeId), rename, 404},
    };
    // clang-format on
    for (const Case &c : cases) {
        // GET rows carry an empty object only to fill the field, and it is not sent. The explicit
        // std::optional gives both arms of the conditional a common type, which nullopt and a
        // QJsonObject do not have.
        const StandinProcess::Reply reply
            = call(c.phone, c.method, c.path, c.method == "GET" ? std::nullopt : std::optional<QJsonValue>(c.body));
        EXPECT_EQ(reply.status, c.status) << c.phone << " " << c.method.constData() << " " << c.path.toStdString()
                                          << ": " << reply.body.toStdString();
    }
}

TEST_F(StaffStandinTest, StaffWritesNeverMoveOwnership)
{
    // The label goes into the failure text, since several rows share caller, method and path and
    // could not be told apart by those.
    struct Case {
        const char *label;
        const char *phone;
        QByteArray method;
        QString path;
        QJsonObject body;
        int status;
    };
    // Even the owner cannot hand out the owner role or give up his own. A real role that staff
    // writes may not assign gives 403, while a word that is no role at all gives 422.
    const QJsonObject toOwner { { QStringLiteral("role"), QStringLiteral("company_owner") } };
    const QJsonObject toManager { { QStringLiteral("role"), QStringLiteral("company_manager") } };
    // The same harmless edit is refused when a manager sends it for the owner, so it is the target
    // account that is protected and not just its role or status. The owner may send it for
    // himself, even with his unchanged role in the body.
    const QJsonObject rename { { QStringLiteral("name"), QStringLiteral("سامر حلبي") } };
    // clang-format off
    const Case cases[] = {
        {"a manager creating an owner", seed::kManagerPhone, "POST", kUsers,
            newAccount(QStringLiteral("+963944000011"), QStringLiteral("company_owner")), 403},
        {"an owner creating an operator", seed::kOwnerPhone, "POST", kUsers,
            newAccount(QStringLiteral("+963944000012"), QStringLiteral("platform_admin")), 403},
        {"an unknown role", seed::kOwnerPhone, "POST", kUsers,
            newAccount(QStringLiteral("+963944000013"), QStringLiteral("boss")), 422},
        {"a manager promoting an employee to owner", seed::kManagerPhone, "PATCH", user(seed::kEmployeeId), toOwner, 403},
        {"the owner promoting an employee to owner", seed::kOwnerPhone, "PATCH", user(seed::kEmployeeId), toOwner, 403},
        {"the owner demoting himself", seed::kOwnerPhone, "PATCH", user(seed::kOwnerId), toManager, 403},
        {"a manager editing the owner", seed::kManagerPhone, "PATCH", user(seed::kOwnerId), rename, 403},
        {"a manager suspending the owner", seed::kManagerPhone, "PATCH", user(seed::kOwnerId),
            {{QStringLiteral("status"), QStringLiteral("suspended")}}, 403},
        {"the owner suspending himself", seed::kOwnerPhone, "PATCH", user(seed::kOwnerId),
            {{QStringLiteral("status"), QStringLiteral("disabled")}}, 403},
        {"the owner renaming himself with his own role", seed::kOwnerPhone, "PATCH", user(seed::kOwnerId),
            {{QStringLiteral("name"), QStringLiteral("سامر حلبي")}, {QStringLiteral("role"), QStringLiteral("company_owner")}}, 200},
        {"the operator is no staff account", seed::kOwnerPhone, "PATCH", user(seed::kOperatorId), rename, 404},
    };
    // clang-format on
    for (const Case &c : cases) {
        const StandinProcess::Reply reply = call(c.phone, c.method, c.path, c.body);
        EXPECT_EQ(reply.status, c.status) << c.label << ": " << reply.body.toStdString();
        // Each 403 must carry a text for the user; rows with other statuses are not held to this.
        if (c.status == 403) {
            EXPECT_FALSE(reply.message().isEmpty()) << c.label;
        }
    }
    // A status alone would not reveal a write that was refused and applied anyway, so the accounts
    // are read back after all the attempts.
    const QJsonArray listed = call(seed::kOwnerPhone, "GET", kUsers).array();
    EXPECT_EQ(byId(listed, s(seed::kOwnerId))[QStringLiteral("role")].toString(), QStringLiteral("company_owner"));
    EXPECT_EQ(byId(listed, s(seed::kOwnerId))[QStringLiteral("status")].toString(), QStringLiteral("active"));
    EXPECT_EQ(
        byId(listed, s(seed::kEmployeeId))[QStringLiteral("role")].toString(), QStringLiteral("company_employee"));
    // The operator is missing from the list as well, which agrees with the 404 given when the
    // owner tries to edit that account.
    EXPECT_TRUE(byId(listed, s(seed::kOperatorId)).isEmpty());
    EXPECT_EQ(call(seed::kManagerPhone, "PATCH", user(seed::kOwnerId), rename).message(),
        QStringLiteral("حساب المالك لا يعدّله إلا المالك"));
}

TEST_F(StaffStandinTest, PhonesMustBeDialableAndUnique)
{
    struct Case {
        QString phone;
        int status;
    };
    // Rows run in order: the second creates +963933000001 and the last repeats it to get 409, so
    // the two must not be swapped. "+96393" has 5 digits, under the minimum of 7; the others with
    // 422 have a zero right after the plus, spaces, or nothing at all.
    const Case cases[] = {
        { QStringLiteral("933123456"), 201 }, // without "+", still 7 to 15 digits
        { QStringLiteral("+963933000001"), 201 },
        { QStringLiteral("+96393"), 422 },
        { QStringLiteral("+0963933000002"), 422 },
        { QStringLiteral("+963 933 000 003"), 422 },
        { QString(), 422 },
        { s(seed::kDriverPhone), 409 },
        { QStringLiteral("+963933000001"), 409 },
    };
    for (const Case &c : cases) {
        const StandinProcess::Reply reply = call(seed::kOwnerPhone, "POST", kUsers, newAccount(c.phone));
        EXPECT_EQ(reply.status, c.status) << c.phone.toStdString() << ": " << reply.body.toStdString();
    }
    // An edit to another's phone is refused; keeping one's own is not.
    EXPECT_EQ(call(seed::kOwnerPhone, "PATCH", user(seed::kEmployeeId),
                  QJsonObject { { QStringLiteral("phone"), s(seed::kManagerPhone) } })
                  .status,
        409);
    // The phone sent is already in the table, but on this very account. The uniqueness check has
    // to leave out the account being edited, or a form that sends back all its fields could not be
    // saved.
    EXPECT_EQ(call(seed::kOwnerPhone, "PATCH", user(seed::kEmployeeId),
                  QJsonObject { { QStringLiteral("phone"), s(seed::kEmployeePhone) } })
                  .status,
        200);
}

TEST_F(StaffStandinTest, PasswordsFollowTheSignInRuleAndNeverComeBack)
{
    // In turn: 5 characters, no digit, a space inside, a symbol, and empty.
    const QString passwords[] = { QStringLiteral("abc12"), QStringLiteral("abcdefgh"), QStringLiteral("abcd 1234"),
        QStringLiteral("abcd123!"), QString() };
    for (const QString &password : passwords) {
        // The refused bodies use the phone of the account created right after the loop. A refusal
        // that stored something would make that creation fail as a duplicate.
        QJsonObject body = newAccount(QStringLiteral("+963944000021"));
        body.insert(QStringLiteral("password"), password);
        const StandinProcess::Reply reply = call(seed::kOwnerPhone, "POST", kUsers, body);
        EXPECT_EQ(reply.status, 422) << password.toStdString() << ": " << reply.body.toStdString();
    }
    const QJsonObject account = created(newAccount(QStringLiteral("+963944000021")));
    const StandinProcess::Reply list = call(seed::kOwnerPhone, "GET", kUsers);
    // The raw text of both replies is searched, not chosen fields, so a password or hash is found
    // wherever it appears. The first check also rules out a key whose name merely contains
    // "password".
    for (const QByteArray &body : { QJsonDocument(account).toJson(), list.body }) {
        EXPECT_FALSE(body.contains("password")) << body.toStdString();
        EXPECT_FALSE(body.contains("abcd1234"));
        EXPECT_FALSE(body.contains("pbkdf2"));
    }
    // The request named no status, so a new account is in service by default.
    EXPECT_EQ(account[QStringLiteral("status")].toString(), QStringLiteral("active"));
    EXPECT_EQ(account[QStringLiteral("isActive")], QJsonValue(true));
    // The key must be present and null. If it were left out, the value would be undefined, which
    // is not equal to null.
    EXPECT_EQ(account[QStringLiteral("branchId")], QJsonValue(QJsonValue::Null));

    // The new account signs in with its phone; a changed password ends that session.
    const QString first = standin.accessToken(QStringLiteral("+963944000021"), QStringLiteral("abcd1234"));
    // Shows that the token works before the password is touched, so the later 401 can be put down
    // to the change.
    EXPECT_EQ(standin.call("GET", QStringLiteral("/auth/me"), std::nullopt, first).status, 200);
    const QString path = kUsers + QLatin1Char('/') + account[QStringLiteral("id")].toString();
    // Too short at 2 characters: an edit follows the same password rule as a creation.
    EXPECT_EQ(
        call(seed::kOwnerPhone, "PATCH", path, QJsonObject { { QStringLiteral("password"), QStringLiteral("x1") } })
            .status,
        422);
    // A refused change must not end the session; only the successful one below does.
    EXPECT_EQ(standin.call("GET", QStringLiteral("/auth/me"), std::nullopt, first).status, 200);
    // A manager may set a new password for an employee without giving the current one, unlike
    // /auth/change-password.
    EXPECT_EQ(call(seed::kManagerPhone, "PATCH", path,
                  QJsonObject { { QStringLiteral("password"), QStringLiteral("fresh2026") } })
                  .status,
        200);
    EXPECT_EQ(standin.call("GET", QStringLiteral("/auth/me"), std::nullopt, first).status, 401);
    const QJsonObject login { { QStringLiteral("phone"), QStringLiteral("+963944000021") },
        { QStringLiteral("password"), QStringLiteral("abcd1234") } };
    // Sent as a raw call because the refusal itself is being checked; the accepted sign-ins around
    // it only need a token back.
    EXPECT_EQ(standin.call("POST", QStringLiteral("/auth/login"), login).status, 401);
    EXPECT_FALSE(standin.accessToken(QStringLiteral("+963944000021"), QStringLiteral("fresh2026")).isEmpty());
    // A changed phone is the one the account signs in with.
    EXPECT_EQ(call(seed::kOwnerPhone, "PATCH", path,
                  QJsonObject { { QStringLiteral("phone"), QStringLiteral("+971501234567") } })
                  .status,
        200);
    // The password set before still holds after the phone changes. The new number has another
    // country code, so accepted phones are not tied to one country.
    EXPECT_FALSE(standin.accessToken(QStringLiteral("+971501234567"), QStringLiteral("fresh2026")).isEmpty());
}

TEST_F(StaffStandinTest, AnAccountOutOfServiceSignsNothingIn)
{
    // Each round ends with the account active again. The second round depends on that, since it
    // starts by signing the same employee in.
    for (const char *status : { "suspended", "disabled" }) {
        // Taken before the status changes, so that there is a live session for the change to end.
        const QString employee = token(seed::kEmployeePhone);
        const StandinProcess::Reply stopped = call(seed::kManagerPhone, "PATCH", user(seed::kEmployeeId),
            QJsonObject { { QStringLiteral("status"), s(status) } });
        ASSERT_EQ(stopped.status, 200) << stopped.body.toStdString();
        // isActive follows from the status; the request did not send it.
        EXPECT_EQ(stopped.object()[QStringLiteral("isActive")], QJsonValue(false));
        EXPECT_EQ(standin.call("GET", QStringLiteral("/auth/me"), std::nullopt, employee).status, 401) << status;
        const QJsonObject login { { QStringLiteral("phone"), s(seed::kEmployeePhone) },
            { QStringLiteral("password"), s(seed::kPassword) } };
        // The password is right, so the answer is 403 and not the 401 given for wrong credentials.
        EXPECT_EQ(standin.call("POST", QStringLiteral("/auth/login"), login).status, 403) << status;
        // Back in service, the account signs in again, but the old session stays ended.
        ASSERT_EQ(call(seed::kManagerPhone, "PATCH", user(seed::kEmployeeId),
                      QJsonObject { { QStringLiteral("status"), QStringLiteral("active") } })
                      .status,
            200);
        // A server that merely compared the status on each request would accept this token again
        // once the account is active. The 401 shows that the session itself was ended.
        EXPECT_EQ(standin.call("GET", QStringLiteral("/auth/me"), std::nullopt, employee).status, 401) << status;
        EXPECT_EQ(standin.call("POST", QStringLiteral("/auth/login"), login).status, 200) << status;
    }
    // A status outside the known words is refused as invalid and not stored.
    EXPECT_EQ(call(seed::kManagerPhone, "PATCH", user(seed::kEmployeeId),
                  QJsonObject { { QStringLiteral("status"), QStringLiteral("gone") } })
                  .status,
        422);
}

TEST_F(StaffStandinTest, OneDefaultDriverAndBranchesOfTheCompany)
{
    // A second driver is needed to watch the mark move from one account to another.
    const QJsonObject second = created(newAccount(QStringLiteral("+963944000031"), QStringLiteral("driver")));
    const QString secondPath = kUsers + QLatin1Char('/') + second[QStringLiteral("id")].toString();
    const QJsonObject makeDefault { { QStringLiteral("isDefaultDriver"), true } };
    // Marks the seeded driver first, so the test does not depend on who holds the mark at the
    // start.
    ASSERT_EQ(call(seed::kManagerPhone, "PATCH", user(seed::kDriverId), makeDefault).status, 200);
    ASSERT_EQ(call(seed::kManagerPhone, "PATCH", secondPath, makeDefault).status, 200);
    QJsonArray listed = call(seed::kOwnerPhone, "GET", kUsers).array();
    // No request asked for this: the first driver loses the mark because the second was given it.
    EXPECT_EQ(byId(listed, s(seed::kDriverId))[QStringLiteral("isDefaultDriver")], QJsonValue(false));
    EXPECT_EQ(
        byId(listed, second[QStringLiteral("id")].toString())[QStringLiteral("isDefaultDriver")], QJsonValue(true));
    // A driver given another role is no default driver any more; only a driver can be one.
    ASSERT_EQ(call(seed::kManagerPhone, "PATCH", secondPath,
                  QJsonObject { { QStringLiteral("role"), QStringLiteral("company_employee") } })
                  .status,
        200);
    // `listed` is a snapshot of an earlier reply and has to be fetched again to show the role
    // change.
    listed = call(seed::kOwnerPhone, "GET", kUsers).array();
    EXPECT_EQ(
        byId(listed, second[QStringLiteral("id")].toString())[QStringLiteral("isDefaultDriver")], QJsonValue(false));
    // Refused outright, not ignored: the employee account exists and the manager may edit it, but
    // its role is not driver.
    EXPECT_EQ(call(seed::kManagerPhone, "PATCH", user(seed::kEmployeeId), makeDefault).status, 422);

    // A branch of the company, or none.
    const QJsonObject toBranch { { QStringLiteral("branchId"), s(seed::kGroceryMalkiBranch) } };
    // Reads the branch from the PATCH reply itself, so the reply must show the account as it is
    // after the edit.
    EXPECT_EQ(call(seed::kManagerPhone, "PATCH", user(seed::kEmployeeId), toBranch)
                  .object()[QStringLiteral("branchId")]
                  .toString(),
        s(seed::kGroceryMalkiBranch));
    // A branch of another company is answered as if it did not exist.
    EXPECT_EQ(call(seed::kManagerPhone, "PATCH", user(seed::kEmployeeId),
                  QJsonObject { { QStringLiteral("branchId"), s(seed::kOtherBranch) } })
                  .status,
        404);
    // An explicit null takes the account off its branch. The earlier assignment is what gives this
    // step something to clear.
    EXPECT_EQ(call(seed::kManagerPhone, "PATCH", user(seed::kEmployeeId),
                  QJsonObject { { QStringLiteral("branchId"), QJsonValue::Null } })
                  .object()[QStringLiteral("branchId")],
        QJsonValue(QJsonValue::Null));
}

TEST_F(StaffStandinTest, BranchesKeepOneDefaultAndAWholePlace)
{
    // Read before any write; later checks compare against this state. The count is an ASSERT
    // because the rest of the test relies on these seeded branches.
    const QJsonArray seeded = call(seed::kEmployeePhone, "GET", kBranches).array();
    ASSERT_EQ(seeded.size(), 2);
    const QJsonObject main = byId(seeded, s(seed::kGroceryMainBranch));
    EXPECT_EQ(main[QStringLiteral("isDefault")], QJsonValue(true));
    // Both coordinates must be JSON numbers, not text. They also have to be set for the
    // half-cleared place tried at the end of the test.
    EXPECT_TRUE(main[QStringLiteral("latitude")].isDouble());
    EXPECT_TRUE(main[QStringLiteral("longitude")].isDouble());

    struct Case {
        const char *label;
        QJsonObject body;
        int status;
    };
    // Short names for the keys keep each row of the table on one line.
    const QString n = QStringLiteral("name");
    const QString lat = QStringLiteral("latitude");
    // Apart from the first row, the refused bodies have a valid name, so the 422 comes from the
    // other fields. A latitude of 91 and a longitude of -181 lie just outside the limits, while a
    // longitude of exactly 180 is accepted. Names need at least two characters.
    const QString lng = QStringLiteral("longitude");
    // clang-format off
    const Case cases[] = {
        {"a name of one character", {{n, QStringLiteral("ف")}}, 422},
        {"a latitude alone", {{n, QStringLiteral("فرع")}, {lat, 33.5}}, 422},
        {"a longitude alone", {{n, QStringLiteral("فرع")}, {lng, 36.2}}, 422},
        {"a latitude beyond 90", {{n, QStringLiteral("فرع")}, {lat, 91}, {lng, 36.2}}, 422},
        {"a longitude beyond 180", {{n, QStringLiteral("فرع")}, {lat, 33.5}, {lng, -181}}, 422},
        {"coordinates as text", {{n, QStringLiteral("فرع")}, {lat, QStringLiteral("33.5")}, {lng, 36.2}}, 422},
        {"a phone the sign-in would refuse", {{n, QStringLiteral("فرع")}, {QStringLiteral("phone"), QStringLiteral("123")}}, 422},
        {"both coordinates", {{n, QStringLiteral("فرع")}, {lat, -33.123456789}, {lng, 180}}, 201},
        {"a name of two characters", {{n, QStringLiteral("فر")}}, 201},
    };
    // clang-format on
    for (const Case &c : cases) {
        const StandinProcess::Reply reply = call(seed::kManagerPhone, "POST", kBranches, c.body);
        EXPECT_EQ(reply.status, c.status) << c.label << ": " << reply.body.toStdString();
        // Of the two accepted rows, just one has coordinates. The comparison is exact on purpose:
        // all nine decimals must survive storing and sending back, so a rounded column or text
        // format would fail here.
        if (reply.status == 201 && c.body.contains(lat)) {
            EXPECT_EQ(reply.object()[lat].toDouble(), -33.123456789);
        }
    }

    // A new default takes the mark from the old one; a patch leaves what it does not name.
    const StandinProcess::Reply made = call(seed::kManagerPhone, "POST", kBranches,
        QJsonObject { { n, QStringLiteral("فرع الميدان") }, { QStringLiteral("isDefault"), true } });
    // Later steps look the new branch up by the id in this reply, so there is no point in going on
    // without it.
    ASSERT_EQ(made.status, 201);
    QJsonArray listed = call(seed::kDriverPhone, "GET", kBranches).array();
    // The main branch held the mark in the first listing and was not named in the request, so the
    // server must have cleared it while storing the new default.
    EXPECT_EQ(byId(listed, s(seed::kGroceryMainBranch))[QStringLiteral("isDefault")], QJsonValue(false));
    EXPECT_EQ(
        byId(listed, made.object()[QStringLiteral("id")].toString())[QStringLiteral("isDefault")], QJsonValue(true));
    const QString mainPath = kBranches + QLatin1Char('/') + s(seed::kGroceryMainBranch);
    const StandinProcess::Reply renamed
        = call(seed::kManagerPhone, "PATCH", mainPath, QJsonObject { { n, QStringLiteral("فرع المزة الغربية") } });
    ASSERT_EQ(renamed.status, 200);
    // Compared with the copy taken at the start: a patch that names just the name must not reset
    // the place or the address.
    EXPECT_EQ(renamed.object()[lat], main[lat]);
    EXPECT_EQ(renamed.object()[QStringLiteral("address")], main[QStringLiteral("address")]);
    // Clearing the latitude alone would leave the stored longitude without its pair. The rule
    // therefore applies to the branch as it would be after the patch, not only to the fields sent.
    EXPECT_EQ(call(seed::kManagerPhone, "PATCH", mainPath, QJsonObject { { lat, QJsonValue::Null } }).status, 422);
    // The other company sees only its own.
    const QJsonArray other = call(seed::kOtherOwnerPhone, "GET", kBranches).array();
    // Still one, although this test has added several branches to the first company. The ASSERT
    // also keeps the index below within the array.
    ASSERT_EQ(other.size(), 1);
    EXPECT_EQ(other[0][QStringLiteral("id")].toString(), s(seed::kOtherBranch));
}

} // namespace
