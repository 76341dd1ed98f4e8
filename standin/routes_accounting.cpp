// The accounts: customer and supplier statements with collections and payments, the cash
// drawer's sessions, expenses, and the financial reports, all computed from what is stored.

#include "collections.h"
#include "fields.h"
#include "ledger.h"
#include "routes.h"
#include "store.h"
#include "util.h"

#include <algorithm>

namespace standin {

namespace {
// Slack for comparing money held as doubles: with a balance of 100, an amount of 100.004 still
// passes as equal, while 100.01 is refused.
constexpr double kEpsilon = 0.005;

QString sessions()
{
    return QStringLiteral("cash_sessions");
}

// The range includes its start and excludes its end, so two periods that meet at one instant never
// count a record twice. Text that does not parse as a time is outside every period.
bool within(const QString &isoText, qint64 from, qint64 to)
{
    auto t = parseIsoTime(isoText);
    return t && *t >= from && *t < to;
}

// Cash that went into or out of the drawer during one session: what was recorded while it was open.
struct CashFigures {
    double sales = 0; // cash payments of sales that stand
    double collections = 0; // cash collected on customers' accounts
    double expenses = 0; // expenses paid in cash
    double payouts = 0; // suppliers paid in cash
    double net() const { return sales + collections - expenses - payouts; }
};

// Fits ledger entries and expenses, which keep their method under "paymentMethod". Sale payments
// keep it under "method", so cashOf tests those itself.
bool inSession(const QJsonObject &doc, const QString &sessionId)
{
    return text(doc, QStringLiteral("cashSessionId")) == sessionId
        && text(doc, QStringLiteral("paymentMethod")) == QLatin1String("cash");
}

// Adds the drawer up from the stored records on every call instead of keeping a running total.
// Canceling an order therefore takes its cash out of an open session's figures at the next read,
// with no correcting entry.
CashFigures cashOf(Store &store, const QString &companyId, const QString &sessionId)
{
    CashFigures f;
    // Built once so that each payment can look up its order without another pass over the orders.
    // A payment whose order id is not among them still counts, because operator[] yields false for
    // a new key.
    std::map<QString, bool> canceled;
    for (const QJsonObject &order : store.all(QStringLiteral("orders"), companyId))
        canceled[text(order, QStringLiteral("id"))]
            = text(order, QStringLiteral("status")) == QLatin1String("canceled");
    for (const QJsonObject &p : store.all(QStringLiteral("payments"), companyId)) {
        if (text(p, QStringLiteral("cashSessionId")) == sessionId
            && text(p, QStringLiteral("method")) == QLatin1String("cash")
            && text(p, QStringLiteral("status")) == QLatin1String("completed")
            && !canceled[text(p, QStringLiteral("orderId"))])
            f.sales += p.value(QStringLiteral("amount")).toDouble();
    }
    // recordMoney writes collections with a minus sign, since they lower the customer's debt.
    // Subtracting turns them back into cash received: an entry of -200 adds 200 to the drawer.
    for (const QJsonObject &e : store.all(QStringLiteral("customer_ledger"), companyId)) {
        if (text(e, QStringLiteral("type")) == QLatin1String("collection") && inSession(e, sessionId))
            f.collections -= e.value(QStringLiteral("amount")).toDouble();
    }
    for (const QJsonObject &e : store.all(QStringLiteral("expenses"), companyId)) {
        if (inSession(e, sessionId))
            f.expenses += e.value(QStringLiteral("amount")).toDouble();
    }
    // Supplier payments are negative in their ledger too, so payouts becomes a positive sum, which
    // net() then takes off.
    for (const QJsonObject &e : store.all(QStringLiteral("supplier_ledger"), companyId)) {
        if (text(e, QStringLiteral("type")) == QLatin1String("payment") && inSession(e, sessionId))
            f.payouts -= e.value(QStringLiteral("amount")).toDouble();
    }
    return f;
}

// Expected cash is the opening float plus the net movement: a float of 100, sales of 500,
// collections of 100, expenses of 50 and payouts of 200 give 100 + 350 = 450. It changes only the
// object passed in; keeping the result is up to the caller.
void putFigures(QJsonObject &session, const CashFigures &f)
{
    const double expected = session.value(QStringLiteral("openingFloat")).toDouble() + f.net();
    session.insert(QStringLiteral("cashSales"), numberValue(f.sales));
    session.insert(QStringLiteral("cashCollections"), numberValue(f.collections));
    session.insert(QStringLiteral("cashExpenses"), numberValue(f.expenses));
    session.insert(QStringLiteral("cashPayouts"), numberValue(f.payouts));
    session.insert(QStringLiteral("expectedCash"), numberValue(expected));
}

// An open session shows what the drawer should hold now; a closed one what it held at its close.
QJsonObject presentSession(Store &store, const QString &companyId, QJsonObject session)
{
    session.remove(QStringLiteral("deletedAt"));
    // Only an open session is recalculated. A closed one keeps the figures saved with it, so an
    // order canceled after the close does not alter a drawer that was already counted.
    if (text(session, QStringLiteral("status")) == QLatin1String("open"))
        putFigures(session, cashOf(store, companyId, text(session, QStringLiteral("id"))));
    // The session stores just the user's id, so the name is looked up at each read and follows a
    // renaming. When the user is not found, openedBy is null and the session is still shown.
    session.insert(QStringLiteral("openedBy"), [&] {
        auto user = store.find(QStringLiteral("users"), companyId, text(session, QStringLiteral("openedById")));
        return user ? QJsonValue(QJsonObject { { QStringLiteral("id"), user->value(QStringLiteral("id")) },
                   { QStringLiteral("name"), user->value(QStringLiteral("name")) } })
                    : QJsonValue(QJsonValue::Null);
    }());
    return session;
}

// Returns the first open session it meets. That is enough because the open route refuses to start
// a second one while this finds any.
std::optional<QJsonObject> openSession(Store &store, const QString &companyId)
{
    for (const QJsonObject &s : store.all(sessions(), companyId)) {
        if (text(s, QStringLiteral("status")) == QLatin1String("open"))
            return s;
    }
    return std::nullopt;
}

// Both dates are required, and a missing one gets the same 400 as an unreadable one. Equal dates
// are accepted but select nothing, because within() leaves the end out.
std::pair<qint64, qint64> period(Context &ctx)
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
    return { from, to };
}

// The shared path for collecting from a customer and paying a supplier. The flag picks the balance
// field, the refusal text and the ledger; the checks, the sign and the reply are the same for
// both, so a change here affects both routes.
QJsonObject recordMoney(Context &ctx, QJsonObject party, bool supplier)
{
    const QJsonObject body = ctx.body();
    const double amount = requiredNumber(body, QStringLiteral("amount"), QStringLiteral("المبلغ"), 0, true);
    const QString method = codeField(
        body, QStringLiteral("paymentMethod"), paymentMethods(), QStringLiteral("طريقة الدفع"), QStringLiteral("cash"));
    const QString note
        = optionalText(body, QStringLiteral("note"), QStringLiteral("الملاحظة")).value_or(QString()).trimmed();
    // A balance that is missing or not a number counts as 0, so nothing beyond the rounding slack
    // can be paid against it.
    const double balance
        = readNumber(party.value(supplier ? QStringLiteral("balance") : QStringLiteral("outstanding"))).value_or(0);
    // Money can settle a debt but not exceed it: against 100 owed, 100 passes and 101 is a 422.
    // The message shows a negative balance as 0.00, the most that could be owed.
    if (amount > balance + kEpsilon)
        throw HttpError(422,
            (supplier ? QStringLiteral("المبلغ أكبر من المستحق للمورّد (%1)")
                      : QStringLiteral("المبلغ أكبر من دين العميل (%1)"))
                .arg(QString::number(std::max(0.0, balance), 'f', 2)));
    // The entry is tied to the drawer open at this moment, and cashOf later finds it by that id.
    // The id is attached whatever the method; inSession is what keeps payments other than cash out
    // of the drawer.
    const QJsonObject extra { { QStringLiteral("paymentMethod"), method },
        { QStringLiteral("cashSessionId"), openCashSessionId(ctx.store(), ctx.companyId()) } };
    // The amount goes in negated because it reduces what is owed: paying 50 is passed on as -50.
    // cashOf relies on this sign when it adds up collections and payouts.
    const QJsonObject entry = supplier
        ? addSupplierEntry(ctx, party, QStringLiteral("payment"), -amount, note, extra)
        : addCustomerEntry(ctx, party, QStringLiteral("collection"), -amount, note, extra);
    QJsonObject out = entry;
    out.remove(QStringLiteral("deletedAt"));
    // The balance after this entry is repeated under "balance" in the reply, so the caller has the
    // new figure without asking for the party again.
    out.insert(QStringLiteral("balance"), entry.value(QStringLiteral("balanceAfter")));
    return out;
}
} // namespace

