// Endpoints of the multi-company platform: ads, the operator's companies and shared catalog, the
// shop's browsing of that catalog, and the wholesale store.
#include "data/api_client.h"

using namespace Qt::StringLiterals;

namespace {
// The first three bases are the operator's side, under "/platform", and kStore is the company's
// side, under "/me". A method that takes the wrong one addresses the other audience, even where
// the rest of the path looks alike.
const QString kAds = u"/platform/ads"_s;
const QString kPlatformProducts = u"/platform/catalog/products"_s;
const QString kPlatformCategories = u"/platform/catalog/categories"_s;
const QString kStore = u"/me/platform-store"_s;
} // namespace

// The optional result lets a caller tell "no ad to show" from an ad, so it has to be tested before
// it is read.
QCoro::Task<std::optional<QJsonObject>> ApiClient::activeAd()
{
    return getMapOrNone(u"/me/ads/active"_s);
}

// Maps an event to one of three paths under the ad. "view" and "dismiss" use their own name and
// send no body; every other text, not just "click", is recorded as a click. A new kind of event
// therefore needs its own branch, or it will be counted among the clicks.
QCoro::Task<> ApiClient::recordAdEvent(QString adId, QString event, std::optional<int> buttonIndex)
{
    const QString base = u"/me/ads/"_s + seg(adId);
    // The event is joined to the path without seg, which works because only these two fixed words
    // get past the test. buttonIndex is ignored for them.
    if (event == u"view"_s || event == u"dismiss"_s)
        return postNothing(base + u'/' + event, std::nullopt);
    QJsonObject body;
    // Tests whether an index was given, not its value, so the first button, index 0, is still sent
    // as {"buttonIndex":0}. Without an index the click goes out with an empty object.
    if (buttonIndex)
        body.insert(u"buttonIndex"_s, *buttonIndex);
    return postNothing(base + u"/click"_s, body);
}

QCoro::Task<QList<QJsonObject>> ApiClient::platformAdminListAds()
{
    return getList(kAds);
}

QCoro::Task<QJsonObject> ApiClient::platformAdminCreateAd(QJsonObject body)
{
    return postOnceMap(kAds, body);
}

QCoro::Task<QJsonObject> ApiClient::platformAdminUpdateAd(QString id, QJsonObject body)
{
    return patchMap(kAds + u'/' + seg(id), body);
}

QCoro::Task<> ApiClient::platformAdminDeleteAd(QString id)
{
    return del(kAds + u'/' + seg(id));
}

// Publishing and pausing differ only in the last part of the path and send no body. Both go
// through postMap without a key, unlike platformAdminCreateAd, which would otherwise risk a second
// ad.
QCoro::Task<QJsonObject> ApiClient::platformAdminPublishAd(QString id)
{
    return postMap(kAds + u'/' + seg(id) + u"/publish"_s, std::nullopt);
}

QCoro::Task<QJsonObject> ApiClient::platformAdminPauseAd(QString id)
{
    return postMap(kAds + u'/' + seg(id) + u"/pause"_s, std::nullopt);
}

QCoro::Task<QJsonObject> ApiClient::platformAdminAdStats(QString id)
{
    return getMap(kAds + u'/' + seg(id) + u"/stats"_s);
}

QCoro::Task<QJsonObject> ApiClient::platformAdminUploadAdMedia(QString id, QByteArray bytes, QString fileName)
{
    // Ad media may be a video or any other file, so an unknown type is not called a JPEG.
    return uploadOnce(kAds + u'/' + seg(id) + u"/media"_s, bytes, fileName, u"application/octet-stream"_s);
}

QCoro::Task<QList<QJsonObject>> ApiClient::platformAdminListCompanies()
{
    return getList(u"/companies"_s);
}

// The operator's companies sit at "/companies", outside the "/platform" bases above. Only listing
// and changing them is offered here.
QCoro::Task<QJsonObject> ApiClient::platformAdminUpdateCompany(QString id, QJsonObject body)
{
    return patchMap(u"/companies/"_s + seg(id), body);
}

QCoro::Task<QList<QJsonObject>> ApiClient::platformAdminListProducts()
{
    return getList(kPlatformProducts);
}

QCoro::Task<QJsonObject> ApiClient::platformAdminGetProduct(QString id)
{
    return getMap(kPlatformProducts + u'/' + seg(id));
}

QCoro::Task<QJsonObject> ApiClient::platformAdminCreateProduct(QJsonObject body)
{
    return postOnceMap(kPlatformProducts, body);
}

QCoro::Task<QJsonObject> ApiClient::platformAdminUpdateProduct(QString id, QJsonObject body)
{
    return patchMap(kPlatformProducts + u'/' + seg(id), body);
}

QCoro::Task<> ApiClient::platformAdminDeleteProduct(QString id)
{
    return del(kPlatformProducts + u'/' + seg(id));
}

// Leaves the fallback type to uploadOnce, whereas platformAdminUploadAdMedia passes its own
// because its files need not be pictures.
QCoro::Task<QJsonObject> ApiClient::platformAdminAddProductImage(QString productId, QByteArray bytes, QString fileName)
{
    return uploadOnce(kPlatformProducts + u'/' + seg(productId) + u"/images"_s, bytes, fileName);
}

// Takes the image's own id, not the product's: the path holds no product at all.
QCoro::Task<> ApiClient::platformAdminDeleteProductImage(QString imageId)
{
    return del(kPlatformProducts + u"/images/"_s + seg(imageId));
}

QCoro::Task<QList<QJsonObject>> ApiClient::platformAdminListCategories()
{
    return getList(kPlatformCategories);
}

