#include "state/app_state.h"

#include "data/api_client.h"
#include "data/api_exception.h"
#include "data/database.h"
#include "data/offline_repository.h"
#include "data/sync_service.h"
#include "format.h"
#include "services/expiry_service.h"
#include "services/notification_service.h"
#include "services/pos_catalog.h"
#include "state/app_lifecycle.h"
#include "state/connectivity_monitor.h"
#include "state/session_keys.h"
#include "utils/async.h"
#include "utils/clock.h"
#include "utils/timers.h"

#include <QLoggingCategory>
#include <QSettings>

Q_LOGGING_CATEGORY(lcState, "velmar.state")

RootNavigatorKey &rootNavigatorKey()
{
    static RootNavigatorKey key;
    return key;
}

AppState::AppState(ApiClient &api, AppDatabase &db, CredentialStore &credentials, Clock &clock, QObject *parent)
    : AppState(api, db, credentials, clock, nullptr, nullptr, parent)
{ }

AppState::AppState(ApiClient &api, AppDatabase &db, CredentialStore &credentials, Clock &clock,
    ConnectivityMonitor &connectivity, AppLifecycle &lifecycle, QObject *parent)
    : AppState(api, db, credentials, clock, &connectivity, &lifecycle, parent)
{ }

AppState::AppState(ApiClient &api, AppDatabase &db, CredentialStore &credentials, Clock &clock,
    ConnectivityMonitor *connectivity, AppLifecycle *lifecycle, QObject *parent)
    : QObject(parent), m_api(api), m_db(db), m_credentials(credentials), m_clock(clock), m_timers(&Timers::system())
{
    m_posCatalog = std::make_unique<PosCatalogStore>(db);
    m_sync = std::make_unique<SyncService>(api, db, clock);
    m_sync->setSessionProbe([this] { return SyncSession { m_companyId, m_sessionEpoch }; });
    m_sync->setCatalogFollower([store = m_posCatalog.get()](const PullTouched &touched) { store->follow(touched); });
    m_offline = std::make_unique<OfflineRepository>(api, db);
    m_writer = std::make_unique<WriteAheadWriter>(api, db, *m_sync, clock);
    m_writer->setUnreachedHook([this] { onLiveSendUnreached(); });
    m_sync->setPullProgress([this](const PullProgress &progress) { showPullProgress(progress); });
    m_offline->setCompanyProbe([this] { return m_companyId; });

    if (!connectivity) {
        m_ownConnectivity = std::make_unique<NetworkInformationMonitor>();
        connectivity = m_ownConnectivity.get();
    }
    m_connectivity = connectivity;
    connect(connectivity, &ConnectivityMonitor::changed, this, &AppState::onConnectivityChanged);

    if (!lifecycle) {
        m_ownLifecycle = std::make_unique<GuiAppLifecycle>();
        lifecycle = m_ownLifecycle.get();
    }
    m_lifecycle = lifecycle;
    connect(lifecycle, &AppLifecycle::stateChanged, this, &AppState::didChangeAppLifecycleState);

    // The first tick comes a full period after start-up.
    m_syncTimer.setInterval(60 * 1000);
    connect(&m_syncTimer, &QTimer::timeout, this, &AppState::backgroundSync);
    m_syncTimer.start();

    m_api.onRefresh = [this]() { return refreshSession(); };
    m_api.onUnauthorized = [this]() { handleUnauthorized(); };
    followTillWrites();
}

AppState::~AppState()
{
    dispose();
    m_api.onRefresh = nullptr;
    m_api.onUnauthorized = nullptr;
    m_api.onWriteAccepted = nullptr;
}

void AppState::dispose()
{
    m_syncTimer.stop();
    if (m_connectivity)
        disconnect(m_connectivity, nullptr, this, nullptr);
    if (m_lifecycle)
        disconnect(m_lifecycle, nullptr, this, nullptr);
}

WriterSession AppState::writerSession() const
{
    return WriterSession { m_companyId, m_userId, m_workShiftId, m_isOnline };
}

bool AppState::isAuthenticated() const
{
    return m_api.accessToken.has_value();
}

bool AppState::isManagement() const
{
    return m_role == QLatin1String("company_owner") || m_role == QLatin1String("company_manager");
}

bool AppState::isDriver() const
{
    return m_role == QLatin1String("driver");
}

bool AppState::isPlatformAuthor() const
{
    return m_role == QLatin1String("platform_admin");
}