// The handlers capture nothing from this function, so each request reads its figures from the
// store afresh. The two maps below are shared by the statement and money routes of their side,
// which take the same kind of path id.
void registerAccountingRoutes(Api &api)
{
    // ----- statements -----
    const std::map<QString, QString> customer { { QStringLiteral("id"), QStringLiteral("customers") } };
    const std::map<QString, QString> supplier { { QStringLiteral("id"), QStringLiteral("suppliers") } };
    api.get(
        QStringLiteral("/me/accounting/customers/{id}/ledger"), Access::staff(),
        [](Context &ctx) {
            const QJsonObject c
                = ctx.store().require(QStringLiteral("customers"), ctx.companyId(), ctx.param(QStringLiteral("id")));
            return Reply::json(
                statement(ctx.store(), ctx.companyId(), QStringLiteral("customer_ledger"), QStringLiteral("customerId"),
                    text(c, QStringLiteral("id")), readNumber(c.value(QStringLiteral("outstanding"))).value_or(0)));
        },
        customer);
    api.post(
        QStringLiteral("/me/accounting/customers/{id}/collection"), Access::staff(),
        [](Context &ctx) {
            return Reply::json(
                recordMoney(ctx,
                    ctx.store().require(QStringLiteral("customers"), ctx.companyId(), ctx.param(QStringLiteral("id"))),
                    false),
                201);
        },
        customer);
    api.get(
        QStringLiteral("/me/accounting/suppliers/{id}/ledger"), Access::management(),
        [](Context &ctx) {
            const QJsonObject s
                = ctx.store().require(QStringLiteral("suppliers"), ctx.companyId(), ctx.param(QStringLiteral("id")));
            return Reply::json(
                statement(ctx.store(), ctx.companyId(), QStringLiteral("supplier_ledger"), QStringLiteral("supplierId"),
                    text(s, QStringLiteral("id")), readNumber(s.value(QStringLiteral("balance"))).value_or(0)));
        },
        supplier);
    api.post(
        QStringLiteral("/me/accounting/suppliers/{id}/payment"), Access::management(),
        [](Context &ctx) {
            return Reply::json(
                recordMoney(ctx,
                    ctx.store().require(QStringLiteral("suppliers"), ctx.companyId(), ctx.param(QStringLiteral("id"))),
                    true),
                201);
        },
        supplier);

    // ----- reports -----
    api.get(QStringLiteral("/me/accounting/reports/summary"), Access::management(), [](Context &ctx) {
        Store &store = ctx.store();
        const QString company = ctx.companyId();
        // Negative balances are cut to 0 one by one, so one party's credit does not hide another's
        // debt: customers at 200 and -50 give receivables of 200, not 150.
        double receivables = 0, payables = 0;
        for (const QJsonObject &c : store.all(QStringLiteral("customers"), company))
            receivables += std::max(0.0, readNumber(c.value(QStringLiteral("outstanding"))).value_or(0));
        for (const QJsonObject &s : store.all(QStringLiteral("suppliers"), company))
            payables += std::max(0.0, readNumber(s.value(QStringLiteral("balance"))).value_or(0));
        // Cash on hand is the open session's expected cash, worked out by presentSession, not a
        // counted amount. With no open session it is 0 and sessionId is null.
        const auto open = openSession(store, company);
        const QJsonObject shown = open ? presentSession(store, company, *open) : QJsonObject();
        return Reply::json(QJsonObject {
            { QStringLiteral("cashOnHand"), open ? shown.value(QStringLiteral("expectedCash")) : QJsonValue(0) },
            { QStringLiteral("openSession"), open.has_value() },
            { QStringLiteral("sessionId"), open ? open->value(QStringLiteral("id")) : QJsonValue(QJsonValue::Null) },
            { QStringLiteral("receivables"), numberValue(receivables) },
            { QStringLiteral("payables"), numberValue(payables) } });
    });

    // Revenue is what the sales that stand brought in without their tax; the cost of goods is the
    // cost each line carried when it was sold.
    api.get(QStringLiteral("/me/accounting/reports/profit-loss"), Access::management(), [](Context &ctx) {
        const auto [from, to] = period(ctx);
        Store &store = ctx.store();
        double revenue = 0, cogs = 0, expenses = 0;
        int orders = 0;
        for (const QJsonObject &order : store.all(QStringLiteral("orders"), ctx.companyId())) {
            // An order belongs to the period it was created in, whenever it was paid. A canceled
            // one is left out entirely, so neither its revenue nor its cost is counted.
            if (text(order, QStringLiteral("status")) == QLatin1String("canceled")
                || !within(text(order, QStringLiteral("createdAt")), from, to))
                continue;
            ++orders;
            // An order of 110 with 10 tax brings in 100; a line of 3 units at a cost of 20 adds 60
            // to the cost of goods, which leaves a gross profit of 40. A missing number reads as
            // 0, so a line without unitCost counts as free.
            revenue += order.value(QStringLiteral("grandTotal")).toDouble()
                - order.value(QStringLiteral("taxTotal")).toDouble();
            for (const QJsonValue &item : order.value(QStringLiteral("items")).toArray())
                cogs += item[QStringLiteral("quantity")].toDouble() * item[QStringLiteral("unitCost")].toDouble();
        }
        // Expenses go by incurredAt, the date they are for, and count whatever their payment
        // method. Only the drawer's figures are limited to cash.
        for (const QJsonObject &e : store.all(QStringLiteral("expenses"), ctx.companyId())) {
            if (within(text(e, QStringLiteral("incurredAt")), from, to))
                expenses += e.value(QStringLiteral("amount")).toDouble();
        }
        return Reply::json(QJsonObject { { QStringLiteral("startDate"), isoTime(from) },
            { QStringLiteral("endDate"), isoTime(to) }, { QStringLiteral("orderCount"), orders },
            { QStringLiteral("revenue"), numberValue(revenue) }, { QStringLiteral("cogs"), numberValue(cogs) },
            { QStringLiteral("grossProfit"), numberValue(revenue - cogs) },
            { QStringLiteral("expenses"), numberValue(expenses) },
            { QStringLiteral("netProfit"), numberValue(revenue - cogs - expenses) } });
    });

    // ----- cash sessions: one drawer per shop, open or not -----
    // Drivers may look at the drawer (the page is offered to every member of staff); only the shop's
    // own staff open and close it.
    api.get(QStringLiteral("/me/accounting/cash-sessions"), Access::staffAndDrivers(), [](Context &ctx) {
        // The store's order is turned round, so the session it lists last comes first.
        std::vector<QJsonObject> all = ctx.store().all(sessions(), ctx.companyId());
        std::reverse(all.begin(), all.end());
        QJsonArray out;
        for (const QJsonObject &s : all)
            out.append(presentSession(ctx.store(), ctx.companyId(), s));
        return Reply::json(out);
    });
    api.get(QStringLiteral("/me/accounting/cash-sessions/current"), Access::staffAndDrivers(), [](Context &ctx) {
        // Having no open drawer is an ordinary state, so the reply is null rather than an error.
        auto open = openSession(ctx.store(), ctx.companyId());
        return open ? Reply::json(presentSession(ctx.store(), ctx.companyId(), *open)) : Reply::null();
    });
    api.post(QStringLiteral("/me/accounting/cash-sessions/open"), Access::staff(), [](Context &ctx) {
        const double opening
            = requiredNumber(ctx.body(), QStringLiteral("openingFloat"), QStringLiteral("الرصيد الافتتاحي"), 0);
        // The check and the insert below run in one request under the store's lock, so two
        // requests to open cannot both find the drawer closed.
        if (openSession(ctx.store(), ctx.companyId()))
            throw HttpError(409, QStringLiteral("يوجد صندوق مفتوح بالفعل — أغلقه أولاً"));
        const QJsonObject session = ctx.store().insert(sessions(), ctx.companyId(),
            QJsonObject { { QStringLiteral("status"), QStringLiteral("open") },
                { QStringLiteral("openedAt"), isoTime(ctx.store().now()) },
                { QStringLiteral("openedById"), ctx.userId() },
                { QStringLiteral("openingFloat"), numberValue(opening) },
                { QStringLiteral("closedAt"), QJsonValue::Null } });
        // No record carries the new session's id yet, so its expected cash equals the opening
        // float.
        return Reply::json(presentSession(ctx.store(), ctx.companyId(), session), 201);
    });
    // The count at the close against what the drawer should hold: the variance is counted minus
    // expected (above 0 a surplus, below 0 a shortage).
    api.post(QStringLiteral("/me/accounting/cash-sessions/{id}/close"), Access::staff(),
        [](Context &ctx) {
            const double counted
                = requiredNumber(ctx.body(), QStringLiteral("countedCash"), QStringLiteral("النقد المعدود"), 0);
            QJsonObject session = ctx.store().require(sessions(), ctx.companyId(), ctx.param(QStringLiteral("id")));
            // A second close is refused, since it would replace the saved count, figures and
            // variance.
            if (text(session, QStringLiteral("status")) != QLatin1String("open"))
                throw HttpError(409, QStringLiteral("هذه الوردية مُغلقة"));
            const qint64 now = ctx.store().now();
            // Takes the last reading of the drawer and writes it into the session, to be saved
            // below. It has to come before expectedCash is read, as an open session's stored
            // document need not hold that field.
            putFigures(session, cashOf(ctx.store(), ctx.companyId(), text(session, QStringLiteral("id"))));
            const double expected = session.value(QStringLiteral("expectedCash")).toDouble();
            session.insert(QStringLiteral("status"), QStringLiteral("closed"));
            session.insert(QStringLiteral("closedAt"), isoTime(now));
            session.insert(QStringLiteral("closedById"), ctx.userId());
            session.insert(QStringLiteral("countedCash"), numberValue(counted));
            // With 450 expected and 445 counted the variance is -5, a shortage.
            session.insert(QStringLiteral("variance"), numberValue(counted - expected));
            // The status is already "closed" here, so presentSession returns the saved figures
            // without adding them up again.
            return Reply::json(presentSession(ctx.store(), ctx.companyId(), ctx.store().save(sessions(), session)));
        },
        { { QStringLiteral("id"), sessions() } });

    // ----- expenses -----
    CollectionSpec expenses;
    expenses.path = QStringLiteral("/me/accounting/expenses");
    expenses.collection = QStringLiteral("expenses");
    expenses.read = Access::management();
    // An expense cannot be changed or removed through these routes, so the cash it took from a
    // session stays in that session's figures.
    expenses.patch = expenses.remove = false;
    expenses.filters = { { QStringLiteral("categoryId") }, { QStringLiteral("paymentMethod") } };
    expenses.search = { QStringLiteral("note") };
    expenses.required = { QStringLiteral("categoryId"), QStringLiteral("amount") };
    expenses.references = { { QStringLiteral("categoryId"), QStringLiteral("expense_categories") } };
    // An expense sent without a method counts as cash and so comes out of the drawer. The
    // codeField call in validate names no fallback of its own.
    expenses.defaults = { { QStringLiteral("paymentMethod"), QStringLiteral("cash") } };
    expenses.sortField = QStringLiteral("incurredAt");
    expenses.sortDescending = true;
    // Besides checking, this rewrites the document into its stored form: a trimmed note or null, a
    // normalized time, and the user and session of the request.
    expenses.validate = [](Context &ctx, QJsonObject &doc, const QJsonObject *) {
        requiredNumber(doc, QStringLiteral("amount"), QStringLiteral("المبلغ"), 0, true);
        codeField(doc, QStringLiteral("paymentMethod"), paymentMethods(), QStringLiteral("طريقة الدفع"));
        const QString note
            = optionalText(doc, QStringLiteral("note"), QStringLiteral("الملاحظة")).value_or(QString()).trimmed();
        doc.insert(QStringLiteral("note"), note.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(note));
        const auto when = optionalText(doc, QStringLiteral("incurredAt"), QStringLiteral("تاريخ المصروف"));
        // Without a date the expense is dated now; a date that cannot be read is a 422 and does
        // not fall back to now.
        auto t = when ? parseShopTime(*when) : std::optional<qint64>(ctx.store().now());
        if (!t)
            throw HttpError(422, QStringLiteral("تاريخ المصروف غير صالح"));
        doc.insert(QStringLiteral("incurredAt"), isoTime(*t));
        // The user and the session are set last, over whatever the request sent in those fields. A
        // cash expense dated last month still comes out of the drawer open today, while the profit
        // report places it in last month.
        doc.insert(QStringLiteral("userId"), ctx.userId());
        doc.insert(QStringLiteral("cashSessionId"), openCashSessionId(ctx.store(), ctx.companyId()));
    };
    // Adds the category's id and name to a copy for the reply, leaving the stored expense with
    // just categoryId. A category that is not found shows as null.
    expenses.present = [](Context &ctx, const QJsonObject &doc) {
        QJsonObject out = doc;
        out.insert(QStringLiteral("category"), [&] {
            auto c = ctx.store().find(
                QStringLiteral("expense_categories"), ctx.companyId(), text(doc, QStringLiteral("categoryId")));
            return c ? QJsonValue(QJsonObject { { QStringLiteral("id"), c->value(QStringLiteral("id")) },
                       { QStringLiteral("name"), c->value(QStringLiteral("name")) } })
                     : QJsonValue(QJsonValue::Null);
        }());
        return out;
    };
    addCollection(api, expenses);

    CollectionSpec categories;
    categories.path = QStringLiteral("/me/accounting/expenses/categories");
    categories.collection = QStringLiteral("expense_categories");
    categories.read = Access::management();
    // With these switched off, the categories can be listed here but not fetched singly, added,
    // changed or removed.
    categories.get = categories.create = categories.patch = categories.remove = false;
    categories.sortField = QStringLiteral("sortOrder");
    addCollection(api, categories);
}

} // namespace standin
