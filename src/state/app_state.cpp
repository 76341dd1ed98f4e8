/*
 * Ties the parts of the application state (session, settings, sync, expiry, work shift, rates,
 * record changes and intents) into one object that the rest of the program can talk to. The
 * constructor builds the parts, relays the change signals of six of them as its own, and links
 * them: a pull refreshes expiry, and a reconnection or resume starts a rate check. It also places
 * callbacks on the shared ApiClient, which the destructor takes back. Most other methods forward
 * to the part that owns the value, so no second copy has to be kept in step.
 */
#include "state/app_state.h"

#include "data/api_client.h"
#include "services/confirmed_intents.h"
#include "state/device_settings.h"
#include "state/expiry_state.h"
#include "state/market_rate.h"
#include "state/record_changes.h"
#include "state/session_keys.h"
#include "state/session_state.h"
#include "state/sync_state.h"
#include "state/work_shift.h"
#include "utils/async.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcState, "velmar.state")

AppState::AppState(ApiClient &api, AppDatabase &db, CredentialStore &credentials, Clock &clock, QObject *parent)
    : AppState(api, db, credentials, clock, nullptr, nullptr, parent)
{ }

AppState::AppState(ApiClient &api, AppDatabase &db, CredentialStore &credentials, Clock &clock,
    ConnectivityMonitor &connectivity, AppLifecycle &lifecycle, QObject *parent)
    : AppState(api, db, credentials, clock, &connectivity, &lifecycle, parent)
{ }

// Both public constructors end here; the shorter one passes null for the monitor and the
// lifecycle. Members are initialised in the order the class declares them, whatever the order of
// this list, so m_session, m_settings and m_syncState must be declared before the parts whose
// initialisers dereference them. RateState gets a function rather than a flag for the online
// state, so it reads the current value whenever it asks.
AppState::AppState(ApiClient &api, AppDatabase &db, CredentialStore &credentials, Clock &clock,
    ConnectivityMonitor *connectivity, AppLifecycle *lifecycle, QObject *parent)
    : QObject(parent)
    , m_api(api)
    , m_db(db)
    , m_clock(clock)
    , m_session(std::make_unique<SessionState>(api, credentials))
    , m_settings(std::make_unique<DeviceSettings>())
    , m_syncState(std::make_unique<SyncState>(api, db, clock, *m_session, connectivity, lifecycle))
    , m_expiry(std::make_unique<ExpiryState>(db, m_syncState->service(), clock))
    , m_shift(std::make_unique<WorkShiftState>(api, *m_session, clock))
    , m_rates(std::make_unique<RateState>(
          api, *m_session, *m_settings, clock, [sync = m_syncState.get()] { return sync->isOnline(); }))
    , m_recordChanges(std::make_unique<RecordChanges>(api))
    , m_intents(std::make_unique<ConfirmedIntents>(api))
{
    // Each part's change is the state's change.
    connect(m_session.get(), &SessionState::changed, this, &AppState::changed);
    connect(m_settings.get(), &DeviceSettings::changed, this, &AppState::changed);
    connect(m_syncState.get(), &SyncState::changed, this, &AppState::changed);
    connect(m_expiry.get(), &ExpiryState::changed, this, &AppState::changed);
    connect(m_shift.get(), &WorkShiftState::changed, this, &AppState::changed);
    connect(m_rates.get(), &RateState::changed, this, &AppState::changed);
    // The hook returns the refresh task instead of starting it on the side, so the sync code can
    // wait for it. It holds a plain pointer to m_expiry and must not be called once that part is
    // destroyed.
    m_syncState->setAfterPull([expiry = m_expiry.get()] { return expiry->refresh(); });
    // A slot returns nothing and cannot be awaited, so the task is handed to spawn together with a
    // text that names it.
    connect(m_syncState.get(), &SyncState::reconnected, this,
        [this] { spawn(maybeCheckMarketRate(), QStringLiteral("market rate after reconnection")); });
    // The two tasks are started one after the other, but the rate check does not wait for the
    // features to finish loading.
    connect(m_syncState.get(), &SyncState::resumed, this, [this] {
        spawn(loadFeatures(), QStringLiteral("features after resume"));
        spawn(maybeCheckMarketRate(), QStringLiteral("market rate after resume"));
    });

    // These callbacks capture this, while the ApiClient is only borrowed and can outlive this
    // object. Each one is a single slot: a second AppState on the same client would replace them,
    // and destroying either would clear them for both.
    m_api.onRefresh = [this]() { return refreshSession(); };
    m_api.onUnauthorized = [this]() { handleUnauthorized(); };
    m_syncState->followTillWrites();
}

