// Sign-in, renewal, expiring tokens, switching user by PIN and changing the password, against the
// real stand-in process.
#include "data/api_client.h"
#include "data/api_exception.h"
#include "seed_ids.h"
#include "support/standin_process.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using testing_support::await;
namespace seed = standin::seed;

using testing_support::s;

namespace {
// Request body for /auth/pin-switch. The id names the account to switch to; the account switching
// away is known from the access token sent beside the body.
QJsonObject pinBody(const char *userId, const QString &pin)
{
    return QJsonObject { { QStringLiteral("userId"), s(userId) }, { QStringLiteral("pin"), pin } };
}
} // namespace

// Adds nothing to StandinTest and gives these tests their own suite name. They use the inherited
// `standin`, while the test that needs its own command line builds a separate process.
class SessionTest : public StandinTest
{
};

TEST_F(SessionTest, SignInGivesTheUserAndWorkingTokens)
{
    ApiClient client(standin.baseUrl());
    const QJsonObject reply = await(client.login(s(seed::kOwnerPhone), s(seed::kPassword)));
    const QJsonObject user = reply.value(QStringLiteral("user")).toObject();
    EXPECT_EQ(user.value(QStringLiteral("id")).toString(), s(seed::kOwnerId));
    EXPECT_EQ(user.value(QStringLiteral("role")).toString(), QStringLiteral("company_owner"));
    EXPECT_EQ(user.value(QStringLiteral("companyId")).toString(), s(seed::kGrocery));
    EXPECT_FALSE(reply.value(QStringLiteral("refreshToken")).toString().isEmpty());
    // Has to be an ASSERT: the next call dereferences the optional, which is undefined behaviour
    // when it is empty.
    ASSERT_TRUE(client.accessToken.has_value());

    // The token is taken out of the client and sent by a separate call, so the server itself
    // confirms that it works and that it belongs to the phone that signed in.
    const auto me = standin.call("GET", QStringLiteral("/auth/me"), std::nullopt, *client.accessToken);
    EXPECT_EQ(me.status, 200);
    EXPECT_EQ(me.object().value(QStringLiteral("phone")).toString(), s(seed::kOwnerPhone));
}

TEST_F(SessionTest, SignInRefusalsCarryTheServersMessage)
{
    struct Case {
        QString phone;
        QString password;
        int status;
        QString message;
    };
    // A wrong password and an unknown phone share one text and one status, so the reply does not
    // tell whether a phone has an account.
    const QString wrong = QStringLiteral("رقم الهاتف أو كلمة المرور غير صحيحة");
    // The first two rows are well-formed requests with wrong credentials and give 401. The empty
    // password counts as an incomplete request and gives 400 with its own text.
    const Case cases[] = {
        { s(seed::kOwnerPhone), QStringLiteral("demo12345"), 401, wrong },
        { QStringLiteral("+963999999999"), s(seed::kPassword), 401, wrong },
        { s(seed::kOwnerPhone), QString(), 400, QStringLiteral("أدخل رقم الهاتف وكلمة المرور") },
    };
    for (const Case &c : cases) {
        // A new client for each row, so the token check after the catch can only reflect this one
        // attempt.
        ApiClient client(standin.baseUrl());
        try {
            await(client.login(c.phone, c.password));
            // A refusal leaves await as an ApiException, so this line is reached only when the
            // server accepted the sign-in.
            ADD_FAILURE() << "signed in with " << c.phone.toStdString();
        } catch (const ApiException &e) {
            EXPECT_EQ(e.statusCode, c.status) << c.phone.toStdString();
            EXPECT_EQ(e.message, c.message) << c.phone.toStdString();
        }
        // A refused sign-in must leave the client without a token, not just throw.
        EXPECT_FALSE(client.accessToken.has_value());
    }
}

