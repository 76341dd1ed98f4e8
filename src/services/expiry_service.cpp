#include "services/expiry_service.h"

#include "data/database.h"
#include "data/database_catalog.h"

#include <QHash>

#include <algorithm>
#include <cmath>

namespace {
std::optional<qint64> wholeNumber(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    bool ok = false;
    const qint64 value = text->trimmed().toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

int clampedSetting(const std::optional<QString> &text, int fallback, int low, int high)
{
    return int(std::clamp<qint64>(wholeNumber(text).value_or(fallback), low, high));
}
} // namespace

QString toString(ExpiryStatus status)
{
    switch (status) {
    case ExpiryStatus::none:
        return QStringLiteral("ExpiryStatus.none");
    case ExpiryStatus::expiring:
        return QStringLiteral("ExpiryStatus.expiring");
    case ExpiryStatus::expired:
        return QStringLiteral("ExpiryStatus.expired");
    }
    return {};
}

ExpiryConfig ExpiryConfig::fromStored(const std::optional<QString> &enabled,
    const std::optional<QString> &thresholdPercent, const std::optional<QString> &fallbackDays)
{
    return ExpiryConfig(!enabled || *enabled == QLatin1String("true"), clampedSetting(thresholdPercent, 10, 1, 100),
        clampedSetting(fallbackDays, 7, 1, 365));
}

QCoro::Task<ExpiryConfig> ExpiryConfig::load(AppDatabase &db)
{
    return db.run([](SQLite::Database &connection) {
        const std::optional<QString> enabled = readMeta(connection, QStringLiteral("expiry_enabled"));
        const std::optional<QString> threshold = readMeta(connection, QStringLiteral("expiry_threshold_pct"));
        const std::optional<QString> fallback = readMeta(connection, QStringLiteral("expiry_fallback_days"));
        return fromStored(enabled, threshold, fallback);
    });
}

QDate ExpiryService::dayOf(const QDateTime &value)
{
    return value.toLocalTime().date();
}

namespace {
// Days are counted on the calendar (QDate), not as elapsed time over 24 hours: a span across a
// daylight-saving change is one hour short or long, which would drop or add a whole day.
ExpiryStatus statusOnDays(
    QDate today, QDate expiryDay, int fallbackDays, std::optional<QDate> productionDay, int thresholdPercent)
{
    if (today > expiryDay)
        return ExpiryStatus::expired;
    qint64 window = fallbackDays;
    if (productionDay) {
        const qint64 shelfLife = productionDay->daysTo(expiryDay);
        if (shelfLife > 0)
            window = std::max<qint64>(1, qint64(std::ceil(double(shelfLife * thresholdPercent) / 100.0)));
    }
    if (today < expiryDay.addDays(-window))
        return ExpiryStatus::none;
    return ExpiryStatus::expiring;
}

// The local calendar day of a stored time (seconds since the epoch, read back as local time, as the
// database hands out its dates). A catalog's dates repeat a lot, and turning a time into a local day
// is the costly part of a summary, so each distinct time is turned once.
class LocalDays
{
public:
    QDate of(qint64 seconds)
    {
        auto found = m_days.constFind(seconds);
        if (found != m_days.constEnd())
            return *found;
        const QDate day = QDateTime::fromSecsSinceEpoch(seconds).date();
        m_days.insert(seconds, day);
        return day;
    }

private:
    QHash<qint64, QDate> m_days;
};
} // namespace

ExpiryStatus ExpiryService::statusFor(std::optional<QDateTime> expiryDate, int fallbackDays,
    std::optional<QDateTime> productionDate, int thresholdPercent, const Clock &clock)
{
    if (!expiryDate || !expiryDate->isValid())
        return ExpiryStatus::none;
    const std::optional<QDate> productionDay
        = productionDate && productionDate->isValid() ? std::optional<QDate>(dayOf(*productionDate)) : std::nullopt;
    return statusOnDays(
        clock.now().toLocalTime().date(), dayOf(*expiryDate), fallbackDays, productionDay, thresholdPercent);
}

// The whole summary is one job on the database worker: it runs after every sync over a catalog of a
// hundred thousand products, and the UI thread only receives the result. Only active products with an
// expiry date are looked at, by their stored times; only those due are read whole.
QCoro::Task<ExpirySummary> ExpiryService::summarize(AppDatabase &db, const Clock &clock)
{
    // The day is read here, on the caller's thread: the worker does not touch the clock.
    const QDate today = clock.now().toLocalTime().date();
    return db.run([today](SQLite::Database &connection) {
        const std::optional<QString> enabled = readMeta(connection, QStringLiteral("expiry_enabled"));
        const std::optional<QString> threshold = readMeta(connection, QStringLiteral("expiry_threshold_pct"));
        const std::optional<QString> fallback = readMeta(connection, QStringLiteral("expiry_fallback_days"));
        const ExpiryConfig config = ExpiryConfig::fromStored(enabled, threshold, fallback);
        if (!config.enabled())
            return ExpirySummary::disabled();

        // What the stored times say of each product, kept in the order the rows come back.
        struct Verdict {
            ExpiryStatus status;
            int daysLeft;
        };
        QList<Verdict> verdicts;
        LocalDays days;
        const QList<CachedProduct> due = readActiveDatedProducts(
            connection, [&](std::optional<qint64> production, qint64 expiry) {
                const QDate expiryDay = days.of(expiry);
                const ExpiryStatus status = statusOnDays(today, expiryDay, config.fallbackDays(),
                    production ? std::optional<QDate>(days.of(*production)) : std::nullopt, config.thresholdPercent());
                if (status == ExpiryStatus::none)
                    return false;
                verdicts.append(Verdict { status, int(today.daysTo(expiryDay)) });
                return true;
            });

        ExpirySummary summary;
        summary.items.reserve(due.size());
        for (qsizetype i = 0; i < due.size() && i < verdicts.size(); ++i) {
            summary.items.append(ExpiringProduct { due[i], verdicts[i].daysLeft, verdicts[i].status });
            if (verdicts[i].status == ExpiryStatus::expired)
                ++summary.expiredCount;
            else
                ++summary.expiringCount;
        }
        std::stable_sort(summary.items.begin(), summary.items.end(),
            [](const ExpiringProduct &a, const ExpiringProduct &b) { return a.daysLeft < b.daysLeft; });
        return summary;
    });
}
