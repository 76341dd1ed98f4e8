// Endpoints of the company's catalog, stock and purchasing.
#include "data/api_client.h"

using namespace Qt::StringLiterals;

namespace {
// These base paths carry no trailing slash, because each use adds its own separator: kCategories
// plus '/' plus an id, or a suffix such as "/counts" that starts with one. Adding a slash here
// would double it in every path built below.
const QString kCategories = u"/me/catalog/categories"_s;
const QString kProducts = u"/me/catalog/products"_s;
} // namespace

QCoro::Task<QList<QJsonObject>> ApiClient::listCategories()
{
    return getList(kCategories);
}

// A plain repeat of a POST like this could add a second category, so it goes through postOnceMap,
// as the other creates here do. The patch and delete calls name their target by id instead.
QCoro::Task<QJsonObject> ApiClient::createCategory(QJsonObject body)
{
    return postOnceMap(kCategories, body);
}

QCoro::Task<QJsonObject> ApiClient::updateCategory(QString id, QJsonObject body)
{
    // The caller's id passes through seg before it joins the path, while the fixed parts are
    // joined as they stand. Keep that split when adding an endpoint. Nothing here checks for an
    // empty id, so the caller must pass a real one.
    return patchMap(kCategories + u'/' + seg(id), body);
}

QCoro::Task<> ApiClient::deleteCategory(QString id)
{
    return del(kCategories + u'/' + seg(id));
}

// The picture goes to the category's single "/image" path, whereas addProductImage posts to the
// plural "/images" of a product. No fallback type is passed, so uploadOnce applies its own
// default.
QCoro::Task<QJsonObject> ApiClient::addCategoryImage(QString id, QByteArray bytes, QString fileName)
{
    return uploadOnce(kCategories + u'/' + seg(id) + u"/image"_s, bytes, fileName);
}

QCoro::Task<QList<QJsonObject>> ApiClient::listColors()
{
    return getList(u"/me/catalog/colors"_s);
}

QCoro::Task<QJsonObject> ApiClient::createColor(QJsonObject body)
{
    return postOnceMap(u"/me/catalog/colors"_s, body);
}

QCoro::Task<QJsonObject> ApiClient::updateColor(QString id, QJsonObject body)
{
    return patchMap(u"/me/catalog/colors/"_s + seg(id), body);
}

QCoro::Task<> ApiClient::deleteColor(QString id)
{
    return del(u"/me/catalog/colors/"_s + seg(id));
}

QCoro::Task<QList<QJsonObject>> ApiClient::listSizes()
{
    return getList(u"/me/catalog/sizes"_s);
}

QCoro::Task<QJsonObject> ApiClient::createSize(QJsonObject body)
{
    return postOnceMap(u"/me/catalog/sizes"_s, body);
}

QCoro::Task<QJsonObject> ApiClient::updateSize(QString id, QJsonObject body)
{
    return patchMap(u"/me/catalog/sizes/"_s + seg(id), body);
}

QCoro::Task<> ApiClient::deleteSize(QString id)
{
    return del(u"/me/catalog/sizes/"_s + seg(id));
}

QCoro::Task<QList<QJsonObject>> ApiClient::listModels()
{
    return getList(u"/me/catalog/models"_s);
}

QCoro::Task<QJsonObject> ApiClient::createModel(QJsonObject body)
{
    return postOnceMap(u"/me/catalog/models"_s, body);
}

QCoro::Task<QJsonObject> ApiClient::updateModel(QString id, QJsonObject body)
{
    return patchMap(u"/me/catalog/models/"_s + seg(id), body);
}

QCoro::Task<> ApiClient::deleteModel(QString id)
{
    return del(u"/me/catalog/models/"_s + seg(id));
}

// The unpaged twin of listProductsPage: both send the same search and categoryId pair to the same
// path, so a filter added to one is needed in the other to keep their results alike.
QCoro::Task<QList<QJsonObject>> ApiClient::listProducts(QString search, QString categoryId)
{
    return getList(kProducts, { { u"search"_s, search }, { u"categoryId"_s, categoryId } });
}

