#pragma once

// The run time of the program's local data: the point of sale's catalog, the sync service, the
// offline reads and the one writer through the outbox, and the sync runs that keep them current (the
// periodic one, the one after a reconnection or a resume, after a write that changes the till, and
// after a live send that could not reach the server), with the online flag and the sync strip's text.

#include "data/database_watch.h"
#include "data/write_ahead.h"
#include "utils/async.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class ApiClient;
class AppDatabase;
class AppLifecycle;
class Clock;
class ConnectivityMonitor;
class OfflineRepository;
class PosCatalogStore;
class SessionState;
class SyncService;
class UnsureWrites;
class Timer;
class Timers;
enum class AppLifecycleState;
enum class ConnectionKind;
struct PullProgress;
struct PushReport;

class SyncState : public QObject
{
    Q_OBJECT

public:
    // Listens to the given monitors, or to the platform's own ones when none is given; given ones
    // must outlive the state.
    SyncState(ApiClient &api, AppDatabase &db, const Clock &clock, const SessionState &session,
        ConnectivityMonitor *connectivity, AppLifecycle *lifecycle, QObject *parent = nullptr);
    ~SyncState() override;

    SyncService &service() const { return *m_sync; }
    OfflineRepository &offline() const { return *m_offline; }
    PosCatalogStore &posCatalog() const { return *m_posCatalog; }
    WriteAheadWriter &writer() const { return *m_writer; }
    // The keys of the live writes that must not happen twice, kept for the signed-in user.
    UnsureWrites &unsureWrites() const { return *m_unsureWrites; }
    Timers &timers() const { return *m_timers; }
    void setTimers(Timers &timers) { m_timers = &timers; }

    // Opens the connectivity source (the program does it once its first page shows).
    void watchConnectivity();

    bool isOnline() const { return m_isOnline; }
    bool syncing() const { return m_syncing; }
    // The sync strip's message: a shown run's own text while it goes (a full pull's download among
    // it), else the rows that wait for the server since a send or a sync could not reach it (until a
    // sync succeeds), else the last run's outcome.
    std::optional<QString> syncMessage() const;
    // The message says that the last run failed (its colour says so too).
    bool syncFailed() const;
    static QString pullProgressText(const PullProgress &progress);
    // The strip's word on the `count` rows that wait for the server, `answersLost` of them sent without
    // their answer: those are said as unsure, never as unsent.
    static QString rowsWaitingText(qint64 count, qint64 answersLost = 0);
    // A run's last word on its push: "تمّت المزامنة — رُفع 1، فشل 0." with ", لم يُعرف مصير " and the
    // count of the rows whose answer was lost when there are any.
    static QString pushedText(const PushReport &report);
    // ", لم يُعرف مصير " and the count of the push's rows whose answer was lost; empty when none.
    static QString unsureRowsText(const PushReport &report);

    // What a run does after a pull that went well (the expiry state's refresh).
    void setAfterPull(std::function<QCoro::Task<>()> afterPull) { m_afterPull = std::move(afterPull); }

    // Push the outbox, pull the catalog, then the after-pull step. Never throws. A call while a run
    // is going waits for that run to end and starts no other. A run belongs to the session signed in
    // as it starts: each of its requests carries that session's token, whatever the client holds by
    // then, and once that session ends (sessionEnded) none of its requests not yet sent goes.
    QCoro::Task<> runSync(bool silent = false);
    // A run that starts after this call, waited for to its end; none when the session ended
    // meanwhile. Never throws.
    QCoro::Task<> runFreshSync();
    // The session signed in has ended (a sign-out, a switch of user by PIN), its pins let go: its run,
    // if one is going, stops where it is without a word, what it still awaits ends unheard, and the
    // next session's runs are its own from now on. Tells no change: the end of the session does.
    void sessionEnded();
    // Sales an outage left given up on (network failures once counted against a row) go again with
    // each run of the program: the job is queued once, before anything of the run can push. Held
    // (holdOutboxRequeue), it waits for requeueOutbox(true): the sign-in page needs no database, and
    // its first frame need not wait for the file to open.
    void holdOutboxRequeue();
    void requeueOutbox(bool evenIfHeld);
    // A delta sync after a write of this program that changes what the till sells. Never throws.
    QCoro::Task<> syncAfterWrite();
    // Starts syncAfterWrite after each of the client's accepted writes that changes what the till sells.
    void followTillWrites();
    void didChangeAppLifecycleState(AppLifecycleState state);
    // Stops the periodic sync and the connectivity and lifecycle listeners.
    void dispose();

signals:
    void changed();
    // Back online while signed in, after the sync this starts.
    void reconnected();
    // Back in the foreground while signed in, after the background sync this may start.
    void resumed();

private:
    void backgroundSync();
    void onConnectivityChanged(const QList<ConnectionKind> &kinds);
    void showPullProgress(const PullProgress &progress);
    // Rows wait for the server: their count is followed from now until a sync succeeds or none is left.
    void followRowsWaiting();
    // Stops following them; true when they were being followed.
    bool stopFollowingRowsWaiting();
    // The rows that wait are what the strip says now.
    bool rowsWaitingShown() const;
    void setSyncMessage(QString text, bool failure = false);
    void onWaitingCount(qint64 count);
    // A live send could not reach the server: a sync follows within seconds.
    void onLiveSendUnreached();
    QCoro::Task<> syncAfterUnreachedSend();
    bool isAuthenticated() const;

    QTimer m_syncTimer;
    ApiClient &m_api;
    AppDatabase &m_db;
    const SessionState &m_session;
    Timers *m_timers;
    std::function<QCoro::Task<>()> m_afterPull;
    bool m_isOnline = true;
    bool m_syncing = false;
    // The number of the run going now, counted from the first; a run whose number has been passed
    // (its session ended) no longer touches the state.
    quint64 m_run = 0;
    // The end of the run going now, for callers who wait for it.
    SharedFuture<void> m_syncRun;
    // A run after the one going now is promised to the writes made during it.
    bool m_writeFollowWaiting = false;
    std::optional<QString> m_syncMessage;
    // m_syncMessage says a run failed.
    bool m_messageIsFailure = false;
    // The running run writes the message (not silent, or showing a full pull's progress).
    bool m_runShown = false;
    // The strip's last outcome is a failure: the next run that goes through says so, even when it
    // moved nothing and was not shown.
    bool m_failureShown = false;
    enum class Requeue { Due, Held, Queued } m_requeue = Requeue::Due;
    QPointer<WatchedCount> m_waitingCount;
    std::optional<qint64> m_rowsWaiting;
    QPointer<WatchedCount> m_lostCount;
    std::optional<qint64> m_rowsLost;
    std::unique_ptr<Timer> m_syncAfterUnreached;

    // Made before the sync, which tells it what each pull changed, and gone after it.
    std::unique_ptr<PosCatalogStore> m_posCatalog;
    std::unique_ptr<SyncService> m_sync;
    std::unique_ptr<OfflineRepository> m_offline;
    std::unique_ptr<WriteAheadWriter> m_writer;
    std::unique_ptr<UnsureWrites> m_unsureWrites;
    std::unique_ptr<ConnectivityMonitor> m_ownConnectivity;
    std::unique_ptr<AppLifecycle> m_ownLifecycle;
    QPointer<ConnectivityMonitor> m_connectivity;
    QPointer<AppLifecycle> m_lifecycle;
};
