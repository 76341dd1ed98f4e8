/*
 * Reads batches, products and the sheet's fields into what the page shows, and turns a filled
 * sheet into a request body. The functions keep no state: each works from its arguments alone,
 * with the current time passed in to daysLeft, whose count is what toneOf and daysText take.
 * variantsOf lists the choices for one product, and receiveBody checks the finished draft and
 * gives back either a body or a message.
 */
#include "services/batch_receipt.h"

#include "format.h"
#include "services/calendar_day.h"
#include "services/customer_view.h"

#include <QLocale>

#include <cmath>

namespace batch_receipt {

namespace {
constexpr qint64 kDayMs = 24LL * 60 * 60 * 1000;

QString nameIn(const QJsonValue &holder)
{
    return customer_view::textOf(holder.toObject().value(QStringLiteral("name")));
}
} // namespace

int daysLeft(const QJsonValue &expiryDate, const QDateTime &now)
{
    const std::optional<QDate> day = calendar_day::dayOf(expiryDate);
    // A batch without a readable date gets the same count as one expiring today, so toneOf gives
    // it soon, not expired.
    if (!day)
        return 0;
    // Integer division truncates toward zero, as the count wants.
    const qint64 ms = now.msecsTo(calendar_day::midnightOf(*day));
    // At 15:00 on 10 May, an expiry on 12 May is 33 hours off and gives 1; one on 9 May is 39
    // hours past and gives -1.
    return int(ms / kDayMs);
}

Tone toneOf(int days)
{
    if (days < 0)
        return Tone::expired;
    return days > 30 ? Tone::fresh : Tone::soon;
}

QString daysText(int days)
{
    return days < 0 ? QStringLiteral("منتهية") : countedText(days, count_words::days());
}

double quantityOf(const QJsonObject &batch)
{
    return readNumber(batch.value(QStringLiteral("quantity"))).value_or(0);
}

bool hasQuantity(const QJsonObject &batch)
{
    return quantityOf(batch) > 0;
}

QString quantityText(const QJsonObject &batch)
{
    const double quantity = quantityOf(batch);
    // Below 1e15 a whole double converts to qint64 exactly, so 12.0 shows as 12; larger values
    // keep the general format, since the cast could overflow.
    if (quantity == std::trunc(quantity) && std::fabs(quantity) < 1e15)
        return QString::number(qint64(quantity));
    return QString::number(quantity, 'g', QLocale::FloatingPointShortest);
}

QString rowVariantLabel(const QJsonObject &variant)
{
    QStringList names;
    for (const char *key : { "color", "size" }) {
        const QString name = nameIn(variant.value(QLatin1String(key)));
        if (!name.isEmpty())
            names << name;
    }
    return names.isEmpty() ? QStringLiteral("افتراضي") : names.join(QStringLiteral(" / "));
}

QString sheetVariantLabel(const QJsonObject &variant)
{
    QStringList names;
    for (const char *key : { "color", "size" }) {
        const QJsonValue name = variant.value(QLatin1String(key)).toObject().value(QStringLiteral("name"));
        // Only a missing name is skipped here, unlike in rowVariantLabel: an empty colour with
        // size L gives " / L", where the row shows "L".
        if (!name.isNull() && !name.isUndefined())
            names << customer_view::textOf(name);
    }
    const QString label = names.join(QStringLiteral(" / "));
    return label.isEmpty() ? QStringLiteral("افتراضي") : label;
}

QString productName(const QJsonObject &batch)
{
    const QString name = nameIn(batch.value(QStringLiteral("variant")).toObject().value(QStringLiteral("product")));
    return name.isEmpty() ? QStringLiteral("منتج") : name;
}

QList<QJsonObject> batchTracked(const QList<QJsonObject> &products)
{
    QList<QJsonObject> out;
    for (const QJsonObject &product : products) {
        if (product.value(QStringLiteral("trackingMode")).toString() == QLatin1String("batch"))
            out.append(product);
    }
    return out;
}

QList<QJsonObject> variantsOf(const QList<QJsonObject> &products, const std::optional<QString> &productId)
{
    if (!productId)
        return {};
    for (const QJsonObject &product : products) {
        // The first product with this id ends the search, even when its variants turn out empty.
        if (customer_view::textOf(product.value(QStringLiteral("id"))) != *productId)
            continue;
        QList<QJsonObject> variants;
        for (const QJsonValue &variant : product.value(QStringLiteral("variants")).toArray()) {
            if (variant.isObject())
                variants.append(variant.toObject());
        }
        return variants;
    }
    return {};
}

Checked receiveBody(const Draft &draft)
{
    const QString number = draft.batchNumber.trimmed();
    if (!draft.warehouseId || draft.warehouseId->isEmpty() || !draft.variantId || draft.variantId->isEmpty()
        || number.isEmpty() || !draft.expiryDate)
        return { std::nullopt, QStringLiteral("أكمل الحقول المطلوبة.") };
    const double quantity = readTypedNumber(draft.quantityText).value_or(0);
    // Written as a negation so that NaN is refused too; text that does not read has already become
    // 0 and gets this same message.
    if (!(quantity > 0))
        return { std::nullopt, QStringLiteral("الكمية يجب أن تكون أكبر من صفر.") };
    const QString costText = draft.costText.trimmed();
    std::optional<double> cost;
    // Cost is optional: a blank field leaves costPrice out of the body, while text that does not
    // read stops the receipt instead of being dropped.
    if (!costText.isEmpty()) {
        cost = readTypedNumber(costText);
        if (!cost)
            return { std::nullopt, QStringLiteral("التكلفة ليست رقماً صالحاً.") };
    }

    QJsonObject body { { QStringLiteral("warehouseId"), *draft.warehouseId },
        { QStringLiteral("variantId"), *draft.variantId }, { QStringLiteral("batchNumber"), number },
        { QStringLiteral("expiryDate"), isoDay(*draft.expiryDate) } };
    if (draft.productionDate)
        body.insert(QStringLiteral("productionDate"), isoDay(*draft.productionDate));
    body.insert(QStringLiteral("quantity"), quantity);
    if (cost)
        body.insert(QStringLiteral("costPrice"), *cost);
    return { body, QString() };
}

} // namespace batch_receipt
