/*
 * Fills a company with numbered sample products, variants and stock levels, and later raises the
 * price of the first of those products. Ids are made from a prefix and a running number, so one
 * document can point at another, and the second route can find what the first wrote, without any
 * search. The bulk route checks its counts first, then writes through BulkWriter inside the
 * store's large write mode and commits by itself; the touch route uses two prepared statements in
 * a loop. Both share one time stamp across the documents of a call.
 */
#include "control_catalog.h"

#include "api.h"
#include "store.h"
#include "util.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <SQLiteCpp/Statement.h>

#include <string>

namespace standin {

namespace {

// Gives the fallback when readNumber finds no number, and answers 400 outside 0 to 5,000,000. A
// fraction is cut off, so 2.9 becomes 2.
qint64 count(const QJsonObject &body, const char *key, qint64 fallback)
{
    const std::optional<double> value = readNumber(body.value(QString::fromLatin1(key)));
    if (!value)
        return fallback;
    if (*value < 0 || *value > 5'000'000)
        throw HttpError(400, QStringLiteral("عدد غير صالح: ") + QString::fromLatin1(key));
    return qint64(*value);
}

// Both routes take their default from here, so a touch without a prefix finds the products of a
// bulk call without one.
QString prefixOf(const QJsonObject &body)
{
    const QString prefix = text(body, QStringLiteral("prefix"));
    return prefix.isEmpty() ? QStringLiteral("bulk") : prefix;
}

// Product 0 with the default prefix is "bulk-p0". Variants and the touch route rebuild ids through
// this same function, so a change of format applies to them together, but products already stored
// keep the old one.
QString productId(const QString &prefix, qint64 i)
{
    return prefix + QStringLiteral("-p") + QString::number(i);
}

// Documents written straight into the store with one prepared statement and one time stamp: the
// store's own insert prepares a statement and takes a new stamp per document, which for half a
// million documents would take long and push the server's clock minutes ahead.
class BulkWriter
{
public:
    // Members are set up in the order they are declared, and m_iso is computed from m_time, so
    // m_time has to stay declared before it. The statement belongs to the store's connection, so
    // the store must outlive the writer.
    BulkWriter(Store &store, QString companyId)
        : m_companyId(std::move(companyId))
        , m_time(store.stamp())
        , m_iso(isoTime(m_time))
        , m_insert(store.db(),
              "INSERT INTO docs(collection, id, company_id, ref, body, created_at, updated_at) "
              "VALUES(?, ?, ?, ?, ?, ?, ?)")
    { }

