/*
 * Carries a sale from what the cashier typed to the JSON order that is posted. The form's path
 * starts at checkSale, which reads the typed texts and works out the sums; orderInput joins those
 * sums to the draft, and buildOrder writes the JSON. A cart takes quickSaleLines instead, which
 * prices its rows and yields lines of the same type. The functions keep no state between calls, so
 * a result holds just for the lines and amounts it was computed from, and the checks have to run
 * again after an edit.
 */
#include "services/sale_order.h"

#include "data/currency.h"
#include "format.h"
#include "services/pos_cart.h"

#include <QJsonArray>

#include <cmath>

namespace sale_order {

// The key names the choice for widgets and is not always the method sent: buildPayment sends a
// partial payment as "cash" and nothing for a deferred one, while the other four choices use the
// same word in both places.
PaymentInfo paymentInfo(PaymentChoice choice)
{
    switch (choice) {
    case PaymentChoice::cash:
        return { QStringLiteral("نقداً"), QStringLiteral("تسلَّم المبلغ كاملاً نقداً الآن"), QStringLiteral("payments"),
            QStringLiteral("cash") };
    case PaymentChoice::wallet:
        return { QStringLiteral("محفظة إلكترونية"), QStringLiteral("دفع كامل عبر محفظة (Syriatel/MTN/شام كاش…)"),
            QStringLiteral("account_balance_wallet"), QStringLiteral("wallet") };
    case PaymentChoice::bankTransfer:
        return { QStringLiteral("تحويل بنكي"), QStringLiteral("بانتظار تأكيد التحويل — يُعلَّم لاحقاً"),
            QStringLiteral("account_balance"), QStringLiteral("bank_transfer") };
    case PaymentChoice::cod:
        return { QStringLiteral("الدفع عند الاستلام"), QStringLiteral("بانتظار التسليم والدفع — يُعلَّم لاحقاً"),
            QStringLiteral("local_shipping"), QStringLiteral("cash_on_delivery") };
    case PaymentChoice::partial:
        return { QStringLiteral("دفعة جزئية"), QStringLiteral("يدفع مقدّماً نقداً والباقي يصبح ديناً"),
            QStringLiteral("balance"), QStringLiteral("partial") };
    case PaymentChoice::deferred:
        return { QStringLiteral("آجل (بالكامل)"), QStringLiteral("لا يدفع شيئاً الآن — يصبح ديناً كاملاً على العميل"),
            QStringLiteral("schedule"), QStringLiteral("deferred") };
    }
    return {};
}

bool Line::isWeighted() const
{
    return isWeighedUnit(unit);
}

// The price is taken as given and not looked up in the product, so the caller settles overrides
// and currency first. Serial numbers start empty, so a serial-tracked line of quantity 1 is
// refused by checkSale until one number is added.
Line lineFor(const CachedProduct &product, const CachedVariant &variant, double unitPrice, double quantity)
{
    Line line;
    line.productId = product.id;
    line.productName = product.name;
    line.variantId = variant.id;
    line.variantLabel = variant.label;
    line.unit = product.unitOfMeasure;
    line.defaultQuantity = product.defaultQuantity;
    line.unitPrice = unitPrice;
    line.quantity = quantity;
    line.trackingMode = product.trackingMode;
    return line;
}

namespace {
// A default quantity counts only for weighed goods and when it is finite and above 0. A piece
// product with a default of 3 therefore still steps by 1, and a stored 0 cannot become a step that
// changes nothing.
std::optional<double> usableDefault(const QString &unit, std::optional<double> defaultQuantity)
{
    if (isWeighedUnit(unit) && defaultQuantity && std::isfinite(*defaultQuantity) && *defaultQuantity > 0)
        return defaultQuantity;
    return std::nullopt;
}
} // namespace

double cardStep(const Line &line)
{
    if (!line.isWeighted())
        return 1;
    if (const std::optional<double> step = usableDefault(line.unit, line.defaultQuantity))
        return *step;
    // A quarter of a kilogram or litre, in the line's own unit (250 for grams).
    return quantityInProductUnit(line.unit, 0.25);
}

// Differs from cardStep when a weighed product has no usable default: goods kept in grams then
// move by 1 on a scan but by 250 on the card.
double scanStep(const QString &unit, std::optional<double> defaultQuantity)
{
    return usableDefault(unit, defaultQuantity).value_or(1.0);
}

// Rounding keeps binary fractions from piling up over repeated steps: 0.1 + 0.2 gives
// 0.30000000000000004, which becomes 300 thousandths and then 0.3. There is no lower bound here:
// 0.25 with a delta of -1 gives -0.75.
double steppedQuantity(double quantity, double delta)
{
    return std::round((quantity + delta) * 1000) / 1000;
}

std::optional<Line> lineMissingSerials(const QList<Line> &lines)
{
    for (const Line &line : lines) {
        if (line.trackingMode == QLatin1String("serial")
            && double(line.serialNumbers.size()) != std::round(line.quantity))
            return line;
    }
    return std::nullopt;
}

// Spaces alone count as an empty field and give 0. Callers must test for none before using the
// value, since none means refused text and 0 means no charge.
std::optional<double> readCharge(const QString &text)
{
    if (text.trimmed().isEmpty())
        return 0.0;
    return readAmount(text);
}

// A typed -0 passes the test below, because -0 is not less than 0, so the last step replaces it
// with plain 0.
std::optional<double> readAmount(const QString &text)
{
    const std::optional<double> value = readTypedNumber(text);
    if (!value || *value < 0)
        return std::nullopt;
    return *value == 0 ? 0.0 : *value; // -0 reads as 0
}

// A discount above the subtotal does not make the total negative: 100 - 150 + 10 is -40 and
// becomes 0. The clamp also turns a sum that is not a number into 0, so grandTotal alone cannot
// show that the sums are sound.
Totals computeTotals(const QList<Line> &lines, double discount, double tax)
{
    Totals totals;
    for (const Line &line : lines)
        totals.subtotal += line.total();
    totals.discount = discount;
    totals.tax = tax;
    totals.grandTotal = std::max(0.0, totals.subtotal - discount + tax);
    return totals;
}

// Bank transfer and cash on delivery count as 0 here because the money has not arrived yet,
// although buildPayment still writes a payment of the full total for them.
double paidNow(PaymentChoice choice, double grandTotal, std::optional<double> partial)
{
    switch (choice) {
    case PaymentChoice::cash:
    case PaymentChoice::wallet:
        return grandTotal;
    case PaymentChoice::partial:
        return partial.value_or(0);
    case PaymentChoice::bankTransfer:
    case PaymentChoice::cod:
    case PaymentChoice::deferred:
        return 0;
    }
    return 0;
}

// The counterpart of paidNow: for each choice the two add up to the total. With a total of 100 and
// a partial amount of 30 they give 70 and 30. Keep both switches in step when a choice is added.
double debtShown(PaymentChoice choice, double grandTotal, std::optional<double> partial)
{
    switch (choice) {
    case PaymentChoice::cash:
    case PaymentChoice::wallet:
        return 0;
    case PaymentChoice::partial:
        return grandTotal - partial.value_or(0);
    case PaymentChoice::bankTransfer:
    case PaymentChoice::cod:
    case PaymentChoice::deferred:
        return grandTotal;
    }
    return 0;
}

// The amount is what the payment line states, not what is in the till: a bank transfer of 100 is
// written as 100 while paidNow gives 0.
std::optional<QJsonObject> buildPayment(PaymentChoice choice, double grandTotal, std::optional<double> partial)
{
    auto payment = [](const char *method, double amount) {
        return QJsonObject { { QStringLiteral("method"), QLatin1String(method) },
            { QStringLiteral("amount"), amount } };
    };
    // Nothing to pay (free items, or a discount of the whole total): no payment line at all. The server
    // refuses a payment of 0, and the sale would wait in the outbox for ever.
    if (!(grandTotal > 0))
        return std::nullopt;
    switch (choice) {
    case PaymentChoice::cash:
        return payment("cash", grandTotal);
    case PaymentChoice::wallet:
        return payment("wallet", grandTotal);
    case PaymentChoice::bankTransfer:
        return payment("bank_transfer", grandTotal);
    case PaymentChoice::cod:
        return payment("cash_on_delivery", grandTotal);
    case PaymentChoice::partial:
        // The same open range that checkSale demands, tested again because an OrderInput can be
        // filled without that check. An amount outside it leaves the order without a payment line,
        // like a deferred sale.
        if (partial && *partial > 0 && *partial < grandTotal)
            return payment("cash", *partial);
        return std::nullopt;
    case PaymentChoice::deferred:
        return std::nullopt;
    }
    return std::nullopt;
}

namespace {
// A missing key, a null, a number and an empty string all count as absent, so an id stored as a
// number is left out of the order rather than converted.
std::optional<QString> presentText(const QJsonObject &record, const char *key)
{
    const QJsonValue value = record.value(QLatin1String(key));
    if (!value.isString() || value.toString().isEmpty())
        return std::nullopt;
    return value.toString();
}
} // namespace

// Optional keys are left out instead of being written empty or null. The subtotal and grand total
// are not written as such; the order carries prices, quantities, discount, tax and the payment, so
// input.totals must have been computed from these same lines.
QJsonObject buildOrder(const OrderInput &input)
{
    QJsonObject order;
    order.insert(QStringLiteral("clientRef"), input.clientRef);
    order.insert(QStringLiteral("warehouseId"), input.warehouseId);
    if (input.workShiftId)
        order.insert(QStringLiteral("workShiftId"), *input.workShiftId);
    // The existing mode without a picked record matches neither branch, so the order carries no
    // customer keys, just as for a walk-in.
    if (input.mode == CustomerMode::existing && input.customer) {
        if (const auto id = presentText(*input.customer, "id"))
            order.insert(QStringLiteral("storeCustomerId"), *id);
        if (const auto name = presentText(*input.customer, "name"))
            order.insert(QStringLiteral("customerName"), *name);
        if (const auto phone = presentText(*input.customer, "phone"))
            order.insert(QStringLiteral("customerPhone"), *phone);
    } else if (input.mode == CustomerMode::quickNew) {
        // Typed names and phones are trimmed first, so a field of spaces adds no key. No
        // storeCustomerId is written in this mode.
        if (const QString name = input.quickName.trimmed(); !name.isEmpty())
            order.insert(QStringLiteral("customerName"), name);
        if (const QString phone = input.quickPhone.trimmed(); !phone.isEmpty())
            order.insert(QStringLiteral("customerPhone"), phone);
    }
    QJsonArray items;
    for (const Line &line : input.lines) {
        QJsonObject item { { QStringLiteral("variantId"), line.variantId },
            { QStringLiteral("quantity"), line.quantity }, { QStringLiteral("unitPrice"), line.unitPrice } };
        if (!line.serialNumbers.isEmpty())
            item.insert(QStringLiteral("serialNumbers"), QJsonArray::fromStringList(line.serialNumbers));
        items.append(item);
    }
    order.insert(QStringLiteral("items"), items);
    if (input.totals.discount > 0)
        order.insert(QStringLiteral("discountTotal"), input.totals.discount);
    if (input.totals.tax > 0)
        order.insert(QStringLiteral("taxTotal"), input.totals.tax);
    if (const auto payment = buildPayment(input.payment, input.totals.grandTotal, input.partial))
        order.insert(QStringLiteral("payments"), QJsonArray { *payment });
    if (input.overrideCreditLimit)
        order.insert(QStringLiteral("overrideCreditLimit"), true);
    if (input.prescription)
        order.insert(QStringLiteral("prescription"), *input.prescription);
    return order;
}

namespace {
// Why a line cannot be sold at its amounts: a unit price that is not a finite amount of 0 or more (a
// price cached before the pull refused such prices), or a total too large to be a number (1e308 × 2).
// Empty when it can.
QString lineAmountRefusal(const Line &line)
{
    if (!std::isfinite(line.unitPrice) || line.unitPrice < 0)
        return QStringLiteral("سعر الوحدة غير صالح لِـ «") + line.productName + QStringLiteral("»");
    if (!std::isfinite(line.total()))
        return QStringLiteral("إجمالي البند غير صالح لِـ «") + line.productName + QStringLiteral("»");
    return {};
}

QString totalRefusal()
{
    return QStringLiteral("إجمالي الطلب غير صالح");
}
} // namespace

// A value that is not finite is shown as 0.00. Otherwise 1234.5 gives 1234.50.
QString creditAmountText(double value)
{
    return QString::number(std::isfinite(value) ? value : 0.0, 'f', 2);
}

// Stops at the first refusal. The totals stay at zero when the refusal comes before the sums are
// computed, so read them only after passed().
SaleCheck checkSale(const SaleDraft &draft)
{
    SaleCheck check;
    // passed() looks only at whether the message is empty, so each refusal needs a text that is
    // not empty.
    auto refuse = [&check](QString message) {
        check.refusal = std::move(message);
        return check;
    };
    if (!draft.warehouseId)
        return refuse(QStringLiteral("اختر مستودعاً"));
    if (draft.lines.isEmpty())
        return refuse(QStringLiteral("أضف بنداً واحداً على الأقل"));
    if (const std::optional<Line> missing = lineMissingSerials(draft.lines))
        return refuse(QStringLiteral("اختر أرقام IMEI لِـ «") + missing->productName + QStringLiteral("»"));
    for (const Line &line : draft.lines) {
        // The line may still hold a valid number in unitPrice while its field shows unreadable
        // text, so the price check below would not catch this case.
        if (draft.badPrices.contains(line.variantId))
            return refuse(QStringLiteral("سعر الوحدة غير صالح لِـ «") + line.productName + QStringLiteral("»"));
        if (QString refusal = lineAmountRefusal(line); !refusal.isEmpty())
            return refuse(std::move(refusal));
    }
    const std::optional<double> discount = readCharge(draft.discountText);
    if (!discount)
        return refuse(QStringLiteral("الخصم غير صالح"));
    const std::optional<double> tax = readCharge(draft.taxText);
    if (!tax)
        return refuse(QStringLiteral("الضريبة غير صالحة"));
    check.totals = computeTotals(draft.lines, *discount, *tax);
    // Lines that are finite one by one can still overflow together, as two of 1e308 do. The second
    // test repeats the sum without the clamp of computeTotals, which would hide minus infinity or
    // a non-number behind a 0.
    if (!std::isfinite(check.totals.subtotal) || !std::isfinite(check.totals.subtotal - *discount + *tax))
        return refuse(totalRefusal());
    if (draft.payment == PaymentChoice::partial) {
        const QString text = draft.partialText.trimmed();
        // Unreadable text gets its own message; an empty field, 0 or a negative number falls
        // through to the request to enter an amount.
        if (!text.isEmpty() && !readTypedNumber(text))
            return refuse(QStringLiteral("مبلغ الدفعة الجزئية غير صالح"));
        check.partial = readAmount(text);
        if (!check.partial || !(*check.partial > 0))
            return refuse(QStringLiteral("أدخل مبلغ الدفعة الجزئية"));
        // An amount equal to the total is refused too: 100 of 100 is a full payment, not a partial
        // one. A total of 0 therefore refuses any partial amount.
        if (*check.partial >= check.totals.grandTotal)
            return refuse(QStringLiteral("الدفعة الجزئية يجب أن تكون أقل من الإجمالي"));
    }
    return check;
}

bool needsPrescription(const QList<Line> &lines, const QSet<QString> &prescriptionProductIds)
{
    return std::any_of(lines.cbegin(), lines.cend(),
        [&](const Line &line) { return prescriptionProductIds.contains(line.productId); });
}

// With 500 owed and a total of 100, a cash sale leaves 500, a partial payment of 30 gives 570, and
// a deferred, bank transfer or delivery sale gives 600.
double projectedDebt(double outstanding, const SaleCheck &sale, PaymentChoice payment)
{
    const double total = sale.totals.grandTotal;
    return outstanding + total - paidNow(payment, total, sale.partial);
}

// Leaves clientRef, workShiftId, overrideCreditLimit and prescription at their defaults; the
// caller sets those it needs before buildOrder. The partial amount comes from the check, so the
// typed text is not read a second time.
OrderInput orderInput(const SaleDraft &draft, const SaleCheck &sale)
{
    OrderInput input;
    input.warehouseId = draft.warehouseId.value_or(QString());
    input.mode = draft.mode;
    input.customer = draft.customer;
    input.quickName = draft.quickName;
    input.quickPhone = draft.quickPhone;
    input.lines = draft.lines;
    input.totals = sale.totals;
    input.payment = draft.payment;
    input.partial = sale.partial;
    return input;
}

QuickOrder quickSaleLines(const PosCart &cart, const QList<CachedProduct> &products,
    const QHash<QString, CachedVariant> &variantsById, const std::optional<RatePair> &rate,
    const QSet<QString> &prescriptionProductIds)
{
    QuickOrder order;
    // Clears the lines gathered so far, so a refusal at the third row does not hand back the first
    // two as a sale.
    auto refuse = [&order](QString message) {
        order.refusal = std::move(message);
        order.lines.clear();
        return order;
    };
    for (const PosCart::Line &cartLine : cart.lines()) {
        // Written as a negated comparison so that a quantity that is not a number is skipped along
        // with 0 and negatives. Skipping comes before the lookups, so such a row cannot refuse the
        // cart.
        if (!(cartLine.quantity > 0))
            continue;
        const auto variant = variantsById.constFind(cartLine.variantId);
        if (variant == variantsById.constEnd())
            return refuse(QStringLiteral("تعذّر إيجاد أحد البنود في الكاش"));
        const auto product = std::find_if(
            products.cbegin(), products.cend(), [&](const CachedProduct &p) { return p.id == variant->productId; });
        if (product == products.cend())
            return refuse(QStringLiteral("تعذّر إيجاد أحد المنتجات في الكاش"));
        // Lines built here carry no serial numbers, so these products have to go through the full
        // form.
        if (product->trackingMode == QLatin1String("serial"))
            return refuse(QStringLiteral("لا يمكن البيع السريع لمنتجات التسلسل — أكمل من بيع جديد"));
        if (prescriptionProductIds.contains(product->id))
            return refuse(QStringLiteral("السلة تحوي دواء بوصفة — أكمل من بيع جديد"));
        // A dollar price without a usable rate, or a price that could not be read or shown, has no lira price:
        // refused, never sold at 0 or at the dollar figure read as lira.
        const std::optional<double> unitPrice = posSellPriceSyp(*product, rate, variant->priceOverride);
        if (!unitPrice)
            return refuse(unsellableMessage(*product, rate, variant->priceOverride));
        order.lines.append(lineFor(*product, *variant, *unitPrice, cartLine.quantity));
        if (QString refusal = lineAmountRefusal(order.lines.last()); !refusal.isEmpty())
            return refuse(std::move(refusal));
    }
    // Also reached by a cart that has rows but none with a quantity above 0.
    if (order.lines.isEmpty())
        return refuse(QStringLiteral("أضف بنداً واحداً على الأقل"));
    if (!std::isfinite(computeTotals(order.lines, 0, 0).subtotal))
        return refuse(totalRefusal());
    return order;
}

// If several warehouses are marked default, the first in list order wins.
std::optional<QString> defaultWarehouseId(const QList<CachedWarehouse> &warehouses)
{
    if (warehouses.isEmpty())
        return std::nullopt;
    for (const CachedWarehouse &warehouse : warehouses) {
        if (warehouse.isDefault)
            return warehouse.id;
    }
    return warehouses.first().id;
}

} // namespace sale_order
