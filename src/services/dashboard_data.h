#pragma once

// The home dashboard without its widgets: its three reads, the reading of their figures, the changes
// against yesterday, the times and weekdays as shown, and the layout rules that depend only on widths.

#include "utils/async.h"

#include <QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class ApiClient;

namespace dashboard_data {

// The low-stock card's rows: the first low levels, in the server's order.
constexpr int kLowStockRows = 6;

// Everything the page shows of its three reads.
struct DashboardData {
    QJsonObject summary;
    QJsonObject valuation;
    QList<QJsonObject> lowStock;
};

// The page's reads, one request each; a summary or valuation that is not an object fails its read.
QCoro::Task<QJsonObject> loadSummary(ApiClient *api);
QCoro::Task<QJsonObject> loadValuation(ApiClient *api);
// The low-stock card's rows: the first low levels, in the server's order.
QCoro::Task<QList<QJsonObject>> loadLowStock(ApiClient *api);

// All three together, every request on its way before the first is awaited; any failure fails the whole.
QCoro::Task<DashboardData> loadDashboard(ApiClient *api);

// One read of the page, shared by the cards it fills: a single request however many cards wait for it.
// A card that asks once that request has failed starts the next one, which the others then share.
template<typename T> class SharedRead
{
public:
    using Request = std::function<QCoro::Task<T>()>;

    explicit SharedRead(Request request) : m_request(std::move(request)) { }

    // Sends the request unless one is on its way or has answered.
    void start()
    {
        if (m_future.isValid() && !m_failed)
            return;
        m_failed = false;
        ++m_sent;
        m_future = share(m_request());
    }
    // No request on its way.
    bool settled() const { return !m_future.isValid() || m_future.isFinished(); }
    // Requests sent so far.
    int sent() const { return m_sent; }

    // The answer of the request on its way, or of the last one if it answered; a new request when the
    // last one failed.
    static QCoro::Task<T> answer(std::shared_ptr<SharedRead> read)
    {
        read->start();
        const int sent = read->m_sent;
        const SharedFuture<T> future = read->m_future;
        try {
            co_return co_await future;
        } catch (...) {
            // Only the request in force is marked: a newer one may be on its way already.
            if (read->m_sent == sent)
                read->m_failed = true;
            throw;
        }
    }

private:
    Request m_request;
    SharedFuture<T> m_future;
    int m_sent = 0;
    bool m_failed = false;
};

// The page's three reads, shared by its cards.
struct DashboardReads {
    std::shared_ptr<SharedRead<QJsonObject>> summary;
    std::shared_ptr<SharedRead<QJsonObject>> valuation;
    std::shared_ptr<SharedRead<QList<QJsonObject>>> lowStock;

    // None of them has a request on its way.
    bool settled() const { return summary->settled() && valuation->settled() && lowStock->settled(); }
};

// The three reads with their requests on their way, the summary's first, then the valuation's, then the
// low stock's.
DashboardReads startDashboardReads(ApiClient *api);
// Reads that have already answered with `data`, for a page drawn from data at hand.
DashboardReads answeredReads(const DashboardData &data);

// A figure of a reply: a number, or text holding one; anything else ("nan", "1,000", absent) is 0.
double toDouble(const QJsonValue &value);
// Today's figure is at least yesterday's.
bool isUp(const QJsonValue &today, const QJsonValue &yesterday);
// The change in percent, rounded to a whole number ("+25%", "-0%"); none when yesterday was 0 or
// nothing changed.
std::optional<QString> pctDelta(const QJsonValue &today, const QJsonValue &yesterday);
// The change in whole units after rounding both days ("+2", "-2"); none when they round alike.
std::optional<QString> absDelta(const QJsonValue &today, const QJsonValue &yesterday);
// A count or quantity as a plain number; "0" when absent or not a number.
QString countText(const QJsonValue &value);
// The same, but the empty text when absent or not a number.
QString quantityText(const QJsonValue &value);
// A value as text: a number written shortest, text as it is, anything else `fallback`.
QString plainText(const QJsonValue &value, const QString &fallback);

// How long ago an ISO-8601 time was, seen at `now`: "الآن", minutes, hours, "أمس", days, or the
// date itself from a week on; the empty text when it does not parse.
QString relativeTime(const QJsonValue &at, const QDateTime &now);
// The short Arabic name of the day of an ISO-8601 date or time; the empty text when it does not parse.
QString weekdayLabel(const QJsonValue &date);
// An ISO-8601 date or time as the calendar day it names: a time with a zone mark is the day in UTC,
// one without is the local day written.
std::optional<QDate> isoDayOf(const QString &text);

// The window's size class by its order, narrowest first: 0 mobile, 1 mobile-wide, 2 tablet,
// 3 desktop (the order of BreakpointSize, which lives with the widgets).
enum SizeRank { kMobile = 0, kMobileWide = 1, kTablet = 2, kDesktop = 3 };

// The key figures: 4, 6 or 8 cards in 2, 3 or 4 columns by size class.
int kpiCardCount(int sizeRank);
int kpiColumns(int sizeRank);
// The width of one cell of a grid of `columns` columns, 8 pixels apart.
double cellWidth(int availableWidth, int columns);
// Cards are drawn compact when their cell is narrower than 170 pixels.
bool kpiCompact(int availableWidth, int columns);
// The quick actions per row: 2 on a phone-sized window, else 4 from 450 pixels on.
int quickActionColumns(int sizeRank, int availableWidth);

// The valuation card's last line: the item count cut to a whole number, the quantity rounded; a figure
// that is absent or unreadable is "—".
QString valuationLine(const QJsonObject &valuation);
// The exchange rate's source as shown.
QString rateSourceLabel(const QJsonValue &source);
// A low stock row's product and warehouse names ("—" when missing) and its quantity ("0").
QString lowStockProduct(const QJsonObject &row);
QString lowStockWarehouse(const QJsonObject &row);
QString lowStockQuantity(const QJsonObject &row);

// The objects of a list value, in order; anything else counts as an empty list.
QList<QJsonObject> objectsOf(const QJsonValue &list);

} // namespace dashboard_data
