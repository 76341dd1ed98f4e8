// The real credential store (QtKeychain over the Secret Service), run on a private D-Bus session
// with its own unlocked gnome-keyring (tests/unit/session_keyring.sh). Where no keyring can be
// reached the tests skip and say why.
#include "session_support.h"

#include <QUuid>

using namespace session_testing;
using testing_support::await;

namespace {

// A service name of this run only, so nothing is shared with the program or another run.
QString testService()
{
    static const QString service
        = QStringLiteral("velmar-keychain-test-") + QUuid::createUuid().toString(QUuid::Id128).left(8);
    return service;
}

// Why the keyring cannot be used here, or nothing when it can.
const std::optional<QString> &unavailable()
{
    static const std::optional<QString> reason = []() -> std::optional<QString> {
        KeychainCredentialStore store(testService(), 5000);
        try {
            await(store.write(QStringLiteral("probe"), QStringLiteral("x")), 10000);
            await(store.remove(QStringLiteral("probe")), 10000);
            return std::nullopt;
        } catch (const CredentialStoreError &error) {
            return error.detail;
        } catch (const std::exception &error) {
            return QString::fromUtf8(error.what());
        }
    }();
    return reason;
}

// Skipped only where the keyring tools are missing; where the test's launcher started a keyring, a
// store that still cannot be reached fails the test.
#define SKIP_WITHOUT_KEYRING()                                                                                         \
    if (const auto &reason = unavailable()) {                                                                          \
        if (qEnvironmentVariableIsSet("VELMAR_KEYRING_EXPECTED"))                                                      \
            FAIL() << "the keyring was started but cannot be reached: " << reason->toStdString();                      \
        GTEST_SKIP() << "no reachable keyring (run through ctest, which starts one under dbus-run-session): "          \
                     << reason->toStdString();                                                                         \
    }

TEST(Keychain, WritesReadsReplacesAndRemovesSecrets)
{
    SKIP_WITHOUT_KEYRING();
    KeychainCredentialStore store(testService());
    const QString secret = QStringLiteral("كلمة-سر \"quoted\" ١٢٣ 🔑");

    EXPECT_EQ(await(store.read(QStringLiteral("refresh_token"))), std::nullopt);
    await(store.write(QStringLiteral("refresh_token"), secret));
    EXPECT_EQ(await(store.read(QStringLiteral("refresh_token"))), secret);
    await(store.write(QStringLiteral("refresh_token"), QStringLiteral("R-2")));
    EXPECT_EQ(await(store.read(QStringLiteral("refresh_token"))), QStringLiteral("R-2"));

    // Keys and services are separate entries.
    await(store.write(QStringLiteral("access_token"), QStringLiteral("T-2")));
    KeychainCredentialStore other(testService() + QStringLiteral("-other"));
    EXPECT_EQ(await(other.read(QStringLiteral("refresh_token"))), std::nullopt);

    await(store.remove(QStringLiteral("refresh_token")));
    EXPECT_EQ(await(store.read(QStringLiteral("refresh_token"))), std::nullopt);
    EXPECT_EQ(await(store.read(QStringLiteral("access_token"))), QStringLiteral("T-2"));
    // Removing what is not there succeeds.
    await(store.remove(QStringLiteral("refresh_token")));
    await(store.remove(QStringLiteral("access_token")));
}

// A remembered session kept in the real store survives into the next start.
class KeychainSession : public SessionTest
{
protected:
    KeychainCredentialStore keychain { testService() };
};

TEST_F(KeychainSession, RememberedSessionIsRenewedAtTheNextStart)
{
    SKIP_WITHOUT_KEYRING();
    state.reset();
    state = std::make_unique<AppState>(*api, db, keychain, clock);
    script("/auth/login", { Response::json(200, sessionReply("T-1", "R-1")) });
    await(state->login(QStringLiteral("+963900000001"), QStringLiteral("demo1234"), true));
    EXPECT_TRUE(state->autoLogin());
    for (const QString &value : prefs())
        EXPECT_FALSE(value == "demo1234" || value == "T-1" || value == "R-1") << value.toStdString();

    // The next start of the program.
    state.reset();
    api->accessToken.reset();
    script("/auth/refresh", { Response::json(200, sessionReply("T-2", "R-2")) });
    state = std::make_unique<AppState>(*api, db, keychain, clock);
    await(state->restoreSession());

    const auto renewals = requestsTo("/auth/refresh");
    ASSERT_EQ(renewals.size(), 1);
    EXPECT_EQ(bodyOf(renewals[0]), (QJsonObject { { "refreshToken", "R-1" } }));
    EXPECT_TRUE(state->isAuthenticated());
    EXPECT_EQ(state->savedPassword(), QStringLiteral("demo1234"));
    EXPECT_EQ(await(keychain.read(QStringLiteral("refresh_token"))), QStringLiteral("R-2"));

    await(state->logout());
    EXPECT_EQ(await(keychain.read(QStringLiteral("refresh_token"))), std::nullopt);
    EXPECT_EQ(await(keychain.read(QStringLiteral("access_token"))), std::nullopt);
    EXPECT_EQ(await(keychain.read(QStringLiteral("saved_password"))), QStringLiteral("demo1234"));
    await(keychain.remove(QStringLiteral("saved_password")));
}

} // namespace
