// The device's own settings, kept in the preferences.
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
