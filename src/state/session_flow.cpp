// The user's session: sign-in, the start-up restore with its silent renewal, the on-demand renewal
// and the expired-session hook of the client, sign-out and the switch of user by PIN.
#include "data/api_client.h"
#include "data/api_exception.h"
#include "data/database.h"
#include "state/app_state.h"
#include "state/credential_store.h"
#include "state/session_keys.h"
#include "state/session_reply.h"
#include "utils/async.h"

#include <QLoggingCategory>
#include <QSettings>

Q_LOGGING_CATEGORY(lcSession, "velmar.session")

namespace {

// A text preference; the empty text stands for none.
std::optional<QString> readText(const QSettings &settings, QLatin1String key)
{
    const QString value = settings.value(key).toString();
    if (value.isEmpty())
        return std::nullopt;
    return value;
}

bool hasText(const std::optional<QString> &value)
{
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

} // namespace

// ----- storage steps -----

void AppState::applyUser(const SessionUser &user, bool keepExisting)
{
    const auto take = [keepExisting](std::optional<QString> &field, const std::optional<QString> &value) {
        if (value || !keepExisting)
            field = value;
    };
    take(m_userName, user.name);
    take(m_role, user.role);
    take(m_userId, user.id);
    take(m_companyId, user.companyId);
}

void AppState::persistUser()
{
    QSettings settings;
    settings.setValue(storage::kUserName, m_userName.value_or(QString()));
    settings.setValue(storage::kUserRole, m_role.value_or(QString()));
    settings.setValue(storage::kUserId, m_userId.value_or(QString()));
    settings.setValue(storage::kCompanyId, m_companyId.value_or(QString()));
}

QCoro::Task<> AppState::persistTokens(QString access, std::optional<QString> refresh)
{
    auto writeAccess = m_credentials.write(storage::kAccessToken, access);
    co_await std::move(writeAccess);
    if (refresh) {
        auto writeRefresh = m_credentials.write(storage::kRefreshToken, *refresh);
        co_await std::move(writeRefresh);
    }
}

QCoro::Task<> AppState::persistSavedPassword(QString password)
{
    auto write = m_credentials.write(storage::kSavedPassword, password);
    co_await std::move(write);
}

QCoro::Task<std::optional<QString>> AppState::readRefreshToken()
{
    auto read = m_credentials.read(storage::kRefreshToken);
    co_return co_await std::move(read);
}

QCoro::Task<std::optional<QString>> AppState::readSavedPassword()
{
    auto read = m_credentials.read(storage::kSavedPassword);
    co_return co_await std::move(read);
}

QCoro::Task<> AppState::purgeStoredTokens()
{
    QSettings().remove(storage::kLegacyToken);
    auto removeAccess = m_credentials.remove(storage::kAccessToken);
    co_await std::move(removeAccess);
    auto removeRefresh = m_credentials.remove(storage::kRefreshToken);
    co_await std::move(removeRefresh);
}

QCoro::Task<> AppState::purgeStoredTokensLogged()
{
    try {
        auto purge = purgeStoredTokens();
        co_await std::move(purge);
    } catch (const CredentialStoreError &error) {
        qCWarning(lcSession).noquote() << error.detail;
    }
}

QCoro::Task<> AppState::clearSavedPassword()
{
    m_savedPassword.reset();
    auto remove = m_credentials.remove(storage::kSavedPassword);
    co_await std::move(remove);
}

QCoro::Task<> AppState::forgetSavedPassword()
{
    try {
        auto forget = clearSavedPassword();
        co_await std::move(forget);
    } catch (const CredentialStoreError &error) {
        qCWarning(lcSession).noquote() << error.detail;
    }
}

QCoro::Task<> AppState::forgetRememberedSession(QString why)
{
    qCWarning(lcSession).noquote() << "the session is not remembered:" << why;
    m_autoLogin = false;
    QSettings().setValue(storage::kAutoLogin, false);
    try {
        auto purge = purgeStoredTokens();
        co_await std::move(purge);
    } catch (const CredentialStoreError &error) {
        qCWarning(lcSession).noquote() << error.detail;
    }
}

// ----- sign-in -----

QCoro::Task<bool> AppState::login(QString phone, QString password, bool remember)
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

