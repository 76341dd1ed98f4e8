#include "state/app_state.h"

#include "data/api_client.h"
#include "data/api_exception.h"
#include "data/database.h"
#include "data/offline_repository.h"
#include "data/sync_service.h"
#include "format.h"
#include "services/expiry_service.h"
#include "services/notification_service.h"
#include "state/app_lifecycle.h"
#include "state/connectivity_monitor.h"
#include "state/session_keys.h"
#include "utils/async.h"
#include "utils/clock.h"

#include <QLoggingCategory>
#include <QSettings>

Q_LOGGING_CATEGORY(lcState, "velmar.state")

namespace {
std::optional<QString> optionalText(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    return std::nullopt;
}
} // namespace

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
    : QObject(parent), m_api(api), m_db(db), m_credentials(credentials), m_clock(clock)
{
    m_sync = std::make_unique<SyncService>(api, db, clock);
    m_sync->setSessionProbe([this] { return SyncSession { m_companyId, m_sessionEpoch }; });
    m_offline = std::make_unique<OfflineRepository>(api, db);
    m_writer = std::make_unique<WriteAheadWriter>(api, db, *m_sync, clock);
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
}

AppState::~AppState()
{
    dispose();
    m_api.onRefresh = nullptr;
    m_api.onUnauthorized = nullptr;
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

void AppState::backgroundSync()
{
    if (!isAuthenticated() || !m_isOnline || m_syncing)
        return;
    spawn(runSync(true), QStringLiteral("background sync"));
}

void AppState::onConnectivityChanged(const QList<ConnectionKind> &kinds)
{
    const bool wasOffline = !m_isOnline;
    m_isOnline = !kinds.contains(ConnectionKind::none);
    notifyListeners();
    if (wasOffline && m_isOnline && isAuthenticated()) {
        spawn(runSync(false), QStringLiteral("sync after reconnection"));
        spawn(maybeCheckMarketRate(), QStringLiteral("market rate after reconnection"));
    }
}

void AppState::didChangeAppLifecycleState(AppLifecycleState state)
{
    if (state != AppLifecycleState::resumed)
        return;
    backgroundSync();
    if (isAuthenticated()) {
        spawn(loadFeatures(), QStringLiteral("features after resume"));
        spawn(maybeCheckMarketRate(), QStringLiteral("market rate after resume"));
    }
}

QCoro::Task<> AppState::runSync(bool silent)
{
    // One run at a time: a second request while one runs is dropped, not queued.
    if (m_syncing)
        co_return;
    QPointer<AppState> self(this);
    m_syncing = true;
    if (!silent)
        m_syncMessage = QStringLiteral("جارٍ المزامنة…");
    notifyListeners();

    PushReport report;
    std::exception_ptr failure;
    try {
        auto push = m_sync->pushOutbox();
        report = co_await std::move(push);
        if (!self)
            co_return;
        auto pull = m_sync->pullCatalog();
        co_await std::move(pull);
        if (!self)
            co_return;
        auto expiry = refreshExpiryState();
        co_await std::move(expiry);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;

    if (!failure) {
        if (!silent || report.pushed > 0 || report.failed > 0)
            m_syncMessage = QStringLiteral("تمّت المزامنة — رُفع ") + QString::number(report.pushed)
                + QStringLiteral("، فشل ") + QString::number(report.failed) + QLatin1Char('.');
    } else {
        qCDebug(lcState).noquote() << "sync failed:" << errorText(failure);
        if (!silent)
            m_syncMessage = QStringLiteral("فشلت المزامنة: ") + errorText(failure);
    }
    m_syncing = false;
    notifyListeners();
}

QCoro::Task<> AppState::refreshExpiryState()
{
    QPointer<AppState> self(this);
    try {
        auto refresh = m_sync->refreshExpiryConfig(false);
        co_await std::move(refresh);
    } catch (const std::exception &e) {
        qCDebug(lcState).noquote() << "expiry settings not refreshed:" << errorText(e);
    }
    if (!self)
        co_return;
    auto summarize = summarizeExpiry();
    if (!co_await std::move(summarize))
        co_return;
    auto notice = maybeNotifyExpiry();
    co_await std::move(notice);
}

QCoro::Task<> AppState::maybeNotifyExpiry()
{
    if (!m_expirySummary.enabled || (m_expirySummary.expiringCount == 0 && m_expirySummary.expiredCount == 0))
        co_return;
    const int expiring = m_expirySummary.expiringCount;
    const int expired = m_expirySummary.expiredCount;
    const QString today = isoDay(m_clock.now().date());
    // Kept with the cache's meta values, so a cleared catalog (another company) forgets it.
    auto read = m_db.getMeta(QStringLiteral("expiry_notified_on"));
    const std::optional<QString> notifiedOn = co_await std::move(read);
    if (notifiedOn == today)
        co_return;
    auto show = NotificationService::instance().showExpirySummary(expiring, expired);
    co_await std::move(show);
    auto store = m_db.setMeta(QStringLiteral("expiry_notified_on"), today);
    co_await std::move(store);
}

QCoro::Task<> AppState::recomputeExpiry(bool refreshConfig)
{
    QPointer<AppState> self(this);
    if (refreshConfig) {
        try {
            auto refresh = m_sync->refreshExpiryConfig(true);
            co_await std::move(refresh);
        } catch (const std::exception &e) {
            qCDebug(lcState).noquote() << "expiry settings not refreshed:" << errorText(e);
        }
        if (!self)
            co_return;
    }
    auto summarize = summarizeExpiry();
    if (!co_await std::move(summarize))
        co_return;
    notifyListeners();
}

QCoro::Task<bool> AppState::summarizeExpiry()
{
    QPointer<AppState> self(this);
    auto summarize = ExpiryService::summarize(m_db, m_clock);
    ExpirySummary summary = co_await std::move(summarize);
    if (!self)
        co_return false;
    m_expirySummary = std::move(summary);
    co_return true;
}

QCoro::Task<> AppState::loadFeatures()
{
    if (!isAuthenticated())
        co_return;
    QPointer<AppState> self(this);
    const quint64 epoch = m_sessionEpoch;
    try {
        auto request = m_api.myFeatures();
        const QJsonObject features = co_await std::move(request);
        // The answer of a session that has since ended says nothing about the current one.
        if (!self || epoch != m_sessionEpoch)
            co_return;
        const QJsonValue value = features.value(QStringLiteral("platformStoreEnabled"));
        m_platformStoreEnabled = !(value.isBool() && !value.toBool());
        QSettings().setValue(storage::kPlatformStoreEnabled, m_platformStoreEnabled);
        notifyListeners();
    } catch (const std::exception &e) {
        qCDebug(lcState).noquote() << "load features failed: " + errorText(e);
    }
}

QCoro::Task<> AppState::loadCurrentWorkShift(ShiftPromptPolicy prompt)
{
    if (!isAuthenticated())
        co_return;
    QPointer<AppState> self(this);
    try {
        auto request = m_api.currentWorkShift();
        const std::optional<QJsonObject> shift = co_await std::move(request);
        if (!self)
            co_return;
        if (shift) {
            setWorkShift(optionalText(shift->value(QStringLiteral("id"))),
                optionalText(shift->value(QStringLiteral("startedAt"))));
        } else {
            setWorkShift(std::nullopt, std::nullopt);
            maybeRequestShiftPrompt(prompt);
        }
    } catch (const std::exception &e) {
        qCDebug(lcState).noquote() << "load work shift failed:" << errorText(e);
    }
}

void AppState::maybeRequestShiftPrompt(ShiftPromptPolicy policy)
{
    if (policy == ShiftPromptPolicy::never)
        return;
    if (policy == ShiftPromptPolicy::oncePerDay) {
        const QString key = todayKey();
        QSettings settings;
        if (settings.value(storage::kShiftPromptDate).toString() == key)
            return;
        settings.setValue(storage::kShiftPromptDate, key);
    }
    m_shiftPromptRequested = true;
    notifyListeners();
}

QString AppState::todayKey() const
{
    return m_userId.value_or(QString()) + QLatin1Char('|') + isoDay(m_clock.now().date());
}

QCoro::Task<> AppState::startWorkShift(std::optional<QString> note)
{
    QPointer<AppState> self(this);
    auto request = m_api.openWorkShift(note);
    const QJsonObject shift = co_await std::move(request);
    if (self)
        setWorkShift(
            optionalText(shift.value(QStringLiteral("id"))), optionalText(shift.value(QStringLiteral("startedAt"))));
}

QCoro::Task<QJsonObject> AppState::endWorkShift(std::optional<QString> note)
{
    if (!m_workShiftId)
        throw StateError(QStringLiteral("لا توجَد وَردية جارية"));
    QPointer<AppState> self(this);
    auto request = m_api.closeWorkShift(*m_workShiftId, note);
    const QJsonObject reply = co_await std::move(request);
    if (self)
        setWorkShift(std::nullopt, std::nullopt);
    co_return reply;
}

void AppState::consumeShiftPrompt()
{
    if (!m_shiftPromptRequested)
        return;
    m_shiftPromptRequested = false;
    notifyListeners();
}

QCoro::Task<> AppState::setScannerCamera(QString value)
{
    if (value == m_scannerCamera)
        co_return;
    m_scannerCamera = value;
    QSettings().setValue(storage::kScannerCamera, value);
    notifyListeners();
}

QCoro::Task<> AppState::setShowUsdPrice(bool value)
{
    if (value == m_showUsdPrice)
        co_return;
    m_showUsdPrice = value;
    QSettings().setValue(storage::kShowUsdPrice, value);
    notifyListeners();
}

QCoro::Task<> AppState::setShowRailLabels(bool value)
{
    if (value == m_showRailLabels)
        co_return;
    m_showRailLabels = value;
    QSettings().setValue(storage::kShowRailLabels, value);
    notifyListeners();
}

QCoro::Task<> AppState::setRatePromptEnabled(bool value)
{
    QSettings().setValue(storage::kMarketRatePromptEnabled, value);
    co_return;
}

bool AppState::isRatePromptEnabled() const
{
    return QSettings().value(storage::kMarketRatePromptEnabled, true).toBool();
}

QCoro::Task<> AppState::setUserProfileName(std::optional<QString> name)
{
    const QString trimmed = name.value_or(QString()).trimmed();
    if (!trimmed.isEmpty())
        m_userName = trimmed;
    notifyListeners();
    if (m_autoLogin)
        QSettings().setValue(storage::kUserName, m_userName.value_or(QString()));
    co_return;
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
