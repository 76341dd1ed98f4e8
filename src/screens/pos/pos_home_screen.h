#pragma once

#include "services/pos_cart.h"
#include "services/pos_catalog.h"
#include "services/quick_sale.h"
#include "widgets/page_task.h"
#include "widgets/scanner/barcode_scanner.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QWidget>

#include <atomic>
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
class QTimer;
class ScanBanner;

namespace kit {
class Spinner;
class UxButton;
} // namespace kit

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
    // Called on the worker as a name search of the whole catalog starts (tests hold it there, to end it
    // before or after the look-up of an Enter).
    std::function<void()> searchStarting;
    // Keys closer together than this come from a scanner typing a code (10 to 20 ms a key), not a person.
    // Tests that type at a scanner's pace widen it, so a loaded machine running them late is not taken
    // for a person pausing.
    int scannerKeyGapMs = 30;
};

// The selling page of the point of sale: the cached catalog as a grid of tiles with a search by name
// and category chips, and a cart of variant quantities built by tapping tiles, weighing and scanning.
// Everything it shows comes from the local database, so it works the same online and offline; its
// one server-facing action is the sync button. The cart lives as long as the page and is emptied only
// by a sale: going back from the sale form without one leaves it as it was.
//
// The catalog is the application's (PosCatalogStore): held for the session, so a page opened again has
// it at once, and followed through every sync, so an open page shows a change without a reload. Until
// the store has read it the first time, the page shows the catalog's first screen, the tiles scrolled
// to are read as they are shown, wherever in the grid, and scans and searches ask the database directly.
class PosHomeScreen : public QWidget
{
    Q_OBJECT

public:
    explicit PosHomeScreen(AppState &state, PosHomeHooks hooks = {}, QWidget *parent = nullptr);
    ~PosHomeScreen() override;

    static QString title() { return QStringLiteral("نقطة البيع"); }

    // Shows the catalog as the database holds it now (once the application's copy of it has caught up);
    // the cart, search and category stay.
    PageTask<> load();
    // Runs the application's sync, then reloads.
    PageTask<> sync();
    // One scanned code applied to the cart, `step` +1 or -1: the scanner's answer.
    PageTask<ScanFeedback> applyBarcodeDelta(QString code, int step);
    // Opens the continuous scanner wired to the cart; completes when it closes.
    PageTask<> addByScan();
    // The tile's weigh button and variant action.
    PageTask<> pickWeightFor(QString productId);
    PageTask<> pickVariantForProduct(QString productId);
    // The cart bar's button and the floating "new order" button.
    PageTask<> openCartOrder();
    PageTask<> openEmptyOrder();

    // Sets the quantity of the product's only variant (a product with none or several is left as it is).
    void setProductQuantity(const QString &productId, double quantity);
    void addVariantQuantity(const QString &variantId, double delta);
    void setSearchText(const QString &text);
    void setCategory(std::optional<QString> categoryId);
    // Enter in the search. A text that is exactly a barcode or an SKU is what a keyboard scanner typed:
    // it goes to the cart as the camera's code does (applyBarcodeDelta, +1), its answer shows over the
    // grid and the field is emptied for the next code. Any other text is a name: addOnlyResult.
    void searchEntered();
    // Adds the product when the list shows exactly one, as its tile's add button; when a text lists
    // none, says so as the camera says an unknown code, the text left selected for the next one.
    void addOnlyResult();

