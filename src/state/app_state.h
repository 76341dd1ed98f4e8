#pragma once

#include "data/database_watch.h"
#include "data/write_ahead.h"
#include "services/confirmed_intents.h"
#include "services/expiry_types.h"
#include "state/prompts.h"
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
class DeviceSettings;
class ExpiryState;
class OfflineRepository;
class PosCatalogStore;
class RateState;
class RecordChanges;
class SessionState;
class SyncState;
class SyncService;
class Timer;
class Timers;
class WorkShiftState;
enum class AppLifecycleState;
enum class ConnectionKind;
struct PullProgress;
struct SessionUser;

// The one application state: session, user, online and sync flags, work shift, prompts and device
// settings. Created once at start-up, lives as long as the process, read by every screen.
// `changed` is its change notification.
//
// It is the screens' one door to objects that each hold one concern and can be built alone: the
// session (SessionState), the sync run and the program's local data (SyncState), the work shift
// (WorkShiftState), the daily market rate (RateState), the device settings (DeviceSettings) and the
// expiry summary (ExpiryState). Each one's `changed` is this state's `changed`; what crosses
// concerns (what a sign-in starts, what a sign-out clears) is done here.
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
    SyncService &sync() const;
    OfflineRepository &offline() const;
    // The point of sale's catalog, held for the session and kept current by the sync.
    PosCatalogStore &posCatalog() const;
    // Which kinds of record the program's own writes may have changed: a page showing records of a
    // kind shows them again when told.
    RecordChanges &recordChanges() const { return *m_recordChanges; }
    // The intents the user confirmed that are still under way, which a sign-out waits for.
    ConfirmedIntents &confirmedIntents() const { return *m_intents; }
    // Begins an intent the user has just confirmed (a cash session's close), pinned to the session
    // signed in now: its requests go under that session's credentials, and a sign-out waits for it or
    // lets it go (see ConfirmedIntents).
    std::shared_ptr<ConfirmedIntent> confirmIntent(IntentTexts texts);
    // The one road of sales, payments, stock movements and delivery changes through the outbox.
    WriteAheadWriter &writer() const;
    // The session a write is made under now: company, user, open work shift and online flag.
    WriterSession writerSession() const;
    const Clock &clock() const { return m_clock; }
    // The timers screens use for debounced searches, periodic reports and countdowns; the system's
    // unless a test gives fakes (before the screens are made).
    Timers &timers() const;
    void setTimers(Timers &timers);

    bool isOnline() const;
    bool syncing() const;
    const std::optional<QString> &userName() const;
    // "company_owner", "company_manager", "company_employee", "driver" or "platform_admin".
    const std::optional<QString> &role() const;
    const std::optional<QString> &userId() const;
    const std::optional<QString> &companyId() const;
    const std::optional<QString> &workShiftId() const;
    const std::optional<QDateTime> &workShiftStartedAt() const;
    bool shiftPromptRequested() const;
    bool ratePromptPending() const;
    const std::optional<MarketRatePrompt> &marketRatePrompt() const;
    bool rateCheckRunning() const;
    // The sync strip's message: a shown run's own text while it goes (a full pull's download among
    // it), else the rows that wait for the server since a send or a sync could not reach it (until a
    // sync succeeds), else the last run's outcome.
    std::optional<QString> syncMessage() const;
    // The message says that the last run failed (its colour says so too).
    bool syncFailed() const;
    static QString pullProgressText(const PullProgress &progress);
    static QString rowsWaitingText(qint64 count, qint64 answersLost = 0);
    // The saved session is being restored; the root shows the splash meanwhile.
    bool restoring() const;
    // The start-up renewal is running; an unauthorised reply does not sign out meanwhile.
    bool silentRefreshing() const;
    const std::optional<QString> &refreshToken() const;
    const ExpirySummary &expirySummary() const;
    bool platformStoreEnabled() const;
    const std::optional<QString> &savedPhone() const;
    const std::optional<QString> &savedPassword() const;
    // The user asked to be remembered: the tokens are kept between runs.
    bool autoLogin() const;
    bool showUsdPrice() const;
    bool showRailLabels() const;
    // "back" or "front".
    const QString &scannerCamera() const;

    // True exactly when the client holds an access token.
    bool isAuthenticated() const;

    // ----- session -----
    // Signs in; any failure is thrown to the caller and changes nothing.
    QCoro::Task<bool> login(QString phone, QString password, bool remember);
    // Makes the outbox rows an outage left given up on due again, reads the device settings and
    // renews a remembered session; started once by main and not awaited. Ends the restoring state
    // also when it fails.
    QCoro::Task<> restoreSession();
    // Ends the session: first the intents the user confirmed that are still under way finish under its
    // credentials (or are let go, when the user chooses not to wait: ConfirmedIntents), then the
    // session, its preferences and the cached catalog go, and the window starts again from its root.
    QCoro::Task<> logout();
    // Hands the device to another user of the company, which ends the session of the user handing it
    // over as a sign-out does: first the intents that user confirmed finish under their credentials (or
    // are let go), then their sync run ends, then the switch goes. Failures of the switch are thrown and
    // change nothing more.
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
    // What the first frame does not need waits for it: the program calls holdUntilFirstFrame before
    // the session is restored and firstFrameShown once the window has painted. It then opens the
    // platform's connectivity source, queues the start's outbox requeue (the database's first job,
    // unless a remembered session came first) and lets the start-up's keyring purge go.
    void holdUntilFirstFrame();
    void firstFrameShown();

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
    AppState(ApiClient &api, AppDatabase &db, CredentialStore &credentials, Clock &clock,
        ConnectivityMonitor *connectivity, AppLifecycle *lifecycle, QObject *parent);

    // What crosses the session's own steps: the start of work under a new session, and the end of
    // one, which clears the work shift, the prompts and the kept preferences too.
    QCoro::Task<> silentRefresh(QString refreshToken);
    QCoro::Task<bool> refreshSession();
    void handleUnauthorized();
    QCoro::Task<> clearSession();
    // The work of the session signed in ends with it: its pins are let go and its sync run stops.
    void endSessionWork();
    // The work-shift load followed by the market-rate check, as every session start runs them.
    QCoro::Task<> loadShiftThenCheckRate(ShiftPromptPolicy prompt);

    ApiClient &m_api;
    AppDatabase &m_db;
    Clock &m_clock;
    // Made in this order and gone in the reverse one: each object only refers to those before it.
    std::unique_ptr<SessionState> m_session;
    std::unique_ptr<DeviceSettings> m_settings;
    std::unique_ptr<SyncState> m_syncState;
    std::unique_ptr<ExpiryState> m_expiry;
    std::unique_ptr<WorkShiftState> m_shift;
    std::unique_ptr<RateState> m_rates;
    std::unique_ptr<RecordChanges> m_recordChanges;
    std::unique_ptr<ConfirmedIntents> m_intents;
};
