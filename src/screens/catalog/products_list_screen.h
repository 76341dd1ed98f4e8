#pragma once

#include "screens/catalog/product_form_screen.h"
#include "services/products_list.h"
#include "widgets/async_view.h"
#include "widgets/page_task.h"
#include "widgets/scanner/barcode_scanner.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QListView>
#include <QWidget>

#include <functional>
#include <optional>

class AdaptiveScaffold;
class AppState;
class FrameAction;
class QLineEdit;
class QAction;

namespace kit {
class UxButton;
} // namespace kit

// What the list takes from outside (tests give a fake camera, and smaller pages).
struct ProductsListHooks {
    std::function<ScannerSetup(AppState &state)> scannerSetup;
    ProductFormHooks form;
    int pageSize = products_list::kPageSize;
};

// The products section: a search applied on Enter (or by a scanned code), the category chips with
// their counts, and one tile per product; a tile opens the product form, its menu prints the
// barcode label. It reads a page of tiles at a time, the next as the list nears its end, through the
// offline repository, so it keeps working from the cache; creating a product and the shared catalog
// need the network.
class ProductsListScreen : public QWidget
{
    Q_OBJECT

public:
    explicit ProductsListScreen(AppState &state, ProductsListHooks hooks = {}, QWidget *parent = nullptr);
    ~ProductsListScreen() override;

    static QString title() { return QStringLiteral("المنتجات"); }

    // The applied search and category, and the reload counter.
    QString search() const { return m_search; }
    std::optional<QString> categoryId() const { return m_categoryId; }
    int reloadCount() const { return m_reload; }
    AsyncView<products_list::Page> *view() const { return m_view; }
    AdaptiveScaffold *scaffold() const { return m_scaffold; }
    QLineEdit *searchField() const { return m_searchField; }
    FrameAction *platformButton() const { return m_platformButton; }
    kit::UxButton *newProductButton() const { return m_newProduct; }
    // The tile list of the loaded page, or none (still loading, failed, or no products).
    QListView *listView() const;
    // What the tile of `row` draws, in reading order: name, the inactive badge, the second line, the
    // stock line, the lira figure with its sign, the dollar line.
    QStringList tileTexts(int row) const;
    // The chips as shown: label and count.
    QList<std::pair<QString, int>> chipTexts() const;

    void selectCategory(std::optional<QString> categoryId);
    // Applies the search field's text (what Enter does).
    void submitSearch();
    void clearSearch();
    PageTask<> scanIntoSearch();
    PageTask<> openForm(std::optional<QJsonObject> product);
    PageTask<> printBarcode(QJsonObject product);
    void openPlatformCatalog();
    // What "منتج جديد" does: the form for a new product, only while online.
    void newProduct();

private:
    void reload();
    QString viewKey() const;
    std::function<QCoro::Task<products_list::Page>()> loader() const;
    void applyKey();
    QWidget *buildContent(const products_list::Page &page, std::function<void()> reloadView);
    void onStateChanged();
    void snack(const QString &text);

    AppState &m_state;
    ProductsListHooks m_hooks;
    QString m_search;
    std::optional<QString> m_categoryId;
    int m_reload = 0;
    AdaptiveScaffold *m_scaffold = nullptr;
    QLineEdit *m_searchField = nullptr;
    QAction *m_clearAction = nullptr;
    FrameAction *m_platformButton = nullptr;
    kit::UxButton *m_newProduct = nullptr;
    AsyncView<products_list::Page> *m_view = nullptr;
};
