// Endpoints of selling, customers, accounts, cash sessions, expenses and analytics.
#include "data/api_client.h"

using namespace Qt::StringLiterals;

namespace {
// Customers have two homes: their records are under kCustomers, while their ledger and collections
// are under "/me/accounting/customers". kCashSessions has no trailing slash, so the fixed suffixes
// and the ids both bring their own.
const QString kOrders = u"/me/sales/orders"_s;
const QString kCustomers = u"/me/customers"_s;
const QString kCashSessions = u"/me/accounting/cash-sessions"_s;
} // namespace

QCoro::Task<QList<QJsonObject>> ApiClient::listOrders(QString status)
{
    return getList(kOrders, { { u"status"_s, status } });
}

QCoro::Task<QJsonObject> ApiClient::getOrder(QString id)
{
    return getMap(kOrders + u'/' + seg(id));
}

// The only create in this group that lets the caller choose the timeout. It uses postMap and
// passes no key, so it does not get what postOnceMap does for the other creates.
QCoro::Task<QJsonObject> ApiClient::createOrder(QJsonObject body, Timeout timeout)
{
    return postMap(kOrders, body, timeout);
}

// Names the order in the path and passes no body. fulfillOrder has the same shape, so the suffix
// alone decides whether the order is cancelled or fulfilled.
QCoro::Task<QJsonObject> ApiClient::cancelOrder(QString id)
{
    return postOnceMap(kOrders + u'/' + seg(id) + u"/cancel"_s, std::nullopt);
}

QCoro::Task<QJsonObject> ApiClient::fulfillOrder(QString id)
{
    return postOnceMap(kOrders + u'/' + seg(id) + u"/fulfill"_s, std::nullopt);
}

QCoro::Task<QJsonObject> ApiClient::assignOrderCustomer(QString orderId, QJsonObject body)
{
    return postOnceMap(kOrders + u'/' + seg(orderId) + u"/assign-customer"_s, body);
}

// The key comes from the caller, who must pass the same one when sending the same payment again
// and a new one for a further payment, even if the amount is equal.
QCoro::Task<QJsonObject> ApiClient::recordPayment(
    QString orderId, QJsonObject body, std::optional<QString> idempotencyKey, Timeout timeout)
{
    return postMap(kOrders + u'/' + seg(orderId) + u"/payments"_s, body, timeout, idempotencyKey);
}

// Works on the payment's own id, under "/me/sales/payments", with no order in the path. An order
// id passed here would compile but name the wrong thing.
QCoro::Task<QJsonObject> ApiClient::confirmPayment(QString paymentId)
{
    return postOnceMap(u"/me/sales/payments/"_s + seg(paymentId) + u"/confirm"_s, std::nullopt);
}

// Both parameters have the same type, so swapping them compiles silently: the order comes first
// here, although the customer is first in the query. The customer is sent as "storeCustomerId". A
// null filter becomes an empty text.
QCoro::Task<QList<QJsonObject>> ApiClient::listPrescriptions(
    std::optional<QString> orderId, std::optional<QString> customerId)
{
    return getList(u"/me/sales/prescriptions"_s,
        { { u"storeCustomerId"_s, customerId.value_or(QString()) }, { u"orderId"_s, orderId.value_or(QString()) } });
}

QCoro::Task<QJsonObject> ApiClient::createPrescription(QJsonObject body)
{
    return postOnceMap(u"/me/sales/prescriptions"_s, body);
}

QCoro::Task<> ApiClient::deletePrescription(QString id)
{
    return del(u"/me/sales/prescriptions/"_s + seg(id));
}

QCoro::Task<QList<QJsonObject>> ApiClient::listCustomers(QString search)
{
    return getList(kCustomers, { { u"search"_s, search } });
}

QCoro::Task<QJsonObject> ApiClient::getCustomer(QString id)
{
    return getMap(kCustomers + u'/' + seg(id));
}

QCoro::Task<QJsonObject> ApiClient::customerBalance(QString id)
{
    return getMap(kCustomers + u'/' + seg(id) + u"/balance"_s);
}

QCoro::Task<QList<QJsonObject>> ApiClient::customerOrders(QString id)
{
    return getList(kCustomers + u'/' + seg(id) + u"/orders"_s);
}

QCoro::Task<QJsonObject> ApiClient::createCustomer(QJsonObject body)
{
    return postOnceMap(kCustomers, body);
}

QCoro::Task<QJsonObject> ApiClient::updateCustomer(QString id, QJsonObject body)
{
    return patchMap(kCustomers + u'/' + seg(id), body);
}

QCoro::Task<> ApiClient::deleteCustomer(QString id)
{
    return del(kCustomers + u'/' + seg(id));
}

// The one place that sets how a debt reminder goes out: WhatsApp and SMS are both named each time.
// The body is the same for every customer, as the customer is named in the path by
// sendDebtReminder.
QJsonObject ApiClient::debtReminderBody()
{
    return QJsonObject { { u"channels"_s, QJsonArray { u"whatsapp"_s, u"sms"_s } } };
}

