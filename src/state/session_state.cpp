/*
 * Carries a user's session through sign-in, start-up restore, silent and on-demand renewal, PIN
 * switch and sign-out. A server reply is parsed whole, then copied into the user fields in memory,
 * and from there the session goes to two places: QSettings holds preferences and user fields, the
 * credential store holds tokens and the password. When the store fails while keeping tokens, the
 * session goes on in memory and only remember-me is lost. The token that restoreSaved returns is
 * the one renewSilently needs. Sign-in, PIN switch and clear raise m_epoch, which loadFeatures
 * compares across its wait.
 */
#include "state/session_state.h"

#include "data/api_client.h"
#include "data/api_exception.h"
#include "format.h"
#include "state/credential_store.h"
#include "state/session_keys.h"
#include "state/session_reply.h"
#include "utils/async.h"

#include <QJsonObject>
#include <QLoggingCategory>
#include <QPointer>
#include <QSettings>

Q_LOGGING_CATEGORY(lcSession, "velmar.session")

namespace {

// A text preference; the empty text stands for none.
std::optional<QString> readText(const QSettings &settings, QLatin1String key)
{
    // A missing key gives an invalid QVariant, whose text is empty, so it reads the same as the
    // empty text persistUser writes for an absent field.
    const QString value = settings.value(key).toString();
    if (value.isEmpty())
        return std::nullopt;
    return value;
}

bool hasText(const std::optional<QString> &value)
{
    // Texts read from the credential store do not pass through readText, so a present but empty
    // one has to be ruled out here.
    return value && !value->isEmpty();
}

// An error for the debug log: its text, with the transport's or the parser's own words when it has
// them. None of them quote a request or a reply, so no secret reaches the log.
QString describe(const std::exception &error)
{
    QString text = errorText(error);
    if (const auto *network = dynamic_cast<const NetworkException *>(&error))
        text += QStringLiteral(" (") + network->detail + QLatin1Char(')');
    else if (const auto *format = dynamic_cast<const FormatException *>(&error))
        text += QStringLiteral(" (") + format->detail + QLatin1Char(')');
    return text;
}

// Awaits `write` to the credential store; a store that fails is logged, and the caller goes on as if it
// had not been asked.
QCoro::Task<> logStoreFailure(QCoro::Task<> write)
{
    // The await sits inside the try because a coroutine's exception is rethrown where its task is
    // awaited. An exception of another type still passes on to the caller.
    try {
        co_await std::move(write);
    } catch (const CredentialStoreError &error) {
        qCWarning(lcSession).noquote() << error.detail;
    }
}

} // namespace

SessionState::SessionState(ApiClient &api, CredentialStore &credentials, QObject *parent)
    : QObject(parent), m_api(api), m_credentials(credentials)
{ }

bool SessionState::isAuthenticated() const
{
    // The client's token is the only record of being signed in, so there is no separate flag to
    // keep in step with it.
    return m_api.accessToken.has_value();
}

bool SessionState::isManagement() const
{
    // An absent role compares unequal to any text, so with no user known this and the two tests
    // below are all false.
    return m_role == QLatin1String("company_owner") || m_role == QLatin1String("company_manager");
}

bool SessionState::isDriver() const
{
    return m_role == QLatin1String("driver");
}

bool SessionState::isPlatformAuthor() const
{
    return m_role == QLatin1String("platform_admin");
}

QString SessionState::dayKey(const QDate &today) const
{
    // The id keeps two users of one device apart on the same day; with no user the key begins with
    // the bar.
    return m_userId.value_or(QString()) + QLatin1Char('|') + isoDay(today);
}

// ----- storage steps -----

void SessionState::applyUser(const SessionUser &user, bool keepExisting)
{
    // With keepExisting an absent value leaves the field alone, without it the field is emptied.
    // For example, with the role "driver" and a reply that has no role, a renewal keeps "driver"
    // while a sign-in or PIN switch clears it.
    const auto take = [keepExisting](std::optional<QString> &field, const std::optional<QString> &value) {
        if (value || !keepExisting)
            field = value;
    };
    take(m_userName, user.name);
    take(m_role, user.role);
    take(m_userId, user.id);
    take(m_companyId, user.companyId);
}

