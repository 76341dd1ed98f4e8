#pragma once

#include "data/database_watch.h"
#include "data/write_ahead.h"
#include "services/expiry_types.h"
#include "utils/async.h"

#include <QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <memory>
#include <optional>

class ApiClient;
class AppDatabase;
class AppLifecycle;
class Clock;
class ConnectivityMonitor;
class CredentialStore;
class OfflineRepository;
class PosCatalogStore;
class SyncService;
class Timer;
class Timers;
enum class AppLifecycleState;
enum class ConnectionKind;
struct PullProgress;
struct SessionUser;

// What code outside a page may ask of the root page stack. The window's navigator implements it;
// core code reaches it through rootNavigatorKey() and does nothing while there is none.
class NavigatorInterface
{
public:
    virtual ~NavigatorInterface() = default;
    // Closes every overlay and page and starts again from a fresh root screen.
    virtual void resetToRoot() = 0;
    // Closes open dialogs and sheets (a section change does this first).
    virtual void closeAllOverlays() = 0;
    // One message in the window's bar at the bottom; messages queue.
    virtual void showSnackBar(const QString &text) = 0;
};

// The one process-wide key of the root page stack.
class RootNavigatorKey
{
public:
    NavigatorInterface *currentState() const { return m_current; }
    void attach(NavigatorInterface *navigator) { m_current = navigator; }
    void detach(NavigatorInterface *navigator)
    {
        if (m_current == navigator)
            m_current = nullptr;
    }

private:
    NavigatorInterface *m_current = nullptr;
};

RootNavigatorKey &rootNavigatorKey();

// When a load of the work shift asks for the shift prompt.
enum class ShiftPromptPolicy {
    never, // do not ask
    oncePerDay, // at most once per user and local day
    always, // whenever no shift is open
};

// The day's market quote of the dollar, offered to a manager once a day.
struct MarketRatePrompt {
    double buyRate = 0;
    double sellRate = 0;
    QString providerName;
    QString fetchedAt; // empty when the quote has no time
    bool isOwn = false; // the rate in force is the company's own, not the platform's
    std::optional<double> currentBuyRate;
    std::optional<double> currentSellRate;
};

// The one application state: session, user, online and sync flags, work shift, prompts and device
// settings. Created once at start-up, lives as long as the process, read by every screen.
// `changed` is its change notification.
//
// Device storage: settings and the session's user in QSettings; the saved password and the two
// tokens only in the credential store. When that store cannot be reached the session carries on
// as one without remember-me.
class AppState : public QObject
{
    Q_OBJECT

public:
    // Watches the platform's network connectivity (QNetworkInformation) and the application's
    // lifecycle (QGuiApplication).
    AppState(ApiClient &api, AppDatabase &db, CredentialStore &credentials, Clock &clock, QObject *parent = nullptr);
    // The same over the given monitors (tests pass fakes); they must outlive the state.
    AppState(ApiClient &api, AppDatabase &db, CredentialStore &credentials, Clock &clock,
        ConnectivityMonitor &connectivity, AppLifecycle &lifecycle, QObject *parent = nullptr);
    ~AppState() override;

    ApiClient &api() const { return m_api; }
    AppDatabase &db() const { return m_db; }
    SyncService &sync() const { return *m_sync; }
    OfflineRepository &offline() const { return *m_offline; }
    // The point of sale's catalog, held for the session and kept current by the sync.
    PosCatalogStore &posCatalog() const { return *m_posCatalog; }
    // The one road of sales, payments, stock movements and delivery changes through the outbox.
    WriteAheadWriter &writer() const { return *m_writer; }
    // The session a write is made under now: company, user, open work shift and online flag.
    WriterSession writerSession() const;
    const Clock &clock() const { return m_clock; }
    // The timers screens use for debounced searches, periodic reports and countdowns; the system's
    // unless a test gives fakes (before the screens are made).
    Timers &timers() const { return *m_timers; }
    void setTimers(Timers &timers) { m_timers = &timers; }

