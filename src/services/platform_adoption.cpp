/*
 * Reads the shared product, warehouses and suppliers into rows and defaults for the adoption
 * sheet, and turns the filled form into one request body. readLoaded marks the variants the shop
 * already has, and buildBody leaves those out whatever their tick says. Number fields stay as
 * typed text until buildBody parses them, which is where a bad entry becomes a refusal that names
 * its field.
 */
#include "services/platform_adoption.h"

#include "format.h"
#include "services/calendar_day.h"
#include "utils/json_text.h"

#include <QJsonArray>
#include <QLocale>
#include <QSet>

namespace platform_adoption {

namespace {

// The typed number, none when the field is empty; a text that is not a number is an error.
struct Typed {
    std::optional<QJsonValue> value;
    bool bad = false;
};

// Three results are kept apart: empty text gives no value and is not bad, a number gives a value,
// and anything else is bad. The whole reading is tried first, so "12" is sent as the integer 12
// and "12.5" falls through to the decimal reading.
Typed typed(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return {};
    if (const auto whole = readTypedWhole(trimmed))
        return { QJsonValue(*whole), false };
    if (const auto number = readTypedNumber(trimmed))
        return { QJsonValue(*number), false };
    return { std::nullopt, true };
}

QString refusal(const QString &label)
{
    return QStringLiteral("رقم غير صالح في «") + label + QStringLiteral("»");
}

QString textOf(const QJsonValue &value)
{
    return json_text::textOf(value, json_text::Numbers::shortest, json_text::Booleans::words);
}

} // namespace

int chosenCount(const QList<VariantRow> &variants)
{
    int count = 0;
    for (const VariantRow &row : variants) {
        // The same test as the variants loop in buildBody; if the two drift apart, a form could
        // pass the count and still send an empty list.
        if (row.selected && !row.alreadyAdopted)
            ++count;
    }
    return count;
}

bool reorderWithoutSupplier(const AdoptForm &form)
{
    return form.autoReorderEnabled && (!form.supplierId || form.supplierId->isEmpty());
}

BuiltBody buildBody(const AdoptForm &form)
{
    // A product without variants passes here, since it has nothing to choose.
    if (!form.variants.isEmpty() && chosenCount(form.variants) == 0)
        return { std::nullopt, QStringLiteral("اختر متغيّراً واحداً على الأقل") };
    // Equal dates are refused too, and the check needs both dates to be set.
    if (form.productionDate && form.expiryDate && *form.expiryDate <= *form.productionDate)
        return { std::nullopt, QStringLiteral("تاريخ الانتهاء يجب أن يكون بعد تاريخ الإنتاج") };

    QJsonObject body;
    QString error;
    // Keeps the first error and lets the later fields run, so with both the cost price and the
    // reorder quantity unreadable, the message names the cost price. The half-filled body is
    // discarded at the end, when error is found to be set.
    auto number = [&](QJsonObject &into, const char *key, const QString &text, const QString &label) {
        const Typed t = typed(text);
        if (t.bad && error.isEmpty())
            error = refusal(label);
        if (t.value)
            into.insert(QString::fromLatin1(key), *t.value);
    };
    // An unset date is sent as an explicit null, unlike an empty number field, whose key is left
    // out.
    auto day = [](const std::optional<QDate> &date) { return date ? QJsonValue(isoDay(*date)) : QJsonValue::Null; };

    number(body, "basePrice", form.basePrice, QStringLiteral("سعر البيع في متجري"));
    number(body, "costPrice", form.costPrice, QStringLiteral("سعر التكلفة"));
    if (form.warehouseId)
        body.insert(QStringLiteral("warehouseId"), *form.warehouseId);
    if (form.supplierId && !form.supplierId->isEmpty())
        body.insert(QStringLiteral("supplierId"), *form.supplierId);
    body.insert(QStringLiteral("productionDate"), day(form.productionDate));
    body.insert(QStringLiteral("expiryDate"), day(form.expiryDate));
    body.insert(QStringLiteral("autoReorderEnabled"), form.autoReorderEnabled);
    number(body, "reorderThreshold", form.reorderThreshold, QStringLiteral("حد إعادة الطلب"));
    number(body, "reorderQuantity", form.reorderQuantity, QStringLiteral("كمية الطلب من المورد"));
    body.insert(QStringLiteral("autoReorderMode"),
        form.autoReorderMode.isEmpty() ? QStringLiteral("manual") : form.autoReorderMode);
    // Opening stock sits on the product only when it has no variants; otherwise each chosen
    // variant carries its own quantity.
    if (form.variants.isEmpty())
        number(body, "initialQuantity", form.initialQty, QStringLiteral("الكمية الأولية"));
    QJsonArray variants;
    for (const VariantRow &row : form.variants) {
        if (!row.selected || row.alreadyAdopted)
            continue;
        QJsonObject item { { QStringLiteral("platformVariantId"), row.id } };
        number(item, "priceOverride", row.price, QStringLiteral("سعر خاص — ") + row.label);
        number(item, "quantity", row.quantity, QStringLiteral("الكمية — ") + row.label);
        variants.append(item);
    }
    body.insert(QStringLiteral("variants"), variants);
    if (!error.isEmpty())
        return { std::nullopt, error };
    return { body, QString() };
}

QString priceText(const QJsonValue &value)
{
    const auto number = readNumber(value);
    return number ? QString::number(*number, 'g', QLocale::FloatingPointShortest) : QString();
}

// A missing or unnamed attribute is skipped before joining, so no stray separator appears: red and
// L give "red / L", and L alone gives "L".
QString variantLabel(const QJsonObject &variant)
{
    QStringList parts;
    for (const char *key : { "color", "size" }) {
        const QJsonValue attribute = variant.value(QString::fromLatin1(key));
        if (!attribute.isObject())
            continue;
        const QJsonValue name = attribute.toObject().value(QStringLiteral("name"));
        if (name.isString() && !name.toString().isEmpty())
            parts.append(name.toString());
    }
    const QString label = parts.join(QStringLiteral(" / ")).trimmed();
    if (!label.isEmpty())
        return label;
    const QString sku = textOf(variant.value(QStringLiteral("sku")));
    return sku.isEmpty() ? QStringLiteral("افتراضي") : sku;
}

Loaded readLoaded(const QJsonObject &product, const QList<QJsonObject> &warehouses, const QList<QJsonObject> &suppliers)
{
    Loaded out;
    // Ids are compared as text, with both sides passed through the same textOf.
    QSet<QString> adopted;
    for (const QJsonValue &id : product.value(QStringLiteral("adoptedVariantIds")).toArray())
        adopted.insert(textOf(id));
    const QString fallback = textOf(product.value(QStringLiteral("suggestedPrice")));
    for (const QJsonValue &v : product.value(QStringLiteral("variants")).toArray()) {
        if (!v.isObject())
            continue;
        const QJsonObject variant = v.toObject();
        VariantRow row;
        row.id = textOf(variant.value(QStringLiteral("id")));
        row.label = variantLabel(variant);
        const QString sku = textOf(variant.value(QStringLiteral("sku")));
        if (!sku.isEmpty())
            row.sku = sku;
        const QString own = textOf(variant.value(QStringLiteral("priceOverride")));
        row.defaultPrice = !own.isEmpty() ? own : (!fallback.isEmpty() ? fallback : QStringLiteral("0"));
        row.alreadyAdopted = adopted.contains(row.id);
        // Variants not yet adopted start ticked, so an untouched sheet takes all that remain.
        row.selected = !row.alreadyAdopted;
        out.variants.append(row);
    }
    out.warehouses = warehouses;
    out.suppliers = suppliers;
    // There is no break, so a later warehouse marked default replaces an earlier one. The mark
    // must be a JSON true; a 1 or the text "true" does not count.
    for (const QJsonObject &w : warehouses) {
        if (w.value(QStringLiteral("isDefault")) == QJsonValue(true))
            out.defaultWarehouseId = textOf(w.value(QStringLiteral("id")));
    }
    if (!out.defaultWarehouseId && !warehouses.isEmpty())
        out.defaultWarehouseId = textOf(warehouses.first().value(QStringLiteral("id")));
    out.productionDate = calendar_day::dayOf(product.value(QStringLiteral("productionDate")));
    out.expiryDate = calendar_day::dayOf(product.value(QStringLiteral("expiryDate")));
    return out;
}

} // namespace platform_adoption
