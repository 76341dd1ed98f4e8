/*
 * Fills a store with demo data: the platform's rates and release, a grocery, a pharmacy, a phone
 * shop and a small fourth company. A Seeder holds the store and one fixed moment, from which dates
 * are counted back or forward. Its methods write most documents straight into the store, while
 * orders go through the same functions as real sales, so stock and debts follow from them. Order
 * matters: a company's users, sizes and stock must exist before its variants, sales or reorder
 * points refer to them, and the delivery seeding picks from orders made earlier.
 */
#include "seed.h"

#include "ads.h"
#include "auth.h"
#include "catalog.h"
#include "ledger.h"
#include "messaging.h"
#include "orders.h"
#include "platform_store.h"
#include "seed_ids.h"
#include "stock.h"
#include "store.h"
#include "util.h"
#include "whatsapp.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QSet>
#include <QTimeZone>
#include <SQLiteCpp/Statement.h>

#include <optional>

#ifndef VELMAR_STANDIN_RELEASE_VERSION
// Has to be a string literal, because it is pasted into QStringLiteral below. A build may define
// its own value, and the download address is formed from the same one.
#define VELMAR_STANDIN_RELEASE_VERSION "1.0.0"
#endif
#ifndef VELMAR_STANDIN_RELEASE_BUILD
// A plain number, stored as the release's buildNumber.
#define VELMAR_STANDIN_RELEASE_BUILD 10000
#endif

using namespace Qt::StringLiterals;

namespace standin {

namespace {
// The LL suffix makes the arithmetic 64-bit, so multiplying by hundreds of days does not overflow
// an int.
constexpr qint64 kDay = 24LL * 60 * 60 * 1000;

// Thin helpers over the store, one for each kind of record, which fill in the fields every demo
// record shares. They keep no list of what was made: later calls find earlier records by id or by
// ref.
class Seeder
{
public:
    // The time is read once here, so offsets in different records line up however long the seeding
    // takes.
    explicit Seeder(Store &store) : m_store(store), m_now(store.now()) { }

    // Negative offsets lie in the past: at(-2 * kDay) is two days before the seeding.
    QString at(qint64 offsetMs) const { return isoTime(m_now + offsetMs); }
    // Midnight (UTC) of the day `days` from today: expiry and production dates are days.
    QString day(int days) const
    {
        // The time of day is cut off after the shift to UTC. At 23:30 UTC day(0) is the midnight
        // 23 and a half hours ago, and day(3) the midnight that begins the third day from today.
        const QDate d = QDateTime::fromMSecsSinceEpoch(m_now, QTimeZone::utc()).date().addDays(days);
        return isoTime(QDateTime(d, QTime(0, 0), QTimeZone::utc()).toMSecsSinceEpoch());
    }

    // Takes the company's own fields and adds the shared ones. Status, currency, locale and the
    // two alert settings are always overwritten; own exchange rate, secondary currency, pricing
    // currency and rounding unit are filled only when missing.
    void company(QJsonObject c)
    {
        // The company's record is stored under its own id as the owning company, so it is read
        // back like any of its other data.
        const QString id = c.value("id"_L1).toString();
        c.insert("status"_L1, "active"_L1);
        c.insert("currency"_L1, "SYP"_L1);
        c.insert("locale"_L1, "ar"_L1);
        if (!c.contains("useOwnExchangeRate"_L1))
            c.insert("useOwnExchangeRate"_L1, false);
        if (!c.contains("secondaryCurrencyEnabled"_L1))
            c.insert("secondaryCurrencyEnabled"_L1, true);
        if (!c.contains("defaultPricingCurrency"_L1))
            c.insert("defaultPricingCurrency"_L1, "SYP"_L1);
        // The phone shop passes 1000 and keeps it; the others get 100.
        if (!c.contains("sypRoundingUnit"_L1))
            c.insert("sypRoundingUnit"_L1, 100);
        c.insert("expiryAlertConfig"_L1,
            QJsonObject { { "enabled"_L1, true }, { "thresholdPercent"_L1, 10 }, { "fallbackDays"_L1, 7 } });
        c.insert("procurementConfig"_L1,
            QJsonObject { { "autoReorderEnabled"_L1, false }, { "defaultThreshold"_L1, 5 },
                { "defaultOrderQty"_L1, 20 }, { "notifyChannel"_L1, "whatsapp"_L1 } });
        c.insert("features"_L1, QJsonObject { { "platformStoreEnabled"_L1, true } });
        c.insert("createdAt"_L1, at(-400 * kDay));
        m_store.insert("companies"_L1, id, c);
    }

    // Creates both the user's record and the credentials to sign in with. All demo users share one
    // password and, unless withPin is false, one PIN.
    void user(const QString &company, const QString &id, const QString &name, const QString &role, const QString &phone,
        bool withPin = true)
    {
        m_store.insert("users"_L1, company,
            QJsonObject { { "id"_L1, id }, { "name"_L1, name }, { "role"_L1, role }, { "phone"_L1, phone },
                { "email"_L1, QJsonValue::Null }, { "isActive"_L1, true }, { "hasPin"_L1, withPin } });
        // No PIN is passed on when withPin is false, which keeps the credentials in step with the
        // hasPin flag shown on the user.
        addCredentials(m_store, id, phone, QString::fromLatin1(seed::kPassword),
            withPin ? std::optional<QString>(QString::fromLatin1(seed::kPin)) : std::nullopt);
    }

    // Each company below marks one warehouse as its default; nothing here enforces that.
    void warehouse(
        const QString &company, const QString &id, const QString &name, bool isDefault, const QString &address)
    {
        m_store.insert("warehouses"_L1, company,
            QJsonObject { { "id"_L1, id }, { "name"_L1, name }, { "isDefault"_L1, isDefault }, { "isActive"_L1, true },
                { "address"_L1, address } });
    }

    // Every seeded category is at the top level, with no parent and no image.
    void category(const QString &company, const QString &id, const QString &name, const QString &nameEn, int sortOrder)
    {
        m_store.insert("categories"_L1, company,
            QJsonObject { { "id"_L1, id }, { "name"_L1, name }, { "nameEn"_L1, nameEn }, { "sortOrder"_L1, sortOrder },
                { "isActive"_L1, true }, { "imageUrl"_L1, QJsonValue::Null }, { "parentId"_L1, QJsonValue::Null } });
    }

    // Serves both colours and sizes, told apart by the collection name. Only a colour is given a
    // hex code, and only a size gets a sort order.
    void attribute(
        const QString &company, const char *collection, const QString &id, const QString &name, const QString &hex = {})
    {
        QJsonObject a { { "id"_L1, id }, { "name"_L1, name } };
        if (!hex.isEmpty())
            a.insert("hexCode"_L1, hex);
        // The order is the number of sizes the company already has plus one, so the sequence of
        // calls is the display order: the grocery's 250 ml gets 1 and its litre 2.
        if (QLatin1String(collection) == "sizes"_L1)
            a.insert("sortOrder"_L1, qint64(m_store.all("sizes"_L1, company).size()) + 1);
        m_store.insert(QString::fromLatin1(collection), company, a);
    }

    // The caller gives what is special about the product and the defaults fill the rest. Stock is
    // not part of it: that belongs to the variants.
    void product(const QString &company, QJsonObject p)
    {
        // The pricing currency falls back to SYP whatever the company's own default is, so a
        // product priced in dollars has to say so itself.
        const QJsonObject defaults { { "sku"_L1, QJsonValue::Null }, { "barcode"_L1, QJsonValue::Null },
            { "costPrice"_L1, QJsonValue::Null }, { "pricingCurrency"_L1, "SYP"_L1 }, { "pricePinned"_L1, false },
            { "pinnedSellPriceSyp"_L1, QJsonValue::Null }, { "pinnedCostPriceSyp"_L1, QJsonValue::Null },
            { "unitOfMeasure"_L1, "piece"_L1 }, { "defaultQuantity"_L1, QJsonValue::Null },
            { "images"_L1, QJsonArray() }, { "productionDate"_L1, QJsonValue::Null },
            { "expiryDate"_L1, QJsonValue::Null }, { "trackingMode"_L1, "none"_L1 },
            { "warrantyMonths"_L1, QJsonValue::Null }, { "isActive"_L1, true },
            { "description"_L1, QJsonValue::Null } };
        // Only missing keys are filled; a key given as null or false stays as given.
        for (auto it = defaults.begin(); it != defaults.end(); ++it) {
            if (!p.contains(it.key()))
                p.insert(it.key(), it.value());
        }
        m_store.insert("products"_L1, company, p);
    }

    // A variant; colour and size are given as ids of the company's colours and sizes.
    void variant(const QString &company, const QString &id, const QString &productId, QJsonObject v)
    {
        // The id and product are set over whatever the caller passed. Missing codes and price
        // override become null, so readers find the keys on every variant.
        v.insert("id"_L1, id);
        v.insert("productId"_L1, productId);
        if (!v.contains("sku"_L1))
            v.insert("sku"_L1, QJsonValue::Null);
        if (!v.contains("barcode"_L1))
            v.insert("barcode"_L1, QJsonValue::Null);
        if (!v.contains("priceOverride"_L1))
            v.insert("priceOverride"_L1, QJsonValue::Null);
        // Works on the company's stored attributes, so colours and sizes are seeded before the
        // variants that name them, and the call comes before the insert so that the finished
        // variant is what gets stored.
        embedAttributes(m_store, company, v);
        // Variants are active even under an inactive product, such as the biscuit.
        v.insert("isActive"_L1, true);
        m_store.insert("variants"_L1, company, v);
    }

    // Adds to the level of one variant in one warehouse. The first call creates the level with a
    // reorder point of 5 and an opening receipt; a later call for the same pair only raises the
    // quantity, so it never replaces a level.
    void stock(const QString &company, const QString &variantId, const QString &warehouseId, double quantity)
    {
        // The ref built from the two ids is the key of a level; reorderPoint() builds the same one
        // to find it again.
        const QString ref = stockLevelRef(variantId, warehouseId);
        if (auto level = m_store.findByRef("stock_levels"_L1, company, ref)) {
            level->insert("quantity"_L1, numberValue(level->value("quantity"_L1).toDouble() + quantity));
            m_store.save("stock_levels"_L1, *level);
            return;
        }
        m_store.insert("stock_levels"_L1, company,
            QJsonObject { { "variantId"_L1, variantId }, { "warehouseId"_L1, warehouseId },
                { "quantity"_L1, numberValue(quantity) }, { "reorderPoint"_L1, 5 } },
            ref);
        // The movement carries the product as well, read from the variant, so the variant should
        // be seeded first; without it the product is null.
        const auto v = m_store.find("variants"_L1, company, variantId);
        m_store.insert("stock_movements"_L1, company,
            QJsonObject { { "variantId"_L1, variantId },
                { "productId"_L1, v ? v->value("productId"_L1) : QJsonValue() }, { "warehouseId"_L1, warehouseId },
                { "type"_L1, "receipt"_L1 }, { "quantityChange"_L1, numberValue(quantity) },
                { "quantityAfter"_L1, numberValue(quantity) }, { "note"_L1, u"رصيد افتتاحي"_s },
                { "userId"_L1, QJsonValue::Null } });
    }