    const std::optional<QString> companyBefore = m_companyId;
    applyUser(session.user, false);
    ++m_sessionEpoch;
    m_refreshToken = session.refreshToken;

    QSettings settings;
    settings.setValue(storage::kSavedPhone, phone);
    settings.setValue(storage::kAutoLogin, remember);
    m_savedPhone = phone;
    m_autoLogin = remember;

    // The password fills the login form next time, remembered session or not.
    m_savedPassword = password;
    // A purge left running from the start would remove the tokens about to be stored.
    if (m_startupPurge.isValid())
        co_await m_startupPurge;
    std::optional<QString> storeFailure;
    try {
        auto save = persistSavedPassword(password);
        co_await std::move(save);
        if (remember) {
            auto keep = persistTokens(session.accessToken, session.refreshToken);
            co_await std::move(keep);
        } else {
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

    if (!companyBefore || companyBefore != m_companyId) {
        auto clearing = m_db.clearCatalog();
        co_await std::move(clearing);
    }
    notifyListeners();

    spawn(runSync(false), QStringLiteral("sync after sign-in"));
    spawn(loadFeatures(), QStringLiteral("features after sign-in"));
    spawn(loadShiftThenCheckRate(ShiftPromptPolicy::always), QStringLiteral("work shift after sign-in"));
    co_return true;
}

// ----- start-up -----

QCoro::Task<> AppState::restoreSession()
{
    std::exception_ptr failure;
    // Sales an outage left given up on (network failures once counted against a row) go again with
    // this start. The job is queued now, so any push of this run reads the rows after it.
    spawn(m_db.requeueUnreachedOutbox(), QStringLiteral("requeue of outbox rows given up on in an outage"));
    try {
        QSettings settings;
        settings.remove(storage::kLegacyToken);
        m_savedPhone = readText(settings, storage::kSavedPhone);
        m_autoLogin = settings.value(storage::kAutoLogin, false).toBool();
        m_showUsdPrice = settings.value(storage::kShowUsdPrice, false).toBool();
        m_showRailLabels = settings.value(storage::kShowRailLabels, true).toBool();
        m_scannerCamera = settings.value(storage::kScannerCamera, QStringLiteral("back")).toString();
        m_platformStoreEnabled = settings.value(storage::kPlatformStoreEnabled, true).toBool();
        try {
            auto password = readSavedPassword();
            m_savedPassword = co_await std::move(password);
        } catch (const CredentialStoreError &error) {
            qCWarning(lcSession).noquote() << "saved password unavailable:" << error.detail;
        }

        if (m_autoLogin) {
            std::optional<QString> token;
            try {
                auto read = readRefreshToken();
                token = co_await std::move(read);
            } catch (const CredentialStoreError &error) {
                qCWarning(lcSession).noquote() << "refresh token unavailable:" << error.detail;
            }
            if (hasText(token)) {
                m_userName = readText(settings, storage::kUserName);
                m_role = readText(settings, storage::kUserRole);
                m_userId = readText(settings, storage::kUserId);
                m_companyId = readText(settings, storage::kCompanyId);
                m_workShiftId = readText(settings, storage::kWorkShiftId);
                m_workShiftStartedAt.reset();
                if (const auto startedAt = readText(settings, storage::kWorkShiftStartedAt)) {
                    const QDateTime parsed = QDateTime::fromString(*startedAt, Qt::ISODateWithMs);
                    if (parsed.isValid())
                        m_workShiftStartedAt = parsed.toLocalTime();
                }
                auto renewal = silentRefresh(*token);
                co_await std::move(renewal);
            } else {
                m_autoLogin = false;
                settings.setValue(storage::kAutoLogin, false);
            }
        }
        // The keyring's answer is not awaited here: nothing on the sign-in page depends on it.
        if (!m_autoLogin)
            m_startupPurge = share(purgeStoredTokensLogged());
    } catch (...) {
        failure = std::current_exception();
    }
    m_restoring = false;
    notifyListeners();
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<> AppState::silentRefresh(QString refreshToken)
{
    m_silentRefreshing = true;
    std::optional<QString> failure;
    std::optional<SessionReply> session;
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
        auto clearing = clearSession();
        co_await std::move(clearing);
        notifyListeners();
        co_return;
    }

    applyUser(session->user, true);
    // Without a new one, the token just used stays the current one.
    m_refreshToken = session->refreshToken ? session->refreshToken : std::optional<QString>(refreshToken);
    std::optional<QString> storeFailure;
    try {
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
    notifyListeners();

    spawn(runSync(false), QStringLiteral("sync after start-up renewal"));
    spawn(loadFeatures(), QStringLiteral("features after start-up renewal"));
    spawn(loadShiftThenCheckRate(ShiftPromptPolicy::oncePerDay), QStringLiteral("work shift after start-up renewal"));
}

// ----- renewal on demand and the expired session -----

QCoro::Task<bool> AppState::refreshSession()
{
    QPointer<AppState> self(this);
    std::optional<QString> token = m_refreshToken;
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
    if (session->refreshToken)
        m_refreshToken = session->refreshToken;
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
        if (!self)
            co_return true;
    }
    notifyListeners();
    spawn(loadFeatures(), QStringLiteral("features after renewal"));
    co_return true;
}

void AppState::handleUnauthorized()
{
    // During the start-up renewal a refused token is that renewal's own failure, handled there.
    if (m_silentRefreshing || !isAuthenticated())
        return;
    spawn(logout(), QStringLiteral("sign-out of an expired session"));
}

// ----- sign-out -----

QCoro::Task<> AppState::clearSession()
{
    ++m_sessionEpoch;
    m_api.accessToken.reset();
    m_refreshToken.reset();
    m_userName.reset();
    m_role.reset();
    m_userId.reset();
    m_companyId.reset();
    m_workShiftId.reset();
    m_workShiftStartedAt.reset();
    m_shiftPromptRequested = false;
    m_ratePromptPending = false;
    m_marketRatePrompt.reset();
    m_platformStoreEnabled = true;
    m_autoLogin = false;

    const std::optional<QString> phone = m_savedPhone;
    const std::optional<QString> password = m_savedPassword;
    const bool showUsdPrice = m_showUsdPrice;
    const bool showRailLabels = m_showRailLabels;
    QSettings settings;
    const QVariant ratePromptEnabled = settings.value(storage::kMarketRatePromptEnabled);

    settings.clear();
    for (const QLatin1String key : { storage::kAccessToken, storage::kRefreshToken }) {
        try {
            auto remove = m_credentials.remove(key);
            co_await std::move(remove);
        } catch (const CredentialStoreError &error) {
            qCWarning(lcSession).noquote() << error.detail;
        }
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
    if (showUsdPrice)
        settings.setValue(storage::kShowUsdPrice, true);
    settings.setValue(storage::kShowRailLabels, showRailLabels);
    if (ratePromptEnabled.isValid())
        settings.setValue(storage::kMarketRatePromptEnabled, ratePromptEnabled);
}

QCoro::Task<> AppState::logout()
{
    QPointer<AppState> self(this);
    auto clearing = clearSession();
    co_await std::move(clearing);
    if (!self)
        co_return;
    auto catalog = m_db.clearCatalog();
    co_await std::move(catalog);
    if (!self)
        co_return;
    if (NavigatorInterface *navigator = rootNavigatorKey().currentState())
        navigator->resetToRoot();
    notifyListeners();
}

// ----- switch of user by PIN -----

QCoro::Task<> AppState::switchUserByPin(QString userId, QString pin)
{
    auto request = m_api.pinSwitch(userId, pin);
    const QJsonObject reply = co_await std::move(request);
    const SessionReply session = parseSessionReply(reply);

    applyUser(session.user, false);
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
    try {
        auto forget = clearSavedPassword();
        co_await std::move(forget);
    } catch (const CredentialStoreError &error) {
        qCWarning(lcSession).noquote() << error.detail;
    }
    setWorkShift(std::nullopt, std::nullopt);
    notifyListeners();

    spawn(loadFeatures(), QStringLiteral("features after PIN switch"));
    spawn(loadShiftThenCheckRate(ShiftPromptPolicy::always), QStringLiteral("work shift after PIN switch"));
}
