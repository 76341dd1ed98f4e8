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
#include "utils/timers.h"

#include <QLoggingCategory>
#include <QSettings>

#include <algorithm>
#include <cmath>

namespace {
// The wait between a live send that could not reach the server and the sync that follows it: a
// moment, so a brief drop has passed and the sales of that moment go together.
constexpr std::chrono::seconds kSyncAfterUnreached(5);
constexpr double kMiB = 1024.0 * 1024.0;
} // namespace

std::optional<QString> AppState::syncMessage() const
{
    if (m_rowsWaiting && *m_rowsWaiting > 0 && !(m_syncing && m_runShown))
        return rowsWaitingText(*m_rowsWaiting);
    return m_syncMessage;
}

QString AppState::pullProgressText(const PullProgress &progress)
{
    if (progress.applying)
        return QStringLiteral("جارٍ حفظ الكتالوج…");
    const QString prefix = QStringLiteral("جارٍ تنزيل الكتالوج… ");
    if (progress.total && *progress.total > 0) {
        const qint64 percent = std::clamp<qint64>(progress.received * 100 / *progress.total, 0, 100);
        return prefix + QString::number(percent) + QStringLiteral("٪");
    }
    const qint64 received = std::max<qint64>(progress.received, 0);
    // Fine steps while there is little, so a slow link is seen to move; whole megabytes after that.
    if (received < qint64(kMiB))
        return prefix + QString::number(received / 1024) + QStringLiteral(" كيلوبايت");
    const double mib = double(received) / kMiB;
    const QString amount
        = mib < 10 ? QString::number(std::floor(mib * 10) / 10, 'f', 1) : QString::number(qint64(std::floor(mib)));
    return prefix + amount + QStringLiteral(" ميغابايت");
}

QString AppState::rowsWaitingText(qint64 count)
{
    return QStringLiteral("عمليات لم تُرسَل بعد: ") + QString::number(count) + QStringLiteral(" — بانتظار الخادم");
}

void AppState::showPullProgress(const PullProgress &progress)
{
    const QString text = pullProgressText(progress);
    if (m_runShown && m_syncMessage == text)
        return;
    m_runShown = true;
    m_syncMessage = text;
    notifyListeners();
}

void AppState::followRowsWaiting()
{
    if (m_waitingCount)
        return;
    // Read now and after every change of the outbox: sales made meanwhile count too, and rows sent by
    // other means (a live send, a delete on the outbox screen) stop counting.
    m_waitingCount = m_db.watchPendingCount(this);
    connect(m_waitingCount, &WatchedCount::valueChanged, this, &AppState::onWaitingCount);
}

bool AppState::stopFollowingRowsWaiting()
{
    WatchedCount *count = m_waitingCount.data();
    m_waitingCount.clear();
    m_rowsWaiting.reset();
    if (!count)
        return false;
    // Later: this may run inside the count's own signal.
    count->disconnect(this);
    count->deleteLater();
    return true;
}

void AppState::onWaitingCount(qint64 count)
{
    m_rowsWaiting = count;
    if (count == 0)
        stopFollowingRowsWaiting();
    notifyListeners();
}

void AppState::onLiveSendUnreached()
{
    followRowsWaiting();
    if (!m_syncAfterUnreached) {
        m_syncAfterUnreached = m_timers->oneShot(kSyncAfterUnreached,
            [this] { spawn(syncAfterUnreachedSend(), QStringLiteral("sync after a failed send")); });
    }
    m_syncAfterUnreached->start();
}

QCoro::Task<> AppState::syncAfterUnreachedSend()
{
    QPointer<AppState> self(this);
    // A run going now may have read the outbox before the row was written.
    if (m_syncing) {
        const SharedFuture<void> running = m_syncRun;
        if (running.isValid())
            co_await running;
        if (!self)
            co_return;
    }
    if (!isAuthenticated() || !m_isOnline)
        co_return;
    auto run = runSync(true);
    co_await std::move(run);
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
    // One run at a time: a second request while one runs waits for it, and queues nothing.
    if (m_syncing) {
        const SharedFuture<void> running = m_syncRun;
        if (running.isValid())
            co_await running;
        co_return;
    }
    QPointer<AppState> self(this);
    m_syncing = true;
    // Resolved however the run ends, after the syncing flag is down (or the state is gone).
    struct RunEnd {
        Completer<void> completer;
        ~RunEnd() { completer.complete(); }
    } runEnd;
    m_syncRun = runEnd.completer.future();
    m_runShown = !silent;
    if (!silent)
        m_syncMessage = QStringLiteral("جارٍ المزامنة…");
    notifyListeners();

    PushReport report;
    std::optional<QString> failure;
    bool unreached = false;
    try {
        auto push = m_sync->pushOutbox();
        report = co_await std::move(push);
        if (!self)
            co_return;
        // The server is out of reach: a pull would only wait out another timeout.
        failure = report.stoppedBy;
        unreached = report.stoppedBy.has_value();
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
        unreached = isNetworkError(std::current_exception());
    }
    if (!self)
        co_return;

    // A run that wrote a text of its own (a full pull's progress) ends it, silent or not; so does a run
    // that ends the wait of rows for the server.
    if (!failure) {
        const bool rowsWereWaiting = stopFollowingRowsWaiting();
        if (m_runShown || rowsWereWaiting || report.pushed > 0 || report.failed > 0)
            m_syncMessage = QStringLiteral("تمّت المزامنة — رُفع ") + QString::number(report.pushed)
                + QStringLiteral("، فشل ") + QString::number(report.failed) + QLatin1Char('.');
    } else {
        qCDebug(lcState).noquote() << "sync failed:" << *failure;
        if (m_runShown)
            m_syncMessage = QStringLiteral("فشلت المزامنة: ") + *failure;
        if (unreached) {
            // Counted before the run ends, so the run's last word already says what waits.
            std::optional<qint64> waiting;
            try {
                auto counting = m_db.pendingOutboxCount();
                waiting = co_await std::move(counting);
            } catch (const std::exception &e) {
                qCDebug(lcState).noquote() << "counting the rows that wait failed:" << errorText(e);
            }
            if (!self)
                co_return;
            if (waiting.value_or(0) > 0) {
                m_rowsWaiting = waiting;
                followRowsWaiting();
            }
        }
    }
    m_runShown = false;
    m_syncing = false;
    notifyListeners();
}

QCoro::Task<> AppState::runFreshSync()
{
    QPointer<AppState> self(this);
    if (m_syncing) {
        auto running = runSync(true);
        co_await std::move(running);
        if (!self)
            co_return;
    }
    // A run started by someone else in the meantime began after this call and serves as well.
    auto run = runSync(false);
    co_await std::move(run);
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
