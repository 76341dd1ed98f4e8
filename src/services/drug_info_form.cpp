/*
 * Converts drug information records between their JSON form and the texts of the page, keeping no
 * state. fieldsOf and recordBody are the two ends of an edit: the first opens the sheet with a
 * record's texts, the second writes all of them back. byProduct and namesById build lookups once
 * for a whole list, and productName uses the second to label records that carry no product object.
 * The alternative functions compose display lines in which missing values become dashes.
 */
#include "services/drug_info_form.h"

#include "services/calendar_day.h"
#include "services/customer_view.h"

#include <QJsonValue>

namespace drug_info_form {

namespace {
using customer_view::textOf;

QString orDash(const QString &text)
{
    return text.isEmpty() ? QStringLiteral("—") : text;
}

QJsonValue trimmedOrNull(const QString &text)
{
    const QString trimmed = text.trimmed();
    // Text of blanks only becomes JSON null, not an empty string; "  5 mg " becomes "5 mg".
    return trimmed.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(trimmed);
}
} // namespace

Fields fieldsOf(const std::optional<QJsonObject> &record)
{
    Fields fields;
    if (!record)
        return fields;
    // Numbers stored under these keys also arrive as text, because the sheet edits every one of
    // them as text.
    const auto value = [&](const char *key) { return textOf(record->value(QLatin1String(key))); };
    fields.ingredient = value("activeIngredient");
    fields.strength = value("strength");
    fields.dosageForm = value("dosageForm");
    fields.manufacturer = value("manufacturer");
    fields.registrationNumber = value("registrationNumber");
    fields.atcCode = value("atcCode");
    fields.requiresPrescription = requiresPrescription(*record);
    return fields;
}

QJsonObject recordBody(const Fields &fields)
{
    return QJsonObject { { QStringLiteral("activeIngredient"), trimmedOrNull(fields.ingredient) },
        { QStringLiteral("dosageForm"), trimmedOrNull(fields.dosageForm) },
        { QStringLiteral("strength"), trimmedOrNull(fields.strength) },
        { QStringLiteral("manufacturer"), trimmedOrNull(fields.manufacturer) },
        { QStringLiteral("registrationNumber"), trimmedOrNull(fields.registrationNumber) },
        { QStringLiteral("atcCode"), trimmedOrNull(fields.atcCode) },
        { QStringLiteral("requiresPrescription"), fields.requiresPrescription } };
}

bool requiresPrescription(const QJsonObject &record)
{
    return record.value(QStringLiteral("requiresPrescription")) == QJsonValue(true);
}

QMap<QString, QJsonObject> byProduct(const QList<QJsonObject> &records)
{
    // Sorted by the id as text, so "10" comes before "9".
    QMap<QString, QJsonObject> map;
    for (const QJsonObject &record : records) {
        const QString id = textOf(record.value(QStringLiteral("productId")));
        if (!id.isEmpty())
            map.insert(id, record);
    }
    return map;
}

QHash<QString, QString> namesById(const QList<QJsonObject> &products)
{
    QHash<QString, QString> names;
    names.reserve(products.size());
    // The first product of an id names it.
    for (const QJsonObject &product : products) {
        const QString id = textOf(product.value(QStringLiteral("id")));
        // The earlier product wins here, the reverse of byProduct, where a later record replaces
        // an earlier one.
        if (!names.contains(id))
            names.insert(id, textOf(product.value(QStringLiteral("name"))));
    }
    return names;
}

QString productName(const QJsonObject &record, const QHash<QString, QString> &names)
{
    const QJsonValue product = record.value(QStringLiteral("product"));
    // A product object settles the name by itself: if its name is empty, the result is the general
    // word and productId is not looked up. The lookup runs only when "product" is missing or not
    // an object.
    const QString name = product.isObject() ? textOf(product.toObject().value(QStringLiteral("name")))
                                            : names.value(textOf(record.value(QStringLiteral("productId"))));
    return name.isEmpty() ? QStringLiteral("منتج") : name;
}

QString productName(const QJsonObject &record, const QList<QJsonObject> &batchProducts)
{
    // Builds the whole name map for a single record. Over a list, call namesById once and pass its
    // result to the other overload.
    return productName(record, namesById(batchProducts));
}

std::optional<QString> excludedProduct(const QString &productId)
{
    if (productId.isEmpty())
        return std::nullopt;
    return productId;
}

bool hasIngredient(const QJsonObject &record)
{
    return !textOf(record.value(QStringLiteral("activeIngredient"))).trimmed().isEmpty();
}

QString alternativeForm(const QJsonObject &alternative)
{
    // Each value is isolated separately, with the dash for a missing one inside the isolate, and
    // the Arabic labels stay outside.
    return QStringLiteral("العيار: ")
        + calendar_day::isolate(orDash(textOf(alternative.value(QStringLiteral("strength")))))
        + QStringLiteral(" · الشكل: ")
        + calendar_day::isolate(orDash(textOf(alternative.value(QStringLiteral("dosageForm")))));
}

QString alternativePrice(const QJsonObject &alternative)
{
    // Amount and currency are isolated together as one piece. A missing price still shows its
    // currency, as in "— USD".
    return QStringLiteral("السعر: ")
        + calendar_day::isolate(orDash(textOf(alternative.value(QStringLiteral("basePrice")))) + QStringLiteral(" ")
            + textOf(alternative.value(QStringLiteral("pricingCurrency"))));
}

} // namespace drug_info_form
