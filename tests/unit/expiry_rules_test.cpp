// The expiry rules over the local cache: the settings read back from the meta store, the status of one
// product by calendar day, and the summary over the active cached products.
#include "data/database.h"
#include "services/expiry_service.h"
#include "support/test_support.h"
#include "utils/clock.h"

#include <QDate>
#include <QTimeZone>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

using testing_support::await;

namespace {

// Every test here runs in a zone with daylight-saving time: a day across the change is 23 or 25
// hours long, and counting days as elapsed time over 24 hours would be a day off.
const bool kBerlinTime = [] {
    // The last argument of setenv replaces a TZ the environment already holds, and tzset makes the
    // C library read the new value. This constant stands above the other definitions because
    // initialisers in one file run in order of definition, so the zone is set before a date here
    // is built.
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    return true;
}();

// Builds a local time, since QDateTime without a zone uses the system's. The hour defaults to
// noon; rows that probe the edge of a day pass 0, 8 or 23 instead.
QDateTime at(int year, int month, int day, int hour = 12)
{
    return QDateTime(QDate(year, month, day), QTime(hour, 0));
}

// Local midnight, wrapped in an optional so that a date and std::nullopt can fill the same table
// column.
std::optional<QDateTime> day(int year, int month, int day)
{
    return QDateTime(QDate(year, month, day), QTime(0, 0));
}

// One row of the status table. The name becomes the suffix of the test's name, so it must be
// unique in the table and hold only letters, digits and underscores.
struct StatusCase {
    const char *name;
    std::optional<QDateTime> production;
    std::optional<QDateTime> expiry;
    int fallbackDays;
    int thresholdPercent;
    QDateTime today;
    ExpiryStatus expected;
};

class ExpiryStatusTable : public ::testing::TestWithParam<StatusCase>
{
};

TEST_P(ExpiryStatusTable, ClassifiesByCalendarDay)
{
    const StatusCase &c = GetParam();
    // The clock is fixed at the row's moment, so the result doesn't depend on the day the tests
    // run.
    FakeClock clock(c.today);
    // For YearWindowOpens, 1 January to 31 December 2024 is 365 days, 10 % of that rounds up to
    // 37, and 31 December less 37 days is 24 November, the first expiring day. A production date
    // on or after the expiry gives no shelf life, so the fallback counts: 30 June less 3 days is
    // 27 June. Both sides are compared as text, which relies on the three texts being distinct, as
    // the next test pins.
    EXPECT_EQ(toString(ExpiryService::statusFor(c.expiry, c.fallbackDays, c.production, c.thresholdPercent, clock)),
        toString(c.expected));
}

// A year's shelf life at 10 % warns 37 days ahead (the ceiling of 36.5); five days warn one day ahead;
// without a production date the fallback days apply, eight days counting the expiry day.
INSTANTIATE_TEST_SUITE_P(Rules, ExpiryStatusTable,
    ::testing::Values(
        StatusCase { "NoExpiryDate", day(2024, 1, 1), std::nullopt, 7, 10, at(2024, 6, 1), ExpiryStatus::none },
        StatusCase {
            "YearBeforeWindow", day(2024, 1, 1), day(2024, 12, 31), 7, 10, at(2024, 11, 23), ExpiryStatus::none },
        StatusCase {
            "YearWindowOpens", day(2024, 1, 1), day(2024, 12, 31), 7, 10, at(2024, 11, 24), ExpiryStatus::expiring },
        StatusCase {
            "YearExpiryDay", day(2024, 1, 1), day(2024, 12, 31), 7, 10, at(2024, 12, 31, 23), ExpiryStatus::expiring },
        StatusCase {
            "YearDayAfter", day(2024, 1, 1), day(2024, 12, 31), 7, 10, at(2025, 1, 1, 0), ExpiryStatus::expired },
        StatusCase { "FiveDaysBefore", day(2024, 3, 1), day(2024, 3, 6), 7, 10, at(2024, 3, 4), ExpiryStatus::none },
        StatusCase {
            "FiveDaysWindowOfOne", day(2024, 3, 1), day(2024, 3, 6), 7, 10, at(2024, 3, 5), ExpiryStatus::expiring },
        StatusCase {
            "ThreeDaysAtTenPercent", day(2024, 3, 1), day(2024, 3, 4), 7, 10, at(2024, 3, 2), ExpiryStatus::none },
        StatusCase {
            "ThreeDaysWindowDay", day(2024, 3, 1), day(2024, 3, 4), 7, 10, at(2024, 3, 3), ExpiryStatus::expiring },
        StatusCase { "FallbackBefore", std::nullopt, day(2024, 6, 30), 7, 10, at(2024, 6, 22), ExpiryStatus::none },
        StatusCase {
            "FallbackFirstDay", std::nullopt, day(2024, 6, 30), 7, 10, at(2024, 6, 23), ExpiryStatus::expiring },
        StatusCase {
            "SameDayUsesFallback", day(2024, 6, 30), day(2024, 6, 30), 7, 10, at(2024, 6, 23), ExpiryStatus::expiring },
        StatusCase { "ProductionAfterExpiryUsesFallback", day(2024, 7, 5), day(2024, 6, 30), 3, 10, at(2024, 6, 26),
            ExpiryStatus::none },
        StatusCase { "ProductionAfterExpiryWindow", day(2024, 7, 5), day(2024, 6, 30), 3, 10, at(2024, 6, 27),
            ExpiryStatus::expiring },
        // Twenty calendar days across the spring change (29 March 2026) are 479 hours: the shelf life
        // is still 20 days, so at 100 % the window opens on the production day.
        StatusCase { "ShelfLifeAcrossDaylightSaving", day(2026, 3, 20), day(2026, 4, 9), 7, 100, at(2026, 3, 20, 8),
            ExpiryStatus::expiring },
        StatusCase { "DayBeforeShelfLifeWindow", day(2026, 3, 20), day(2026, 4, 9), 7, 100, at(2026, 3, 19, 23),
            ExpiryStatus::none }),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ExpiryStatus, TextFormNamesTheValue)
{
    // The text carries the type's name as well as the value's, so renaming either changes it.
    EXPECT_EQ(toString(ExpiryStatus::none), QStringLiteral("ExpiryStatus.none"));
    EXPECT_EQ(toString(ExpiryStatus::expiring), QStringLiteral("ExpiryStatus.expiring"));
    EXPECT_EQ(toString(ExpiryStatus::expired), QStringLiteral("ExpiryStatus.expired"));
}

// One row of stored settings and what they should load as. A nullopt leaves its key unwritten,
// which is how a missing setting is tested.
struct ConfigCase {
    const char *name;
    std::optional<QString> enabled;
    std::optional<QString> threshold;
    std::optional<QString> fallback;
    bool expectEnabled;
    int expectThreshold;
    int expectFallback;
};

class ExpiryConfigTable : public ::testing::TestWithParam<ConfigCase>
{
};

TEST_P(ExpiryConfigTable, ReadsStoredSettingsWithDefaultsAndLimits)
{
    const ConfigCase &c = GetParam();
    // The database file lives in this folder, so the folder is declared first: locals are
    // destroyed in reverse order, and the database goes before it.
    testing_support::TempFolder folder;
    AppDatabase db(folder.file(QStringLiteral("employee_app.sqlite")));
    // Each write is awaited before the next step, so the load below starts only once the settings
    // are stored.
    if (c.enabled)
        await(db.setMeta(QStringLiteral("expiry_enabled"), *c.enabled));
    if (c.threshold)
        await(db.setMeta(QStringLiteral("expiry_threshold_pct"), *c.threshold));
    if (c.fallback)
        await(db.setMeta(QStringLiteral("expiry_fallback_days"), *c.fallback));
    const ExpiryConfig config = await(ExpiryConfig::load(db));
    EXPECT_EQ(config.enabled(), c.expectEnabled);
    EXPECT_EQ(config.thresholdPercent(), c.expectThreshold);
    EXPECT_EQ(config.fallbackDays(), c.expectFallback);
}

// A missing switch means on, but a stored one is on only for the exact text "true", so "TRUE"
// turns alerts off. Whole numbers out of range are clamped: the percentage to 1 to 100 and the
// fallback to 1 to 365 days. Text that isn't a whole number gives the default instead, so "12.5"
// loads as 10, not 12.
INSTANTIATE_TEST_SUITE_P(Settings, ExpiryConfigTable,
    ::testing::Values(ConfigCase { "Absent", std::nullopt, std::nullopt, std::nullopt, true, 10, 7 },
        ConfigCase { "Off", QStringLiteral("false"), std::nullopt, std::nullopt, false, 10, 7 },
        ConfigCase { "AnythingButTrueIsOff", QStringLiteral("TRUE"), std::nullopt, std::nullopt, false, 10, 7 },
        ConfigCase { "ZerosClampUp", QStringLiteral("true"), QStringLiteral("0"), QStringLiteral("0"), true, 1, 1 },
        ConfigCase {
            "LargeClampDown", QStringLiteral("true"), QStringLiteral("250"), QStringLiteral("1000"), true, 100, 365 },
        ConfigCase { "NotWholeNumbers", std::nullopt, QStringLiteral("12.5"), QStringLiteral("abc"), true, 10, 7 },
        ConfigCase { "Letters", std::nullopt, QStringLiteral("abc"), QStringLiteral("14"), true, 10, 14 }),
    [](const auto &info) { return std::string(info.param.name); });

// GoogleTest builds a new fixture for each test, so folder, database, clock and delta start
// afresh. addProduct only collects rows in the delta; a test must await applyCatalogDelta before
// it asks for a summary, or the cache holds none of them.
class ExpirySummaryTest : public ::testing::Test
{
protected:
    void addProduct(const QString &id, std::optional<QDateTime> expiry, bool active = true,
        std::optional<QDateTime> production = std::nullopt)
    {
        CachedProduct row;
        row.id = id;
        row.name = QStringLiteral("صنف ") + id;
        row.expiryDate = expiry;
        row.productionDate = production;
        row.isActive = active;
        delta.products.append(row);
    }