QCoro::Task<ListPage> ApiClient::listProductsPage(QString search, QString categoryId, int limit, qint64 offset)
{
    return getPage(kProducts, { { u"search"_s, search }, { u"categoryId"_s, categoryId } }, limit, offset);
}

// Reads the same product path as listProductsPage but pins trackingMode to "batch". It takes no
// category, so a caller cannot narrow these pages by one.
QCoro::Task<ListPage> ApiClient::listBatchProductsPage(QString search, int limit, qint64 offset)
{
    return getPage(kProducts, { { u"search"_s, search }, { u"trackingMode"_s, u"batch"_s } }, limit, offset);
}

// Only the search text narrows these counts. A chosen category is not sent, so the numbers need
// not match the rows of a listProducts call that filters by category.
QCoro::Task<QJsonObject> ApiClient::productCounts(QString search)
{
    return getMap(kProducts + u"/counts"_s, { { u"search"_s, search } });
}

QCoro::Task<QJsonObject> ApiClient::getProduct(QString id)
{
    return getMap(kProducts + u'/' + seg(id));
}

QCoro::Task<QJsonObject> ApiClient::createProduct(QJsonObject body)
{
    return postOnceMap(kProducts, body);
}

QCoro::Task<QJsonObject> ApiClient::updateProduct(QString id, QJsonObject body)
{
    return patchMap(kProducts + u'/' + seg(id), body);
}

QCoro::Task<> ApiClient::deleteProduct(QString id)
{
    return del(kProducts + u'/' + seg(id));
}

// Asks the server for the next code and returns it as text whichever JSON type it came in. An
// empty result means the reply held no usable code, so the caller must check for that before using
// it.
QCoro::Task<QString> ApiClient::nextProductBarcode()
{
    auto request = get(kProducts + u"/barcode/next"_s);
    // A QCoro task can be moved but not copied, so the named task has to be handed to co_await
    // with std::move.
    const QJsonValue reply = co_await std::move(request);
    // Qt turns a reply that is not an object into an empty object, and a missing key into an
    // undefined value. Neither needs a check here: both fail the two type tests below and reach
    // the empty result.
    const QJsonValue barcode = reply.toObject().value(u"barcode"_s);
    if (barcode.isString())
        co_return barcode.toString();
    // Some servers send the code as a number; whole codes up to 2^53 print exactly.
    if (barcode.isDouble())
        co_return QString::number(barcode.toDouble(), 'g', QLocale::FloatingPointShortest);
    // Reached when "barcode" is missing, null, a bool, an array or an object. For example,
    // {"barcode": null} ends here and gives an empty string, not an exception.
    co_return QString();
}

QCoro::Task<QJsonObject> ApiClient::addProductImage(QString productId, QByteArray bytes, QString fileName)
{
    return uploadOnce(kProducts + u'/' + seg(productId) + u"/images"_s, bytes, fileName);
}

// The image id alone names the image: id 77 gives "/me/catalog/products/images/77", with no
// product in the path. Passing a product id here would compile just as well, since both are plain
// strings.
QCoro::Task<> ApiClient::deleteProductImage(QString imageId)
{
    return del(kProducts + u"/images/"_s + seg(imageId));
}

// No product id goes with the picture, so this call ties the dates it reads to no product. The
// caller gets them back as an object and has to save them through another call, such as
// updateProduct or receiveBatch.
QCoro::Task<QJsonObject> ApiClient::extractProductDatesFromImage(QByteArray bytes, QString fileName)
{
    return extractFromImage(kProducts + u"/ai/extract-dates"_s, bytes, fileName);
}

QCoro::Task<QJsonObject> ApiClient::extractProductInfoFromImage(QByteArray bytes, QString fileName)
{
    return extractFromImage(kProducts + u"/ai/extract-info"_s, bytes, fileName);
}

