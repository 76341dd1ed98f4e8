#include "state/app_state.h"

#include "data/api_client.h"
#include "data/api_exception.h"
#include "data/database.h"
#include "format.h"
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
        setWorkShift(optionalText(shift.value(QStringLiteral("id"))),
                     optionalText(shift.value(QStringLiteral("startedAt"))));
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
