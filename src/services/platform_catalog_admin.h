#pragma once

// The operator's shared catalog, without widgets: the product body the form sends and the fields it
// shows, the badges of the products list, the category body and the category card's line, and the
// save of a product whose pictures follow its create.
//
// A shared product is created once: as soon as the create answers, its id is kept, so a picture
// whose upload fails afterwards leaves the product to be updated and the picture still pending,
// never a second product; a create the server holds without its answer is done, never offered again.

#include "services/intent_outcome.h"

#include <QByteArray>
#include <QCoroTask>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class ApiClient;

namespace platform_catalog_admin {

// ----- the product form -----

// The form as typed: nine texts and the choices.
struct ProductFields {
    QString name;
    QString sku;
    QString barcode;
    QString description;
    QString suggestedPrice;
    QString suggestedCostPrice;
    QString defaultQuantity;
    QString wholesalePrice;
    QString minOrderQty;
    std::optional<QString> categoryId;
    QString unitOfMeasure = QStringLiteral("piece");
    QString purpose = QStringLiteral("template");
    QString wholesaleCurrency = QStringLiteral("SYP");
    bool isActive = true;
};

// The labels of the number fields, as the form shows them and as a refusal names them.
inline const char *const kSuggestedPriceLabel = "السعر المقترح";
inline const char *const kSuggestedCostLabel = "سعر التكلفة المقترح";
inline const char *const kWholesalePriceLabel = "سعر الجملة";
inline const char *const kMinOrderLabel = "الحد الأدنى للطلب (اختياري)";
inline const char *const kDefaultQuantityLabel = "الكمية الافتراضية";
inline const char *const kSortOrderLabel = "ترتيب الفرز";

// The text before a refused field's label: "فشل الحفظ: قيمة غير صالحة: " + label.
QString invalidValueText(const QString &label);

// The body a save sends, or the label of the field whose typed number does not read (nothing is
// sent then). Empty texts and no category leave their keys out; "template" sends "wholesalePrice" 0
// and neither currency nor minimum, whatever the hidden wholesale fields still hold.
struct ProductBody {
    QJsonObject body;
    QString invalidField;
    bool ok() const { return invalidField.isEmpty(); }
};
ProductBody productBody(const ProductFields &fields);

// At least two characters after trimming.
bool nameIsLongEnough(const QString &name);

// A stored number as the form shows it: none as empty, 12.0 as "12", 12.5 as "12.5", a text that is
// not a number as that text.
QString numText(const QJsonValue &value);

// The fields of a loaded product; missing choices fall back to "piece", "template", "SYP".
ProductFields fieldsFromProduct(const QJsonObject &product);

// ----- the products list -----

enum class BadgeTone { neutral, info, gold, success, warning, danger };
struct Badge {
    QString text;
    BadgeTone tone = BadgeTone::neutral;
};
// "للبيع" (gold), "قالب + بيع" (info), else "قالب" (neutral).
Badge purposeBadge(const QJsonObject &product);
// Why the store does not offer the product, or that it does.
Badge listingBadge(const QJsonObject &product);
// The first picture's address as stored, or none.
std::optional<QString> firstImageUrl(const QJsonObject &product);
// "—" for a missing name.
QString shownName(const QJsonObject &record);

// ----- categories -----

struct CategoryFields {
    QString name;
    std::optional<QString> parentId;
    QString sortOrder = QStringLiteral("0");
    bool isActive = true;
    // Codes in the order they were chosen; the body sends them sorted.
    QStringList targetCompanyTypes;
};
// The body of the category dialog: none with an empty invalidField when the name is too short
// (the dialog then stays silent), none with the field's label when the sort order does not read as
// a whole number; an empty sort order is 0.
struct CategoryBody {
    std::optional<QJsonObject> body;
    QString invalidField;
};
CategoryBody categoryBody(const CategoryFields &fields);
CategoryFields fieldsFromCategory(const std::optional<QJsonObject> &category);
// Adds the code at the end, or takes it out.
void toggleTarget(QStringList &codes, const QString &code, bool chosen);
// Every category but the edited one.
QList<QJsonObject> parentChoices(const QList<QJsonObject> &categories, const std::optional<QString> &editedId);
// "تحت: " + the parent's name when the parent is in the list; else "غير فعّالة" for an inactive one
// (with `inactive` set); else empty.
struct CategoryLine {
    QString text;
    bool inactive = false;
};
CategoryLine categoryLine(const QJsonObject &category, const QList<QJsonObject> &all);

// ----- saving a product with its pictures -----

// A picture picked before the product could take it.
struct PendingImage {
    quint64 key = 0; // stays the same while the picture waits
    QByteArray bytes;
    QString fileName;
};

// What the form keeps between saves: the product's id once it exists, and the pictures still to go.
class ProductDraft
{
public:
    explicit ProductDraft(std::optional<QString> productId = std::nullopt) : m_productId(std::move(productId)) { }

    const std::optional<QString> &productId() const { return m_productId; }
    bool exists() const { return m_productId.has_value(); }
    void setProductId(QString id) { m_productId = std::move(id); }

    const QList<PendingImage> &pending() const { return m_pending; }
    void addPending(QByteArray bytes, QString fileName);
    void removePending(quint64 key);
    bool isPending(quint64 key) const;

private:
    std::optional<QString> m_productId;
    QList<PendingImage> m_pending;
    quint64 m_nextKey = 1;
};

struct SaveOutcome : IntentOutcome {
    // This save made the product: its create answered, or the server holds it without its answer.
    bool created = false;
    // Pictures left behind because the product's id is not known: a create the server holds without
    // having named it (its answer lost, or a replay), so nothing can be sent to it any more.
    int picturesLeft = 0;

    // The create went and the product cannot be named: the form has nothing left to send, and saving
    // again would make a second product.
    bool unnamed() const { return created && !id; }
    // What the bar says: empty when everything went; a write the server holds in its own sentence (with
    // the pictures left behind); "فشل الحفظ: " or "فشل رفع الصورة: " and why, or for a write the server
    // may hold its name ("الحفظ: ", "رفع الصورة: ") and what became of it.
    QString said() const;
};
// Creates the product (or updates it once it exists), then uploads, one after the other, the
// pictures that were pending when the save began and still are; each one uploaded (or held by the
// server without its answer) leaves the list. Stops at the first failure. A create's id is kept in
// the draft as soon as it is known; a create the server holds without it ends the intent.
QCoro::Task<SaveOutcome> saveProduct(ApiClient &api, std::shared_ptr<ProductDraft> draft, QJsonObject body);

} // namespace platform_catalog_admin
