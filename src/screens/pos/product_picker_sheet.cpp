#include "screens/pos/product_picker_sheet.h"

#include "data/database.h"
#include "format.h"
#include "services/pos_cart.h"
#include "theme/icons.h"
#include "utils/async.h"
#include "widgets/navigator.h"
#include "widgets/spinner.h"
#include "widgets/ux/filter_chips.h"
#include "widgets/ux/ux_style.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QStackedLayout>
#include <QStyledItemDelegate>
#include <QToolButton>

namespace {

constexpr int kRowHeight = 56;

// One row of either list: a title, an optional second line (with its colour) and an optional price.
struct PickerRow {
    QString title;
    QString subtitle;
    QColor subtitleColour;
    QString trailing;
    QColor trailingColour;
};

class RowsModel final : public QAbstractListModel
{
public:
    using QAbstractListModel::QAbstractListModel;
    void setRows(QList<PickerRow> rows)
    {
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
    }
    const PickerRow &row(int i) const { return m_rows[i]; }
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return m_rows.value(index.row()).title;
        return {};
    }

private:
    QList<PickerRow> m_rows;
};

// Paints a row: the title and its second line from the reading side, the price at the far end, and a
// 1-pixel divider under it.
class RowDelegate final : public QStyledItemDelegate
{
public:
    RowDelegate(const RowsModel *model, QObject *parent) : QStyledItemDelegate(parent), m_model(model) { }
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override { return { 200, kRowHeight }; }
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const PickerRow &row = m_model->row(index.row());
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // Mixed texts (an amount and its currency, a name and a time) are laid out in the view's direction.
        painter->setLayoutDirection(option.direction);
        if (option.state & (QStyle::State_MouseOver | QStyle::State_Selected))
            painter->fillRect(option.rect, uxOpacity(UxColors::gold, 0.10));
        const bool rtl = option.direction == Qt::RightToLeft;
        const QRect box = option.rect.adjusted(12, 0, -12, 0);
        int trailingWidth = 0;
        if (!row.trailing.isEmpty()) {
            const QFont font = uxFont(13, QFont::ExtraBold);
            trailingWidth = uxTextWidth(font, row.trailing) + 8;
            painter->setFont(font);
            painter->setPen(row.trailingColour);
            const QRect trailingBox = rtl
                ? QRect(box.left(), box.top(), trailingWidth, box.height())
                : QRect(box.right() - trailingWidth + 1, box.top(), trailingWidth, box.height());
            painter->drawText(trailingBox, Qt::AlignCenter, row.trailing);
        }
        const int room = box.width() - trailingWidth - 8;
        const QRect textBox = rtl ? QRect(box.right() - room + 1, box.top(), room, box.height())
                                  : QRect(box.left(), box.top(), room, box.height());
        const auto leading = Qt::AlignLeading | Qt::TextSingleLine;
        painter->setFont(uxFont(14, QFont::Bold));
        painter->setPen(uxOnSurface());
        const int titleTop = row.subtitle.isEmpty() ? textBox.top() : textBox.top() + 7;
        const int titleHeight = row.subtitle.isEmpty() ? textBox.height() : 22;
        painter->drawText(QRect(textBox.left(), titleTop, room, titleHeight), int(leading | Qt::AlignVCenter),
            painter->fontMetrics().elidedText(row.title, Qt::ElideRight, room));
        if (!row.subtitle.isEmpty()) {
            painter->setFont(uxFont(12));
            painter->setPen(row.subtitleColour);
            painter->drawText(QRect(textBox.left(), titleTop + 22, room, 20), int(leading | Qt::AlignVCenter),
                painter->fontMetrics().elidedText(row.subtitle, Qt::ElideRight, room));
        }
        painter->setPen(QPen(uxLine(), 1));
        painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
        painter->restore();
    }

private:
    const RowsModel *m_model;
};

QListView *makeList(RowsModel *model, QWidget *parent)
{
    auto *list = new QListView(parent);
    list->setModel(model);
    list->setItemDelegate(new RowDelegate(model, list));
    list->setUniformItemSizes(true);
    list->setFrameShape(QFrame::NoFrame);
    list->setMouseTracking(true);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->viewport()->setAutoFillBackground(false);
    return list;
}

