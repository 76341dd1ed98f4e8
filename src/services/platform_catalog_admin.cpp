/*
 * Builds the request bodies for shared products and categories, fills the edit forms from stored
 * records, words the list badges, and runs the save of a product with its pictures. Typed text is
 * checked while a body is built, and a number that cannot be read is reported by its field's
 * label. ProductDraft carries the product id and the waiting pictures from one save to the next.
 * saveProduct writes the product first, because a picture can be sent only under a known id, and
 * takes a picture off the waiting list once the server has it.
 */
#include "services/platform_catalog_admin.h"

#include "data/api_client.h"
#include "format.h"
#include "services/catalog_writes.h"
#include "utils/app_error.h"
#include "utils/json_text.h"

#include <QJsonArray>
#include <QLocale>

#include <cmath>

namespace platform_catalog_admin {

namespace {

QString textOf(const QJsonValue &value)
{
    return json_text::textOf(value, json_text::Numbers::shortest, json_text::Booleans::words);
}

// Puts the trimmed text under `key`, or nothing when it is empty.
void putText(QJsonObject &body, const char *key, const QString &text)
{
    const QString trimmed = text.trimmed();
    if (!trimmed.isEmpty())
        body.insert(QLatin1String(key), trimmed);
}

// Puts the typed number under `key`, nothing for an empty field; false when the text does not read.
bool putNumber(QJsonObject &body, const char *key, const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return true;
    // Whole entries are stored as doubles as well; no separate whole-number reading is tried here.
    const std::optional<double> number = readTypedNumber(trimmed);
    if (!number)
        return false;
    body.insert(QLatin1String(key), *number);
    return true;
}

// Keeps a picker within its own list: a unit of "lb", or a value that is not a string, comes back
// as the fallback "piece".
QString choice(const QJsonValue &value, const QStringList &allowed, const QString &fallback)
{
    const QString text = value.isString() ? value.toString() : QString();
    return allowed.contains(text) ? text : fallback;
}

} // namespace

QString invalidValueText(const QString &label)
{
    return QStringLiteral("فشل الحفظ: قيمة غير صالحة: ") + label;
}

ProductBody productBody(const ProductFields &fields)
{
    ProductBody out;
    QJsonObject &body = out.body;
    // The ok() test comes before the parse, so fields after the first unreadable one are not tried
    // and the label reported is the first in call order.
    const auto number = [&](const char *key, const QString &text, const char *label) {
        if (out.ok() && !putNumber(body, key, text))
            out.invalidField = QString::fromUtf8(label);
    };
    const QString purpose = fields.purpose.isEmpty() ? QStringLiteral("template") : fields.purpose;
    const bool forSale = purpose != QLatin1String("template");

    // The name goes in even when it is blank. The length rule is in nameIsLongEnough, which the
    // caller has to apply, as it is not called here.
    body.insert(QStringLiteral("name"), fields.name.trimmed());
    putText(body, "sku", fields.sku);
    putText(body, "barcode", fields.barcode);
    putText(body, "description", fields.description);
    if (fields.categoryId && !fields.categoryId->isEmpty())
        body.insert(QStringLiteral("categoryId"), *fields.categoryId);
    number("suggestedPrice", fields.suggestedPrice, kSuggestedPriceLabel);
    number("suggestedCostPrice", fields.suggestedCostPrice, kSuggestedCostLabel);
    body.insert(QStringLiteral("purpose"), purpose);
    if (forSale) {
        // An empty wholesale price is 0: the product is then kept off the store as unpriced.
        body.insert(QStringLiteral("wholesalePrice"), 0);
        // Inserting under the same key replaces the 0 above, so "250" sends 250, while an empty
        // field adds nothing and the 0 stays.
        number("wholesalePrice", fields.wholesalePrice, kWholesalePriceLabel);
        body.insert(QStringLiteral("wholesaleCurrency"),
            fields.wholesaleCurrency.isEmpty() ? QStringLiteral("SYP") : fields.wholesaleCurrency);
        number("minOrderQty", fields.minOrderQty, kMinOrderLabel);
    } else {
        // A template sends 0 whatever the wholesale field holds, so text left there can neither be
        // sent nor refuse the save.
        body.insert(QStringLiteral("wholesalePrice"), 0);
    }
    body.insert(QStringLiteral("unitOfMeasure"),
        fields.unitOfMeasure.isEmpty() ? QStringLiteral("piece") : fields.unitOfMeasure);
    number("defaultQuantity", fields.defaultQuantity, kDefaultQuantityLabel);
    body.insert(QStringLiteral("isActive"), fields.isActive);
    // body refers to out.body, so this empties the result itself and a refused form carries no
    // half-built request.
    if (!out.ok())
        body = QJsonObject();
    return out;
}

bool nameIsLongEnough(const QString &name)
{
    // Spaces around the name do not count: " a " has a length of 1 and fails.
    return name.trimmed().size() >= 2;
}

QString numText(const QJsonValue &value)
{
    if (value.isNull() || value.isUndefined())
        return {};
    // A readable number is written back in its plain form. Any other value is shown as it came, so
    // the operator sees it instead of an empty field.
    const std::optional<double> number = readNumber(value);
    return textOf(number ? QJsonValue(*number) : value);
}

ProductFields fieldsFromProduct(const QJsonObject &product)
{
    ProductFields f;
    f.name = textOf(product.value(QStringLiteral("name")));
    f.sku = textOf(product.value(QStringLiteral("sku")));
    f.barcode = textOf(product.value(QStringLiteral("barcode")));
    f.description = textOf(product.value(QStringLiteral("description")));
    f.suggestedPrice = numText(product.value(QStringLiteral("suggestedPrice")));
    f.suggestedCostPrice = numText(product.value(QStringLiteral("suggestedCostPrice")));
    f.defaultQuantity = numText(product.value(QStringLiteral("defaultQuantity")));
    f.wholesalePrice = numText(product.value(QStringLiteral("wholesalePrice")));
    f.minOrderQty = numText(product.value(QStringLiteral("minOrderQty")));
    const QString category = textOf(product.value(QStringLiteral("categoryId")));
    f.categoryId = category.isEmpty() ? std::nullopt : std::optional<QString>(category);
    f.unitOfMeasure = choice(product.value(QStringLiteral("unitOfMeasure")),
        { QStringLiteral("piece"), QStringLiteral("kg"), QStringLiteral("g"), QStringLiteral("l"),
            QStringLiteral("ml") },
        QStringLiteral("piece"));
    f.purpose = choice(product.value(QStringLiteral("purpose")),
        { QStringLiteral("template"), QStringLiteral("wholesale"), QStringLiteral("both") },
        QStringLiteral("template"));
    f.wholesaleCurrency = choice(product.value(QStringLiteral("wholesaleCurrency")),
        { QStringLiteral("SYP"), QStringLiteral("USD") }, QStringLiteral("SYP"));
    // Only a JSON false makes the product inactive; a missing key or a null counts as active.
    f.isActive = product.value(QStringLiteral("isActive")) != QJsonValue(false);
    return f;
}

Badge purposeBadge(const QJsonObject &product)
{
    const QString purpose = textOf(product.value(QStringLiteral("purpose")));
    if (purpose == QLatin1String("wholesale"))
        return { QStringLiteral("للبيع"), BadgeTone::gold };
    if (purpose == QLatin1String("both"))
        return { QStringLiteral("قالب + بيع"), BadgeTone::info };
    // A missing or unknown purpose is shown as a template, the same fallback that
    // fieldsFromProduct uses.
    return { QStringLiteral("قالب"), BadgeTone::neutral };
}

Badge listingBadge(const QJsonObject &product)
{
    const QJsonValue reason = product.value(QStringLiteral("storeListingReason"));
    // The tone depends on whether a reason is present, and the words on which reason it is. A null
    // or missing reason means the product is listed.
    const BadgeTone tone = reason.isNull() || reason.isUndefined() ? BadgeTone::success : BadgeTone::danger;
    const QString code = textOf(reason);
    const QString prefix = QStringLiteral("غير معروض للبيع: ");
    if (code == QLatin1String("template"))
        return { prefix + QStringLiteral("قالب للإدخال فقط"), tone };
    if (code == QLatin1String("unpriced"))
        return { prefix + QStringLiteral("غير مسعّر للجملة"), tone };
    if (code == QLatin1String("inactive"))
        return { prefix + QStringLiteral("موقوف"), tone };
    return { QStringLiteral("معروض للبيع في متجر المنصة"), tone };
}

std::optional<QString> firstImageUrl(const QJsonObject &product)
{
    const QJsonArray images = product.value(QStringLiteral("images")).toArray();
    // Must come before first(), which needs a non-empty array. An images value that is not an
    // array reads as empty and ends here too.
    if (images.isEmpty())
        return std::nullopt;
    const QString url = textOf(images.first().toObject().value(QStringLiteral("url")));
    return url.isEmpty() ? std::nullopt : std::optional<QString>(url);
}

QString shownName(const QJsonObject &record)
{
    const QString name = textOf(record.value(QStringLiteral("name")));
    // The dash is for display. fieldsFromProduct reads the name itself, so the dash does not land
    // in the edit field.
    return name.isEmpty() ? QStringLiteral("—") : name;
}

// There are two kinds of refusal: a short name returns without setting invalidField, while an
// unreadable sort order sets it to the field's label. An empty sort order is not an error and is
// sent as 0.
CategoryBody categoryBody(const CategoryFields &fields)
{
    CategoryBody out;
    const QString name = fields.name.trimmed();
    if (!nameIsLongEnough(name))
        return out;
    const QString sortText = fields.sortOrder.trimmed();
    qint64 sort = 0;
    if (!sortText.isEmpty()) {
        const std::optional<qint64> whole = readTypedWhole(sortText);
        if (!whole) {
            out.invalidField = QString::fromUtf8(kSortOrderLabel);
            return out;
        }
        sort = *whole;
    }
    // A category without a parent sends parentId as null, whereas productBody leaves an empty
    // categoryId out.
    out.body = QJsonObject { { QStringLiteral("name"), name },
        { QStringLiteral("parentId"),
            fields.parentId && !fields.parentId->isEmpty() ? QJsonValue(*fields.parentId) : QJsonValue::Null },
        { QStringLiteral("sortOrder"), sort }, { QStringLiteral("isActive"), fields.isActive },
        { QStringLiteral("targetCompanyTypes"), json_text::chosenSet(fields.targetCompanyTypes) } };
    return out;
}

CategoryFields fieldsFromCategory(const std::optional<QJsonObject> &category)
{
    CategoryFields f;
    if (!category)
        return f;
    f.name = textOf(category->value(QStringLiteral("name")));
    const QJsonValue sort = category->value(QStringLiteral("sortOrder"));
    // numText gives empty text for a null or missing value, so the "0" has to be chosen here.
    f.sortOrder = sort.isNull() || sort.isUndefined() ? QStringLiteral("0") : numText(sort);
    const QString parent = textOf(category->value(QStringLiteral("parentId")));
    f.parentId = parent.isEmpty() ? std::nullopt : std::optional<QString>(parent);
    f.isActive = category->value(QStringLiteral("isActive")) != QJsonValue(false);
    for (const QJsonValue &code : category->value(QStringLiteral("targetCompanyTypes")).toArray()) {
        const QString text = textOf(code);
        // Blank and repeated codes are dropped, so ["a","","a"] gives a single a.
        if (!text.isEmpty() && !f.targetCompanyTypes.contains(text))
            f.targetCompanyTypes.append(text);
    }
    return f;
}

void toggleTarget(QStringList &codes, const QString &code, bool chosen)
{
    // Removing first means a code is held once however often it is chosen. Choosing a again in [a,
    // b] gives [b, a].
    codes.removeAll(code);
    if (chosen)
        codes.append(code);
}

QList<QJsonObject> parentChoices(const QList<QJsonObject> &categories, const std::optional<QString> &editedId)
{
    QList<QJsonObject> out;
    for (const QJsonObject &category : categories) {
        // Leaves out the category being edited, so it cannot be picked as its own parent. With no
        // edited id, the whole list is offered.
        if (!editedId || textOf(category.value(QStringLiteral("id"))) != *editedId)
            out.append(category);
    }
    return out;
}

CategoryLine categoryLine(const QJsonObject &category, const QList<QJsonObject> &all)
{
    const QString parentId = textOf(category.value(QStringLiteral("parentId")));
    // The parent line takes precedence: an inactive category whose parent is found shows the
    // parent. The inactive note appears when there is no parent or the parent is not in the list
    // given.
    if (!parentId.isEmpty()) {
        for (const QJsonObject &other : all) {
            if (textOf(other.value(QStringLiteral("id"))) == parentId)
                return { QStringLiteral("تحت: ") + textOf(other.value(QStringLiteral("name"))), false };
        }
    }
    if (category.value(QStringLiteral("isActive")) == QJsonValue(false))
        return { QStringLiteral("غير فعّالة"), true };
    return {};
}

void ProductDraft::addPending(QByteArray bytes, QString fileName)
{
    // The key comes from a counter that goes up with every picture, so it still points to the same
    // picture after others are removed, which a list position would not.
    m_pending.append(PendingImage { m_nextKey++, std::move(bytes), std::move(fileName) });
}

void ProductDraft::removePending(quint64 key)
{
    m_pending.removeIf([key](const PendingImage &image) { return image.key == key; });
}

bool ProductDraft::isPending(quint64 key) const
{
    return std::any_of(
        m_pending.begin(), m_pending.end(), [key](const PendingImage &image) { return image.key == key; });
}

// Separates three endings: no failure says nothing, a failure after which the server still holds
// the write adds the pictures left, and any other names the step that failed. For the last, saved
// tells a failed picture upload from a failed product write.
QString SaveOutcome::said() const
{
    if (!failure)
        return {};
    if (serverHolds(failure))
        return failureText(failure) + catalog_writes::picturesLeftText(picturesLeft);
    return failureText(failure, saved ? failedTo(QStringLiteral("رفع الصورة")) : failedTo(QStringLiteral("الحفظ")));
}

QCoro::Task<SaveOutcome> saveProduct(ApiClient &api, std::shared_ptr<ProductDraft> draft, QJsonObject body)
{
    SaveOutcome out;
    // The pictures to send are those waiting now; one picked while this save runs waits for the next.
    const QList<PendingImage> queue = draft->pending();
    // Taken before the write, because the draft gains an id further down and exists() would then
    // answer differently.
    const bool creating = !draft->exists();
    auto write
        = creating ? api.platformAdminCreateProduct(body) : api.platformAdminUpdateProduct(*draft->productId(), body);
    auto writing = outcomeOf(std::move(write), draft->productId());
    // Assigns just the IntentOutcome part of out; created and picturesLeft belong to SaveOutcome
    // and are set separately below.
    static_cast<IntentOutcome &>(out) = co_await std::move(writing);
    // Nothing was written, so the pictures stay pending for the next attempt.
    if (!out.saved)
        co_return out;
    if (creating) {
        out.created = true;
        if (!out.id) {
            // The server holds the product and did not name it: the pictures cannot follow.
            if (!out.failure)
                out.failure = catalog_writes::unnamedCreate(QStringLiteral("shared product"));
            out.picturesLeft = int(queue.size());
            co_return out;
        }
        // Stored before any upload, so a save repeated after a failed picture updates this product
        // instead of creating another.
        draft->setProductId(*out.id);
    }
    for (const PendingImage &image : queue) {
        // The queue is a copy, so a picture removed from the draft while an earlier upload was
        // awaited is still in it and has to be skipped here.
        if (!draft->isPending(image.key))
            continue;
        try {
            auto task = api.platformAdminAddProductImage(*draft->productId(), image.bytes, image.fileName);
            co_await std::move(task);
        } catch (...) {
            // The product is saved; the failure is the picture's. One the server holds is up all the
            // same, and sent again it would be a second picture.
            out.failure = std::current_exception();
            // Stopping here leaves this picture and those after it pending. If b fails out of a, b
            // and c, then a is done and the next save sends b and c. When the server does hold the
            // picture, the loop goes on and the failure is still reported at the end.
            if (!serverHolds(out.failure))
                co_return out;
        }
        // Runs after the upload is answered, not before, so a picture that did not arrive keeps
        // its place in the draft.
        draft->removePending(image.key);
    }
    co_return out;
}

} // namespace platform_catalog_admin
