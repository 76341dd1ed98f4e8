// The catalog: categories, the colour, size and model attributes, products with their variants
// and pictures, the photo-reading helpers and the drug information of a pharmacy.
//
// A variant document keeps its "color" and "size" objects and its label, since the pull sends
// documents as stored; renaming a colour or a size rewrites the variants that carry it. A product
// keeps its pictures under "images" for the same reason.

#include "catalog.h"
#include "collections.h"
#include "fields.h"
#include "media.h"
#include "routes.h"
#include "stock.h"
#include "store.h"
#include "util.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>

#include <SQLiteCpp/Statement.h>

#include <cmath>

namespace standin {

namespace {
QString products()
{
    return QStringLiteral("products");
}
QString variants()
{
    return QStringLiteral("variants");
}

// The company's live documents whose text field `key` is `value`, in creation order; up to `limit`.
// Read by SQL, so a check over a large catalog parses its documents without building them.
std::vector<QJsonObject> documentsWhere(
    Context &ctx, const QString &collection, const QString &key, const QString &value, int limit = -1)
{
    SQLite::Statement st(ctx.store().db(),
        "SELECT body FROM docs WHERE collection = ? AND company_id = ? AND deleted_at IS NULL "
        "AND json_extract(body, ?) = ? AND json_type(body, ?) = 'text' ORDER BY created_at, rowid LIMIT ?");
    const std::string path = "$.\"" + key.toStdString() + "\"";
    st.bind(1, collection.toStdString());
    st.bind(2, ctx.companyId().toStdString());
    st.bind(3, path);
    st.bind(4, value.toStdString());
    st.bind(5, path);
    st.bind(6, limit);
    std::vector<QJsonObject> out;
    while (st.executeStep())
        out.push_back(
            QJsonDocument::fromJson(QByteArray(st.getColumn(0).getText(), st.getColumn(0).getBytes())).object());
    return out;
}

// A text field kept trimmed, an empty text stored as null.
void normaliseText(QJsonObject &doc, const QString &key, const QString &label)
{
    const QJsonValue v = doc.value(key);
    if (v.isUndefined())
        return;
    if (!v.isNull() && !v.isString())
        throw HttpError(422, QStringLiteral("قيمة غير صالحة: ") + label);
    const QString trimmed = v.toString().trimmed();
    doc.insert(key, trimmed.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(trimmed));
}

void requireName(QJsonObject &doc, int minimum, const QString &message)
{
    const QString name = doc.value(QStringLiteral("name")).toString().trimmed();
    if (name.size() < minimum)
        throw HttpError(422, message);
    doc.insert(QStringLiteral("name"), name);
}

void wholeNumberField(QJsonObject &doc, const QString &key, const QString &label)
{
    const QJsonValue v = doc.value(key);
    if (isAbsent(v)) {
        doc.insert(key, 0);
        return;
    }
    auto n = strictNumber(v);
    if (!n || *n != std::floor(*n))
        throw HttpError(422, label + QStringLiteral(" يجب أن يكون عدداً صحيحاً"));
    doc.insert(key, qint64(*n));
}

void boolField(QJsonObject &doc, const QString &key, const QString &label)
{
    const QJsonValue v = doc.value(key);
    if (!v.isUndefined() && !v.isBool())
        throw HttpError(422, QStringLiteral("قيمة غير صالحة: ") + label);
}

// A barcode or SKU names one thing in the shop: the till finds a product by it. Looked up in the
// catalog's facts, where the codes are indexed.
void requireUniqueCode(Store &store, const QString &companyId, const QString &key, const QJsonValue &code,
    const QString &ownProductId, const QString &ownVariantId)
{
    if (!code.isString() || code.toString().isEmpty())
        return;
    const std::string column = key == QLatin1String("sku") ? "sku" : "barcode";
    // Named, the code's index is read: left to itself the planner walks all of the company's rows to
    // exclude one id.
    SQLite::Statement taken(store.db(),
        "SELECT EXISTS (SELECT 1 FROM product_facts INDEXED BY product_facts_by_" + column
            + " WHERE company_id = ?1 AND " + column
            + " = ?2 AND id != ?3) OR EXISTS (SELECT 1 FROM variant_facts INDEXED BY variant_facts_by_" + column
            + " WHERE company_id = ?1 AND " + column + " = ?2 AND id != ?4 AND IFNULL(product_id, '') != ?3)");
    taken.bind(1, companyId.toStdString());
    taken.bind(2, code.toString().toStdString());
    taken.bind(3, ownProductId.toStdString());
    taken.bind(4, ownVariantId.toStdString());
    taken.executeStep();
    if (taken.getColumn(0).getInt() != 0)
        throw HttpError(409,
            QStringLiteral("%1 «%2» مستخدم لمنتج آخر")
                .arg(key == QLatin1String("sku") ? QStringLiteral("رمز SKU") : QStringLiteral("الباركود"),
                    code.toString()));
}

void validateDates(QJsonObject &doc)
{
    std::optional<qint64> times[2];
    const QString keys[2] = { QStringLiteral("productionDate"), QStringLiteral("expiryDate") };
    for (int i = 0; i < 2; ++i) {
        const QJsonValue v = doc.value(keys[i]);
        if (isAbsent(v) || (v.isString() && v.toString().trimmed().isEmpty())) {
            if (!v.isUndefined())
                doc.insert(keys[i], QJsonValue::Null);
            continue;
        }
        times[i] = v.isString() ? parseDayOrTime(v.toString().trimmed()) : std::nullopt;
        if (!times[i])
            throw HttpError(
                422, i == 0 ? QStringLiteral("تاريخ الإنتاج غير صالح") : QStringLiteral("تاريخ الانتهاء غير صالح"));
        doc.insert(keys[i], isoTime(*times[i]));
    }
    if (times[0] && times[1] && *times[1] <= *times[0])
        throw HttpError(422, QStringLiteral("تاريخ الانتهاء يجب أن يكون بعد تاريخ الإنتاج"));
}

void validateProduct(Context &ctx, QJsonObject &doc, const QJsonObject *before)
{
    requireName(doc, 2, QStringLiteral("اسم المنتج مطلوب (حرفان على الأقل)"));
    for (const char *key : { "nameEn", "description", "descriptionEn", "sku", "barcode" })
        normaliseText(doc, QString::fromLatin1(key), QString::fromLatin1(key));

    auto price = strictNumber(doc.value(QStringLiteral("basePrice")));
    if (!price || *price < 0)
        throw HttpError(422, QStringLiteral("سعر البيع غير صالح"));
    const QJsonValue cost = doc.value(QStringLiteral("costPrice"));
    if (!isAbsent(cost) && (!strictNumber(cost) || *strictNumber(cost) < 0))
        throw HttpError(422, QStringLiteral("سعر التكلفة غير صالح"));
    const QString currency = text(doc, QStringLiteral("pricingCurrency"));
    if (currency != QLatin1String("SYP") && currency != QLatin1String("USD"))
        throw HttpError(422, QStringLiteral("عملة التسعير يجب أن تكون SYP أو USD"));
    static const QStringList units { QStringLiteral("piece"), QStringLiteral("kg"), QStringLiteral("g"),
        QStringLiteral("l"), QStringLiteral("ml") };
    if (!units.contains(text(doc, QStringLiteral("unitOfMeasure"))))
        throw HttpError(422, QStringLiteral("وحدة البيع غير صالحة"));
    static const QStringList tracking { QStringLiteral("none"), QStringLiteral("serial"), QStringLiteral("batch") };
    if (!tracking.contains(text(doc, QStringLiteral("trackingMode"))))
        throw HttpError(422, QStringLiteral("نوع التتبّع غير صالح"));
    static const QStringList modes { QStringLiteral("manual"), QStringLiteral("auto") };
    if (isAbsent(doc.value(QStringLiteral("autoReorderMode"))))
        doc.insert(QStringLiteral("autoReorderMode"), QStringLiteral("manual"));
    if (!modes.contains(text(doc, QStringLiteral("autoReorderMode"))))
        throw HttpError(422, QStringLiteral("وضع الطلب التلقائي غير صالح"));
    const QJsonValue size = doc.value(QStringLiteral("defaultQuantity"));
    if (!isAbsent(size) && (!strictNumber(size) || *strictNumber(size) <= 0))
        throw HttpError(422, QStringLiteral("حجم العبوة يجب أن يكون أكبر من صفر"));
    const QJsonValue threshold = doc.value(QStringLiteral("reorderThreshold"));
    if (!isAbsent(threshold) && (!strictNumber(threshold) || *strictNumber(threshold) < 0))
        throw HttpError(422, QStringLiteral("حدّ إعادة الطلب غير صالح"));
    const QJsonValue reorderQuantity = doc.value(QStringLiteral("reorderQuantity"));
    if (!isAbsent(reorderQuantity) && (!strictNumber(reorderQuantity) || *strictNumber(reorderQuantity) <= 0))
        throw HttpError(422, QStringLiteral("كمية الطلب يجب أن تكون أكبر من صفر"));
    for (const char *key : { "isActive", "pricePinned", "autoReorderEnabled" })
        boolField(doc, QString::fromLatin1(key), QString::fromLatin1(key));
    validateDates(doc);

    const QString id = text(doc, QStringLiteral("id"));
    requireUniqueCode(
        ctx.store(), ctx.companyId(), QStringLiteral("barcode"), doc.value(QStringLiteral("barcode")), id, {});
    requireUniqueCode(ctx.store(), ctx.companyId(), QStringLiteral("sku"), doc.value(QStringLiteral("sku")), id, {});

    // A dollar price whose lira price is past any number would be pinned, and shown, as 0 lira.
    if (currency == QLatin1String("USD")) {
        const PriceContext rates = priceContext(ctx.store(), ctx.companyId());
        const std::optional<double> costValue = strictNumber(cost);
        if ((rates.sellRate && !std::isfinite(*price * *rates.sellRate))
            || (costValue && rates.buyRate && !std::isfinite(*costValue * *rates.buyRate)))
            throw HttpError(422, QStringLiteral("السعر بالدولار أكبر من أن يُحوَّل إلى الليرة"));
    }

    // A pinned dollar product keeps the lira prices of the moment it was pinned (or its price
    // changed); a lira product has nothing to pin.
    if (currency != QLatin1String("USD") || !doc.value(QStringLiteral("pricePinned")).toBool()) {
        doc.insert(QStringLiteral("pricePinned"), false);
        doc.insert(QStringLiteral("pinnedSellPriceSyp"), QJsonValue::Null);
        doc.insert(QStringLiteral("pinnedCostPriceSyp"), QJsonValue::Null);
        return;
    }
    const bool repin = !before || !before->value(QStringLiteral("pricePinned")).toBool()
        || before->value(QStringLiteral("basePrice")) != doc.value(QStringLiteral("basePrice"))
        || before->value(QStringLiteral("costPrice")) != doc.value(QStringLiteral("costPrice"))
        || isAbsent(doc.value(QStringLiteral("pinnedSellPriceSyp")));
    if (!repin)
        return;
    const PriceContext rates = priceContext(ctx.store(), ctx.companyId());
    if (!rates.sellRate)
        throw HttpError(422, QStringLiteral("لا يوجد سعر صرف معتمد لتثبيت السعر بالليرة"));
    doc.insert(QStringLiteral("pinnedSellPriceSyp"), numberValue(roundSyp(rates.step, *price * *rates.sellRate)));
    auto costValue = strictNumber(cost);
    doc.insert(QStringLiteral("pinnedCostPriceSyp"),
        costValue && rates.buyRate ? numberValue(roundSyp(rates.step, *costValue * *rates.buyRate))
                                   : QJsonValue(QJsonValue::Null));
}

// The default variant of a new product, its opening stock (a receipt movement; a batch for a
// batch-tracked product with an expiry date) in the chosen or the default warehouse.
void afterProductCreated(Context &ctx, const QJsonObject &product)
{
    Store &store = ctx.store();
    const QString company = ctx.companyId();
    const QJsonObject body = ctx.body();
    const double opening
        = optionalNumber(body, QStringLiteral("initialQuantity"), QStringLiteral("الكمية الأولية")).value_or(0);
    if (opening < 0)
        throw HttpError(422, QStringLiteral("الكمية الأولية لا يمكن أن تكون سالبة"));

    QJsonObject variant { { QStringLiteral("productId"), product.value(QStringLiteral("id")) },
        { QStringLiteral("sku"), product.value(QStringLiteral("sku")) },
        { QStringLiteral("barcode"), product.value(QStringLiteral("barcode")) },
        { QStringLiteral("colorId"), QJsonValue::Null }, { QStringLiteral("sizeId"), QJsonValue::Null },
        { QStringLiteral("priceOverride"), QJsonValue::Null }, { QStringLiteral("isActive"), true } };
    embedAttributes(store, company, variant);
    variant = store.insert(variants(), company, variant);

    std::optional<QJsonObject> warehouse = optionalRef(
        ctx, body, QStringLiteral("warehouseId"), QStringLiteral("warehouses"), QStringLiteral("المستودع غير موجود"));
    if (opening <= 0)
        return;
    if (!warehouse) {
        const std::vector<QJsonObject> all = store.all(QStringLiteral("warehouses"), company);
        auto chosen = std::find_if(
            all.begin(), all.end(), [](const QJsonObject &w) { return w.value(QStringLiteral("isDefault")).toBool(); });
        if (chosen == all.end())
            chosen = all.begin();
        if (chosen == all.end())
            throw HttpError(422, QStringLiteral("لا يوجد مستودع لتسجيل الرصيد الافتتاحي"));
        warehouse = *chosen;
    }
    const QString variantId = text(variant, QStringLiteral("id"));
    const QString warehouseId = text(*warehouse, QStringLiteral("id"));
    QJsonObject extra;
    if (text(product, QStringLiteral("trackingMode")) == QLatin1String("batch")
        && !isAbsent(product.value(QStringLiteral("expiryDate")))) {
        const QJsonObject batch = store.insert(QStringLiteral("batches"), company,
            QJsonObject { { QStringLiteral("variantId"), variantId }, { QStringLiteral("warehouseId"), warehouseId },
                { QStringLiteral("batchNumber"),
                    QStringLiteral("OPEN-%1").arg(store.nextCounter(QStringLiteral("batches:") + company)) },
                { QStringLiteral("productionDate"), product.value(QStringLiteral("productionDate")) },
                { QStringLiteral("expiryDate"), product.value(QStringLiteral("expiryDate")) },
                { QStringLiteral("quantity"), numberValue(opening) },
                { QStringLiteral("costPrice"), product.value(QStringLiteral("costPrice")) } });
        extra.insert(QStringLiteral("batchId"), batch.value(QStringLiteral("id")));
    }
    moveStock(ctx,
        StockChange {
            variantId, warehouseId, opening, QStringLiteral("receipt"), QStringLiteral("رصيد افتتاحي"), extra });
}

// A product sold under one plain variant gives that variant a code the update gave the product, so the
// till finds it by the code the product form shows. A code the update left as it was, or cleared, leaves
// the variant's own alone: the shop may have sold under it (a form saved whole sends every code back).
void afterProductChanged(Context &ctx, const QJsonObject &before, const QJsonObject &product)
{
    const std::vector<QJsonObject> own = variantsOf(ctx.store(), ctx.companyId(), text(product, QStringLiteral("id")));
    if (own.size() != 1 || !isAbsent(own[0].value(QStringLiteral("colorId")))
        || !isAbsent(own[0].value(QStringLiteral("sizeId"))))
        return;
    QJsonObject variant = own[0];
    bool carried = false;
    for (const QString &key : { QStringLiteral("sku"), QStringLiteral("barcode") }) {
        const QJsonValue code = product.value(key);
        if (code == before.value(key) || !code.isString() || code.toString().isEmpty() || variant.value(key) == code)
            continue;
        variant.insert(key, code);
        carried = true;
    }
    if (!carried)
        return;
    embedAttributes(ctx.store(), ctx.companyId(), variant);
    ctx.store().save(variants(), variant);
}

QJsonObject presentVariant(Context &ctx, const QJsonObject &variant)
{
    QJsonObject out = variant;
    out.remove(QStringLiteral("deletedAt"));
    out.insert(QStringLiteral("stockQuantity"),
        numberValue(variantStock(ctx.store(), ctx.companyId(), text(variant, QStringLiteral("id")))));
    return out;
}

// The fields of a variant from a body: only the keys the body holds change.
void applyVariantBody(Context &ctx, const QJsonObject &body, QJsonObject &variant)
{
    for (const char *key : { "colorId", "sizeId" }) {
        const QString k = QString::fromLatin1(key);
        if (!body.contains(k))
            continue;
        const QString collection = k == QLatin1String("colorId") ? QStringLiteral("colors") : QStringLiteral("sizes");
        auto ref = optionalRef(ctx, body, k, collection,
            k == QLatin1String("colorId") ? QStringLiteral("اللون غير موجود") : QStringLiteral("المقاس غير موجود"));
        variant.insert(k, ref ? ref->value(QStringLiteral("id")) : QJsonValue(QJsonValue::Null));
    }
    for (const char *key : { "sku", "barcode" }) {
        const QString k = QString::fromLatin1(key);
        if (!body.contains(k))
            continue;
        auto value = optionalText(body, k, k);
        variant.insert(
            k, value && !value->trimmed().isEmpty() ? QJsonValue(value->trimmed()) : QJsonValue(QJsonValue::Null));
    }
    if (body.contains(QStringLiteral("priceOverride"))) {
        auto price = optionalNumber(body, QStringLiteral("priceOverride"), QStringLiteral("السعر المخصّص"));
        if (price && *price < 0)
            throw HttpError(422, QStringLiteral("السعر المخصّص لا يمكن أن يكون سالباً"));
        variant.insert(QStringLiteral("priceOverride"), price ? numberValue(*price) : QJsonValue(QJsonValue::Null));
    }
    if (body.contains(QStringLiteral("isActive")))
        variant.insert(QStringLiteral("isActive"),
            optionalBool(body, QStringLiteral("isActive"), QStringLiteral("فعّال")).value_or(true));

    const QString productId = text(variant, QStringLiteral("productId"));
    const QString id = text(variant, QStringLiteral("id"));
    for (const QJsonObject &other : variantsOf(ctx.store(), ctx.companyId(), productId)) {
        if (text(other, QStringLiteral("id")) != id
            && other.value(QStringLiteral("colorId")) == variant.value(QStringLiteral("colorId"))
            && other.value(QStringLiteral("sizeId")) == variant.value(QStringLiteral("sizeId")))
            throw HttpError(409, QStringLiteral("يوجد متغيّر بنفس اللون والمقاس لهذا المنتج"));
    }
    requireUniqueCode(ctx.store(), ctx.companyId(), QStringLiteral("barcode"), variant.value(QStringLiteral("barcode")),
        productId, id);
    requireUniqueCode(
        ctx.store(), ctx.companyId(), QStringLiteral("sku"), variant.value(QStringLiteral("sku")), productId, id);
    embedAttributes(ctx.store(), ctx.companyId(), variant);
}

// A colour or size that variants carry: a change rewrites them, a delete is refused.
CollectionSpec attributeSpec(const QString &path, const QString &collection, const QString &idKey, const QString &inUse)
{
    CollectionSpec spec;
    spec.path = path;
    spec.collection = collection;
    spec.read = Access::signedIn();
    spec.search = { QStringLiteral("name") };
    spec.required = { QStringLiteral("name") };
    spec.afterWrite = [idKey](Context &ctx, const QJsonObject &doc, const QJsonObject *before) {
        if (!before)
            return;
        for (QJsonObject variant : documentsWhere(ctx, variants(), idKey, text(doc, QStringLiteral("id")))) {
            embedAttributes(ctx.store(), ctx.companyId(), variant);
            ctx.store().save(QStringLiteral("variants"), variant);
        }
    };
    spec.beforeRemove = [idKey, inUse](Context &ctx, const QJsonObject &doc) {
        if (!documentsWhere(ctx, variants(), idKey, text(doc, QStringLiteral("id")), 1).empty())
            throw HttpError(409, inUse);
    };
    return spec;
}

QJsonObject presentDrugInfo(Store &store, const QString &companyId, const QJsonObject &info)
{
    QJsonObject out = info;
    out.remove(QStringLiteral("deletedAt"));
    out.insert(QStringLiteral("productId"), info.value(QStringLiteral("id")));
    out.insert(QStringLiteral("product"), nameRef(store, products(), companyId, text(info, QStringLiteral("id"))));
    return out;
}

// ----- the products list -----
// A product as the screens read it, a piece of the list at a time: the piece's variants, stock and
// categories are read once for all of it.
void presentProducts(Context &ctx, std::vector<QJsonObject> &docs)
{
    const CatalogView view = catalogView(ctx.store(), ctx.companyId(), docs);
    for (QJsonObject &doc : docs)
        doc = presentProduct(view, doc);
}

// The search and the category of the products list, read from the catalog's facts rather than from
// every document: each product's row in product_search holds its name, English name, SKU and barcode
// folded as a search folds them, and its variants' codes. A search walks those rows alone (`s`) and
// reads a product's own row (`p`) only where it matches; without a search, the product rows are read. A
// search for text holding the facts' separator (character 31) is left to the documents, as is a category
// id that a number could be written as.
struct ProductFacts {
    QString needle; // folded; empty for none
    QString category;
    // The other filters, over the documents `d`; used only when `narrowed`.
    ListQuery documents;
    std::string where;

