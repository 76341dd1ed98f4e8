// The catalog's categories and products as plain collections. Variants, images, attributes,
// drug information and stock belong with them and are added here as their screens need them; a
// variant document keeps its "color" and "size" objects, since the pull sends documents as stored.

#include "collections.h"
#include "routes.h"
#include "store.h"
#include "util.h"

namespace standin {

void registerCatalogRoutes(Api &api)
{
    CollectionSpec categories;
    categories.path = QStringLiteral("/me/catalog/categories");
    categories.collection = QStringLiteral("categories");
    categories.read = Access::signedIn();
    categories.search = {QStringLiteral("name"), QStringLiteral("nameEn")};
    categories.required = {QStringLiteral("name")};
    categories.references = {{QStringLiteral("parentId"), QStringLiteral("categories")}};
    categories.defaults = {{QStringLiteral("isActive"), true}, {QStringLiteral("sortOrder"), 0}};
    categories.sortField = QStringLiteral("sortOrder");
    addCollection(api, categories);

    CollectionSpec products;
    products.path = QStringLiteral("/me/catalog/products");
    products.collection = QStringLiteral("products");
    products.read = Access::signedIn();
    products.filters = {{QStringLiteral("categoryId")}};
    products.search = {QStringLiteral("name"), QStringLiteral("nameEn"), QStringLiteral("sku"), QStringLiteral("barcode")};
    products.required = {QStringLiteral("name")};
    products.references = {{QStringLiteral("categoryId"), QStringLiteral("categories")}};
    products.defaults = {{QStringLiteral("basePrice"), 0},
                         {QStringLiteral("pricingCurrency"), QStringLiteral("SYP")},
                         {QStringLiteral("unitOfMeasure"), QStringLiteral("piece")},
                         {QStringLiteral("trackingMode"), QStringLiteral("none")},
                         {QStringLiteral("isActive"), true},
                         {QStringLiteral("images"), QJsonArray()}};
    products.validate = [](Context &, QJsonObject &doc, const QJsonObject *) {
        auto price = strictNumber(doc.value(QStringLiteral("basePrice")));
        if (!price || *price < 0)
            throw HttpError(422, QStringLiteral("سعر البيع غير صالح"));
        const QString currency = text(doc, QStringLiteral("pricingCurrency"));
        if (currency != QLatin1String("SYP") && currency != QLatin1String("USD"))
            throw HttpError(422, QStringLiteral("عملة التسعير يجب أن تكون SYP أو USD"));
        const QString tracking = text(doc, QStringLiteral("trackingMode"));
        if (tracking != QLatin1String("none") && tracking != QLatin1String("serial") && tracking != QLatin1String("batch"))
            throw HttpError(422, QStringLiteral("نوع التتبّع غير صالح"));
    };
    // A deleted product takes its variants with it, so a pull never carries orphans.
    products.beforeRemove = [](Context &ctx, const QJsonObject &product) {
        for (const QJsonObject &variant : ctx.store().all(QStringLiteral("variants"), ctx.companyId())) {
            if (variant.value(QStringLiteral("productId")) == product.value(QStringLiteral("id")))
                ctx.store().remove(QStringLiteral("variants"), variant.value(QStringLiteral("id")).toString());
        }
    };
    addCollection(api, products);
}

} // namespace standin
