#pragma once

#include "data/currency.h"
#include "data/database_rows.h"
#include "services/pos_cart.h"
#include "services/pos_catalog.h"
#include "services/sale_order.h"
#include "services/sale_writer.h"
#include "utils/async.h"
#include "widgets/page_task.h"
#include "widgets/scanner/barcode_scanner.h"

#include <QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QSet>
#include <QWidget>

#include <functional>
#include <optional>

class AppState;
class NewOrderLineCard;
class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QStackedLayout;
class QVBoxLayout;

namespace kit {
class UxBadge;
class UxButton;
} // namespace kit

// What the sale form takes from outside (tests give a fake camera and watch the receipt hook).
struct NewOrderHooks {
    // The scanner's camera and clock; unset: the device's camera setting.
    std::function<ScannerSetup(AppState &state)> scannerSetup;
    // Runs after a sale the server has created, with that order; unset: maybePrintNewOrderReceipt.
    std::function<QCoro::Task<>(QJsonObject order)> receipt;
};

// The full sale form of the point of sale: warehouse, customer, lines (cart, product picker, scanner,
// weighed goods, serial numbers), discount and tax, how the customer pays, and the save. It works
// from the local cache; only the customer list and the credit-limit check ask the server. A save
// writes the order to the outbox first, posts it when online and closes the page; any failure keeps
// the page with everything entered.
//
// The catalog is the till's (PosCatalogStore), shared, never read again: the cart's lines, the product
// picker and the scans take it as the store holds it. Until the store has read it (the till opened
// moments ago), the form reads only the rows it needs: the cart's products, a scanned code's, and the
// picker's page of matches.
class NewOrderScreen : public QWidget
{
    Q_OBJECT

public:
    using Line = sale_order::Line;
    using CustomerMode = sale_order::CustomerMode;
    using PaymentChoice = sale_order::PaymentChoice;

    // `initialCart`: the point of sale's cart (variant id -> quantity, in cart order); none or empty
    // opens an empty form.
    NewOrderScreen(
        AppState &state, std::optional<PosCart> initialCart, NewOrderHooks hooks = {}, QWidget *parent = nullptr);
    ~NewOrderScreen() override;

    static QString title() { return QStringLiteral("بيع جديد"); }

    bool loading() const { return m_loading; }
    bool saving() const { return m_saving; }
    const QList<Line> &lines() const { return m_lines; }
    std::optional<QString> warehouseId() const { return m_warehouseId; }
    CustomerMode customerMode() const { return m_customerMode; }
    const std::optional<QJsonObject> &customer() const { return m_customer; }
    PaymentChoice paymentChoice() const { return m_paymentChoice; }
    // The order's client reference, empty until the first save builds the order.
    QString clientRef() const { return m_clientRef; }
    sale_order::Totals totals() const;
    double debtShown() const;
    // The bottom bar's texts, top to bottom, as shown.
    QStringList bottomBarTexts() const;
    NewOrderLineCard *cardOf(const QString &variantId) const;
    // True once a save has written the order to the outbox; false when the page is gone without one.
    // It resolves after the page has closed when a save was still running then.
    SharedFuture<bool> saleWritten() const { return m_saleWritten.future(); }

    void setCustomerMode(CustomerMode mode);
    void setPaymentChoice(PaymentChoice choice);

    // Runs the checks and, when they pass, the write-ahead sale.
    PageTask<> save();
    // The lines section's two buttons.
    PageTask<> addBySearch();
    PageTask<> addByScan();
    // One scanned code, `delta` +1 or -1: the scanner's answer.
    PageTask<ScanFeedback> applyBarcodeDelta(QString code, int delta);
    PageTask<> pickExistingCustomer();
    // A chosen variant, as the product picker hands it over.
    PageTask<> addVariant(CachedVariant variant);
    PageTask<> editWeight(QString variantId);

signals:
    void loaded();
    // A save ended, whatever its outcome (also when a check refused it).
    void saveEnded();

private:
    void buildPage();
    QWidget *buildWarehouseSection();
    QWidget *buildCustomerSection();
    QWidget *buildLinesSection();
    QWidget *buildChargesSection();
    QWidget *buildPaymentSection();
    QWidget *buildBottomBar();
    PageTask<> load();
    void onStateChanged();
    void refresh();
    void syncCards();
    void refreshCustomer();
    void refreshTotals();
    void snack(const QString &text);
    std::optional<CachedProduct> productById(const QString &id) const;
    CachedProduct productFor(const CachedVariant &variant) const;
    // Keeps the products of `part` that the till's catalog does not hold, for the lines made of them.
    void keepRead(const ProductsPart &part);
    // Takes the store's catalog, when it holds one.
    void adoptStoreCatalog();
    qsizetype lineIndex(const QString &variantId) const;
    void changeQuantity(const QString &variantId, int delta);
    void removeLine(const QString &variantId);
    void onPriceEdited(const QString &variantId, const QString &text);
    PageTask<> pickSerials(CachedProduct product, CachedVariant variant, double price);
    // The form as typed, for the checks and the order.
    sale_order::SaleDraft draft() const;
    PageTask<bool> checkCreditLimit(sale_order::SaleDraft form, sale_order::SaleCheck sale);
    // The checks and the sale; true once the sale is written and the page may close.
    PageTask<bool> runSave();
    // The code's answer; none when `typed` and the code is neither a variant's nor a product's, that is
    // a name typed in the product picker's search.
    PageTask<std::optional<ScanFeedback>> applyCode(QString code, int delta, bool typed);
    QString addVariantQuick(const CachedVariant &variant, const CachedProduct &product);
    std::optional<QString> removeVariantQuick(const CachedVariant &variant);
    PageTask<std::optional<QString>> quickSaleStep(std::shared_ptr<bool> requested);
    // What the product picker and the scanner call back: the steps above, while this form lives.
    std::function<QCoro::Task<std::optional<ScanFeedback>>(QString code)> typedCodeHook();
    BarcodeScannerScreen::OnScan scanHook(int delta);
    BarcodeScannerScreen::OnQuickSale quickSaleHook(std::shared_ptr<bool> requested);