void SessionState::persistUser()
{
    // Writes the fields as they stand, so applyUser has to run first. An absent field is stored as
    // empty text, which overwrites what an earlier user left under that key.
    QSettings settings;
    settings.setValue(storage::kUserName, m_userName.value_or(QString()));
    settings.setValue(storage::kUserRole, m_role.value_or(QString()));
    settings.setValue(storage::kUserId, m_userId.value_or(QString()));
    settings.setValue(storage::kCompanyId, m_companyId.value_or(QString()));
}

QCoro::Task<> SessionState::persistTokens(QString access, std::optional<QString> refresh)
{
    auto writeAccess = m_credentials.write(storage::kAccessToken, access);
    co_await std::move(writeAccess);
    // Without a new refresh token the stored one is left in place, which a renewal relies on;
    // switchUser removes it itself.
    if (refresh) {
        auto writeRefresh = m_credentials.write(storage::kRefreshToken, *refresh);
        co_await std::move(writeRefresh);
    }
}

QCoro::Task<> SessionState::persistSavedPassword(QString password)
{
    auto write = m_credentials.write(storage::kSavedPassword, password);
    co_await std::move(write);
}

QCoro::Task<std::optional<QString>> SessionState::readRefreshToken()
{
    auto read = m_credentials.read(storage::kRefreshToken);
    co_return co_await std::move(read);
}

QCoro::Task<std::optional<QString>> SessionState::readSavedPassword()
{
    auto read = m_credentials.read(storage::kSavedPassword);
    co_return co_await std::move(read);
}

QCoro::Task<> SessionState::purgeStoredTokens()
{
    // Done before the first wait, so the old preference goes even when the credential store then
    // fails.
    QSettings().remove(storage::kLegacyToken);
    auto removeAccess = m_credentials.remove(storage::kAccessToken);
    co_await std::move(removeAccess);
    auto removeRefresh = m_credentials.remove(storage::kRefreshToken);
    co_await std::move(removeRefresh);
}

QCoro::Task<> SessionState::clearSavedPassword()
{
    // The copy in memory goes first, so it is gone even if the store refuses the removal.
    m_savedPassword.reset();
    auto remove = m_credentials.remove(storage::kSavedPassword);
    co_await std::move(remove);
}

QCoro::Task<> SessionState::forgetSavedPassword()
{
    // A QCoro task starts running when it is called, so the copy in memory is already cleared when
    // this returns, whether or not the caller awaits the result.
    return logStoreFailure(clearSavedPassword());
}

QCoro::Task<> SessionState::forgetRememberedSession(QString why)
{
    qCWarning(lcSession).noquote() << "the session is not remembered:" << why;
    // Remember-me is turned off before the tokens are dropped: should that removal fail too,
    // restoreSaved still stops at the flag and does not use a token left behind.
    m_autoLogin = false;
    QSettings().setValue(storage::kAutoLogin, false);
    auto purge = dropStoredTokens();
    co_await std::move(purge);
}

QCoro::Task<> SessionState::dropStoredTokens()
{
    return logStoreFailure(purgeStoredTokens());
}

void SessionState::dropStoredTokensInBackground()
{
    const std::optional<SharedFuture<void>> held
        = m_keyringHeld ? std::optional(m_keyringHeld->future()) : std::nullopt;
    // The lambda captures nothing and takes its values as parameters: those are copied into the
    // coroutine's frame, while captures would live in the local lambda object, which is gone
    // before the purge ends.
    auto purge = [](SessionState *self, std::optional<SharedFuture<void>> held) -> QCoro::Task<> {
        if (held)
            co_await *held;
        auto drop = self->dropStoredTokens();
        co_await std::move(drop);
    };
    // Kept so that signIn can wait for the purge before it stores new tokens.
    m_backgroundPurge = share(purge(this, held));
}

void SessionState::releaseKeyring()
{
    if (m_keyringHeld)
        m_keyringHeld->complete();
}

// ----- sign-in -----

