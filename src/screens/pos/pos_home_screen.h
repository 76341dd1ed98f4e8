#pragma once

#include "services/pos_cart.h"
#include "services/quick_sale.h"
#include "widgets/scanner/barcode_scanner.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class AppState;
class CategoryChipRow;
class FrameAction;
class OnlineStatusBar;
class PosProductGrid;
class ProductTile;
class QLabel;
class QLineEdit;
class QStackedLayout;
class Spinner;
class UxButton;

// Where the selling page hands over to the screens that sell; tests replace them.
struct PosHomeHooks {
    // Opens the sale form over `context` with a copy of the cart (none: an empty new order) and
    // completes when that page is closed, with whether a save there wrote the order.
    std::function<QCoro::Task<bool>(QWidget *context, AppState &state, std::optional<PosCart> initialCart)>
        openNewOrder;
    // Sells a scanned cart at once.
    std::function<QCoro::Task<QuickSaleResult>(AppState &state, PosCatalog catalog, PosCart cart)> quickSale;
    // The scanner's camera and clock (tests give a fake camera).
    std::function<ScannerSetup(AppState &state)> scannerSetup;
};

// The selling page of the point of sale: the cached catalog as a grid of tiles with a search by name
// and category chips, and a cart of variant quantities built by tapping tiles, weighing and scanning.
// Everything it shows comes from the local database, so it works the same online and offline; its
// one server-facing action is the sync button. The cart lives as long as the page and is emptied only
// by a sale: going back from the sale form without one leaves it as it was.
class PosHomeScreen : public QWidget
{
    Q_OBJECT

public:
    explicit PosHomeScreen(AppState &state, PosHomeHooks hooks = {}, QWidget *parent = nullptr);
    ~PosHomeScreen() override;

    static QString title() { return QStringLiteral("نقطة البيع"); }

    // Reads the catalog again from the database; the cart, search and category stay.
    QCoro::Task<> load();
    // Runs the application's sync, then reloads.
    QCoro::Task<> sync();
    // One scanned code applied to the cart, `step` +1 or -1: the scanner's answer.
    QCoro::Task<ScanFeedback> applyBarcodeDelta(QString code, int step);
    // Opens the continuous scanner wired to the cart; completes when it closes.
    QCoro::Task<> addByScan();
    // The tile's weigh button and variant action.
    QCoro::Task<> pickWeightFor(QString productId);
    QCoro::Task<> pickVariantForProduct(QString productId);
    // The cart bar's button and the floating "new order" button.
    QCoro::Task<> openCartOrder();
    QCoro::Task<> openEmptyOrder();

    // Sets the quantity of the product's only variant (a product with none or several is left as it is).
    void setProductQuantity(const QString &productId, double quantity);
    void addVariantQuantity(const QString &variantId, double delta);
    void setSearchText(const QString &text);
    void setCategory(std::optional<QString> categoryId);
    // Enter in the search: adds the product when the list shows exactly one, as its tile's add button.
    void addOnlyResult();

    bool loading() const { return m_loading; }
    const PosCart &cart() const { return m_cart; }
    const PosCatalog &catalog() const { return m_catalog; }
    CartSummary cartSummary() const;
    // The products shown, in order.
    QList<CachedProduct> shownProducts() const;
    // True while the filter for the text typed last has not answered (or waits for the whole catalog).
    bool searchPending() const { return m_searchRunning || (!m_complete && !m_searchText.trimmed().isEmpty()); }
    // False while the grid shows the first screen's products and the rest are still being read.
    bool catalogComplete() const { return m_complete; }
    PosProductGrid *grid() const { return m_grid; }
    QLineEdit *searchField() const { return m_search; }
    // The empty page's lines, when it is shown.
    QStringList emptyTexts() const;
    QString cartTotalText() const;
    bool cartBarShown() const;
    bool newOrderButtonShown() const;

signals:
    // A load finished and the page shows its result.
    void catalogLoaded();
    // The grid shows the result of the search typed last.
    void filterApplied();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void buildPage();
    void onStateChanged();
    void applyCatalog(PosCatalog catalog);
    void refilter(bool resetScroll);
    void showFiltered(QList<qsizetype> filtered, bool resetScroll);
    void refreshCart();
    void bindTile(ProductTile *tile, int index);
    void rebuildCategories();
    static QCoro::Task<> runSearch(QPointer<PosHomeScreen> self);
    struct QuickSaleOutcome;
    static QCoro::Task<std::optional<QString>> quickSaleStep(
        QPointer<PosHomeScreen> self, std::shared_ptr<QuickSaleOutcome> kept);

    AppState &m_state;
    PosHomeHooks m_hooks;
    PosCatalog m_catalog;
    PosCart m_cart;
    bool m_loading = true;
    // The first screen is shown from the catalog's head while the whole catalog loads.
    bool m_complete = true;
    qsizetype m_activeProducts = 0;
    QString m_searchText;
    bool m_searchRunning = false;
    bool m_addWhenFiltered = false;
    quint64 m_filterGeneration = 0;
    std::optional<QString> m_categoryId;
    QList<qsizetype> m_filtered;
    quint64 m_loadGeneration = 0;
    bool m_shownOnce = false;

    OnlineStatusBar *m_statusBar = nullptr;
    FrameAction *m_scanButton = nullptr;
    FrameAction *m_syncButton = nullptr;
    QLineEdit *m_search = nullptr;
    CategoryChipRow *m_chips = nullptr;
    QStackedLayout *m_bodyStack = nullptr;
    PosProductGrid *m_grid = nullptr;
    QWidget *m_empty = nullptr;
    QLabel *m_emptyIcon = nullptr;
    QLabel *m_emptyFirst = nullptr;
    QLabel *m_emptySecond = nullptr;
    QWidget *m_cartBar = nullptr;
    QLabel *m_cartBadge = nullptr;
    QLabel *m_cartTotal = nullptr;
    QLabel *m_cartWarning = nullptr;
    UxButton *m_cartButton = nullptr;
    UxButton *m_newOrderButton = nullptr;
    QWidget *m_gridHolder = nullptr;
};