    void reorderPoint(const QString &company, const QString &variantId, const QString &warehouseId, double point)
    {
        // The level must already exist, since the result is dereferenced unchecked: call stock(),
        // batch() or serial() for the pair first.
        QJsonObject level = *m_store.findByRef("stock_levels"_L1, company, stockLevelRef(variantId, warehouseId));
        level.insert("reorderPoint"_L1, numberValue(point));
        m_store.save("stock_levels"_L1, level);
    }

    // Records a batch and adds its quantity to the stock, so a batch-tracked variant's level is
    // the sum of its batches. A negative expiresInDays makes a batch that has already expired.
    void batch(const QString &company, const QString &variantId, const QString &warehouseId, const QString &number,
        int expiresInDays, double quantity, double costPrice)
    {
        m_store.insert("batches"_L1, company,
            QJsonObject { { "variantId"_L1, variantId }, { "warehouseId"_L1, warehouseId },
                { "batchNumber"_L1, number }, { "productionDate"_L1, day(expiresInDays - 180) },
                { "expiryDate"_L1, day(expiresInDays) }, { "quantity"_L1, numberValue(quantity) },
                { "costPrice"_L1, numberValue(costPrice) } });
        // Batch-tracked products below have no stock() call of their own, as that would count
        // their units twice.
        stock(company, variantId, warehouseId, quantity);
    }

    // One call is one physical unit: it stores the number and raises the level by 1. The number is
    // also the record's ref, by which a single unit can be found.
    void serial(const QString &company, const QString &variantId, const QString &warehouseId, const QString &number,
        int warrantyMonths)
    {
        m_store.insert("serials"_L1, company,
            QJsonObject { { "variantId"_L1, variantId }, { "warehouseId"_L1, warehouseId },
                { "serialNumber"_L1, number }, { "status"_L1, "in_stock"_L1 }, { "warrantyMonths"_L1, warrantyMonths },
                { "warrantyEndAt"_L1, QJsonValue::Null } },
            number);
        stock(company, variantId, warehouseId, 1);
    }

    // An empty creditLimit leaves the key out entirely instead of storing zero or null.
    void customer(const QString &company, const QString &id, const QString &name, const QString &phone,
        std::optional<double> creditLimit, double openingBalance = 0)
    {
        QJsonObject c { { "id"_L1, id }, { "name"_L1, name }, { "phone"_L1, phone }, { "email"_L1, QJsonValue::Null },
            { "address"_L1, QJsonValue::Null }, { "note"_L1, QJsonValue::Null },
            { "outstanding"_L1, numberValue(openingBalance) }, { "isActive"_L1, true } };
        if (creditLimit)
            c.insert("creditLimit"_L1, numberValue(*creditLimit));
        m_store.insert("customers"_L1, company, c);
        // The opening balance is stored as the outstanding amount above; the ledger entry explains
        // where it came from, so that the ledger and the total agree. A zero balance gets no
        // entry.
        if (openingBalance > 0)
            addOpeningBalance(m_store, company, "customer_ledger"_L1, "customerId"_L1, id, openingBalance);
    }

    // Work done as a user of the company, through the same code as that user's requests.
    template<typename Work> auto as(const QString &company, const QString &userId, Work work)
    {
        // The user must have been seeded and carry a known role code, since both lookups are
        // dereferenced without a check.
        const QJsonObject user = *m_store.find("users"_L1, company, userId);
        Session session { userId, company, *roleFromCode(user.value("role"_L1).toString()), newId(), user };
        // The request is empty, so the work must bring its own data, as order() does by capturing
        // the body, and not read it from the context.
        Request request;
        Context ctx(request, m_store, {}, session);
        return work(ctx);
    }

    // An order made through the same code as a real sale, so stock and debts agree with it.
    QJsonObject order(const QString &company, const QString &userId, QJsonObject body, const QString &clientRef = {})
    {
        // A fixed ref lets later code find the order by name, as seedLogistics() does; the rest
        // get a fresh id each so that no two orders share one.
        body.insert("clientRef"_L1, clientRef.isEmpty() ? newId() : clientRef);
        // The body is captured by reference, which is sound because as() runs the work before it
        // returns.
        return as(company, userId, [&body](Context &ctx) { return createOrder(ctx, body).order; });
    }

    // Ties a pending, free delivery to an order made earlier. The order, status and fee are set
    // here whatever the caller passes; other optional fields turn null when missing.
    void delivery(const QString &company, const QJsonObject &order, QJsonObject fields)
    {
        fields.insert("orderId"_L1, order.value("id"_L1));
        fields.insert("status"_L1, "pending"_L1);
        // Filling each key on its own allows a latitude without a longitude, which one of the
        // grocery's deliveries uses.
        for (const char *key : { "notes", "driverId", "vehicleId", "deliveryLat", "deliveryLng" }) {
            if (!fields.contains(QLatin1String(key)))
                fields.insert(QLatin1String(key), QJsonValue::Null);
        }
        fields.insert("fee"_L1, 0);
        m_store.insert("deliveries"_L1, company, fields);
    }

    // An empty company id makes a platform rate, any other a rate of that company; the scope is
    // derived from it, so the two cannot disagree. The offset sets both the creation and the
    // moment the rate takes effect.
    void rate(const QString &company, const QString &id, double sell, double buy, const QString &source,
        const QString &status, qint64 effectiveOffset, const QString &provider = {})
    {
        QJsonObject r { { "id"_L1, id }, { "sellRate"_L1, numberValue(sell) }, { "buyRate"_L1, numberValue(buy) },
            { "source"_L1, source }, { "scope"_L1, company.isEmpty() ? u"platform"_s : u"company"_s },
            { "status"_L1, status }, { "effectiveAt"_L1, at(effectiveOffset) },
            { "createdAt"_L1, at(effectiveOffset) } };
        if (!provider.isEmpty())
            r.insert("providerName"_L1, provider);
        m_store.insert("exchange_rates"_L1, company, r);
    }

    // The same number serves as phone and WhatsApp number. A positive opening balance is what the
    // company owes the supplier and also gets a ledger entry, as with customers.
    void supplier(const QString &company, const QString &id, const QString &name, const QString &phone,
        const QString &channel, double openingBalance = 0)
    {
        m_store.insert("suppliers"_L1, company,
            QJsonObject { { "id"_L1, id }, { "name"_L1, name }, { "phone"_L1, phone }, { "whatsappPhone"_L1, phone },
                { "email"_L1, QJsonValue::Null }, { "address"_L1, QJsonValue::Null }, { "note"_L1, QJsonValue::Null },
                { "preferredChannel"_L1, channel }, { "isActive"_L1, true },
                { "balance"_L1, numberValue(openingBalance) } });
        if (openingBalance > 0)
            addOpeningBalance(m_store, company, "supplier_ledger"_L1, "supplierId"_L1, id, openingBalance);
    }

    // A purchase order as the reorder or a manager made it; a received one is history whose
    // stock is already in the seeded levels.
    void purchaseOrder(const QString &company, const QString &id, const QString &supplierId, const QString &warehouseId,
        const QString &source, const QString &status, const QJsonArray &items)
    {
        // The order is created with its final status; the matching time is added afterwards and
        // saved. Pending and sent orders have no such time and return before the save.
        QJsonObject po = insertPurchaseOrder(m_store, company, supplierId, warehouseId, items, source, status, id);
        if (status == "received"_L1)
            po.insert("receivedAt"_L1, at(-3 * kDay));
        else if (status == "cancelled"_L1)
            po.insert("cancelledAt"_L1, at(-5 * kDay));
        else
            return;
        m_store.save("purchase_orders"_L1, po);
    }

    // The prefix keeps the ids of different companies apart: "exc-grocery-" and "rent" give
    // "exc-grocery-rent", the id that expense() is later called with. The sort order runs from 1
    // in the order of the list.
    void expenseCategories(const QString &company, const QString &prefix)
    {
        const std::pair<const char *, QString> categories[]
            = { { "rent", u"إيجار"_s }, { "utilities", u"كهرباء وماء"_s }, { "salaries", u"رواتب"_s },
                  { "transport", u"نقل وشحن"_s }, { "maintenance", u"صيانة"_s }, { "misc", u"متفرقات"_s } };
        int order = 0;
        for (const auto &[key, name] : categories)
            m_store.insert("expense_categories"_L1, company,
                QJsonObject {
                    { "id"_L1, prefix + QString::fromLatin1(key) }, { "name"_L1, name }, { "sortOrder"_L1, ++order } });
    }

    // The category id must be one made by expenseCategories() for the same company.
    void expense(const QString &company, const QString &categoryId, double amount, const QString &method,
        const QString &note, qint64 offset)
    {
        m_store.insert("expenses"_L1, company,
            QJsonObject { { "categoryId"_L1, categoryId }, { "amount"_L1, numberValue(amount) },
                { "paymentMethod"_L1, method }, { "note"_L1, note }, { "incurredAt"_L1, at(offset) },
                { "createdAt"_L1, at(offset) } });
    }

    // The same user opens and closes the session. The variance is counted minus expected, so a
    // shortage is negative: 1447500 counted against 1450000 expected gives -2500.
    void closedCashSession(const QString &company, const QString &userId, double openingFloat, double expected,
        double counted, qint64 openedOffset, qint64 closedOffset)
    {
        m_store.insert("cash_sessions"_L1, company,
            QJsonObject { { "status"_L1, "closed"_L1 }, { "openedById"_L1, userId }, { "closedById"_L1, userId },
                { "openedAt"_L1, at(openedOffset) }, { "closedAt"_L1, at(closedOffset) },
                { "openingFloat"_L1, numberValue(openingFloat) }, { "expectedCash"_L1, numberValue(expected) },
                { "countedCash"_L1, numberValue(counted) }, { "variance"_L1, numberValue(counted - expected) },
                { "createdAt"_L1, at(openedOffset) } });
    }

    // Moves an order and its payments back to `offsetMs` from now, as if made then: the store stamps
    // every insert with the present, and a save keeps the first stamp.
    void backdate(const QString &company, const QJsonObject &order, qint64 offsetMs)
    {
        // One text time and the matching millisecond value are used for the order and all its
        // payments, so they stay equal.
        const QString when = at(offsetMs);
        // Writes the body and the created_at column together with plain SQL, because both hold the
        // creation time and a save through the store would keep the old stamp.
        const auto rewrite = [this, &when, offsetMs](const QString &collection, QJsonObject doc) {
            doc.insert("createdAt"_L1, when);
            // An order that was never completed keeps its null; only a time that is already set
            // moves.
            if (doc.contains("completedAt"_L1) && !doc.value("completedAt"_L1).isNull())
                doc.insert("completedAt"_L1, when);
            SQLite::Statement st(
                m_store.db(), "UPDATE docs SET body = ?, created_at = ? WHERE collection = ? AND id = ?");
            const QByteArray body = QJsonDocument(doc).toJson(QJsonDocument::Compact);
            st.bind(1, body.constData(), int(body.size()));
            st.bind(2, static_cast<int64_t>(m_now + offsetMs));
            st.bind(3, collection.toStdString());
            st.bind(4, doc.value("id"_L1).toString().toStdString());
            st.exec();
        };
        // The order is read again from the store, so the body written back is the stored one and
        // not the copy the caller holds.
        rewrite("orders"_L1, *m_store.find("orders"_L1, company, order.value("id"_L1).toString()));
        // Payments are separate documents that point to the order, so the company's payments are
        // searched for its id.
        for (const QJsonObject &payment : m_store.all("payments"_L1, company)) {
            if (payment.value("orderId"_L1) == order.value("id"_L1))
                rewrite("payments"_L1, payment);
        }
    }

