#pragma once

// Expiry alerts worked out on the device from the local catalog cache, without the server: the
// company's settings as the sync keeps them in the meta store, the status of one product, and the
// summary over every active cached product. Days are local calendar days.

#include "services/expiry_types.h"
#include "utils/clock.h"

#include <QCoroTask>
#include <QDate>
#include <QDateTime>

#include <optional>

class AppDatabase;

// The company's expiry alert settings as kept locally. Only load() builds one.
class ExpiryConfig
{
public:
    // Reads "expiry_enabled", "expiry_threshold_pct" and "expiry_fallback_days". Bad values take
    // their defaults and out-of-range ones are clamped; a failure of the database reaches the caller.
    static QCoro::Task<ExpiryConfig> load(AppDatabase &db);
    // The same rules over values already read (none: the key is absent).
    static ExpiryConfig fromStored(const std::optional<QString> &enabled,
        const std::optional<QString> &thresholdPercent, const std::optional<QString> &fallbackDays);

    bool enabled() const { return m_enabled; }
    // 1 to 100: the warning window as a share of the shelf life.
    int thresholdPercent() const { return m_thresholdPercent; }
    // 1 to 365: the warning window when the shelf life is unknown.
    int fallbackDays() const { return m_fallbackDays; }

private:
    ExpiryConfig(bool enabled, int thresholdPercent, int fallbackDays)
        : m_enabled(enabled), m_thresholdPercent(thresholdPercent), m_fallbackDays(fallbackDays)
    { }

    bool m_enabled;
    int m_thresholdPercent;
    int m_fallbackDays;
};

class ExpiryService
{
public:
    ExpiryService() = delete;

    // The status of one product today. A product is expiring from the day that lies "window" days
    // before its expiry day up to and including the expiry day, and expired from the day after.
    static ExpiryStatus statusFor(std::optional<QDateTime> expiryDate, int fallbackDays,
        std::optional<QDateTime> productionDate, int thresholdPercent, const Clock &clock = Clock::system());
    // Every active cached product that is expiring or expired today; the disabled summary when the
    // company has switched alerts off. A failure of the database reaches the caller.
    static QCoro::Task<ExpirySummary> summarize(AppDatabase &db, const Clock &clock = Clock::system());

    // The local calendar day of a stored date-time.
    static QDate dayOf(const QDateTime &value);
};