// A variant is added beneath its product, so this takes the product's id. Changing or deleting one
// takes the variant's own id instead, as updateVariant and deleteVariant do.
QCoro::Task<QJsonObject> ApiClient::addVariant(QString productId, QJsonObject body)
{
    return postOnceMap(kProducts + u'/' + seg(productId) + u"/variants"_s, body);
}

QCoro::Task<QJsonObject> ApiClient::updateVariant(QString variantId, QJsonObject body)
{
    return patchMap(kProducts + u"/variants/"_s + seg(variantId), body);
}

QCoro::Task<> ApiClient::deleteVariant(QString variantId)
{
    return del(kProducts + u"/variants/"_s + seg(variantId));
}

QCoro::Task<QList<QJsonObject>> ApiClient::listDrugInfo()
{
    return getList(u"/me/catalog/drug-info"_s);
}

// Finds products by active ingredient. Without excludeProductId an empty text is passed in its
// place, so null and an empty string are the same request.
QCoro::Task<QList<QJsonObject>> ApiClient::findDrugAlternatives(
    QString activeIngredient, std::optional<QString> excludeProductId)
{
    return getList(u"/me/catalog/drug-info/alternatives"_s,
        { { u"ingredient"_s, activeIngredient }, { u"excludeProductId"_s, excludeProductId.value_or(QString()) } });
}

// The record is addressed by the product's id, not by an id of its own, so one call serves for
// both the first save and later changes. PUT replaces what is at the path, so repeating the same
// body leaves the same result.
QCoro::Task<QJsonObject> ApiClient::upsertDrugInfo(QString productId, QJsonObject body)
{
    return putMap(u"/me/catalog/drug-info/"_s + seg(productId), body);
}

QCoro::Task<QList<QJsonObject>> ApiClient::getStockLevels(bool lowOnly, QString warehouseId)
{
    // The flag is passed as "true" or as an empty text, never as "false". getStockLevelsPage
    // builds the same pair, and the two must stay alike for the full list and the pages to agree.
    return getList(u"/me/inventory/stock/levels"_s,
        { { u"warehouseId"_s, warehouseId }, { u"lowOnly"_s, lowOnly ? u"true"_s : QString() } });
}

QCoro::Task<ListPage> ApiClient::getStockLevelsPage(bool lowOnly, QString warehouseId, int limit, qint64 offset)
{
    return getPage(u"/me/inventory/stock/levels"_s,
        { { u"warehouseId"_s, warehouseId }, { u"lowOnly"_s, lowOnly ? u"true"_s : QString() } }, limit, offset);
}

QCoro::Task<QList<QJsonObject>> ApiClient::listStockMovements()
{
    return getList(u"/me/inventory/stock/movements"_s);
}

// The empty braces stand for no filters; they are needed because limit and offset come after the
// filters in getPage.
QCoro::Task<ListPage> ApiClient::listStockMovementsPage(int limit, qint64 offset)
{
    return getPage(u"/me/inventory/stock/movements"_s, {}, limit, offset);
}

// Unlike adjustStock, this leaves the key and the timeout to the caller. Whoever retries a
// movement must pass the same key as the first time, or the stock could be moved twice; a
// different movement needs a different key.
QCoro::Task<QJsonObject> ApiClient::recordMovement(
    QJsonObject body, std::optional<QString> idempotencyKey, Timeout timeout)
{
    return postMap(u"/me/inventory/stock/movements"_s, body, timeout, idempotencyKey);
}

// Goes through postOnceMap, which needs no key from the caller. Use recordMovement instead where
// the caller has to hold the key itself, for instance to send the same movement again later.
QCoro::Task<QJsonObject> ApiClient::adjustStock(QJsonObject body)
{
    return postOnceMap(u"/me/inventory/stock/adjust"_s, body);
}