QCoro::Task<bool> SessionState::signIn(QString phone, QString password, bool remember)
{
    const std::optional<QString> tokenBefore = m_api.accessToken;
    auto signIn = m_api.login(phone, password);
    const QJsonObject reply = co_await std::move(signIn);
    SessionReply session;
    try {
        session = parseSessionReply(reply);
    } catch (...) {
        // The client took the token already; a reply we refuse must not leave it signed in.
        m_api.accessToken = tokenBefore;
        throw;
    }

    // Read before applyUser overwrites m_companyId; the return value compares the two.
    const std::optional<QString> companyBefore = m_companyId;
    applyUser(session.user, false);
    ++m_epoch;
    m_refreshToken = session.refreshToken;

    QSettings settings;
    // These are written before the credential store is used, so that forgetRememberedSession, run
    // after a failed write, has the last word on remember-me.
    settings.setValue(storage::kSavedPhone, phone);
    settings.setValue(storage::kAutoLogin, remember);
    m_savedPhone = phone;
    m_autoLogin = remember;

    // The password fills the login form next time, remembered session or not.
    m_savedPassword = password;
    // A purge still running from the start would remove the tokens about to be stored (and one still
    // held for the first frame goes now).
    releaseKeyring();
    // The release has to come first: a held purge waits for it, and awaiting that purge without it
    // would never end.
    if (m_backgroundPurge.isValid())
        co_await m_backgroundPurge;
    // The failure is carried out of the handler as text because C++ does not allow co_await inside
    // a catch block. The other methods that keep tokens do the same.
    std::optional<QString> storeFailure;
    try {
        auto save = persistSavedPassword(password);
        co_await std::move(save);
        if (remember) {
            auto keep = persistTokens(session.accessToken, session.refreshToken);
            co_await std::move(keep);
        } else {
            // The throwing form is used so that a failed removal reaches the handler and
            // forgetRememberedSession, which tries the removal once more.
            auto purge = purgeStoredTokens();
            co_await std::move(purge);
        }
    } catch (const CredentialStoreError &error) {
        storeFailure = error.detail;
    }
    if (storeFailure) {
        auto forget = forgetRememberedSession(*storeFailure);
        co_await std::move(forget);
    }
    persistUser();
    // From no company to any reply is true, "7" to "7" is false, and "7" to "9" or to none is
    // true.
    co_return !companyBefore || companyBefore != m_companyId;
}

// ----- start-up -----

QCoro::Task<std::optional<QString>> SessionState::restoreSaved()
{
    QSettings settings;
    settings.remove(storage::kLegacyToken);
    m_savedPhone = readText(settings, storage::kSavedPhone);
    m_autoLogin = settings.value(storage::kAutoLogin, false).toBool();
    m_platformStoreEnabled = settings.value(storage::kPlatformStoreEnabled, true).toBool();
    // A password is kept only beside the phone it signed in with, so without a phone the keyring is
    // left alone: opening it loads a stack of libraries that the first start does not need.
    if (m_savedPhone) {
        // A failed read leaves the saved password empty and the restore goes on, since renewing
        // needs only the refresh token.
        try {
            auto password = readSavedPassword();
            m_savedPassword = co_await std::move(password);
        } catch (const CredentialStoreError &error) {
            qCWarning(lcSession).noquote() << "saved password unavailable:" << error.detail;
        }
    }
    if (!m_autoLogin)
        co_return std::nullopt;

    std::optional<QString> token;
    try {
        auto read = readRefreshToken();
        token = co_await std::move(read);
    } catch (const CredentialStoreError &error) {
        qCWarning(lcSession).noquote() << "refresh token unavailable:" << error.detail;
    }
    // Remember-me without a token has nothing to renew with, so it is turned off here and the next
    // start does not ask the store for a token.
    if (!hasText(token)) {
        m_autoLogin = false;
        settings.setValue(storage::kAutoLogin, false);
        co_return std::nullopt;
    }
    // The user is restored only once a token is in hand, so a start without a session to renew
    // shows no user fields.
    m_userName = readText(settings, storage::kUserName);
    m_role = readText(settings, storage::kUserRole);
    m_userId = readText(settings, storage::kUserId);
    m_companyId = readText(settings, storage::kCompanyId);
    co_return token;
}