    testing_support::TempFolder folder;
    // Its initialiser uses the folder, so it must stay declared after it.
    AppDatabase db { folder.file(QStringLiteral("employee_app.sqlite")) };
    FakeClock clock { at(2026, 3, 10) };
    CatalogDelta delta;
};

TEST_F(ExpirySummaryTest, ListsExpiringAndExpiredByDaysLeft)
{
    addProduct(QStringLiteral("in12"), day(2026, 3, 22), true, day(2025, 3, 22)); // a year: 37-day window
    addProduct(QStringLiteral("gone5"), day(2026, 3, 5));
    addProduct(QStringLiteral("today"), day(2026, 3, 10));
    addProduct(QStringLiteral("in3"), day(2026, 3, 13));
    addProduct(QStringLiteral("gone1"), day(2026, 3, 9));
    // 175 days ahead, far beyond the seven fallback days that apply without a production date.
    addProduct(QStringLiteral("far"), day(2026, 9, 1));
    addProduct(QStringLiteral("none"), std::nullopt);
    // Long past its date, so it would be a third expired product if the active flag were ignored.
    addProduct(QStringLiteral("inactive"), day(2026, 1, 1), false);
    await(db.applyCatalogDelta(delta));

    // No setting was written, so the defaults apply: alerts on, 10 %, seven days.
    const ExpirySummary summary = await(ExpiryService::summarize(db, clock));
    EXPECT_TRUE(summary.enabled);
    EXPECT_EQ(summary.expiredCount, 2);
    EXPECT_EQ(summary.expiringCount, 3);
    QList<int> days;
    QStringList ids;
    for (const ExpiringProduct &item : summary.items) {
        days.append(item.daysLeft);
        ids.append(item.product.id);
        // The expiry day itself has zero days left and still counts as expiring; only a negative
        // number is expired.
        EXPECT_EQ(item.status, item.daysLeft < 0 ? ExpiryStatus::expired : ExpiryStatus::expiring)
            << item.product.id.toStdString();
    }
    // The rows were added out of order, so this also checks the sorting: longest expired first,
    // furthest expiry last.
    EXPECT_EQ(days, (QList<int> { -5, -1, 0, 3, 12 }));
    EXPECT_EQ(ids,
        (QStringList { QStringLiteral("gone5"), QStringLiteral("gone1"), QStringLiteral("today"), QStringLiteral("in3"),
            QStringLiteral("in12") }));
}

TEST_F(ExpirySummaryTest, DaysLeftCountCalendarDaysAcrossDaylightSaving)
{
    // From this midnight to that of 5 April is ten calendar days but only 239 hours, because the
    // clock goes forward on 29 March; whole days of elapsed time would give 9.
    clock.set(at(2026, 3, 26, 0));
    // The year of shelf life opens a 37-day window; with the seven fallback days a product ten
    // days away would not be listed.
    addProduct(QStringLiteral("after-change"), day(2026, 4, 5), true, day(2025, 4, 5));
    await(db.applyCatalogDelta(delta));
    const ExpirySummary summary = await(ExpiryService::summarize(db, clock));
    // An assertion that ends the test, because first() must not be called on an empty list.
    ASSERT_EQ(summary.items.size(), 1);
    EXPECT_EQ(summary.items.first().daysLeft, 10);
}

TEST_F(ExpirySummaryTest, AlertsOffGiveTheDisabledSummary)
{
    // Expired nine days before the fixture's clock, so the summary would not be empty if the
    // switch were ignored.
    addProduct(QStringLiteral("gone"), day(2026, 3, 1));
    await(db.applyCatalogDelta(delta));
    await(db.setMeta(QStringLiteral("expiry_enabled"), QStringLiteral("false")));
    EXPECT_EQ(await(ExpiryService::summarize(db, clock)), ExpirySummary::disabled());
}

TEST_F(ExpirySummaryTest, NothingInItsWindowIsAnEnabledEmptySummary)
{
    // A product is cached, so the empty result comes from its date lying outside the window and
    // not from an empty cache.
    addProduct(QStringLiteral("far"), day(2027, 1, 1));
    await(db.applyCatalogDelta(delta));
    EXPECT_EQ(await(ExpiryService::summarize(db, clock)), ExpirySummary::empty());
}

TEST_F(ExpirySummaryTest, DatabaseFailureReachesTheCaller)
{
    // With the database shut down, the error must come out of await as an exception, not pass for
    // an empty summary.
    db.shutdown();
    EXPECT_THROW(await(ExpiryService::summarize(db, clock)), StateError);
}

} // namespace
