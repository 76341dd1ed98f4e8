#include "state/sync_state.h"

#include "data/api_client.h"
#include "data/api_exception.h"
#include "data/database.h"
#include "data/offline_repository.h"
#include "data/sync_service.h"
#include "data/unsure_writes.h"
#include "format.h"
#include "services/pos_catalog.h"
#include "state/app_lifecycle.h"
#include "state/connectivity_monitor.h"
#include "state/session_keys.h"
#include "state/session_state.h"
#include "utils/async.h"
#include "utils/clock.h"
#include "utils/timers.h"

#include <QLoggingCategory>

#include <algorithm>
#include <cmath>

namespace {
// The wait between a live send that could not reach the server and the sync that follows it: a
// moment, so a brief drop has passed and the sales of that moment go together.
constexpr std::chrono::seconds kSyncAfterUnreached(5);
constexpr double kMiB = 1024.0 * 1024.0;
} // namespace

SyncState::SyncState(ApiClient &api, AppDatabase &db, const Clock &clock, const SessionState &session,
    ConnectivityMonitor *connectivity, AppLifecycle *lifecycle, QObject *parent)
    : QObject(parent), m_api(api), m_db(db), m_session(session), m_timers(&Timers::system())
{
    m_posCatalog = std::make_unique<PosCatalogStore>(db);
    m_sync = std::make_unique<SyncService>(api, db, clock);
    m_sync->setSessionProbe([&session] { return SyncSession { session.companyId(), session.epoch() }; });
    m_sync->setCatalogFollower([store = m_posCatalog.get()](const PullTouched &touched) { store->follow(touched); });
    m_offline = std::make_unique<OfflineRepository>(api, db);
    m_writer = std::make_unique<WriteAheadWriter>(api, db, *m_sync, clock);
    m_writer->setUnreachedHook([this] { onLiveSendUnreached(); });
    m_unsureWrites = std::make_unique<UnsureWrites>(db);
    m_unsureWrites->setUserProbe([&session] { return session.userId().value_or(QString()); });
    api.setUnsureWrites(m_unsureWrites.get());
    m_sync->setPullProgress([this](const PullProgress &progress) { showPullProgress(progress); });
    m_offline->setCompanyProbe([&session] { return session.companyId(); });

    if (!connectivity) {
        m_ownConnectivity = std::make_unique<NetworkInformationMonitor>();
        connectivity = m_ownConnectivity.get();
    }
    m_connectivity = connectivity;
    connect(connectivity, &ConnectivityMonitor::changed, this, &SyncState::onConnectivityChanged);

    if (!lifecycle) {
        m_ownLifecycle = std::make_unique<GuiAppLifecycle>();
        lifecycle = m_ownLifecycle.get();
    }
    m_lifecycle = lifecycle;
    connect(lifecycle, &AppLifecycle::stateChanged, this, &SyncState::didChangeAppLifecycleState);

    // The first tick comes a full period after start-up.
    m_syncTimer.setInterval(60 * 1000);
    connect(&m_syncTimer, &QTimer::timeout, this, &SyncState::backgroundSync);
    m_syncTimer.start();
}

void SyncState::holdOutboxRequeue()
{
    if (m_requeue == Requeue::Due)
        m_requeue = Requeue::Held;
}

void SyncState::requeueOutbox(bool evenIfHeld)
{
    if (m_requeue == Requeue::Queued || (m_requeue == Requeue::Held && !evenIfHeld))
        return;
    m_requeue = Requeue::Queued;
    spawn(m_db.requeueUnreachedOutbox(), QStringLiteral("requeue of outbox rows given up on in an outage"));
}

void SyncState::watchConnectivity()
{
    if (m_connectivity)
        m_connectivity->start();
}

SyncState::~SyncState()
{
    dispose();
    m_api.onWriteAccepted = nullptr;
    m_api.setUnsureWrites(nullptr);
}

void SyncState::dispose()
{
    m_syncTimer.stop();
    if (m_connectivity)
        disconnect(m_connectivity, nullptr, this, nullptr);
    // Nothing tells the client of the connectivity any more.
    m_api.setConnectivityOffline(false);
    if (m_lifecycle)
        disconnect(m_lifecycle, nullptr, this, nullptr);
}

bool SyncState::isAuthenticated() const
{
    return m_session.isAuthenticated();
}

bool SyncState::rowsWaitingShown() const
{
    return m_rowsWaiting && *m_rowsWaiting > 0 && !(m_syncing && m_runShown);
}

std::optional<QString> SyncState::syncMessage() const
{
    if (rowsWaitingShown())
        return rowsWaitingText(*m_rowsWaiting, m_rowsLost.value_or(0));
    return m_syncMessage;
}

bool SyncState::syncFailed() const
{
    return m_messageIsFailure && !rowsWaitingShown();
}