QCoro::Task<QJsonObject> ApiClient::platformAdminCreateCategory(QJsonObject body)
{
    return postOnceMap(kPlatformCategories, body);
}

QCoro::Task<QJsonObject> ApiClient::platformAdminUpdateCategory(QString id, QJsonObject body)
{
    return patchMap(kPlatformCategories + u'/' + seg(id), body);
}

QCoro::Task<> ApiClient::platformAdminDeleteCategory(QString id)
{
    return del(kPlatformCategories + u'/' + seg(id));
}

// The company's view of the shared catalog, under "/me/catalog/platform", not the operator's
// kPlatformProducts. A null category is passed as an empty text, the same as an empty one.
QCoro::Task<QList<QJsonObject>> ApiClient::listPlatformCatalogProducts(
    std::optional<QString> categoryId, QString search)
{
    return getList(u"/me/catalog/platform/products"_s,
        { { u"search"_s, search }, { u"categoryId"_s, categoryId.value_or(QString()) } });
}

QCoro::Task<QList<QJsonObject>> ApiClient::listPlatformCatalogCategories()
{
    return getList(u"/me/catalog/platform/categories"_s);
}

QCoro::Task<QJsonObject> ApiClient::getPlatformCatalogProduct(QString id)
{
    return getMap(u"/me/catalog/platform/products/"_s + seg(id));
}

// The id names the shared product, while the body holds what the company adds to it. It goes
// through postOnceMap because a repeat could otherwise adopt the product twice.
QCoro::Task<QJsonObject> ApiClient::adoptPlatformProduct(QString id, QJsonObject body)
{
    return postOnceMap(u"/me/catalog/platform/products/"_s + seg(id) + u"/adopt"_s, body);
}

QCoro::Task<QList<QJsonObject>> ApiClient::platformStoreProducts(std::optional<QString> categoryId, QString search)
{
    return getList(
        kStore + u"/catalog"_s, { { u"search"_s, search }, { u"categoryId"_s, categoryId.value_or(QString()) } });
}

QCoro::Task<QList<QJsonObject>> ApiClient::platformStoreCategories()
{
    return getList(kStore + u"/catalog/categories"_s);
}

// The id follows "/catalog/" directly, the same place where platformStoreCategories puts the fixed
// word "categories".
QCoro::Task<QJsonObject> ApiClient::platformStoreProduct(QString id)
{
    return getMap(kStore + u"/catalog/"_s + seg(id));
}

QCoro::Task<QJsonObject> ApiClient::platformStoreCart()
{
    return getMap(kStore + u"/cart"_s);
}

// Adding is relative, so a second send could raise the amount in the cart; hence postOnceMap.
// updatePlatformCartItem sends the quantity itself, so setting 3 twice still leaves 3.
QCoro::Task<QJsonObject> ApiClient::addToPlatformCart(QJsonObject body)
{
    return postOnceMap(kStore + u"/cart/items"_s, body);
}

QCoro::Task<QJsonObject> ApiClient::updatePlatformCartItem(QString itemId, double quantity)
{
    return patchMap(kStore + u"/cart/items/"_s + seg(itemId), QJsonObject { { u"quantity"_s, quantity } });
}

// Deletes the item and then reads the cart again, since del returns nothing and the caller wants
// the cart as it now stands. If the delete throws, the cart is not read. If only the read throws,
// the caller sees a failure although the item is already gone.
QCoro::Task<QJsonObject> ApiClient::removePlatformCartItem(QString itemId)
{
    auto removal = del(kStore + u"/cart/items/"_s + seg(itemId));
    // Must finish before the cart is requested. QCoro tasks start running when they are called, so
    // creating the cart task above this line would let the read overtake the delete and return the
    // removed item.
    co_await std::move(removal);
    auto cart = platformStoreCart();
    co_return co_await std::move(cart);
}

QCoro::Task<QJsonObject> ApiClient::platformStoreCredit()
{
    return getMap(kStore + u"/credit"_s);
}

QCoro::Task<QJsonObject> ApiClient::platformStoreCheckout(QJsonObject body)
{
    return postOnceMap(kStore + u"/checkout"_s, body);
}

QCoro::Task<QList<QJsonObject>> ApiClient::platformStoreOrders(std::optional<QString> status)
{
    return getList(kStore + u"/orders"_s, { { u"status"_s, status.value_or(QString()) } });
}

QCoro::Task<QJsonObject> ApiClient::platformStoreOrder(QString id)
{
    return getMap(kStore + u"/orders/"_s + seg(id));
}

// Sends an empty object as its body, whereas cancelOrder on the sales side passes std::nullopt.
QCoro::Task<QJsonObject> ApiClient::cancelPlatformStoreOrder(QString id)
{
    return postOnceMap(kStore + u"/orders/"_s + seg(id) + u"/cancel"_s, QJsonObject());
}

QCoro::Task<QJsonObject> ApiClient::payPlatformOrder(QString id, QString method)
{
    return postOnceMap(kStore + u"/orders/"_s + seg(id) + u"/pay"_s, QJsonObject { { u"method"_s, method } });
}

// The server's name for the warehouse is "companyWarehouseId", unlike the plain "warehouseId" used
// by the stock queries. Without a warehouse the key is left out and {} is sent; an empty string
// would still be sent as a value.
QCoro::Task<QJsonObject> ApiClient::confirmPlatformOrderReceipt(QString id, std::optional<QString> warehouseId)
{
    QJsonObject body;
    if (warehouseId)
        body.insert(u"companyWarehouseId"_s, *warehouseId);
    return postOnceMap(kStore + u"/orders/"_s + seg(id) + u"/confirm-receipt"_s, body);
}
