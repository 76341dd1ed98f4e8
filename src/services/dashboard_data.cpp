/*
 * Fetches the dashboard's summary, valuation and low-stock rows and turns their loosely typed JSON
 * into display text and layout numbers. The reads can be awaited together as one result, or
 * started as shared reads that cards wait on separately. The formatting functions work on the
 * replies afterwards and hold no state, so they can be called in any order.
 */
#include "services/dashboard_data.h"

#include "data/api_client.h"
#include "format.h"
#include "utils/await_all_replies.h"
#include "utils/json_text.h"

#include <QJsonArray>
#include <QLocale>

#include <cmath>
#include <tuple>

namespace dashboard_data {

namespace {

// Fixed notation keeps large figures free of an exponent. Callers round or cut the value first, so
// the rule for fractions is theirs.
QString wholeText(double value)
{
    return QString::number(value, 'f', 0);
}

QString nameIn(const QJsonValue &holder)
{
    if (!holder.isObject())
        return QStringLiteral("—");
    const QJsonValue name = holder.toObject().value(QStringLiteral("name"));
    if (name.isNull() || name.isUndefined())
        return QStringLiteral("—");
    return plainText(name, QStringLiteral("—"));
}

// Tries the form with milliseconds, then the one without, then a bare day, which becomes the start
// of that day in local time.
std::optional<QDateTime> isoTimeOf(const QString &text)
{
    QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid())
        time = QDateTime::fromString(text, Qt::ISODate);
    if (!time.isValid()) {
        const QDate day = QDate::fromString(text, Qt::ISODate);
        if (!day.isValid())
            return std::nullopt;
        time = day.startOfDay();
    }
    return time;
}

} // namespace

QCoro::Task<QJsonObject> loadSummary(ApiClient *api)
{
    return api->analyticsSummary();
}

QCoro::Task<QJsonObject> loadValuation(ApiClient *api)
{
    return api->inventoryValuation();
}

QCoro::Task<QList<QJsonObject>> loadLowStock(ApiClient *api)
{
    // The card lists the first few low levels; their count is the summary's.
    auto request = api->getStockLevelsPage(true, QString(), kLowStockRows, 0);
    const ListPage page = co_await std::move(request);
    // A server that does not page sends every low level; the card keeps what it shows.
    co_return page.items.mid(0, kLowStockRows);
}

QCoro::Task<DashboardData> loadDashboard(ApiClient *api)
{
    auto summaryRequest = loadSummary(api);
    auto valuationRequest = loadValuation(api);
    auto lowStockRequest = loadLowStock(api);
    auto replies = awaitAllReplies(std::move(summaryRequest), std::move(valuationRequest), std::move(lowStockRequest));
    DashboardData data;
    // The targets must follow the argument order of awaitAllReplies: summary and valuation share a
    // type, so swapping them would compile and fill the wrong cards.
    std::tie(data.summary, data.valuation, data.lowStock) = co_await std::move(replies);
    co_return data;
}

// The lambdas keep the raw api pointer and run again when a failed read is retried, so the client
// must outlive the returned reads.
DashboardReads startDashboardReads(ApiClient *api)
{
    DashboardReads reads { std::make_shared<SharedRead<QJsonObject>>([api] { return loadSummary(api); }),
        std::make_shared<SharedRead<QJsonObject>>([api] { return loadValuation(api); }),
        std::make_shared<SharedRead<QList<QJsonObject>>>([api] { return loadLowStock(api); }) };
    reads.summary->start();
    reads.valuation->start();
    reads.lowStock->start();
    return reads;
}

namespace {
// Wraps a value in a task that finishes without waiting, so data at hand fits where a request is
// expected.
template<typename T> QCoro::Task<T> answered(T value)
{
    co_return value;
}
} // namespace

