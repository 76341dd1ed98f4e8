// The wholesale store: the platform's shared products on sale to shops, a cart per company, the
// checkout that reserves the store's stock, the orders with their cancel, payment and receipt, the
// payment page outside /api, and control routes that move an order along as the platform would.
//
// Every amount a store reply carries is in lira: a dollar price is converted at the platform's rate
// in force, and a dollar-priced product is not offered while no valid rate is known.

#include "fields.h"
#include "platform_store.h"
#include "routes.h"
#include "stock.h"
#include "store.h"
#include "util.h"

#include <QJsonArray>
#include <QLocale>
#include <QUrl>

#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <cmath>

namespace standin {

namespace {

// The paymentMethod values that checkout accepts. The choice steers the rest of the order:
// on_account is checked against credit and added to the company's balance, and cash_on_delivery
// closes the pay route. The spellings here must match the literals those branches compare with.
const QStringList kPaymentMethods
    = { QStringLiteral("cash_on_delivery"), QStringLiteral("gateway"), QStringLiteral("on_account") };
// What the pay route accepts as its method. The name is kept in the pay session and ends up in the
// order's payments entry, separate from the order's own paymentMethod.
const QStringList kGateways = { QStringLiteral("shamcash"), QStringLiteral("sypay") };
// The order's road, in order; "canceled" stands beside it.
const QStringList kSteps = { QStringLiteral("confirmed"), QStringLiteral("preparing"),
    QStringLiteral("out_for_delivery"), QStringLiteral("delivered"), QStringLiteral("received") };
// Runs parallel to kSteps: entry i is the order field stamped when step i is reached, so index 2
// pairs out_for_delivery with shippedAt. A step added, removed or moved in one list needs the same
// change in the other, since advance indexes both with one number.
const char *const kStepTimes[] = { "confirmedAt", "preparedAt", "shippedAt", "deliveredAt", "receivedAt" };

// Gives the shortest digits that read back as the same double, so 12.5 appears as 12.5 with no
// padding or rounding noise. It is for text shown to people; JSON amounts go through numberValue.
QString plain(double value)
{
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

// The settings are one document with the fixed id "store", under no company. Until the settings
// control route creates it this yields an empty object, so callers must supply their own default
// for each key they read.
QJsonObject storeSettings(Store &store)
{
    return store.find(platform::settings(), QString(), QStringLiteral("store")).value_or(QJsonObject());
}

// Every /me/platform-store handler calls this first, before it reads or changes anything.
void requireStoreEnabled(Context &ctx)
{
    // Only an explicit false closes the store. A company with no features object, or without this
    // flag in it, compares unequal to false and is let through.
    const QJsonObject company = ctx.store().require(QStringLiteral("companies"), ctx.companyId(), ctx.companyId());
    if (company.value(QStringLiteral("features")).toObject().value(QStringLiteral("platformStoreEnabled"))
        == QJsonValue(false))
        throw HttpError(403, QStringLiteral("متجر المنصة غير مفعَّل لشركتك"));
}

// Works on a product or on a variant, as both carry the same two fields. A missing field counts as
// 0 and the result never goes negative: stock 10 with 3 reserved gives 7, while stock 2 with 5
// reserved gives 0.
double availableOf(const QJsonObject &node)
{
    return std::max(0.0,
        readNumber(node.value(QStringLiteral("stockQty"))).value_or(0)
            - readNumber(node.value(QStringLiteral("reservedQty"))).value_or(0));
}

// Returns a copy, so changing the result does not touch the product. Stock edits go through
// adjustStock, which writes the variant back into its array.
std::optional<QJsonObject> variantOf(const QJsonObject &product, const QString &variantId)
{
    for (const QJsonValue &v : product.value(QStringLiteral("variants")).toArray()) {
        if (v[QStringLiteral("id")].toString() == variantId)
            return v.toObject();
    }
    return std::nullopt;
}

// Decides which stock figures count: a product with variants is sold and summed by variant, one
// without by its own fields. A missing or empty array means no variants.
bool hasVariants(const QJsonObject &product)
{
    return !product.value(QStringLiteral("variants")).toArray().isEmpty();
}

// Changes the stock fields of the product itself (no variant id) or of one of its variants.
void adjustStock(QJsonObject &product, const QString &variantId, double stockDelta, double reservedDelta)
{
    // Checkout reserves with (0, +q), a cancel releases with (0, -q) and shipping takes both away
    // with (-q, -q). With stock 10, reserving 3 leaves 10/3 and 7 available; shipping those 3
    // leaves 7/0, still 7 available. Availability therefore drops once, at checkout.
    auto apply = [&](QJsonObject &node) {
        node.insert(QStringLiteral("stockQty"),
            numberValue(readNumber(node.value(QStringLiteral("stockQty"))).value_or(0) + stockDelta));
        // The reserved count is held at 0 or above, so releasing more than is reserved cannot
        // leave a negative count, which availableOf would turn into extra stock.
        node.insert(QStringLiteral("reservedQty"),
            numberValue(
                std::max(0.0, readNumber(node.value(QStringLiteral("reservedQty"))).value_or(0) + reservedDelta)));
    };
    if (variantId.isEmpty()) {
        apply(product);
        return;
    }
    // Qt's JSON containers hand out copies, so the changed variant has to be put back into the
    // array and the array back into the product. Without both steps the change is lost. An id that
    // matches no variant leaves the stock as it was.
    QJsonArray variants = product.value(QStringLiteral("variants")).toArray();
    for (qsizetype i = 0; i < variants.size(); ++i) {
        QJsonObject variant = variants[i].toObject();
        if (text(variant, QStringLiteral("id")) != variantId)
            continue;
        apply(variant);
        variants[i] = variant;
    }
    product.insert(QStringLiteral("variants"), variants);
}

// The lira price of one unit of the product, or of its variant (whose own price, in the product's
// currency, wins); none while it cannot be known.
std::optional<double> unitPriceOf(
    const QJsonObject &product, const std::optional<QJsonObject> &variant, std::optional<double> rate)
{
    const QString currency = text(product, QStringLiteral("wholesaleCurrency"));
    // A variant price that wholesaleSyp cannot turn into lira is not an error: the code falls
    // through to the product's price. The variant has no currency of its own here, so both prices
    // are read in the product's wholesaleCurrency.
    if (variant) {
        if (auto own = wholesaleSyp(variant->value(QStringLiteral("wholesalePrice")), currency, rate))
            return own;
    }
    return wholesaleSyp(product.value(QStringLiteral("wholesalePrice")), currency, rate);
}

// An unknown amount is sent as null and not as 0, so a client can tell "no price" or "no credit
// account" from a real zero.
QJsonValue amount(const std::optional<double> &value)
{
    return value ? numberValue(*value) : QJsonValue(QJsonValue::Null);
}

// An empty object stands for "no category", whether the id is blank or its document cannot be
// found. presentProduct turns that into null.
QJsonObject categoryRef(Store &store, const QString &id)
{
    if (id.isEmpty())
        return {};
    auto category = store.find(platform::categories(), QString(), id);
    if (!category)
        return {};
    return QJsonObject { { QStringLiteral("id"), id },
        { QStringLiteral("name"), category->value(QStringLiteral("name")) } };
}

// The price shown is the one unitPriceOf settles on, so a variant without its own price carries
// the product's. Stock is the variant's own, not a share of the product's.
QJsonObject presentVariant(const QJsonObject &product, const QJsonObject &variant, std::optional<double> rate)
{
    QJsonObject out { { QStringLiteral("id"), variant.value(QStringLiteral("id")) },
        { QStringLiteral("sku"), variant.value(QStringLiteral("sku")) },
        { QStringLiteral("barcode"), variant.value(QStringLiteral("barcode")) },
        { QStringLiteral("color"), variant.value(QStringLiteral("color")) },
        { QStringLiteral("size"), variant.value(QStringLiteral("size")) },
        { QStringLiteral("label"), sharedVariantLabel(variant) },
        { QStringLiteral("wholesalePrice"), amount(unitPriceOf(product, variant, rate)) },
        { QStringLiteral("availableQty"), numberValue(availableOf(variant)) } };
    return out;
}

// A shared product as the store shows it: prices in lira, the stock a shop can still order.
QJsonObject presentProduct(Store &store, const QJsonObject &product, std::optional<double> rate)
{
    QJsonObject out;
    // Fields are copied by name, so a new product field stays hidden from shops until it is added
    // here. A listed key that the product lacks is still written to the reply.
    for (const char *key : { "id", "name", "sku", "barcode", "description", "images", "purpose", "unitOfMeasure",
             "minOrderQty", "categoryId", "updatedAt" })
        out.insert(QString::fromLatin1(key), product.value(QString::fromLatin1(key)));
    const QJsonObject category = categoryRef(store, text(product, QStringLiteral("categoryId")));
    out.insert(QStringLiteral("category"), category.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(category));
    out.insert(QStringLiteral("wholesalePrice"), amount(unitPriceOf(product, std::nullopt, rate)));
    out.insert(QStringLiteral("wholesaleCurrency"), QStringLiteral("SYP"));
    // The price as the platform entered it, in its own currency, next to the converted one. A
    // product listed at 2 USD with a rate of 10000 shows wholesalePrice 20000 in SYP, listedPrice
    // 2 and listedCurrency USD.
    out.insert(QStringLiteral("listedPrice"), product.value(QStringLiteral("wholesalePrice")));
    out.insert(QStringLiteral("listedCurrency"), product.value(QStringLiteral("wholesaleCurrency")));
    QJsonArray variants;
    double available = 0;
    // With variants, the total is the sum of what each has left and the product's own stock fields
    // are ignored. Variants at 5 with 2 reserved and 4 with 4 reserved give 3 + 0 = 3. Each is
    // floored at 0 first, so one oversold variant does not eat into another.
    if (hasVariants(product)) {
        for (const QJsonValue &v : product.value(QStringLiteral("variants")).toArray()) {
            variants.append(presentVariant(product, v.toObject(), rate));
            available += availableOf(v.toObject());
        }
    } else {
        available = availableOf(product);
    }
    out.insert(QStringLiteral("variants"), variants);
    out.insert(QStringLiteral("availableQty"), numberValue(available));
    return out;
}

// The shared product, which the store must be offering now.
QJsonObject offeredProduct(Store &store, const QString &id, std::optional<double> rate)
{
    auto product = store.find(platform::products(), QString(), id);
    if (!product)
        throw HttpError(404, QStringLiteral("المنتج غير موجود في متجر المنصة"));
    // storeListingReason gives a reason for not offering the product, so a value here means
    // refusal. The 404 above is for an unknown id; this 422 is for a product that exists but is
    // not on sale now.
    if (storeListingReason(*product, rate))
        throw HttpError(422, QStringLiteral("هذا المنتج غير معروض للبيع حالياً"));
    return *product;
}

// The needle must already have been through foldForSearch, because only the product's fields are
// folded here. An empty needle would match any product with a filled field, so the catalog skips
// the call when there is no search text.
bool matches(const QJsonObject &product, const QString &folded)
{
    QStringList fields { text(product, QStringLiteral("name")), text(product, QStringLiteral("sku")),
        text(product, QStringLiteral("barcode")) };
    // Variant codes are searched as well, so scanning the barcode of one size finds its parent
    // product. Variant colours, sizes and labels are not searched.
    for (const QJsonValue &v : product.value(QStringLiteral("variants")).toArray()) {
        fields.append(v[QStringLiteral("sku")].toString());
        fields.append(v[QStringLiteral("barcode")].toString());
    }
    for (const QString &field : fields) {
        if (!field.isEmpty() && foldForSearch(field).contains(folded))
            return true;
    }
    return false;
}

// ----- the cart -----

struct Line {
    // The stored cart document. It holds ids and a quantity but no price; the other fields here
    // are worked out afresh from the current product for each request.
    QJsonObject item;
    std::optional<QJsonObject> product; // none when the shared product is gone
    std::optional<QJsonObject> variant;
    // Doubles as the "can be bought" flag: presentLine reports it as offered, the cart subtotal
    // skips lines without it, and the quantity change and checkout refuse them.
    std::optional<double> unitPrice; // none when it is not on offer now
    double quantity = 0;
};

// Never throws for a stale line. Whatever cannot be resolved stays empty, so a cart with a
// withdrawn product can still be shown and cleaned up, and each caller decides whether that is an
// error.
Line lineOf(Store &store, const QJsonObject &item, std::optional<double> rate)
{
    Line line;
    line.item = item;
    line.quantity = readNumber(item.value(QStringLiteral("quantity"))).value_or(0);
    line.product = store.find(platform::products(), QString(), text(item, QStringLiteral("productId")));
    if (!line.product)
        return line;
    const QString variantId = text(item, QStringLiteral("variantId"));
    if (!variantId.isEmpty())
        line.variant = variantOf(*line.product, variantId);
    // The price is set only when the product is listed and, if the line names a variant, that
    // variant still exists. Without the second test a line for a removed variant would be sold at
    // the product's general price.
    if (!storeListingReason(*line.product, rate) && (variantId.isEmpty() || line.variant))
        line.unitPrice = unitPriceOf(*line.product, line.variant, rate);
    return line;
}

// A variant line is limited by its variant's stock, not by the product's own figure. A product
// that is gone counts as having nothing left.
double availableFor(const Line &line)
{
    if (!line.product)
        return 0;
    return line.variant ? availableOf(*line.variant) : availableOf(*line.product);
}

// A line whose product is gone keeps its ids and quantity but has null product, unitPrice and
// lineTotal, and offered false. That leaves the shop the line id it needs to delete it.
QJsonObject presentLine(const Line &line)
{
    QJsonObject product;
    if (line.product) {
        for (const char *key : { "id", "name", "images", "unitOfMeasure", "minOrderQty" })
            product.insert(QString::fromLatin1(key), line.product->value(QString::fromLatin1(key)));
    }
    QJsonObject variant;
    if (line.variant) {
        for (const char *key : { "id", "sku", "color", "size" })
            variant.insert(QString::fromLatin1(key), line.variant->value(QString::fromLatin1(key)));
        variant.insert(QStringLiteral("label"), sharedVariantLabel(*line.variant));
    }
    return QJsonObject { { QStringLiteral("id"), line.item.value(QStringLiteral("id")) },
        { QStringLiteral("productId"), line.item.value(QStringLiteral("productId")) },
        { QStringLiteral("variantId"), line.item.value(QStringLiteral("variantId")) },
        { QStringLiteral("quantity"), numberValue(line.quantity) },
        { QStringLiteral("product"), line.product ? QJsonValue(product) : QJsonValue(QJsonValue::Null) },
        { QStringLiteral("variant"), line.variant ? QJsonValue(variant) : QJsonValue(QJsonValue::Null) },
        { QStringLiteral("unitPrice"), amount(line.unitPrice) },
        { QStringLiteral("lineTotal"),
            line.unitPrice ? numberValue(*line.unitPrice * line.quantity) : QJsonValue(QJsonValue::Null) },
        { QStringLiteral("availableQty"), numberValue(availableFor(line)) },
        { QStringLiteral("offered"), line.unitPrice.has_value() } };
}

// The rate is passed in, not read per line, so all lines of one reply or one order are converted
// at the same rate.
std::vector<Line> cartLines(Store &store, const QString &companyId, std::optional<double> rate)
{
    std::vector<Line> lines;
    for (const QJsonObject &item : store.all(platform::cartItems(), companyId))
        lines.push_back(lineOf(store, item, rate));
    return lines;
}

// The cart routes that add, change or list items answer with this, built from the store after
// their write. The delivery fee is not part of the subtotal; checkout adds it.
QJsonObject presentCart(Store &store, const QString &companyId)
{
    const std::optional<double> rate = platformRate(store);
    QJsonArray items;
    double subtotal = 0;
    for (const Line &line : cartLines(store, companyId, rate)) {
        items.append(presentLine(line));
        // A line not on offer adds nothing. Two units at 1000 beside a withdrawn product give a
        // subtotal of 2000. Checkout is stricter and refuses such a cart instead of leaving the
        // line out.
        if (line.unitPrice)
            subtotal += *line.unitPrice * line.quantity;
    }
    return QJsonObject { { QStringLiteral("items"), items }, { QStringLiteral("subtotal"), numberValue(subtotal) } };
}

// The quantity a line may hold: above 0, not below the product's minimum, not above what is left.
void checkQuantity(const Line &line, double quantity)
{
    // The line must have its product, which is dereferenced without a test; callers have
    // established that before they get here. A missing or zero minimum means no lower limit.
    const double minimum = readNumber(line.product->value(QStringLiteral("minOrderQty"))).value_or(0);
    if (minimum > 0 && quantity < minimum)
        throw HttpError(422, QStringLiteral("الحدّ الأدنى للطلب ") + plain(minimum));
    // Stock is compared after the minimum. With a minimum of 6 and 4 left, no quantity passes: 5
    // fails the first test and 6 the second.
    const double available = availableFor(line);
    if (quantity > available)
        throw HttpError(422, QStringLiteral("الكمية المطلوبة أكبر من المتوفّر (%1)").arg(plain(available)));
}

// ----- credit -----

std::optional<QJsonObject> creditAccount(Store &store, const QString &companyId)
{
    // A company has at most one account, stored under its own id, so the company id serves as both
    // owner and document id.
    return store.find(platform::credit(), companyId, companyId);
}

// The balance is what the company owes, so a limit of 500 with 120 owed leaves 380, and the result
// is negative once the debt exceeds the limit. No value means that there is no account or that
// isActive is not exactly true, which differs from 0 left.
std::optional<double> availableCredit(const std::optional<QJsonObject> &account)
{
    if (!account || account->value(QStringLiteral("isActive")) != QJsonValue(true))
        return std::nullopt;
    return readNumber(account->value(QStringLiteral("creditLimit"))).value_or(0)
        - readNumber(account->value(QStringLiteral("balance"))).value_or(0);
}

// A positive delta adds debt, a negative one pays it off. Neither the limit nor isActive is looked
// at: checkout tests them beforehand, and payments and cancels must still lower the debt of an
// account that was switched off later. With no account nothing happens.
void moveBalance(Store &store, const QString &companyId, double delta)
{
    auto account = creditAccount(store, companyId);
    if (!account)
        return;
    account->insert(QStringLiteral("balance"),
        numberValue(readNumber(account->value(QStringLiteral("balance"))).value_or(0) + delta));
    store.save(platform::credit(), *account);
}

// ----- orders -----

double numberOf(const QJsonObject &order, const char *key)
{
    // A missing or unreadable field counts as 0, so the sums below need no tests of their own.
    return readNumber(order.value(QString::fromLatin1(key))).value_or(0);
}

// Derived each time and not stored, so it cannot drift from paidTotal. Amounts are doubles, so
// callers treat 0.005 or less as fully paid instead of comparing with 0.
double remainingOf(const QJsonObject &order)
{
    return numberOf(order, "grandTotal") - numberOf(order, "paidTotal");
}

// Gives the reserved stock of a confirmed or preparing order back to the store.
void releaseReserved(Store &store, const QJsonObject &order)
{
    for (const QJsonValue &v : order.value(QStringLiteral("items")).toArray()) {
        const QJsonObject item = v.toObject();
        // The product is loaded again for each item and saved before the next. Two items can be
        // variants of one product, and a copy kept from before the first save would undo it. A
        // product that is gone has no stock to correct and is skipped.
        auto product = store.find(platform::products(), QString(), text(item, QStringLiteral("productId")));
        if (!product)
            continue;
        adjustStock(*product, text(item, QStringLiteral("variantId")), 0, -numberOf(item, "quantity"));
        store.save(platform::products(), *product);
    }
}

// The reserved stock leaves the store's shelves with the driver.
void shipReserved(Store &store, const QJsonObject &order)
{
    for (const QJsonValue &v : order.value(QStringLiteral("items")).toArray()) {
        const QJsonObject item = v.toObject();
        auto product = store.find(platform::products(), QString(), text(item, QStringLiteral("productId")));
        if (!product)
            continue;
        const double quantity = numberOf(item, "quantity");
        // Both counts fall together, so the quantity open to other shops does not change at this
        // point; it already fell at checkout. Running this twice for one order would take the
        // goods out of stock twice, which advance prevents by calling it only on the step to
        // out_for_delivery.
        adjustStock(*product, text(item, QStringLiteral("variantId")), -quantity, -quantity);
        store.save(platform::products(), *product);
    }
}

// Takes the order by value and returns the saved one, which the caller must use for the new
// remainder. The amount is not checked here: the payment page has already held it to what is left.
QJsonObject recordPayment(Store &store, QJsonObject order, double paid, const QString &method)
{
    const double paidTotal = numberOf(order, "paidTotal") + paid;
    order.insert(QStringLiteral("paidTotal"), numberValue(paidTotal));
    // The half-hundredth allowance absorbs rounding in doubles: 99.996 paid of 100 counts as
    // "paid", since 100.001 >= 100, while 40 of 100 is "partial".
    order.insert(QStringLiteral("paymentStatus"),
        paidTotal + 0.005 >= numberOf(order, "grandTotal") ? QStringLiteral("paid") : QStringLiteral("partial"));
    QJsonArray payments = order.value(QStringLiteral("payments")).toArray();
    payments.append(QJsonObject { { QStringLiteral("method"), method }, { QStringLiteral("amount"), numberValue(paid) },
        { QStringLiteral("paidAt"), isoTime(store.now()) } });
    order.insert(QStringLiteral("payments"), payments);
    // An account order put its whole total on the balance at checkout, so each payment takes its
    // part off again. Gateway orders never touched the balance and must not lower it.
    if (text(order, QStringLiteral("paymentMethod")) == QLatin1String("on_account"))
        moveBalance(store, text(order, QStringLiteral("companyId")), -paid);
    return store.save(platform::orders(), order);
}

// Moves an order one step along its road, as the platform's staff would.
QJsonObject advance(Store &store, QJsonObject order)
{
    const QString status = text(order, QStringLiteral("status"));
    const qsizetype at = kSteps.indexOf(status);
    // Also refuses "canceled", whose index is -1 because it is not in kSteps. A delivered order
    // stops here: the last step, received, belongs to the shop's receipt route, which also books
    // the goods into a warehouse.
    if (at < 0 || at >= kSteps.indexOf(QStringLiteral("delivered")))
        throw HttpError(409, QStringLiteral("لا يمكن نقل طلب بحالة %1").arg(status));
    const QString next = kSteps.at(at + 1);
    order.insert(QStringLiteral("status"), next);
    // The same index picks the time field. From confirmed, at is 0, so the order becomes preparing
    // and preparedAt is stamped.
    order.insert(QString::fromLatin1(kStepTimes[at + 1]), isoTime(store.now()));
    QJsonObject delivery = order.value(QStringLiteral("delivery")).toObject();
    // The order's delivery record has its own status words, and only two steps change them. Moving
    // to preparing leaves it at pending.
    if (next == QLatin1String("out_for_delivery")) {
        shipReserved(store, order);
        delivery.insert(QStringLiteral("status"), QStringLiteral("in_transit"));
    } else if (next == QLatin1String("delivered")) {
        delivery.insert(QStringLiteral("status"), QStringLiteral("delivered"));
    }
    order.insert(QStringLiteral("delivery"), delivery);
    return store.save(platform::orders(), order);
}

// Uses the Host header, so the payment link points to the address and port the client used to
// reach this server. Without that header it falls back to the loopback address with no port.
QString absoluteBase(const Context &ctx)
{
    QString host = QString::fromLatin1(ctx.request().header("host")).trimmed();
    if (host.isEmpty())
        host = QStringLiteral("127.0.0.1");
    return QStringLiteral("http://") + host;
}

// ----- the payment page -----

QString escapeHtml(const QString &text)
{
    return text.toHtmlEscaped();
}

// The title is escaped here, but body is inserted as ready markup, so callers must escape any
// stored text they put in it.
Reply page(int status, const QString &title, const QString &body)
{
    Reply reply;
    reply.status = status;
    reply.contentType = "text/html; charset=utf-8";
    // The two-argument arg fills both places in one pass. With chained calls, a "%2" inside the
    // title would be taken for a placeholder and replaced by the body.
    reply.body = QStringLiteral("<!doctype html><html lang=\"ar\" dir=\"rtl\"><head><meta charset=\"utf-8\">"
                                "<title>%1</title></head><body><h1>%1</h1>%2</body></html>")
                     .arg(escapeHtml(title), body)
                     .toUtf8();
    return reply;
}

// Reads "amount" from a form-encoded body. No value means the field is absent or blank, which the
// caller takes as "pay all that is left"; a value that is not a finite number above 0 is refused
// with 422. The first amount field decides.
std::optional<double> formAmount(const QByteArray &body)
{
    for (const QByteArray &pair : body.split('&')) {
        const qsizetype eq = pair.indexOf('=');
        if (eq < 0 || pair.left(eq) != "amount")
            continue;
        QByteArray value = pair.mid(eq + 1);
        // In form encoding a plus sign stands for a space, while a real plus arrives as %2B. The
        // replacement must come before percent decoding, or the decoded plus would be turned into
        // a space too.
        value.replace('+', ' ');
        const QString text = QUrl::fromPercentEncoding(value).trimmed();
        if (text.isEmpty())
            return std::nullopt;
        bool ok = false;
        const double n = text.toDouble(&ok);
        if (!ok || !std::isfinite(n) || n <= 0)
            throw HttpError(422, QStringLiteral("مبلغ غير صالح"));
        return n;
    }
    return std::nullopt;
}

} // namespace

void registerPlatformStoreRoutes(Api &api)
{
    const Access who = Access::management();
    const std::map<QString, QString> orderScope { { QStringLiteral("id"), platform::orders() } };

    api.get(QStringLiteral("/me/platform-store/catalog"), who, [](Context &ctx) {
        requireStoreEnabled(ctx);
        Store &store = ctx.store();
        // Read once per request, so every product in the list is priced at the same rate. The same
        // value goes to the listing test and to the price shown.
        const std::optional<double> rate = platformRate(store);
        // Trimmed and folded once here, the way matches folds the product's fields. A search of
        // nothing but spaces counts as no search.
        const QString search = foldForSearch(ctx.query(QStringLiteral("search")).value_or(QString()).trimmed());
        const QString category = ctx.query(QStringLiteral("categoryId")).value_or(QString());
        QJsonArray out;
        for (const QJsonObject &product : store.all(platform::products(), QString())) {
            if (storeListingReason(product, rate))
                continue;
            if (!category.isEmpty() && text(product, QStringLiteral("categoryId")) != category)
                continue;
            if (!search.isEmpty() && !matches(product, search))
                continue;
            out.append(presentProduct(store, product, rate));
        }
        return Reply::json(out);
    });

    api.get(QStringLiteral("/me/platform-store/catalog/categories"), who, [](Context &ctx) {
        requireStoreEnabled(ctx);
        QJsonArray out;
        for (const QJsonObject &category : ctx.store().all(platform::categories(), QString()))
            out.append(QJsonObject { { QStringLiteral("id"), category.value(QStringLiteral("id")) },
                { QStringLiteral("name"), category.value(QStringLiteral("name")) },
                { QStringLiteral("sortOrder"), category.value(QStringLiteral("sortOrder")) } });
        return Reply::json(out);
    });

    api.get(QStringLiteral("/me/platform-store/catalog/{id}"), who, [](Context &ctx) {
        requireStoreEnabled(ctx);
        const std::optional<double> rate = platformRate(ctx.store());
        const QJsonObject product = offeredProduct(ctx.store(), ctx.param(QStringLiteral("id")), rate);
        return Reply::json(presentProduct(ctx.store(), product, rate));
    });

    api.get(QStringLiteral("/me/platform-store/cart"), who, [](Context &ctx) {
        requireStoreEnabled(ctx);
        return Reply::json(presentCart(ctx.store(), ctx.companyId()));
    });

    // The same product and variant again adds to its line: a cart holds each once.
    api.post(QStringLiteral("/me/platform-store/cart/items"), who, [](Context &ctx) {
        requireStoreEnabled(ctx);
        Store &store = ctx.store();
        const QJsonObject body = ctx.body();
        const std::optional<double> rate = platformRate(store);
        const QString productId = requiredText(body, QStringLiteral("productId"), QStringLiteral("المنتج"));
        const QJsonObject product = offeredProduct(store, productId, rate);
        const QString variantId
            = optionalText(body, QStringLiteral("variantId"), QStringLiteral("المتغيّر")).value_or(QString());
        // A product with variants keeps its stock per variant, so a line without one would have
        // nothing to reserve against. The test below covers the other direction: a variant id the
        // product does not have, including any id sent for a product without variants.
        if (hasVariants(product) && variantId.isEmpty())
            throw HttpError(422, QStringLiteral("اختر متغيّراً"));
        if (!variantId.isEmpty() && !variantOf(product, variantId))
            throw HttpError(404, QStringLiteral("المتغيّر غير موجود"));
        const double quantity
            = requiredNumber(body, QStringLiteral("quantity"), QStringLiteral("الكمية"), 0, /*positive=*/true);

        // A match needs both ids to be equal, so two sizes of one product stay separate lines. A
        // line stored without a variant holds null, which the comparison expects text to read as
        // an empty string.
        std::optional<QJsonObject> existing;
        for (const QJsonObject &item : store.all(platform::cartItems(), ctx.companyId())) {
            if (text(item, QStringLiteral("productId")) == productId
                && text(item, QStringLiteral("variantId")) == variantId)
                existing = item;
        }
        // A new line starts at quantity 0, so the addition below serves both cases. It has no id
        // yet, which is why existing, and not the item, decides between save and insert.
        QJsonObject item = existing.value_or(QJsonObject { { QStringLiteral("productId"), productId },
            { QStringLiteral("variantId"), variantId.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(variantId) },
            { QStringLiteral("quantity"), 0 } });
        const double total = readNumber(item.value(QStringLiteral("quantity"))).value_or(0) + quantity;
        item.insert(QStringLiteral("quantity"), numberValue(total));
        // The combined quantity is checked, not just what was added: with 3 in the cart, 2 more
        // and 4 left, the total of 5 is refused. This comes before the write, so a refusal leaves
        // the old line as it was.
        checkQuantity(lineOf(store, item, rate), total);
        if (existing)
            store.save(platform::cartItems(), item);
        else
            store.insert(platform::cartItems(), ctx.companyId(), item);
        // 201 only when a new line was made; adding to an existing one answers 200. The body is
        // the whole cart either way.
        return Reply::json(presentCart(store, ctx.companyId()), existing ? 200 : 201);
    });

    api.patch(QStringLiteral("/me/platform-store/cart/items/{id}"), who,
        [](Context &ctx) {
            requireStoreEnabled(ctx);
            Store &store = ctx.store();
            QJsonObject item = store.require(platform::cartItems(), ctx.companyId(), ctx.param(QStringLiteral("id")));
            const double quantity = requiredNumber(
                ctx.body(), QStringLiteral("quantity"), QStringLiteral("الكمية"), 0, /*positive=*/true);
            const Line line = lineOf(store, item, platformRate(store));
            // Comes before checkQuantity because a line with a unit price is sure to have its
            // product, which that check dereferences. Unlike adding, the quantity sent here
            // replaces the old one.
            if (!line.unitPrice)
                throw HttpError(422, QStringLiteral("هذا المنتج غير معروض للبيع حالياً"));
            checkQuantity(line, quantity);
            item.insert(QStringLiteral("quantity"), numberValue(quantity));
            store.save(platform::cartItems(), item);
            return Reply::json(presentCart(store, ctx.companyId()));
        },
        { { QStringLiteral("id"), platform::cartItems() } });

    api.del(QStringLiteral("/me/platform-store/cart/items/{id}"), who,
        [](Context &ctx) {
            requireStoreEnabled(ctx);
            ctx.store().remove(platform::cartItems(), ctx.param(QStringLiteral("id")));
            return Reply::json(QJsonObject {
                { QStringLiteral("id"), ctx.param(QStringLiteral("id")) }, { QStringLiteral("deleted"), true } });
        },
        { { QStringLiteral("id"), platform::cartItems() } });

    api.get(QStringLiteral("/me/platform-store/credit"), who, [](Context &ctx) {
        requireStoreEnabled(ctx);
        const auto account = creditAccount(ctx.store(), ctx.companyId());
        QJsonObject out;
        // With no account, the reply has account null and no creditLimit or balance keys. An
        // inactive account is shown with its figures, yet available is null for both cases.
        if (account) {
            QJsonObject shown;
            for (const char *key : { "id", "isActive", "creditLimit", "balance", "updatedAt" })
                shown.insert(QString::fromLatin1(key), account->value(QString::fromLatin1(key)));
            out.insert(QStringLiteral("account"), shown);
            out.insert(QStringLiteral("creditLimit"), account->value(QStringLiteral("creditLimit")));
            out.insert(QStringLiteral("balance"), account->value(QStringLiteral("balance")));
        } else {
            out.insert(QStringLiteral("account"), QJsonValue::Null);
        }
        out.insert(QStringLiteral("available"), amount(availableCredit(account)));
        return Reply::json(out);
    });

    api.post(QStringLiteral("/me/platform-store/checkout"), who, [](Context &ctx) {
        requireStoreEnabled(ctx);
        Store &store = ctx.store();
        const QJsonObject body = ctx.body();
        const QString method = codeField(body, QStringLiteral("paymentMethod"), kPaymentMethods,
            QStringLiteral("طريقة الدفع"), QStringLiteral("cash_on_delivery"));
        const std::optional<double> rate = platformRate(store);
        // Prices and stock are read again now, not taken from when the items were added, so a
        // change since then applies to the order or stops it.
        const std::vector<Line> lines = cartLines(store, ctx.companyId(), rate);
        if (lines.empty())
            throw HttpError(422, QStringLiteral("السلة فارغة"));

        QJsonArray items;
        double subtotal = 0;
        for (const Line &line : lines) {
            // One line that is no longer on sale stops the whole checkout. This loop only checks
            // and collects, so a refusal on a later line has not reserved anything for the earlier
            // ones.
            if (!line.product || !line.unitPrice)
                throw HttpError(422,
                    QStringLiteral("لم يعد المنتج «%1» معروضاً للبيع؛ احذفه من السلة")
                        .arg(line.product ? text(*line.product, QStringLiteral("name")) : QStringLiteral("—")));
            // Another shop may have reserved the stock since this line was saved, so the stored
            // quantity has to pass the check again.
            checkQuantity(line, line.quantity);
            const double lineTotal = *line.unitPrice * line.quantity;
            subtotal += lineTotal;
            // Name, label, sku and price are copied into the order, so later edits to the shared
            // product do not change what was bought. The receipt route later uses this unitPrice
            // as the cost price.
            items.append(QJsonObject { { QStringLiteral("productId"), line.item.value(QStringLiteral("productId")) },
                { QStringLiteral("variantId"), line.item.value(QStringLiteral("variantId")) },
                { QStringLiteral("nameSnapshot"), line.product->value(QStringLiteral("name")) },
                { QStringLiteral("variantLabel"),
                    line.variant ? QJsonValue(sharedVariantLabel(*line.variant)) : QJsonValue(QJsonValue::Null) },
                { QStringLiteral("sku"),
                    line.variant ? line.variant->value(QStringLiteral("sku"))
                                 : line.product->value(QStringLiteral("sku")) },
                { QStringLiteral("unitPrice"), numberValue(*line.unitPrice) },
                { QStringLiteral("quantity"), numberValue(line.quantity) },
                { QStringLiteral("lineTotal"), numberValue(lineTotal) } });
        }
        const double fee = readNumber(storeSettings(store).value(QStringLiteral("deliveryFee"))).value_or(0);
        const double grandTotal = subtotal + fee;
        // Account orders need credit for the whole total, delivery included. With 500 available, a
        // subtotal of 480 and a fee of 25, the order comes to 505 and is refused, though the goods
        // alone would fit.
        if (method == QLatin1String("on_account")) {
            const auto available = availableCredit(creditAccount(store, ctx.companyId()));
            if (!available)
                throw HttpError(422, QStringLiteral("حساب الآجل غير مفعَّل لشركتك"));
            if (*available + 0.005 < grandTotal)
                throw HttpError(422,
                    QStringLiteral("الائتمان المتاح (%1 ل.س) لا يكفي لإجمالي الطلب مع رسوم التوصيل (%2 ل.س)")
                        .arg(plain(*available), plain(grandTotal)));
            // The debt is booked in full at checkout. Payments then take it down bit by bit, and a
            // cancel removes whatever is still unpaid.
            moveBalance(store, ctx.companyId(), grandTotal);
        }

        for (const Line &line : lines) {
            // Reads the product anew instead of using line.product. When two lines are variants of
            // one product, the copy in the second line predates the first line's reservation, and
            // saving it would wipe that out. The loop above has already refused a cart with a
            // missing product, so there is a value to dereference.
            QJsonObject product
                = *store.find(platform::products(), QString(), text(line.item, QStringLiteral("productId")));
            // Only the reserved count goes up; stockQty stays until the order is shipped. A cancel
            // can therefore undo this by lowering that one count.
            adjustStock(product, text(line.item, QStringLiteral("variantId")), 0, line.quantity);
            store.save(platform::products(), product);
            store.remove(platform::cartItems(), text(line.item, QStringLiteral("id")));
        }

        // The counter is padded to six digits, so 42 gives PS-000042; a longer number is kept
        // whole. It is drawn after all checks on the cart and credit, so those refusals use up no
        // number.
        QJsonObject order { { QStringLiteral("orderNumber"),
                                QStringLiteral("PS-%1").arg(store.nextCounter(QStringLiteral("platform_store_order")),
                                    6, 10, QLatin1Char('0')) },
            { QStringLiteral("status"), QStringLiteral("confirmed") }, { QStringLiteral("paymentMethod"), method },
            { QStringLiteral("paymentStatus"), QStringLiteral("unpaid") }, { QStringLiteral("items"), items },
            { QStringLiteral("subtotal"), numberValue(subtotal) }, { QStringLiteral("deliveryFee"), numberValue(fee) },
            { QStringLiteral("grandTotal"), numberValue(grandTotal) }, { QStringLiteral("paidTotal"), 0 },
            { QStringLiteral("payments"), QJsonArray() },
            { QStringLiteral("delivery"), QJsonObject { { QStringLiteral("status"), QStringLiteral("pending") } } },
            { QStringLiteral("cancelReason"), QJsonValue::Null }, { QStringLiteral("placedById"), ctx.userId() } };
        // These fields are optional, and blank or space-only text is stored as null, so a reader
        // has one form of "not given" to handle.
        for (const char *key : { "deliveryAddress", "contactName", "contactPhone", "note" }) {
            const auto value = optionalText(body, QString::fromLatin1(key), QString::fromLatin1(key));
            const QString trimmed = value.value_or(QString()).trimmed();
            order.insert(
                QString::fromLatin1(key), trimmed.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(trimmed));
        }
        // Every step time exists as null from the start, so clients see the same keys at each
        // stage. confirmedAt must be set after this loop, which would otherwise clear it; an order
        // is born confirmed, with no separate step for it.
        for (const char *key : kStepTimes)
            order.insert(QString::fromLatin1(key), QJsonValue::Null);
        order.insert(QStringLiteral("canceledAt"), QJsonValue::Null);
        order.insert(QStringLiteral("confirmedAt"), isoTime(store.now()));
        return Reply::json(store.insert(platform::orders(), ctx.companyId(), order), 201);
    });

    api.get(QStringLiteral("/me/platform-store/orders"), who, [](Context &ctx) {
        requireStoreEnabled(ctx);
        const QString status = ctx.query(QStringLiteral("status")).value_or(QString());
        std::vector<QJsonObject> orders = ctx.store().all(platform::orders(), ctx.companyId());
        QJsonArray out;
        // Walks backwards, so the reply is in the reverse of the store's own order. An unknown
        // status in the query gives an empty list, not an error.
        for (auto it = orders.rbegin(); it != orders.rend(); ++it) {
            if (status.isEmpty() || text(*it, QStringLiteral("status")) == status)
                out.append(*it);
        }
        return Reply::json(out);
    });

    api.get(
        QStringLiteral("/me/platform-store/orders/{id}"), who,
        [](Context &ctx) {
            requireStoreEnabled(ctx);
            return Reply::json(
                ctx.store().require(platform::orders(), ctx.companyId(), ctx.param(QStringLiteral("id"))));
        },
        orderScope);

    api.post(
        QStringLiteral("/me/platform-store/orders/{id}/cancel"), who,
        [](Context &ctx) {
            requireStoreEnabled(ctx);
            Store &store = ctx.store();
            QJsonObject order = store.require(platform::orders(), ctx.companyId(), ctx.param(QStringLiteral("id")));
            // Narrower than advance's road: once the platform has started preparing, the shop can
            // no longer cancel. A second cancel is refused here too, so stock and credit are never
            // given back twice.
            if (text(order, QStringLiteral("status")) != QLatin1String("confirmed"))
                throw HttpError(409, QStringLiteral("لا يمكن إلغاء الطلب بعد بدء التجهيز"));
            releaseReserved(store, order);
            // Only the unpaid part is taken off, as recordPayment has already taken off the rest.
            // For a total of 100 with 30 paid, the balance moved +100, then -30, and now -70,
            // which ends at 0.
            if (text(order, QStringLiteral("paymentMethod")) == QLatin1String("on_account"))
                moveBalance(store, ctx.companyId(), -remainingOf(order));
            order.insert(QStringLiteral("status"), QStringLiteral("canceled"));
            order.insert(QStringLiteral("canceledAt"), isoTime(store.now()));
            QJsonObject delivery = order.value(QStringLiteral("delivery")).toObject();
            delivery.insert(QStringLiteral("status"), QStringLiteral("canceled"));
            order.insert(QStringLiteral("delivery"), delivery);
            return Reply::json(store.save(platform::orders(), order));
        },
        orderScope);

    api.post(
        QStringLiteral("/me/platform-store/orders/{id}/pay"), who,
        [](Context &ctx) {
            requireStoreEnabled(ctx);
            Store &store = ctx.store();
            const QJsonObject order
                = store.require(platform::orders(), ctx.companyId(), ctx.param(QStringLiteral("id")));
            const QString method
                = codeField(ctx.body(), QStringLiteral("method"), kGateways, QStringLiteral("بوابة الدفع"));
            if (text(order, QStringLiteral("status")) == QLatin1String("canceled"))
                throw HttpError(409, QStringLiteral("الطلب ملغى"));
            if (text(order, QStringLiteral("paymentMethod")) == QLatin1String("cash_on_delivery"))
                throw HttpError(409, QStringLiteral("هذا الطلب يُدفع نقداً عند التسليم"));
            const double remaining = remainingOf(order);
            if (remaining <= 0.005)
                throw HttpError(409, QStringLiteral("لا يوجد مبلغ متبقٍّ للدفع"));
            const QString token = randomToken();
            // The token is the session's id and is all the payment page gets in its link. The
            // session is stored under no company and carries companyId itself, because the page
            // has no signed-in user to take it from. No payment is recorded yet.
            store.insert(platform::paySessions(), QString(),
                QJsonObject { { QStringLiteral("id"), token },
                    { QStringLiteral("orderId"), order.value(QStringLiteral("id")) },
                    { QStringLiteral("companyId"), ctx.companyId() }, { QStringLiteral("method"), method } });
            // This amount is what is left at this moment. The session does not store it, and the
            // page works it out again, so a payment made in between is taken into account.
            QJsonObject out { { QStringLiteral("orderId"), order.value(QStringLiteral("id")) },
                { QStringLiteral("method"), method }, { QStringLiteral("amount"), numberValue(remaining) } };
            const QJsonObject settings = storeSettings(store);
            // Tests may have the outside service answer with an address of their choosing.
            const QJsonValue override = settings.value(QStringLiteral("redirectUrlOverride"));
            if (override.isString())
                out.insert(QStringLiteral("redirectUrl"), override);
            else if (settings.value(QStringLiteral("omitPayRedirect")) != QJsonValue(true))
                out.insert(QStringLiteral("redirectUrl"), absoluteBase(ctx) + QStringLiteral("/store-pay/") + token);
            return Reply::json(out);
        },
        orderScope);

    // Goods received go into the chosen (else the default) warehouse of the company, as copies of
    // the shared products made by the one adoption routine.
    api.post(
        QStringLiteral("/me/platform-store/orders/{id}/confirm-receipt"), who,
        { { QStringLiteral("companyWarehouseId"), QStringLiteral("warehouses") } },
        [](Context &ctx) {
            requireStoreEnabled(ctx);
            Store &store = ctx.store();
            QJsonObject order = store.require(platform::orders(), ctx.companyId(), ctx.param(QStringLiteral("id")));
            const QString status = text(order, QStringLiteral("status"));
            // Tested before the general case so a repeated confirmation gets its own message. It
            // also stops a second receipt from adding the same goods to the warehouse again.
            if (status == QLatin1String("received"))
                throw HttpError(409, QStringLiteral("تم تأكيد استلام هذا الطلب من قبل"));
            if (status != QLatin1String("delivered"))
                throw HttpError(409, QStringLiteral("لا يمكن تأكيد الاستلام قبل التسليم"));
            QString warehouseId
                = optionalText(ctx.body(), QStringLiteral("companyWarehouseId"), QStringLiteral("المستودع"))
                      .value_or(QString());
            if (!warehouseId.isEmpty()) {
                // Makes sure the chosen warehouse is one of this company's before any stock moves;
                // the returned document is not needed.
                store.require(QStringLiteral("warehouses"), ctx.companyId(), warehouseId);
            } else {
                const std::vector<QJsonObject> warehouses = store.all(QStringLiteral("warehouses"), ctx.companyId());
                // The first warehouse marked as default wins, since the id is no longer empty for
                // the rest. With none marked, the first in the list is used, and with no warehouse
                // at all the receipt is refused before any stock moves.
                for (const QJsonObject &w : warehouses) {
                    if (warehouseId.isEmpty() && w.value(QStringLiteral("isDefault")) == QJsonValue(true))
                        warehouseId = text(w, QStringLiteral("id"));
                }
                if (warehouseId.isEmpty() && !warehouses.empty())
                    warehouseId = text(warehouses.front(), QStringLiteral("id"));
                if (warehouseId.isEmpty())
                    throw HttpError(422, QStringLiteral("لا يوجد مستودع لإيداع الكميات"));
            }
            const QString orderNumber = text(order, QStringLiteral("orderNumber"));
            for (const QJsonValue &v : order.value(QStringLiteral("items")).toArray()) {
                const QJsonObject item = v.toObject();
                auto shared = store.find(platform::products(), QString(), text(item, QStringLiteral("productId")));
                if (!shared)
                    continue;
                const QString sharedVariant = text(item, QStringLiteral("variantId"));
                AdoptOptions options;
                // Adoption is asked for just the ordered variant, and the result is looked up
                // under that same id. For a product without variants the id is empty in both
                // places.
                options.variantIds = QStringList { sharedVariant };
                // The cost is the lira price frozen in the order, not the shared product's price
                // today, which may have moved since checkout.
                options.costPrice = readNumber(item.value(QStringLiteral("unitPrice")));
                const Adoption adoption = adoptSharedProduct(ctx, *shared, options);
                const auto variant = adoption.variants.find(sharedVariant);
                if (variant == adoption.variants.end())
                    continue;
                // The quantity goes in as a positive change to the company's own copy of the
                // variant. The platform's stock is not touched here; it fell when the order was
                // shipped. The order id and number tie the movement back to its order.
                moveStock(ctx,
                    StockChange { variant->second, warehouseId, numberOf(item, "quantity"), QStringLiteral("receipt"),
                        QStringLiteral("استلام طلب متجر المنصة ") + orderNumber,
                        QJsonObject { { QStringLiteral("platformOrderId"), order.value(QStringLiteral("id")) } } });
            }
            // The status changes only after every item has been booked, so an error thrown on the
            // way leaves this save undone. receivedWarehouseId records the warehouse really used,
            // including one picked by default.
            order.insert(QStringLiteral("status"), QStringLiteral("received"));
            order.insert(QStringLiteral("receivedAt"), isoTime(store.now()));
            order.insert(QStringLiteral("receivedWarehouseId"), warehouseId);
            return Reply::json(store.save(platform::orders(), order));
        },
        orderScope);
}

void registerPlatformStorePayPages(Api &pages)
{
    // Turns the token in the link into its session and order. The company comes from the session,
    // since these pages are open to anyone and have no company of their own. Both routes below
    // capture this lambda by value: it is a local that is gone by the time a request arrives.
    auto sessionOrder = [](Context &ctx) {
        auto session = ctx.store().find(platform::paySessions(), QString(), ctx.param(QStringLiteral("token")));
        if (!session)
            throw HttpError(404, QStringLiteral("رابط الدفع غير صالح"));
        auto order = ctx.store().find(
            platform::orders(), text(*session, QStringLiteral("companyId")), text(*session, QStringLiteral("orderId")));
        if (!order)
            throw HttpError(404, QStringLiteral("الطلب غير موجود"));
        return std::pair { *session, *order };
    };

    pages.get(QStringLiteral("/store-pay/{token}"), Access::anyone(), [sessionOrder](Context &ctx) {
        try {
            const auto [session, order] = sessionOrder(ctx);
            const double remaining = remainingOf(order);
            QString body = QStringLiteral("<p>الطلب: <bdi>%1</bdi></p>")
                               .arg(escapeHtml(text(order, QStringLiteral("orderNumber"))));
            // Opening the page changes nothing; it shows either the paid notice or a form that
            // posts back to the same address. The form sends no amount field, so its button pays
            // all that is left.
            if (remaining <= 0.005) {
                body += QStringLiteral("<p id=\"paid\">مدفوع بالكامل</p>");
            } else {
                // Both %1 marks are filled by the one arg call, so the amount in the text and the
                // one on the button are the same.
                body += QStringLiteral("<p>المتبقّي: <bdi id=\"remaining\">%1</bdi> ل.س</p>"
                                       "<form method=\"post\"><button type=\"submit\">ادفع %1 ل.س</button></form>")
                            .arg(plain(remaining));
            }
            return page(200, QStringLiteral("بوابة الدفع"), body);
        } catch (const HttpError &e) {
            return page(e.status, e.message, QString());
        }
    });

    // Records the remaining amount (or the smaller "amount" of the form), never more.
    pages.post(QStringLiteral("/store-pay/{token}"), Access::anyone(), [sessionOrder](Context &ctx) {
        try {
            const auto [session, order] = sessionOrder(ctx);
            // Worked out from the order as stored now, so posting the same form again after full
            // payment meets the 409 below and records nothing. The session is kept, so one link
            // can take several parts: 40 of 100 first, then the remaining 60.
            const double remaining = remainingOf(order);
            if (text(order, QStringLiteral("status")) == QLatin1String("canceled"))
                throw HttpError(409, QStringLiteral("الطلب ملغى"));
            if (remaining <= 0.005)
                throw HttpError(409, QStringLiteral("لا يوجد مبلغ متبقٍّ للدفع"));
            const double paid = formAmount(ctx.request().body).value_or(remaining);
            // The same allowance as in the paid test, so an amount typed from a rounded figure is
            // not refused for a tiny excess.
            if (paid > remaining + 0.005)
                throw HttpError(422, QStringLiteral("المبلغ أكبر من المتبقّي"));
            const QJsonObject saved = recordPayment(ctx.store(), order, paid, text(session, QStringLiteral("method")));
            // The remainder comes from the saved order that recordPayment returned; the order read
            // above still has the old paidTotal.
            return page(200, QStringLiteral("تم الدفع"),
                QStringLiteral("<p>دُفع <bdi>%1</bdi> ل.س. المتبقّي: <bdi id=\"remaining\">%2</bdi> ل.س</p>")
                    .arg(plain(paid), plain(remainingOf(saved))));
        } catch (const HttpError &e) {
            Reply refused = page(e.status, e.message, QString());
            return refused;
        }
    });
}

void registerPlatformStoreControlRoutes(Api &controlApi)
{
    const Access open = Access::anyone();

    // {"status": "preparing" | "out_for_delivery" | "delivered"}: moves the order step by step up
    // to that status, with each step's effects.
    controlApi.post(QStringLiteral("/platform-store/orders/{id}/advance"), open, [](Context &ctx) {
        // Looked up by id alone, as these control routes act for the platform and not for one
        // company.
        auto found = ctx.store().findAnywhere(platform::orders(), ctx.param(QStringLiteral("id")));
        if (!found)
            throw HttpError(404, msg::notFound());
        QJsonObject order = *found;
        const QString target = text(ctx.body(), QStringLiteral("status"));
        const qsizetype want = kSteps.indexOf(target);
        // confirmed has index 0 and an unknown word gives -1, so both fall below 1; received lies
        // past delivered. Only the three steps advance can reach are left.
        if (want < 1 || want > kSteps.indexOf(QStringLiteral("delivered")))
            throw HttpError(400, QStringLiteral("give \"status\": preparing, out_for_delivery or delivered"));
        // Goes through advance once per step, so a jump from confirmed to delivered still ships
        // the stock and stamps each time on the way. An order already at or past the target comes
        // back unchanged. A canceled one has index -1, so the loop enters and advance refuses it
        // with 409.
        while (kSteps.indexOf(text(order, QStringLiteral("status"))) < want)
            order = advance(ctx.store(), order);
        return Reply::json(order);
    });

    // {"count": N, "priceCurrency": "SYP" | "USD"}: N more shared products on sale, each with its own
    // small picture, in stock, spread over the categories; gives how many the store now holds.
    controlApi.post(QStringLiteral("/platform-store/products/bulk"), open, [](Context &ctx) {
        Store &store = ctx.store();
        const QJsonObject body = ctx.body();
        // The number is cut to a whole one before the range test, so 2.7 makes 2 products and 0.5
        // is refused as 0. A missing count is refused the same way.
        const int count = int(readNumber(body.value(QStringLiteral("count"))).value_or(0));
        if (count <= 0 || count > 100000)
            throw HttpError(400, QStringLiteral("give \"count\" from 1 to 100000"));
        const QString currency = body.value(QStringLiteral("priceCurrency")).toString(QStringLiteral("SYP"));
        QStringList categories;
        for (const QJsonObject &category : store.all(platform::categories(), QString()))
            categories.append(text(category, QStringLiteral("id")));
        // Drawn once per call and put into each id, so the ids of a second call differ from those
        // of the first. Names and skus restart at 1 in each call and do repeat.
        const qint64 first = store.nextCounter(QStringLiteral("platform_bulk_products"));
        for (int i = 0; i < count; ++i) {
            const QString id = QStringLiteral("pp-bulk-%1-%2").arg(first).arg(i);
            // Each channel stays between 40 and 239, which avoids near-black and near-white, and
            // the different multipliers make neighbours differ. Product 1 gets 77, 131 and 93. The
            // colours repeat after 200 products.
            const quint32 colour = (quint32(40 + (i * 37) % 200) << 16) | (quint32(40 + (i * 91) % 200) << 8)
                | quint32(40 + (i * 53) % 200);
            // Dollar prices run from 1 to 50 and lira prices from 1000 to 100750 in steps of 250,
            // then start over. They follow from the index alone, so tests can predict them:
            // product 3 costs 4 or 1750.
            const double price = currency == QLatin1String("USD") ? 1 + i % 50 : 1000 + 250 * (i % 400);
            // Other values vary by index too. Categories are dealt out in turn, every fifth
            // product has purpose "both", and every seventh, from index 0, has stock 0 while the
            // rest have 10 to 99. A list thus includes some products that are out of stock.
            QJsonObject product { { QStringLiteral("id"), id },
                { QStringLiteral("name"), QStringLiteral("منتج جملة %1").arg(i + 1) },
                { QStringLiteral("sku"), QStringLiteral("BULK-%1").arg(i + 1) },
                { QStringLiteral("barcode"), QJsonValue::Null }, { QStringLiteral("description"), QJsonValue::Null },
                { QStringLiteral("categoryId"),
                    categories.isEmpty() ? QJsonValue(QJsonValue::Null)
                                         : QJsonValue(categories.at(i % categories.size())) },
                { QStringLiteral("purpose"), i % 5 == 0 ? QStringLiteral("both") : QStringLiteral("wholesale") },
                { QStringLiteral("wholesalePrice"), price }, { QStringLiteral("wholesaleCurrency"), currency },
                { QStringLiteral("minOrderQty"), QJsonValue::Null }, { QStringLiteral("unitOfMeasure"), "piece" },
                { QStringLiteral("isActive"), true }, { QStringLiteral("variants"), QJsonArray() },
                { QStringLiteral("stockQty"), i % 7 == 0 ? 0 : 10 + i % 90 }, { QStringLiteral("reservedQty"), 0 },
                { QStringLiteral("images"),
                    QJsonArray { QJsonObject { { QStringLiteral("id"), id + QStringLiteral("-img") },
                        { QStringLiteral("url"), storePicture(store, id, colour, 32) },
                        { QStringLiteral("sortOrder"), 0 } } } } };
            store.insert(platform::products(), QString(), product);
        }
        return Reply::json(
            QJsonObject { { QStringLiteral("count"), qint64(store.all(platform::products(), QString()).size()) } });
    });

    // {"omitPayRedirect": bool, "redirectUrlOverride": text or null, "deliveryFee": number}
    controlApi.post(QStringLiteral("/platform-store/settings"), open, [](Context &ctx) {
        QJsonObject settings = storeSettings(ctx.store());
        const QJsonObject body = ctx.body();
        // Merges key by key, so settings not named in the body keep their value. A key sent as
        // null is stored as null, which is how an override is switched off.
        for (auto it = body.begin(); it != body.end(); ++it)
            settings.insert(it.key(), it.value());
        // An id shows that the document was read from the store and only needs saving. The first
        // call has none, so it gets the fixed id that storeSettings looks for and is inserted.
        if (settings.contains(QStringLiteral("id")))
            return Reply::json(ctx.store().save(platform::settings(), settings));
        settings.insert(QStringLiteral("id"), QStringLiteral("store"));
        return Reply::json(ctx.store().insert(platform::settings(), QString(), settings));
    });

    // {"companyId", "isActive", "creditLimit", "balance"} sets the company's account (made when it
    // has none); {"companyId", "remove": true} takes it away.
    controlApi.post(QStringLiteral("/platform-store/credit"), open, [](Context &ctx) {
        QJsonObject body = ctx.body();
        const QString companyId = text(body, QStringLiteral("companyId"));
        // A company's own document is filed under its own id, hence the same value twice. The
        // check comes before both branches, so neither runs for a company that does not exist.
        ctx.store().require(QStringLiteral("companies"), companyId, companyId);
        auto account = creditAccount(ctx.store(), companyId);
        if (body.value(QStringLiteral("remove")) == QJsonValue(true)) {
            // Gone for good rather than marked deleted, so a later call can make it again.
            SQLite::Statement st(ctx.store().db(), "DELETE FROM docs WHERE collection = ? AND id = ?");
            st.bind(1, platform::credit().toStdString());
            st.bind(2, companyId.toStdString());
            // The number of rows deleted tells whether there was an account; removing one that
            // does not exist answers false and is no error.
            return Reply::json(QJsonObject { { QStringLiteral("removed"), st.exec() > 0 } });
        }
        // It only says which account is meant. Left in, the merge below would write it into the
        // account document as a field.
        body.remove(QStringLiteral("companyId"));
        // A new account starts active with limit 0 and nothing owed, so a body with just
        // creditLimit is enough to open one. For an existing account the defaults are not used.
        QJsonObject doc
            = account.value_or(QJsonObject { { QStringLiteral("id"), companyId }, { QStringLiteral("isActive"), true },
                { QStringLiteral("creditLimit"), 0 }, { QStringLiteral("balance"), 0 } });
        // Values replace the old ones: a balance sent here is the new balance, not a change to it
        // as in moveBalance. Fields not sent keep what they had.
        for (auto it = body.begin(); it != body.end(); ++it)
            doc.insert(it.key(), it.value());
        if (account)
            return Reply::json(ctx.store().save(platform::credit(), doc));
        return Reply::json(ctx.store().insert(platform::credit(), companyId, doc));
    });
}

} // namespace standin