// A level's reorder point or rule is set, not added: sent twice it sets the same, so it goes as a
// change, whose failure says what became of it.
QCoro::Task<QJsonObject> ApiClient::setReorderPoint(QJsonObject body)
{
    // The task is awaited before changedMap runs, so a failure of the request is thrown out of
    // this coroutine and changedMap never sees it. setReorderRule follows the same two steps.
    auto reply = change("POST", u"/me/inventory/stock/reorder-point"_s, body);
    co_return changedMap(co_await std::move(reply));
}

QCoro::Task<QJsonObject> ApiClient::setReorderRule(QJsonObject body)
{
    auto reply = change("POST", u"/me/inventory/stock/reorder-rule"_s, body);
    co_return changedMap(co_await std::move(reply));
}

QCoro::Task<QList<QJsonObject>> ApiClient::listBatches()
{
    return getList(u"/me/inventory/batches"_s);
}

QCoro::Task<ListPage> ApiClient::listBatchesPage(int limit, qint64 offset)
{
    return getPage(u"/me/inventory/batches"_s, {}, limit, offset);
}

// The window is fixed at 60 days and the caller cannot change it. Any text on screen that names
// the period has to match this number.
QCoro::Task<QList<QJsonObject>> ApiClient::listExpiringBatches()
{
    return getList(u"/me/inventory/batches/expiring"_s, { { u"days"_s, u"60"_s } });
}

QCoro::Task<QJsonObject> ApiClient::receiveBatch(QJsonObject body)
{
    return postOnceMap(u"/me/inventory/batches/receive"_s, body);
}

QCoro::Task<QList<QJsonObject>> ApiClient::listWarehouses()
{
    return getList(u"/me/inventory/warehouses"_s);
}

QCoro::Task<QJsonObject> ApiClient::createWarehouse(QJsonObject body)
{
    return postOnceMap(u"/me/inventory/warehouses"_s, body);
}

QCoro::Task<QJsonObject> ApiClient::updateWarehouse(QString id, QJsonObject body)
{
    return patchMap(u"/me/inventory/warehouses/"_s + seg(id), body);
}

QCoro::Task<> ApiClient::deleteWarehouse(QString id)
{
    return del(u"/me/inventory/warehouses/"_s + seg(id));
}

QCoro::Task<QList<QJsonObject>> ApiClient::listPurchaseOrders(QString status)
{
    return getList(u"/me/procurement/purchase-orders"_s, { { u"status"_s, status } });
}

// The order's id in the path says all there is to say, so std::nullopt is passed for the body.
// Receiving and cancelling work the same way and differ only in the last part of the path, so a
// wrong suffix would carry out a different step on the order.
QCoro::Task<QJsonObject> ApiClient::confirmPurchaseOrder(QString id)
{
    return postOnceMap(u"/me/procurement/purchase-orders/"_s + seg(id) + u"/confirm"_s, std::nullopt);
}

QCoro::Task<QJsonObject> ApiClient::receivePurchaseOrder(QString id)
{
    return postOnceMap(u"/me/procurement/purchase-orders/"_s + seg(id) + u"/receive"_s, std::nullopt);
}

QCoro::Task<QJsonObject> ApiClient::cancelPurchaseOrder(QString id)
{
    return postOnceMap(u"/me/procurement/purchase-orders/"_s + seg(id) + u"/cancel"_s, std::nullopt);
}

QCoro::Task<QList<QJsonObject>> ApiClient::listSuppliers()
{
    return getList(u"/me/suppliers"_s);
}

QCoro::Task<QJsonObject> ApiClient::createSupplier(QJsonObject body)
{
    return postOnceMap(u"/me/suppliers"_s, body);
}

QCoro::Task<QJsonObject> ApiClient::updateSupplier(QString id, QJsonObject body)
{
    return patchMap(u"/me/suppliers/"_s + seg(id), body);
}

QCoro::Task<> ApiClient::deleteSupplier(QString id)
{
    return del(u"/me/suppliers/"_s + seg(id));
}
