/*
 * Moves a product between server JSON and the editable text fields of a form, and talks to the API
 * for loading, creating and updating. On the way in, load starts its reads together and gathers
 * them into one FormData, and fillFromProduct turns a product object into fields. On the way out,
 * buildSaveBody checks the fields and gives a body that create or update sends. Numbers stay text
 * between the two, so bad input is noticed only at the save. The functions share no mutable state;
 * what they need is passed in.
 */
#include "services/product_form.h"

#include "data/api_client.h"
#include "data/api_exception.h"
#include "format.h"
#include "utils/async.h"
#include "utils/json_text.h"

#include <QLocale>
#include <QRegularExpression>

#include <cmath>
#include <exception>

namespace product_form {

namespace {

const QString kUsd = QStringLiteral("USD");

// Null, absent and empty text all become none, while a numeric id such as 12 becomes the text
// "12".
std::optional<QString> idOrNone(const QJsonValue &value)
{
    const QString text = textForm(value);
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

bool isAbsent(const QJsonValue &value)
{
    return value.isUndefined() || value.isNull();
}

// The fallback replaces only null or absent values; an empty string from the server stays empty.
QString textOr(const QJsonValue &value, const QString &fallback)
{
    return isAbsent(value) ? fallback : textForm(value);
}

QJsonValue orNull(const std::optional<QString> &value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

// An invalid QDate is written as null, just like a missing one, so isoDay only sees real days.
QJsonValue dayOrNull(const std::optional<QDate> &day)
{
    return day && day->isValid() ? QJsonValue(isoDay(*day)) : QJsonValue(QJsonValue::Null);
}

// A typed number: none for an empty field, a refusal for text that is not a number.
struct Typed {
    // Three states: blank text is empty with no value, "12" has a value, and "abc" has neither and
    // counts as refused. Callers must rule out a refusal before they take a missing value to mean
    // an empty field.
    bool empty = false;
    std::optional<double> value;
    bool refused() const { return !empty && !value; }
};
Typed readTyped(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return { true, std::nullopt };
    return { false, readTypedNumber(trimmed) };
}

// An empty optional text is no choice.
bool chosen(const std::optional<QString> &id)
{
    return id && !id->isEmpty();
}

// The result of one of several reads awaited together: its value, or an empty one with the first
// failure kept in `firstFailure`.
template<typename T> QCoro::Task<T> settled(SharedFuture<T> future, std::exception_ptr *firstFailure)
{
    // A failure is caught here so that the caller can go on to await its other reads. The pointer
    // must stay valid until this coroutine ends; load keeps it in its own frame and awaits each
    // call at once.
    try {
        co_return co_await future;
    } catch (...) {
        // Later failures are dropped, so the one kept follows the order of awaiting, not the order
        // in which the reads failed.
        if (!*firstFailure)
            *firstFailure = std::current_exception();
    }
    co_return T {};
}

// Turns every failure into "no rate", so a form can still load without one. That is why load
// awaits it without settled.
QCoro::Task<std::optional<RatePair>> loadRate(ApiClient &api)
{
    try {
        auto request = api.currentExchangeRate();
        const QJsonObject reply = co_await std::move(request);
        co_return readRate(reply);
    } catch (...) {
        co_return std::nullopt;
    }
}

} // namespace

QString textForm(const QJsonValue &value)
{
    // Positional: 'g' would write 1e-05 into a price field.
    return json_text::textOf(value, json_text::Numbers::positional, json_text::Booleans::words);
}

QString trimDouble(double value)
{
    // The fixed three decimals guarantee a point in the text, so stripping zeros stops there and
    // never eats into the whole part: 100 gives "100.000", then "100.", then "100".
    QString text = QString::number(value, 'f', 3);
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1) == u'0')
        --end;
    text.truncate(end);
    if (text.endsWith(u'.'))
        text.chop(1);
    return text;
}

std::optional<QDate> readDay(const QJsonValue &value)
{
    if (!value.isString())
        return std::nullopt;
    // After the day the text must end or go on with "T" or a space, so "2026-03-011" does not
    // match.
    static const QRegularExpression dayAtStart(QStringLiteral("^\\s*(\\d{4})-(\\d{2})-(\\d{2})(?:$|[T ])"));
    const QRegularExpressionMatch match = dayAtStart.match(value.toString());
    if (!match.hasMatch())
        return std::nullopt;
    // The pattern checks digits only; "2026-02-30" matches it but is no real day and gives none.
    const QDate day(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    if (!day.isValid())
        return std::nullopt;
    return day;
}

CompanyPricing readCompany(const QJsonObject &company)
{
    CompanyPricing pricing;
    pricing.secondaryCurrencyEnabled = company.value(QStringLiteral("secondaryCurrencyEnabled")).toBool(false);
    // The fraction is cut off and the range limited before the cast, because converting a double
    // that int cannot hold is undefined. So 2.9 gives 2, -5 gives 0 and 3e9 gives 1000000000. A
    // missing or unreadable value keeps the default of 1.
    if (const std::optional<double> step = readNumber(company.value(QStringLiteral("sypRoundingUnit")))) {
        const double whole = std::trunc(*step);
        pricing.sypRoundingUnit = whole > 1e9 ? 1000000000 : whole < 0 ? 0 : int(whole);
    }
    pricing.defaultPricingCurrency
        = textOr(company.value(QStringLiteral("defaultPricingCurrency")), QStringLiteral("SYP"));
    return pricing;
}

std::optional<RatePair> readRate(const QJsonObject &reply)
{
    const QJsonValue current = reply.value(QStringLiteral("current"));
    if (!current.isObject())
        return std::nullopt;
    const QJsonObject rate = current.toObject();
    const std::optional<double> sell = readNumber(rate.value(QStringLiteral("sellRate")));
    const std::optional<double> buy = readNumber(rate.value(QStringLiteral("buyRate")));
    if (!sell || !buy || !isUsableRate(*sell))
        return std::nullopt;
    // RatePair takes the buying rate first; swapping the arguments would compile and silently
    // misprice.
    return RatePair(*buy, *sell);
}

// Most keys overwrite their field even when absent, with empty text, none or a default. The fields
// initialQuantity and warehouseId are not touched, as they belong to new products.
void fillFromProduct(const QJsonObject &product, ProductFields &fields)
{
    const auto value = [&product](const char *key) { return product.value(QLatin1String(key)); };
    fields.name = textForm(value("name"));
    fields.nameEn = textForm(value("nameEn"));
    fields.sku = textForm(value("sku"));
    fields.barcode = textForm(value("barcode"));
    fields.description = textForm(value("description"));
    fields.descriptionEn = textForm(value("descriptionEn"));
    fields.categoryId = idOrNone(value("categoryId"));
    fields.modelId = idOrNone(value("modelId"));
    fields.basePrice = textOr(value("basePrice"), QStringLiteral("0"));
    fields.costPrice = textForm(value("costPrice"));
    fields.pricingCurrency = textOr(value("pricingCurrency"), QStringLiteral("SYP"));
    fields.pricePinned = value("pricePinned").toBool(false);
    fields.unitOfMeasure = textOr(value("unitOfMeasure"), QStringLiteral("piece"));
    fields.trackingMode = textOr(value("trackingMode"), QStringLiteral("none"));
    const QJsonValue size = value("defaultQuantity");
    if (!isAbsent(size)) {
        fields.fixedPackage = true;
        // A size sent as text is read like typed input, and text that is not a number becomes 0,
        // shown as "0".
        const double amount = size.isDouble() ? size.toDouble() : readTypedNumber(textForm(size)).value_or(0);
        fields.packageSize = trimDouble(amount);
    }
    // Only an explicit false makes the product inactive.
    fields.active = value("isActive") != QJsonValue(false);
    fields.productionDate = readDay(value("productionDate"));
    fields.expiryDate = readDay(value("expiryDate"));
    fields.supplierId = idOrNone(value("supplierId"));
    fields.autoReorderEnabled = value("autoReorderEnabled").toBool(false);
    fields.reorderThreshold = textForm(value("reorderThreshold"));
    fields.reorderQuantity = textForm(value("reorderQuantity"));
    fields.autoReorderMode = textOr(value("autoReorderMode"), QStringLiteral("manual"));
}

// All checks run before the body is begun, so a refusal never comes with a partial body. Empty
// values leave in two ways: blank optional texts, category, model and cost price are left out,
// while package size, dates, supplier and the reorder numbers are sent as null.
SaveBody buildSaveBody(const ProductFields &fields, bool isNew)
{
    const auto refuse = [](const QString &problem) { return SaveBody { std::nullopt, problem }; };
    const QString name = fields.name.trimmed();
    if (name.size() < 2)
        return refuse(QStringLiteral("اسم المنتج مطلوب (حرفان على الأقل)"));
    // The expiry must be strictly later, so equal days are refused. With either date missing there
    // is nothing to compare.
    if (fields.productionDate && fields.expiryDate && !(*fields.expiryDate > *fields.productionDate))
        return refuse(QStringLiteral("تاريخ الانتهاء يجب أن يكون بعد تاريخ الإنتاج"));

    const Typed basePrice = readTyped(fields.basePrice);
    if (basePrice.refused())
        return refuse(QStringLiteral("السعر الأساسي غير صالح: اكتب رقماً مثل 1500 أو 2.5"));
    const Typed costPrice = readTyped(fields.costPrice);
    if (costPrice.refused())
        return refuse(QStringLiteral("سعر التكلفة غير صالح: اكتب رقماً أو اتركه فارغاً"));
    // For "piece", or without a fixed package, leftover text in packageSize neither blocks the
    // save nor reaches the body; null is sent instead.
    const bool sizedPackage = fields.unitOfMeasure != QLatin1String("piece") && fields.fixedPackage;
    const Typed packageSize = readTyped(fields.packageSize);
    if (sizedPackage && packageSize.refused())
        return refuse(QStringLiteral("حجم العلبة غير صالح: اكتب رقماً مثل 0.5"));
    const Typed threshold = readTyped(fields.reorderThreshold);
    if (threshold.refused())
        return refuse(QStringLiteral("حدّ الكمية غير صالح: اكتب رقماً أو اتركه فارغاً"));
    const Typed reorderQuantity = readTyped(fields.reorderQuantity);
    if (reorderQuantity.refused())
        return refuse(QStringLiteral("كمية الطلب من المورد غير صالحة: اكتب رقماً أو اتركها فارغة"));
    const Typed opening = readTyped(fields.initialQuantity);
    // Opening stock matters to a new product only, so unreadable text here does not stop an edit.
    if (isNew && opening.refused())
        return refuse(QStringLiteral("الكمية الأولية غير صالحة: اكتب رقماً أو اتركها فارغة"));

    QJsonObject body;
    body.insert(QStringLiteral("name"), name);
    const auto optionalText = [&body](const char *key, const QString &text) {
        const QString trimmed = text.trimmed();
        if (!trimmed.isEmpty())
            body.insert(QLatin1String(key), trimmed);
    };
    optionalText("nameEn", fields.nameEn);
    optionalText("sku", fields.sku);
    optionalText("barcode", fields.barcode);
    optionalText("description", fields.description);
    optionalText("descriptionEn", fields.descriptionEn);
    if (chosen(fields.categoryId))
        body.insert(QStringLiteral("categoryId"), *fields.categoryId);
    if (chosen(fields.modelId))
        body.insert(QStringLiteral("modelId"), *fields.modelId);
    // Refused text has already returned above, so a missing value here can only mean an empty
    // field.
    body.insert(QStringLiteral("basePrice"), basePrice.value.value_or(0));
    if (costPrice.value)
        body.insert(QStringLiteral("costPrice"), *costPrice.value);
    body.insert(QStringLiteral("pricingCurrency"), fields.pricingCurrency);
    // A pin left on after switching from dollars to lira goes out as false.
    body.insert(QStringLiteral("pricePinned"), fields.pricingCurrency == kUsd && fields.pricePinned);
    body.insert(QStringLiteral("unitOfMeasure"), fields.unitOfMeasure);
    // Any mode other than "batch" or "serial", including an unknown one from the server, is
    // written as "none".
    const bool tracked
        = fields.trackingMode == QLatin1String("batch") || fields.trackingMode == QLatin1String("serial");
    body.insert(QStringLiteral("trackingMode"), tracked ? fields.trackingMode : QStringLiteral("none"));
    body.insert(QStringLiteral("defaultQuantity"),
        sizedPackage && packageSize.value ? QJsonValue(*packageSize.value) : QJsonValue(QJsonValue::Null));
    body.insert(QStringLiteral("isActive"), fields.active);
    body.insert(QStringLiteral("productionDate"), dayOrNull(fields.productionDate));
    body.insert(QStringLiteral("expiryDate"), dayOrNull(fields.expiryDate));
    // An empty supplier id counts as no choice and becomes null, not an empty string.
    body.insert(QStringLiteral("supplierId"), orNull(chosen(fields.supplierId) ? fields.supplierId : std::nullopt));
    body.insert(QStringLiteral("autoReorderEnabled"), fields.autoReorderEnabled);
    body.insert(QStringLiteral("reorderThreshold"),
        threshold.value ? QJsonValue(*threshold.value) : QJsonValue(QJsonValue::Null));
    body.insert(QStringLiteral("reorderQuantity"),
        reorderQuantity.value ? QJsonValue(*reorderQuantity.value) : QJsonValue(QJsonValue::Null));
    body.insert(QStringLiteral("autoReorderMode"), fields.autoReorderMode);
    // A zero or negative quantity is left out without a refusal, and the warehouse is sent only
    // along with a quantity.
    if (isNew && opening.value && *opening.value > 0) {
        body.insert(QStringLiteral("initialQuantity"), *opening.value);
        if (chosen(fields.warehouseId))
            body.insert(QStringLiteral("warehouseId"), *fields.warehouseId);
    }
    return { body, {} };
}

std::optional<double> usdPreviewSyp(const QString &basePriceText, std::optional<RatePair> rate, int step)
{
    if (!rate || !isUsableRate(rate->sell))
        return std::nullopt;
    // Text that does not read as a number is priced as 0 here, although a save would refuse it
    // unless blank.
    const double price = readTypedNumber(basePriceText.trimmed()).value_or(0);
    return priceUnit(false, kUsd, rate, step, price, price).sellPriceSyp;
}

// Without a productId the product read is skipped and data.product stays none. The ApiClient is
// held by reference and must outlive the task.
QCoro::Task<FormData> load(ApiClient &api, std::optional<QString> productId)
{
    // Every read is started before the first is awaited.
    const auto categories = share(api.listCategories());
    const auto models = share(api.listModels());
    const auto colors = share(api.listColors());
    const auto sizes = share(api.listSizes());
    const auto company = share(api.myCompany());
    const auto rate = share(loadRate(api));
    const auto suppliers = share(api.listSuppliers());
    const auto warehouses = share(api.listWarehouses());
    std::optional<SharedFuture<QJsonObject>> product;
    if (productId)
        product = share(api.getProduct(*productId));

    // Shared by the settled calls below, whose order decides which failure is reported.
    std::exception_ptr failure;
    FormData data;
    data.categories = co_await settled(categories, &failure);
    data.models = co_await settled(models, &failure);
    data.colors = co_await settled(colors, &failure);
    data.sizes = co_await settled(sizes, &failure);
    data.company = readCompany(co_await settled(company, &failure));
    data.rate = co_await rate;
    data.suppliers = co_await settled(suppliers, &failure);
    data.warehouses = co_await settled(warehouses, &failure);
    if (product)
        data.product = co_await settled(*product, &failure);
    // Failed reads left default values in data; throwing here keeps them from reaching the caller
    // as if they were real empty lists.
    if (failure)
        std::rethrow_exception(failure);
    co_return data;
}

QCoro::Task<Created> create(ApiClient &api, QJsonObject body)
{
    auto request = api.createProduct(body);
    const QJsonObject reply = co_await std::move(request);
    // A reply without a usable id still counts as a successful create, so callers must handle an
    // empty id.
    co_return Created { idOrNone(reply.value(QStringLiteral("id"))) };
}

// The id and body are taken by value, so they live in the coroutine while it is suspended; api is
// only a reference and must outlast it.
QCoro::Task<> update(ApiClient &api, QString productId, QJsonObject body)
{
    auto request = api.updateProduct(productId, body);
    co_await std::move(request);
}

} // namespace product_form