AppState::~AppState()
{
    // Sync is shut down first, while every part and callback still exists. The callbacks are then
    // emptied before the members go, because a later reply in the ApiClient would otherwise call
    // into a destroyed object.
    dispose();
    m_api.onRefresh = nullptr;
    m_api.onUnauthorized = nullptr;
    m_api.onWriteAccepted = nullptr;
}

void AppState::dispose()
{
    m_syncState->dispose();
}

void AppState::holdUntilFirstFrame()
{
    // Pairs with firstFrameShown, which requeues the outbox and releases the keyring. A caller
    // that holds must make that second call, or the keyring stays held.
    m_session->holdKeyring();
    m_syncState->holdOutboxRequeue();
}

void AppState::firstFrameShown()
{
    // The order is fixed here: the outbox is requeued before connectivity is watched, and the
    // keyring is released last.
    m_syncState->requeueOutbox(true);
    m_syncState->watchConnectivity();
    m_session->releaseKeyring();
}

// ----- the parts' own values -----

SyncService &AppState::sync() const
{
    return m_syncState->service();
}

OfflineRepository &AppState::offline() const
{
    return m_syncState->offline();
}

PosCatalogStore &AppState::posCatalog() const
{
    return m_syncState->posCatalog();
}

WriteAheadWriter &AppState::writer() const
{
    return m_syncState->writer();
}

std::shared_ptr<ConfirmedIntent> AppState::confirmIntent(IntentTexts texts)
{
    // The intent receives the user and company as they are at this moment; the texts are moved in,
    // so they must not be read afterwards.
    return m_intents->begin(std::move(texts), m_session->userId(), m_session->companyId());
}

WriterSession AppState::writerSession() const
{
    // Gathers values from three parts into one snapshot. A later change of shift or connection
    // does not reach a WriterSession already handed out, so take a new one for each piece of work.
    return WriterSession { m_session->companyId(), m_session->userId(), m_shift->workShiftId(),
        m_syncState->isOnline() };
}

Timers &AppState::timers() const
{
    return m_syncState->timers();
}

void AppState::setTimers(Timers &timers)
{
    m_syncState->setTimers(timers);
}

bool AppState::isOnline() const
{
    return m_syncState->isOnline();
}

bool AppState::syncing() const
{
    return m_syncState->syncing();
}

std::optional<QString> AppState::syncMessage() const
{
    return m_syncState->syncMessage();
}

bool AppState::syncFailed() const
{
    return m_syncState->syncFailed();
}

QString AppState::pullProgressText(const PullProgress &progress)
{
    return SyncState::pullProgressText(progress);
}

QString AppState::rowsWaitingText(qint64 count, qint64 answersLost)
{
    return SyncState::rowsWaitingText(count, answersLost);
}

const std::optional<QString> &AppState::userName() const
{
    // This is a reference into the session, not a copy. A caller that needs the old value across a
    // login, logout or co_await should copy it first.
    return m_session->userName();
}

const std::optional<QString> &AppState::role() const
{
    return m_session->role();
}

const std::optional<QString> &AppState::userId() const
{
    return m_session->userId();
}

const std::optional<QString> &AppState::companyId() const
{
    return m_session->companyId();
}

bool AppState::restoring() const
{
    return m_session->restoring();
}

bool AppState::silentRefreshing() const
{
    return m_session->silentRefreshing();
}

const std::optional<QString> &AppState::refreshToken() const
{
    return m_session->refreshToken();
}

bool AppState::platformStoreEnabled() const
{
    return m_session->platformStoreEnabled();
}

const std::optional<QString> &AppState::savedPhone() const
{
    return m_session->savedPhone();
}

const std::optional<QString> &AppState::savedPassword() const
{
    return m_session->savedPassword();
}

bool AppState::autoLogin() const
{
    return m_session->autoLogin();
}

bool AppState::isAuthenticated() const
{
    return m_session->isAuthenticated();
}

bool AppState::isManagement() const
{
    return m_session->isManagement();
}

