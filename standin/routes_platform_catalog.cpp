// The shared catalog as a shop's owner or manager sees it: the active template products (and those
// the store also sells) in categories meant for the company's kind of shop, each marked with the
// shop's own copy once adopted; and the adoption itself, which copies the product through the
// store's one adoption routine and receives the chosen opening stock into a warehouse.

#include "fields.h"
#include "platform_store.h"
#include "routes.h"
#include "stock.h"
#include "store.h"
#include "util.h"

#include <QJsonArray>

#include <algorithm>

namespace standin {

namespace {

const QString kAlreadyAdopted = QStringLiteral("المنتج مضاف لمتجرك مسبقاً");

// A company's document is filed under its own id, which is why the id is passed both as owner and
// as key. Without a document the type is empty, and only categories open to every kind are
// visible.
QString companyType(Context &ctx)
{
    auto company = ctx.store().find(QStringLiteral("companies"), ctx.companyId(), ctx.companyId());
    return company ? text(*company, QStringLiteral("type")) : QString();
}

// An active category whose target kinds are empty (every kind) or name the company's kind.
bool categoryVisible(const QJsonObject &category, const QString &type)
{
    // Only an explicit false hides a category; one without the field is shown.
    if (category.value(QStringLiteral("isActive")) == QJsonValue(false))
        return false;
    const QJsonArray targets = category.value(QStringLiteral("targetCompanyTypes")).toArray();
    return targets.isEmpty() || targets.contains(QJsonValue(type));
}

// The one source of what the shop may see: the category list, the product list, the detail and the
// adoption all go through it, so a visibility rule changed here applies to all of them.
std::vector<QJsonObject> visibleCategories(Context &ctx)
{
    const QString type = companyType(ctx);
    std::vector<QJsonObject> out;
    for (const QJsonObject &category : ctx.store().all(platform::categories(), QString())) {
        if (categoryVisible(category, type))
            out.push_back(category);
    }
    // A missing sortOrder counts as 0: the orders 2, none, 1 come out as none, 1, 2. The stable
    // sort keeps the store's order among equals.
    std::stable_sort(out.begin(), out.end(), [](const QJsonObject &a, const QJsonObject &b) {
        return readNumber(a.value(QStringLiteral("sortOrder"))).value_or(0)
            < readNumber(b.value(QStringLiteral("sortOrder"))).value_or(0);
    });
    return out;
}

// A product the shop may adopt: a template (or one the store sells too), active, and outside any
// category or in one the company may see.
bool productVisible(const QJsonObject &product, const std::vector<QJsonObject> &categories)
{
    const QString purpose = text(product, QStringLiteral("purpose"));
    if (purpose != QLatin1String("template") && purpose != QLatin1String("both"))
        return false;
    if (product.value(QStringLiteral("isActive")) == QJsonValue(false))
        return false;
    const QString categoryId = text(product, QStringLiteral("categoryId"));
    if (categoryId.isEmpty())
        return true;
    // The given list holds visible categories only, so a product whose category is inactive, meant
    // for another kind of shop or unknown is hidden along with it.
    return std::any_of(categories.begin(), categories.end(),
        [&](const QJsonObject &c) { return text(c, QStringLiteral("id")) == categoryId; });
}

// A product that does not exist and one the shop may not see give the same 404. The adoption uses
// this lookup too, so a hidden product cannot be adopted by its id.
QJsonObject visibleProduct(Context &ctx, const QString &id)
{
    auto product = ctx.store().find(platform::products(), QString(), id);
    if (!product || !productVisible(*product, visibleCategories(ctx)))
        throw HttpError(404, QStringLiteral("المنتج غير موجود في كتالوج المنصة"));
    return *product;
}

// The search text must already be folded by the caller, since only the fields are folded here.
// Variant codes are included, so the barcode of one size finds the whole product.
bool matches(const QJsonObject &product, const QString &folded)
{
    QStringList fields { text(product, QStringLiteral("name")), text(product, QStringLiteral("sku")),
        text(product, QStringLiteral("barcode")) };
    for (const QJsonValue &v : product.value(QStringLiteral("variants")).toArray()) {
        fields.append(v[QStringLiteral("sku")].toString());
        fields.append(v[QStringLiteral("barcode")].toString());
    }
    return std::any_of(fields.cbegin(), fields.cend(),
        [&](const QString &field) { return !field.isEmpty() && foldForSearch(field).contains(folded); });
}

QJsonObject present(Context &ctx, const QJsonObject &product, const std::vector<QJsonObject> &categories)
{
    QJsonObject out;
    // Only these keys reach the shop. One the product lacks gives an undefined value, which
    // QJsonObject does not store, so it is absent from the reply and not null.
    for (const char *key :
        { "id", "name", "sku", "barcode", "description", "images", "purpose", "unitOfMeasure", "suggestedPrice",
            "suggestedCostPrice", "defaultQuantity", "categoryId", "productionDate", "expiryDate", "updatedAt" })
        out.insert(QString::fromLatin1(key), product.value(QString::fromLatin1(key)));
    const QString categoryId = text(product, QStringLiteral("categoryId"));
    // Stays null for a product outside any category, so the key itself is present in every reply.
    QJsonValue category = QJsonValue::Null;
    for (const QJsonObject &c : categories) {
        if (text(c, QStringLiteral("id")) == categoryId)
            category = QJsonObject { { QStringLiteral("id"), categoryId },
                { QStringLiteral("name"), c.value(QStringLiteral("name")) } };
    }
    out.insert(QStringLiteral("category"), category);
    QJsonArray variants;
    for (const QJsonValue &v : product.value(QStringLiteral("variants")).toArray()) {
        const QJsonObject variant = v.toObject();
        variants.append(QJsonObject { { QStringLiteral("id"), variant.value(QStringLiteral("id")) },
            { QStringLiteral("sku"), variant.value(QStringLiteral("sku")) },
            { QStringLiteral("barcode"), variant.value(QStringLiteral("barcode")) },
            { QStringLiteral("color"), variant.value(QStringLiteral("color")) },
            { QStringLiteral("size"), variant.value(QStringLiteral("size")) },
            { QStringLiteral("label"), sharedVariantLabel(variant) },
            { QStringLiteral("priceOverride"), variant.value(QStringLiteral("priceOverride")) } });
    }
    out.insert(QStringLiteral("variants"), variants);
    // The key is added only when an adoption is on record, so its absence tells the client that
    // the product is not adopted.
    if (auto adoption = adoptionOf(ctx.store(), ctx.companyId(), text(product, QStringLiteral("id"))))
        out.insert(QStringLiteral("adoptedProductId"), adoption->value(QStringLiteral("productId")));
    return out;
}

// The shared variant ids ("" for a product without variants) whose copy the company still has.
QStringList adoptedVariantIds(Context &ctx, const QString &sharedId)
{
    QStringList out;
    auto adoption = adoptionOf(ctx.store(), ctx.companyId(), sharedId);
    if (!adoption)
        return out;
    // The record maps each shared variant id to the id of the shop's copy. Each copy is looked up
    // because the record can outlive it: once the shop deletes a copy, that variant can be adopted
    // again.
    const QJsonObject map = adoption->value(QStringLiteral("variants")).toObject();
    for (auto it = map.begin(); it != map.end(); ++it) {
        if (ctx.store().find(QStringLiteral("variants"), ctx.companyId(), it.value().toString()))
            out.append(it.key());
    }
    return out;
}

// The company's chosen warehouse, else its default (the last marked), else its first; none when it
// has no warehouse at all.
std::optional<QString> receivingWarehouse(Context &ctx, const QJsonObject &body)
{
    if (auto chosen = optionalRef(ctx, body, QStringLiteral("warehouseId"), QStringLiteral("warehouses"),
            QStringLiteral("المستودع غير موجود")))
        return text(*chosen, QStringLiteral("id"));
    const std::vector<QJsonObject> warehouses = ctx.store().all(QStringLiteral("warehouses"), ctx.companyId());
    std::optional<QString> found;
    for (const QJsonObject &w : warehouses) {
        if (w.value(QStringLiteral("isDefault")) == QJsonValue(true))
            found = text(w, QStringLiteral("id"));
    }
    if (!found && !warehouses.empty())
        found = text(warehouses.front(), QStringLiteral("id"));
    return found;
}

// An omitted amount stays empty and is not an error. A negative one is refused, and zero is
// refused only when positive is set: 0 is accepted as a basePrice but not as a reorderQuantity.
std::optional<double> amountField(const QJsonObject &body, const QString &key, const QString &label, bool positive)
{
    auto value = optionalNumber(body, key, label);
    if (value && (*value < 0 || (positive && *value == 0)))
        throw HttpError(422, label + QStringLiteral(" غير صالح"));
    return value;
}

// One unit to copy. An empty price means no price of its own, and an empty or zero quantity means
// no stock is received for it.
struct AskedVariant {
    QString id; // "" for a product without variants
    std::optional<double> price;
    std::optional<double> quantity;
};

// The body is checked in full before adoptSharedProduct makes the first change, so a 404, 409 or
// 422 raised by those checks leaves the shop as it was. New checks belong above that call.
QJsonObject adopt(Context &ctx)
{
    Store &store = ctx.store();
    const QJsonObject shared = visibleProduct(ctx, ctx.param(QStringLiteral("id")));
    const QJsonObject body = ctx.body();

    const auto basePrice = amountField(body, QStringLiteral("basePrice"), QStringLiteral("سعر البيع"), false);
    const auto costPrice = amountField(body, QStringLiteral("costPrice"), QStringLiteral("سعر التكلفة"), false);
    const auto threshold
        = amountField(body, QStringLiteral("reorderThreshold"), QStringLiteral("حد إعادة الطلب"), false);
    const auto reorderQuantity
        = amountField(body, QStringLiteral("reorderQuantity"), QStringLiteral("كمية الطلب من المورد"), true);
    const auto supplier = optionalRef(
        ctx, body, QStringLiteral("supplierId"), QStringLiteral("suppliers"), QStringLiteral("المورّد غير موجود"));
    const auto production = optionalDay(body, QStringLiteral("productionDate"), QStringLiteral("تاريخ الإنتاج"));
    const auto expiry = optionalDay(body, QStringLiteral("expiryDate"), QStringLiteral("تاريخ انتهاء الصلاحية"));
    // Compared only when both days are given. Equal days are refused as well, since the expiry has
    // to be later.
    if (production && expiry && *parseIsoTime(*expiry) <= *parseIsoTime(*production))
        throw HttpError(422, QStringLiteral("تاريخ الانتهاء يجب أن يكون بعد تاريخ الإنتاج"));
    const bool autoReorder
        = optionalBool(body, QStringLiteral("autoReorderEnabled"), QStringLiteral("الطلب التلقائي")).value_or(false);
    const QString mode = codeField(body, QStringLiteral("autoReorderMode"),
        { QStringLiteral("manual"), QStringLiteral("auto") }, QStringLiteral("وضع الطلب"), QStringLiteral("manual"));

    // The units to copy, each with its own price and opening quantity.
    const QJsonArray sharedVariants = shared.value(QStringLiteral("variants")).toArray();
    // Read before anything is copied, so it shows what the shop had before this request.
    const QStringList already = adoptedVariantIds(ctx, text(shared, QStringLiteral("id")));
    QList<AskedVariant> asked;
    if (sharedVariants.isEmpty()) {
        // The empty id stands for the product itself when there are no variants, in this list as
        // in AskedVariant.
        if (already.contains(QString()))
            throw HttpError(409, kAlreadyAdopted);
        asked.append({ QString(), std::nullopt,
            amountField(body, QStringLiteral("initialQuantity"), QStringLiteral("الكمية الأولية"), false) });
    } else {
        const QJsonValue list = body.value(QStringLiteral("variants"));
        if (!isAbsent(list) && !list.isArray())
            throw HttpError(422, QStringLiteral("قائمة المتغيّرات غير صالحة"));
        // An absent list gives no iterations and ends at the check for an empty choice below.
        for (const QJsonValue &v : list.toArray()) {
            const QJsonObject item = v.toObject();
            const QString id = optionalText(item, QStringLiteral("platformVariantId"), QStringLiteral("المتغيّر"))
                                   .value_or(QString());
            const bool known = std::any_of(sharedVariants.begin(), sharedVariants.end(),
                [&](const QJsonValue &sv) { return sv[QStringLiteral("id")].toString() == id; });
            // The empty id is refused explicitly because it is the mark of a product without
            // variants.
            if (id.isEmpty() || !known)
                throw HttpError(422, QStringLiteral("متغيّر غير موجود في هذا المنتج"));
            // Variants the shop already has and repeats within the request are skipped without an
            // error, and the first entry wins: v1 with quantity 5 followed by v1 with 9 receives
            // 5.
            if (already.contains(id)
                || std::any_of(asked.begin(), asked.end(), [&](const auto &a) { return a.id == id; }))
                continue;
            asked.append({ id, amountField(item, QStringLiteral("priceOverride"), QStringLiteral("السعر الخاص"), false),
                amountField(item, QStringLiteral("quantity"), QStringLiteral("الكمية"), false) });
        }
        // Nothing is left to copy. If the shop already has variants of this product the answer is
        // 409; if it has none, nothing was chosen and the answer is 422.
        if (asked.isEmpty())
            throw HttpError(already.isEmpty() ? 422 : 409,
                already.isEmpty() ? QStringLiteral("اختر متغيّراً واحداً على الأقل") : kAlreadyAdopted);
    }
    // An empty optional compares as less than any number, so an omitted quantity makes this false,
    // just as zero does.
    const bool anyStock = std::any_of(asked.begin(), asked.end(), [](const auto &a) { return a.quantity > 0.0; });
    const std::optional<QString> warehouseId = receivingWarehouse(ctx, body);
    // Checked before the copy is made, so a product is not created whose opening stock has nowhere
    // to go. Without stock, a shop with no warehouse can still adopt.
    if (anyStock && !warehouseId)
        throw HttpError(422, QStringLiteral("لا يوجد مستودع لإيداع الكميات"));

    AdoptOptions options;
    options.basePrice = basePrice;
    options.costPrice = costPrice;
    // For a product without variants this passes a single empty id, not an empty list.
    for (const AskedVariant &a : asked)
        options.variantIds.append(a.id);
    const Adoption adoption = adoptSharedProduct(ctx, shared, options);

    // The shop's settings go on the copy made now; a later adoption of further variants leaves the
    // product as the shop has since kept it.
    QJsonObject own = store.require(QStringLiteral("products"), ctx.companyId(), adoption.productId);
    // These values change only the copy in memory, which is stored by the save at the end.
    // Settings that were left out are written as null, or as false and "manual" for the automatic
    // reorder.
    if (adoption.created) {
        own.insert(QStringLiteral("supplierId"),
            supplier ? supplier->value(QStringLiteral("id")) : QJsonValue(QJsonValue::Null));
        own.insert(QStringLiteral("productionDate"), production ? QJsonValue(*production) : QJsonValue::Null);
        own.insert(QStringLiteral("expiryDate"), expiry ? QJsonValue(*expiry) : QJsonValue::Null);
        own.insert(QStringLiteral("autoReorderEnabled"), autoReorder);
        own.insert(QStringLiteral("autoReorderMode"), mode);
        own.insert(
            QStringLiteral("reorderThreshold"), threshold ? numberValue(*threshold) : QJsonValue(QJsonValue::Null));
        own.insert(QStringLiteral("reorderQuantity"),
            reorderQuantity ? numberValue(*reorderQuantity) : QJsonValue(QJsonValue::Null));
    }
    const QString note = QStringLiteral("رصيد افتتاحي من كتالوج المنصة");
    for (const AskedVariant &a : asked) {
        // The adoption maps shared ids to the shop's own variant ids. Prices and stock must use
        // the latter, and an asked id without a copy is skipped.
        const auto it = adoption.variants.find(a.id);
        if (it == adoption.variants.end())
            continue;
        // Without a price for this variant, its document is left as the adoption made it.
        if (a.price) {
            QJsonObject variant = store.require(QStringLiteral("variants"), ctx.companyId(), it->second);
            variant.insert(QStringLiteral("priceOverride"), numberValue(*a.price));
            store.save(QStringLiteral("variants"), variant);
        }
        // Dereferencing the warehouse is sound here: a quantity above zero made anyStock true, and
        // the request would have ended earlier had no warehouse been found. The stock goes through
        // moveStock with the shared product's id attached, so the receipt can be traced to its
        // source.
        if (a.quantity > 0.0)
            moveStock(ctx,
                StockChange { it->second, *warehouseId, *a.quantity, QStringLiteral("receipt"), note,
                    QJsonObject { { QStringLiteral("platformProductId"), shared.value(QStringLiteral("id")) } } });
    }
    // Saved last, so the next delta pull brings the product with everything above.
    return store.save(QStringLiteral("products"), own);
}

} // namespace

void registerPlatformCatalogRoutes(Api &api)
{
    const Access who = Access::management();

    api.get(QStringLiteral("/me/catalog/platform/categories"), who, [](Context &ctx) {
        QJsonArray out;
        for (const QJsonObject &category : visibleCategories(ctx))
            out.append(QJsonObject { { QStringLiteral("id"), category.value(QStringLiteral("id")) },
                { QStringLiteral("name"), category.value(QStringLiteral("name")) },
                { QStringLiteral("parentId"), category.value(QStringLiteral("parentId")) },
                { QStringLiteral("sortOrder"), category.value(QStringLiteral("sortOrder")) } });
        return Reply::json(out);
    });

    api.get(QStringLiteral("/me/catalog/platform/products"), who, [](Context &ctx) {
        // Worked out once per request and passed on, so the filter and the presented category
        // agree and the categories are not read again for each product.
        const std::vector<QJsonObject> categories = visibleCategories(ctx);
        // Folded here once, as matches expects. Blank text becomes empty and turns the search off.
        const QString search = foldForSearch(ctx.query(QStringLiteral("search")).value_or(QString()).trimmed());
        const QString categoryId = ctx.query(QStringLiteral("categoryId")).value_or(QString());
        QJsonArray out;
        for (const QJsonObject &product : ctx.store().all(platform::products(), QString())) {
            if (!productVisible(product, categories))
                continue;
            // Only the exact category matches; products in its child categories are not included.
            if (!categoryId.isEmpty() && text(product, QStringLiteral("categoryId")) != categoryId)
                continue;
            if (!search.isEmpty() && !matches(product, search))
                continue;
            out.append(present(ctx, product, categories));
        }
        return Reply::json(out);
    });

    api.get(QStringLiteral("/me/catalog/platform/products/{id}"), who, [](Context &ctx) {
        const QJsonObject product = visibleProduct(ctx, ctx.param(QStringLiteral("id")));
        QJsonObject out = present(ctx, product, visibleCategories(ctx));
        QStringList adopted = adoptedVariantIds(ctx, text(product, QStringLiteral("id")));
        // The empty id marks a product without variants and is no variant id, so it is dropped.
        // For such a product the list is empty, and adoptedProductId tells whether it was adopted.
        adopted.removeAll(QString());
        out.insert(QStringLiteral("adoptedVariantIds"), QJsonArray::fromStringList(adopted));
        return Reply::json(out);
    });

    // The pairs name the two references that adopt resolves from the body, each with its
    // collection; keep them in step with its optionalRef calls.
    api.post(QStringLiteral("/me/catalog/platform/products/{id}/adopt"), who,
        { { QStringLiteral("warehouseId"), QStringLiteral("warehouses") },
            { QStringLiteral("supplierId"), QStringLiteral("suppliers") } },
        [](Context &ctx) { return Reply::json(adopt(ctx), 201); });
}

void registerPlatformCatalogControlRoutes(Api &controlApi)
{
    // {"categories": [...], "products": [...]}: shared documents put as given (replacing one of the
    // same id), as the operator would keep them.
    controlApi.post(QStringLiteral("/platform-catalog/put"), Access::anyone(), [](Context &ctx) {
        Store &store = ctx.store();
        const QJsonObject body = ctx.body();
        for (const auto &[key, collection] :
            { std::pair { "categories", platform::categories() }, std::pair { "products", platform::products() } }) {
            for (const QJsonValue &v : body.value(QString::fromLatin1(key)).toArray()) {
                QJsonObject doc = v.toObject();
                // Keys are laid over a stored document one by one, so those the new one leaves out
                // survive: putting only an id and a name changes the name and keeps the variants.
                if (auto before = store.find(collection, QString(), text(doc, QStringLiteral("id")))) {
                    for (auto it = doc.begin(); it != doc.end(); ++it)
                        before->insert(it.key(), it.value());
                    store.save(collection, *before);
                } else {
                    // Filed under the empty company id, which is where the catalog routes look for
                    // shared documents.
                    store.insert(collection, QString(), doc);
                }
            }
        }
        return Reply::json(QJsonObject { { QStringLiteral("ok"), true } });
    });
}

} // namespace standin