    // For records that have no helper of their own.
    Store &store() { return m_store; }

private:
    Store &m_store;
    qint64 m_now;
};

// One order line in the form createOrder() receives. The unit price is given outright, so callers
// work out the SYP price of a product priced in dollars.
QJsonObject item(const char *variantId, double quantity, double unitPrice)
{
    return QJsonObject { { "variantId"_L1, QString::fromLatin1(variantId) }, { "quantity"_L1, quantity },
        { "unitPrice"_L1, unitPrice } };
}

// A list with a single payment. A mixed payment is made by appending the first element of a second
// call.
QJsonArray pay(const char *method, double amount)
{
    return QJsonArray { QJsonObject { { "method"_L1, QString::fromLatin1(method) }, { "amount"_L1, amount } } };
}

// Data that belongs to no company, stored under an empty company id.
void seedPlatform(Seeder &s)
{
    // Two approved rates: the one from two days ago and a newer one from an hour ago, so there is
    // both a current rate and some history.
    s.rate({}, u"rate-platform-1"_s, 14700, 14600, u"api"_s, u"approved"_s, -2 * kDay, u"sp-today"_s);
    s.rate({}, u"rate-platform-2"_s, 14750, 14650, u"api"_s, u"approved"_s, -60 * 60 * 1000, u"sp-today"_s);
    s.store().insert("market_quotes"_L1, {},
        QJsonObject { { "id"_L1, "usd"_L1 }, { "buyRate"_L1, 14680 }, { "sellRate"_L1, 14780 },
            { "providerName"_L1, "sp-today"_L1 } });
    s.store().insert("releases"_L1, {},
        QJsonObject { { "id"_L1, "windows"_L1 }, { "version"_L1, QStringLiteral(VELMAR_STANDIN_RELEASE_VERSION) },
            { "buildNumber"_L1, VELMAR_STANDIN_RELEASE_BUILD },
            { "url"_L1,
                QStringLiteral("https://velmar.app/download/windows/VELMAR-%1-setup.exe")
                    .arg(QStringLiteral(VELMAR_STANDIN_RELEASE_VERSION)) },
            { "mandatory"_L1, false }, { "notes"_L1, u"تحسينات في سرعة نقطة البيع وإصلاحات في المزامنة."_s } });
}

// The fullest of the companies; most of the pages draw on it. It goes from company and users
// through products, stock, customers and suppliers to sales, since each part names ids made before
// it.
void seedGrocery(Seeder &s)
{
    const QString co = QString::fromLatin1(seed::kGrocery);
    s.company(QJsonObject { { "id"_L1, co }, { "name"_L1, u"سوبرماركت الياسمين"_s }, { "slug"_L1, "yasmin-market"_L1 },
        { "type"_L1, "grocery"_L1 }, { "contactEmail"_L1, "info@yasmin-market.sy"_L1 },
        { "contactPhone"_L1, "+963112223344"_L1 }, { "address"_L1, u"دمشق — المزة، شارع الفيلات الغربية"_s },
        { "latitude"_L1, 33.5024 }, { "longitude"_L1, 36.2473 }, { "orderPrefix"_L1, "YAS"_L1 } });
    s.user(co, u"u-owner"_s, u"سامر الحلبي"_s, u"company_owner"_s, QString::fromLatin1(seed::kOwnerPhone));
    s.user(co, u"u-manager"_s, u"رنا الخطيب"_s, u"company_manager"_s, QString::fromLatin1(seed::kManagerPhone));
    s.user(co, u"u-employee"_s, u"أحمد الشامي"_s, u"company_employee"_s, QString::fromLatin1(seed::kEmployeePhone));
    s.user(co, u"u-driver"_s, u"خالد العلي"_s, u"driver"_s, QString::fromLatin1(seed::kDriverPhone));
    // The one user without a PIN, for signing in by password alone.
    s.user(co, u"u-cashier"_s, u"ليلى حسن"_s, u"company_employee"_s, QString::fromLatin1(seed::kNoPinEmployeePhone),
        false);
    // Holds the platform administrator's role but is stored among the grocery's users.
    s.user(co, u"u-operator"_s, u"مشغّل المنصّة"_s, u"platform_admin"_s, QString::fromLatin1(seed::kOperatorPhone));

    s.warehouse(co, u"wh-grocery-main"_s, u"المستودع الرئيسي"_s, true, u"المزة"_s);
    s.warehouse(co, u"wh-grocery-branch"_s, u"مستودع فرع المالكي"_s, false, u"المالكي"_s);
    s.category(co, u"cat-grocery-staples"_s, u"مواد غذائية"_s, u"Staples"_s, 1);
    s.category(co, u"cat-grocery-dairy"_s, u"ألبان وأجبان"_s, u"Dairy"_s, 2);
    s.category(co, u"cat-grocery-drinks"_s, u"مشروبات"_s, u"Drinks"_s, 3);
    s.category(co, u"cat-grocery-oils"_s, u"زيوت وسمون"_s, u"Oils"_s, 4);
    // Seeded before the juice, whose two variants refer to these sizes.
    s.attribute(co, "sizes", u"sz-grocery-250ml"_s, u"250 مل"_s);
    s.attribute(co, "sizes", u"sz-grocery-1l"_s, u"1 ل"_s);

    const QString main = u"wh-grocery-main"_s, branch = u"wh-grocery-branch"_s;
    // The variant repeats the product's code and barcode, because stock and order lines refer to
    // variants, never to the product directly.
    s.product(co,
        { { "id"_L1, "prd-rice"_L1 }, { "name"_L1, u"أرز مصري 1 كغ"_s }, { "sku"_L1, "GR-RICE-1"_L1 },
            { "barcode"_L1, "6291000000011"_L1 }, { "categoryId"_L1, "cat-grocery-staples"_L1 },
            { "basePrice"_L1, 18000 }, { "costPrice"_L1, 15000 } });
    s.variant(co, u"var-rice"_s, u"prd-rice"_s, { { "sku"_L1, "GR-RICE-1"_L1 }, { "barcode"_L1, "6291000000011"_L1 } });
    s.stock(co, u"var-rice"_s, main, 120);
    s.stock(co, u"var-rice"_s, branch, 40);

    // Sold by weight in kilograms, so quantities may be fractions: one sale below takes 1.5 kg for
    // 18750.
    s.product(co,
        { { "id"_L1, "prd-sugar"_L1 }, { "name"_L1, u"سكر فرط"_s }, { "sku"_L1, "GR-SUGAR-KG"_L1 },
            { "categoryId"_L1, "cat-grocery-staples"_L1 }, { "basePrice"_L1, 12500 }, { "costPrice"_L1, 10500 },
            { "unitOfMeasure"_L1, "kg"_L1 }, { "defaultQuantity"_L1, 1 } });
    s.variant(
        co, u"var-sugar"_s, u"prd-sugar"_s, { { "sku"_L1, "GR-SUGAR-KG"_L1 }, { "barcode"_L1, "2000000000015"_L1 } });
    s.stock(co, u"var-sugar"_s, main, 250);
    s.stock(co, u"var-sugar"_s, branch, 80);

    // Priced per gram: the quantity stays in grams everywhere, so a total is price x grams.
    s.product(co,
        { { "id"_L1, "prd-cheese"_L1 }, { "name"_L1, u"جبنة بلدية"_s }, { "sku"_L1, "GR-CHEESE-G"_L1 },
            { "categoryId"_L1, "cat-grocery-dairy"_L1 }, { "basePrice"_L1, 90 }, { "costPrice"_L1, 70 },
            { "unitOfMeasure"_L1, "g"_L1 }, { "defaultQuantity"_L1, 250 } });
    s.variant(
        co, u"var-cheese"_s, u"prd-cheese"_s, { { "sku"_L1, "GR-CHEESE-G"_L1 }, { "barcode"_L1, "2000000000022"_L1 } });
    // Grams again: 15000 is 15 kg in the main warehouse.
    s.stock(co, u"var-cheese"_s, main, 15000);
    s.stock(co, u"var-cheese"_s, branch, 5000);

    s.product(co,
        { { "id"_L1, "prd-oil"_L1 }, { "name"_L1, u"زيت زيتون فرط"_s }, { "sku"_L1, "GR-OIL-L"_L1 },
            { "categoryId"_L1, "cat-grocery-oils"_L1 }, { "basePrice"_L1, 95000 }, { "costPrice"_L1, 80000 },
            { "unitOfMeasure"_L1, "l"_L1 }, { "defaultQuantity"_L1, 1 } });
    s.variant(co, u"var-oil"_s, u"prd-oil"_s, { { "sku"_L1, "GR-OIL-L"_L1 }, { "barcode"_L1, "2000000000039"_L1 } });
    s.stock(co, u"var-oil"_s, main, 60);
    s.stock(co, u"var-oil"_s, branch, 20);

    // Priced per millilitre, 40 each, so the default 250 ml glass costs 10000. The sales history
    // below is built on that figure.
    s.product(co,
        { { "id"_L1, "prd-rosewater"_L1 }, { "name"_L1, u"ماء ورد فرط"_s }, { "sku"_L1, "GR-ROSE-ML"_L1 },
            { "categoryId"_L1, "cat-grocery-drinks"_L1 }, { "basePrice"_L1, 40 }, { "costPrice"_L1, 28 },
            { "unitOfMeasure"_L1, "ml"_L1 }, { "defaultQuantity"_L1, 250 } });
    s.variant(co, u"var-rosewater"_s, u"prd-rosewater"_s, { { "sku"_L1, "GR-ROSE-ML"_L1 } });
    s.stock(co, u"var-rosewater"_s, main, 20000);
    s.stock(co, u"var-rosewater"_s, branch, 5000);

    // Tracked by batch: its stock comes from the batches below and not from a stock() call.
    s.product(co,
        { { "id"_L1, "prd-milk"_L1 }, { "name"_L1, u"حليب طازج 1 ل"_s }, { "sku"_L1, "GR-MILK-1L"_L1 },
            { "barcode"_L1, "6291000000028"_L1 }, { "categoryId"_L1, "cat-grocery-dairy"_L1 }, { "basePrice"_L1, 9000 },
            { "costPrice"_L1, 7000 }, { "trackingMode"_L1, "batch"_L1 }, { "productionDate"_L1, s.day(-4) },
            { "expiryDate"_L1, s.day(3) } });
    s.variant(
        co, u"var-milk"_s, u"prd-milk"_s, { { "sku"_L1, "GR-MILK-1L"_L1 }, { "barcode"_L1, "6291000000028"_L1 } });
    // The main warehouse ends up with 20 + 30 = 50 units, a batch that expires in 3 days beside
    // one that has 10 left.
    s.batch(co, u"var-milk"_s, main, u"M-101"_s, 3, 20, 7000);
    s.batch(co, u"var-milk"_s, main, u"M-102"_s, 10, 30, 7000);
    // Expired two days ago while 5 units are still on the shelf; with the next batch the branch
    // holds 15.
    s.batch(co, u"var-milk"_s, branch, u"M-201"_s, -2, 5, 6800);
    s.batch(co, u"var-milk"_s, branch, u"M-202"_s, 12, 10, 7000);

    // Also tracked by batch, but with 20 days or more left, so it stands apart from the milk's
    // near expiry.
    s.product(co,
        { { "id"_L1, "prd-yogurt"_L1 }, { "name"_L1, u"لبن رائب 1 كغ"_s }, { "sku"_L1, "GR-YOG-1"_L1 },
            { "barcode"_L1, "6291000000035"_L1 }, { "categoryId"_L1, "cat-grocery-dairy"_L1 },
            { "basePrice"_L1, 11000 }, { "costPrice"_L1, 8500 }, { "trackingMode"_L1, "batch"_L1 },
            { "productionDate"_L1, s.day(-2) }, { "expiryDate"_L1, s.day(20) } });
    s.variant(
        co, u"var-yogurt"_s, u"prd-yogurt"_s, { { "sku"_L1, "GR-YOG-1"_L1 }, { "barcode"_L1, "6291000000035"_L1 } });
    s.batch(co, u"var-yogurt"_s, main, u"Y-11"_s, 20, 25, 8500);
    s.batch(co, u"var-yogurt"_s, branch, u"Y-12"_s, 25, 10, 8500);

    // Priced in dollars with no pinned price, unlike the tea that follows.
    s.product(co,
        { { "id"_L1, "prd-coffee"_L1 }, { "name"_L1, u"قهوة إيطالية 250 غ"_s },
            { "nameEn"_L1, "Italian coffee 250 g"_L1 }, { "sku"_L1, "GR-COF-250"_L1 },
            { "barcode"_L1, "8001234567895"_L1 }, { "categoryId"_L1, "cat-grocery-drinks"_L1 }, { "basePrice"_L1, 6.5 },
            { "costPrice"_L1, 4.8 }, { "pricingCurrency"_L1, "USD"_L1 } });
    s.variant(
        co, u"var-coffee"_s, u"prd-coffee"_s, { { "sku"_L1, "GR-COF-250"_L1 }, { "barcode"_L1, "8001234567895"_L1 } });
    s.stock(co, u"var-coffee"_s, main, 40);
    s.stock(co, u"var-coffee"_s, branch, 10);

    // Priced in dollars but with SYP prices pinned by hand: 70000 to sell and 53000 as cost.
    s.product(co,
        { { "id"_L1, "prd-tea"_L1 }, { "name"_L1, u"شاي سيلاني 500 غ"_s }, { "sku"_L1, "GR-TEA-500"_L1 },
            { "barcode"_L1, "4792000000019"_L1 }, { "categoryId"_L1, "cat-grocery-drinks"_L1 },
            { "basePrice"_L1, 4.75 }, { "costPrice"_L1, 3.6 }, { "pricingCurrency"_L1, "USD"_L1 },
            { "pricePinned"_L1, true }, { "pinnedSellPriceSyp"_L1, 70000 }, { "pinnedCostPriceSyp"_L1, 53000 } });
    s.variant(co, u"var-tea"_s, u"prd-tea"_s, { { "sku"_L1, "GR-TEA-500"_L1 }, { "barcode"_L1, "4792000000019"_L1 } });
    s.stock(co, u"var-tea"_s, main, 30);
    s.stock(co, u"var-tea"_s, branch, 12);
    // Two shelves of the branch run low, for the dashboard's reorder card.
    s.reorderPoint(co, u"var-coffee"_s, branch, 12);
    // The branch has 12 of the tea against a point of 15, and 10 of the coffee against 12.
    s.reorderPoint(co, u"var-tea"_s, branch, 15);

    s.product(co,
        { { "id"_L1, "prd-juice"_L1 }, { "name"_L1, u"عصير برتقال طبيعي"_s }, { "sku"_L1, "GR-JUICE"_L1 },
            { "categoryId"_L1, "cat-grocery-drinks"_L1 }, { "basePrice"_L1, 4000 }, { "costPrice"_L1, 2800 } });
    // Takes the product's price of 4000, since it has no override.
    s.variant(co, u"var-juice-250"_s, u"prd-juice"_s,
        { { "sku"_L1, "GR-JUICE-250"_L1 }, { "barcode"_L1, "6291000000042"_L1 },
            { "sizeId"_L1, "sz-grocery-250ml"_L1 } });
    // The override of 12000 replaces the product's price; the sales below charge this amount.
    s.variant(co, u"var-juice-1l"_s, u"prd-juice"_s,
        { { "sku"_L1, "GR-JUICE-1L"_L1 }, { "barcode"_L1, "6291000000059"_L1 }, { "sizeId"_L1, "sz-grocery-1l"_L1 },
            { "priceOverride"_L1, 12000 } });
    s.stock(co, u"var-juice-250"_s, main, 48);
    s.stock(co, u"var-juice-1l"_s, main, 36);
    s.stock(co, u"var-juice-1l"_s, branch, 12);

    // An inactive product with no cost price and no stock level in any warehouse.
    s.product(co,
        { { "id"_L1, "prd-biscuit"_L1 }, { "name"_L1, u"بسكويت بالتمر"_s }, { "sku"_L1, "GR-BISC"_L1 },
            { "categoryId"_L1, "cat-grocery-staples"_L1 }, { "basePrice"_L1, 3500 }, { "isActive"_L1, false } });
    s.variant(co, u"var-biscuit"_s, u"prd-biscuit"_s, { { "sku"_L1, "GR-BISC"_L1 } });

    s.customer(co, u"cus-grocery-mohammad"_s, u"محمد الأحمد"_s, u"+963944111222"_s, 500000);
    // Starts with a debt of 108000 against a limit of 200000; the unpaid sale further down adds to
    // it.
    s.customer(co, u"cus-grocery-fatima"_s, u"فاطمة الزين"_s, u"+963944333444"_s, 200000, 108000);
    s.customer(co, u"cus-grocery-restaurant"_s, u"مطعم الوردة"_s, u"+963944555666"_s, 2000000);
    // Has no credit limit at all, which is not the same as a limit of zero.
    s.customer(co, u"cus-grocery-cash"_s, u"زبون نقدي دائم"_s, u"+963944777888"_s, std::nullopt);

    const QString food = QString::fromLatin1(seed::kSupplier), dairy = QString::fromLatin1(seed::kDairySupplier);
    // Starts with 350000 owed to it; the dairy starts at zero.
    s.supplier(co, food, u"شركة الغذاء الذهبي"_s, u"+963115556677"_s, u"whatsapp"_s, 350000);
    s.supplier(co, dairy, u"مزارع الشام للألبان"_s, u"+963933222111"_s, u"sms"_s);
    // The milk reorders itself from the dairy once the company switches automatic reordering on.
    QJsonObject milk = *s.store().find("products"_L1, co, u"prd-milk"_s);
    // Added to the stored product only now, because the supplier it names was seeded after the
    // products.
    milk.insert("supplierId"_L1, dairy);
    milk.insert("autoReorderEnabled"_L1, true);
    // The quantity of 40 is the same as in the pending automatic purchase order for milk below.
    milk.insert("reorderThreshold"_L1, 10);
    milk.insert("reorderQuantity"_L1, 40);
    milk.insert("autoReorderMode"_L1, "manual"_L1);
    s.store().save("products"_L1, milk);
    QJsonObject rice = *s.store().find("products"_L1, co, u"prd-rice"_s);
    rice.insert("supplierId"_L1, food);
    s.store().save("products"_L1, rice);
    s.store().insert(
        "models"_L1, co, QJsonObject { { "id"_L1, "mdl-grocery-house"_L1 }, { "name"_L1, u"علامة المتجر"_s } });

    // A purchase line carries a unit cost where a sale line carries a unit price.
    auto line = [](const char *variant, double quantity, double unitCost) {
        return QJsonObject { { "variantId"_L1, QString::fromLatin1(variant) }, { "quantity"_L1, quantity },
            { "unitCost"_L1, unitCost } };
    };
    // Four purchase orders, one in each status, split between the automatic and the manual source.
    s.purchaseOrder(co, QString::fromLatin1(seed::kPendingPurchaseOrder), dairy, main, u"auto"_s, u"pending"_s,
        QJsonArray { line("var-milk", 40, 7000) });
    s.purchaseOrder(co, QString::fromLatin1(seed::kSentPurchaseOrder), food, main, u"manual"_s, u"sent"_s,
        QJsonArray { line("var-rice", 100, 15000), line("var-sugar", 50, 10500) });
    // Its 20 litres are the 20 already counted in the branch's oil stock above.
    s.purchaseOrder(co, u"po-grocery-received"_s, food, branch, u"manual"_s, u"received"_s,
        QJsonArray { line("var-oil", 20, 80000) });
    s.purchaseOrder(co, u"po-grocery-cancelled"_s, dairy, main, u"auto"_s, u"cancelled"_s,
        QJsonArray { line("var-yogurt", 30, 8500) });

    s.expenseCategories(co, u"exc-grocery-"_s);
    // The category ids rely on the prefix given in the line above.
    s.expense(co, u"exc-grocery-rent"_s, 1500000, u"bank_transfer"_s, u"إيجار شهر المحل"_s, -6 * kDay);
    s.expense(co, u"exc-grocery-utilities"_s, 85000, u"cash"_s, u"فاتورة الكهرباء"_s, -2 * kDay);
    // Opened 33 hours ago and closed 25 hours ago, a shift of 8 hours that ends 2500 short.
    s.closedCashSession(
        co, u"u-employee"_s, 200000, 1450000, 1447500, -kDay - 9 * 60 * 60 * 1000, -kDay - 60 * 60 * 1000);

    const QString owner = u"u-owner"_s, employee = u"u-employee"_s;
    // Orders for the order pages, older than the sales below and touching no stock or debt that tests
    // name: a walk-in sale to deliver to a point on the map, part paid in cash and part by a transfer
    // still to confirm; one whose address has a latitude alone; one handed over; one paid in full,
    // then cancelled.
    QJsonArray partPaid = pay("cash", 20000);
    // The two payments make 50000.
    partPaid.append(pay("bank_transfer", 30000).first());
    // The order comes to 2 x 27500 + 3 x 12000 = 91000, so 41000 is not covered by any payment.
    const QJsonObject toDeliver = s.order(co, employee,
        { { "warehouseId"_L1, main }, { "customerName"_L1, u"سامر الخطيب"_s },
            { "customerPhone"_L1, "+963944123456"_L1 },
            { "items"_L1, QJsonArray { item("var-tea", 2, 27500), item("var-juice-1l", 3, 12000) } },
            { "payments"_L1, partPaid } },
        QString::fromLatin1(seed::kDeliveryOrderRef));
    s.delivery(co, toDeliver,
        { { "deliveryAddress"_L1, u"دمشق — المزة، شارع الجلاء، بناء 14"_s }, { "recipientName"_L1, u"سامر الخطيب"_s },
            { "recipientPhone"_L1, "+963944123456"_L1 }, { "deliveryLat"_L1, 33.5021 },
            { "deliveryLng"_L1, 36.2475 } });
    // Paid in full: 2 x 12000 = 24000.
    const QJsonObject latitudeOnly = s.order(co, employee,
        { { "warehouseId"_L1, main }, { "customerName"_L1, u"ليلى حداد"_s },
            { "items"_L1, QJsonArray { item("var-juice-1l", 2, 12000) } }, { "payments"_L1, pay("cash", 24000) } },
        QString::fromLatin1(seed::kLatitudeOnlyOrderRef));
    // Only the latitude is passed; delivery() fills the longitude with null.
    s.delivery(co, latitudeOnly,
        { { "deliveryAddress"_L1, u"دمشق — ركن الدين، قرب الجامع"_s }, { "recipientName"_L1, u"ليلى حداد"_s },
            { "recipientPhone"_L1, ""_L1 }, { "deliveryLat"_L1, 33.5302 } });
    // Has no delivery of its own here; seedLogistics() finds it by its ref and gives it the
    // delivered one.
    const QJsonObject handedOver = s.order(co, employee,
        { { "warehouseId"_L1, main }, { "items"_L1, QJsonArray { item("var-tea", 1, 27500) } },
            { "payments"_L1, pay("cash", 27500) } },
        QString::fromLatin1(seed::kFulfilledOrderRef));
    // Handing over runs as the same employee who made the sale, through the function that real
    // requests use.
    s.as(co, employee, [&handedOver](Context &ctx) { return fulfilOrder(ctx, handedOver); });
    const QJsonObject paidThenCanceled = s.order(co, owner,
        { { "warehouseId"_L1, main }, { "customerName"_L1, u"مازن العلي"_s },
            { "items"_L1, QJsonArray { item("var-juice-1l", 1, 12000) } }, { "payments"_L1, pay("cash", 12000) } },
        QString::fromLatin1(seed::kCanceledOrderRef));
    // Cancelled by the owner after payment, so the ordinary cancelling code decides what happens
    // to the stock and the money.
    s.as(co, owner, [&paidThenCanceled](Context &ctx) { return cancelOrder(ctx, paidThenCanceled); });

    // Paid exactly: 2 x 18000 + 1.5 x 12500 = 54750.
    s.order(co, employee,
        { { "warehouseId"_L1, main },
            { "items"_L1, QJsonArray { item("var-rice", 2, 18000), item("var-sugar", 1.5, 12500) } },
            { "payments"_L1, pay("cash", 54750) } });
    // Comes to 190000 + 90000 = 280000 with 100000 paid, which leaves 180000 on credit, within
    // this customer's limit of 500000.
    s.order(co, employee,
        { { "warehouseId"_L1, main }, { "storeCustomerId"_L1, "cus-grocery-mohammad"_L1 },
            { "items"_L1, QJsonArray { item("var-oil", 2, 95000), item("var-rice", 5, 18000) } },
            { "payments"_L1, pay("cash", 100000) } });
    // No payment at all: 500 x 90 + 3 x 9000 = 72000 goes on credit. With the opening 108000 the
    // debt is 180000, still under the limit of 200000, so raising either figure much could get the
    // sale refused.
    s.order(co, owner,
        { { "warehouseId"_L1, main }, { "storeCustomerId"_L1, "cus-grocery-fatima"_L1 },
            { "items"_L1, QJsonArray { item("var-cheese", 500, 90), item("var-milk", 3, 9000) } } });
    // Covered in full by a bank transfer of 10 x 12000.
    s.order(co, owner,
        { { "warehouseId"_L1, main }, { "storeCustomerId"_L1, "cus-grocery-restaurant"_L1 },
            { "items"_L1, QJsonArray { item("var-juice-1l", 10, 12000) } },
            { "payments"_L1, pay("bank_transfer", 120000) } });

    // Two weeks of counter sales before today, for the dashboard's week and the sales report's days:
    // made at their own times through the store's clock, of rose water by the glass, whose stock no
    // test names.
    const std::pair<int, double> history[] = { { 1, 3 }, { 2, 1 }, { 3, 4 }, { 4, 2 }, { 5, 5 }, { 6, 2 }, { 7, 1 },
        { 8, 3 }, { 9, 2 }, { 10, 1 }, { 11, 4 }, { 12, 2 }, { 13, 3 } };
    // Each pair is days ago and glasses. The 33 glasses take 8250 ml from the 20000 in the main
    // warehouse, so there is room for more days before stock runs out.
    for (const auto &[daysAgo, glasses] : history) {
        // Five glasses are 1250 ml at 40, or 50000; the same amount is paid in cash so that no
        // sale leaves a debt.
        const double amount = glasses * 250 * 40;
        // Days divisible by 3 are sold by the owner and the others by the employee, which gives a
        // report by seller two names.
        const QJsonObject sale = s.order(co, daysAgo % 3 == 0 ? owner : employee,
            { { "warehouseId"_L1, main }, { "items"_L1, QJsonArray { item("var-rosewater", glasses * 250, 40) } },
                { "payments"_L1, pay("cash", amount) } });
        // The sale is first made in the present and then moved back. The extra two hours put the
        // one from a day ago at 26 hours before the seeding.
        s.backdate(co, sale, -daysAgo * kDay - 2 * 60 * 60 * 1000);
    }
    // More shelves of the branch below their reorder point, for the dashboard's reorder card; only
    // the points move, no quantity.
    s.reorderPoint(co, u"var-rice"_s, branch, 50);
    // Each point is above what the branch holds: 80 of sugar against 100, 20 of oil against 25, 12
    // of juice against 15. The sales above all draw on the main warehouse, so these quantities
    // stay as seeded.
    s.reorderPoint(co, u"var-sugar"_s, branch, 100);
    s.reorderPoint(co, u"var-oil"_s, branch, 25);
    s.reorderPoint(co, u"var-juice-1l"_s, branch, 15);
    s.reorderPoint(co, u"var-rosewater"_s, branch, 6000);
    s.reorderPoint(co, u"var-cheese"_s, branch, 6000);

    // A refused rate from ten days ago, kept as history beside the pending one.
    s.rate(co, u"rate-grocery-old"_s, 14000, 13900, u"manual"_s, u"rejected"_s, -10 * kDay);
    // Still waits for a decision; its fixed id lets tests approve or reject it.
    s.rate(co, QString::fromLatin1(seed::kPendingRate), 14900, 14800, u"api"_s, u"pending"_s, -30 * 60 * 1000,
        u"sp-today"_s);

    // The same hours as the closed cash session above: 33 to 25 hours ago, which is the 480
    // minutes stored.
    s.store().insert("work_shifts"_L1, co,
        QJsonObject { { "userId"_L1, employee }, { "userName"_L1, u"أحمد الشامي"_s }, { "status"_L1, "closed"_L1 },
            { "startedAt"_L1, s.at(-kDay - 9 * 60 * 60 * 1000) }, { "endedAt"_L1, s.at(-kDay - 60 * 60 * 1000) },
            { "durationMinutes"_L1, 480 }, { "openNote"_L1, QJsonValue::Null },
            { "closeNote"_L1, u"تسليم الصندوق للمدير"_s }, { "forcedClose"_L1, false } });
}

// Adds what the grocery lacks: prescriptions, drug details and a product tracked by serial number
// beside others tracked by batch.
void seedPharmacy(Seeder &s)
{
    const QString co = QString::fromLatin1(seed::kPharmacy);
    s.company(QJsonObject { { "id"_L1, co }, { "name"_L1, u"صيدلية الشفاء"_s }, { "slug"_L1, "al-shifa"_L1 },
        { "type"_L1, "pharmacy"_L1 }, { "contactEmail"_L1, "shifa.pharmacy@example.sy"_L1 },
        { "contactPhone"_L1, "+963113334455"_L1 }, { "address"_L1, u"دمشق — الشعلان"_s }, { "latitude"_L1, 33.5167 },
        { "longitude"_L1, 36.2880 }, { "orderPrefix"_L1, "SHF"_L1 } });
    s.user(co, u"u-ph-owner"_s, u"د. هالة السيد"_s, u"company_owner"_s, QString::fromLatin1(seed::kPharmacyOwnerPhone));
    s.user(co, u"u-ph-employee"_s, u"يوسف درويش"_s, u"company_employee"_s, u"+963900000013"_s);
    // The ids are kept in variables because every batch and sale below names one of them.
    const QString main = u"wh-pharmacy-main"_s, back = u"wh-pharmacy-store"_s;
    s.warehouse(co, main, u"الصيدلية"_s, true, u"الشعلان"_s);
    s.warehouse(co, back, u"المستودع الخلفي"_s, false, u"الشعلان"_s);
    s.category(co, u"cat-ph-pain"_s, u"مسكّنات"_s, u"Pain relief"_s, 1);
    s.category(co, u"cat-ph-antibiotics"_s, u"مضادات حيوية"_s, u"Antibiotics"_s, 2);
    s.category(co, u"cat-ph-vitamins"_s, u"فيتامينات"_s, u"Vitamins"_s, 3);
    s.category(co, u"cat-ph-care"_s, u"عناية وأجهزة"_s, u"Care"_s, 4);
    s.attribute(co, "sizes", u"sz-ph-50"_s, u"50 مل"_s);
    s.attribute(co, "sizes", u"sz-ph-100"_s, u"100 مل"_s);

    s.product(co,
        { { "id"_L1, "ph-paracetamol"_L1 }, { "name"_L1, u"باراسيتامول 500 ملغ — 20 قرص"_s },
            { "sku"_L1, "PH-PARA-500"_L1 }, { "barcode"_L1, "6251000000017"_L1 }, { "categoryId"_L1, "cat-ph-pain"_L1 },
            { "basePrice"_L1, 6000 }, { "costPrice"_L1, 4200 }, { "trackingMode"_L1, "batch"_L1 } });
    s.variant(co, u"var-paracetamol"_s, u"ph-paracetamol"_s,
        { { "sku"_L1, "PH-PARA-500"_L1 }, { "barcode"_L1, "6251000000017"_L1 } });
    // This batch is the first to expire, in 15 days; with the next one the main warehouse holds
    // 100.
    s.batch(co, u"var-paracetamol"_s, main, u"P-2401"_s, 15, 20, 4200);
    s.batch(co, u"var-paracetamol"_s, main, u"P-2402"_s, 200, 80, 4200);
    s.batch(co, u"var-paracetamol"_s, back, u"P-2403"_s, 300, 100, 4100);

    s.product(co,
        { { "id"_L1, "ph-amoxicillin"_L1 }, { "name"_L1, u"أموكسيسيلين 500 ملغ — 16 كبسولة"_s },
            { "sku"_L1, "PH-AMOX-500"_L1 }, { "barcode"_L1, "6251000000024"_L1 },
            { "categoryId"_L1, "cat-ph-antibiotics"_L1 }, { "basePrice"_L1, 18000 }, { "costPrice"_L1, 13000 },
            { "trackingMode"_L1, "batch"_L1 } });
    s.variant(co, u"var-amoxicillin"_s, u"ph-amoxicillin"_s,
        { { "sku"_L1, "PH-AMOX-500"_L1 }, { "barcode"_L1, "6251000000024"_L1 } });
    // The main warehouse's 40 expire in 120 days, later than the 30 kept at the back with 90.
    s.batch(co, u"var-amoxicillin"_s, main, u"A-77"_s, 120, 40, 13000);
    s.batch(co, u"var-amoxicillin"_s, back, u"A-78"_s, 90, 30, 13000);

    // Both prices are in dollars, as are the unit costs of 5 on its batches.
    s.product(co,
        { { "id"_L1, "ph-vitc"_L1 }, { "name"_L1, u"فيتامين C 1000 — 30 قرص فوّار"_s }, { "sku"_L1, "PH-VITC"_L1 },
            { "barcode"_L1, "5012345678900"_L1 }, { "categoryId"_L1, "cat-ph-vitamins"_L1 }, { "basePrice"_L1, 7.5 },
            { "costPrice"_L1, 5 }, { "pricingCurrency"_L1, "USD"_L1 }, { "trackingMode"_L1, "batch"_L1 } });
    s.variant(co, u"var-vitc"_s, u"ph-vitc"_s, { { "sku"_L1, "PH-VITC"_L1 }, { "barcode"_L1, "5012345678900"_L1 } });
    s.batch(co, u"var-vitc"_s, main, u"V-5"_s, 365, 25, 5);
    s.batch(co, u"var-vitc"_s, back, u"V-6"_s, 400, 15, 5);

    s.product(co,
        { { "id"_L1, "ph-syrup"_L1 }, { "name"_L1, u"شراب سعال للأطفال 120 مل"_s }, { "sku"_L1, "PH-SYR-120"_L1 },
            { "barcode"_L1, "6251000000031"_L1 }, { "categoryId"_L1, "cat-ph-pain"_L1 }, { "basePrice"_L1, 14000 },
            { "costPrice"_L1, 9500 }, { "trackingMode"_L1, "batch"_L1 } });
    s.variant(
        co, u"var-syrup"_s, u"ph-syrup"_s, { { "sku"_L1, "PH-SYR-120"_L1 }, { "barcode"_L1, "6251000000031"_L1 } });
    // Expired five days ago with 3 units left; with the next batch the main level is 15, of which
    // 12 can still be used.
    s.batch(co, u"var-syrup"_s, main, u"S-9"_s, -5, 3, 9500);
    s.batch(co, u"var-syrup"_s, main, u"S-10"_s, 40, 12, 9500);
    s.batch(co, u"var-syrup"_s, back, u"S-11"_s, 80, 10, 9500);

    s.product(co,
        { { "id"_L1, "ph-cream"_L1 }, { "name"_L1, u"كريم مرطّب للبشرة"_s }, { "sku"_L1, "PH-CREAM"_L1 },
            { "categoryId"_L1, "cat-ph-care"_L1 }, { "basePrice"_L1, 25000 }, { "costPrice"_L1, 17000 } });
    s.variant(co, u"var-cream-50"_s, u"ph-cream"_s, { { "sku"_L1, "PH-CREAM-50"_L1 }, { "sizeId"_L1, "sz-ph-50"_L1 } });
    // The larger tube costs 45000 through its override, while the smaller one takes the product's
    // 25000.
    s.variant(co, u"var-cream-100"_s, u"ph-cream"_s,
        { { "sku"_L1, "PH-CREAM-100"_L1 }, { "sizeId"_L1, "sz-ph-100"_L1 }, { "priceOverride"_L1, 45000 } });
    s.stock(co, u"var-cream-50"_s, main, 14);
    s.stock(co, u"var-cream-100"_s, main, 9);
    s.stock(co, u"var-cream-100"_s, back, 6);

    // Tracked by serial number: there is no stock() call, and the three serials below make a level
    // of 3.
    s.product(co,
        { { "id"_L1, "ph-thermometer"_L1 }, { "name"_L1, u"ميزان حرارة رقمي"_s }, { "sku"_L1, "PH-THERM"_L1 },
            { "barcode"_L1, "4015672000018"_L1 }, { "categoryId"_L1, "cat-ph-care"_L1 }, { "basePrice"_L1, 65000 },
            { "costPrice"_L1, 48000 }, { "trackingMode"_L1, "serial"_L1 }, { "warrantyMonths"_L1, 12 } });
    s.variant(co, u"var-thermometer"_s, u"ph-thermometer"_s,
        { { "sku"_L1, "PH-THERM"_L1 }, { "barcode"_L1, "4015672000018"_L1 } });
    for (const QString &sn : { u"TH-0001"_s, u"TH-0002"_s, u"TH-0003"_s })
        s.serial(co, u"var-thermometer"_s, main, sn, 12);

    // The record has the same id as the product, which is how the two are matched. This drug needs
    // a prescription and the sale at the end carries one.
    s.store().insert("drug_info"_L1, co,
        QJsonObject { { "id"_L1, "ph-amoxicillin"_L1 }, { "activeIngredient"_L1, "Amoxicillin"_L1 },
            { "dosageForm"_L1, u"كبسولات"_s }, { "strength"_L1, "500 mg"_L1 },
            { "manufacturer"_L1, u"ابن حيان للصناعات الدوائية"_s }, { "requiresPrescription"_L1, true } });
    s.store().insert("drug_info"_L1, co,
        QJsonObject { { "id"_L1, "ph-paracetamol"_L1 }, { "activeIngredient"_L1, "Paracetamol"_L1 },
            { "dosageForm"_L1, u"أقراص"_s }, { "strength"_L1, "500 mg"_L1 }, { "manufacturer"_L1, u"أوبري"_s },
            { "requiresPrescription"_L1, false } });

    s.supplier(co, u"sup-ph-farabi"_s, u"مستودع أدوية الفارابي"_s, u"+963112229988"_s, u"whatsapp"_s, 420000);
    s.expenseCategories(co, u"exc-ph-"_s);
    s.customer(co, u"cus-ph-souad"_s, u"سعاد المحمد"_s, u"+963955111222"_s, 100000);
    // Starts with a debt of 250000 under a limit of 1000000.
    s.customer(co, u"cus-ph-clinic"_s, u"عيادة د. نبيل"_s, u"+963955333444"_s, 1000000, 250000);

    // A walk-in sale paid in full, of a drug that needs no prescription.
    s.order(co, u"u-ph-employee"_s,
        { { "warehouseId"_L1, main }, { "items"_L1, QJsonArray { item("var-paracetamol", 2, 6000) } },
            { "payments"_L1, pay("cash", 12000) } });
    // Sells the drug marked as needing a prescription, so the body includes the patient, the
    // doctor and the prescription number.
    s.order(co, u"u-ph-owner"_s,
        { { "warehouseId"_L1, main }, { "storeCustomerId"_L1, "cus-ph-souad"_L1 },
            { "items"_L1, QJsonArray { item("var-amoxicillin", 1, 18000) } }, { "payments"_L1, pay("cash", 18000) },
            { "prescription"_L1,
                QJsonObject { { "patientName"_L1, u"سعاد المحمد"_s }, { "doctorName"_L1, u"د. نبيل عيسى"_s },
                    { "prescriptionNumber"_L1, "RX-1042"_L1 } } } });
}

// A shop that prices in dollars by its own exchange rate, with phones tracked by serial number in
// several colours and sizes.
void seedMobile(Seeder &s)
{
    const QString co = QString::fromLatin1(seed::kMobile);
    // The three settings at the end replace defaults that company() would otherwise fill in.
    s.company(QJsonObject { { "id"_L1, co }, { "name"_L1, u"موبايلات النجم"_s }, { "slug"_L1, "najm-mobiles"_L1 },
        { "type"_L1, "mobile_shop"_L1 }, { "contactEmail"_L1, "sales@najm-mobiles.sy"_L1 },
        { "contactPhone"_L1, "+963214445566"_L1 }, { "address"_L1, u"حلب — شارع فيصل"_s }, { "latitude"_L1, 36.2054 },
        { "longitude"_L1, 37.1420 }, { "orderPrefix"_L1, "NJM"_L1 }, { "useOwnExchangeRate"_L1, true },
        { "defaultPricingCurrency"_L1, "USD"_L1 }, { "sypRoundingUnit"_L1, 1000 } });
    s.user(co, u"u-mb-owner"_s, u"طارق النجار"_s, u"company_owner"_s, QString::fromLatin1(seed::kMobileOwnerPhone));
    s.user(co, u"u-mb-employee"_s, u"مايا عيسى"_s, u"company_employee"_s, u"+963900000023"_s);
    const QString shop = QString::fromLatin1(seed::kMobileMainWarehouse), store = u"wh-mobile-store"_s;
    s.warehouse(co, shop, u"صالة العرض"_s, true, u"شارع فيصل"_s);
    s.warehouse(co, store, u"المستودع"_s, false, u"الجميلية"_s);
    s.category(co, u"cat-mb-phones"_s, u"هواتف"_s, u"Phones"_s, 1);
    s.category(co, u"cat-mb-accessories"_s, u"إكسسوارات"_s, u"Accessories"_s, 2);
    // Colours carry a hex code and get no sort order.
    s.attribute(co, "colors", u"col-black"_s, u"أسود"_s, u"#111111"_s);
    s.attribute(co, "colors", u"col-white"_s, u"أبيض"_s, u"#FFFFFF"_s);
    s.attribute(co, "colors", u"col-blue"_s, u"أزرق"_s, u"#1E40AF"_s);
    s.attribute(co, "sizes", u"sz-128"_s, u"128GB"_s);
    s.attribute(co, "sizes", u"sz-256"_s, u"256GB"_s);

    // Sold in two colours at the product's price; each phone in stock is a serial of its own.
    s.product(co,
        { { "id"_L1, "mb-a54"_L1 }, { "name"_L1, "Samsung Galaxy A54"_L1 }, { "sku"_L1, "MB-A54"_L1 },
            { "categoryId"_L1, "cat-mb-phones"_L1 }, { "basePrice"_L1, 320 }, { "costPrice"_L1, 280 },
            { "pricingCurrency"_L1, "USD"_L1 }, { "trackingMode"_L1, "serial"_L1 }, { "warrantyMonths"_L1, 12 } });
    s.variant(co, u"var-a54-black"_s, u"mb-a54"_s,
        { { "sku"_L1, "MB-A54-BLK"_L1 }, { "barcode"_L1, "8806094900011"_L1 }, { "colorId"_L1, "col-black"_L1 } });
    s.variant(co, u"var-a54-white"_s, u"mb-a54"_s,
        { { "sku"_L1, "MB-A54-WHT"_L1 }, { "barcode"_L1, "8806094900028"_L1 }, { "colorId"_L1, "col-white"_L1 } });
    // Three units in the showroom. The first number is a constant that tests can name, and the
    // third is sold at the end of this function, so neither should be changed on its own.
    for (const QString &sn :
        { QString::fromLatin1(seed::kPhoneBlackSerial), u"356938035643802"_s, u"356938035643803"_s })
        s.serial(co, u"var-a54-black"_s, shop, sn, 12);
    // Two more of the same variant in the other warehouse, which makes a separate level.
    for (const QString &sn : { u"356938035643811"_s, u"356938035643812"_s })
        s.serial(co, u"var-a54-black"_s, store, sn, 12);
    for (const QString &sn : { u"356938035643821"_s, u"356938035643822"_s })
        s.serial(co, u"var-a54-white"_s, shop, sn, 12);

    s.product(co,
        { { "id"_L1, "mb-ip13"_L1 }, { "name"_L1, "iPhone 13"_L1 }, { "sku"_L1, "MB-IP13"_L1 },
            { "categoryId"_L1, "cat-mb-phones"_L1 }, { "basePrice"_L1, 520 }, { "costPrice"_L1, 470 },
            { "pricingCurrency"_L1, "USD"_L1 }, { "trackingMode"_L1, "serial"_L1 }, { "warrantyMonths"_L1, 6 } });
    s.variant(co, u"var-ip13-128"_s, u"mb-ip13"_s,
        { { "sku"_L1, "MB-IP13-128"_L1 }, { "barcode"_L1, "0194252707159"_L1 }, { "colorId"_L1, "col-blue"_L1 },
            { "sizeId"_L1, "sz-128"_L1 } });
    // Costs 600 by its override, against 520 for the smaller storage size.
    s.variant(co, u"var-ip13-256"_s, u"mb-ip13"_s,
        { { "sku"_L1, "MB-IP13-256"_L1 }, { "barcode"_L1, "0194252707166"_L1 }, { "colorId"_L1, "col-blue"_L1 },
            { "sizeId"_L1, "sz-256"_L1 }, { "priceOverride"_L1, 600 } });
    // The second of these numbers is sold below.
    for (const QString &sn : { u"353045112345601"_s, u"353045112345602"_s })
        s.serial(co, u"var-ip13-128"_s, shop, sn, 6);
    s.serial(co, u"var-ip13-256"_s, shop, u"353045112345611"_s, 6);
    s.serial(co, u"var-ip13-256"_s, store, u"353045112345612"_s, 6);

    // Priced in SYP although the shop's default is dollars: no currency is given, and product()
    // falls back to SYP.
    s.product(co,
        { { "id"_L1, "mb-charger"_L1 }, { "name"_L1, u"شاحن سريع 25 واط"_s }, { "sku"_L1, "MB-CHG-25"_L1 },
            { "barcode"_L1, "8806092000014"_L1 }, { "categoryId"_L1, "cat-mb-accessories"_L1 },
            { "basePrice"_L1, 85000 }, { "costPrice"_L1, 60000 } });
    s.variant(
        co, u"var-charger"_s, u"mb-charger"_s, { { "sku"_L1, "MB-CHG-25"_L1 }, { "barcode"_L1, "8806092000014"_L1 } });
    s.stock(co, u"var-charger"_s, shop, 30);
    s.stock(co, u"var-charger"_s, store, 50);

    // Names the dollar explicitly, so 25 and 16 are not read as SYP.
    s.product(co,
        { { "id"_L1, "mb-earbuds"_L1 }, { "name"_L1, u"سماعات بلوتوث"_s }, { "sku"_L1, "MB-BUDS"_L1 },
            { "categoryId"_L1, "cat-mb-accessories"_L1 }, { "basePrice"_L1, 25 }, { "costPrice"_L1, 16 },
            { "pricingCurrency"_L1, "USD"_L1 } });
    s.variant(co, u"var-earbuds-black"_s, u"mb-earbuds"_s,
        { { "sku"_L1, "MB-BUDS-BLK"_L1 }, { "barcode"_L1, "6970000000011"_L1 }, { "colorId"_L1, "col-black"_L1 } });
    s.variant(co, u"var-earbuds-white"_s, u"mb-earbuds"_s,
        { { "sku"_L1, "MB-BUDS-WHT"_L1 }, { "barcode"_L1, "6970000000028"_L1 }, { "colorId"_L1, "col-white"_L1 } });
    s.stock(co, u"var-earbuds-black"_s, shop, 15);
    s.stock(co, u"var-earbuds-white"_s, shop, 8);
    s.stock(co, u"var-earbuds-white"_s, store, 20);

    // The supplier starts with no balance and therefore no ledger entry.
    s.supplier(co, u"sup-mb-agent"_s, u"الوكيل الحصري للأجهزة"_s, u"+963215557788"_s, u"sms"_s);
    s.store().insert("models"_L1, co, QJsonObject { { "id"_L1, "mdl-galaxy-a"_L1 }, { "name"_L1, "Galaxy A"_L1 } });
    s.store().insert("models"_L1, co, QJsonObject { { "id"_L1, "mdl-iphone"_L1 }, { "name"_L1, "iPhone"_L1 } });
    s.expenseCategories(co, u"exc-mb-"_s);
    s.customer(co, u"cus-mb-ali"_s, u"علي حسن"_s, u"+963933111222"_s, 5000000);
    s.customer(co, u"cus-mb-telecom"_s, u"شركة الاتصالات الحديثة"_s, u"+963933333444"_s, 20000000, 1500000);

    // The shop's own approved rate, from which the SYP prices in the two sales below are worked
    // out.
    s.rate(co, u"rate-mobile-own"_s, 14800, 14700, u"manual"_s, u"approved"_s, -3 * kDay);

    // The price is 320 dollars at 14800, which is 4736000 and already a multiple of the shop's
    // rounding unit of 1000. A change of rate or price has to be carried over here by hand.
    QJsonObject phone = item("var-a54-black", 1, 4736000);
    // A line for a serial-tracked product names the units sold, one number for a quantity of 1. It
    // must be a serial seeded for this variant in the showroom.
    phone.insert("serialNumbers"_L1, QJsonArray { u"356938035643803"_s });
    // 4736000 + 85000 = 4821000, paid in full.
    s.order(co, u"u-mb-employee"_s,
        { { "warehouseId"_L1, shop }, { "items"_L1, QJsonArray { phone, item("var-charger", 1, 85000) } },
            { "payments"_L1, pay("cash", 4821000) } });
    // 520 dollars at 14800 make 7696000.
    QJsonObject iphone = item("var-ip13-128", 1, 7696000);
    iphone.insert("serialNumbers"_L1, QJsonArray { u"353045112345602"_s });
    // 4000000 is paid, which leaves 3696000 on credit, under this customer's limit of 5000000.
    s.order(co, u"u-mb-owner"_s,
        { { "warehouseId"_L1, shop }, { "storeCustomerId"_L1, "cus-mb-ali"_L1 }, { "items"_L1, QJsonArray { iphone } },
            { "payments"_L1, pay("cash", 4000000) } });
}

// A small company with about one record of each kind. Most ids come from shared constants, so that
// tests can ask for them from another company's session and check that they are kept apart.
void seedOther(Seeder &s)
{
    const QString co = QString::fromLatin1(seed::kOther);
    s.company(QJsonObject { { "id"_L1, co }, { "name"_L1, u"متجر البيت الحديث"_s }, { "slug"_L1, "modern-home"_L1 },
        { "type"_L1, "home_goods"_L1 }, { "contactPhone"_L1, "+963312223344"_L1 },
        { "address"_L1, u"حمص — الإنشاءات"_s }, { "orderPrefix"_L1, "BYT"_L1 } });
    s.user(co, u"u-other-owner"_s, u"نادر قاسم"_s, u"company_owner"_s, QString::fromLatin1(seed::kOtherOwnerPhone));
    s.user(co, u"u-other-employee"_s, u"سلمى رزق"_s, u"company_employee"_s,
        QString::fromLatin1(seed::kOtherEmployeePhone));
    s.warehouse(co, QString::fromLatin1(seed::kOtherWarehouse), u"مستودع المتجر"_s, true, u"الإنشاءات"_s);
    s.category(co, u"cat-other-kitchen"_s, u"أدوات مطبخ"_s, u"Kitchen"_s, 1);
    s.product(co,
        { { "id"_L1, QString::fromLatin1(seed::kOtherProduct) }, { "name"_L1, u"طنجرة ضغط 7 ل"_s },
            { "sku"_L1, "BYT-PAN-7"_L1 }, { "categoryId"_L1, "cat-other-kitchen"_L1 }, { "basePrice"_L1, 350000 },
            { "costPrice"_L1, 260000 } });
    s.variant(co, QString::fromLatin1(seed::kOtherVariant), QString::fromLatin1(seed::kOtherProduct),
        { { "sku"_L1, "BYT-PAN-7"_L1 } });
    // One level of 10 units in the only warehouse; no sales are made here, so it stays at 10.
    s.stock(co, QString::fromLatin1(seed::kOtherVariant), QString::fromLatin1(seed::kOtherWarehouse), 10);
    s.customer(co, QString::fromLatin1(seed::kOtherCustomer), u"جميل عبود"_s, u"+963966111222"_s, 300000);
    s.supplier(co, QString::fromLatin1(seed::kOtherSupplier), u"معمل الأدوات المنزلية"_s, u"+963312227788"_s,
        u"whatsapp"_s, 90000);
    s.expenseCategories(co, u"exc-other-"_s);
    // Pending, 5 units at the product's cost price of 260000.
    s.purchaseOrder(co, QString::fromLatin1(seed::kOtherPurchaseOrder), QString::fromLatin1(seed::kOtherSupplier),
        QString::fromLatin1(seed::kOtherWarehouse), u"manual"_s, u"pending"_s,
        QJsonArray { QJsonObject { { "variantId"_L1, QString::fromLatin1(seed::kOtherVariant) }, { "quantity"_L1, 5 },
            { "unitCost"_L1, 260000 } } });
}
// The grocery sends by WhatsApp: one active default configuration, an inactive spare, the default
// templates and a log of 120 messages in all five statuses. The second company has no configuration.
void seedWhatsapp(Seeder &s)
{
    const QString co = QString::fromLatin1(seed::kGrocery);
    // Written straight to the store and not through the route, so every field that the route would
    // default is spelled out. As the only active default it is the one used for a send that names
    // no configuration.
    s.store().insert("wa_configs"_L1, co,
        QJsonObject { { "id"_L1, QString::fromLatin1(seed::kWhatsappConfig) }, { "name"_L1, u"الرقم الرئيسي"_s },
            { "providerType"_L1, "wasenderapi"_L1 }, { "hasToken"_L1, true }, { "hasWebhookSecret"_L1, false },
            { "baseUrl"_L1, QJsonValue::Null }, { "isActive"_L1, true }, { "isDefault"_L1, true },
            { "botEnabled"_L1, true }, { "botSessionMessageLimit"_L1, 20 }, { "botSessionIdleMinutes"_L1, 15 } });
    // Inactive, so a send that picks it by id is refused.
    s.store().insert("wa_configs"_L1, co,
        QJsonObject { { "id"_L1, QString::fromLatin1(seed::kWhatsappSpareConfig) }, { "name"_L1, u"رقم الفرع"_s },
            { "providerType"_L1, "wasenderapi"_L1 }, { "hasToken"_L1, false }, { "hasWebhookSecret"_L1, false },
            { "baseUrl"_L1, QJsonValue::Null }, { "isActive"_L1, false }, { "isDefault"_L1, false },
            { "botEnabled"_L1, false }, { "botSessionMessageLimit"_L1, 30 }, { "botSessionIdleMinutes"_L1, 30 } });
    whatsapp::seedTemplates(s.store(), co);

    // These are stored as they stand. No row below gets a sentAt, so the sent ones do not move on
    // to delivered or read as time passes, and each status keeps its 24 rows.
    const QStringList statuses { u"read"_s, u"delivered"_s, u"sent"_s, u"failed"_s, u"pending"_s };
    const qint64 now = s.store().now();
    for (int i = 0; i < 120; ++i) {
        whatsapp::LogRow row;
        // A distinct, repeatable number for each row: row 1 adds 7919 to the base and row 119 adds
        // 942361, below the modulus, so no number comes up twice.
        row.recipient = u"+9639%1"_s.arg(31000000 + i * 7919 % 8000000, 8, 10, QLatin1Char('0'));
        row.status = statuses.at(i % statuses.size());
        // Every third row is a template, 40 of the 120. As 3 and 5 share no factor, each status
        // occurs with both types.
        row.messageType = i % 3 == 0 ? u"template"_s : u"text"_s;
        row.messageBody = i % 3 == 0 ? u"مرحباً، طلبك رقم YAS-%1 جاهز للاستلام."_s.arg(1000 + i)
                                     : u"عروض نهاية الأسبوع في سوبرماركت الياسمين: خصم 10% على الخضار."_s;
        // Failed rows carry an error and no provider reference, pending ones neither, and the
        // other three a reference padded to four digits, such as wa-seed-0007.
        if (row.status == "failed"_L1)
            row.errorMessage = u"الرقم غير مسجَّل في واتساب"_s;
        else if (row.status != "pending"_L1)
            row.providerRef = u"wa-seed-%1"_s.arg(i, 4, 10, QLatin1Char('0'));
        // Rows are 37 minutes apart: the first is 37 minutes old and the last 74 hours, so the log
        // runs over several days and the first row is the newest.
        row.createdAt = now - qint64(i + 1) * 37 * 60 * 1000;
        whatsapp::appendLog(s.store(), co, row);
    }
}

// Branches: the grocery's default one with its place on the map and a second without one; one for the
// company of the isolation tests.
void seedBranches(Seeder &s)
{
    const QString grocery = QString::fromLatin1(seed::kGrocery);
    s.store().insert("branches"_L1, grocery,
        QJsonObject { { "id"_L1, QString::fromLatin1(seed::kGroceryMainBranch) }, { "name"_L1, u"فرع المزة"_s },
            { "address"_L1, u"دمشق — المزة، شارع الفيلات الغربية"_s }, { "phone"_L1, "+963112223344"_L1 },
            { "isDefault"_L1, true }, { "latitude"_L1, 33.502412 }, { "longitude"_L1, 36.247318 } });
    // Neither coordinates nor a phone are stored; the keys are missing and not null.
    s.store().insert("branches"_L1, grocery,
        QJsonObject { { "id"_L1, QString::fromLatin1(seed::kGroceryMalkiBranch) }, { "name"_L1, u"فرع المالكي"_s },
            { "address"_L1, u"دمشق — المالكي"_s }, { "isDefault"_L1, false } });
    s.store().insert("branches"_L1, QString::fromLatin1(seed::kOther),
        QJsonObject { { "id"_L1, QString::fromLatin1(seed::kOtherBranch) }, { "name"_L1, u"فرع الإنشاءات"_s },
            { "isDefault"_L1, true } });
}

// Deliveries in every status for the delivery pages, on orders already made above (no new sale, so
// no stock, debt or report figure moves), two drivers, and vehicles active, stopped, out on a
// delivery and one of the platform (kept without a company).
void seedLogistics(Seeder &s)
{
    const QString co = QString::fromLatin1(seed::kGrocery);
    // Added here and not with the other grocery users; the plan below gives this driver two
    // deliveries.
    s.user(co, QString::fromLatin1(seed::kSecondDriverId), u"مازن الحمصي"_s, u"driver"_s,
        QString::fromLatin1(seed::kSecondDriverPhone));
    // Model and capacity are JSON values so that a vehicle can have null for either.
    const auto vehicle = [&s](const QString &company, const char *id, const QString &plate, const char *type,
                             const QJsonValue &model, const QJsonValue &capacity, bool active) {
        s.store().insert("vehicles"_L1, company,
            QJsonObject { { "id"_L1, QString::fromLatin1(id) }, { "plate"_L1, plate },
                { "type"_L1, QString::fromLatin1(type) }, { "model"_L1, model }, { "capacityKg"_L1, capacity },
                { "note"_L1, QJsonValue::Null }, { "isActive"_L1, active } });
    };
    vehicle(co, seed::kFreeVehicle, u"دمشق 512344"_s, "van", u"هيونداي H100"_s, 1200, true);
    vehicle(co, seed::kBusyVehicle, u"دمشق 77120"_s, "motorcycle", u"هوندا"_s, QJsonValue::Null, true);
    vehicle(co, seed::kStoppedVehicle, u"ريف دمشق 30991"_s, "car", u"كيا ريو"_s, 400, false);
    // The empty company id is what makes this the platform's vehicle.
    vehicle(QString(), seed::kPlatformVehicle, u"منصة 1001"_s, "truck", QJsonValue::Null, 5000, true);
    vehicle(QString::fromLatin1(seed::kOther), "veh-other-car", u"حلب 4411"_s, "car", QJsonValue::Null,
        QJsonValue::Null, true);

    // The orders that carry no delivery yet, the handed-over and the cancelled one first.
    std::vector<QJsonObject> orders;
    // Orders are matched to the plan below by position, and its first two entries are the
    // delivered and the cancelled delivery. These two orders therefore have to come first and in
    // this sequence.
    for (const char *ref : { seed::kFulfilledOrderRef, seed::kCanceledOrderRef }) {
        if (auto order = s.store().findByRef("orders"_L1, co, QString::fromLatin1(ref)))
            orders.push_back(*order);
    }
    // Orders that seedGrocery() already gave a delivery; skipping them keeps it to one delivery
    // for each order.
    QSet<QString> taken;
    for (const QJsonObject &delivery : s.store().all("deliveries"_L1, co))
        taken.insert(delivery.value("orderId"_L1).toString());
    for (const QJsonObject &order : s.store().all("orders"_L1, co)) {
        const QString ref = order.value("clientRef"_L1).toString();
        // The two special orders are in the list already, so they are left out here to avoid a
        // second entry.
        if (!taken.contains(order.value("id"_L1).toString()) && ref != QLatin1String(seed::kFulfilledOrderRef)
            && ref != QLatin1String(seed::kCanceledOrderRef))
            orders.push_back(order);
    }
    // One planned delivery. A null vehicle or phone is stored as JSON null; the driver is set in
    // every entry. createdAgo is a positive age in milliseconds and is subtracted from the seeding
    // time.
    struct Planned {
        const char *id;
        const char *status;
        const char *driver;
        const char *vehicle;
        QString address;
        QString recipient;
        const char *phone;
        qint64 createdAgo;
    };
    const qint64 hour = 60LL * 60 * 1000;
    // The sequence counts, since entry i takes order i. One of the two deliveries in transit has
    // no vehicle and, further down, no pickup time, so that pages meet that case too.
    const Planned planned[] = {
        { seed::kDeliveredDelivery, "delivered", seed::kDriverId, seed::kFreeVehicle,
            u"دمشق — أبو رمانة، شارع المهدي"_s, u"هالة العمر"_s, "+963955111222", 30 * hour },
        { seed::kCanceledDelivery, "canceled", seed::kSecondDriverId, nullptr, u"دمشق — باب توما"_s, u"جورج حداد"_s,
            nullptr, 26 * hour },
        { seed::kAssignedDelivery, "assigned", seed::kDriverId, seed::kFreeVehicle, u"دمشق — المالكي، جادة 3"_s,
            u"ريم السيد"_s, "+963944777888", 5 * hour },
        { seed::kTransitDelivery, "in_transit", seed::kDriverId, seed::kBusyVehicle,
            u"دمشق — الشعلان، بناء الأطباء، الطابق الرابع"_s, u"نور الدين"_s, "+963933222444", 4 * hour },
        { seed::kTransitWithoutPickupDelivery, "in_transit", seed::kSecondDriverId, nullptr, u"جرمانا — ساحة السيوف"_s,
            u"وسيم قاسم"_s, "+963988000111", 3 * hour },
        { seed::kFailedDelivery, "failed", seed::kDriverId, nullptr, u"دمشق — القصاع"_s, u"سمير بيطار"_s, nullptr,
            10 * hour },
    };
    const qint64 minute = 60LL * 1000;
    // Stops at the shorter of the two lists, so with fewer orders the last planned deliveries are
    // simply not made.
    for (size_t i = 0; i < std::size(planned) && i < orders.size(); ++i) {
        const Planned &p = planned[i];
        const QString status = QString::fromLatin1(p.status);
        const QJsonValue none = QJsonValue::Null;
        // Starts with every later time and the failure reason at null; the steps below fill in
        // only what the status has reached. The fee is 5000 except for the cancelled one, which
        // has null.
        QJsonObject d { { "id"_L1, QString::fromLatin1(p.id) }, { "orderId"_L1, orders[i].value("id"_L1) },
            { "status"_L1, status }, { "deliveryAddress"_L1, p.address }, { "recipientName"_L1, p.recipient },
            { "recipientPhone"_L1, p.phone ? QJsonValue(QString::fromLatin1(p.phone)) : none },
            { "notes"_L1, status == "assigned"_L1 ? QJsonValue(u"الاتصال قبل الوصول بعشر دقائق"_s) : none },
            { "fee"_L1, status == "canceled"_L1 ? QJsonValue(none) : QJsonValue(5000) },
            { "driverId"_L1, QString::fromLatin1(p.driver) },
            { "vehicleId"_L1, p.vehicle ? QJsonValue(QString::fromLatin1(p.vehicle)) : none },
            { "deliveryLat"_L1, none }, { "deliveryLng"_L1, none },
            { "assignedAt"_L1, s.at(-p.createdAgo + 20 * minute) }, { "pickedUpAt"_L1, none },
            { "deliveredAt"_L1, none }, { "failureReason"_L1, none } };
        // Pickup is 45 minutes after creation, for statuses that imply the goods left the shop.
        // The one in transit without a pickup time is left out by its id.
        if (QString::fromLatin1(p.id) != QLatin1String(seed::kTransitWithoutPickupDelivery)
            && (status == "in_transit"_L1 || status == "delivered"_L1 || status == "failed"_L1))
            d.insert("pickedUpAt"_L1, s.at(-p.createdAgo + 45 * minute));
        // Created 30 hours ago, this delivery was assigned 20 minutes later, picked up after 45
        // and delivered after 90, that is 28 and a half hours ago.
        if (status == "delivered"_L1)
            d.insert("deliveredAt"_L1, s.at(-p.createdAgo + 90 * minute));
        if (status == "failed"_L1)
            d.insert("failureReason"_L1, u"لم يُجب المستلم على الهاتف"_s);
        // The same base as the times above, so creation is always the earliest of them.
        d.insert("createdAt"_L1, s.at(-p.createdAgo));
        s.store().insert("deliveries"_L1, co, d);
    }
}
} // namespace

// Expects a store without these records, since ids are fixed and only the WhatsApp templates are
// checked for being there already.
void seedDemoData(Store &store)
{
    // One Seeder for all the companies, so their times share one starting point.
    Seeder s(store);
    seedPlatform(s);
    seedGrocery(s);
    seedPharmacy(s);
    seedMobile(s);
    seedOther(s);
    // These steps only add to companies made above, so they come after them; seedLogistics() also
    // needs the grocery's orders and its first deliveries to choose from.
    seedWhatsapp(s);
    messaging::seedMessaging(store, QString::fromLatin1(seed::kGrocery));
    seedBranches(s);
    seedLogistics(s);
    seedPlatformStore(store);
    seedPlatformAds(store);
}

} // namespace standin