    bool loading() const { return m_loading; }
    const PosCart &cart() const { return m_cart; }
    const PosCatalog &catalog() const { return m_catalog; }
    CartSummary cartSummary() const;
    // The products shown, in order.
    QList<CachedProduct> shownProducts() const;
    // True while the filter for the text typed last, or the look-up of a text entered, has not answered.
    // So it is while the keys typed are still coming (their text's list waits for them to pause).
    bool searchPending() const;
    // False while the page holds only part of the catalog (the first screen, and what scans and searches
    // read from the database) and the whole is still being read.
    bool catalogComplete() const { return m_complete; }
    PosProductGrid *grid() const { return m_grid; }
    QLineEdit *searchField() const { return m_search; }
    // The answer to the last code entered in the search.
    ScanBanner *scanBanner() const { return m_scanBanner; }
    // The empty page's lines, when it is shown.
    QStringList emptyTexts() const;
    QString cartTotalText() const;
    bool cartBarShown() const;
    bool newOrderButtonShown() const;

signals:
    // The page shows a catalog it was given (a load, the rest of the catalog, a delta followed), or a
    // load ended with nothing new.
    void catalogLoaded();
    // The grid shows the result of the search typed last.
    void filterApplied();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildPage();
    QWidget *buildSearchBox(QWidget *parent);
    QWidget *buildGridArea(QWidget *parent);
    QWidget *buildEmptyCatalog(QWidget *parent);
    QWidget *buildBottomBar(QWidget *parent);
    QWidget *buildCartBar(QWidget *parent);
    void onStateChanged();
    void applyHead(PosCatalogHead head);
    // Takes the store's catalog, when it holds one the page does not show yet.
    void adoptStoreCatalog();
    void showCatalog(PosCatalog catalog, bool first);
    void refilter(bool resetScroll);
    void filterChanged(bool resetScroll);
    void showFiltered(QList<qsizetype> filtered, bool resetScroll);
    void refreshCart();
    void bindTile(ProductTile *tile, int index);
    // The catalog's position of the product at grid item `index`; -1 while it is not held yet.
    qsizetype positionAt(int index) const;
    // A tile past the first screen was shown before its product was read: it is read, with the tiles
    // around it, ahead of the rest of the catalog.
    void wantRow(int index);
    PageTask<> readWantedRows();
    void rebuildCategories();
    PageTask<> runSearch();
    void searchAnswered(QList<qsizetype> filtered);
    // Makes the name search under way on a worker give up; a search stopped answers nothing.
    void stopRunningSearch();
    void startSearch();
    void keysPaused();
    // Shows the answer held while keys were coming, when it still answers the text; false otherwise.
    bool releaseHeldAnswer();
    // Shows the products a search read from the database, adding them to the part of the catalog held.
    void showPartialMatches(const ProductsPart &part);
    // The code's answer; none when `typed` and the code is neither a variant's nor a product's, that is
    // a name typed in the search.
    PageTask<std::optional<ScanFeedback>> applyCode(QString code, int step, bool typed);
    PageTask<> lookUpEntered(QString entered);
    void sayNotFound(const QString &text);
    struct QuickSaleOutcome;
    PageTask<std::optional<QString>> quickSaleStep(std::shared_ptr<QuickSaleOutcome> kept);
    // What the scanner calls back: the steps above, while this page lives.
    BarcodeScannerScreen::OnScan scanHook(int step);
    BarcodeScannerScreen::OnQuickSale quickSaleHook(std::shared_ptr<QuickSaleOutcome> kept);

    AppState &m_state;
    PosHomeHooks m_hooks;
    PosCatalogStore::Use m_storeUse;
    PosCatalog m_catalog;
    PosCart m_cart;
    bool m_loading = true;
    // The first screen is shown from the catalog's head while the whole catalog loads.
    bool m_complete = false;
    qsizetype m_activeProducts = 0;
    // While only part of the catalog is held and nothing filters the grid: how many of its items are the
    // first screen's (the grid's first items, in order), and the items past them read for the tiles
    // scrolled to, by item, with their products' positions in m_catalog (-1: read, and not in the cache).
    qsizetype m_headProducts = 0;
    QHash<int, qsizetype> m_readItems;
    // The grid lists the first screen, with room for every product, while the rest is read.
    bool m_listsHead = false;
    // The items shown before their products were read, still to read; -1 for none.
    int m_wantFirst = -1;
    int m_wantLast = -1;
    bool m_readingRows = false;
    QString m_searchText;
    bool m_searchRunning = false;
    bool m_addWhenFiltered = false;
    // Enters in the search whose text is being looked up among the codes.
    int m_enteredLookUps = 0;
    quint64 m_filterGeneration = 0;
    // Set to stop the filter running on a worker.
    std::shared_ptr<std::atomic<bool>> m_stopSearch;
    // When the last key was typed into the search, and the wait for the keys to pause after it.
    QElapsedTimer m_lastKey;
    QTimer *m_keyPause = nullptr;
    // The keys come at a scanner's pace: no search starts until they pause or Enter comes.
    bool m_scannerPace = false;
    // A search's answer that came while keys were still coming.
    struct HeldAnswer {
        quint64 generation = 0;
        QList<qsizetype> filtered;
    };
    std::optional<HeldAnswer> m_heldAnswer;
    // The grid lists the whole catalog's answer to a blank search (in the category chosen).
    bool m_listsBlankSearch = false;
    // A search answered before the first screen was shown, kept to be shown with it.
    struct EarlyMatches {
        QString text;
        std::optional<QString> category;
        ProductsPart part;
    };
    std::optional<EarlyMatches> m_earlyMatches;
    // What scans read before the first screen came, added to it when it does.
    QList<ProductsPart> m_partsBeforeHead;
    // The filter generation the grid shows the answer of.
    quint64 m_answeredGeneration = 0;
    // The store's catalog version the page shows.
    quint64 m_adoptedVersion = 0;
    // Catalogs shown so far.
    quint64 m_shows = 0;
    std::optional<QString> m_categoryId;
    QList<qsizetype> m_filtered;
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
    kit::UxButton *m_cartButton = nullptr;
    kit::UxButton *m_newOrderButton = nullptr;
    QWidget *m_gridHolder = nullptr;
    ScanBanner *m_scanBanner = nullptr;
};
