#pragma once

// A sale without widgets: its lines, the customer modes and payment choices, the totals, the amounts
// the cashier types, the checks a save runs in their order, and the one order sent to the server. The
// sale form and the quick sale both build their order here.

#include "data/currency.h"
#include "data/database_rows.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

class PosCart;

namespace sale_order {

enum class CustomerMode { walkIn, existing, quickNew };
enum class PaymentChoice { cash, wallet, bankTransfer, cod, partial, deferred };

inline constexpr PaymentChoice kPaymentChoices[] = { PaymentChoice::cash, PaymentChoice::wallet,
    PaymentChoice::bankTransfer, PaymentChoice::cod, PaymentChoice::partial, PaymentChoice::deferred };

struct PaymentInfo {
    QString label;
    QString subtitle;
    // A Material Icons ligature name.
    QString icon;
    // A stable name for widgets ("cash", "bank_transfer", ...).
    QString key;
};
PaymentInfo paymentInfo(PaymentChoice choice);

// One line of the sale. Quantities of weighed goods are in the product's own unit (grams stay
// grams), and `unitPrice` is the lira price of one such unit, so a line's total is price × quantity.
struct Line {
    QString productId;
    QString productName;
    QString variantId;
    std::optional<QString> variantLabel;
    QString unit = QStringLiteral("piece");
    std::optional<double> defaultQuantity;
    double unitPrice = 0;
    double quantity = 0;
    QString trackingMode = QStringLiteral("none");
    QStringList serialNumbers;

    bool isWeighted() const;
    double total() const { return unitPrice * quantity; }
    bool operator==(const Line &) const = default;
};

// A new line of `variant` of `product`, with the product's name, unit, default quantity and tracking.
Line lineFor(const CachedProduct &product, const CachedVariant &variant, double unitPrice, double quantity);

// The step of the card's minus and plus: 1, for weighed goods the default quantity, else a quarter
// kilogram or litre in the product's own unit.
double cardStep(const Line &line);
// The scanner's step: the weighed default quantity, else 1.
double scanStep(const QString &unit, std::optional<double> defaultQuantity);
// quantity + delta rounded to thousandths.
double steppedQuantity(double quantity, double delta);

// The first serial-tracked line whose serial numbers do not match its quantity rounded to a whole
// number (halves away from zero), or none.
std::optional<Line> lineMissingSerials(const QList<Line> &lines);

// A discount or tax field: empty is 0; a whole finite number of 0 or more is itself; anything else is
// refused (none), never read as 0.
std::optional<double> readCharge(const QString &text);
// A typed price or amount: a whole finite number of 0 or more, else none.
std::optional<double> readAmount(const QString &text);

struct Totals {
    double subtotal = 0;
    double discount = 0;
    double tax = 0;
    // subtotal − discount + tax, never below 0.
    double grandTotal = 0;
};
Totals computeTotals(const QList<Line> &lines, double discount, double tax);

// What the customer pays at once and what is left as debt, for a partial amount (none when its text is
// not a number, which counts as 0 here).
double paidNow(PaymentChoice choice, double grandTotal, std::optional<double> partial);
double debtShown(PaymentChoice choice, double grandTotal, std::optional<double> partial);
// The order's one payment, or none: none either when the total leaves nothing to pay.
std::optional<QJsonObject> buildPayment(PaymentChoice choice, double grandTotal, std::optional<double> partial);

struct OrderInput {
    QString clientRef;
    QString warehouseId;
    std::optional<QString> workShiftId;
    CustomerMode mode = CustomerMode::walkIn;
    // The customer record picked in the existing mode ("id", "name", "phone").
    std::optional<QJsonObject> customer;
    QString quickName;
    QString quickPhone;
    QList<Line> lines;
    Totals totals;
    PaymentChoice payment = PaymentChoice::cash;
    std::optional<double> partial;
    bool overrideCreditLimit = false;
    std::optional<QJsonObject> prescription;
};
// The order as it is stored and posted.
QJsonObject buildOrder(const OrderInput &input);

// An amount of the credit-limit dialogs: two decimals, no grouping.
QString creditAmountText(double value);

// What the sale form holds when the cashier saves, as typed.
struct SaleDraft {
    std::optional<QString> warehouseId;
    CustomerMode mode = CustomerMode::walkIn;
    std::optional<QJsonObject> customer;
    QString quickName;
    QString quickPhone;
    QList<Line> lines;
    // Lines whose price field holds text that is not a price.
    QSet<QString> badPrices;
    QString discountText;
    QString taxText;
    PaymentChoice payment = PaymentChoice::cash;
    QString partialText;
};

// The outcome of a save's checks: the first refusal's message, or the sale's sums.
struct SaleCheck {
    QString refusal;
    Totals totals;
    // The partial payment, read (only for that payment choice).
    std::optional<double> partial;
    bool passed() const { return refusal.isEmpty(); }
};
// The checks that need nothing but the form, in the order a save runs them: a warehouse, at least
// one line, the serial numbers of every serial line, the typed prices, each line's price (a finite
// amount of 0 or more) and total (a finite number), the discount, the tax, the order's total (a finite
// number), then a partial payment above 0 and below the total. Typed numbers are read whole or
// refused, never taken as 0.
SaleCheck checkSale(const SaleDraft &draft);

// Whether a line's product needs a prescription before it may be sold.
bool needsPrescription(const QList<Line> &lines, const QSet<QString> &prescriptionProductIds);

// The customer's debt after this sale: what they owe now, plus the total, less what they pay at once.
double projectedDebt(double outstanding, const SaleCheck &sale, PaymentChoice payment);

// The order of a checked draft.
OrderInput orderInput(const SaleDraft &draft, const SaleCheck &sale);

// The quick sale: a cart sold from `warehouseId` for cash, its lines priced as the point of sale prices
// them. Serial-tracked products, prescription medicines, items the cache does not hold, priced items
// without a lira price and lines or a total that are not a finite number are refused whole with their
// message.
struct QuickOrder {
    QString refusal;
    QList<Line> lines;
    bool passed() const { return refusal.isEmpty(); }
};
QuickOrder quickSaleLines(const PosCart &cart, const QList<CachedProduct> &products,
    const QHash<QString, CachedVariant> &variantsById, const std::optional<RatePair> &rate,
    const QSet<QString> &prescriptionProductIds);

// The default warehouse of the cache: the one marked default, else the first; none without any.
std::optional<QString> defaultWarehouseId(const QList<CachedWarehouse> &warehouses);

} // namespace sale_order
