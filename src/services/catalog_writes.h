#pragma once

// The catalog's writes, one call per intent of the user, without widgets: a category and its picture,
// an attribute value, a product's variant, a new product and the pictures picked for it. Each call goes on to its end
// whatever becomes of the page that asked, and says how it went.

#include "services/catalog_editing.h"
#include "services/image_picker.h"
#include "services/intent_outcome.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <exception>
#include <optional>

class ApiClient;

namespace catalog_writes {

// Creates the category (no id) or writes over the stored one, then sends its picture when one was
// picked. A failure after `saved` is the picture's, but for a create the server holds without having
// named the category (its answer lost, a replay, or a reply without an id): `held()` with no `id`, whose
// picture could not follow.
QCoro::Task<IntentOutcome> saveCategory(
    ApiClient &api, std::optional<QString> id, QJsonObject body, std::optional<PickedImage> picture);

// Creates a colour, size or model value (no id), or writes over the stored one.
QCoro::Task<IntentOutcome> saveAttribute(
    ApiClient &api, catalog_editing::AttrKind kind, std::optional<QString> id, QJsonObject body);

// Adds a variant to the product (no id), or writes over the stored variant.
QCoro::Task<IntentOutcome> saveVariant(ApiClient &api, QString productId, std::optional<QString> id, QJsonObject body);

struct NewProduct : IntentOutcome {
    // Pictures that did not go up: each is tried in turn, and a create whose answer named no product
    // leaves them all.
    int failedPictures = 0;
};
// Creates the product, then sends the pictures picked for it, one after the other, under its new id.
// A failure is the create's; the pictures' are counted.
QCoro::Task<NewProduct> createProduct(ApiClient &api, QJsonObject body, QList<PickedImage> pictures);

// The failure of a create whose 2xx answer named no record (`what`, for the log): the server holds
// it, and what it made cannot be named.
std::exception_ptr unnamedCreate(const QString &what);

// What follows the words of a saved record whose pictures did not go up (" — تَعَذَّر رَفع صورتين"):
// empty for none.
QString picturesLeftText(int count);

} // namespace catalog_writes