    // The rows read in the list's order: the search's, or the products' own.
    std::string lead() const { return needle.isEmpty() ? "p" : "s"; }
    std::string order() const { return " ORDER BY " + lead() + ".created_at, " + lead() + ".row"; }
    // The statement's FROM: the rows a search walks, the products' own rows when a filter or the caller
    // reads them, and their documents when a filter or the caller reads those.
    std::string from(bool products, bool bodies = false) const
    {
        const bool documentsRead = bodies || documents.narrowed;
        std::string out;
        if (needle.isEmpty())
            out = "product_facts p";
        else if (products || documentsRead || !category.isEmpty())
            out = "product_search s CROSS JOIN product_facts p ON p.company_id = s.company_id "
                  "AND p.created_at = s.created_at AND p.row = s.row";
        else
            out = "product_search s";
        if (documentsRead)
            out += " CROSS JOIN docs d ON d.collection = 'products' AND d.id = p.id";
        return out;
    }
    void bind(SQLite::Statement &st, const QString &companyId) const
    {
        st.bind(":company", companyId.toStdString());
        if (!needle.isEmpty())
            st.bind(":needle", needle.toStdString());
        if (!category.isEmpty())
            st.bind(":category", category.toStdString());
        if (documents.narrowed) {
            st.bind(":collection", "products");
            documents.bindValues(st);
        }
    }
};

// Text that a number field could be written as (the list's filters compare those as numbers too).
bool mayBeNumber(const QString &text)
{
    static const QRegularExpression number(QStringLiteral("^[-+0-9.eE]+$"));
    return number.match(text).hasMatch();
}

// The facts' reading of the request, or none when the documents must answer it (one of the cases above,
// or for the list, neither a search nor a category: the documents' own order is then the quicker read).
std::optional<ProductFacts> productFacts(Context &ctx, const CollectionSpec &spec, bool forTheList)
{
    ProductFacts facts;
    facts.needle = foldForSearch(ctx.query(QStringLiteral("search")).value_or(QString()).trimmed());
    if (forTheList)
        facts.category = ctx.query(QStringLiteral("categoryId")).value_or(QString());
    if (facts.needle.contains(QChar(31)) || (!facts.category.isEmpty() && mayBeNumber(facts.category))
        || (forTheList && facts.needle.isEmpty() && facts.category.isEmpty()))
        return std::nullopt;
    CollectionSpec rest = spec;
    rest.search.clear();
    rest.searchMoreSql.clear();
    std::erase_if(rest.filters, [](const CollectionFilter &f) { return f.param == QLatin1String("categoryId"); });
    std::string order;
    facts.documents = listQuery(ctx, rest, order);
    facts.where = facts.lead() + ".company_id = :company";
    if (!facts.needle.isEmpty())
        facts.where += " AND holds(:needle, s.text)";
    if (!facts.category.isEmpty())
        facts.where += " AND p.category_id = :category";
    if (facts.documents.narrowed)
        facts.where += " AND " + facts.documents.where;
    return facts;
}

// The products list: a page, or the whole list sent as it is read.
Reply listProducts(Context &ctx, const CollectionSpec &productSpec)
{
    CollectionSpec spec = productSpec;
    spec.present = nullptr;
    // A scanned code may be a variant's: the product of that variant matches too. Codes are kept as
    // text only (the product and variant forms refuse anything else), as the facts hold them.
    spec.searchMoreSql
        = QStringLiteral("d.id IN (SELECT product_id FROM variant_facts WHERE company_id = :company "
                         "AND (instr(search_fold(sku), :needle) > 0 OR instr(search_fold(barcode), :needle) > 0))");
    const std::optional<ProductFacts> facts = productFacts(ctx, spec, true);
    if (!facts)
        return listReply(ctx, spec, presentProducts);

    Store &store = ctx.store();
    const int offset = queryCount(ctx, QStringLiteral("offset"), 0);
    const int limit = queryCount(ctx, QStringLiteral("limit"), -1);
    if (limit < 0) {
        SQLite::Statement count(store.db(), "SELECT COUNT(*) FROM " + facts->from(false) + " WHERE " + facts->where);
        facts->bind(count, ctx.companyId());
        count.executeStep();
        auto rows = std::make_unique<SQLite::Statement>(
            store.db(), "SELECT d.body FROM " + facts->from(true, true) + " WHERE " + facts->where + facts->order());
        facts->bind(*rows, ctx.companyId());
        return streamedList(ctx, std::move(rows), count.getColumn(0).getInt64(), presentProducts);
    }

    // A page reads the matching rows once, counting them all on the way and keeping the places of its
    // own (so a search reads no product's own row but the page's); only its own documents are read
    // after. A match near the end of the catalog would otherwise have the whole catalog read twice: once
    // to fill the page, once for its count.
    const std::string lead = facts->lead();
    SQLite::Statement matches(store.db(),
        "SELECT " + lead + ".created_at, " + lead + ".row FROM " + facts->from(false) + " WHERE " + facts->where
            + facts->order());
    facts->bind(matches, ctx.companyId());
    qint64 total = 0;
    std::vector<std::pair<qint64, qint64>> places;
    for (; matches.executeStep(); ++total) {
        if (total >= offset && total - offset < limit)
            places.emplace_back(matches.getColumn(0).getInt64(), matches.getColumn(1).getInt64());
    }
    SQLite::Statement &body
        = store.cached("SELECT d.body FROM product_facts p JOIN docs d ON d.collection = 'products' AND d.id = p.id "
                       "WHERE p.company_id = ? AND p.created_at = ? AND p.row = ?");
    std::vector<QJsonObject> page;
    for (const auto &[created, row] : places) {
        body.reset();
        body.bind(1, ctx.companyId().toStdString());
        body.bind(2, static_cast<int64_t>(created));
        body.bind(3, static_cast<int64_t>(row));
        if (body.executeStep())
            page.push_back(
                QJsonDocument::fromJson(QByteArray(body.getColumn(0).getText(), body.getColumn(0).getBytes()))
                    .object());
    }
    body.reset();
    presentProducts(ctx, page);
    QJsonArray out;
    for (const QJsonObject &doc : page)
        out.append(doc);
    Reply reply = Reply::json(out);
    reply.headers.append(std::pair<QByteArray, QByteArray>("X-Total-Count", QByteArray::number(total)));
    return reply;
}

// How many products the list holds for a search, in all and by category: the category chips' figures.
QJsonObject productCounts(Context &ctx, const CollectionSpec &productSpec)
{
    CollectionSpec spec = productSpec;
    spec.filters.clear();
    spec.searchMoreSql
        = QStringLiteral("d.id IN (SELECT product_id FROM variant_facts WHERE company_id = :company "
                         "AND (instr(search_fold(sku), :needle) > 0 OR instr(search_fold(barcode), :needle) > 0))");
    std::unique_ptr<SQLite::Statement> st;
    if (const std::optional<ProductFacts> facts = productFacts(ctx, spec, false)) {
        // Without a search, the index by category holds the figures. A search reads the rows in their
        // order, each once: grouped, the planner would read them by category, each row looked up apart.
        st = std::make_unique<SQLite::Statement>(ctx.store().db(),
            facts->needle.isEmpty()
                ? "SELECT p.category_id, COUNT(*) FROM product_facts p WHERE " + facts->where
                    + " GROUP BY p.category_id"
                : "SELECT p.category_id, 1 FROM " + facts->from(true) + " WHERE " + facts->where + facts->order());
        facts->bind(*st, ctx.companyId());
    } else {
        std::string order;
        const ListQuery q = listQuery(ctx, spec, order);
        st = std::make_unique<SQLite::Statement>(ctx.store().db(),
            "SELECT p.category_id, COUNT(*) FROM docs d JOIN product_facts p ON p.company_id = :company "
            "AND p.id = d.id WHERE "
                + q.where + " GROUP BY p.category_id");
        q.bind(*st, spec.collection, ctx.companyId());
    }
    qint64 total = 0;
    qint64 without = 0;
    std::map<std::string, qint64> byCategory;
    while (st->executeStep()) {
        const qint64 n = st->getColumn(1).getInt64();
        total += n;
        const char *category = st->getColumn(0).isNull() ? "" : st->getColumn(0).getText();
        if (*category == 0)
            without += n;
        else
            byCategory[category] += n;
    }
    QJsonObject categories;
    for (const auto &[category, n] : byCategory)
        categories.insert(QString::fromStdString(category), double(n));
    return QJsonObject { { QStringLiteral("total"), double(total) },
        { QStringLiteral("withoutCategory"), double(without) }, { QStringLiteral("byCategory"), categories } };
}
} // namespace

void registerCatalogRoutes(Api &api)
{
    // ----- categories -----
    CollectionSpec categories;
    categories.path = QStringLiteral("/me/catalog/categories");
    categories.collection = QStringLiteral("categories");
    categories.read = Access::signedIn();
    categories.filters
        = { { QStringLiteral("parentId") }, { QStringLiteral("isActive"), {}, CollectionFilter::Kind::Bool } };
    categories.search = { QStringLiteral("name"), QStringLiteral("nameEn") };
    categories.required = { QStringLiteral("name") };
    categories.references = { { QStringLiteral("parentId"), QStringLiteral("categories") } };
    categories.readOnly = { QStringLiteral("imageUrl") };
    categories.defaults = { { QStringLiteral("isActive"), true }, { QStringLiteral("sortOrder"), 0 },
        { QStringLiteral("parentId"), QJsonValue::Null }, { QStringLiteral("imageUrl"), QJsonValue::Null } };
    categories.sortField = QStringLiteral("sortOrder");
    categories.validate = [](Context &ctx, QJsonObject &doc, const QJsonObject *) {
        requireName(doc, 2, QStringLiteral("اسم الفئة مطلوب (حرفان على الأقل)"));
        normaliseText(doc, QStringLiteral("nameEn"), QStringLiteral("nameEn"));
        wholeNumberField(doc, QStringLiteral("sortOrder"), QStringLiteral("ترتيب الفرز"));
        boolField(doc, QStringLiteral("isActive"), QStringLiteral("فعّالة"));
        // A parent chain must end: a category can be neither its own parent nor its descendant's.
        QString parent = text(doc, QStringLiteral("parentId"));
        QSet<QString> seen { text(doc, QStringLiteral("id")) };
        while (!parent.isEmpty()) {
            if (seen.contains(parent))
                throw HttpError(422, QStringLiteral("لا يمكن أن تكون الفئة أمّاً لنفسها أو لإحدى أمّهاتها"));
            seen.insert(parent);
            auto up = ctx.store().find(QStringLiteral("categories"), ctx.companyId(), parent);
            parent = up ? text(*up, QStringLiteral("parentId")) : QString();
        }
    };
    categories.beforeRemove = [](Context &ctx, const QJsonObject &doc) {
        const QString id = text(doc, QStringLiteral("id"));
        SQLite::Statement inUse(
            ctx.store().db(), "SELECT EXISTS (SELECT 1 FROM product_facts WHERE company_id = ? AND category_id = ?)");
        inUse.bind(1, ctx.companyId().toStdString());
        inUse.bind(2, id.toStdString());
        inUse.executeStep();
        if (inUse.getColumn(0).getInt() != 0)
            throw HttpError(409, QStringLiteral("لا يمكن حذف فئة فيها منتجات؛ انقل منتجاتها أولاً"));
        for (const QJsonObject &c : ctx.store().all(QStringLiteral("categories"), ctx.companyId())) {
            if (text(c, QStringLiteral("parentId")) == id)
                throw HttpError(409, QStringLiteral("لا يمكن حذف فئة لها فئات فرعية"));
        }
    };
    addCollection(api, categories);

    api.post(QStringLiteral("/me/catalog/categories/{id}/image"), Access::management(),
        [](Context &ctx) {
            QJsonObject category
                = ctx.store().require(QStringLiteral("categories"), ctx.companyId(), ctx.param(QStringLiteral("id")));
            category.insert(QStringLiteral("imageUrl"), storeUploadedImage(ctx));
            category = ctx.store().save(QStringLiteral("categories"), category);
            category.remove(QStringLiteral("deletedAt"));
            return Reply::json(category);
        },
        { { QStringLiteral("id"), QStringLiteral("categories") } });

    // ----- attributes -----
    CollectionSpec colors = attributeSpec(QStringLiteral("/me/catalog/colors"), QStringLiteral("colors"),
        QStringLiteral("colorId"), QStringLiteral("لا يمكن حذف لون تستخدمه متغيّرات"));
    colors.validate = [](Context &, QJsonObject &doc, const QJsonObject *) {
        requireName(doc, 1, QStringLiteral("اسم اللون مطلوب"));
        // Kept as typed: the screens draw an unreadable code black rather than refuse it.
        normaliseText(doc, QStringLiteral("hexCode"), QStringLiteral("رمز اللون"));
    };
    colors.present = [](Context &, const QJsonObject &doc) { return embeddedAttribute(doc); };
    addCollection(api, colors);

    CollectionSpec sizes = attributeSpec(QStringLiteral("/me/catalog/sizes"), QStringLiteral("sizes"),
        QStringLiteral("sizeId"), QStringLiteral("لا يمكن حذف مقاس تستخدمه متغيّرات"));
    sizes.defaults = { { QStringLiteral("sortOrder"), 0 } };
    sizes.sortField = QStringLiteral("sortOrder");
    sizes.validate = [](Context &, QJsonObject &doc, const QJsonObject *) {
        requireName(doc, 1, QStringLiteral("اسم المقاس مطلوب"));
        wholeNumberField(doc, QStringLiteral("sortOrder"), QStringLiteral("ترتيب الفرز"));
    };
    addCollection(api, sizes);

    CollectionSpec models;
    models.path = QStringLiteral("/me/catalog/models");
    models.collection = QStringLiteral("models");
    models.read = Access::signedIn();
    models.search = { QStringLiteral("name") };
    models.required = { QStringLiteral("name") };
    models.validate = [](Context &, QJsonObject &doc, const QJsonObject *) {
        requireName(doc, 1, QStringLiteral("اسم الموديل مطلوب"));
    };
    models.beforeRemove = [](Context &ctx, const QJsonObject &doc) {
        if (!documentsWhere(ctx, products(), QStringLiteral("modelId"), text(doc, QStringLiteral("id")), 1).empty())
            throw HttpError(409, QStringLiteral("لا يمكن حذف موديل تستخدمه منتجات"));
    };
    addCollection(api, models);

    // ----- products -----
    CollectionSpec productSpec;
    productSpec.path = QStringLiteral("/me/catalog/products");
    productSpec.collection = products();
    productSpec.read = Access::signedIn();
    productSpec.list = false; // below: one catalog view for the whole page
    productSpec.filters = { { QStringLiteral("categoryId") }, { QStringLiteral("supplierId") },
        { QStringLiteral("trackingMode") }, { QStringLiteral("isActive"), {}, CollectionFilter::Kind::Bool } };
    productSpec.search
        = { QStringLiteral("name"), QStringLiteral("nameEn"), QStringLiteral("sku"), QStringLiteral("barcode") };
    productSpec.required = { QStringLiteral("name") };
    // The opening stock's warehouse is read by a create only, but a body never names another shop's.
    productSpec.references = { { QStringLiteral("categoryId"), QStringLiteral("categories") },
        { QStringLiteral("modelId"), QStringLiteral("models") },
        { QStringLiteral("supplierId"), QStringLiteral("suppliers") },
        { QStringLiteral("warehouseId"), QStringLiteral("warehouses") } };
    productSpec.readOnly = { QStringLiteral("images"), QStringLiteral("variants"), QStringLiteral("stockQuantity"),
        QStringLiteral("pricing"), QStringLiteral("category"), QStringLiteral("pinnedSellPriceSyp"),
        QStringLiteral("pinnedCostPriceSyp"), QStringLiteral("initialQuantity"), QStringLiteral("warehouseId") };
    productSpec.defaults = { { QStringLiteral("basePrice"), 0 }, { QStringLiteral("costPrice"), QJsonValue::Null },
        { QStringLiteral("pricingCurrency"), QStringLiteral("SYP") }, { QStringLiteral("pricePinned"), false },
        { QStringLiteral("unitOfMeasure"), QStringLiteral("piece") },
        { QStringLiteral("defaultQuantity"), QJsonValue::Null },
        { QStringLiteral("trackingMode"), QStringLiteral("none") }, { QStringLiteral("isActive"), true },
        { QStringLiteral("autoReorderEnabled"), false },
        { QStringLiteral("autoReorderMode"), QStringLiteral("manual") },
        { QStringLiteral("productionDate"), QJsonValue::Null }, { QStringLiteral("expiryDate"), QJsonValue::Null },
        { QStringLiteral("images"), QJsonArray() } };
    productSpec.validate = validateProduct;
    productSpec.present = [](Context &ctx, const QJsonObject &doc) {
        return presentProduct(catalogView(ctx.store(), ctx.companyId(), { doc }), doc);
    };
    productSpec.afterWrite = [](Context &ctx, const QJsonObject &doc, const QJsonObject *before) {
        if (before)
            afterProductChanged(ctx, *before, doc);
        else
            afterProductCreated(ctx, doc);
    };
    // A deleted product takes its variants and its drug information with it, so a pull never
    // carries orphans.
    productSpec.beforeRemove = [](Context &ctx, const QJsonObject &product) {
        const QString id = text(product, QStringLiteral("id"));
        for (const QJsonObject &variant : variantsOf(ctx.store(), ctx.companyId(), id))
            ctx.store().remove(variants(), text(variant, QStringLiteral("id")));
        if (ctx.store().find(QStringLiteral("drug_info"), ctx.companyId(), id))
            ctx.store().remove(QStringLiteral("drug_info"), id);
    };
    addCollection(api, productSpec);

    // The whole list, without a limit, goes as it is read: a large catalog is hundreds of megabytes of it.
    api.get(QStringLiteral("/me/catalog/products"), Access::signedIn(),
        [productSpec](Context &ctx) { return listProducts(ctx, productSpec); });
    // The category chips' figures: the products the list holds for the search, whatever their category.
    api.get(QStringLiteral("/me/catalog/products/counts"), Access::signedIn(),
        [productSpec](Context &ctx) { return Reply::json(productCounts(ctx, productSpec)); });

    // It writes: the company's barcode counter moves on.
    api.get(QStringLiteral("/me/catalog/products/barcode/next"), Access::management(),
           [](Context &ctx) {
               return Reply::json(
                   QJsonObject { { QStringLiteral("barcode"), nextInternalBarcode(ctx.store(), ctx.companyId()) } });
           })
        .readsOnly
        = false;

    // ----- variants -----
    const std::vector<BodyLink> attributeLinks { { QStringLiteral("colorId"), QStringLiteral("colors") },
        { QStringLiteral("sizeId"), QStringLiteral("sizes") } };
    api.post(QStringLiteral("/me/catalog/products/{id}/variants"), Access::management(), attributeLinks,
        [](Context &ctx) {
            QJsonObject variant { { QStringLiteral("productId"), ctx.param(QStringLiteral("id")) },
                { QStringLiteral("colorId"), QJsonValue::Null }, { QStringLiteral("sizeId"), QJsonValue::Null },
                { QStringLiteral("sku"), QJsonValue::Null }, { QStringLiteral("barcode"), QJsonValue::Null },
                { QStringLiteral("priceOverride"), QJsonValue::Null }, { QStringLiteral("isActive"), true } };
            applyVariantBody(ctx, ctx.body(), variant);
            return Reply::json(presentVariant(ctx, ctx.store().insert(variants(), ctx.companyId(), variant)), 201);
        },
        { { QStringLiteral("id"), products() } });

    api.patch(QStringLiteral("/me/catalog/products/variants/{id}"), Access::management(), attributeLinks,
        [](Context &ctx) {
            QJsonObject variant = ctx.store().require(variants(), ctx.companyId(), ctx.param(QStringLiteral("id")));
            applyVariantBody(ctx, ctx.body(), variant);
            return Reply::json(presentVariant(ctx, ctx.store().save(variants(), variant)));
        },
        { { QStringLiteral("id"), variants() } });

    api.del(QStringLiteral("/me/catalog/products/variants/{id}"), Access::management(),
        [](Context &ctx) {
            const QString id = ctx.param(QStringLiteral("id"));
            const QJsonObject variant = ctx.store().require(variants(), ctx.companyId(), id);
            if (variantsOf(ctx.store(), ctx.companyId(), text(variant, QStringLiteral("productId"))).size() <= 1)
                throw HttpError(409, QStringLiteral("لا يمكن حذف آخر متغيّر للمنتج؛ احذف المنتج نفسه"));
            if (std::fabs(variantStock(ctx.store(), ctx.companyId(), id)) > 0.0001)
                throw HttpError(409, QStringLiteral("لا يمكن حذف متغيّر له رصيد في المخزون؛ صفّر رصيده أولاً"));
            ctx.store().remove(variants(), id);
            return Reply::json(QJsonObject { { QStringLiteral("id"), id }, { QStringLiteral("deleted"), true } });
        },
        { { QStringLiteral("id"), variants() } });

    // ----- pictures -----
    api.post(QStringLiteral("/me/catalog/products/{id}/images"), Access::management(),
        [](Context &ctx) {
            QJsonObject product = ctx.store().require(products(), ctx.companyId(), ctx.param(QStringLiteral("id")));
            QJsonArray images = product.value(QStringLiteral("images")).toArray();
            int sortOrder = 0;
            for (const QJsonValue &image : images)
                sortOrder = std::max(sortOrder, image[QStringLiteral("sortOrder")].toInt() + 1);
            const QJsonObject image { { QStringLiteral("id"), newId() },
                { QStringLiteral("url"), storeUploadedImage(ctx) }, { QStringLiteral("sortOrder"), sortOrder },
                { QStringLiteral("createdAt"), isoTime(ctx.store().now()) } };
            images.append(image);
            product.insert(QStringLiteral("images"), images);
            ctx.store().save(products(), product);
            QJsonObject out = image;
            out.insert(QStringLiteral("productId"), product.value(QStringLiteral("id")));
            return Reply::json(out, 201);
        },
        { { QStringLiteral("id"), products() } });

    api.del(QStringLiteral("/me/catalog/products/images/{id}"), Access::management(), [](Context &ctx) {
        const QString id = ctx.param(QStringLiteral("id"));
        // Only a product whose stored text holds the id can hold the picture.
        SQLite::Statement holders(ctx.store().db(),
            "SELECT body FROM docs WHERE collection = 'products' AND company_id = ? AND deleted_at IS NULL "
            "AND instr(body, ?) > 0 ORDER BY created_at, rowid");
        holders.bind(1, ctx.companyId().toStdString());
        holders.bind(2, id.toStdString());
        while (holders.executeStep()) {
            QJsonObject product
                = QJsonDocument::fromJson(QByteArray(holders.getColumn(0).getText(), holders.getColumn(0).getBytes()))
                      .object();
            QJsonArray images = product.value(QStringLiteral("images")).toArray();
            for (qsizetype i = 0; i < images.size(); ++i) {
                if (images[i][QStringLiteral("id")].toString() != id)
                    continue;
                images.removeAt(i);
                product.insert(QStringLiteral("images"), images);
                ctx.store().save(products(), product);
                return Reply::json(QJsonObject { { QStringLiteral("id"), id }, { QStringLiteral("deleted"), true } });
            }
        }
        throw HttpError(404, QStringLiteral("الصورة غير موجودة"));
    });

    // The photo readers stand in for a vision service: a fixed, plausible reading of any picture.
    api.post(QStringLiteral("/me/catalog/products/ai/extract-dates"), Access::management(), [](Context &ctx) {
        requireUploadedImage(ctx);
        const QDate produced = shopDay(ctx.store().now()).addDays(-30);
        return Reply::json(QJsonObject { { QStringLiteral("productionDate"), produced.toString(Qt::ISODate) },
            { QStringLiteral("expiryDate"), produced.addMonths(18).toString(Qt::ISODate) },
            { QStringLiteral("shelfLifeValue"), 18 }, { QStringLiteral("shelfLifeUnit"), QStringLiteral("month") },
            { QStringLiteral("confidence"), 0.82 } });
    });
    api.post(QStringLiteral("/me/catalog/products/ai/extract-info"), Access::management(), [](Context &ctx) {
        requireUploadedImage(ctx);
        return Reply::json(QJsonObject { { QStringLiteral("nameAr"), QStringLiteral("بسكويت بالشوكولا 200 غ") },
            { QStringLiteral("nameEn"), QStringLiteral("Chocolate biscuits 200 g") },
            { QStringLiteral("descriptionAr"), QStringLiteral("بسكويت هش محشو بكريمة الشوكولا، عبوة 200 غرام.") },
            { QStringLiteral("descriptionEn"),
                QStringLiteral("Crisp biscuits filled with chocolate cream, 200 g pack.") },
            { QStringLiteral("brand"), QStringLiteral("Gandour") } });
    });

    // ----- drug information -----
    api.get(QStringLiteral("/me/catalog/drug-info"), Access::staff(), [](Context &ctx) {
        QJsonArray out;
        for (const QJsonObject &info : ctx.store().all(QStringLiteral("drug_info"), ctx.companyId()))
            out.append(presentDrugInfo(ctx.store(), ctx.companyId(), info));
        return Reply::json(out);
    });

    api.get(QStringLiteral("/me/catalog/drug-info/alternatives"), Access::staff(), [](Context &ctx) {
        const QString ingredient = foldForSearch(ctx.query(QStringLiteral("ingredient")).value_or(QString()).trimmed());
        if (ingredient.isEmpty())
            throw HttpError(400, QStringLiteral("حدّد المادة الفعّالة"));
        const QString exclude = ctx.query(QStringLiteral("excludeProductId")).value_or(QString());
        QJsonArray out;
        for (const QJsonObject &info : ctx.store().all(QStringLiteral("drug_info"), ctx.companyId())) {
            const QString productId = text(info, QStringLiteral("id"));
            if (productId == exclude
                || foldForSearch(text(info, QStringLiteral("activeIngredient")).trimmed()) != ingredient)
                continue;
            auto product = ctx.store().find(products(), ctx.companyId(), productId);
            if (!product)
                continue;
            const QJsonObject shown = presentProduct(catalogView(ctx.store(), ctx.companyId(), { *product }), *product);
            out.append(QJsonObject { { QStringLiteral("productId"), productId },
                { QStringLiteral("productName"), product->value(QStringLiteral("name")) },
                { QStringLiteral("activeIngredient"), info.value(QStringLiteral("activeIngredient")) },
                { QStringLiteral("strength"), info.value(QStringLiteral("strength")) },
                { QStringLiteral("dosageForm"), info.value(QStringLiteral("dosageForm")) },
                { QStringLiteral("manufacturer"), info.value(QStringLiteral("manufacturer")) },
                { QStringLiteral("requiresPrescription"), info.value(QStringLiteral("requiresPrescription")).toBool() },
                { QStringLiteral("basePrice"), product->value(QStringLiteral("basePrice")) },
                { QStringLiteral("pricingCurrency"), product->value(QStringLiteral("pricingCurrency")) },
                { QStringLiteral("stockQuantity"), shown.value(QStringLiteral("stockQuantity")) } });
        }
        return Reply::json(out);
    });

    api.put(QStringLiteral("/me/catalog/drug-info/{id}"), Access::management(),
        [](Context &ctx) {
            const QJsonObject body = ctx.body();
            const QString id = ctx.param(QStringLiteral("id"));
            QJsonObject info { { QStringLiteral("id"), id } };
            for (const char *key :
                { "activeIngredient", "dosageForm", "strength", "manufacturer", "registrationNumber", "atcCode" }) {
                const QString k = QString::fromLatin1(key);
                const QString value = optionalText(body, k, k).value_or(QString()).trimmed();
                info.insert(k, value.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(value));
            }
            info.insert(QStringLiteral("requiresPrescription"),
                optionalBool(body, QStringLiteral("requiresPrescription"), QStringLiteral("يُصرف بوصفة"))
                    .value_or(false));
            Store &store = ctx.store();
            info = store.find(QStringLiteral("drug_info"), ctx.companyId(), id)
                ? store.save(QStringLiteral("drug_info"), info)
                : store.insert(QStringLiteral("drug_info"), ctx.companyId(), info);
            return Reply::json(presentDrugInfo(store, ctx.companyId(), info));
        },
        { { QStringLiteral("id"), products() } });
}

} // namespace standin
