#include "screens/pos/product_picker_sheet.h"

#include "data/catalog_reads.h"
#include "data/database.h"
#include "format.h"
#include "screens/pos/scan_banner.h"
#include "services/name_index.h"
#include "services/pos_cart.h"
#include "services/pos_catalog.h"
#include "theme/icons.h"
#include "utils/async.h"
#include "widgets/navigator.h"
#include "widgets/page_task.h"
#include "widgets/search_list.h"
#include "widgets/ux/controls.h"
#include "widgets/ux/filter_chips.h"
#include "widgets/ux/layout_parts.h"
#include "widgets/ux/spinner.h"
#include "widgets/ux/ux_sheet_parts.h"
#include "widgets/ux/ux_style.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QCoroFuture>
#include <QFuture>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QStackedLayout>
#include <QToolButton>
#include <QtConcurrent/QtConcurrentRun>

#include <utility>

using namespace kit;
namespace UxColors = kit::UxColors;

namespace {

// Matches read for one text while the till's catalog is not held: a few screens of the list.
constexpr int kPageProducts = 200;

QString variantTitle(const CachedVariant &variant)
{
    if (variant.label && !variant.label->isEmpty())
        return *variant.label;
    if (variant.sku && !variant.sku->isEmpty())
        return *variant.sku;
    return QStringLiteral("متغيّر");
}

class ProductPickerSheet final : public QWidget
{
public:
    ProductPickerSheet(AppDatabase &db, PickProductOptions options) : m_db(db), m_options(std::move(options))
    {
        setObjectName(QStringLiteral("productPicker"));
        auto *outer = new QVBoxLayout(this);
        outer->setContentsMargins(12, 4, 12, 12);
        m_pages = new QStackedLayout;
        outer->addLayout(m_pages, 1);

        m_pages->addWidget(buildListPage());
        m_pages->addWidget(buildVariantPage());

        m_names = new NameSearch(this);
        QObject::connect(m_names, &NameSearch::matched, this, [this] { showMatches(); });
        QObject::connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) { searchFor(text); });
        QObject::connect(m_productList, &QListView::clicked, this, [this](const QModelIndex &index) {
            const qsizetype record = m_productModel->recordAt(index.row());
            if (record >= 0)
                spawn(openProduct(m_list.productAt(record)), QStringLiteral("product picker: variants"));
        });
        QObject::connect(m_variantList, &QListView::clicked, this, [this](const QModelIndex &index) {
            if (index.row() >= 0 && index.row() < m_pickedVariants.size())
                RootNavigator::close(this, QVariant::fromValue(m_pickedVariants[index.row()]));
        });
        bindSearchKeys(m_search, m_productList);
        bindSearchKeys(nullptr, m_variantList);
        // Installed after the list's keys, so it sees Enter first.
        if (m_options.onCode)
            m_search->installEventFilter(this);
        setFocusProxy(m_search);
        spawn(load(), QStringLiteral("product picker: load"));
    }

    ~ProductPickerSheet() override
    {
        // The last holder of a catalog the store has let go of frees it, off this thread.
        releaseOffThread(std::move(m_list));
        releaseOffThread(std::move(m_catalog));
    }

    bool loading() const { return m_loading; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_search && event->type() == QEvent::KeyPress && !m_passEnter) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            const QString entered = m_search->text();
            if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !entered.trimmed().isEmpty()) {
                spawn(lookUpEntered(entered), QStringLiteral("product picker: code entered"));
                return true;
            }
        }
        return QWidget::eventFilter(watched, event);
    }