    bool isOnline() const { return m_isOnline; }
    bool syncing() const { return m_syncing; }
    const std::optional<QString> &userName() const { return m_userName; }
    // "company_owner", "company_manager", "company_employee", "driver" or "platform_admin".
    const std::optional<QString> &role() const { return m_role; }
    const std::optional<QString> &userId() const { return m_userId; }
    const std::optional<QString> &companyId() const { return m_companyId; }
    const std::optional<QString> &workShiftId() const { return m_workShiftId; }
    const std::optional<QDateTime> &workShiftStartedAt() const { return m_workShiftStartedAt; }
    bool shiftPromptRequested() const { return m_shiftPromptRequested; }
    bool ratePromptPending() const { return m_ratePromptPending; }
    const std::optional<MarketRatePrompt> &marketRatePrompt() const { return m_marketRatePrompt; }
    bool rateCheckRunning() const { return m_rateCheckRunning; }
    // The sync strip's message: a shown run's own text while it goes (a full pull's download among
    // it), else the rows that wait for the server since a send or a sync could not reach it (until a
    // sync succeeds), else the last run's outcome.
    std::optional<QString> syncMessage() const;
    static QString pullProgressText(const PullProgress &progress);
    static QString rowsWaitingText(qint64 count);
    // The saved session is being restored; the root shows the splash meanwhile.
    bool restoring() const { return m_restoring; }
    // The start-up renewal is running; an unauthorised reply does not sign out meanwhile.
    bool silentRefreshing() const { return m_silentRefreshing; }
    const std::optional<QString> &refreshToken() const { return m_refreshToken; }
    const ExpirySummary &expirySummary() const { return m_expirySummary; }
    bool platformStoreEnabled() const { return m_platformStoreEnabled; }
    const std::optional<QString> &savedPhone() const { return m_savedPhone; }
    const std::optional<QString> &savedPassword() const { return m_savedPassword; }
    // The user asked to be remembered: the tokens are kept between runs.
    bool autoLogin() const { return m_autoLogin; }
    bool showUsdPrice() const { return m_showUsdPrice; }
    bool showRailLabels() const { return m_showRailLabels; }
    // "back" or "front".
    const QString &scannerCamera() const { return m_scannerCamera; }

    // True exactly when the client holds an access token.
    bool isAuthenticated() const;

    // ----- session -----
    // Signs in; any failure is thrown to the caller and changes nothing.
    QCoro::Task<bool> login(QString phone, QString password, bool remember);
    // Makes the outbox rows an outage left given up on due again, reads the device settings and
    // renews a remembered session; started once by main and not awaited. Ends the restoring state
    // also when it fails.
    QCoro::Task<> restoreSession();
    QCoro::Task<> logout();
    // Hands the device to another user of the company; failures are thrown and change nothing.
    QCoro::Task<> switchUserByPin(QString userId, QString pin);

    // ----- run time -----
    // Push the outbox, pull the catalog, refresh the expiry state. Never throws. A call while a run
    // is going waits for that run to end and starts no other.
    QCoro::Task<> runSync(bool silent = false);
    // A run that starts after this call, waited for to its end: a run already going may have read
    // the outbox before the latest writes, so it is waited for first. Never throws.
    QCoro::Task<> runFreshSync();
    // A delta sync after a write of this program that changes what the till sells or its price (a
    // product, a variant, a price, stock, a batch, an adoption, the rate, a sale sent live), so that
    // the till shows it at once instead of after the next periodic sync. A write made while a sync is
    // running leads to one more run after it; writes made meanwhile share that run. Never throws.
    QCoro::Task<> syncAfterWrite();
    // Reloads the company's feature switches. Never throws.
    QCoro::Task<> loadFeatures();
    // Loads the open work shift and may request the shift prompt. Never throws.
    QCoro::Task<> loadCurrentWorkShift(ShiftPromptPolicy prompt = ShiftPromptPolicy::never);
    // Offers a manager the day's market rate once a day. Never throws.
    QCoro::Task<> maybeCheckMarketRate();
    // The market-rate gate has taken the pending proposal.
    void consumeRatePrompt();
    // Forgets the saved password (after a password change it no longer signs in). Never throws.
    QCoro::Task<> forgetSavedPassword();
    // Recomputes the expiry summary from the local cache, first fetching the company's settings
    // when asked (a failure of that fetch is ignored). A failure of the summary is thrown.
    QCoro::Task<> recomputeExpiry(bool refreshConfig = false);
    // The application came back to the foreground (or left it).
    void didChangeAppLifecycleState(AppLifecycleState state);
    // Stops the periodic sync and the connectivity and lifecycle listeners. The program never calls it.
    void dispose();

    // ----- work shift -----
    // Opens a shift on the server; the server's error is thrown.
    QCoro::Task<> startWorkShift(std::optional<QString> note = std::nullopt);
    // Closes the open shift and gives the server's reply; without an open shift it fails before
    // any request.
    QCoro::Task<QJsonObject> endWorkShift(std::optional<QString> note = std::nullopt);
    // The shift prompt gate has shown its dialog.
    void consumeShiftPrompt();

    // ----- device settings -----
    QCoro::Task<> setScannerCamera(QString value);
    QCoro::Task<> setShowUsdPrice(bool value);
    QCoro::Task<> setShowRailLabels(bool value);
    QCoro::Task<> setRatePromptEnabled(bool value);
    bool isRatePromptEnabled() const;
    QCoro::Task<> setUserProfileName(std::optional<QString> name);

