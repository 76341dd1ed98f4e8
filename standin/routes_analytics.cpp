// The dashboards' figures and the sales reports, computed from the stored orders, payments,
// customers and stock. Days are the shop's days (util.h).

#include "catalog.h"
#include "routes.h"
#include "stock.h"
#include "store.h"
#include "util.h"

#include <QSet>

#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <map>

namespace standin {

namespace {
// Used only to measure a period's length; calendar days are stepped with QDate and shopDay.
constexpr qint64 kDayMs = 24LL * 60 * 60 * 1000;
constexpr int kMaxReportDays = 400;

bool canceled(const QJsonObject &order)
{
    return text(order, QStringLiteral("status")) == QLatin1String("canceled");
}

// Gives no day when the field is missing or does not parse, and callers rely on that to leave such
// a document out of the daily figures.
std::optional<QDate> dayOf(const QJsonObject &doc, const QString &key)
{
    auto t = parseIsoTime(text(doc, key));
    return t ? std::optional<QDate>(shopDay(*t)) : std::nullopt;
}

// Sums of one day and the day before it.
struct TwoDays {
    double today = 0, yesterday = 0;
    // Any other day, or no day at all, adds nothing, so callers can pass every document without
    // checking its date first.
    void add(const std::optional<QDate> &day, const QDate &today_, double value)
    {
        if (day == today_)
            today += value;
        else if (day == today_.addDays(-1))
            yesterday += value;
    }
};

// Returns a period whose start is included and whose end is not; salesReport depends on that
// reading. A missing, empty or unreadable date is answered with 400.
std::pair<qint64, qint64> reportPeriod(Context &ctx)
{
    auto read = [&](const char *key) {
        const QString value = ctx.query(QString::fromLatin1(key)).value_or(QString());
        auto t = parseShopTime(value);
        if (value.isEmpty() || !t)
            throw HttpError(400, QStringLiteral("حدّد الفترة بتاريخَي البداية والنهاية (startDate وendDate)"));
        return *t;
    };
    const qint64 from = read("startDate");
    const qint64 to = read("endDate");
    if (to < from)
        throw HttpError(400, QStringLiteral("نهاية الفترة قبل بدايتها"));
    // The division drops part days, so 400 days and 23 hours still pass and 401 full days are
    // refused. The limit also bounds the number of daily entries in a report.
    if ((to - from) / kDayMs > kMaxReportDays)
        throw HttpError(400, QStringLiteral("الفترة أطول من %1 يوماً").arg(kMaxReportDays));
    return { from, to };
}

// One report over the lines whose product is in `products`: totals, one entry per day of the
// period, and the figures of each product.
QJsonObject salesReport(Context &ctx, const QSet<QString> &products)
{
    const auto [from, to] = reportPeriod(ctx);
    std::map<QDate, double> daily;
    // Every day gets an entry up front, so a day without sales shows as 0 instead of leaving a
    // gap. The loop stops at the first day starting at or after the end: from 1 March 00:00 to 4
    // March 00:00 gives 1, 2 and 3 March.
    for (QDate d = shopDay(from); shopDayStart(d) < to; d = d.addDays(1))
        daily[d] = 0;
    struct PerProduct {
        double quantity = 0, revenue = 0;
    };
    std::map<QString, PerProduct> perProduct;
    double revenue = 0, quantity = 0;
    int orderCount = 0;
    // Only the matching lines of an order count, not its grand total. An order with lines of 500
    // and 300 for wanted products and 200 for another adds 800 to the revenue and 1 to the order
    // count.
    for (const QJsonObject &order : ctx.store().all(QStringLiteral("orders"), ctx.companyId())) {
        auto created = parseIsoTime(text(order, QStringLiteral("createdAt")));
        // An order without a readable creation time cannot be placed in the period, so it is
        // skipped like a canceled one.
        if (canceled(order) || !created || *created < from || *created >= to)
            continue;
        bool counted = false;
        for (const QJsonValue &item : order.value(QStringLiteral("items")).toArray()) {
            const QString productId = item[QStringLiteral("productId")].toString();
            if (!products.contains(productId))
                continue;
            const double lineTotal = item[QStringLiteral("lineTotal")].toDouble();
            const double lineQuantity = item[QStringLiteral("quantity")].toDouble();
            revenue += lineTotal;
            quantity += lineQuantity;
            // The creation time lies inside the period, so its day already has an entry from the
            // loop above.
            daily[shopDay(*created)] += lineTotal;
            perProduct[productId].quantity += lineQuantity;
            perProduct[productId].revenue += lineTotal;
            counted = true;
        }
        // The flag adds 1 at most, however many of the order's lines matched.
        orderCount += counted;
    }
    QJsonArray days;
    for (const auto &[day, total] : daily)
        days.append(QJsonObject {
            { QStringLiteral("date"), day.toString(Qt::ISODate) }, { QStringLiteral("total"), numberValue(total) } });
    QJsonArray lines;
    QStringList ids = products.values();
    // A QSet has no fixed order; sorting keeps the lines in the same order from one request to the
    // next.
    ids.sort();
    for (const QString &productId : ids) {
        // A product the store does not find keeps its line, with a null name, so the lines still
        // add up to the totals.
        auto product = ctx.store().find(QStringLiteral("products"), ctx.companyId(), productId);
        // The lookup creates a zero entry for a product that sold nothing, so each requested
        // product gets a line.
        const PerProduct figures = perProduct[productId];
        lines.append(QJsonObject { { QStringLiteral("productId"), productId },
            { QStringLiteral("name"), product ? product->value(QStringLiteral("name")) : QJsonValue(QJsonValue::Null) },
            { QStringLiteral("totalQuantity"), numberValue(figures.quantity) },
            { QStringLiteral("totalRevenue"), numberValue(figures.revenue) } });
    }
    return QJsonObject { { QStringLiteral("startDate"), isoTime(from) }, { QStringLiteral("endDate"), isoTime(to) },
        { QStringLiteral("totalRevenue"), numberValue(revenue) },
        { QStringLiteral("totalQuantity"), numberValue(quantity) }, { QStringLiteral("orderCount"), orderCount },
        { QStringLiteral("daily"), days }, { QStringLiteral("products"), lines } };
}
} // namespace

void registerAnalyticsRoutes(Api &api)
{
    // The home dashboard of every member of staff.
    api.get(QStringLiteral("/me/analytics/summary"), Access::signedIn(), [](Context &ctx) {
        Store &store = ctx.store();
        const QString company = ctx.companyId();
        const qint64 now = store.now();
        // Taken once for the whole request, so all figures agree on the day even if midnight
        // passes while they are computed.
        const QDate today = shopDay(now);

        TwoDays revenue, collected, ordersCount, newCustomers;
        double revenueAll = 0, collectedAll = 0, canceledToday = 0;
        int activeOrders = 0, totalOrders = 0;
        std::map<QDate, double> week;
        // Today and the six days before it, each set to 0 so that days without sales still appear.
        for (int i = 6; i >= 0; --i)
            week[today.addDays(-i)] = 0;
        struct Seller {
            QString name;
            double quantity = 0, revenue = 0;
        };
        std::map<QString, Seller> sellers;
        // The time serves only to sort the activity; the entry is what gets sent.
        struct Event {
            qint64 at;
            QJsonObject entry;
        };
        std::vector<Event> events;

        for (const QJsonObject &order : store.all(QStringLiteral("orders"), company)) {
            // Counted before the cancellation test, so totalOrders includes canceled orders while
            // the revenue and order figures do not: with 10 orders of which 2 are canceled,
            // totalOrders is 10 but revenue sums 8.
            ++totalOrders;
            const auto created = dayOf(order, QStringLiteral("createdAt"));
            const QString number = text(order, QStringLiteral("orderNumber"));
            const double grand = order.value(QStringLiteral("grandTotal")).toDouble();
            if (canceled(order)) {
                // Goes by the day of cancellation: an order made on Monday and canceled on
                // Wednesday counts on Wednesday.
                if (dayOf(order, QStringLiteral("canceledAt")) == today)
                    ++canceledToday;
                // An event without a readable time gets 0 and so sorts to the end of the activity.
                events.push_back({ parseIsoTime(text(order, QStringLiteral("canceledAt"))).value_or(0),
                    QJsonObject { { QStringLiteral("type"), QStringLiteral("canceled") },
                        { QStringLiteral("title"), QStringLiteral("أُلغي الطلب ") + number },
                        { QStringLiteral("subtitle"), QString::number(grand, 'f', 0) + QStringLiteral(" ل.س") },
                        { QStringLiteral("at"), order.value(QStringLiteral("canceledAt")) } } });
                // Keeps a canceled order out of every sales figure below, and out of the activity
                // as a new order; only its cancellation is listed.
                continue;
            }
            if (text(order, QStringLiteral("status")) != QLatin1String("fulfilled"))
                ++activeOrders;
            revenueAll += grand;
            // An order with no readable creation day stays in the all-time revenue above but
            // enters no daily figure.
            revenue.add(created, today, grand);
            ordersCount.add(created, today, 1);
            // Without the contains test, the subscript would add a new day to the week for every
            // older order.
            if (created && week.contains(*created))
                week[*created] += grand;
            // The strict comparison makes this 30 days with today included: on 31 March it takes
            // orders from 2 March on.
            if (created && *created > today.addDays(-30)) {
                for (const QJsonValue &item : order.value(QStringLiteral("items")).toArray()) {
                    Seller &s = sellers[item[QStringLiteral("productId")].toString()];
                    // The name comes from the order line, so the last line read decides it when a
                    // product was renamed between orders.
                    s.name = item[QStringLiteral("productName")].toString();
                    s.quantity += item[QStringLiteral("quantity")].toDouble();
                    s.revenue += item[QStringLiteral("lineTotal")].toDouble();
                }
            }
            const QString customer = text(order, QStringLiteral("customerName"));
            events.push_back({ parseIsoTime(text(order, QStringLiteral("createdAt"))).value_or(0),
                QJsonObject { { QStringLiteral("type"), QStringLiteral("order") },
                    { QStringLiteral("title"), QStringLiteral("طلب جديد ") + number },
                    { QStringLiteral("subtitle"),
                        (customer.isEmpty() ? QStringLiteral("عميل عابر") : customer) + QStringLiteral(" · ")
                            + QString::number(grand, 'f', 0) + QStringLiteral(" ل.س") },
                    { QStringLiteral("at"), order.value(QStringLiteral("createdAt")) } } });
        }
        for (const QJsonObject &p : store.all(QStringLiteral("payments"), company)) {
            if (text(p, QStringLiteral("status")) != QLatin1String("completed"))
                continue;
            // Summed whatever the date, while the line below places the same amount on its
            // completion day; a completed payment without a readable day counts only here.
            collectedAll += p.value(QStringLiteral("amount")).toDouble();
            collected.add(dayOf(p, QStringLiteral("completedAt")), today, p.value(QStringLiteral("amount")).toDouble());
        }
        for (const QJsonObject &e : store.all(QStringLiteral("customer_ledger"), company)) {
            if (text(e, QStringLiteral("type")) != QLatin1String("collection"))
                continue;
            // The amount enters with its sign turned: an entry of -500 raises the collected money
            // by 500, and one of 500 lowers it. The daily figure below must turn it the same way.
            collectedAll -= e.value(QStringLiteral("amount")).toDouble();
            collected.add(dayOf(e, QStringLiteral("createdAt")), today, -e.value(QStringLiteral("amount")).toDouble());
        }
        double outstanding = 0;
        for (const QJsonObject &c : store.all(QStringLiteral("customers"), company)) {
            // A negative balance counts as 0, so one customer's credit does not hide another's
            // debt: balances of 300 and -100 give 300.
            outstanding += std::max(0.0, readNumber(c.value(QStringLiteral("outstanding"))).value_or(0));
            newCustomers.add(dayOf(c, QStringLiteral("createdAt")), today, 1);
            // An empty optional compares less than any date, so a customer with no readable
            // creation day yields no event.
            if (dayOf(c, QStringLiteral("createdAt")) >= today.addDays(-7))
                events.push_back({ parseIsoTime(text(c, QStringLiteral("createdAt"))).value_or(0),
                    QJsonObject { { QStringLiteral("type"), QStringLiteral("customer") },
                        { QStringLiteral("title"), QStringLiteral("عميل جديد: ") + text(c, QStringLiteral("name")) },
                        { QStringLiteral("subtitle"), c.value(QStringLiteral("phone")).toString() },
                        { QStringLiteral("at"), c.value(QStringLiteral("createdAt")) } } });
        }
        // A large catalog holds hundreds of thousands of products and about a million stock levels:
        // both figures are counted from the catalog's facts rather than from the documents.
        SQLite::Statement active(store.db(), "SELECT COUNT(*) FROM product_facts WHERE company_id = ? AND active");
        active.bind(1, company.toStdString());
        // A COUNT without GROUP BY returns exactly one row, even for a company with no products,
        // so the result needs no test.
        active.executeStep();
        const int activeProducts = active.getColumn(0).getInt();
        const int lowStock = int(countLowLevels(store, company));

        QJsonArray weekly;
        // The map is ordered by date, so the chart's entries run from the oldest day to today.
        for (const auto &[day, total] : week)
            weekly.append(QJsonObject { { QStringLiteral("date"), day.toString(Qt::ISODate) },
                { QStringLiteral("total"), numberValue(total) } });
        // Copied to a vector because the map is bound to its product id order. The sort is stable,
        // so products with equal quantities stay in id order and the top five do not shuffle
        // between requests.
        std::vector<std::pair<QString, Seller>> ranked(sellers.begin(), sellers.end());
        std::stable_sort(ranked.begin(), ranked.end(),
            [](const auto &a, const auto &b) { return a.second.quantity > b.second.quantity; });
        QJsonArray top;
        for (size_t i = 0; i < ranked.size() && i < 5; ++i)
            top.append(QJsonObject { { QStringLiteral("productId"), ranked[i].first },
                { QStringLiteral("name"), ranked[i].second.name },
                { QStringLiteral("quantity"), numberValue(ranked[i].second.quantity) },
                { QStringLiteral("revenue"), numberValue(ranked[i].second.revenue) } });
        // Newest first. Events of the same moment keep the order they were added in, orders before
        // customers. All are sorted before the cut to 20, since the orders and customers were read
        // separately.
        std::stable_sort(events.begin(), events.end(), [](const Event &a, const Event &b) { return a.at > b.at; });
        QJsonArray activity;
        for (size_t i = 0; i < events.size() && i < 20; ++i)
            activity.append(events[i].entry);

        return Reply::json(QJsonObject { { QStringLiteral("revenueToday"), numberValue(revenue.today) },
            { QStringLiteral("revenueYesterday"), numberValue(revenue.yesterday) },
            { QStringLiteral("collectedToday"), numberValue(collected.today) },
            { QStringLiteral("collectedYesterday"), numberValue(collected.yesterday) },
            { QStringLiteral("ordersToday"), numberValue(ordersCount.today) },
            { QStringLiteral("ordersYesterday"), numberValue(ordersCount.yesterday) },
            { QStringLiteral("canceledToday"), numberValue(canceledToday) },
            { QStringLiteral("newCustomers"), numberValue(newCustomers.today) },
            { QStringLiteral("newCustomersYesterday"), numberValue(newCustomers.yesterday) },
            { QStringLiteral("activeProducts"), activeProducts },
            { QStringLiteral("outstanding"), numberValue(outstanding) }, { QStringLiteral("lowStock"), lowStock },
            { QStringLiteral("revenue"), numberValue(revenueAll) },
            { QStringLiteral("collected"), numberValue(collectedAll) },
            { QStringLiteral("activeOrders"), activeOrders }, { QStringLiteral("totalOrders"), totalOrders },
            { QStringLiteral("weeklySales"), weekly }, { QStringLiteral("recentActivity"), activity },
            { QStringLiteral("topProducts"), top } });
    });

    // What the stock on the shelves is worth at today's prices and costs.
    api.get(QStringLiteral("/me/analytics/inventory-valuation"), Access::signedIn(), [](Context &ctx) {
        Store &store = ctx.store();
        const QString company = ctx.companyId();
        const StockValue value = stockValue(store, company);
        // The profit is only the difference of the two sums: stock selling for 1000 that cost 700
        // shows 300.
        return Reply::json(QJsonObject { { QStringLiteral("totalSellValue"), numberValue(value.sell) },
            { QStringLiteral("totalCostValue"), numberValue(value.cost) },
            { QStringLiteral("estimatedProfit"), numberValue(value.sell - value.cost) },
            { QStringLiteral("itemCount"), value.items },
            { QStringLiteral("totalQuantity"), numberValue(value.quantity) } });
    });

    api.get(QStringLiteral("/me/analytics/sales/by-product"), Access::management(), [](Context &ctx) {
        const QString id = ctx.query(QStringLiteral("productId")).value_or(QString());
        if (id.isEmpty())
            throw HttpError(400, QStringLiteral("حدّد المنتج (productId)"));
        // salesReport accepts an id it cannot find and reports zeros for it, so the product is
        // required here, within the user's company, before the report is built.
        const QJsonObject product = ctx.store().require(QStringLiteral("products"), ctx.companyId(), id);
        QJsonObject report = salesReport(ctx, { id });
        // With one product the list would hold a single line repeating the totals, so it is
        // dropped and the product's id and name go at the top level.
        report.remove(QStringLiteral("products"));
        report.insert(QStringLiteral("scope"), QStringLiteral("product"));
        report.insert(QStringLiteral("productId"), id);
        report.insert(QStringLiteral("name"), product.value(QStringLiteral("name")));
        return Reply::json(report);
    });

    api.get(QStringLiteral("/me/analytics/sales/by-category"), Access::management(), [](Context &ctx) {
        const QString id = ctx.query(QStringLiteral("categoryId")).value_or(QString());
        if (id.isEmpty())
            throw HttpError(400, QStringLiteral("حدّد الفئة (categoryId)"));
        const QJsonObject category = ctx.store().require(QStringLiteral("categories"), ctx.companyId(), id);
        // Membership is read as it stands now: after a product moves to another category, its past
        // sales are reported under the new one.
        QSet<QString> products;
        SQLite::Statement inCategory(
            ctx.store().db(), "SELECT id FROM product_facts WHERE company_id = ? AND category_id = ?");
        inCategory.bind(1, ctx.companyId().toStdString());
        inCategory.bind(2, id.toStdString());
        // A category without products leaves the set empty; the report then has zero totals, an
        // empty product list and still one entry per day.
        while (inCategory.executeStep())
            products.insert(QString::fromStdString(inCategory.getColumn(0).getString()));
        QJsonObject report = salesReport(ctx, products);
        // Unlike the report on one product, this one keeps its products list, which splits the
        // category's totals by product.
        report.insert(QStringLiteral("scope"), QStringLiteral("category"));
        report.insert(QStringLiteral("categoryId"), id);
        report.insert(QStringLiteral("name"), category.value(QStringLiteral("name")));
        return Reply::json(report);
    });
}

} // namespace standin