QCoro::Task<bool> SessionState::renewSilently(QString refreshToken)
{
    m_silentRefreshing = true;
    std::optional<QString> failure;
    std::optional<SessionReply> session;
    // Request and parsing share one try, so a failure of either returns before any user field or
    // refresh token is changed.
    try {
        auto renewal = m_api.refresh(refreshToken);
        const QJsonObject reply = co_await std::move(renewal);
        session = parseSessionReply(reply);
    } catch (const std::exception &error) {
        failure = describe(error);
    }

    if (failure) {
        qCDebug(lcSession).noquote() << "silent refresh failed: " + *failure;
        m_silentRefreshing = false;
        co_return false;
    }

    // A renewal reply may lack user keys; the values restoreSaved read stay for those.
    applyUser(session->user, true);
    // Without a new one, the token just used stays the current one.
    m_refreshToken = session->refreshToken ? session->refreshToken : std::optional<QString>(refreshToken);
    std::optional<QString> storeFailure;
    try {
        // Passes the reply's own refresh token, not m_refreshToken: when none came, the stored one
        // is still current and needs no write.
        auto keep = persistTokens(session->accessToken, session->refreshToken);
        co_await std::move(keep);
    } catch (const CredentialStoreError &error) {
        storeFailure = error.detail;
    }
    if (storeFailure) {
        auto forget = forgetRememberedSession(*storeFailure);
        co_await std::move(forget);
    }
    m_silentRefreshing = false;
    co_return true;
}

// ----- renewal on demand -----

QCoro::Task<bool> SessionState::renew()
{
    // The object may be destroyed during a wait. The QPointer then turns null, and it is checked
    // before the members are used again.
    QPointer<SessionState> self(this);
    std::optional<QString> token = m_refreshToken;
    // The token in memory is preferred; the store is asked only when memory has none.
    if (!hasText(token)) {
        try {
            auto read = readRefreshToken();
            token = co_await std::move(read);
        } catch (const CredentialStoreError &error) {
            qCWarning(lcSession).noquote() << "refresh token unavailable:" << error.detail;
            token.reset();
        }
        if (!self)
            co_return false;
    }
    if (!hasText(token))
        co_return false;

    const std::optional<QString> tokenBefore = m_api.accessToken;
    QJsonObject reply;
    try {
        auto renewal = m_api.refresh(*token);
        reply = co_await std::move(renewal);
    } catch (const std::exception &error) {
        qCDebug(lcSession).noquote() << "on-demand refresh failed: " + describe(error);
        co_return false;
    }
    if (!self)
        co_return false;
    std::optional<SessionReply> session;
    try {
        session = parseSessionReply(reply);
    } catch (const std::exception &error) {
        // The client took the new token already; a reply we refuse must not be half applied.
        m_api.accessToken = tokenBefore;
        qCDebug(lcSession).noquote() << "on-demand refresh failed: " + describe(error);
        co_return false;
    }

    applyUser(session->user, true);
    // If the token used came from the store and the reply brings none, m_refreshToken stays empty
    // and the next renewal reads the store again.
    if (session->refreshToken)
        m_refreshToken = session->refreshToken;
    // Without remember-me the renewed tokens stay in memory only.
    if (m_autoLogin) {
        std::optional<QString> storeFailure;
        try {
            auto keep = persistTokens(session->accessToken, session->refreshToken);
            co_await std::move(keep);
        } catch (const CredentialStoreError &error) {
            storeFailure = error.detail;
        }
        if (storeFailure && self) {
            auto forget = forgetRememberedSession(*storeFailure);
            co_await std::move(forget);
        }
    }
    co_return true;
}

// ----- sign-out -----

void SessionState::clear()
{
    // Raised so that a loadFeatures answer still on its way is dropped. The saved phone and
    // password are left, as wipeStored puts them back, and nothing stored is touched here.
    ++m_epoch;
    m_api.accessToken.reset();
    m_refreshToken.reset();
    m_userName.reset();
    m_role.reset();
    m_userId.reset();
    m_companyId.reset();
    m_platformStoreEnabled = true;
    m_autoLogin = false;
}