void SyncState::setSyncMessage(QString text, bool failure)
{
    m_syncMessage = std::move(text);
    m_messageIsFailure = failure;
}

QString SyncState::pullProgressText(const PullProgress &progress)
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

QString SyncState::pushedText(const PushReport &report)
{
    return QStringLiteral("تمّت المزامنة — رُفع ") + QString::number(report.pushed) + QStringLiteral("، فشل ")
        + QString::number(report.failed) + unsureRowsText(report) + QLatin1Char('.');
}

QString SyncState::unsureRowsText(const PushReport &report)
{
    // Rows whose answer was lost may be on the server: they are counted apart, never as failed.
    if (report.unsure <= 0)
        return {};
    return QStringLiteral("، لم يُعرف مصير ") + QString::number(report.unsure);
}

QString SyncState::rowsWaitingText(qint64 count, qint64 answersLost)
{
    // A row whose answer was lost may be on the server: it is not said as unsent.
    const qint64 lost = std::clamp<qint64>(answersLost, 0, count);
    const QString waiting = QStringLiteral(" — بانتظار الخادم");
    if (lost == 0)
        return QStringLiteral("عمليات لم تُرسَل بعد: ") + QString::number(count) + waiting;
    if (lost == count)
        return QStringLiteral("عمليات لم يُعرف مصيرها: ") + QString::number(lost) + waiting;
    return QStringLiteral("عمليات لم تُرسَل بعد: ") + QString::number(count - lost) + QStringLiteral("، ولم يُعرف مصير ")
        + QString::number(lost) + waiting;
}

void SyncState::showPullProgress(const PullProgress &progress)
{
    const QString text = pullProgressText(progress);
    if (m_runShown && m_syncMessage == text)
        return;
    m_runShown = true;
    setSyncMessage(text);
    emit changed();
}

void SyncState::followRowsWaiting()
{
    if (m_waitingCount)
        return;
    // Read now and after every change of the outbox: sales made meanwhile count too, and rows sent by
    // other means (a live send, a delete on the outbox screen) stop counting.
    m_waitingCount = m_db.watchPendingCount(this);
    connect(m_waitingCount, &WatchedCount::valueChanged, this, &SyncState::onWaitingCount);
    // Those of them whose answer was lost, followed the same way.
    m_lostCount = m_db.watchPendingLostAnswerCount(this);
    connect(m_lostCount, &WatchedCount::valueChanged, this, [this](qint64 lost) {
        m_rowsLost = lost;
        emit changed();
    });
}

bool SyncState::stopFollowingRowsWaiting()
{
    WatchedCount *count = m_waitingCount.data();
    WatchedCount *lost = m_lostCount.data();
    m_waitingCount.clear();
    m_lostCount.clear();
    m_rowsWaiting.reset();
    m_rowsLost.reset();
    // Later: this may run inside the count's own signal.
    if (lost) {
        lost->disconnect(this);
        lost->deleteLater();
    }
    if (!count)
        return false;
    count->disconnect(this);
    count->deleteLater();
    return true;
}

void SyncState::onWaitingCount(qint64 count)
{
    m_rowsWaiting = count;
    if (count == 0)
        stopFollowingRowsWaiting();
    emit changed();
}

void SyncState::onLiveSendUnreached()
{
    followRowsWaiting();
    if (!m_syncAfterUnreached) {
        m_syncAfterUnreached = m_timers->oneShot(kSyncAfterUnreached,
            [this] { spawn(syncAfterUnreachedSend(), QStringLiteral("sync after a failed send")); });
    }
    m_syncAfterUnreached->start();
}