// Each lambda holds its own copy of the data, so the reads stay valid after the caller's object is
// gone.
DashboardReads answeredReads(const DashboardData &data)
{
    DashboardReads reads { std::make_shared<SharedRead<QJsonObject>>([data] { return answered(data.summary); }),
        std::make_shared<SharedRead<QJsonObject>>([data] { return answered(data.valuation); }),
        std::make_shared<SharedRead<QList<QJsonObject>>>([data] { return answered(data.lowStock); }) };
    reads.summary->start();
    reads.valuation->start();
    reads.lowStock->start();
    return reads;
}

double toDouble(const QJsonValue &value)
{
    return readNumber(value).value_or(0);
}

// Equal figures count as up, and so do two unreadable ones, since both read as 0.
bool isUp(const QJsonValue &today, const QJsonValue &yesterday)
{
    return toDouble(today) >= toDouble(yesterday);
}

std::optional<QString> pctDelta(const QJsonValue &today, const QJsonValue &yesterday)
{
    const double t = toDouble(today);
    const double y = toDouble(yesterday);
    if (y == 0)
        return std::nullopt;
    const double p = (t - y) / y * 100;
    // Dividing by a tiny figure for yesterday can overflow to infinity, which has no sensible
    // percentage to show.
    if (p == 0 || !std::isfinite(p))
        return std::nullopt;
    // The sign is written apart from the rounded size, so a fall below half a percent still reads "-0%".
    return (p > 0 ? QStringLiteral("+") : QStringLiteral("-")) + wholeText(std::round(std::abs(p)))
        + QStringLiteral("%");
}

std::optional<QString> absDelta(const QJsonValue &today, const QJsonValue &yesterday)
{
    const double t = std::round(toDouble(today));
    const double y = std::round(toDouble(yesterday));
    if (t == y)
        return std::nullopt;
    const double d = t - y;
    // The difference is whole and not 0 here; a negative one brings its own minus sign.
    return d >= 1 ? QStringLiteral("+") + wholeText(d) : wholeText(d);
}

QString plainText(const QJsonValue &value, const QString &fallback)
{
    // Null, absent, array and object values stop here; a boolean goes on and is written as a word.
    if (!value.isString() && !value.isDouble() && !value.isBool())
        return fallback;
    return json_text::textOf(value, json_text::Numbers::shortest, json_text::Booleans::words);
}

QString countText(const QJsonValue &value)
{
    const std::optional<double> number = readNumber(value);
    // Uses the fewest digits that still identify the number: 12.0 becomes "12" and 2.5 stays
    // "2.5".
    return number ? QString::number(*number, 'g', QLocale::FloatingPointShortest) : QStringLiteral("0");
}

QString quantityText(const QJsonValue &value)
{
    const std::optional<double> number = readNumber(value);
    return number ? QString::number(*number, 'g', QLocale::FloatingPointShortest) : QString();
}

std::optional<QDate> isoDayOf(const QString &text)
{
    const auto time = isoTimeOf(text);
    if (!time)
        return std::nullopt;
    if (time->timeSpec() == Qt::LocalTime)
        return time->date();
    // The UTC day can differ from the one written: 23:30 at -02:00 is 01:30 UTC on the next day.
    return time->toUTC().date();
}

// Works on elapsed time, not calendar days, and each unit is cut down: 90 minutes shows as 1 hour.
QString relativeTime(const QJsonValue &at, const QDateTime &now)
{
    const auto time = isoTimeOf(at.isString() ? at.toString() : QString());
    if (!time)
        return QString();
    const QDateTime local = time->toLocalTime();
    const qint64 d = local.msecsTo(now) * 1000; // microseconds
    const qint64 minutes = d / 60'000'000;
    // A time later than now gives a negative count and lands here too.
    if (minutes < 1)
        return QStringLiteral("الآن");
    if (minutes < 60)
        return QString::number(minutes) + QStringLiteral(" د");
    const qint64 hours = d / 3'600'000'000LL;
    if (hours < 24)
        return QString::number(hours) + QStringLiteral(" س");
    const qint64 days = d / 86'400'000'000LL;
    // Covers 24 up to 48 hours, so 47 hours ago still reads as yesterday.
    if (days == 1)
        return QStringLiteral("أمس");
    if (days >= 7)
        return formatDate(local);
    return QString::number(days) + QStringLiteral(" ي");
}