QLabel *plainLabel(const QString &text, QFont font, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    return label;
}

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

        // The product list.
        auto *listPage = new QWidget(this);
        auto *listColumn = new QVBoxLayout(listPage);
        listColumn->setContentsMargins(0, 0, 0, 0);
        listColumn->setSpacing(8);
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
        m_listStack = new QStackedLayout;
        auto *spinnerBox = new QWidget(listPage);
        auto *spinnerLayout = new QVBoxLayout(spinnerBox);
        spinnerLayout->addWidget(
            new Spinner(28, 2.5, QColor::fromRgba(UxColors::gold), spinnerBox), 0, Qt::AlignCenter);
        m_listStack->addWidget(spinnerBox);
        m_emptyProducts = plainLabel(QStringLiteral("لا توجد منتجات"), uxFont(14), listPage);
        m_emptyProducts->setAlignment(Qt::AlignCenter);
        m_listStack->addWidget(m_emptyProducts);
        m_productModel = new RowsModel(this);
        m_productList = makeList(m_productModel, listPage);
        m_productList->setObjectName(QStringLiteral("products"));
        m_listStack->addWidget(m_productList);
        listColumn->addLayout(m_listStack, 1);
        m_pages->addWidget(listPage);

        // The variants of one product.
        auto *variantPage = new QWidget(this);
        auto *variantColumn = new QVBoxLayout(variantPage);
        variantColumn->setContentsMargins(0, 0, 0, 0);
        variantColumn->setSpacing(8);
        auto *head = new QHBoxLayout;
        auto *back = new QToolButton(variantPage);
        back->setObjectName(QStringLiteral("back"));
        back->setToolTip(QStringLiteral("رجوع"));
        back->setAutoRaise(true);
        // "arrow_forward" points to the reading start under right to left.
        back->setIcon(Icons::icon(QStringLiteral("arrow_forward"), uxOnSurface(), 22));
        back->setIconSize(QSize(22, 22));
        head->addWidget(back);
        m_pickedName = plainLabel(QString(), uxFont(16, QFont::ExtraBold), variantPage);
        head->addWidget(m_pickedName, 1);
        variantColumn->addLayout(head);
        variantColumn->addWidget(plainLabel(QStringLiteral("اختر متغيّراً"), uxFont(13, QFont::Bold), variantPage));
        m_variantStack = new QStackedLayout;
        auto *noVariants = new QWidget(variantPage);
        auto *noVariantsColumn = new QVBoxLayout(noVariants);
        noVariantsColumn->addStretch();
        for (const QString &text : { QStringLiteral("لا توجد متغيّرات لهذا المنتج بعد."),
                 QStringLiteral("أضِف متغيّراً من لوحة الشركة (المنتجات).") }) {
            auto *line = plainLabel(text, uxFont(14), noVariants);
            line->setAlignment(Qt::AlignCenter);
            noVariantsColumn->addWidget(line);
        }
        noVariantsColumn->addStretch();
        m_variantStack->addWidget(noVariants);
        m_variantModel = new RowsModel(this);
        m_variantList = makeList(m_variantModel, variantPage);
        m_variantList->setObjectName(QStringLiteral("variants"));
        m_variantStack->addWidget(m_variantList);
        variantColumn->addLayout(m_variantStack, 1);
        m_pages->addWidget(variantPage);

        QObject::connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) { searchFor(text); });
        QObject::connect(m_productList, &QListView::clicked, this, [this](const QModelIndex &index) {
            if (index.row() >= 0 && index.row() < m_filtered.size())
                spawn(openProduct(QPointer<ProductPickerSheet>(this), m_products[m_filtered[index.row()]]),
                    QStringLiteral("product picker: variants"));
        });
        QObject::connect(m_variantList, &QListView::clicked, this, [this](const QModelIndex &index) {
            if (index.row() >= 0 && index.row() < m_pickedVariants.size())
                RootNavigator::close(this, QVariant::fromValue(m_pickedVariants[index.row()]));
        });
        QObject::connect(back, &QToolButton::clicked, this, [this] {
            m_picked.reset();
            m_pickedVariants.clear();
            m_pages->setCurrentIndex(0);
            m_search->setFocus();
        });
        setFocusProxy(m_search);
        spawn(load(QPointer<ProductPickerSheet>(this)), QStringLiteral("product picker: load"));
    }

    bool loading() const { return m_loading; }