private:
    PageTask<> lookUpEntered(QString entered)
    {
        auto handing = m_options.onCode(entered.trimmed());
        const std::optional<ScanFeedback> feedback = co_await std::move(handing);
        const QString now = m_search->text();
        if (!feedback && now != entered && now.startsWith(entered)) {
            // Keys came after the Enter: a scanner's next code. The text entered was a code the catalog
            // lacks; it leaves the field so that the next code stands alone.
            sayNotFound(entered.trimmed());
            m_search->setText(now.mid(entered.size()));
            co_return;
        }
        if (!feedback) {
            // A name: Enter chooses from its list as it always has, once the list answers this text.
            if (now == entered) {
                m_enteredName = entered;
                chooseEnteredName();
            }
            co_return;
        }
        showAnswer(*feedback);
        // Keys that came after the Enter (the next code) stay in the field.
        if (now.startsWith(entered))
            m_search->setText(now.mid(entered.size()));
    }

    // Enter on a name, once the list shows that name's matches: the list's own keys choose the row
    // (the current one, or the only one); a name that lists nothing is said as an unknown code is.
    void chooseEnteredName()
    {
        if (!m_enteredName || m_loading || listPending())
            return;
        const QString entered = *std::exchange(m_enteredName, std::nullopt);
        if (m_search->text() != entered)
            return;
        if (m_productModel->rowCount() == 0) {
            sayNotFound(entered.trimmed());
            return;
        }
        m_passEnter = true;
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(m_search, &enter);
        m_passEnter = false;
    }

    void showAnswer(const ScanFeedback &feedback)
    {
        if (!m_banner)
            m_banner = new ScanBanner(m_listArea);
        m_banner->showFeedback(feedback);
    }

    void sayNotFound(const QString &text)
    {
        showAnswer(ScanFeedback { false, QStringLiteral("غير موجود: ") + text, std::nullopt });
        // Selected, the text gives way to whatever is typed or scanned next.
        if (m_search->text().trimmed() == text)
            m_search->selectAll();
    }

    // The products, searched by name and filtered by category.
    QWidget *buildListPage()
    {
        auto *listPage = new QWidget(this);
        auto *listColumn = bareColumn(listPage, 8);
        m_search = new QLineEdit(listPage);
        m_search->setObjectName(QStringLiteral("search"));
        m_search->setPlaceholderText(QStringLiteral("بحث منتج بالاسم…"));
        m_search->addAction(Icons::icon(QStringLiteral("search"), uxMutedText()), QLineEdit::LeadingPosition);
        m_search->setMinimumHeight(44);
        listColumn->addWidget(m_search);
        m_chips = new UxFilterChips<std::optional<QString>>(
            {}, std::nullopt, [this](std::optional<QString> value) { chooseCategory(value); }, QMargins(0, 0, 0, 0),
            listPage);
        m_chips->hide();
        listColumn->addWidget(m_chips);
        // The list's area: the answer to a code entered shows over its top, clear of the field.
        m_listArea = new QWidget(listPage);
        m_listStack = new QStackedLayout(m_listArea);
        auto *spinnerBox = new QWidget(listPage);
        auto *spinnerLayout = new QVBoxLayout(spinnerBox);
        spinnerLayout->addWidget(
            new Spinner(28, 2.5, QColor::fromRgba(UxColors::gold), spinnerBox), 0, Qt::AlignCenter);
        m_listStack->addWidget(spinnerBox);
        m_emptyProducts = plainLabel(QStringLiteral("لا توجد منتجات"), 14, QFont::Normal, listPage);
        m_emptyProducts->setAlignment(Qt::AlignCenter);
        m_listStack->addWidget(m_emptyProducts);
        m_productModel = new SearchListModel([this](qsizetype record) { return productRow(record); }, this);
        m_productList = makeSearchListView(m_productModel, listPage);
        m_productList->setObjectName(QStringLiteral("products"));
        m_listStack->addWidget(m_productList);
        listColumn->addWidget(m_listArea, 1);
        return listPage;
    }

    // The variants of the product picked, with the way back to the products.
    QWidget *buildVariantPage()
    {
        auto *variantPage = new QWidget(this);
        auto *variantColumn = bareColumn(variantPage, 8);
        auto *head = new QHBoxLayout;
        auto *back = new QToolButton(variantPage);
        back->setObjectName(QStringLiteral("back"));
        back->setToolTip(QStringLiteral("رجوع"));
        back->setAutoRaise(true);
        // "arrow_forward" points to the reading start under right to left.
        back->setIcon(Icons::icon(QStringLiteral("arrow_forward"), uxOnSurface(), 22));
        back->setIconSize(QSize(22, 22));
        head->addWidget(back);
        m_pickedName = plainLabel(QString(), 16, QFont::ExtraBold, variantPage);
        head->addWidget(m_pickedName, 1);
        variantColumn->addLayout(head);
        variantColumn->addWidget(plainLabel(QStringLiteral("اختر متغيّراً"), 13, QFont::Bold, variantPage));
        m_variantStack = new QStackedLayout;
        auto *noVariants = new QWidget(variantPage);
        auto *noVariantsColumn = new QVBoxLayout(noVariants);
        noVariantsColumn->addStretch();
        for (const QString &text : { QStringLiteral("لا توجد متغيّرات لهذا المنتج بعد."),
                 QStringLiteral("أضِف متغيّراً من لوحة الشركة (المنتجات).") }) {
            auto *line = plainLabel(text, 14, QFont::Normal, noVariants);
            line->setAlignment(Qt::AlignCenter);
            noVariantsColumn->addWidget(line);
        }
        noVariantsColumn->addStretch();
        m_variantStack->addWidget(noVariants);
        m_variantModel = new SearchListModel([this](qsizetype record) { return variantRow(record); }, this);
        m_variantList = makeSearchListView(m_variantModel, variantPage);
        m_variantList->setObjectName(QStringLiteral("variants"));
        m_variantStack->addWidget(m_variantList);
        variantColumn->addLayout(m_variantStack, 1);
        QObject::connect(back, &QToolButton::clicked, this, [this] {
            m_picked.reset();
            m_pickedVariants.clear();
            m_variantModel->setRecordCount(0);
            m_pages->setCurrentIndex(0);
            m_search->setFocus();
        });
        return variantPage;
    }

    // Where the list's products come from.
    enum class Source {
        // The till's catalog as the store holds it: its products, names, stock and variants, shared.
        catalog,
        // Pages of matches read from the cache while the store has no catalog yet.
        pages,
        // The products given, or the whole of the cache's active products read for this picker (no store
        // given).
        database,
    };

    // True while the list does not answer the latest text (and category) yet.
    bool listPending() const
    {
        return m_source == Source::pages ? m_pageAnswered != m_pageGeneration : m_names->pending();
    }

    void showCategories(const QList<CachedCategory> &categories)
    {
        QList<UxChipOption<std::optional<QString>>> chips { { std::nullopt, QStringLiteral("الكل") } };
        for (const CachedCategory &category : categories)
            chips.append({ category.id, category.name });
        m_chips->setOptions(chips);
        m_chips->setSelected(m_categoryId);
        // The chips are for the mouse: Tab goes from the search to the list.
        for (QWidget *chip : m_chips->findChildren<QWidget *>())
            chip->setFocusPolicy(Qt::NoFocus);
        m_chips->setVisible(!categories.isEmpty());
    }

    PageTask<> load()
    {
        PosCatalogStore *store = m_options.store;
        if (store && store->hasCatalog()) {
            takeCatalog();
            co_return;
        }
        if (store) {
            // The till is still reading its catalog: pages of matches until it holds it, then the catalog.
            m_source = Source::pages;
            QObject::connect(store, &PosCatalogStore::catalogChanged, this, [this, store] {
                if (m_source == Source::pages && store->hasCatalog())
                    takeCatalog();
            });
            ++m_pageGeneration;
            spawn(readPages(), QStringLiteral("product picker: page"));
            auto categoriesTask = m_db.categories();
            const QList<CachedCategory> categories = co_await std::move(categoriesTask);
            if (m_source == Source::pages)
                showCategories(categories);
            co_return;
        }
        // The list is shown as soon as the products are in hand; the name index is built on a worker
        // meanwhile, and the stock figures fill in when they come.
        AppDatabase &db = m_db;
        std::optional<QList<CachedProduct>> given = m_options.products;
        auto categoriesTask = db.categories();
        auto stockTask = db.stockByProduct();
        QList<CachedProduct> products;
        if (given) {
            products = *given;
        } else {
            auto productsTask = db.activeProducts();
            products = co_await std::move(productsTask);
        }
        QList<CachedCategory> categories = co_await std::move(categoriesTask);
        showCategories(categories);
        // Listed, and its names indexed, off this thread.
        QFuture<PosCatalog> listing = QtConcurrent::run([products = std::move(products)]() mutable {
            return PosCatalog::build(std::move(products), {}, std::nullopt, {}, {});
        });
        auto listed = qCoro(listing).waitForFinished();
        co_await std::move(listed);
        m_list = listing.takeResult();
        m_loading = false;
        m_productModel->setRecordCount(m_list.size());
        showMatches();
        m_names->setIndex(m_list.names());

        QHash<QString, qint64> stock = co_await std::move(stockTask);
        m_stock = std::move(stock);
        m_productModel->refreshRows();
    }

    // Lists the store's catalog: nothing is read, nothing copied (its lists are shared), and its names
    // are searched through the index it keeps. The text and category chosen meanwhile carry over.
    void takeCatalog()
    {
        const bool wasPaged = m_source == Source::pages;
        m_source = Source::catalog;
        m_catalog = m_options.store->catalog();
        m_list = m_catalog;
        if (!wasPaged || m_chips->isHidden())
            showCategories(m_catalog.categories);
        std::shared_ptr<const NameIndex> names = m_catalog.names();
        m_loading = false;
        m_productModel->setRecordCount(m_list.size());
        if (m_categoryId)
            m_names->setSubset(categoryEntries());
        m_names->setText(m_search->text());
        m_names->setIndex(std::move(names));
        showMatches();
    }

    // One page read at a time; a text or category chosen meanwhile is read when it ends, and only the
    // answer to the latest is listed.
    PageTask<> readPages()
    {
        if (std::exchange(m_pageRunning, true))
            co_return;
        while (m_source == Source::pages && m_pageAnswered != m_pageGeneration) {
            const quint64 generation = m_pageGeneration;
            auto finding
                = findActiveProducts(m_db, NameIndex::foldQuery(m_search->text()), m_categoryId, kPageProducts);
            FoundProducts found = co_await std::move(finding);
            if (m_source != Source::pages || generation != m_pageGeneration)
                continue;
            m_list = PosCatalog::build(std::move(found.part.rows.products), {}, std::nullopt,
                std::move(found.part.variantsByProduct), std::move(found.part.stock));
            m_pageAnswered = generation;
            m_loading = false;
            m_productModel->setRecordCount(m_list.size());
            m_productModel->setMatches(std::nullopt);
            showMatches();
        }
        m_pageRunning = false;
    }

    void askPage()
    {
        ++m_pageGeneration;
        spawn(readPages(), QStringLiteral("product picker: page"));
    }

    // The catalog's products of the category chosen, in order.
    QList<qsizetype> categoryEntries() const { return m_list.inCategory(m_categoryId); }

    void chooseCategory(std::optional<QString> value)
    {
        m_categoryId = std::move(value);
        m_chips->setSelected(m_categoryId);
        if (m_source == Source::pages) {
            askPage();
            return;
        }
        if (!m_categoryId) {
            m_names->setSubset(std::nullopt);
            return;
        }
        m_names->setSubset(categoryEntries());
    }

    void searchFor(const QString &text)
    {
        if (m_source == Source::pages)
            askPage();
        else
            m_names->setText(text);
    }

    // The answer to the latest text (and category): the list shows those products in their order,
    // building only the rows on screen.
    void showMatches()
    {
        if (m_loading)
            return;
        if (m_source != Source::pages && (m_names->hasIndex() || !m_names->pending()))
            m_productModel->setMatches(m_names->matches());
        m_listStack->setCurrentIndex(m_productModel->rowCount() == 0 ? 1 : 2);
        // The stack raises the page it shows; the answer to a code stays over it.
        if (m_banner)
            m_banner->raise();
        chooseEnteredName();
    }

    SearchListRow productRow(qsizetype record) const
    {
        const CachedProduct product = m_list.productAt(record);
        SearchListRow row;
        row.title = product.name;
        const auto given = m_source == Source::database ? m_stock.constFind(product.id) : m_stock.cend();
        const std::optional<qint64> stock = m_source == Source::database
            ? (given == m_stock.cend() ? std::nullopt : std::optional<qint64>(*given))
            : m_list.stockAt(record);
        if (stock) {
            row.subtitle
                = *stock > 0 ? QStringLiteral("المخزون: ") + QString::number(*stock) : QStringLiteral("نفد المخزون");
            row.subtitleColour = *stock > 0 ? uxMutedText() : QColor::fromRgba(UxColors::red);
        }
        if (m_options.showPrice)
            priceInto(row, product, saleRate(), std::nullopt);
        return row;
    }

    SearchListRow variantRow(qsizetype record) const
    {
        const CachedVariant &variant = m_pickedVariants[record];
        SearchListRow row;
        row.title = variantTitle(variant);
        if (variant.sku && !variant.sku->isEmpty()) {
            row.subtitle = QStringLiteral("SKU: ") + *variant.sku;
            row.subtitleColour = uxMutedText();
        }
        if (m_options.showPrice && m_picked)
            priceInto(row, *m_picked, saleRate(), variant.priceOverride);
        return row;
    }

    std::optional<RatePair> saleRate() const
    {
        if (m_options.rate && isUsableRate(m_options.rate->sell))
            return m_options.rate;
        return std::nullopt;
    }

    static void priceInto(SearchListRow &row, const CachedProduct &product, std::optional<RatePair> rate,
        std::optional<double> variantOverride)
    {
        row.trailing = pickerPriceText(product, rate, variantOverride);
        row.trailingColour
            = posSellPriceSyp(product, rate, variantOverride) ? uxOnSurface() : QColor::fromRgba(UxColors::red);
    }

    PageTask<> openProduct(CachedProduct product)
    {
        QList<CachedVariant> variants;
        if (m_source != Source::database && m_list.holds(product.id)) {
            variants = m_list.variantsOf(product.id);
        } else {
            auto task = m_db.variantsOf(product.id);
            variants = co_await std::move(task);
        }
        if (variants.size() == 1) {
            RootNavigator::close(this, QVariant::fromValue(variants.first()));
            co_return;
        }
        m_picked = product;
        m_pickedVariants = variants;
        m_pickedName->setText(product.name);
        m_variantModel->setRecordCount(variants.size());
        m_variantStack->setCurrentIndex(variants.isEmpty() ? 0 : 1);
        m_pages->setCurrentIndex(1);
        // The keyboard carries on in the variants: arrows move, Enter chooses.
        if (!variants.isEmpty()) {
            m_variantList->setCurrentIndex(m_variantModel->index(0, 0));
            m_variantList->setFocus();
        }
    }

    AppDatabase &m_db;
    PickProductOptions m_options;
    Source m_source = Source::database;
    bool m_loading = true;
    // Enter handed on to the list's keys after the text proved to be no code.
    bool m_passEnter = false;
    // A name entered, waiting for its list.
    std::optional<QString> m_enteredName;
    ScanBanner *m_banner = nullptr;
    NameSearch *m_names;
    std::optional<QString> m_categoryId;
    // The store's catalog listed (shared with the store), in the catalog source.
    PosCatalog m_catalog;
    // The products listed with their variants and stock: the catalog's (shared), a page's, or the
    // cache's.
    PosCatalog m_list;
    // The stock of the cache's products, read after them (the database source).
    QHash<QString, qint64> m_stock;
    // The page asked for last and the one listed.
    quint64 m_pageGeneration = 0;
    quint64 m_pageAnswered = 0;
    bool m_pageRunning = false;
    std::optional<CachedProduct> m_picked;
    QList<CachedVariant> m_pickedVariants;

    QStackedLayout *m_pages;
    QLineEdit *m_search;
    UxFilterChips<std::optional<QString>> *m_chips;
    QWidget *m_listArea;
    QStackedLayout *m_listStack;
    QLabel *m_emptyProducts;
    SearchListModel *m_productModel;
    QListView *m_productList;
    QLabel *m_pickedName;
    QStackedLayout *m_variantStack;
    SearchListModel *m_variantModel;
    QListView *m_variantList;
};

} // namespace

QCoro::Task<std::optional<CachedVariant>> pickProduct(
    QWidget *context, AppDatabase &database, PickProductOptions options)
{
    // Opens at 70 % of the window and may grow to 95 %.
    auto picking = uxShowSheet<CachedVariant>(context, { .maxHeightFraction = 0.95 }, [&] {
        auto *sheet = new ProductPickerSheet(database, std::move(options));
        sheet->setMinimumHeight(int(RootNavigator::of(context)->height() * 0.7));
        return sheet;
    });
    co_return co_await std::move(picking);
}
