#pragma once

// The product form without widgets: the fields as typed, how a loaded product fills them and how a
// save writes them back, the company's pricing settings and rate, the lira preview of a dollar price,
// the nine reads of a load, the create and the update. The form screen keeps
// only the widgets over these.
//
// Dates are calendar days: a server date is the day its text names (year, month, day before any time
// part) and goes back as "YYYY-MM-DD"; it never passes through the local time zone, so saving an
// unchanged product never moves it by a day.

#include "data/currency.h"

#include <QCoroTask>
#include <QDate>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

class ApiClient;

namespace product_form {

// The first and last day the date fields offer.
inline const QDate kFirstDay { 2015, 1, 1 };
inline const QDate kLastDay { 2100, 1, 1 };

// Everything the user edits, as typed (numbers stay text until a save reads them).
struct ProductFields {
    QString name;
    QString nameEn;
    QString sku;
    QString barcode;
    QString description;
    QString descriptionEn;
    std::optional<QString> categoryId;
    std::optional<QString> modelId;
    QString basePrice = QStringLiteral("0");
    QString costPrice;
    // "SYP" or "USD"; anything but "USD" is treated as lira.
    QString pricingCurrency = QStringLiteral("SYP");
    // Meaningful with "USD" only.
    bool pricePinned = false;
    // "piece", "kg", "g", "l" or "ml".
    QString unitOfMeasure = QStringLiteral("piece");
    // "none", "batch" or "serial".
    QString trackingMode = QStringLiteral("none");
    bool fixedPackage = false;
    QString packageSize;
    bool active = true;
    std::optional<QDate> productionDate;
    std::optional<QDate> expiryDate;
    std::optional<QString> supplierId;
    bool autoReorderEnabled = false;
    QString reorderThreshold;
    QString reorderQuantity;
    // "manual" or "auto".
    QString autoReorderMode = QStringLiteral("manual");
    // Opening stock, new products only.
    QString initialQuantity;
    std::optional<QString> warehouseId;

    bool operator==(const ProductFields &) const = default;
};

// The company's settings the pricing card follows.
struct CompanyPricing {
    bool secondaryCurrencyEnabled = false;
    // Lira amounts are rounded to multiples of this; below 1 means two decimals.
    int sypRoundingUnit = 1;
    QString defaultPricingCurrency = QStringLiteral("SYP");

    bool operator==(const CompanyPricing &) const = default;
};

// What one load gathers: the choices of the form, the company's pricing, the rate and, when editing,
// the product as the server holds it.
struct FormData {
    QList<QJsonObject> categories;
    QList<QJsonObject> models;
    QList<QJsonObject> colors;
    QList<QJsonObject> sizes;
    CompanyPricing company;
    std::optional<RatePair> rate;
    QList<QJsonObject> suppliers;
    QList<QJsonObject> warehouses;
    std::optional<QJsonObject> product;
};

// A value as the form shows it: text as it is, a number in its shortest exact decimal form (14750.25,
// never 14750.3, and no exponent), true/false as words; absent, null and anything else empty. The
// JSON reader of Qt 6.4 keeps no trace of a written ".0": 1500.0 from the server shows as 1500.
QString textForm(const QJsonValue &value);

// Three decimals at most, trailing zeros and a trailing point dropped: 0.5 → "0.5", 2 → "2",
// 0.1234 → "0.123".
QString trimDouble(double value);

// The day a server date names: the year, month and day at the start of its text ("2026-03-01",
// "2026-03-01T22:00:00.000Z" both give 1 March). None for anything else.
std::optional<QDate> readDay(const QJsonValue &value);

CompanyPricing readCompany(const QJsonObject &company);
// The rate under "current" of the exchange-rate reply; none when it is missing, when either rate is
// not a number, or when the selling rate is not a usable rate (0, below 0, not finite).
std::optional<RatePair> readRate(const QJsonObject &reply);

// Fills `fields` from a loaded product, key by key; a "defaultQuantity" that is absent leaves the
// package choice as it was.
void fillFromProduct(const QJsonObject &product, ProductFields &fields);

// The body of a save, or the message that refuses it. The checks run in this order: the name (two
// characters at least), the order of the two dates, then every typed number (a field that holds text
// that is not a number refuses the save; an empty field keeps its meaning: base price 0, no cost
// price, no package size, no reorder threshold or quantity, no opening stock).
struct SaveBody {
    std::optional<QJsonObject> body;
    QString problem;
};
SaveBody buildSaveBody(const ProductFields &fields, bool isNew);

// The lira equivalent the pricing card shows for a dollar price typed as `basePriceText` (0 when it
// does not read as a number): the selling price of priceUnit at the selling rate, rounded by `step`.
// None without a usable rate.
std::optional<double> usdPreviewSyp(const QString &basePriceText, std::optional<RatePair> rate, int step);

// The nine reads of a load, in flight together. Fails with the first failure in the order they were
// started, after all have finished; the rate never fails (a failed read gives no rate).
QCoro::Task<FormData> load(ApiClient &api, std::optional<QString> productId);

// A create that answered: the new product's id, none when its reply carried no usable "id". Every
// failure is thrown, marked with what became of the write (a refusal, no definite answer, a 2xx whose
// answer was lost, a replay); the same body sent again after an unsure one goes under the same key,
// kept for it by the client.
struct Created {
    std::optional<QString> id;
};
QCoro::Task<Created> create(ApiClient &api, QJsonObject body);

// Writes `body` over the stored product `productId`. A refusal or a network failure is thrown.
QCoro::Task<> update(ApiClient &api, QString productId, QJsonObject body);

} // namespace product_form
