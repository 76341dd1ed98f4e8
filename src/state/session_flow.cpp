// What a session's start and end do beyond the session itself: sign-in, the start-up restore with
// its silent renewal, the on-demand renewal and the expired-session hook of the client, sign-out and
// the switch of user by PIN.
#include "data/api_client.h"
#include "data/database.h"
#include "services/confirmed_intents.h"
#include "state/app_state.h"
#include "state/device_settings.h"
#include "state/market_rate.h"
#include "state/navigator_interface.h"
#include "state/session_state.h"
#include "state/sync_state.h"
#include "state/work_shift.h"
#include "utils/async.h"

#include <QPointer>

// ----- sign-in -----

QCoro::Task<bool> AppState::login(QString phone, QString password, bool remember)
{
    m_syncState->requeueOutbox(true);
    auto signIn = m_session->signIn(phone, password, remember);
    const bool otherCompany = co_await std::move(signIn);
    if (otherCompany) {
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
    m_syncState->requeueOutbox(false);
    try {
        m_settings->load();
        auto saved = m_session->restoreSaved();
        const std::optional<QString> token = co_await std::move(saved);
        if (token) {
            m_syncState->requeueOutbox(true);
            m_shift->loadSaved();
            auto renewal = silentRefresh(*token);
            co_await std::move(renewal);
        }
        // The keyring's answer is not awaited: nothing on the sign-in page depends on it.
        if (!m_session->autoLogin())
            m_session->dropStoredTokensInBackground();
    } catch (...) {
        failure = std::current_exception();
    }
    m_session->finishRestoring();
    notifyListeners();
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<> AppState::silentRefresh(QString refreshToken)
{
    auto renewal = m_session->renewSilently(refreshToken);
    if (!co_await std::move(renewal)) {
        auto clearing = clearSession();
        co_await std::move(clearing);
        notifyListeners();
        co_return;
    }
    notifyListeners();

    spawn(runSync(false), QStringLiteral("sync after start-up renewal"));
    spawn(loadFeatures(), QStringLiteral("features after start-up renewal"));
    spawn(loadShiftThenCheckRate(ShiftPromptPolicy::oncePerDay), QStringLiteral("work shift after start-up renewal"));
}

// ----- renewal on demand and the expired session -----

QCoro::Task<bool> AppState::refreshSession()
{
    QPointer<AppState> self(this);
    auto renewal = m_session->renew();
    const bool renewed = co_await std::move(renewal);
    if (!renewed || !self)
        co_return renewed;
    notifyListeners();
    spawn(loadFeatures(), QStringLiteral("features after renewal"));
    co_return true;
}

void AppState::handleUnauthorized()
{
    // During the start-up renewal a refused token is that renewal's own failure, handled there.
    if (m_session->silentRefreshing() || !isAuthenticated())
        return;
    spawn(logout(), QStringLiteral("sign-out of an expired session"));
}

// ----- sign-out -----

void AppState::endSessionWork()
{
    m_api.letGoPins();
    m_syncState->sessionEnded();
}

QCoro::Task<> AppState::clearSession()
{
    endSessionWork();
    m_session->clear();
    m_shift->clear();
    m_rates->clear();
    // The preferences go, but the device's own settings stay.
    const DeviceSettings::Kept kept = m_settings->kept();
    auto wipe = m_session->wipeStored();
    co_await std::move(wipe);
    m_settings->putBack(kept);
}

QCoro::Task<> AppState::logout()
{
    QPointer<AppState> self(this);
    // An intent the user confirmed finishes under this session's credentials before they go; the
    // window says so meanwhile, and the user may let it go instead.
    auto finishing = m_intents->awaitNoneUnderWay();
    co_await std::move(finishing);
    if (!self)
        co_return;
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
    QPointer<AppState> self(this);
    // The switch is a sign-out of the user handing the device over, and the server ends that user's
    // session as it answers: what they confirmed goes before, under their credentials, while the window
    // says so (or is let go, when they choose not to wait), and nothing of their sync run goes after.
    auto finishing = m_intents->awaitNoneUnderWay();
    co_await std::move(finishing);
    if (!self)
        co_return;
    endSessionWork();
    std::exception_ptr failure;
    try {
        auto switching = m_session->switchUser(userId, pin);
        co_await std::move(switching);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The previous user stays signed in; their sync run has ended all the same.
        notifyListeners();
        std::rethrow_exception(failure);
    }
    m_shift->set(std::nullopt, std::nullopt);
    notifyListeners();

    spawn(loadFeatures(), QStringLiteral("features after PIN switch"));
    spawn(loadShiftThenCheckRate(ShiftPromptPolicy::always), QStringLiteral("work shift after PIN switch"));
}

QCoro::Task<> AppState::loadShiftThenCheckRate(ShiftPromptPolicy prompt)
{
    QPointer<AppState> self(this);
    auto shift = loadCurrentWorkShift(prompt);
    co_await std::move(shift);
    if (!self)
        co_return;
    auto rate = maybeCheckMarketRate();
    co_await std::move(rate);
}