    // Takes the document by value because it adds the fields common to them all, replacing any the
    // caller set. The caller supplies "id"; it is read back from the document for the id column.
    void add(const char *collection, QJsonObject doc, const QString &ref = {})
    {
        doc.insert(QStringLiteral("companyId"), m_companyId);
        doc.insert(QStringLiteral("createdAt"), m_iso);
        doc.insert(QStringLiteral("updatedAt"), m_iso);
        doc.insert(QStringLiteral("deletedAt"), QJsonValue::Null);
        const QByteArray body = QJsonDocument(doc).toJson(QJsonDocument::Compact);
        // SQLite refuses new bindings on a statement that has been stepped until it is reset.
        m_insert.reset();
        m_insert.bind(1, std::string(collection));
        m_insert.bind(2, doc.value(QStringLiteral("id")).toString().toStdString());
        m_insert.bind(3, m_companyId.toStdString());
        // A reset keeps the old bindings, so a missing ref has to be bound as NULL; otherwise the
        // row would carry the ref of the one before.
        if (ref.isEmpty())
            m_insert.bind(4);
        else
            m_insert.bind(4, ref.toStdString());
        m_insert.bind(5, body.constData(), int(body.size()));
        // The columns hold as a number the same instant that the body holds as ISO text; the two
        // must stay in step.
        m_insert.bind(6, static_cast<int64_t>(m_time));
        m_insert.bind(7, static_cast<int64_t>(m_time));
        m_insert.exec();
    }

private:
    QString m_companyId;
    qint64 m_time;
    QString m_iso;
    SQLite::Statement m_insert;
};

} // namespace

void registerCatalogControlRoutes(Api &controlApi)
{
    const Access open = Access::anyone();

    // Each count defaults to the one before it, so {"products": 1000} makes 1000 products, 1000
    // variants and 1000 stock levels. "variants": 0 alone gives products without variants or
    // stock.
    controlApi.post(QStringLiteral("/catalog/bulk"), open, [](Context &ctx) {
        const QJsonObject body = ctx.body();
        const QString companyId = text(body, QStringLiteral("companyId"));
        ctx.store().require(QStringLiteral("companies"), companyId, companyId);
        const qint64 products = count(body, "products", 0);
        const qint64 variants = count(body, "variants", products);
        const qint64 stockLevels = count(body, "stockLevels", variants);
        const QString prefix = prefixOf(body);
        // These checks also guard the loops below, where the number of products, of variants and
        // of warehouses is each a divisor.
        if (products == 0 && variants > 0)
            throw HttpError(400, QStringLiteral("متغيّرات بلا منتجات"));
        if (variants == 0 && stockLevels > 0)
            throw HttpError(400, QStringLiteral("مخزون بلا متغيّرات"));
        QStringList warehouses;
        for (const QJsonObject &warehouse : ctx.store().all(QStringLiteral("warehouses"), companyId))
            warehouses.append(warehouse.value(QStringLiteral("id")).toString());
        if (warehouses.isEmpty() && stockLevels > 0)
            throw HttpError(400, QStringLiteral("لا مستودعات للشركة"));
        // No categories is allowed, unlike no warehouses: the products then get a null categoryId.
        const QStringList categories = [&] {
            QStringList ids;
            for (const QJsonObject &category : ctx.store().all(QStringLiteral("categories"), companyId))
                ids.append(category.value(QStringLiteral("id")).toString());
            return ids;
        }();

        // Entered only after the checks, so a request they refuse never reaches large write mode.
        ctx.store().beginLargeWrite();
        BulkWriter writer(ctx.store(), companyId);
        for (qint64 i = 0; i < products; ++i) {
            const QString id = productId(prefix, i);
            // One product in five is priced in dollars. Product 0 sells at 2.5 and costs 2.0 USD;
            // product 1 sells at 1050 and costs 840 SYP. The remainders make the prices repeat,
            // which keeps them in a narrow range however many products there are.
            const bool dollars = i % 5 == 0;
            // Barcodes are padded to a fixed length: product 42 gets "200000000042", while
            // variants start with "21" and so never share one with a product. The prefix is not
            // part of them, so runs with different prefixes repeat the same barcodes and SKUs.
            // Each tenth product expires, on a day from 1 to 28 that exists in the month: product
            // 10 on 2027-01-11.
            writer.add("products",
                QJsonObject { { QStringLiteral("id"), id },
                    { QStringLiteral("name"), QStringLiteral("صنف تجريبي رقم %1").arg(i) },
                    { QStringLiteral("nameEn"), QStringLiteral("Sample item %1").arg(i) },
                    { QStringLiteral("sku"), QStringLiteral("SKU-%1").arg(i) },
                    { QStringLiteral("barcode"), QStringLiteral("20%1").arg(i, 10, 10, QLatin1Char('0')) },
                    { QStringLiteral("categoryId"),
                        categories.isEmpty() ? QJsonValue(QJsonValue::Null)
                                             : QJsonValue(categories.at(int(i % categories.size()))) },
                    { QStringLiteral("basePrice"), dollars ? 2.5 + double(i % 100) : double(1000 + (i % 900) * 50) },
                    { QStringLiteral("costPrice"), dollars ? 2.0 + double(i % 100) : double(800 + (i % 900) * 40) },
                    { QStringLiteral("pricingCurrency"), dollars ? QStringLiteral("USD") : QStringLiteral("SYP") },
                    { QStringLiteral("pricePinned"), false },
                    { QStringLiteral("pinnedSellPriceSyp"), QJsonValue::Null },
                    { QStringLiteral("pinnedCostPriceSyp"), QJsonValue::Null },
                    { QStringLiteral("unitOfMeasure"), QStringLiteral("piece") },
                    { QStringLiteral("defaultQuantity"), QJsonValue::Null },
                    { QStringLiteral("images"),
                        QJsonArray { QJsonObject { { QStringLiteral("id"), id + QStringLiteral("-img") },
                            { QStringLiteral("url"), QStringLiteral("/uploads/") + id + QStringLiteral(".jpg") },
                            { QStringLiteral("sortOrder"), 0 } } } },
                    { QStringLiteral("productionDate"), QJsonValue::Null },
                    { QStringLiteral("expiryDate"),
                        i % 10 == 0 ? QJsonValue(
                            QStringLiteral("2027-01-%1T00:00:00.000Z").arg(1 + i % 28, 2, 10, QLatin1Char('0')))
                                    : QJsonValue(QJsonValue::Null) },
                    { QStringLiteral("trackingMode"), QStringLiteral("none") },
                    { QStringLiteral("warrantyMonths"), QJsonValue::Null }, { QStringLiteral("isActive"), true },
                    { QStringLiteral("description"), QJsonValue::Null } });
        }
        // Variants are dealt out in turn: with 2 products and 5 variants, product 0 gets 0, 2 and
        // 4, and product 1 gets 1 and 3. The first round has no color; later rounds share one.
        // With fewer variants than products, the last products have none.
        for (qint64 i = 0; i < variants; ++i) {
            const QString product = productId(prefix, i % products);
            const QString id = prefix + QStringLiteral("-v") + QString::number(i);
            writer.add("variants",
                QJsonObject { { QStringLiteral("id"), id }, { QStringLiteral("productId"), product },
                    { QStringLiteral("sku"), QStringLiteral("VSKU-%1").arg(i) },
                    { QStringLiteral("barcode"), QStringLiteral("21%1").arg(i, 10, 10, QLatin1Char('0')) },
                    { QStringLiteral("priceOverride"), QJsonValue::Null },
                    { QStringLiteral("colorId"), QJsonValue::Null },
                    { QStringLiteral("color"),
                        i < products ? QJsonValue(QJsonValue::Null)
                                     : QJsonValue(QJsonObject { { QStringLiteral("id"), QStringLiteral("clr") },
                                         { QStringLiteral("name"), QStringLiteral("أحمر") } }) },
                    { QStringLiteral("sizeId"), QJsonValue::Null }, { QStringLiteral("size"), QJsonValue::Null },
                    { QStringLiteral("label"), QStringLiteral("VSKU-%1").arg(i) },
                    { QStringLiteral("isActive"), true } });
        }
        // Goes through the variants for one warehouse before moving to the next: with 3 variants
        // and 2 warehouses, levels 0 to 2 fall in the first and 3 to 5 in the second. Level 6
        // would return to the pair of level 0, so pairs are distinct only up to variants times
        // warehouses.
        for (qint64 i = 0; i < stockLevels; ++i) {
            const QString variant = prefix + QStringLiteral("-v") + QString::number(i % variants);
            const QString warehouse = warehouses.at(int((i / variants) % warehouses.size()));
            const QString ref = stockLevelRef(variant, warehouse);
            writer.add("stock_levels",
                QJsonObject { { QStringLiteral("id"), prefix + QStringLiteral("-s") + QString::number(i) },
                    { QStringLiteral("variantId"), variant }, { QStringLiteral("warehouseId"), warehouse },
                    { QStringLiteral("quantity"), double(i % 250) }, { QStringLiteral("reorderPoint"), 5 } },
                ref);
        }
        // Committed here, so the large cache it needed can go at once.
        ctx.store().commit();
        ctx.store().endLargeWrite();
        // The commit ended the transaction the handler was in, so another is opened before it
        // returns. Rolling that one back would not undo the catalog.
        ctx.store().begin();
        return Reply::json(QJsonObject { { QStringLiteral("products"), products },
            { QStringLiteral("variants"), variants }, { QStringLiteral("stockLevels"), stockLevels } });
    });

    // Adds 1 to the base price of products 0 to count - 1. Numbers with no live product in this
    // company are skipped, so a count of 10 after a bulk call of 8 products reports 8 changed.
    controlApi.post(QStringLiteral("/catalog/touch"), open, [](Context &ctx) {
        const QJsonObject body = ctx.body();
        const QString companyId = text(body, QStringLiteral("companyId"));
        ctx.store().require(QStringLiteral("companies"), companyId, companyId);
        const qint64 touched = count(body, "count", 0);
        const QString prefix = prefixOf(body);
        const qint64 time = ctx.store().stamp();
        const QString iso = isoTime(time);
        // Prepared once and bound again for each product. Only the read tests deleted_at, as the
        // write runs just for ids the read has found.
        SQLite::Statement read(ctx.store().db(),
            "SELECT body FROM docs WHERE collection = 'products' AND id = ? "
            "AND company_id = ? AND deleted_at IS NULL");
        SQLite::Statement write(ctx.store().db(),
            "UPDATE docs SET body = ?, updated_at = ? WHERE collection = 'products' "
            "AND id = ? AND company_id = ?");
        qint64 changed = 0;
        for (qint64 i = 0; i < touched; ++i) {
            const std::string id = productId(prefix, i).toStdString();
            read.reset();
            read.bind(1, id);
            read.bind(2, companyId.toStdString());
            if (!read.executeStep())
                continue;
            // Parsed into its own document before the next reset, which ends the life of the
            // column's text.
            QJsonObject doc = QJsonDocument::fromJson(QByteArray(read.getColumn(0).getText())).object();
            // A missing price reads as 0 and becomes 1. The step is 1 in either currency, so 2.5
            // USD becomes 3.5.
            doc.insert(QStringLiteral("basePrice"), doc.value(QStringLiteral("basePrice")).toDouble() + 1);
            doc.insert(QStringLiteral("updatedAt"), iso);
            const QByteArray json = QJsonDocument(doc).toJson(QJsonDocument::Compact);
            write.reset();
            write.bind(1, json.constData(), int(json.size()));
            write.bind(2, static_cast<int64_t>(time));
            write.bind(3, id);
            write.bind(4, companyId.toStdString());
            changed += write.exec();
        }
        return Reply::json(QJsonObject { { QStringLiteral("changed"), changed } });
    });
}

} // namespace standin
