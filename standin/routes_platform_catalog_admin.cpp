// The operator's side of the shared catalog: its products with their pictures, and its category
// tree. These are the very records the wholesale store sells and the shops copy from, so every
// write is checked here: codes from their fixed sets, finite numbers, a category that exists, and
// a tree that never holds a loop.
//
// The records belong to no company; the operator's own company (from the token) plays no part.

#include "fields.h"
#include "media.h"
#include "platform_store.h"
#include "routes.h"
#include "store.h"
#include "util.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>
#include <set>

namespace standin {

namespace {

// Routes through which the platform operator lists, adds, changes and deletes shared products,
// their pictures and categories. A write loads the record or builds one with defaults, lets
// applyProductFields or applyCategoryFields check the body and fill that copy, and only then hands
// it to the store, so a refused field leaves the stored record as it was. Replies pass through
// presentProduct or presentCategory, which shape a copy and save nothing. The two record kinds
// meet in categoryId: a product may only name an existing category, and a category still named by
// a product cannot be deleted.
const QStringList kPurposes { QStringLiteral("template"), QStringLiteral("wholesale"), QStringLiteral("both") };
const QStringList kUnits { QStringLiteral("piece"), QStringLiteral("kg"), QStringLiteral("g"), QStringLiteral("l"),
    QStringLiteral("ml") };
const QStringList kCurrencies { QStringLiteral("SYP"), QStringLiteral("USD") };
// The codes a category's targetCompanyTypes may hold. A single entry outside this list makes the
// whole write fail with 422.
const QStringList kShopKinds { QStringLiteral("grocery"), QStringLiteral("clothing"), QStringLiteral("pharmacy"),
    QStringLiteral("electronics"), QStringLiteral("mobile_shop"), QStringLiteral("home_goods"),
    QStringLiteral("bakery"), QStringLiteral("restaurant"), QStringLiteral("bookstore"), QStringLiteral("beauty"),
    QStringLiteral("general") };

QString invalid(const QString &label)
{
    return QStringLiteral("قيمة غير صالحة: ") + label;
}

// Returns a copy of the record, so callers may change it freely; nothing reaches the store until
// they save it. An unknown id ends the request with 404.
QJsonObject requireProduct(Store &store, const QString &id)
{
    auto product = store.find(platform::products(), QString(), id);
    if (!product)
        throw HttpError(404, QStringLiteral("منتج المنصة غير موجود"));
    return *product;
}

// Serves both for the id in a path and for a category named in a body, so a product or child
// category pointing to an unknown category is answered with 404, not 422.
QJsonObject requireCategory(Store &store, const QString &id)
{
    auto category = store.find(platform::categories(), QString(), id);
    if (!category)
        throw HttpError(404, QStringLiteral("فئة المنصة غير موجودة"));
    return *category;
}

// Applies the keys the body carries to the product; a key left out keeps the stored value, a
// null clears a field that may be empty.
void applyProductFields(Store &store, const QJsonObject &body, QJsonObject &product, bool creating)
{
    // On creation the check runs even when the key is absent, so a missing name goes through
    // requiredText too. On a change it runs only if the body carries the key, and the stored name
    // otherwise stays.
    if (creating || body.contains(QStringLiteral("name")))
        product.insert(QStringLiteral("name"), requiredText(body, QStringLiteral("name"), QStringLiteral("الاسم")));
    // Blank text is stored as null, so there is one form for "not set": " A1 " becomes "A1" and "
    // " becomes null. The keys are plain ASCII, while the labels are Arabic and have to be read as
    // UTF-8.
    for (const auto &[key, label] :
        { std::pair { "sku", "SKU" }, std::pair { "barcode", "الباركود" }, std::pair { "description", "الوصف" } }) {
        const QString k = QString::fromLatin1(key);
        if (!body.contains(k))
            continue;
        const auto value = optionalText(body, k, QString::fromUtf8(label));
        product.insert(
            k, value && !value->trimmed().isEmpty() ? QJsonValue(value->trimmed()) : QJsonValue(QJsonValue::Null));
    }
    // These five numbers share one rule: zero is accepted, a negative value gives 422 with the
    // field's label, and no value is stored as null. The suggested prices, the wholesale price and
    // the two quantities are not compared with each other.
    for (const auto &[key, label] : { std::pair { "suggestedPrice", "السعر المقترح" },
             std::pair { "suggestedCostPrice", "سعر التكلفة المقترح" }, std::pair { "wholesalePrice", "سعر الجملة" },
             std::pair { "minOrderQty", "الحد الأدنى للطلب" }, std::pair { "defaultQuantity", "الكمية الافتراضية" } }) {
        const QString k = QString::fromLatin1(key);
        if (!body.contains(k))
            continue;
        const auto value = optionalNumber(body, k, QString::fromUtf8(label));
        if (value && *value < 0)
            throw HttpError(422, invalid(QString::fromUtf8(label)));
        product.insert(k, value ? numberValue(*value) : QJsonValue(QJsonValue::Null));
    }
    // Null and an empty string both detach the product from its category. Any other id is looked
    // up first, so categoryId cannot be set to a category that does not exist.
    if (body.contains(QStringLiteral("categoryId"))) {
        const auto id = optionalText(body, QStringLiteral("categoryId"), QStringLiteral("الفئة"));
        if (id && !id->isEmpty())
            requireCategory(store, *id);
        product.insert(QStringLiteral("categoryId"), id && !id->isEmpty() ? QJsonValue(*id) : QJsonValue::Null);
    }
    // The fallback handed to codeField is the code already in the product, and the fixed default
    // only when there is none. On creation all three codes are therefore written even if the body
    // names none of them: template, piece and SYP.
    const auto code = [&](const char *key, const QStringList &allowed, const char *label, const QString &fallback) {
        const QString k = QString::fromLatin1(key);
        if (creating || body.contains(k))
            product.insert(k,
                codeField(body, k, allowed, QString::fromUtf8(label),
                    text(product, k).isEmpty() ? fallback : text(product, k)));
    };
    code("purpose", kPurposes, "غرض المنتج", QStringLiteral("template"));
    code("unitOfMeasure", kUnits, "وحدة القياس", QStringLiteral("piece"));
    code("wholesaleCurrency", kCurrencies, "العملة", QStringLiteral("SYP"));
    // When optionalBool yields no value the stored flag is kept, and a product without a flag
    // counts as active. A new product is thus active unless the body says otherwise.
    if (creating || body.contains(QStringLiteral("isActive")))
        product.insert(QStringLiteral("isActive"),
            optionalBool(body, QStringLiteral("isActive"), QStringLiteral("فعّال"))
                .value_or(product.value(QStringLiteral("isActive")).toBool(true)));
}

// A product as the operator sees it: the stored record with the reason the store does not offer it.
QJsonObject presentProduct(const QJsonObject &product, std::optional<double> rate)
{
    // Any reason already inside the record is dropped first, so the one in the reply can only come
    // from the calculation below. The key is absent when there is nothing to report.
    QJsonObject out = product;
    out.remove(QStringLiteral("storeListingReason"));
    // A dollar price without a rate is a passing state of the rate, not of the product; the operator
    // is told only what the product itself decides.
    const auto reason = storeListingReason(product, rate);
    if (reason && *reason != QLatin1String("no_rate"))
        out.insert(QStringLiteral("storeListingReason"), *reason);
    return out;
}

// ----- categories -----

QJsonObject presentCategory(const QJsonObject &category)
{
    // Fills the gaps of a record that lacks some of these keys, so a reader of the reply finds all
    // four with a usable value. Only the reply is completed; the stored category is not changed.
    QJsonObject out = category;
    if (isAbsent(out.value(QStringLiteral("parentId"))))
        out.insert(QStringLiteral("parentId"), QJsonValue::Null);
    if (isAbsent(out.value(QStringLiteral("isActive"))))
        out.insert(QStringLiteral("isActive"), true);
    if (!out.value(QStringLiteral("targetCompanyTypes")).isArray())
        out.insert(QStringLiteral("targetCompanyTypes"), QJsonArray());
    if (isAbsent(out.value(QStringLiteral("sortOrder"))))
        out.insert(QStringLiteral("sortOrder"), 0);
    return out;
}

// True when `candidate` is `id` itself or sits anywhere under it.
bool isSelfOrBelow(Store &store, const QString &id, QString candidate)
{
    // Climbs from the candidate through parentId towards the root. With A above B above C, asking
    // whether A may move under C visits C, then B, then A, and returns true. The set of visited
    // ids ends the climb even if the stored parents already form a ring. A parent that cannot be
    // found ends it with false.
    std::set<QString> seen;
    while (!candidate.isEmpty() && seen.insert(candidate).second) {
        if (candidate == id)
            return true;
        const auto category = store.find(platform::categories(), QString(), candidate);
        if (!category)
            return false;
        candidate = text(*category, QStringLiteral("parentId"));
    }
    return false;
}

// Changes only the object passed in; the caller saves it. As with products, a key missing from the
// body leaves the current value, which on creation is the default the route has put there.
void applyCategoryFields(Store &store, const QJsonObject &body, QJsonObject &category, bool creating)
{
    if (creating || body.contains(QStringLiteral("name")))
        category.insert(QStringLiteral("name"), requiredText(body, QStringLiteral("name"), QStringLiteral("الاسم")));
    if (body.contains(QStringLiteral("parentId"))) {
        const auto parent = optionalText(body, QStringLiteral("parentId"), QStringLiteral("الفئة الأم"));
        if (parent && !parent->isEmpty()) {
            requireCategory(store, *parent);
            // The loop check needs the category's own id, which a new category does not have yet;
            // nothing can sit below it either, so creation skips the check. The parent's existence
            // is confirmed before the climb starts.
            if (!creating && isSelfOrBelow(store, text(category, QStringLiteral("id")), *parent))
                throw HttpError(422, QStringLiteral("لا يمكن نقل الفئة تحت نفسها أو تحت إحدى فئاتها الفرعية"));
        }
        category.insert(
            QStringLiteral("parentId"), parent && !parent->isEmpty() ? QJsonValue(*parent) : QJsonValue::Null);
    }
    if (body.contains(QStringLiteral("sortOrder"))) {
        const auto sort = optionalNumber(body, QStringLiteral("sortOrder"), QStringLiteral("ترتيب الفرز"));
        // Only whole numbers pass: 3 is accepted, 2.5 is refused with 422. Negative values are
        // allowed and sort before 0, and no value resets the order to 0.
        if (sort && *sort != std::floor(*sort))
            throw HttpError(422, invalid(QStringLiteral("ترتيب الفرز")));
        category.insert(QStringLiteral("sortOrder"), qint64(sort.value_or(0)));
    }
    // Unlike a product's flag, a key present without a usable value sets the category to active
    // rather than keeping what was stored.
    if (body.contains(QStringLiteral("isActive")))
        category.insert(QStringLiteral("isActive"),
            optionalBool(body, QStringLiteral("isActive"), QStringLiteral("فعّالة")).value_or(true));
    if (body.contains(QStringLiteral("targetCompanyTypes"))) {
        // Null empties the list, because toArray on a value that is not an array gives an empty
        // one; other non-array values are refused just before that. The list replaces the stored
        // one as a whole and repeats are dropped, so ["bakery", "bakery"] is stored as ["bakery"].
        const QJsonValue v = body.value(QStringLiteral("targetCompanyTypes"));
        QJsonArray kinds;
        if (!isAbsent(v) && !v.isArray())
            throw HttpError(422, invalid(QStringLiteral("أنواع المتاجر المستهدفة")));
        for (const QJsonValue &kind : v.toArray()) {
            if (!kind.isString() || !kShopKinds.contains(kind.toString()))
                throw HttpError(422, invalid(QStringLiteral("أنواع المتاجر المستهدفة")));
            if (!kinds.contains(kind))
                kinds.append(kind);
        }
        category.insert(QStringLiteral("targetCompanyTypes"), kinds);
    }
}

// Categories with the same sortOrder keep the order in which the store returned them, which is why
// the sort must be stable. A missing or unreadable sortOrder counts as 0. The tree is not
// considered: parents and children are sorted in one flat list.
std::vector<QJsonObject> sortedCategories(Store &store)
{
    std::vector<QJsonObject> all = store.all(platform::categories(), QString());
    std::stable_sort(all.begin(), all.end(), [](const QJsonObject &a, const QJsonObject &b) {
        return readNumber(a.value(QStringLiteral("sortOrder"))).value_or(0)
            < readNumber(b.value(QStringLiteral("sortOrder"))).value_or(0);
    });
    return all;
}

} // namespace

void registerPlatformCatalogAdminRoutes(Api &api)
{
    const Access who = Access::platform();

    // ----- products -----
    api.get(QStringLiteral("/platform/catalog/products"), who, [](Context &ctx) {
        // The rate is read once, so the whole list is judged against the same value.
        const std::optional<double> rate = platformRate(ctx.store());
        QJsonArray out;
        for (const QJsonObject &product : ctx.store().all(platform::products(), QString()))
            out.append(presentProduct(product, rate));
        return Reply::json(out);
    });

    api.get(QStringLiteral("/platform/catalog/products/{id}"), who, [](Context &ctx) {
        return Reply::json(
            presentProduct(requireProduct(ctx.store(), ctx.param(QStringLiteral("id"))), platformRate(ctx.store())));
    });

    api.post(QStringLiteral("/platform/catalog/products"), who, [](Context &ctx) {
        const QJsonObject body = ctx.body();
        // The record starts with its optional keys present, so later readers find null, 0 or an
        // empty array instead of a missing key. Images, variants, stockQty and reservedQty are not
        // among the keys applyProductFields reads, so a body cannot set them here.
        QJsonObject product { { QStringLiteral("sku"), QJsonValue::Null },
            { QStringLiteral("barcode"), QJsonValue::Null }, { QStringLiteral("description"), QJsonValue::Null },
            { QStringLiteral("categoryId"), QJsonValue::Null }, { QStringLiteral("suggestedPrice"), QJsonValue::Null },
            { QStringLiteral("suggestedCostPrice"), QJsonValue::Null }, { QStringLiteral("wholesalePrice"), 0 },
            { QStringLiteral("minOrderQty"), QJsonValue::Null },
            { QStringLiteral("defaultQuantity"), QJsonValue::Null }, { QStringLiteral("images"), QJsonArray() },
            { QStringLiteral("variants"), QJsonArray() }, { QStringLiteral("stockQty"), 0 },
            { QStringLiteral("reservedQty"), 0 } };
        applyProductFields(ctx.store(), body, product, true);
        product = ctx.store().insert(platform::products(), QString(), product);
        return Reply::json(presentProduct(product, platformRate(ctx.store())), 201);
    });

    api.patch(QStringLiteral("/platform/catalog/products/{id}"), who, [](Context &ctx) {
        QJsonObject product = requireProduct(ctx.store(), ctx.param(QStringLiteral("id")));
        applyProductFields(ctx.store(), ctx.body(), product, false);
        product = ctx.store().save(platform::products(), product);
        return Reply::json(presentProduct(product, platformRate(ctx.store())));
    });

    api.del(QStringLiteral("/platform/catalog/products/{id}"), who, [](Context &ctx) {
        const QString id = ctx.param(QStringLiteral("id"));
        // Called only for its 404: without it, deleting an unknown id would be answered as a
        // success.
        requireProduct(ctx.store(), id);
        ctx.store().remove(platform::products(), id);
        return Reply::json(QJsonObject { { QStringLiteral("id"), id }, { QStringLiteral("deleted"), true } });
    });

    api.post(QStringLiteral("/platform/catalog/products/{id}/images"), who, [](Context &ctx) {
        QJsonObject product = requireProduct(ctx.store(), ctx.param(QStringLiteral("id")));
        QJsonArray images = product.value(QStringLiteral("images")).toArray();
        // One more than the highest order in use, not the number of pictures. With orders 0, 1 and
        // 2, deleting the middle one leaves 0 and 2; the next picture gets 3, while counting would
        // give 2 a second time. The first picture gets 0.
        int sortOrder = 0;
        for (const QJsonValue &image : images)
            sortOrder = std::max(sortOrder, image[QStringLiteral("sortOrder")].toInt() + 1);
        // The upload is taken in only after requireProduct has found the product, so a request for
        // an unknown product ends before a file is stored.
        const QJsonObject image { { QStringLiteral("id"), newId() }, { QStringLiteral("url"), storeUploadedImage(ctx) },
            { QStringLiteral("sortOrder"), sortOrder }, { QStringLiteral("createdAt"), isoTime(ctx.store().now()) } };
        images.append(image);
        product.insert(QStringLiteral("images"), images);
        ctx.store().save(platform::products(), product);
        // The picture lives inside the product's own array, so its record carries no productId;
        // that key is added to the reply alone.
        QJsonObject out = image;
        out.insert(QStringLiteral("productId"), product.value(QStringLiteral("id")));
        return Reply::json(out, 201);
    });

    api.del(QStringLiteral("/platform/catalog/products/images/{id}"), who, [](Context &ctx) {
        const QString id = ctx.param(QStringLiteral("id"));
        // The path names only the picture, so the products are searched for the one that holds it.
        // The loop works on copies, hence the explicit save. Returning right after removeAt
        // matters as well, since the indexes behind the removed entry have shifted. The remaining
        // pictures keep their sortOrder.
        for (QJsonObject product : ctx.store().all(platform::products(), QString())) {
            QJsonArray images = product.value(QStringLiteral("images")).toArray();
            for (qsizetype i = 0; i < images.size(); ++i) {
                if (images[i][QStringLiteral("id")].toString() != id)
                    continue;
                images.removeAt(i);
                product.insert(QStringLiteral("images"), images);
                ctx.store().save(platform::products(), product);
                return Reply::json(QJsonObject { { QStringLiteral("id"), id }, { QStringLiteral("deleted"), true } });
            }
        }
        throw HttpError(404, QStringLiteral("الصورة غير موجودة"));
    });

    // ----- categories -----
    api.get(QStringLiteral("/platform/catalog/categories"), who, [](Context &ctx) {
        QJsonArray out;
        for (const QJsonObject &category : sortedCategories(ctx.store()))
            out.append(presentCategory(category));
        return Reply::json(out);
    });

    api.post(QStringLiteral("/platform/catalog/categories"), who, [](Context &ctx) {
        // These defaults must be in place before the body is applied, because applyCategoryFields
        // writes a value other than the name only when its key was sent.
        QJsonObject category { { QStringLiteral("parentId"), QJsonValue::Null }, { QStringLiteral("sortOrder"), 0 },
            { QStringLiteral("isActive"), true }, { QStringLiteral("targetCompanyTypes"), QJsonArray() } };
        applyCategoryFields(ctx.store(), ctx.body(), category, true);
        category = ctx.store().insert(platform::categories(), QString(), category);
        return Reply::json(presentCategory(category), 201);
    });

    api.patch(QStringLiteral("/platform/catalog/categories/{id}"), who, [](Context &ctx) {
        QJsonObject category = requireCategory(ctx.store(), ctx.param(QStringLiteral("id")));
        applyCategoryFields(ctx.store(), ctx.body(), category, false);
        return Reply::json(presentCategory(ctx.store().save(platform::categories(), category)));
    });

    api.del(QStringLiteral("/platform/catalog/categories/{id}"), who, [](Context &ctx) {
        const QString id = ctx.param(QStringLiteral("id"));
        requireCategory(ctx.store(), id);
        // Both searches come before the removal, so a category that is in use stays untouched and
        // the reply is 409. Inactive products and inactive subcategories block it too, since
        // isActive is not looked at. Otherwise their categoryId or parentId would point to
        // nothing.
        for (const QJsonObject &product : ctx.store().all(platform::products(), QString())) {
            if (text(product, QStringLiteral("categoryId")) == id)
                throw HttpError(409, QStringLiteral("لا يمكن حذف فئة مستخدمة في منتجات المنصة؛ انقل منتجاتها أولاً"));
        }
        for (const QJsonObject &category : ctx.store().all(platform::categories(), QString())) {
            if (text(category, QStringLiteral("parentId")) == id)
                throw HttpError(409, QStringLiteral("لا يمكن حذف فئة لها فئات فرعية؛ انقل فئاتها الفرعية أولاً"));
        }
        ctx.store().remove(platform::categories(), id);
        return Reply::json(QJsonObject { { QStringLiteral("id"), id }, { QStringLiteral("deleted"), true } });
    });
}

} // namespace standin