    AppState &m_state;
    std::optional<PosCart> m_initialCart;
    NewOrderHooks m_hooks;

    // The till's catalog as the store held it last (shared with the store, not a copy); empty while the
    // store holds none.
    PosCatalog m_catalog;
    // The active products read for lines while the store held no catalog (or not these yet).
    PosCatalog m_read;
    QList<CachedWarehouse> m_warehouses;
    std::optional<QString> m_warehouseId;
    std::optional<RatePair> m_rate;
    QSet<QString> m_prescriptionProductIds;
    bool m_loading = true;
    bool m_saving = false;
    // The checks of a save are running (sheets and dialogs may be open).
    bool m_checking = false;
    CustomerMode m_customerMode = CustomerMode::walkIn;
    std::optional<QJsonObject> m_customer;
    QList<Line> m_lines;
    PaymentChoice m_paymentChoice = PaymentChoice::cash;
    bool m_overrideCreditLimit = false;
    std::optional<QJsonObject> m_prescription;
    QString m_clientRef;
    Completer<bool> m_saleWritten;
    // The last sale's write, which goes on to its end whatever becomes of the page.
    SharedFuture<sale_writer::SaleResult> m_sale;
    // Variants whose price field holds text that is not a price.
    QSet<QString> m_badPrices;

    QLabel *m_onlineMark = nullptr;
    QStackedLayout *m_pages = nullptr;
    QComboBox *m_warehouse = nullptr;
    QButtonGroup *m_modes = nullptr;
    QWidget *m_customerCard = nullptr;
    QLabel *m_customerName = nullptr;
    QLabel *m_customerPhone = nullptr;
    QWidget *m_quickFields = nullptr;
    QLineEdit *m_nameField = nullptr;
    QLineEdit *m_phoneField = nullptr;
    kit::UxButton *m_addBySearch = nullptr;
    kit::UxButton *m_addByScan = nullptr;
    QLabel *m_linesHeading = nullptr;
    QLabel *m_noLines = nullptr;
    QVBoxLayout *m_cardsLayout = nullptr;
    QHash<QString, NewOrderLineCard *> m_cards;
    QLineEdit *m_discountField = nullptr;
    QLineEdit *m_taxField = nullptr;
    QButtonGroup *m_payments = nullptr;
    QWidget *m_partialBox = nullptr;
    QLabel *m_partialLabel = nullptr;
    QLineEdit *m_partialField = nullptr;
    QWidget *m_chargeRows = nullptr;
    QLabel *m_subtotalValue = nullptr;
    QWidget *m_discountRow = nullptr;
    QLabel *m_discountValue = nullptr;
    QWidget *m_taxRow = nullptr;
    QLabel *m_taxValue = nullptr;
    QLabel *m_totalValue = nullptr;
    QLabel *m_usdValue = nullptr;
    QWidget *m_debtRow = nullptr;
    kit::UxBadge *m_debtBadge = nullptr;
    QWidget *m_walkInWarning = nullptr;
    kit::UxButton *m_saveButton = nullptr;
};

// Pushes the sale form over `context` and completes when it has closed, with whether a save wrote
// the order (the point of sale keeps its cart otherwise).
QCoro::Task<bool> openNewOrderScreen(
    QWidget *context, AppState &state, std::optional<PosCart> initialCart, NewOrderHooks hooks = {});
