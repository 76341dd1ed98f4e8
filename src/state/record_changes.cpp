#include "state/record_changes.h"

#include "data/api_client.h"

#include <QMetaObject>

#include <utility>

namespace {

struct Collection {
    // A path's first segments; it covers the path itself and every path below it.
    QStringView prefix;
    RecordKinds kinds;
};

using K = RecordKind;

// clang-format off
const Collection kCollections[] = {
    // A user's name shows beside what they did: stock movements, cash sessions, deliveries they drive.
    { u"/auth/me", K::staff | K::stock | K::cashSessions | K::deliveries },
    { u"/me/catalog/products", K::products | K::stock },
    { u"/me/catalog/categories", K::categories | K::products },
    // A colour's or a size's name is part of every variant's label, wherever the variant is listed.
    { u"/me/catalog/colors", K::attributes | K::products | K::stock | K::batches | K::purchaseOrders },
    { u"/me/catalog/sizes", K::attributes | K::products | K::stock | K::batches | K::purchaseOrders },
    { u"/me/catalog/models", K::attributes },
    { u"/me/catalog/drug-info", K::products | K::prescriptions },
    { u"/me/catalog/platform/products", K::products | K::stock },
    // With automatic reordering on, a shelf lowered to its reorder point orders more of it.
    { u"/me/inventory/stock", K::stock | K::products | K::purchaseOrders },
    { u"/me/inventory/batches", K::batches | K::stock | K::products },
    { u"/me/inventory/warehouses", K::warehouses | K::stock | K::batches | K::purchaseOrders },
    // A receipt raises what is owed to the supplier, which the financial dashboard shows beside the expenses.
    { u"/me/procurement/purchase-orders",
        K::purchaseOrders | K::stock | K::products | K::suppliers | K::expenses },
    { u"/me/suppliers", K::suppliers | K::purchaseOrders },
    // Money paid or collected in cash goes through the open cash session.
    { u"/me/accounting/suppliers", K::suppliers | K::cashSessions },
    { u"/me/accounting/customers", K::customers | K::cashSessions },
    { u"/me/accounting/cash-sessions", K::cashSessions },
    { u"/me/accounting/expenses", K::expenses | K::cashSessions },
    { u"/me/sales/orders",
        K::orders | K::customers | K::stock | K::products | K::cashSessions | K::deliveries | K::purchaseOrders },
    { u"/me/sales/payments", K::orders | K::customers | K::cashSessions },
    { u"/me/sales/prescriptions", K::prescriptions },
    { u"/me/customers", K::customers },
    { u"/me/campaigns", K::messages },
    // A delivery shows its vehicle, and holds it until the delivery ends.
    { u"/me/logistics/deliveries", K::deliveries | K::orders | K::vehicles },
    { u"/me/driver/deliveries", K::deliveries | K::orders | K::vehicles },
    { u"/me/logistics/vehicles", K::vehicles | K::deliveries },
    // A member's name shows beside what they did; an ad counts the users it reaches.
    { u"/me/staff/users", K::staff | K::stock | K::cashSessions | K::deliveries | K::ads },
    { u"/me/staff/branches", K::branches },
    { u"/me/whatsapp", K::messages },
    { u"/me/notifications", K::messages },
    { u"/me/ai/knowledge", K::knowledge },
    { u"/me/ai/conversations", K::conversations },
    // The platform's operator lists every company.
    { u"/me/company", K::company | K::rates | K::companies },
    // Dollar prices are shown in lira, rounded to the company's unit.
    { u"/me/company/currency-settings", K::products },
    // A rate of the company's own turns its company to its own rates.
    { u"/me/exchange-rate", K::rates | K::products | K::company | K::companies },
    { u"/me/shifts", K::shifts },
    { u"/me/platform-store/cart", K::storeCart },
    // What the store has left shows in its catalog, to the shop and to the operator.
    { u"/me/platform-store/checkout", K::storeCart | K::storeOrders | K::platformProducts },
    { u"/me/platform-store/orders", K::storeOrders | K::stock | K::products | K::storeCart | K::platformProducts },
    // The outbox's rows: sales, payments, stock movements and delivery changes.
    { u"/me/sync/push",
        K::orders | K::customers | K::stock | K::products | K::cashSessions | K::deliveries | K::purchaseOrders },
    // What the shop's users did with an ad is counted in the operator's list.
    { u"/me/ads", K::ads },
    { u"/platform/ads", K::ads },
    // A company's type decides which ads reach its users.
    { u"/companies", K::companies | K::company | K::ads },
    // The shared catalog as the shops see it, and its categories as the wholesale store sorts its goods.
    { u"/platform/catalog/products", K::platformProducts | K::products },
    { u"/platform/catalog/categories", K::platformCategories | K::platformProducts | K::storeCart },
};
// clang-format on

// Sent as POSTs, they only read: what a photo shows.
const QStringView kReadsByPost[] = { u"/me/catalog/products/ai" };

bool isUnder(QStringView path, QStringView prefix)
{
    return path.startsWith(prefix) && (path.size() == prefix.size() || path[prefix.size()] == u'/');
}

} // namespace

RecordKinds kindsWrittenBy(QStringView path)
{
    // A query, if any, names no record.
    const qsizetype query = path.indexOf(u'?');
    if (query >= 0)
        path = path.left(query);
    for (const QStringView read : kReadsByPost) {
        if (isUnder(path, read))
            return {};
    }
    RecordKinds kinds;
    for (const Collection &collection : kCollections) {
        if (isUnder(path, collection.prefix))
            kinds |= collection.kinds;
    }
    return kinds;
}

RecordKinds RecordNews::kinds() const
{
    RecordKinds all;
    for (const Write &write : writes)
        all |= write.kinds;
    return all;
}

RecordChanges::RecordChanges(ApiClient &api, QObject *parent) : QObject(parent)
{
    connect(&api, &ApiClient::wroteTo, this,
        [this](const QByteArray &, const QString &path, QObject *owner) { wrote(path, owner); });
}

void RecordChanges::wrote(const QString &path, QObject *owner)
{
    const RecordKinds kinds = kindsWrittenBy(path);
    if (!kinds)
        return;
    ++m_ended;
    m_pending.writes.append({ kinds, owner });
    m_pending.through = m_ended;
    if (m_queued)
        return;
    m_queued = true;
    // From the event loop: the page that made the write first takes its own answer (and shows the list
    // again itself), and the writes that end in the same turn are one piece of news.
    QMetaObject::invokeMethod(this, &RecordChanges::tell, Qt::QueuedConnection);
}

void RecordChanges::tell()
{
    m_queued = false;
    const RecordNews news = std::exchange(m_pending, {});
    if (!news.writes.isEmpty())
        emit changed(news);
}