    // ----- roles -----
    // Owner or manager.
    bool isManagement() const;
    bool isDriver() const;
    // The operator of the whole platform.
    bool isPlatformAuthor() const;

signals:
    void changed();

protected:
    void notifyListeners() { emit changed(); }

private:
    // Session steps.
    void applyUser(const SessionUser &user, bool keepExisting);
    void persistUser();
    QCoro::Task<> persistTokens(QString access, std::optional<QString> refresh);
    QCoro::Task<> persistSavedPassword(QString password);
    QCoro::Task<std::optional<QString>> readRefreshToken();
    QCoro::Task<std::optional<QString>> readSavedPassword();
    QCoro::Task<> purgeStoredTokens();
    // The start-up purge of a session that is not remembered: it runs while the sign-in page shows,
    // and a sign-in waits for it before it stores new tokens.
    QCoro::Task<> purgeStoredTokensLogged();
    QCoro::Task<> clearSavedPassword();
    // The credential store failed while keeping the session: carry on as without remember-me.
    QCoro::Task<> forgetRememberedSession(QString why);
    QCoro::Task<> silentRefresh(QString refreshToken);
    QCoro::Task<bool> refreshSession();
    void handleUnauthorized();
    QCoro::Task<> clearSession();

    AppState(ApiClient &api, AppDatabase &db, CredentialStore &credentials, Clock &clock,
        ConnectivityMonitor *connectivity, AppLifecycle *lifecycle, QObject *parent);

    // Run-time steps.
    void backgroundSync();
    // Starts syncAfterWrite after each of the client's accepted writes that changes what the till sells.
    void followTillWrites();
    void onConnectivityChanged(const QList<ConnectionKind> &kinds);
    QCoro::Task<> syncSteps(bool silent);
    void showPullProgress(const PullProgress &progress);
    // Rows wait for the server: their count is followed from now until a sync succeeds or none is left.
    void followRowsWaiting();
    // Stops following them; true when they were being followed.
    bool stopFollowingRowsWaiting();
    void onWaitingCount(qint64 count);
    // A live send could not reach the server: a sync follows within seconds.
    void onLiveSendUnreached();
    QCoro::Task<> syncAfterUnreachedSend();
    QCoro::Task<> refreshExpiryState();
    // Recomputes the expiry summary from the local cache; false when the state went meanwhile.
    QCoro::Task<bool> summarizeExpiry();
    QCoro::Task<> maybeNotifyExpiry();
    // Bumped whenever a session ends or begins: work begun under one session is dropped under another.
    quint64 m_sessionEpoch = 0;
    void setWorkShift(std::optional<QString> id, std::optional<QString> startedAt);
    void maybeRequestShiftPrompt(ShiftPromptPolicy policy);
    // The user id, "|" and today's local date: the once-a-day key of the daily prompts.
    QString todayKey() const;
    // The work-shift load followed by the market-rate check, as every session start runs them.
    QCoro::Task<> loadShiftThenCheckRate(ShiftPromptPolicy prompt);

    QTimer m_syncTimer;
    ApiClient &m_api;
    AppDatabase &m_db;
    CredentialStore &m_credentials;
    Clock &m_clock;
    Timers *m_timers;
    bool m_isOnline = true;
    bool m_syncing = false;
    // The end of the run going now, for callers who wait for it.
    SharedFuture<void> m_syncRun;
    // A run after the one going now is promised to the writes made during it.
    bool m_writeFollowWaiting = false;
    std::optional<QString> m_userName;
    std::optional<QString> m_role;
    std::optional<QString> m_userId;
    std::optional<QString> m_companyId;
    std::optional<QString> m_workShiftId;
    std::optional<QDateTime> m_workShiftStartedAt;
    bool m_shiftPromptRequested = false;
    bool m_ratePromptPending = false;
    std::optional<MarketRatePrompt> m_marketRatePrompt;
    bool m_rateCheckRunning = false;
    std::optional<QString> m_syncMessage;
    // The running run writes the message (not silent, or showing a full pull's progress).
    bool m_runShown = false;
    QPointer<WatchedCount> m_waitingCount;
    std::optional<qint64> m_rowsWaiting;
    std::unique_ptr<Timer> m_syncAfterUnreached;
    bool m_restoring = true;
    SharedFuture<void> m_startupPurge;
    bool m_silentRefreshing = false;
    std::optional<QString> m_refreshToken;
    ExpirySummary m_expirySummary;
    bool m_platformStoreEnabled = true;
    std::optional<QString> m_savedPhone;
    std::optional<QString> m_savedPassword;
    bool m_autoLogin = false;
    bool m_showUsdPrice = false;
    bool m_showRailLabels = true;
    QString m_scannerCamera = QStringLiteral("back");

    // Made before the sync, which tells it what each pull changed, and gone after it.
    std::unique_ptr<PosCatalogStore> m_posCatalog;
    std::unique_ptr<SyncService> m_sync;
    std::unique_ptr<OfflineRepository> m_offline;
    std::unique_ptr<WriteAheadWriter> m_writer;
    std::unique_ptr<ConnectivityMonitor> m_ownConnectivity;
    std::unique_ptr<AppLifecycle> m_ownLifecycle;
    QPointer<ConnectivityMonitor> m_connectivity;
    QPointer<AppLifecycle> m_lifecycle;
};