bool AppState::isDriver() const
{
    return m_session->isDriver();
}

bool AppState::isPlatformAuthor() const
{
    return m_session->isPlatformAuthor();
}

const std::optional<QString> &AppState::workShiftId() const
{
    return m_shift->workShiftId();
}

const std::optional<QDateTime> &AppState::workShiftStartedAt() const
{
    return m_shift->workShiftStartedAt();
}

bool AppState::shiftPromptRequested() const
{
    return m_shift->shiftPromptRequested();
}

bool AppState::ratePromptPending() const
{
    return m_rates->ratePromptPending();
}

const std::optional<MarketRatePrompt> &AppState::marketRatePrompt() const
{
    return m_rates->marketRatePrompt();
}

bool AppState::rateCheckRunning() const
{
    return m_rates->rateCheckRunning();
}

const ExpirySummary &AppState::expirySummary() const
{
    return m_expiry->expirySummary();
}

bool AppState::showUsdPrice() const
{
    return m_settings->showUsdPrice();
}

bool AppState::showRailLabels() const
{
    return m_settings->showRailLabels();
}

const QString &AppState::scannerCamera() const
{
    return m_settings->scannerCamera();
}

bool AppState::isRatePromptEnabled() const
{
    return m_settings->isRatePromptEnabled();
}

// ----- what the parts do on their own -----

QCoro::Task<> AppState::runSync(bool silent)
{
    // Returns the part's own task without wrapping it in another coroutine, so the caller awaits
    // that work directly and receives any exception it ends with. The other forwarded tasks below
    // work the same way.
    return m_syncState->runSync(silent);
}

QCoro::Task<> AppState::runFreshSync()
{
    return m_syncState->runFreshSync();
}

QCoro::Task<> AppState::syncAfterWrite()
{
    return m_syncState->syncAfterWrite();
}

void AppState::didChangeAppLifecycleState(AppLifecycleState state)
{
    // Feeds a lifecycle state in by hand. Should SyncState answer with its resumed signal, the
    // slot connected in the constructor reloads the features and checks the rate.
    m_syncState->didChangeAppLifecycleState(state);
}

QCoro::Task<> AppState::loadFeatures()
{
    return m_session->loadFeatures();
}

QCoro::Task<> AppState::forgetSavedPassword()
{
    return m_session->forgetSavedPassword();
}

QCoro::Task<> AppState::setUserProfileName(std::optional<QString> name)
{
    // The name is taken by value and moved on, which spares a copy; do not read it after this
    // call.
    return m_session->setProfileName(std::move(name));
}

QCoro::Task<> AppState::loadCurrentWorkShift(ShiftPromptPolicy prompt)
{
    return m_shift->loadCurrent(prompt);
}

QCoro::Task<> AppState::startWorkShift(std::optional<QString> note)
{
    return m_shift->start(std::move(note));
}

QCoro::Task<QJsonObject> AppState::endWorkShift(std::optional<QString> note)
{
    // Unlike starting a shift, ending one yields a JSON object, which the caller receives as the
    // result of the await.
    return m_shift->end(std::move(note));
}

void AppState::consumeShiftPrompt()
{
    m_shift->consumePrompt();
}

QCoro::Task<> AppState::maybeCheckMarketRate()
{
    // Besides direct callers, the reconnected and resumed slots come through here, so calls can
    // follow each other closely; whether a check is due is left to RateState.
    return m_rates->maybeCheck();
}

void AppState::consumeRatePrompt()
{
    m_rates->consumePrompt();
}

QCoro::Task<> AppState::recomputeExpiry(bool refreshConfig)
{
    return m_expiry->recompute(refreshConfig);
}

QCoro::Task<> AppState::setScannerCamera(QString value)
{
    return m_settings->setScannerCamera(std::move(value));
}

QCoro::Task<> AppState::setShowUsdPrice(bool value)
{
    // A change reaches listeners through DeviceSettings::changed, which the constructor relays, so
    // nothing is emitted here.
    return m_settings->setShowUsdPrice(value);
}

QCoro::Task<> AppState::setShowRailLabels(bool value)
{
    return m_settings->setShowRailLabels(value);
}

QCoro::Task<> AppState::setRatePromptEnabled(bool value)
{
    return m_settings->setRatePromptEnabled(value);
}
