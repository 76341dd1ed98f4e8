/*
 * Holds three display and scanner settings in memory over QSettings, and reads the rate prompt's
 * switch straight from QSettings. load() fills the members; the setters for those three update the
 * member, store it and then emit, so a listener already sees the new value. kept() and putBack()
 * carry values across a clearing of the preferences.
 */
#include "state/device_settings.h"

#include "state/session_keys.h"

#include <QSettings>

void DeviceSettings::load()
{
    QSettings settings;
    m_showUsdPrice = settings.value(storage::kShowUsdPrice, false).toBool();
    m_showRailLabels = settings.value(storage::kShowRailLabels, true).toBool();
    m_scannerCamera = settings.value(storage::kScannerCamera, QStringLiteral("back")).toString();
}

QCoro::Task<> DeviceSettings::setScannerCamera(QString value)
{
    if (value == m_scannerCamera)
        co_return;
    m_scannerCamera = value;
    QSettings().setValue(storage::kScannerCamera, value);
    emit changed();
}

QCoro::Task<> DeviceSettings::setShowUsdPrice(bool value)
{
    if (value == m_showUsdPrice)
        co_return;
    m_showUsdPrice = value;
    QSettings().setValue(storage::kShowUsdPrice, value);
    emit changed();
}

QCoro::Task<> DeviceSettings::setShowRailLabels(bool value)
{
    if (value == m_showRailLabels)
        co_return;
    m_showRailLabels = value;
    QSettings().setValue(storage::kShowRailLabels, value);
    emit changed();
}

QCoro::Task<> DeviceSettings::setRatePromptEnabled(bool value)
{
    QSettings().setValue(storage::kMarketRatePromptEnabled, value);
    co_return;
}

bool DeviceSettings::isRatePromptEnabled() const
{
    return QSettings().value(storage::kMarketRatePromptEnabled, true).toBool();
}

DeviceSettings::Kept DeviceSettings::kept() const
{
    // The rate switch is taken as a raw QVariant without a default, so that never stored stays
    // distinct from a stored false.
    return Kept { m_showUsdPrice, m_showRailLabels, QSettings().value(storage::kMarketRatePromptEnabled) };
}

void DeviceSettings::putBack(const Kept &kept) const
{
    QSettings settings;
    // After a clearing, false needs no write: load() reads a missing key as false.
    if (kept.showUsdPrice)
        settings.setValue(storage::kShowUsdPrice, true);
    settings.setValue(storage::kShowRailLabels, kept.showRailLabels);
    if (kept.ratePromptEnabled.isValid())
        settings.setValue(storage::kMarketRatePromptEnabled, kept.ratePromptEnabled);
}
