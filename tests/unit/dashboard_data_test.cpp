// The home dashboard and the sales report without their widgets: the changes against yesterday,
// the times and weekdays as shown, the layout rules of the widths, and the report's periods, label,
// key, picker filter and bar heights, also across a change of the clocks.
#include "format.h"
#include "services/dashboard_data.h"
#include "services/sales_report.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <ctime>

using testing_support::LocalZone;

namespace {

using dashboard_data::absDelta;
using dashboard_data::isUp;
using dashboard_data::pctDelta;

// A field the server left out. Reading a missing key from a QJsonObject gives this same undefined
// value, which is not the same as JSON null.
QJsonValue absent()
{
    return QJsonValue(QJsonValue::Undefined);
}

// Turns a table's C string into the optional that the delta functions return; nullptr means that
// no change is shown at all, unlike an empty text.
std::optional<QString> text(const char *utf8)
{
    if (!utf8)
        return std::nullopt;
    return QString::fromUtf8(utf8);
}

// ----- the changes against yesterday -----

TEST(DashboardChanges, PercentAndWholeChangesFollowTheRoundingRules)
{
    // The first value is today's and the second yesterday's; swapping them would flip every sign
    // below.
    struct Case {
        QJsonValue today;
        QJsonValue yesterday;
        const char *pct;
        const char *abs;
        bool up;
    };
    // The percentage uses the unrounded figures, the whole change the rounded ones: 5.4 against 5
    // is +8%, yet 5 − 5 = 0 leaves no whole change. A yesterday of 0 has no percentage, since it
    // would be the divisor. Text that isn't a plain number counts as 0, hence -100% against 40.
    // The sign follows the real direction even when the percentage rounds to nothing, so 99.6
    // against 100 gives "-0%" and counts as down.
    const Case cases[] = {
        { 500, 0, nullptr, "+500", true },
        { 150, 120, "+25%", "+30", true },
        { 90, 120, "-25%", "-30", false },
        { 120, 120, nullptr, nullptr, true },
        { 100.4, 100, "+0%", nullptr, true },
        { 99.6, 100, "-0%", nullptr, false },
        { 7, 5, "+40%", "+2", true },
        { 5, 7, "-29%", "-2", false },
        { 5.4, 5, "+8%", nullptr, true },
        { 2.5, 1, "+150%", "+2", true }, // halves away from zero: 3 − 1
        { QStringLiteral("1500"), 1000, "+50%", "+500", true },
        { QStringLiteral(" 1500 "), QStringLiteral("1000"), "+50%", "+500", true },
        { QStringLiteral("nan"), 40, "-100%", "-40", false },
        { QStringLiteral("inf"), 40, "-100%", "-40", false },
        { QStringLiteral("1,000"), 40, "-100%", "-40", false },
        { absent(), 40, "-100%", "-40", false },
        { QJsonValue(QJsonValue::Null), absent(), nullptr, nullptr, true },
        { 40, QStringLiteral("nan"), nullptr, "+40", true },
    };
    for (const Case &c : cases) {
        // The pair is written out as JSON because the rows have no name of their own.
        const std::string name = QJsonDocument(QJsonArray { c.today, c.yesterday }).toJson().toStdString();
        EXPECT_EQ(pctDelta(c.today, c.yesterday), text(c.pct)) << name;
        EXPECT_EQ(absDelta(c.today, c.yesterday), text(c.abs)) << name;
        EXPECT_EQ(isUp(c.today, c.yesterday), c.up) << name;
    }
}

TEST(DashboardChanges, FiguresReadOnlyWholeNumbers)
{
    // Arabic digits are read like Latin ones. A number followed by letters is refused whole, so
    // "12abc" gives 0 and not 12, and a boolean isn't taken as 1.
    EXPECT_EQ(dashboard_data::toDouble(QStringLiteral("1500")), 1500);
    EXPECT_EQ(dashboard_data::toDouble(QStringLiteral("١٥٠٠")), 1500);
    EXPECT_EQ(dashboard_data::toDouble(QStringLiteral("12abc")), 0);
    EXPECT_EQ(dashboard_data::toDouble(true), 0);
    // A count falls back to "0" when it is absent or unreadable, whereas an absent quantity
    // further down gives an empty text.
    EXPECT_EQ(dashboard_data::countText(absent()), QStringLiteral("0"));
    EXPECT_EQ(dashboard_data::countText(7), QStringLiteral("7"));
    EXPECT_EQ(dashboard_data::countText(QStringLiteral("12")), QStringLiteral("12"));
    EXPECT_EQ(dashboard_data::countText(QStringLiteral("nan")), QStringLiteral("0"));
    // A whole number held as a double is shown without a decimal part.
    EXPECT_EQ(dashboard_data::countText(12.0), QStringLiteral("12"));
    EXPECT_EQ(dashboard_data::quantityText(absent()), QString());
    EXPECT_EQ(dashboard_data::quantityText(QStringLiteral("2.5")), QStringLiteral("2.5"));
}

// ----- times and days as shown -----

TEST(DashboardTimes, RelativeTimeCountsWholeUnitsUpToAWeek)
{
    // A fixed moment passed in as "now", so the results don't depend on when the test runs.
    const QDateTime now(QDate(2024, 5, 15), QTime(12, 0), Qt::LocalTime);
    // Builds the timestamp in UTC with its zone mark, so relativeTime has to bring it and the
    // local "now" to the same clock before subtracting.
    const auto ago = [&](qint64 seconds) { return QJsonValue(now.addSecs(-seconds).toUTC().toString(Qt::ISODate)); };
    struct Case {
        qint64 seconds;
        QString expected;
    };
    // The rows sit at the edges of the bands: 59 seconds is still "now", 47 hours is still
    // yesterday, and 48 hours is the first to be counted in days, as 2. At 8 days the plain date
    // takes over.
    const Case cases[] = {
        { 30, QStringLiteral("الآن") }, { 59, QStringLiteral("الآن") }, { 5 * 60, QStringLiteral("5 د") },
        { 3 * 3600, QStringLiteral("3 س") }, { 30 * 3600, QStringLiteral("أمس") }, { 47 * 3600, QStringLiteral("أمس") },
        { 48 * 3600, QStringLiteral("2 ي") }, { 8 * 86400, formatDate(now.addSecs(-8 * 86400)) },
        { -3600, QStringLiteral("الآن") }, // in the future
    };
    for (const Case &c : cases)
        EXPECT_EQ(dashboard_data::relativeTime(ago(c.seconds), now), c.expected) << c.seconds;
    // An unreadable or missing time gives an empty text, so no wrong age appears.
    EXPECT_EQ(dashboard_data::relativeTime(QStringLiteral("yesterday"), now), QString());
    EXPECT_EQ(dashboard_data::relativeTime(absent(), now), QString());
    // Written without a zone mark: the local time it names.
    EXPECT_EQ(dashboard_data::relativeTime(QStringLiteral("2024-05-15T11:55:00"), now), QStringLiteral("5 د"));
}

TEST(DashboardTimes, WeekdayLabelsFromMondayToSunday)
{
    // Starts with Monday, to match the first day of the loop below.
    const char *names[] = { "إث", "ثل", "أر", "خم", "جم", "سب", "أح" };
    for (int i = 0; i < 7; ++i) {
        const QDate day = QDate(2024, 5, 13).addDays(i); // 13 May 2024 is a Monday
        EXPECT_EQ(dashboard_data::weekdayLabel(day.toString(Qt::ISODate)), QString::fromUtf8(names[i])) << i;
    }
    // A zone mark is read in UTC and not moved into the local day.
    EXPECT_EQ(dashboard_data::weekdayLabel(QStringLiteral("2024-05-13T23:30:00Z")), QStringLiteral("إث"));
    // With or without a mark, the day is the one written in the text. Moved into a zone ahead of
    // UTC, 23:30Z would fall on 14 May and be labelled Tuesday.
    EXPECT_EQ(dashboard_data::weekdayLabel(QStringLiteral("2024-05-13T23:30:00")), QStringLiteral("إث"));
    // Dates are read only in year-month-day order; another order gives an empty label, not a
    // guessed day.
    EXPECT_EQ(dashboard_data::weekdayLabel(QStringLiteral("13/05/2024")), QString());
    EXPECT_EQ(dashboard_data::weekdayLabel(absent()), QString());
}

// ----- layout rules of the widths -----

TEST(DashboardLayout, CardsColumnsAndCompactCells)
{
    using namespace dashboard_data;
    // Both phone widths show four cards, and wider layouts add more. Each count is a multiple of
    // its column count, so the rows are full: 4 / 2, 6 / 3 and 8 / 4.
    EXPECT_EQ(kpiCardCount(kMobile), 4);
    EXPECT_EQ(kpiCardCount(kMobileWide), 4);
    EXPECT_EQ(kpiCardCount(kTablet), 6);
    EXPECT_EQ(kpiCardCount(kDesktop), 8);
    EXPECT_EQ(kpiColumns(kMobileWide), 2);
    EXPECT_EQ(kpiColumns(kTablet), 3);
    EXPECT_EQ(kpiColumns(kDesktop), 4);
    // The gap between cells is taken off first: (328 − 8) / 2 = 160.
    EXPECT_EQ(cellWidth(328, 2), 160);
    EXPECT_TRUE(kpiCompact(328, 2));
    // (368 − 8) / 2 = 180 is wide enough for the normal cell. The next line shows that the limit
    // itself isn't compact, so the comparison is strictly "less than".
    EXPECT_FALSE(kpiCompact(368, 2));
    EXPECT_FALSE(kpiCompact(348, 2)); // exactly 170
    // On a tablet the room available decides, with the switch to four columns somewhere above 440
    // and no later than 450. A phone layout keeps two columns even at 560.
    EXPECT_EQ(quickActionColumns(kTablet, 440), 2);
    EXPECT_EQ(quickActionColumns(kTablet, 450), 4);
    EXPECT_EQ(quickActionColumns(kMobile, 560), 2);
}

TEST(DashboardCards, ValuationRateAndLowStockTexts)
{
    using namespace dashboard_data;
    // The two figures are treated differently: the item count drops its decimals, 12.9 to 12,
    // while the quantity is rounded, 40.6 to 41.
    EXPECT_EQ(valuationLine({ { QStringLiteral("itemCount"), 12.9 }, { QStringLiteral("totalQuantity"), 40.6 } }),
        QStringLiteral("عدد الأصناف: 12 · الكمية الإجمالية: 41"));
    // A figure that is missing or unreadable shows a dash, so it can be told from a real 0, as the
    // quantity in the next check shows.
    EXPECT_EQ(valuationLine({ { QStringLiteral("totalQuantity"), QStringLiteral("nan") } }),
        QStringLiteral("عدد الأصناف: — · الكمية الإجمالية: —"));
    EXPECT_EQ(valuationLine({ { QStringLiteral("itemCount"), QJsonValue() }, { QStringLiteral("totalQuantity"), 0 } }),
        QStringLiteral("عدد الأصناف: — · الكمية الإجمالية: 0"));
    EXPECT_EQ(rateSourceLabel(QStringLiteral("manual")), QStringLiteral("إدخال يدوي"));
    EXPECT_EQ(rateSourceLabel(QStringLiteral("api")), QStringLiteral("جلب تلقائي"));
    // A source without a label of its own is shown as the server sent it.
    EXPECT_EQ(rateSourceLabel(QStringLiteral("bank")), QStringLiteral("bank"));
    EXPECT_EQ(rateSourceLabel(absent()), QString());

    // The product's name sits two objects deep, the warehouse's only one.
    const QJsonObject full { { QStringLiteral("variant"),
                                 QJsonObject { { QStringLiteral("product"),
                                     QJsonObject { { QStringLiteral("name"), QStringLiteral("شاي") } } } } },
        { QStringLiteral("warehouse"), QJsonObject { { QStringLiteral("name"), QStringLiteral("الفرع") } } },
        { QStringLiteral("quantity"), 4 } };
    EXPECT_EQ(lowStockProduct(full), QStringLiteral("شاي"));
    EXPECT_EQ(lowStockWarehouse(full), QStringLiteral("الفرع"));
    EXPECT_EQ(lowStockQuantity(full), QStringLiteral("4"));
    // Here the variant is a bare id and not an object. The lookup has to end in a dash at that
    // point instead of failing, and the missing quantity becomes "0".
    const QJsonObject bare { { QStringLiteral("variant"), QStringLiteral("v1") } };
    EXPECT_EQ(lowStockProduct(bare), QStringLiteral("—"));
    EXPECT_EQ(lowStockWarehouse(bare), QStringLiteral("—"));
    EXPECT_EQ(lowStockQuantity(bare), QStringLiteral("0"));
    // Entries that aren't objects are dropped, but empty objects count: two of the four remain. A
    // value that isn't an array gives an empty list.
    EXPECT_EQ(objectsOf(QJsonArray { 1, QJsonObject(), QStringLiteral("x"), QJsonObject() }).size(), 2);
    EXPECT_TRUE(objectsOf(QJsonObject()).isEmpty());
}

// ----- the sales report -----

sales_report::Choice choiceOf(const char *period, std::optional<QDate> from = {}, std::optional<QDate> to = {})
{
    // Fields not set here keep their defaults. A missing date stays empty, so that the report code
    // fills it in.
    sales_report::Choice choice;
    choice.period = QString::fromLatin1(period);
    choice.customFrom = from;
    choice.customTo = to;
    return choice;
}

TEST(SalesReportPeriod, EveryPeriodOnTheFifteenthOfMay)
{
    // The day is passed to range and rangeLabel, so the expected dates hold whenever the test
    // runs.
    const QDate today(2024, 5, 15);
    struct Case {
        sales_report::Choice choice;
        QDate start;
        QDate end; // not included
        const char *label;
    };
    // The periods count back from today and include it: a week is 9 to 15 May, 7 days, and a month
    // is 30 days, 15 in April and 15 in May, not a calendar month. For a custom choice each
    // missing date is replaced by today on its own. An unknown period such as "year" gives today
    // alone.
    const Case cases[] = {
        { choiceOf("day"), QDate(2024, 5, 15), QDate(2024, 5, 16), "15/5/2024 — 15/5/2024" },
        { choiceOf("week"), QDate(2024, 5, 9), QDate(2024, 5, 16), "9/5/2024 — 15/5/2024" },
        { choiceOf("month"), QDate(2024, 4, 16), QDate(2024, 5, 16), "16/4/2024 — 15/5/2024" },
        { choiceOf("custom"), QDate(2024, 5, 15), QDate(2024, 5, 16), "15/5/2024 — 15/5/2024" },
        { choiceOf("custom", QDate(2024, 5, 1)), QDate(2024, 5, 1), QDate(2024, 5, 16), "1/5/2024 — 15/5/2024" },
        { choiceOf("custom", {}, QDate(2024, 5, 3)), QDate(2024, 5, 15), QDate(2024, 5, 4), "15/5/2024 — 3/5/2024" },
        // A first day after the last is sent as it is.
        { choiceOf("custom", QDate(2024, 5, 10), QDate(2024, 5, 2)), QDate(2024, 5, 10), QDate(2024, 5, 3),
            "10/5/2024 — 2/5/2024" },
        { choiceOf("year"), QDate(2024, 5, 15), QDate(2024, 5, 16), "15/5/2024 — 15/5/2024" },
    };
    for (const Case &c : cases) {
        // The end is the midnight after the last day, so that day's sales are covered in full; the
        // label steps back to the last day itself.
        const auto [start, end] = sales_report::range(c.choice, today);
        EXPECT_EQ(start, QDateTime(c.start, QTime(0, 0), Qt::LocalTime)) << c.label;
        EXPECT_EQ(end, QDateTime(c.end, QTime(0, 0), Qt::LocalTime)) << c.label;
        EXPECT_EQ(start.timeSpec(), Qt::LocalTime) << c.label;
        EXPECT_EQ(sales_report::rangeLabel(c.choice, today), QString::fromUtf8(c.label));
    }
    // A local time is written without an offset or zone mark, and this is the exact form expected
    // of the start.
    EXPECT_EQ(sales_report::range(choiceOf("week"), today).first.toString(Qt::ISODateWithMs),
        QStringLiteral("2024-05-09T00:00:00.000"));
}

TEST(SalesReportPeriod, AWeekAcrossTheSpringChangeStartsAtMidnight)
{
    // Set before any date is built, since local midnights depend on the zone in force at that
    // moment.
    LocalZone beirut("Asia/Beirut"); // the clocks go forward at midnight of 31 March 2024
    const auto [start, end] = sales_report::range(choiceOf("week"), QDate(2024, 4, 2));
    // The days have to be stepped as dates. Taking 7 × 24 hours off midnight of 3 April would land
    // at 23:00 on 26 March, because this week is one hour short.
    EXPECT_EQ(start.date(), QDate(2024, 3, 27));
    EXPECT_EQ(start.time(), QTime(0, 0));
    EXPECT_EQ(start.toString(Qt::ISODateWithMs), QStringLiteral("2024-03-27T00:00:00.000"));
    EXPECT_EQ(end.toString(Qt::ISODateWithMs), QStringLiteral("2024-04-03T00:00:00.000"));
    // The day the change skips starts at the first time that exists.
    const auto [skipped, after] = sales_report::range(choiceOf("day"), QDate(2024, 3, 31));
    // Midnight doesn't exist on this day. 22:00 UTC on the 30th is the moment of the change, when
    // local clocks jump from 00:00 to 01:00.
    EXPECT_EQ(skipped.date(), QDate(2024, 3, 31));
    EXPECT_EQ(skipped.toMSecsSinceEpoch(), QDateTime(QDate(2024, 3, 30), QTime(22, 0), Qt::UTC).toMSecsSinceEpoch());
    EXPECT_EQ(after, QDateTime(QDate(2024, 4, 1), QTime(0, 0), Qt::LocalTime));
}

TEST(SalesReportPeriod, TheKeyChangesWithEveryChoiceThatLoads)
{
    // Only the id is set, so the key below also pins the defaults: mode "product", period "week"
    // and no custom dates.
    sales_report::Choice base;
    base.entityId = QStringLiteral("p1");
    const QString key = sales_report::reportKey(base);
    EXPECT_EQ(key, QStringLiteral("product|p1|week|none|none"));
    sales_report::Choice other = base;
    // The name is only for display. If it were part of the key, the same report would count as a
    // different one.
    other.entityName = QStringLiteral("a name alone");
    EXPECT_EQ(sales_report::reportKey(other), key);
    other = base;
    other.mode = QStringLiteral("category");
    EXPECT_NE(sales_report::reportKey(other), key);
    other = base;
    // A custom date enters the key even while the period is still "week".
    other.customTo = QDate(2024, 5, 2);
    EXPECT_EQ(sales_report::reportKey(other), QStringLiteral("product|p1|week|none|2024-05-02"));
}

TEST(SalesReportPicker, SearchIsExactTrimmedAndCaseSensitive)
{
    const QStringList names { QStringLiteral("Coffee"), QStringLiteral("coffee beans"), QStringLiteral("شاي أخضر"),
        QStringLiteral("أرز") };
    // The result holds positions in the list, not names, so a caller can look up the matching
    // entry. "Coffee" at 0 is passed over because of its capital letter.
    EXPECT_EQ(sales_report::matching(names, QStringLiteral("  coffee ")), (QList<int> { 1 }));
    EXPECT_EQ(sales_report::matching(names, QStringLiteral("Coff")), (QList<int> { 0 }));
    EXPECT_EQ(sales_report::matching(names, QStringLiteral("شاي")), (QList<int> { 2 }));
    // A search of blanks alone is empty once trimmed, and an empty search keeps every entry.
    EXPECT_EQ(sales_report::matching(names, QStringLiteral("   ")), (QList<int> { 0, 1, 2, 3 }));
    EXPECT_TRUE(sales_report::matching(names, QStringLiteral("tea")).isEmpty());
}

TEST(SalesReportBars, FractionsAreClampedAndLabelsAreDayAndMonth)
{
    // Each value is divided by the given maximum and raised to the floor if it falls below it: 50
    // / 100 = 0.5, while 0 becomes 0.03, so that an empty day still has a visible bar.
    EXPECT_EQ(sales_report::barFractions({ 0, 0, 50, 100 }, 100, 0.03), (QList<double> { 0.03, 0.03, 0.5, 1 }));
    // The maximum is the one passed in, not the largest value of the list; otherwise 0.5 would
    // become a full bar.
    EXPECT_EQ(sales_report::barFractions({ 0.5, 0.2 }, 1, 0.02), (QList<double> { 0.5, 0.2 }));
    EXPECT_EQ(sales_report::barFractions({ 0, 200 }, 200, 0.02), (QList<double> { 0.02, 1 }));
    // Leading zeros are dropped from both parts, and a time after the date is ignored.
    EXPECT_EQ(sales_report::dayMonthLabel(QStringLiteral("2024-05-09")), QStringLiteral("9/5"));
    EXPECT_EQ(sales_report::dayMonthLabel(QStringLiteral("2024-12-31T10:00:00Z")), QStringLiteral("31/12"));
    EXPECT_EQ(sales_report::dayMonthLabel(QStringLiteral("soon")), QString());
}

} // namespace
