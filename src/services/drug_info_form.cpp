#include "services/drug_info_form.h"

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
    return trimmed.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(trimmed);
}
} // namespace

Fields fieldsOf(const std::optional<QJsonObject> &record)
{
    Fields fields;
    if (!record)
        return fields;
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
    QMap<QString, QJsonObject> map;
    for (const QJsonObject &record : records) {
        const QString id = textOf(record.value(QStringLiteral("productId")));
        if (!id.isEmpty())
            map.insert(id, record);
    }
    return map;
}

QString productName(const QJsonObject &record, const QList<QJsonObject> &batchProducts)
{
    const QJsonValue product = record.value(QStringLiteral("product"));
    QString name;
    if (product.isObject()) {
        name = textOf(product.toObject().value(QStringLiteral("name")));
    } else {
        const QString id = textOf(record.value(QStringLiteral("productId")));
        for (const QJsonObject &candidate : batchProducts) {
            if (textOf(candidate.value(QStringLiteral("id"))) == id) {
                name = textOf(candidate.value(QStringLiteral("name")));
                break;
            }
        }
    }
    return name.isEmpty() ? QStringLiteral("منتج") : name;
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
    return QStringLiteral("العيار: ") + orDash(textOf(alternative.value(QStringLiteral("strength"))))
        + QStringLiteral(" · الشكل: ") + orDash(textOf(alternative.value(QStringLiteral("dosageForm"))));
}

QString alternativePrice(const QJsonObject &alternative)
{
    return QStringLiteral("السعر: ") + orDash(textOf(alternative.value(QStringLiteral("basePrice"))))
        + QStringLiteral(" ") + textOf(alternative.value(QStringLiteral("pricingCurrency")));
}

} // namespace drug_info_form