private:
    static QCoro::Task<> load(QPointer<ProductPickerSheet> self)
    {
        AppDatabase &db = self->m_db;
        std::optional<QList<CachedProduct>> given = self->m_options.products;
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
        QHash<QString, qint64> stock = co_await std::move(stockTask);
        if (!self)
            co_return;
        self->m_products = std::move(products);
        self->m_stock = std::move(stock);
        QList<UxChipOption<std::optional<QString>>> chips { { std::nullopt, QStringLiteral("الكل") } };
        for (const CachedCategory &category : categories)
            chips.append({ category.id, category.name });
        self->m_chips->setOptions(chips);
        self->m_chips->setVisible(!categories.isEmpty());
        self->m_loading = false;
        self->refilter();
    }

    void chooseCategory(std::optional<QString> value)
    {
        m_categoryId = std::move(value);
        m_chips->setSelected(m_categoryId);
        refilter();
    }

    void searchFor(const QString &text)
    {
        m_searchText = text.trimmed();
        if (m_searchText.isEmpty()) {
            m_matching.reset();
            refilter();
            return;
        }
        if (!m_searching)
            spawn(runSearch(QPointer<ProductPickerSheet>(this)), QStringLiteral("product picker: search"));
    }

    // One search in flight; a newer text is searched when it ends.
    static QCoro::Task<> runSearch(QPointer<ProductPickerSheet> self)
    {
        self->m_searching = true;
        while (self && !self->m_searchText.isEmpty()) {
            const QString text = self->m_searchText;
            auto task = self->m_db.searchProductIds(text);
            QSet<QString> ids = co_await std::move(task);
            if (!self)
                co_return;
            if (text != self->m_searchText)
                continue;
            self->m_matching = std::move(ids);
            self->refilter();
            break;
        }
        if (self)
            self->m_searching = false;
    }

    void refilter()
    {
        if (m_loading)
            return;
        m_filtered.clear();
        QList<PickerRow> rows;
        const std::optional<RatePair> rate = saleRate();
        for (qsizetype i = 0; i < m_products.size(); ++i) {
            const CachedProduct &product = m_products[i];
            if (m_categoryId && product.categoryId != m_categoryId)
                continue;
            if (m_matching && !m_matching->contains(product.id))
                continue;
            m_filtered.append(i);
            PickerRow row;
            row.title = product.name;
            if (const auto it = m_stock.constFind(product.id); it != m_stock.cend()) {
                row.subtitle
                    = *it > 0 ? QStringLiteral("المخزون: ") + QString::number(*it) : QStringLiteral("نفد المخزون");
                row.subtitleColour = *it > 0 ? uxMutedText() : QColor::fromRgba(UxColors::red);
            }
            if (m_options.showPrice)
                priceInto(row, product, rate, std::nullopt);
            rows.append(row);
        }
        m_productModel->setRows(rows);
        m_listStack->setCurrentIndex(m_filtered.isEmpty() ? 1 : 2);
    }

    std::optional<RatePair> saleRate() const
    {
        if (m_options.rate && isUsableRate(m_options.rate->sell))
            return m_options.rate;
        return std::nullopt;
    }

    static void priceInto(PickerRow &row, const CachedProduct &product, std::optional<RatePair> rate,
        std::optional<double> variantOverride)
    {
        const std::optional<double> price = posSellPriceSyp(product, rate, variantOverride);
        row.trailing = price                             ? formatSyp(*price)
            : hasReadablePrice(product, variantOverride) ? QStringLiteral("بلا سعر صرف")
                                                         : QStringLiteral("بلا سعر");
        row.trailingColour = price ? uxOnSurface() : QColor::fromRgba(UxColors::red);
    }

    static QCoro::Task<> openProduct(QPointer<ProductPickerSheet> self, CachedProduct product)
    {
        auto task = self->m_db.variantsOf(product.id);
        QList<CachedVariant> variants = co_await std::move(task);
        if (!self)
            co_return;
        if (variants.size() == 1) {
            RootNavigator::close(self, QVariant::fromValue(variants.first()));
            co_return;
        }
        self->m_picked = product;
        self->m_pickedVariants = variants;
        self->m_pickedName->setText(product.name);
        QList<PickerRow> rows;
        const std::optional<RatePair> rate = self->saleRate();
        for (const CachedVariant &variant : variants) {
            PickerRow row;
            row.title = variantTitle(variant);
            if (variant.sku && !variant.sku->isEmpty()) {
                row.subtitle = QStringLiteral("SKU: ") + *variant.sku;
                row.subtitleColour = uxMutedText();
            }
            if (self->m_options.showPrice)
                priceInto(row, product, rate, variant.priceOverride);
            rows.append(row);
        }
        self->m_variantModel->setRows(rows);
        self->m_variantStack->setCurrentIndex(variants.isEmpty() ? 0 : 1);
        self->m_pages->setCurrentIndex(1);
    }

    AppDatabase &m_db;
    PickProductOptions m_options;
    bool m_loading = true;
    bool m_searching = false;
    QString m_searchText;
    std::optional<QSet<QString>> m_matching;
    std::optional<QString> m_categoryId;
    QList<CachedProduct> m_products;
    QHash<QString, qint64> m_stock;
    QList<qsizetype> m_filtered;
    std::optional<CachedProduct> m_picked;
    QList<CachedVariant> m_pickedVariants;

    QStackedLayout *m_pages;
    QLineEdit *m_search;
    UxFilterChips<std::optional<QString>> *m_chips;
    QStackedLayout *m_listStack;
    QLabel *m_emptyProducts;
    RowsModel *m_productModel;
    QListView *m_productList;
    QLabel *m_pickedName;
    QStackedLayout *m_variantStack;
    RowsModel *m_variantModel;
    QListView *m_variantList;
};

} // namespace

QCoro::Task<std::optional<CachedVariant>> pickProduct(
    QWidget *context, AppDatabase &database, PickProductOptions options)
{
    RootNavigator *navigator = RootNavigator::of(context);
    if (!navigator)
        co_return std::nullopt;
    auto *sheet = new ProductPickerSheet(database, std::move(options));
    // Opens at 70 % of the window and may grow to 95 %.
    sheet->setMinimumHeight(int(navigator->height() * 0.7));
    OverlayOptions overlay;
    overlay.maxHeightFraction = 0.95;
    auto route = navigator->showBottomSheet(sheet, overlay);
    sheet->setFocus();
    auto result = awaitRoute<CachedVariant>(route);
    co_return co_await std::move(result);
}
