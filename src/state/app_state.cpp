#include "state/app_state.h"

#include "data/api_client.h"
#include "data/database.h"
#include "state/session_keys.h"
#include "utils/async.h"
#include "utils/clock.h"

#include <QSettings>

RootNavigatorKey &rootNavigatorKey()
{
    static RootNavigatorKey key;
    return key;
}

AppState::AppState(ApiClient &api, AppDatabase &db, CredentialStore &credentials, Clock &clock, QObject *parent)
    : QObject(parent), m_api(api), m_db(db), m_credentials(credentials), m_clock(clock)
{
    // The first tick comes a full period after start-up.
    m_syncTimer.setInterval(60 * 1000);
    connect(&m_syncTimer, &QTimer::timeout, this, &AppState::backgroundSync);
    m_syncTimer.start();

    m_api.onRefresh = [this]() { return refreshSession(); };
    m_api.onUnauthorized = [this]() { handleUnauthorized(); };
}

AppState::~AppState()
{
    m_api.onRefresh = nullptr;
    m_api.onUnauthorized = nullptr;
}

bool AppState::isAuthenticated() const
{
    return m_api.accessToken.has_value();
}

void AppState::backgroundSync()
{
    if (!isAuthenticated() || !m_isOnline || m_syncing)
        return;
    spawn(runSync(true), QStringLiteral("background sync"));
}

// The sync service, the feature reload, the work shift and the market-rate check are not part of
// this build yet: the session starts them, and until they exist they complete at once.
QCoro::Task<> AppState::runSync(bool)
{
    co_return;
}

QCoro::Task<> AppState::loadFeatures()
{
    co_return;
}

QCoro::Task<> AppState::loadCurrentWorkShift(ShiftPromptPolicy)
{
    co_return;
}

QCoro::Task<> AppState::maybeCheckMarketRate()
{
    co_return;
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

void AppState::setWorkShift(std::optional<QString> id, std::optional<QString> startedAt)
{
    m_workShiftId = id;
    m_workShiftStartedAt.reset();
    if (startedAt) {
        const QDateTime parsed = QDateTime::fromString(*startedAt, Qt::ISODateWithMs);
        if (parsed.isValid())
            m_workShiftStartedAt = parsed.toLocalTime();
    }
    QSettings settings;
    if (!id) {
        settings.remove(storage::kWorkShiftId);
        settings.remove(storage::kWorkShiftStartedAt);
    } else {
        settings.setValue(storage::kWorkShiftId, *id);
        if (startedAt)
            settings.setValue(storage::kWorkShiftStartedAt, *startedAt);
    }
    notifyListeners();
}
