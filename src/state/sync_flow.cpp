// The run time: the background sync, connectivity and lifecycle, the sync run and the features.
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
    std::optional<QString> failure;
    try {
        auto push = m_sync->pushOutbox();
        report = co_await std::move(push);
        if (!self)
            co_return;
        // The server is out of reach: a pull would only wait out another timeout.
        failure = report.stoppedBy;
        if (!failure) {
            auto pull = m_sync->pullCatalog();
            co_await std::move(pull);
            if (!self)
                co_return;
            auto expiry = refreshExpiryState();
            co_await std::move(expiry);
        }
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    if (!self)
        co_return;

    if (!failure) {
        if (!silent || report.pushed > 0 || report.failed > 0)
            m_syncMessage = QStringLiteral("تمّت المزامنة — رُفع ") + QString::number(report.pushed)
                + QStringLiteral("، فشل ") + QString::number(report.failed) + QLatin1Char('.');
    } else {
        qCDebug(lcState).noquote() << "sync failed:" << *failure;
        if (!silent)
            m_syncMessage = QStringLiteral("فشلت المزامنة: ") + *failure;
    }
    m_syncing = false;
    notifyListeners();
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