QCoro::Task<> SyncState::syncAfterUnreachedSend()
{
    QPointer<SyncState> self(this);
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

void SyncState::backgroundSync()
{
    if (!isAuthenticated() || !m_isOnline || m_syncing)
        return;
    spawn(runSync(true), QStringLiteral("background sync"));
}

void SyncState::onConnectivityChanged(const QList<ConnectionKind> &kinds)
{
    const bool wasOffline = !m_isOnline;
    m_isOnline = !kinds.contains(ConnectionKind::none);
    m_api.setConnectivityOffline(!m_isOnline);
    emit changed();
    if (wasOffline && m_isOnline && isAuthenticated()) {
        spawn(runSync(false), QStringLiteral("sync after reconnection"));
        emit reconnected();
    }
}

void SyncState::didChangeAppLifecycleState(AppLifecycleState state)
{
    if (state != AppLifecycleState::resumed)
        return;
    backgroundSync();
    if (isAuthenticated())
        emit resumed();
}

void SyncState::sessionEnded()
{
    if (!m_syncing)
        return;
    ++m_run;
    m_syncing = false;
    // A write of the next session is followed by a run of its own.
    m_writeFollowWaiting = false;
    // Its own text ("جارٍ المزامنة…", a download's progress) would stand for the next session.
    if (m_runShown) {
        m_syncMessage.reset();
        m_messageIsFailure = false;
    }
    m_runShown = false;
}

QCoro::Task<> SyncState::runSync(bool silent)
{
    // One run at a time: a second request while one runs waits for it, and queues nothing.
    if (m_syncing) {
        const SharedFuture<void> running = m_syncRun;
        if (running.isValid())
            co_await running;
        co_return;
    }
    QPointer<SyncState> self(this);
    m_syncing = true;
    // Resolved however the run ends, after the syncing flag is down (or the state is gone).
    struct RunEnd {
        Completer<void> completer;
        ~RunEnd() { completer.complete(); }
    } runEnd;
    m_syncRun = runEnd.completer.future();
    // The run is the session's signed in now: every step is made under its pin, and each request the
    // step makes after a wait is made under it again (SyncService takes it as a step begins).
    const quint64 run = ++m_run;
    const std::shared_ptr<ApiClient::SessionPin> session = m_api.pinSession(m_session.userId().value_or(QString()));
    const auto sessionOver = [this, run, session] { return m_run != run || session->letGo; };
    m_runShown = !silent;
    if (!silent)
        setSyncMessage(QStringLiteral("جارٍ المزامنة…"));
    emit changed();

    PushReport report;
    std::optional<QString> failure;
    bool unreached = false;
    bool stopped = false;
    try {
        auto push = [&] {
            const ApiClient::AsSession ofItsSession(m_api, session);
            return m_sync->pushOutbox();
        }();
        report = co_await std::move(push);
        if (!self)
            co_return;
        if (sessionOver())
            throw SessionLetGo();
        // The server is out of reach: a pull would only wait out another timeout.
        failure = report.stoppedBy;
        unreached = report.stoppedBy.has_value();
        if (!failure) {
            auto pull = [&] {
                const ApiClient::AsSession ofItsSession(m_api, session);
                return m_sync->pullCatalog();
            }();
            co_await std::move(pull);
            if (!self)
                co_return;
            if (sessionOver())
                throw SessionLetGo();
            if (m_afterPull) {
                auto afterPull = [&] {
                    const ApiClient::AsSession ofItsSession(m_api, session);
                    return m_afterPull();
                }();
                co_await std::move(afterPull);
            }
        }
    } catch (const SessionLetGo &) {
        stopped = true;
    } catch (...) {
        failure = errorText(std::current_exception());
        unreached = isNetworkError(std::current_exception());
    }
    if (!self)
        co_return;
    // Its session ended while it ran: whatever became of it is no news for the next session, which
    // may already be running a run of its own.
    if (stopped || sessionOver()) {
        if (m_run == run) {
            sessionEnded();
            emit changed();
        }
        co_return;
    }

    // A run that wrote a text of its own (a full pull's progress) ends it, silent or not; so does a run
    // that ends the wait of rows for the server.
    if (!failure) {
        const bool rowsWereWaiting = stopFollowingRowsWaiting();
        if (m_runShown || rowsWereWaiting || m_failureShown || report.pushed > 0 || report.failed > 0
            || report.unsure > 0) {
            setSyncMessage(pushedText(report));
            m_failureShown = false;
        }
    } else {
        qCDebug(lcState).noquote() << "sync failed:" << *failure;
        if (m_runShown) {
            setSyncMessage(QStringLiteral("فشلت المزامنة: ") + *failure + unsureRowsText(report), true);
            m_failureShown = true;
        }
        if (unreached) {
            // Counted before the run ends, so the run's last word already says what waits.
            std::optional<qint64> waiting;
            std::optional<qint64> lost;
            try {
                auto counting = m_db.pendingOutboxCount();
                waiting = co_await std::move(counting);
                auto countingLost = m_db.pendingLostAnswerCount();
                lost = co_await std::move(countingLost);
            } catch (const std::exception &e) {
                qCDebug(lcState).noquote() << "counting the rows that wait failed:" << errorText(e);
            }
            if (!self || m_run != run)
                co_return;
            if (waiting.value_or(0) > 0) {
                m_rowsWaiting = waiting;
                m_rowsLost = lost;
                followRowsWaiting();
            }
        }
    }
    m_runShown = false;
    m_syncing = false;
    emit changed();
}

QCoro::Task<> SyncState::runFreshSync()
{
    QPointer<SyncState> self(this);
    const quint64 epoch = m_session.epoch();
    if (m_syncing) {
        auto running = runSync(true);
        co_await std::move(running);
        // A run for a session that has ended since would be the next session's, which syncs on its own.
        if (!self || m_session.epoch() != epoch)
            co_return;
    }
    // A run started by someone else in the meantime began after this call and serves as well.
    auto run = runSync(false);
    co_await std::move(run);
}
