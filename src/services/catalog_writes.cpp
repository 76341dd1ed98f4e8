/*
 * Carries out the catalog's saves against the server and reports each as an outcome instead of
 * throwing a request's failure. Having an id decides between writing over a record and creating
 * one. Pictures go up only after their record is saved and its id is known, since the upload is
 * addressed by that id; a failed upload leaves the record marked as saved.
 */
#include "services/catalog_writes.h"

#include "data/api_client.h"
#include "data/api_exception.h"
#include "format.h"
#include "services/product_form.h"

namespace catalog_writes {

// The outcome is marked before the exception pointer is made, because make_exception_ptr copies
// the error and the copy must carry the mark.
std::exception_ptr unnamedCreate(const QString &what)
{
    FormatException error(QStringLiteral("no id in the %1's reply").arg(what));
    error.markOutcome(WriteOutcome::unread);
    return std::make_exception_ptr(error);
}

using catalog_editing::AttrKind;

QCoro::Task<IntentOutcome> saveCategory(
    ApiClient &api, std::optional<QString> id, QJsonObject body, std::optional<PickedImage> picture)
{
    auto write = id ? api.updateCategory(*id, body) : api.createCategory(body);
    auto saving = outcomeOf(std::move(write), id);
    IntentOutcome outcome = co_await std::move(saving);
    // A failed save ends here, so no picture is sent for a category that was not written.
    if (!outcome.saved || !picture)
        co_return outcome;
    if (!outcome.id) {
        // The server holds the category without having named it: its picture cannot follow, and what is
        // said is how the create's answer came.
        if (!outcome.failure)
            outcome.failure = unnamedCreate(QStringLiteral("category"));
        co_return outcome;
    }
    try {
        auto upload = api.addCategoryImage(*outcome.id, picture->bytes, picture->name);
        co_await std::move(upload);
    } catch (...) {
        // `saved` stays true: the category is stored, and the failure now tells of its picture.
        outcome.failure = std::current_exception();
    }
    co_return outcome;
}

QCoro::Task<IntentOutcome> saveAttribute(ApiClient &api, AttrKind kind, std::optional<QString> id, QJsonObject body)
{
    // Models leave the switch and are handled by the last return, so each kind yields exactly one
    // request.
    const auto write = [&]() {
        switch (kind) {
        case AttrKind::color:
            return id ? api.updateColor(*id, body) : api.createColor(body);
        case AttrKind::size:
            return id ? api.updateSize(*id, body) : api.createSize(body);
        case AttrKind::model:
            break;
        }
        return id ? api.updateModel(*id, body) : api.createModel(body);
    };
    auto saving = outcomeOf(write(), id);
    co_return co_await std::move(saving);
}

// `productId` matters only when adding; an update addresses the variant by its own id.
QCoro::Task<IntentOutcome> saveVariant(ApiClient &api, QString productId, std::optional<QString> id, QJsonObject body)
{
    auto write = id ? api.updateVariant(*id, body) : api.addVariant(productId, body);
    auto saving = outcomeOf(std::move(write), id);
    co_return co_await std::move(saving);
}

QCoro::Task<NewProduct> createProduct(ApiClient &api, QJsonObject body, QList<PickedImage> pictures)
{
    NewProduct outcome;
    // Only the create is inside this try, so a picture's failure can never be taken for the
    // product's.
    try {
        auto creating = product_form::create(api, body);
        const product_form::Created made = co_await std::move(creating);
        outcome.saved = true;
        outcome.id = made.id;
    } catch (...) {
        outcome.failure = std::current_exception();
        // The server holds the product all the same (its answer was lost, or it had made it before):
        // saved, under an id it did not say.
        outcome.saved = serverHolds(outcome.failure);
        // Without an id none of the pictures can be sent, so all of them count as failed. If the
        // server does not hold the product, the count stays 0 and the failure speaks for itself.
        if (outcome.saved)
            outcome.failedPictures = int(pictures.size());
        co_return outcome;
    }
    // The create succeeded without naming the product: it is saved with no failure set, and the
    // picture count alone shows what is left undone.
    if (!outcome.id) {
        outcome.failedPictures = int(pictures.size());
        co_return outcome;
    }
    for (const PickedImage &picture : pictures) {
        try {
            auto upload = api.addProductImage(*outcome.id, picture.bytes, picture.name);
            co_await std::move(upload);
        } catch (...) {
            // The error itself is not kept and the loop goes on: if the second of three pictures
            // fails, the third is still tried and the count is 1.
            ++outcome.failedPictures;
        }
    }
    co_return outcome;
}

// The text opens with its own dash, so a caller can append it to a message unconditionally; a
// count of zero adds nothing.
QString picturesLeftText(int count)
{
    if (count <= 0)
        return {};
    return QStringLiteral(" — تَعَذَّر رَفع ") + countedText(count, count_words::pictures(CountCase::oblique));
}

} // namespace catalog_writes
