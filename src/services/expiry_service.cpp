#include "services/expiry_service.h"

#include "data/database.h"
#include "data/database_catalog.h"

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

// Days are counted on the calendar (QDate), not as elapsed time over 24 hours: a span across a
// daylight-saving change is one hour short or long, which would drop or add a whole day.
ExpiryStatus ExpiryService::statusFor(std::optional<QDateTime> expiryDate, int fallbackDays,
    std::optional<QDateTime> productionDate, int thresholdPercent, const Clock &clock)
{
    if (!expiryDate || !expiryDate->isValid())
        return ExpiryStatus::none;
    const QDate today = clock.now().toLocalTime().date();
    const QDate expiryDay = dayOf(*expiryDate);
    if (today > expiryDay)
        return ExpiryStatus::expired;

    qint64 window = fallbackDays;
    if (productionDate && productionDate->isValid()) {
        const qint64 shelfLife = dayOf(*productionDate).daysTo(expiryDay);
        if (shelfLife > 0)
            window = std::max<qint64>(1, qint64(std::ceil(double(shelfLife * thresholdPercent) / 100.0)));
    }
    if (today < expiryDay.addDays(-window))
        return ExpiryStatus::none;
    return ExpiryStatus::expiring;
}

namespace {
QCoro::Task<ExpirySummary> summarizeProducts(AppDatabase *db, const Clock *clock)
{
    auto loading = ExpiryConfig::load(*db);
    const ExpiryConfig config = co_await std::move(loading);
    if (!config.enabled())
        co_return ExpirySummary::disabled();

    auto reading = db->activeProducts();
    const QList<CachedProduct> products = co_await std::move(reading);
    const QDate today = clock->now().toLocalTime().date();
    ExpirySummary summary;
    for (const CachedProduct &product : products) {
        const ExpiryStatus status = ExpiryService::statusFor(
            product.expiryDate, config.fallbackDays(), product.productionDate, config.thresholdPercent(), *clock);
        if (status == ExpiryStatus::none)
            continue;
        const int daysLeft = int(today.daysTo(ExpiryService::dayOf(*product.expiryDate)));
        summary.items.append(ExpiringProduct { product, daysLeft, status });
        if (status == ExpiryStatus::expired)
            ++summary.expiredCount;
        else
            ++summary.expiringCount;
    }
    std::stable_sort(summary.items.begin(), summary.items.end(),
        [](const ExpiringProduct &a, const ExpiringProduct &b) { return a.daysLeft < b.daysLeft; });
    co_return summary;
}
} // namespace

QCoro::Task<ExpirySummary> ExpiryService::summarize(AppDatabase &db, const Clock &clock)
{
    return summarizeProducts(&db, &clock);
}