QString weekdayLabel(const QJsonValue &date)
{
    const auto day = isoDayOf(date.isString() ? date.toString() : QString());
    if (!day)
        return QString();
    static const QString names[] = { QStringLiteral("إث"), QStringLiteral("ثل"), QStringLiteral("أر"),
        QStringLiteral("خم"), QStringLiteral("جم"), QStringLiteral("سب"), QStringLiteral("أح") };
    // Qt numbers days from Monday as 1 to Sunday as 7, so the table must start with Monday; Sunday
    // is at index 6.
    return names[day->dayOfWeek() - 1];
}

int kpiCardCount(int sizeRank)
{
    if (sizeRank >= kDesktop)
        return 8;
    return sizeRank == kTablet ? 6 : 4;
}

// Half the card count, so the cards fill exactly two rows in every size class.
int kpiColumns(int sizeRank)
{
    return kpiCardCount(sizeRank) / 2;
}

// Takes the gaps between columns off before dividing: 360 pixels in 2 columns give (360 - 8) / 2 =
// 176. The column count must not be 0.
double cellWidth(int availableWidth, int columns)
{
    return (availableWidth - (columns - 1) * 8.0) / columns;
}

bool kpiCompact(int availableWidth, int columns)
{
    return cellWidth(availableWidth, columns) < 170;
}

// The size class is tested first, so a mobile window keeps 2 per row whatever its width.
int quickActionColumns(int sizeRank, int availableWidth)
{
    if (sizeRank == kMobile)
        return 2;
    return availableWidth >= 450 ? 4 : 2;
}

QString valuationLine(const QJsonObject &valuation)
{
    const std::optional<double> items = readNumber(valuation.value(QStringLiteral("itemCount")));
    const std::optional<double> quantity = readNumber(valuation.value(QStringLiteral("totalQuantity")));
    // A figure the server did not send is "—", never 0.
    return QStringLiteral("عدد الأصناف: ") + (items ? wholeText(std::trunc(*items)) : QStringLiteral("—"))
        + QStringLiteral(" · الكمية الإجمالية: ") + (quantity ? wholeText(std::round(*quantity)) : QStringLiteral("—"));
}

QString rateSourceLabel(const QJsonValue &source)
{
    const QString code = source.isString() ? source.toString() : QString();
    if (code == QLatin1String("manual"))
        return QStringLiteral("إدخال يدوي");
    if (code == QLatin1String("api"))
        return QStringLiteral("جلب تلقائي");
    // An unknown code is shown as it came; a value that is not text gives empty text.
    return code;
}

// Follows variant, product and name in turn; a break at any step ends in a dash.
QString lowStockProduct(const QJsonObject &row)
{
    const QJsonValue variant = row.value(QStringLiteral("variant"));
    if (!variant.isObject())
        return QStringLiteral("—");
    return nameIn(variant.toObject().value(QStringLiteral("product")));
}

QString lowStockWarehouse(const QJsonObject &row)
{
    return nameIn(row.value(QStringLiteral("warehouse")));
}

QString lowStockQuantity(const QJsonObject &row)
{
    return countText(row.value(QStringLiteral("quantity")));
}

// Entries that are not objects are dropped, so the result can be shorter than the array and its
// indexes need not match.
QList<QJsonObject> objectsOf(const QJsonValue &list)
{
    QList<QJsonObject> objects;
    if (!list.isArray())
        return objects;
    const QJsonArray array = list.toArray();
    objects.reserve(array.size());
    for (const QJsonValue &entry : array) {
        if (entry.isObject())
            objects.append(entry.toObject());
    }
    return objects;
}

} // namespace dashboard_data