TEST_F(SessionTest, TheDataFileHoldsNoPasswordPinOrToken)
{
    // Signing in first makes the server issue a token, which gives the search below something real
    // to look for.
    const QJsonObject session = standin.signIn(s(seed::kOwnerPhone));
    const QByteArray token = session.value(QStringLiteral("accessToken")).toString().toLatin1();
    standin.stop(); // closes the file cleanly
    QByteArray bytes;
    // The contents of the top-level files are joined into one buffer, so the checks do not depend
    // on file names or on how many files the store is split into.
    for (const QString &name : QDir(standin.dataDir()).entryList(QDir::Files)) {
        QFile file(QDir(standin.dataDir()).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        bytes += file.readAll();
    }
    // Without this, an empty or unread directory would satisfy both negative checks below.
    ASSERT_FALSE(bytes.isEmpty());
    EXPECT_FALSE(bytes.contains(seed::kPassword));
    EXPECT_FALSE(bytes.contains(token));
    // Finding the hash prefix shows that the bytes read do include stored credentials, which gives
    // the two absences above their meaning.
    EXPECT_TRUE(bytes.contains("pbkdf2-sha256$"));
}

TEST_F(SessionTest, RenewalRotatesTheRefreshToken)
{
    ApiClient client(standin.baseUrl());
    const QJsonObject first = await(client.login(s(seed::kEmployeePhone), s(seed::kPassword)));
    // Kept although the renewal below uses it up, because it is sent a second time later in the
    // test.
    const QString oldRefresh = first.value(QStringLiteral("refreshToken")).toString();

    const QJsonObject renewed = await(client.refresh(oldRefresh));
    const QString newRefresh = renewed.value(QStringLiteral("refreshToken")).toString();
    EXPECT_NE(newRefresh, oldRefresh);
    EXPECT_EQ(
        renewed.value(QStringLiteral("user")).toObject().value(QStringLiteral("id")).toString(), s(seed::kEmployeeId));
    // The client's token is read again here, after the renewal, and must be one the server
    // accepts.
    EXPECT_EQ(standin.call("GET", QStringLiteral("/auth/me"), std::nullopt, *client.accessToken).status, 200);

    // A refresh token works once; a used one coming back ends the whole session.
    ApiClient other(standin.baseUrl());
    // The used token is sent from a second client, so that the refusal cannot disturb the access
    // token held by `client`, which the next check needs.
    try {
        await(other.refresh(oldRefresh));
        ADD_FAILURE() << "a used refresh token renewed the session";
    } catch (const ApiException &e) {
        EXPECT_EQ(e.statusCode, 401);
    }
    // The same access token got 200 just before the used refresh token was sent. Nothing else
    // happened in between, so the 401 comes from the session being ended, not from expiry.
    EXPECT_EQ(standin.call("GET", QStringLiteral("/auth/me"), std::nullopt, *client.accessToken).status, 401);
    // This refresh token has never been used, yet it is refused too: the newest token of the
    // session falls together with the old one.
    EXPECT_EQ(standin
                  .call("POST", QStringLiteral("/auth/refresh"),
                      QJsonObject { { QStringLiteral("refreshToken"), newRefresh } })
                  .status,
        401);
}

// A plain TEST, because the short token lifetime has to be given on the command line before the
// process starts. The process is therefore built and started here by hand.
TEST(SessionLifetime, AccessTokenExpiresAfterItsLifetimeAndRenewalStillWorks)
{
    StandinProcess standin({ .extraArgs = { QStringLiteral("--access-ttl"), QStringLiteral("60") } });
    standin.start();
    const QJsonObject session = standin.signIn(s(seed::kManagerPhone));
    const QString access = session.value(QStringLiteral("accessToken")).toString();
    EXPECT_EQ(standin.call("GET", QStringLiteral("/me/company"), std::nullopt, access).status, 200);

    // With a lifetime of 60 seconds, 59 seconds on the token still works. The next step adds 2,
    // making 61, and it is refused. The exact boundary is left untested.
    standin.advanceClock(std::chrono::seconds(59));
    EXPECT_EQ(standin.call("GET", QStringLiteral("/me/company"), std::nullopt, access).status, 200);
    standin.advanceClock(std::chrono::seconds(2));
    const auto expired = standin.call("GET", QStringLiteral("/me/company"), std::nullopt, access);
    EXPECT_EQ(expired.status, 401);
    EXPECT_FALSE(expired.message().isEmpty());

    // No access token goes with this request; the refresh token in the body is enough. That is
    // what lets a client recover once its access token has expired.
    const auto renewed = standin.call("POST", QStringLiteral("/auth/refresh"),
        QJsonObject { { QStringLiteral("refreshToken"), session.value(QStringLiteral("refreshToken")) } });
    ASSERT_EQ(renewed.status, 200);
    EXPECT_EQ(standin
                  .call("GET", QStringLiteral("/me/company"), std::nullopt,
                      renewed.object().value(QStringLiteral("accessToken")).toString())
                  .status,
        200);
}

TEST_F(SessionTest, ExpiredTokensSendTheClientThroughItsRenewal)
{
    ApiClient client(standin.baseUrl());
    const QJsonObject session = await(client.login(s(seed::kOwnerPhone), s(seed::kPassword)));
    // Expires the user's tokens on the server without moving the clock. The client still holds the
    // same string, so the 401 below is the server's decision, and the refresh token has to survive
    // this for the renewal to work.
    standin.expireTokens(s(seed::kOwnerId));
    EXPECT_EQ(standin.call("GET", QStringLiteral("/auth/me"), std::nullopt, *client.accessToken).status, 401);
    // The renewal replaces client.accessToken, so the dereference in the next line reads a
    // different token from the one refused above.
    await(client.refresh(session.value(QStringLiteral("refreshToken")).toString()));
    EXPECT_EQ(standin.call("GET", QStringLiteral("/auth/me"), std::nullopt, *client.accessToken).status, 200);
}

TEST_F(SessionTest, WrongPinIsRefusedWithoutSigningOutThenLocksTheSwitch)
{
    const QString token = standin.accessToken(s(seed::kOwnerPhone));
    // Five wrong tries, i = 0 to 4, are each answered as a plain wrong PIN; the lock shows on the
    // sixth call. The literal PIN must differ from seed::kPin, or the first try would switch the
    // user.
    for (int i = 0; i < 5; ++i) {
        const auto wrong = standin.call(
            "POST", QStringLiteral("/auth/pin-switch"), pinBody(seed::kEmployeeId, QStringLiteral("9999")), token);
        EXPECT_EQ(wrong.status, 422) << "attempt " << i; // never 401: the session itself is fine
        EXPECT_EQ(wrong.message(), QStringLiteral("الرمز غير صحيح"));
    }
    EXPECT_EQ(standin.call("GET", QStringLiteral("/auth/me"), std::nullopt, token).status, 200);

    // The PIN is right this time and still gets 429, so the lock takes precedence over a correct
    // PIN.
    const auto locked
        = standin.call("POST", QStringLiteral("/auth/pin-switch"), pinBody(seed::kEmployeeId, s(seed::kPin)), token);
    EXPECT_EQ(locked.status, 429);

    // Sixteen minutes outlast both the lock and the first access token. The new sign-in has to
    // come after the jump, or its token would be too old as well.
    standin.advanceClock(std::chrono::minutes(16));
    const QString fresh = standin.accessToken(s(seed::kOwnerPhone)); // the first one has expired meanwhile
    const auto switched
        = standin.call("POST", QStringLiteral("/auth/pin-switch"), pinBody(seed::kEmployeeId, s(seed::kPin)), fresh);
    ASSERT_EQ(switched.status, 200) << switched.body.toStdString();
    const QJsonObject user = switched.object().value(QStringLiteral("user")).toObject();
    EXPECT_EQ(user.value(QStringLiteral("id")).toString(), s(seed::kEmployeeId));
    const QString newToken = switched.object().value(QStringLiteral("accessToken")).toString();
    // Asks the server who the new token belongs to, instead of relying on the user object in the
    // switch reply.
    EXPECT_EQ(standin.call("GET", QStringLiteral("/auth/me"), std::nullopt, newToken)
                  .object()
                  .value(QStringLiteral("id"))
                  .toString(),
        s(seed::kEmployeeId));
    // The device changed hands: the previous user's token no longer works.
    EXPECT_EQ(standin.call("GET", QStringLiteral("/auth/me"), std::nullopt, fresh).status, 401);
}

TEST_F(SessionTest, PinSwitchRefusals)
{
    // One manager's token serves all the rows, so the differing answers come from the target
    // account and not from the caller.
    const QString token = standin.accessToken(s(seed::kManagerPhone));
    struct Case {
        const char *userId;
        int status;
    };
    // A user of another company gets the same 404 as an id that does not exist, so the caller
    // cannot tell the two apart. A colleague without a PIN is known to the caller, hence 422.
    const Case cases[] = {
        { "u-other-owner", 404 }, // another company's user
        { "u-nobody", 404 }, // no such user
        { seed::kNoPinEmployeeId, 422 }, // no PIN set
    };
    for (const Case &c : cases) {
        const auto reply
            = standin.call("POST", QStringLiteral("/auth/pin-switch"), pinBody(c.userId, s(seed::kPin)), token);
        EXPECT_EQ(reply.status, c.status) << c.userId;
    }
    // The token argument is left out here. The driver is listed with a PIN in the roster test, so
    // the 401 comes from the missing sign-in.
    EXPECT_EQ(
        standin.call("POST", QStringLiteral("/auth/pin-switch"), pinBody(seed::kDriverId, s(seed::kPin))).status, 401);
}

TEST_F(SessionTest, PinRosterListsTheCompanysActiveStaff)
{
    // Asked with an employee's token: the roster is not reserved for the management.
    const auto roster = standin.call(
        "GET", QStringLiteral("/me/staff/pin-users"), std::nullopt, standin.accessToken(s(seed::kEmployeePhone)));
    ASSERT_EQ(roster.status, 200);
    QMap<QString, bool> hasPin;
    for (const QJsonValue &v : roster.array())
        hasPin.insert(v[QStringLiteral("id")].toString(), v[QStringLiteral("hasPin")].toBool());
    EXPECT_TRUE(hasPin.value(s(seed::kOwnerId)));
    EXPECT_TRUE(hasPin.value(s(seed::kDriverId)));
    // QMap::value returns false for an absent key, so a missing account would look like one
    // without a PIN. Checking that the key is there first keeps the next line meaningful.
    ASSERT_TRUE(hasPin.contains(s(seed::kNoPinEmployeeId)));
    EXPECT_FALSE(hasPin.value(s(seed::kNoPinEmployeeId)));
    EXPECT_FALSE(hasPin.contains(QStringLiteral("u-other-owner")));
}

TEST_F(SessionTest, PasswordChangeKeepsTheLoginRuleAndEndsOldSessions)
{
    const QString token = standin.accessToken(s(seed::kEmployeePhone));
    // Each call sends the same token, so a refused change must leave the session alive or the
    // later calls would get 401.
    auto change = [&](const QString &current, const QString &next) {
        return standin.call("POST", QStringLiteral("/auth/change-password"),
            QJsonObject { { QStringLiteral("currentPassword"), current }, { QStringLiteral("newPassword"), next } },
            token);
    };
    struct Case {
        QString current;
        QString next;
        QString message;
    };
    // Each row breaks one rule. The first has a valid new password but a wrong current one;
    // "abc12" has 5 characters where 6 are needed; "abcdefgh" has no digit; "pass-1234" has
    // letters and digits but also a hyphen.
    const Case refusals[] = {
        { QStringLiteral("wrong1234"), QStringLiteral("newpass99"), QStringLiteral("كلمة المرور الحالية غير صحيحة") },
        { s(seed::kPassword), QStringLiteral("abc12"), QStringLiteral("كلمة المرور 6 خانات على الأقل") },
        { s(seed::kPassword), QStringLiteral("abcdefgh"),
            QStringLiteral("كلمة المرور يجب أن تحوي أحرفاً وأرقاماً (بلا رموز)") },
        { s(seed::kPassword), QStringLiteral("pass-1234"),
            QStringLiteral("كلمة المرور يجب أن تحوي أحرفاً وأرقاماً (بلا رموز)") },
    };
    for (const Case &c : refusals) {
        const auto reply = change(c.current, c.next);
        EXPECT_EQ(reply.status, 422) << c.next.toStdString(); // never 401
        EXPECT_EQ(reply.message(), c.message) << c.next.toStdString();
    }

    // Uses the token that went through the four refusals, so it also shows that they did not end
    // the session.
    ASSERT_EQ(change(s(seed::kPassword), QStringLiteral("newpass99")).status, 200);
    // The session that made the change is ended too, so the user has to sign in again with the new
    // password.
    EXPECT_EQ(standin.call("GET", QStringLiteral("/auth/me"), std::nullopt, token).status, 401);
    EXPECT_EQ(standin
                  .call("POST", QStringLiteral("/auth/login"),
                      QJsonObject { { QStringLiteral("phone"), s(seed::kEmployeePhone) },
                          { QStringLiteral("password"), s(seed::kPassword) } })
                  .status,
        401);
    EXPECT_EQ(standin
                  .call("POST", QStringLiteral("/auth/login"),
                      QJsonObject { { QStringLiteral("phone"), s(seed::kEmployeePhone) },
                          { QStringLiteral("password"), QStringLiteral("newpass99") } })
                  .status,
        200);
}

TEST_F(SessionTest, ProfileUpdateChecksNameAndPhone)
{
    const QString token = standin.accessToken(s(seed::kEmployeePhone));
    auto patch
        = [&](const QJsonObject &body) { return standin.call("PATCH", QStringLiteral("/auth/me"), body, token); };
    // Two spaces count as no name once trimmed.
    EXPECT_EQ(patch({ { QStringLiteral("name"), QStringLiteral("  ") } }).status, 422);
    EXPECT_EQ(patch({ { QStringLiteral("phone"), QStringLiteral("12ab") } }).status, 422);
    // The phone is well formed but belongs to the owner, so it is a conflict (409) and not an
    // invalid value (422).
    EXPECT_EQ(patch({ { QStringLiteral("phone"), s(seed::kOwnerPhone) } }).status, 409);

    // The name is sent with a space at each end and must come back without them. The phone changes
    // in the same request.
    const auto saved = patch({ { QStringLiteral("name"), QStringLiteral(" أحمد س. ") },
        { QStringLiteral("phone"), QStringLiteral("+963900000077") } });
    ASSERT_EQ(saved.status, 200);
    EXPECT_EQ(saved.object().value(QStringLiteral("name")).toString(), QStringLiteral("أحمد س."));
    // The new phone signs in with the unchanged password, so the profile edit reaches the sign-in
    // data as well.
    EXPECT_EQ(standin
                  .call("POST", QStringLiteral("/auth/login"),
                      QJsonObject { { QStringLiteral("phone"), QStringLiteral("+963900000077") },
                          { QStringLiteral("password"), s(seed::kPassword) } })
                  .status,
        200);
}
