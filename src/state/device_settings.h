#pragma once

// The device's own settings, kept in the preferences: they stay when a user signs out.

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QVariant>

class DeviceSettings : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    bool showUsdPrice() const { return m_showUsdPrice; }
    bool showRailLabels() const { return m_showRailLabels; }
    // "back" or "front".
    const QString &scannerCamera() const { return m_scannerCamera; }

    // Reads the stored values; one never stored keeps its default.
    void load();

    // Each stores a changed value and tells `changed`; the same value again does nothing.
    QCoro::Task<> setScannerCamera(QString value);
    QCoro::Task<> setShowUsdPrice(bool value);
    QCoro::Task<> setShowRailLabels(bool value);
    // Read from the preferences at each call: a sign-out keeps it there.
    QCoro::Task<> setRatePromptEnabled(bool value);
    bool isRatePromptEnabled() const;

    // What a sign-out keeps of the preferences it clears: taken before, written back after.
    struct Kept {
        bool showUsdPrice = false;
        bool showRailLabels = true;
        QVariant ratePromptEnabled; // invalid when never stored
    };
    Kept kept() const;
    void putBack(const Kept &kept) const;

signals:
    void changed();

private:
    bool m_showUsdPrice = false;
    bool m_showRailLabels = true;
    QString m_scannerCamera = QStringLiteral("back");
};