QCoro::Task<> SessionState::wipeStored()
{
    // Copied before the waits, so what is put back is what was held when the wipe began.
    const std::optional<QString> phone = m_savedPhone;
    const std::optional<QString> password = m_savedPassword;
    QSettings settings;
    settings.clear();
    for (const QLatin1String key : { storage::kAccessToken, storage::kRefreshToken }) {
        // Each removal is guarded on its own, so a failure on the access token does not keep the
        // refresh token from being removed.
        auto remove = logStoreFailure(m_credentials.remove(key));
        co_await std::move(remove);
    }

    if (phone)
        settings.setValue(storage::kSavedPhone, *phone);
    try {
        if (hasText(password)) {
            auto keep = persistSavedPassword(*password);
            co_await std::move(keep);
        } else {
            auto forget = clearSavedPassword();
            co_await std::move(forget);
        }
    } catch (const CredentialStoreError &error) {
        qCWarning(lcSession).noquote() << error.detail;
    }
}

// ----- switch of user by PIN -----

QCoro::Task<> SessionState::switchUser(QString userId, QString pin)
{
    auto request = m_api.pinSwitch(userId, pin);
    const QJsonObject reply = co_await std::move(request);
    // A failed request or a refused reply throws by this point, before any member of the session
    // is assigned.
    const SessionReply session = parseSessionReply(reply);

    applyUser(session.user, false);
    // Another user's session begins: work begun under the previous one is dropped.
    ++m_epoch;
    m_refreshToken = session.refreshToken;
    m_api.accessToken = session.accessToken;

    if (m_autoLogin) {
        std::optional<QString> storeFailure;
        try {
            auto keep = persistTokens(session.accessToken, session.refreshToken);
            co_await std::move(keep);
            // A stored token of the previous user would bring that user back at the next start.
            if (!session.refreshToken) {
                auto remove = m_credentials.remove(storage::kRefreshToken);
                co_await std::move(remove);
            }
        } catch (const CredentialStoreError &error) {
            storeFailure = error.detail;
        }
        if (storeFailure) {
            auto forget = forgetRememberedSession(*storeFailure);
            co_await std::move(forget);
        }
    }
    persistUser();
    // The saved password belongs to whoever signed in with it, not to the user switched to, so it
    // goes from memory and store even without remember-me.
    auto forget = forgetSavedPassword();
    co_await std::move(forget);
}

// ----- the user's own edits and the company's switches -----

QCoro::Task<> SessionState::setProfileName(std::optional<QString> name)
{
    // " Sam " becomes "Sam", while none or "   " leaves the name as it was; changed() is emitted
    // either way.
    const QString trimmed = name.value_or(QString()).trimmed();
    if (!trimmed.isEmpty())
        m_userName = trimmed;
    emit changed();
    // restoreSaved reads the name only for a remembered session, so it is stored only for one.
    if (m_autoLogin)
        QSettings().setValue(storage::kUserName, m_userName.value_or(QString()));
    co_return;
}

QCoro::Task<> SessionState::loadFeatures()
{
    if (!isAuthenticated())
        co_return;
    QPointer<SessionState> self(this);
    // If this is 4 and a sign-out raises m_epoch to 5 during the request, the answer is dropped.
    const quint64 epoch = m_epoch;
    try {
        auto request = m_api.myFeatures();
        const QJsonObject features = co_await std::move(request);
        // The answer of a session that has since ended says nothing about the current one.
        if (!self || epoch != m_epoch)
            co_return;
        const QJsonValue value = features.value(QStringLiteral("platformStoreEnabled"));
        // Only an explicit JSON false turns the switch off; a missing key, a null or the text
        // "false" leaves it on.
        m_platformStoreEnabled = !(value.isBool() && !value.toBool());
        QSettings().setValue(storage::kPlatformStoreEnabled, m_platformStoreEnabled);
        emit changed();
    } catch (const std::exception &e) {
        qCDebug(lcState).noquote() << "load features failed: " + errorText(e);
    }
}