// Goes through postOnceMap so that a repeat does not remind the customer twice. Unlike
// campaignDebtRemindersBulk it has no dry run, so calling it is a request to send.
QCoro::Task<QJsonObject> ApiClient::sendDebtReminder(QString customerId)
{
    return postOnceMap(u"/me/campaigns/debt-reminder/"_s + seg(customerId), debtReminderBody(), Timeout::Long);
}

QCoro::Task<QJsonObject> ApiClient::customerLedger(QString customerId)
{
    return getMap(u"/me/accounting/customers/"_s + seg(customerId) + u"/ledger"_s);
}

QCoro::Task<QJsonObject> ApiClient::supplierLedger(QString supplierId)
{
    return getMap(u"/me/accounting/suppliers/"_s + seg(supplierId) + u"/ledger"_s);
}

// Money coming in from a customer; recordSupplierPayment is its mirror for money going out. The
// last path parts differ too, "collection" against "payment", so neither can be made from the
// other by swapping the party alone.
QCoro::Task<QJsonObject> ApiClient::recordCustomerCollection(QString customerId, QJsonObject body)
{
    return postOnceMap(u"/me/accounting/customers/"_s + seg(customerId) + u"/collection"_s, body);
}

QCoro::Task<QJsonObject> ApiClient::recordSupplierPayment(QString supplierId, QJsonObject body)
{
    return postOnceMap(u"/me/accounting/suppliers/"_s + seg(supplierId) + u"/payment"_s, body);
}

QCoro::Task<QJsonObject> ApiClient::accountingSummary()
{
    return getMap(u"/me/accounting/reports/summary"_s);
}

QCoro::Task<QJsonObject> ApiClient::accountingProfitLoss(QString startDate, QString endDate)
{
    return getMap(u"/me/accounting/reports/profit-loss?startDate="_s + startDate + u"&endDate="_s + endDate);
}

QCoro::Task<QList<QJsonObject>> ApiClient::listCashSessions()
{
    return getList(kCashSessions);
}

// An empty optional means that no session is current, which is an ordinary state, so callers have
// to test it before they use the session or its id.
QCoro::Task<std::optional<QJsonObject>> ApiClient::currentCashSession()
{
    return getMapOrNone(kCashSessions + u"/current"_s);
}

// Takes no session id because the session does not exist yet. closeCashSession needs that id, so
// the caller has to take it from the server's reply or from currentCashSession.
QCoro::Task<QJsonObject> ApiClient::openCashSession(double openingFloat)
{
    return postOnceMap(kCashSessions + u"/open"_s, QJsonObject { { u"openingFloat"_s, openingFloat } });
}

// Sends only the cash that was counted. No expected amount or difference is worked out here, so
// the caller must pass the raw count and not a shortfall.
QCoro::Task<QJsonObject> ApiClient::closeCashSession(QString sessionId, double countedCash)
{
    return postOnceMap(
        kCashSessions + u'/' + seg(sessionId) + u"/close"_s, QJsonObject { { u"countedCash"_s, countedCash } });
}

QCoro::Task<QList<QJsonObject>> ApiClient::listExpenses()
{
    return getList(u"/me/accounting/expenses"_s);
}

QCoro::Task<QList<QJsonObject>> ApiClient::listExpenseCategories()
{
    return getList(u"/me/accounting/expenses/categories"_s);
}

QCoro::Task<QJsonObject> ApiClient::createExpense(QJsonObject body)
{
    return postOnceMap(u"/me/accounting/expenses"_s, body);
}

QCoro::Task<QJsonObject> ApiClient::analyticsSummary()
{
    return getMap(u"/me/analytics/summary"_s);
}

QCoro::Task<QJsonObject> ApiClient::inventoryValuation()
{
    return getMap(u"/me/analytics/inventory-valuation"_s);
}

// Both ends of the range are sent as ISO text with milliseconds, so midnight in UTC ends in
// "T00:00:00.000Z". Qt adds no zone mark to a local time, so the caller's choice of time zone
// changes what the server reads. An invalid QDateTime becomes an empty text.
QCoro::Task<QJsonObject> ApiClient::productSalesReport(QString productId, QDateTime start, QDateTime end)
{
    return getMap(u"/me/analytics/sales/by-product"_s,
        { { u"productId"_s, productId }, { u"startDate"_s, start.toString(Qt::ISODateWithMs) },
            { u"endDate"_s, end.toString(Qt::ISODateWithMs) } });
}

// Differs from productSalesReport only in the path and the id's name. Keep the date format of the
// two alike, or the same range could cover different sales in each report.
QCoro::Task<QJsonObject> ApiClient::categorySalesReport(QString categoryId, QDateTime start, QDateTime end)
{
    return getMap(u"/me/analytics/sales/by-category"_s,
        { { u"categoryId"_s, categoryId }, { u"startDate"_s, start.toString(Qt::ISODateWithMs) },
            { u"endDate"_s, end.toString(Qt::ISODateWithMs) } });
}
