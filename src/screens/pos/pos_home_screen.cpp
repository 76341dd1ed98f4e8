#include "screens/pos/pos_home_screen.h"

#include "config.h"
#include "data/api_client.h"
#include "data/database.h"
#include "format.h"
#include "screens/pos/new_order_screen.h"
#include "screens/pos/page_hooks.h"
#include "screens/pos/pos_product_grid.h"
#include "screens/pos/product_picker_sheet.h"
#include "screens/pos/product_tile.h"
#include "screens/pos/scan_banner.h"
#include "screens/pos/weight_picker_sheet.h"
#include "services/printer_service.h"
#include "state/app_state.h"
#include "theme/icons.h"
#include "utils/async.h"
#include "widgets/adaptive_scaffold.h"
#include "widgets/navigator.h"
#include "widgets/online_status_bar.h"
#include "widgets/parts/category_avatar.h"
#include "widgets/ux/controls.h"
#include "widgets/ux/hover_button.h"
#include "widgets/ux/layout_parts.h"
#include "widgets/ux/spinner.h"
#include "widgets/ux/ux_button.h"
#include "widgets/ux/ux_sheet_parts.h"
#include "widgets/ux/ux_style.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QCoroFuture>
#include <QFuture>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTimer>
#include <QWheelEvent>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <utility>

using namespace kit;
namespace UxColors = kit::UxColors;

namespace {

constexpr int kSearchHeight = 44;
constexpr int kChipRowHeight = 52;
constexpr int kAvatarSize = 36;
// Products read for the first screen (five columns of several rows, and more) before the whole catalog.
constexpr int kFirstScreenProducts = 120;
// Matches of a search shown while the whole catalog is read: a few screens of them, in the catalog's
// order; the rest once it is in.
constexpr int kPartialMatches = 120;

// The tiles' backgrounds, by position in the grid.
const QRgb kGradients[8][2] = {
    { 0xFF0B1D3A, 0xFF1A2F55 },
    { 0xFFC9A24B, 0xFFE8C77A },
    { 0xFFEC4899, 0xFFFB7185 },
    { 0xFFFCD34D, 0xFFFEF3C7 },
    { 0xFF38BDF8, 0xFFBAE6FD },
    { 0xFF065F46, 0xFF10B981 },
    { 0xFF6B21A8, 0xFFA855F7 },
    { 0xFF64748B, 0xFFCBD5E1 },
};

// A weighed product's default quantity, when it has a usable one.
std::optional<double> weighedDefault(const CachedProduct &product)
{
    if (isWeighedUnit(product.unitOfMeasure) && product.defaultQuantity && *product.defaultQuantity > 0
        && std::isfinite(*product.defaultQuantity))
        return product.defaultQuantity;
    return std::nullopt;
}

// One category chip: its picture and its name on a pill, gold while selected.
class CategoryChip final : public QAbstractButton
{
public:
    CategoryChip(ApiClient &api, const QString &name, std::optional<QString> imageUrl, bool isAll, QWidget *parent)
        : QAbstractButton(parent)
    {
        setText(name);
        setAccessibleName(name);
        setCursor(Qt::PointingHandCursor);
        setCheckable(true);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(6, 4, 14, 4);
        row->setSpacing(8);
        m_avatar
            = new CategoryAvatar(api, std::move(imageUrl), isAll, QColor::fromRgba(UxColors::gold), kAvatarSize, this);
        m_avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(m_avatar);
        row->addStretch(1);
        setFixedHeight(kAvatarSize + 8);
        setMinimumWidth(6 + kAvatarSize + 8 + uxTextWidth(uxFont(13, QFont::Bold), name) + 14);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(isChecked() ? QColor::fromRgba(UxColors::gold) : uxLine(), 1));
        painter.setBrush(isChecked() ? uxOpacity(UxColors::gold, 0.18) : uxSurface());
        painter.drawRoundedRect(box, height() / 2.0, height() / 2.0);
        uxPaintFocusRing(painter, this, box, height() / 2.0);
        painter.setFont(uxFont(13, QFont::Bold));
        painter.setPen(uxOnSurface());
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        const int start = 6 + kAvatarSize + 8;
        const QRect textBox = rtl ? QRect(0, 0, width() - start, height()) : QRect(start, 0, width() - start, height());
        painter.drawText(textBox, Qt::AlignCenter, text());
    }

private:
    CategoryAvatar *m_avatar;
};

// The variant list of a product with several variants.
class VariantRow final : public HoverButton
{
public:
    VariantRow(const CachedVariant &variant, QWidget *parent) : HoverButton(parent)
    {
        m_title = variant.label && !variant.label->isEmpty() ? *variant.label
            : variant.sku && !variant.sku->isEmpty()         ? *variant.sku
                                                             : QStringLiteral("متغيّر");
        if (variant.sku && !variant.sku->isEmpty())
            m_subtitle = QStringLiteral("SKU: ") + *variant.sku;
        if (variant.priceOverride)
            m_trailing = isReadablePrice(*variant.priceOverride) ? formatMoney(*variant.priceOverride)
                                                                 : QStringLiteral("بلا سعر");
        setText(m_title);
        setAccessibleName(m_title);
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(56);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        if (underMouse())
            painter.fillRect(rect(), uxOpacity(UxColors::gold, 0.10));
        uxPaintFocusRing(painter, this, QRectF(rect()), 8);
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        const QRect box = rect().adjusted(12, 0, -12, -1);
        int trailingWidth = 0;
        if (!m_trailing.isEmpty()) {
            const QFont font = uxFont(13, QFont::ExtraBold);
            trailingWidth = uxTextWidth(font, m_trailing) + 8;
            painter.setFont(font);
            painter.setPen(uxOnSurface());
            painter.drawText(rtl ? QRect(box.left(), box.top(), trailingWidth, box.height())
                                 : QRect(box.right() - trailingWidth, box.top(), trailingWidth, box.height()),
                Qt::AlignCenter, m_trailing);
        }
        const int room = box.width() - trailingWidth - 8;
        const int left = rtl ? box.right() - room : box.left();
        const auto align = Qt::AlignLeading | Qt::AlignVCenter | Qt::TextSingleLine;
        painter.setFont(uxFont(14, QFont::Bold));
        painter.setPen(uxOnSurface());
        const int top = m_subtitle.isEmpty() ? 0 : 7;
        painter.drawText(QRect(left, top, room, m_subtitle.isEmpty() ? height() : 22), int(align),
            painter.fontMetrics().elidedText(m_title, Qt::ElideRight, room));
        if (!m_subtitle.isEmpty()) {
            painter.setFont(uxFont(12));
            painter.setPen(uxMutedText());
            painter.drawText(QRect(left, 29, room, 20), int(align), m_subtitle);
        }
        painter.setPen(uxLine());
        painter.drawLine(0, height() - 1, width(), height() - 1);
    }

private:
    QString m_title;
    QString m_subtitle;
    QString m_trailing;
};

class VariantPickerSheet final : public QWidget
{
public:
    VariantPickerSheet(const QString &productName, const QList<CachedVariant> &variants)
    {
        setObjectName(QStringLiteral("variantPicker"));
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(12, 4, 12, 12);
        column->setSpacing(8);
        auto *heading
            = plainLabel(QStringLiteral("اختر متغيّر: ") + productName, 16, QFont::ExtraBold, this, { .wrap = true });
        column->addWidget(heading);
        auto *scroll = new QScrollArea(this);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        auto *list = new QWidget(scroll);
        auto *rows = bareColumn(list, 0);
        for (const CachedVariant &variant : variants) {
            auto *row = new VariantRow(variant, list);
            row->setObjectName(QStringLiteral("variant-") + variant.id);
            QObject::connect(row, &QAbstractButton::clicked, this,
                [this, variant] { RootNavigator::close(this, QVariant::fromValue(variant)); });
            rows->addWidget(row);
        }
        rows->addStretch(1);
        scroll->setWidget(list);
        scroll->setMinimumHeight(std::min<int>(int(variants.size()) * 56, 320));
        column->addWidget(scroll, 1);
    }
};

QCoro::Task<std::optional<CachedVariant>> pickVariant(
    QWidget *context, QString productName, QList<CachedVariant> variants)
{
    auto sheet = uxShowSheet<CachedVariant>(
        context, { .maxHeightFraction = 0.75 }, [&] { return new VariantPickerSheet(productName, variants); });
    co_return co_await std::move(sheet);
}

QCoro::Task<QuickSaleResult> quickSaleFromCatalog(AppState &state, PosCatalog catalog, PosCart cart)
{
    // Only the cart's own rows are made whole: the sale needs nothing else of the catalog.
    QHash<QString, CachedVariant> variants;
    QList<CachedProduct> products;
    for (const PosCart::Line &line : cart.lines()) {
        const std::optional<CachedVariant> variant = catalog.variant(line.variantId);
        if (!variant)
            continue;
        variants.insert(variant->id, *variant);
        const std::optional<CachedProduct> product = catalog.product(variant->productId);
        if (product && std::none_of(products.cbegin(), products.cend(), [&](const CachedProduct &held) {
                return held.id == product->id;
            }))
            products.append(*product);
    }
    auto task = completeQuickSale(state.db(), state.writer(), state.writerSession(), std::move(products),
        catalog.storedRate, std::move(cart), std::move(variants));
    co_return co_await std::move(task);
}

} // namespace

// The category chips: "الكل" first, then one per category; the chip of the selected value is lit.
class CategoryChipRow final : public QScrollArea
{
public:
    CategoryChipRow(ApiClient &api, std::function<void(std::optional<QString>)> onChosen, QWidget *parent)
        : QScrollArea(parent), m_api(api), m_onChosen(std::move(onChosen))
    {
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setWidgetResizable(true);
        setFixedHeight(kChipRowHeight);
        viewport()->setAutoFillBackground(false);
    }

    void setCategories(const QList<CachedCategory> &categories, const std::optional<QString> &selected)
    {
        auto *row = new QWidget(this);
        row->setAutoFillBackground(false);
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(12, 0, 12, 0);
        layout->setSpacing(8);
        m_chips.clear();
        auto addChip
            = [&](std::optional<QString> value, const QString &name, std::optional<QString> imageUrl, bool isAll) {
                  auto *chip = new CategoryChip(m_api, name, std::move(imageUrl), isAll, row);
                  chip->setObjectName(QStringLiteral("category-") + value.value_or(QStringLiteral("all")));
                  QObject::connect(chip, &QAbstractButton::clicked, this, [this, value] { m_onChosen(value); });
                  layout->addWidget(chip, 0, Qt::AlignVCenter);
                  m_chips.append({ value, chip });
              };
        addChip(std::nullopt, QStringLiteral("الكل"), std::nullopt, true);
        for (const CachedCategory &category : categories)
            addChip(category.id, category.name, category.imageUrl, false);
        layout->addStretch(1);
        setWidget(row);
        setSelected(selected);
    }

    void setSelected(const std::optional<QString> &selected)
    {
        for (const auto &[value, chip] : m_chips)
            chip->setChecked(value == selected);
    }

    QList<std::pair<std::optional<QString>, QAbstractButton *>> chips() const { return m_chips; }

protected:
    void wheelEvent(QWheelEvent *event) override
    {
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() - event->angleDelta().y());
    }

private:
    ApiClient &m_api;
    std::function<void(std::optional<QString>)> m_onChosen;
    QList<std::pair<std::optional<QString>, QAbstractButton *>> m_chips;
};

PosHomeScreen::PosHomeScreen(AppState &state, PosHomeHooks hooks, QWidget *parent)
    : QWidget(parent), m_state(state), m_hooks(std::move(hooks))
{
    if (!m_hooks.openNewOrder)
        m_hooks.openNewOrder
            = [setup = m_hooks.scannerSetup](QWidget *context, AppState &state, std::optional<PosCart> cart) {
                  return openNewOrderScreen(context, state, std::move(cart), NewOrderHooks { setup, {} });
              };
    if (!m_hooks.quickSale)
        m_hooks.quickSale = quickSaleFromCatalog;
    buildPage();
    connect(&m_state, &AppState::changed, this, &PosHomeScreen::onStateChanged);
    onStateChanged();
    PosCatalogStore &store = m_state.posCatalog();
    connect(&store, &PosCatalogStore::catalogChanged, this, &PosHomeScreen::adoptStoreCatalog);
    m_storeUse = store.use();
    // Opened again in the same session: the catalog is at hand, and the store brings it up to date.
    if (store.hasCatalog())
        adoptStoreCatalog();
    spawn(load(), QStringLiteral("point of sale: first load"));
}

PosHomeScreen::~PosHomeScreen()
{
    releaseOffThread(std::move(m_catalog));
}

void PosHomeScreen::buildPage()
{
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("posBody"));
    auto *column = bareColumn(body, 0);

    m_statusBar
        = new OnlineStatusBar(m_state.isOnline(), m_state.syncing(), m_state.syncMessage(), m_state.syncFailed(), body);
    column->addWidget(m_statusBar);
    column->addWidget(buildSearchBox(body));
    m_chips = new CategoryChipRow(
        m_state.api(), [this](std::optional<QString> value) { setCategory(std::move(value)); }, body);
    m_chips->hide();
    column->addWidget(m_chips);
    column->addWidget(buildGridArea(body), 1);
    column->addWidget(buildBottomBar(body));

    // The top bar's actions.
    m_scanButton = new FrameAction(QStringLiteral("qr_code_scanner"), QStringLiteral("مسح باركود"));
    m_scanButton->setObjectName(QStringLiteral("scan"));
    connect(m_scanButton, &QAbstractButton::clicked, this,
        [this] { spawn(addByScan(), QStringLiteral("point of sale: scan")); });
    m_syncButton = new FrameAction(QStringLiteral("sync"), QStringLiteral("مزامنة"));
    m_syncButton->setObjectName(QStringLiteral("sync"));
    connect(m_syncButton, &QAbstractButton::clicked, this,
        [this] { spawn(sync(), QStringLiteral("point of sale: sync")); });

    auto *scaffold = new AdaptiveScaffold(m_state, AppSection::pos, title(), body, { m_scanButton, m_syncButton });
    setTabOrder(m_search, m_cartButton);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scaffold);
    m_bodyStack->setCurrentIndex(0);
    refreshCart();
}

QWidget *PosHomeScreen::buildSearchBox(QWidget *parent)
{
    auto *searchBox = new QWidget(parent);
    auto *searchRow = new QHBoxLayout(searchBox);
    searchRow->setContentsMargins(12, 10, 12, 4);
    m_search = new QLineEdit(searchBox);
    m_search->setObjectName(QStringLiteral("search"));
    m_search->setFixedHeight(kSearchHeight);
    m_search->setPlaceholderText(QStringLiteral("ابحث باسم المنتج أو الباركود..."));
    QAction *find = m_search->addAction(QIcon(), QLineEdit::LeadingPosition);
    uxFollowTheme(find, [find] { find->setIcon(Icons::icon(QStringLiteral("search"), uxMutedText())); });
    m_search->setClearButtonEnabled(true);
    m_search->installEventFilter(this);
    m_keyPause = new QTimer(this);
    m_keyPause->setSingleShot(true);
    m_keyPause->setInterval(m_hooks.scannerKeyGapMs);
    connect(m_keyPause, &QTimer::timeout, this, &PosHomeScreen::keysPaused);
    searchRow->addWidget(m_search);
    connect(m_search, &QLineEdit::textChanged, this, &PosHomeScreen::setSearchText);
    connect(m_search, &QLineEdit::returnPressed, this, &PosHomeScreen::searchEntered);
    return searchBox;
}

QWidget *PosHomeScreen::buildGridArea(QWidget *parent)
{
    // One page at a time: the spinner of the first load, the grid, or the empty catalog.
    m_gridHolder = new QWidget(parent);
    m_bodyStack = new QStackedLayout(m_gridHolder);
    auto *spinnerPage = new QWidget(m_gridHolder);
    auto *spinnerLayout = new QVBoxLayout(spinnerPage);
    spinnerLayout->addWidget(new Spinner(32, 3, QColor::fromRgba(UxColors::gold), spinnerPage), 0, Qt::AlignCenter);
    m_bodyStack->addWidget(spinnerPage);
    m_grid = new PosProductGrid(
        m_state.api(), [this](ProductTile *tile, int index) { bindTile(tile, index); }, m_gridHolder);
    m_grid->setObjectName(QStringLiteral("grid"));
    connect(
        m_grid, &PosProductGrid::pullRefresh, this, [this] { spawn(sync(), QStringLiteral("point of sale: pull")); });
    m_bodyStack->addWidget(m_grid);
    m_bodyStack->addWidget(buildEmptyCatalog(m_gridHolder));
    m_scanBanner = new ScanBanner(m_gridHolder);
    return m_gridHolder;
}

QWidget *PosHomeScreen::buildEmptyCatalog(QWidget *parent)
{
    m_empty = new QWidget(parent);
    m_empty->setObjectName(QStringLiteral("emptyCatalog"));
    auto *emptyColumn = new QVBoxLayout(m_empty);
    emptyColumn->addStretch(1);
    m_emptyIcon = new QLabel(m_empty);
    m_emptyIcon->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(m_emptyIcon);
    // The picture is drawn in the look's muted ink when the grid empties; a switch of the look draws
    // the one shown again.
    uxFollowTheme(m_emptyIcon, [icon = m_emptyIcon] {
        if (icon->pixmap().isNull())
            return;
        icon->setPixmap(icon->property("searching").toBool()
                ? Icons::pixmap(QStringLiteral("search_off"), uxMutedText(), 56, icon->devicePixelRatioF())
                : uxIconPixmap(UxIcon::Inventory, uxMutedText(), 56, icon->devicePixelRatioF()));
    });
    m_emptyFirst = plainLabel(QString(), 15, QFont::Bold, m_empty, { .alignment = Qt::AlignCenter });
    emptyColumn->addWidget(m_emptyFirst);
    m_emptySecond = plainLabel(QString(), 13, QFont::Normal, m_empty, { .alignment = Qt::AlignCenter });
    emptyColumn->addWidget(m_emptySecond);
    emptyColumn->addStretch(1);
    return m_empty;
}

QWidget *PosHomeScreen::buildBottomBar(QWidget *parent)
{
    // The bar under the grid holds the cart or, while the cart is empty, the "new order" button. It
    // keeps its height either way, so nothing floats over the tiles and the grid does not shrink under
    // the cashier's hand when the first item is added.
    auto *bottomBar = new QWidget(parent);
    bottomBar->setObjectName(QStringLiteral("bottomBar"));
    bottomBar->setAttribute(Qt::WA_StyledBackground);
    auto *bottomRow = bareRow(bottomBar, 0);
    m_newOrderButton = new UxButton(
        QStringLiteral("طلب جديد"), [this] { spawn(openEmptyOrder(), QStringLiteral("point of sale: new order")); },
        UxButtonVariant::cta, UxButtonSize::lg, UxIcon::Cart, false, false, bottomBar);
    m_newOrderButton->setObjectName(QStringLiteral("newOrder"));
    uxFollowTheme(bottomBar, [bottomBar] {
        bottomBar->setStyleSheet(QStringLiteral("#bottomBar { background: %1; border-top: 1px solid %2; }")
                                     .arg(uxSurface().name(), uxLine().name()));
    });
    bottomRow->addWidget(buildCartBar(bottomBar), 1);
    // At the reading end of the bar, where a floating button would stand.
    auto *newOrderBox = new QHBoxLayout;
    newOrderBox->setContentsMargins(16, 10, 16, 10);
    newOrderBox->addWidget(m_newOrderButton, 1, Qt::AlignTrailing | Qt::AlignVCenter);
    bottomRow->addLayout(newOrderBox, 1);
    bottomBar->setMinimumHeight(std::max(m_cartBar->sizeHint().height(), m_newOrderButton->sizeHint().height() + 20));
    return bottomBar;
}

QWidget *PosHomeScreen::buildCartBar(QWidget *parent)
{
    m_cartBar = new QWidget(parent);
    m_cartBar->setObjectName(QStringLiteral("cartBar"));
    auto *cartRow = new QHBoxLayout(m_cartBar);
    cartRow->setContentsMargins(16, 10, 16, 10);
    cartRow->setSpacing(12);
    auto *cartIcon = new QLabel(m_cartBar);
    cartIcon->setFixedSize(40, 40);
    cartIcon->setAlignment(Qt::AlignCenter);
    m_cartBadge = new QLabel(cartIcon);
    m_cartBadge->setObjectName(QStringLiteral("cartCount"));
    m_cartBadge->setTextFormat(Qt::PlainText);
    m_cartBadge->setAlignment(Qt::AlignCenter);
    m_cartBadge->setFont(uxFont(10, QFont::ExtraBold));
    m_cartBadge->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 9px; padding: 0 4px;")
                                   .arg(QColor::fromRgba(UxColors::red).name(), QStringLiteral("white")));
    cartRow->addWidget(cartIcon);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    auto *caption = plainLabel(QStringLiteral("السلة الحالية"), 11, QFont::Normal, m_cartBar);
    texts->addWidget(caption);
    uxFollowTheme(m_cartBar, [cartIcon, caption] {
        cartIcon->setPixmap(uxIconPixmap(UxIcon::Cart, uxOnSurface(), 28));
        caption->setStyleSheet(QStringLiteral("color: %1;").arg(uxMutedText().name()));
    });
    m_cartTotal = plainLabel(QString(), 18, QFont::ExtraBold, m_cartBar);
    m_cartTotal->setObjectName(QStringLiteral("cartTotal"));
    texts->addWidget(m_cartTotal);
    m_cartWarning = plainLabel(
        QString(), 12, QFont::Bold, m_cartBar, { .colour = QColor::fromRgba(UxColors::red), .wrap = true });
    m_cartWarning->setObjectName(QStringLiteral("cartWarning"));
    texts->addWidget(m_cartWarning);
    cartRow->addLayout(texts, 1);
    m_cartButton = new UxButton(
        QStringLiteral("عرض الطلب"), [this] { spawn(openCartOrder(), QStringLiteral("point of sale: cart order")); },
        UxButtonVariant::cta, UxButtonSize::md, UxIcon::None, false, false, m_cartBar);
    m_cartButton->setObjectName(QStringLiteral("showOrder"));
    cartRow->addWidget(m_cartButton);
    m_cartBar->hide();
    return m_cartBar;
}

void PosHomeScreen::onStateChanged()
{
    m_statusBar->setState(m_state.isOnline(), m_state.syncing(), m_state.syncMessage(), m_state.syncFailed());
    m_syncButton->setBusy(m_state.syncing());
    // The dollar prices on the tiles follow the device setting.
    if (!m_loading)
        m_grid->rebind();
}

PageTask<> PosHomeScreen::load()
{
    PosCatalogStore &store = m_state.posCatalog();
    const quint64 showsBefore = m_shows;
    if (m_loading && !store.hasCatalog()) {
        // The first screen's products come first, so the grid is there in a fraction of the whole
        // catalog's time; the tiles further down are read as they are shown, ahead of the rest.
        auto headTask = loadPosCatalogHead(m_state.db(), kFirstScreenProducts);
        // The grid's room for every product, counted beside the first screen's read, so the cashier can
        // drag the grid to its end as soon as it shows.
        auto counting = countActiveProducts(m_state.db());
        PosCatalogHead head = co_await std::move(headTask);
        if (m_loading)
            applyHead(std::move(head));
        const qint64 count = co_await std::move(counting);
        if (!m_complete) {
            m_activeProducts = count;
            if (NameIndex::foldQuery(m_searchText).isEmpty() && !m_categoryId)
                showFiltered(m_filtered, false);
        }
    }
    auto settled = store.settled();
    co_await settled;
    adoptStoreCatalog();
    // Nothing new to show: the load has ended all the same.
    if (m_shows == showsBefore)
        emit catalogLoaded();
}

void PosHomeScreen::applyHead(PosCatalogHead head)
{
    // What scans and searches read before it came stays held.
    m_headProducts = head.catalog.size();
    for (const ProductsPart &part : std::exchange(m_partsBeforeHead, {}))
        mergeProducts(head.catalog, part);
    m_activeProducts = head.catalog.size();
    m_complete = head.isWhole();
    showCatalog(std::move(head.catalog), true);
}

void PosHomeScreen::adoptStoreCatalog()
{
    const PosCatalogStore &store = m_state.posCatalog();
    // A store that let go of its catalog (no page used it) leaves this page with what it shows.
    if (!store.hasCatalog() || (m_complete && !m_loading && m_adoptedVersion == store.version()))
        return;
    PosCatalog next = store.catalog();
    // Cart lines of variants read for a scan that the store's catalog does not hold (yet) stay priced.
    for (const PosCart::Line &line : m_cart.lines()) {
        if (next.variant(line.variantId))
            continue;
        if (!m_catalog.extraVariants.contains(line.variantId) && m_complete)
            continue;
        if (const std::optional<CachedVariant> known = m_catalog.variant(line.variantId))
            next.extraVariants.insert(known->id, *known);
    }
    m_complete = true;
    m_adoptedVersion = store.version();
    showCatalog(std::move(next), m_loading);
}

void PosHomeScreen::showCatalog(PosCatalog catalog, bool first)
{
    const bool sameCategories = !m_loading && catalog.categories == m_catalog.categories;
    releaseOffThread(std::exchange(m_catalog, std::move(catalog)));
    // Positions of the catalog shown before.
    m_readItems.clear();
    m_loading = false;
    if (!sameCategories)
        rebuildCategories();
    refilter(first);
    // Prices and the rate may have changed under the cart.
    refreshCart();
    ++m_shows;
    emit catalogLoaded();
}

PageTask<> PosHomeScreen::sync()
{
    auto task = m_state.runSync(false);
    co_await std::move(task);
    auto reload = load();
    co_await std::move(reload);
}

void PosHomeScreen::rebuildCategories()
{
    m_chips->setCategories(std::as_const(m_catalog.categories), m_categoryId);
    m_chips->setVisible(!m_catalog.categories.isEmpty());
}

void PosHomeScreen::setSearchText(const QString &text)
{
    if (m_search->text() != text)
        m_search->setText(text); // comes back here through textChanged
    if (text == m_searchText)
        return;
    m_searchText = text;
    if (m_loading) {
        // Asked of the database at once; its answer is shown with the first screen.
        if (NameIndex::foldQuery(text).isEmpty())
            return;
        ++m_filterGeneration;
        startSearch();
        return;
    }
    if (NameIndex::foldQuery(text).isEmpty() && (m_complete || !m_categoryId)) {
        // The grid still lists what a blank search lists (a scanned code's keys never changed it): the
        // searches under way for older texts are dropped and the grid stays where it is.
        if (m_listsBlankSearch) {
            ++m_filterGeneration;
            m_answeredGeneration = m_filterGeneration;
            m_heldAnswer.reset();
            stopRunningSearch();
            if (!m_searchRunning && std::exchange(m_addWhenFiltered, false))
                addOnlyResult();
            return;
        }
        refilter(true);
        return;
    }
    ++m_filterGeneration;
    // The running search is for an older text: it gives up, and the loop goes on to this one.
    stopRunningSearch();
    startSearch();
}

bool PosHomeScreen::searchPending() const
{
    return m_searchRunning || m_enteredLookUps > 0 || (m_heldAnswer && m_heldAnswer->generation == m_filterGeneration)
        || (m_scannerPace && m_answeredGeneration != m_filterGeneration);
}

void PosHomeScreen::startSearch()
{
    // Keys that come at a scanner's pace type a code on its way to an Enter, not a name: its text is
    // searched only if the keys pause without one.
    if (m_scannerPace)
        return;
    if (!m_searchRunning)
        spawn(runSearch(), QStringLiteral("point of sale: search"));
}

bool PosHomeScreen::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_search && event->type() == QEvent::KeyPress) {
        const QString typed = static_cast<QKeyEvent *>(event)->text();
        if (!typed.isEmpty() && typed.front().isPrint()) {
            m_scannerPace = m_lastKey.isValid() && m_lastKey.elapsed() < m_hooks.scannerKeyGapMs;
            m_lastKey.start();
            m_keyPause->start();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void PosHomeScreen::keysPaused()
{
    m_scannerPace = false;
    if (releaseHeldAnswer())
        return;
    if (m_answeredGeneration != m_filterGeneration)
        startSearch();
}

bool PosHomeScreen::releaseHeldAnswer()
{
    std::optional<HeldAnswer> held = std::exchange(m_heldAnswer, std::nullopt);
    if (!held || held->generation != m_filterGeneration)
        return false;
    searchAnswered(std::move(held->filtered));
    return true;
}

void PosHomeScreen::stopRunningSearch()
{
    if (m_stopSearch)
        m_stopSearch->store(true, std::memory_order_relaxed);
}

// A keystroke filters the catalog on a worker thread or, while only part of it is held, asks the
// database; one search runs at a time, a text typed meanwhile is searched when it ends, and only the
// answer for the latest text is shown.
PageTask<> PosHomeScreen::runSearch()
{
    m_searchRunning = true;
    for (;;) {
        // Answered already (the catalog changed and was filtered at once).
        if (m_answeredGeneration == m_filterGeneration) {
            m_searchRunning = false;
            if (std::exchange(m_addWhenFiltered, false))
                addOnlyResult();
            co_return;
        }
        // A text entered is first looked up among the codes: the search waits for that answer, neither
        // taking the cores from it nor showing a list for a text about to leave the field, and runs
        // again only when the text proves to be a name. So it does while a scanner types.
        if (m_enteredLookUps > 0 || m_scannerPace) {
            m_searchRunning = false;
            co_return;
        }
        const QString text = m_searchText;
        const std::optional<QString> category = m_categoryId;
        const quint64 generation = m_filterGeneration;
        if (m_complete) {
            auto stop = std::make_shared<std::atomic<bool>>(false);
            m_stopSearch = stop;
            QFuture<std::optional<QList<qsizetype>>> filtering
                = QtConcurrent::run([catalog = m_catalog, category, text, stop, starting = m_hooks.searchStarting] {
                      if (starting)
                          starting();
                      return filterProducts(catalog, category, text, *stop);
                  });
            auto finished = qCoro(filtering).waitForFinished();
            co_await std::move(finished);
            m_stopSearch.reset();
            std::optional<QList<qsizetype>> filtered = filtering.takeResult();
            // A search that was stopped answers nothing, even for the text still in the field: what it
            // had found so far would pass for the whole list, and Enter would add from it. The loop
            // searches the text again, or leaves it to the look-up that stopped it.
            if (!filtered || generation != m_filterGeneration || m_enteredLookUps > 0)
                continue;
            searchAnswered(std::move(*filtered));
            co_return;
        }
        auto finding = findActiveProducts(m_state.db(), NameIndex::foldQuery(text), category, kPartialMatches);
        FoundProducts found = co_await std::move(finding);
        // The answer stands as long as the text and the category do: the products it read are added
        // to whatever part of the catalog is held by then (the first screen may have come meanwhile).
        if (m_complete || text != m_searchText || category != m_categoryId || m_enteredLookUps > 0)
            continue;
        m_searchRunning = false;
        if (m_loading) {
            m_earlyMatches = EarlyMatches { text, category, std::move(found.part) };
            co_return;
        }
        showPartialMatches(found.part);
        co_return;
    }
}

void PosHomeScreen::showPartialMatches(const ProductsPart &part)
{
    mergeProducts(m_catalog, part);
    QList<qsizetype> filtered;
    filtered.reserve(part.rows.products.size());
    for (const CachedProduct &product : part.rows.products)
        filtered.append(m_catalog.indexOf(product.id));
    searchAnswered(std::move(filtered));
}

void PosHomeScreen::searchAnswered(QList<qsizetype> filtered)
{
    m_searchRunning = false;
    // The answer to a text whose keys may still be coming waits for them to pause: a scanner's code
    // never shows the lists of its first characters.
    if (m_keyPause->isActive()) {
        m_heldAnswer = HeldAnswer { m_filterGeneration, std::move(filtered) };
        return;
    }
    m_heldAnswer.reset();
    m_answeredGeneration = m_filterGeneration;
    showFiltered(std::move(filtered), true);
    emit filterApplied();
    if (std::exchange(m_addWhenFiltered, false))
        addOnlyResult();
}

void PosHomeScreen::setCategory(std::optional<QString> categoryId)
{
    m_categoryId = std::move(categoryId);
    m_chips->setSelected(m_categoryId);
    refilter(true);
}

void PosHomeScreen::refilter(bool resetScroll)
{
    if (m_loading)
        return;
    // A search still running for an older text, category or catalog is dropped when it answers.
    ++m_filterGeneration;
    const bool byName = !NameIndex::foldQuery(m_searchText).isEmpty();
    // The whole catalog is filtered here (a name search over it takes a few milliseconds with its
    // index), so the grid never shows positions of one catalog in another; the first screen alone
    // answers only when nothing filters it.
    if (m_complete || (!byName && !m_categoryId)) {
        stopRunningSearch();
        m_answeredGeneration = m_filterGeneration;
        // The first screen is the grid's first items; what scans and searches added to it since is not
        // in the grid's order, and the tiles past it are read as they are shown.
        QList<qsizetype> filtered = m_complete ? filterProducts(std::as_const(m_catalog), m_categoryId, m_searchText)
                                               : filterProducts(std::as_const(m_catalog), std::nullopt, QString())
                                                     .first(std::min(m_headProducts, m_catalog.size()));
        showFiltered(std::move(filtered), resetScroll);
        if (m_searchRunning)
            return; // the running search sees the answer and ends
        if (std::exchange(m_addWhenFiltered, false))
            addOnlyResult();
        return;
    }
    // Answered while the first screen was read.
    if (std::optional<EarlyMatches> early = std::exchange(m_earlyMatches, std::nullopt);
        early && early->text == m_searchText && early->category == m_categoryId && !m_searchRunning) {
        showPartialMatches(early->part);
        return;
    }
    if (!m_searchRunning)
        spawn(runSearch(), QStringLiteral("point of sale: search"));
}

void PosHomeScreen::showFiltered(QList<qsizetype> filtered, bool resetScroll)
{
    const bool searching = !m_searchText.trimmed().isEmpty();
    m_filtered = std::move(filtered);
    m_listsBlankSearch = m_complete && NameIndex::foldQuery(m_searchText).isEmpty();
    // While only the head is in, the grid already has room for every product: its scroll bar is right,
    // and a tile past the head shows as an empty card until its product is read (readWantedRows).
    const bool unfiltered = !searching && !m_categoryId;
    m_listsHead = !m_complete && unfiltered;
    m_grid->setCount(
        int(!m_complete && unfiltered ? std::max<qsizetype>(m_activeProducts, m_filtered.size()) : m_filtered.size()),
        resetScroll);
    if (!m_filtered.isEmpty()) {
        m_bodyStack->setCurrentWidget(m_grid);
    } else {
        m_emptyIcon->setProperty("searching", searching);
        if (searching) {
            m_emptyIcon->setPixmap(Icons::pixmap(QStringLiteral("search_off"), uxMutedText(), 56, devicePixelRatioF()));
            m_emptyFirst->setText(QStringLiteral("لا نتائج لبحثك"));
            m_emptySecond->clear();
            m_emptySecond->hide();
        } else {
            m_emptyIcon->setPixmap(uxIconPixmap(UxIcon::Inventory, uxMutedText(), 56, devicePixelRatioF()));
            m_emptyFirst->setText(QStringLiteral("لا توجد منتجات بعد."));
            m_emptySecond->setText(QStringLiteral("اضغط زرّ المزامنة لتنزيل الكتالوج."));
            m_emptySecond->show();
        }
        m_bodyStack->setCurrentWidget(m_empty);
    }
    // The stack raises the page it shows; the answer to a code stays over it.
    m_scanBanner->raise();
}

CartSummary PosHomeScreen::cartSummary() const
{
    return summarizeCart(m_cart, m_catalog);
}

void PosHomeScreen::refreshCart()
{
    const CartSummary summary = cartSummary();
    const bool hasCount = summary.count > 0;
    m_cartBar->setVisible(hasCount);
    m_newOrderButton->setVisible(!hasCount);
    m_cartBadge->setText(QString::number(summary.count));
    m_cartBadge->adjustSize();
    m_cartBadge->setMinimumWidth(18);
    m_cartBadge->setFixedHeight(18);
    m_cartBadge->move(m_cartBadge->parentWidget()->width() - m_cartBadge->width(), 0);
    m_cartTotal->setText(posCartTotalText(summary.totalSyp));
    // A dollar-priced line without a usable rate has no lira price: the bar says so instead of a total
    // that would leave it out, and the cart cannot go on to the sale.
    m_cartTotal->setVisible(summary.sellable());
    m_cartWarning->setText(summary.unsellableText);
    m_cartWarning->setVisible(!summary.sellable());
    m_cartButton->setOnPressed(summary.sellable()
            ? UxButton::Action([this] { spawn(openCartOrder(), QStringLiteral("point of sale: cart order")); })
            : UxButton::Action());
    if (!m_loading)
        m_grid->rebind();
}

QString PosHomeScreen::cartTotalText() const
{
    return m_cartWarning->isHidden() ? m_cartTotal->text() : m_cartWarning->text();
}

bool PosHomeScreen::cartBarShown() const
{
    return !m_cartBar->isHidden();
}

bool PosHomeScreen::newOrderButtonShown() const
{
    return !m_newOrderButton->isHidden();
}

QStringList PosHomeScreen::emptyTexts() const
{
    if (m_bodyStack->currentWidget() != m_empty)
        return {};
    QStringList lines { m_emptyFirst->text() };
    if (!m_emptySecond->isHidden())
        lines << m_emptySecond->text();
    return lines;
}

QList<CachedProduct> PosHomeScreen::shownProducts() const
{
    QList<CachedProduct> shown;
    shown.reserve(m_filtered.size());
    for (const qsizetype index : m_filtered)
        shown.append(m_catalog.productAt(index));
    return shown;
}

qsizetype PosHomeScreen::positionAt(int index) const
{
    if (index < 0)
        return -1;
    if (index < m_filtered.size())
        return m_filtered[index];
    return m_readItems.value(index, -1);
}

void PosHomeScreen::wantRow(int index)
{
    // The tiles of one screen come together; a tile far from them is of a screen scrolled to since,
    // which is read instead.
    constexpr int kScreen = 200;
    if (m_wantFirst < 0 || index < m_wantFirst - kScreen || index > m_wantLast + kScreen)
        m_wantFirst = m_wantLast = index;
    m_wantFirst = std::min(m_wantFirst, index);
    m_wantLast = std::max(m_wantLast, index);
    if (!m_readingRows)
        spawn(readWantedRows(), QStringLiteral("point of sale: tiles scrolled to"));
}

// One read at a time, of the tiles shown empty and a screen of them on each side, on the reading
// connection, where it waits for one piece of the whole catalog's read at most; tiles shown empty
// meanwhile are read when it ends. The grid places each product by its position in the cache's order,
// as the whole catalog will.
PageTask<> PosHomeScreen::readWantedRows()
{
    m_readingRows = true;
    while (!m_complete && m_wantFirst >= 0) {
        const int span = std::min(m_wantLast - m_wantFirst + 1, 100);
        const int from = std::max<int>(int(m_headProducts), m_wantFirst - span);
        const int to = std::min<int>(m_grid->count() - 1, m_wantLast + span);
        m_wantFirst = m_wantLast = -1;
        if (to < from)
            continue;
        auto reading = readActiveProductsAt(m_state.db(), from, to - from + 1);
        const ProductsPart part = co_await std::move(reading);
        if (m_complete || m_loading)
            break;
        mergeProducts(m_catalog, part);
        // Items the cache no longer has (it changed since it was counted) are not asked for again; the
        // whole catalog shows what it has now.
        for (int item = from; item <= to; ++item) {
            const qsizetype k = item - from;
            m_readItems.insert(
                item, k < part.rows.products.size() ? m_catalog.indexOf(part.rows.products[k].id) : qsizetype(-1));
        }
        // The tiles that waited show their products; the grid's other items stay as they are.
        if (m_listsHead)
            m_grid->rebind();
    }
    m_readingRows = false;
}

void PosHomeScreen::bindTile(ProductTile *tile, int index)
{
    const qsizetype at = positionAt(index);
    if (at < 0 && index >= 0) {
        // Past the head while the rest is read, and not read yet: an empty card, with nothing to press,
        // until its product comes.
        if (m_listsHead && !m_readItems.contains(index))
            wantRow(index);
        ProductTileData waiting;
        waiting.name = QStringLiteral("…");
        waiting.blockedText = QStringLiteral("جارٍ التحميل…");
        tile->setOnQuantityChanged({});
        tile->setOnWeighed({});
        tile->setOnCustomAction({});
        tile->setData(waiting);
        return;
    }
    if (index < 0)
        return;
    const CachedProduct product = m_catalog.productAt(at);
    const std::optional<RatePair> rate = m_catalog.saleRate();
    ProductTileData data;
    data.productId = product.id;
    data.name = product.name;
    const std::optional<double> price = posSellPriceSyp(product, rate);
    const bool noRate = lacksUsableRate(product, rate);
    if (price)
        data.priceText = posPriceText(*price);
    else
        data.blockedText = noRate ? QStringLiteral("لا سعر صرف للدولار") : QStringLiteral("بلا سعر");
    data.unitLabel = posUnitLabel(product.unitOfMeasure);
    // A dollar price without a rate still shows beside the missing lira one; a price that cannot be
    // read or shown has no dollar figure either.
    if (m_state.showUsdPrice() && (price || noRate)) {
        const QString usd = formatUsd(pricingForProduct(product, rate).sellPriceUsd);
        if (!usd.isEmpty())
            data.usdText = usd;
    }
    data.unit = product.unitOfMeasure;
    data.stock = m_catalog.stockAt(at);
    data.imageUrl = AppConfig::resolveMediaUrl(product.imageUrl, m_state.api().baseUrl());
    const QRgb *pair = kGradients[index % 8];
    data.gradient = { QColor::fromRgb(pair[0]), QColor::fromRgb(pair[1]) };
    data.quantity = productQuantity(m_cart, m_catalog, product.id);
    const bool severalVariants = m_catalog.variantCountAt(at) >= 2;
    if (severalVariants)
        data.customActionLabel = QStringLiteral("اختر متغيّر");
    const QString id = product.id;
    QPointer<PosHomeScreen> self(this);
    tile->setOnQuantityChanged([self, id](double value) {
        if (self)
            self->setProductQuantity(id, value);
    });
    tile->setOnWeighed([self, id] {
        if (self)
            spawn(self->pickWeightFor(id), QStringLiteral("point of sale: weigh"));
    });
    if (severalVariants) {
        tile->setOnCustomAction([self, id] {
            if (self)
                spawn(self->pickVariantForProduct(id), QStringLiteral("point of sale: variant"));
        });
    } else {
        tile->setOnCustomAction({});
    }
    tile->setData(data);
}

void PosHomeScreen::addOnlyResult()
{
    // Enter typed before the list caught up with the text counts for the list of that text.
    if (m_loading || m_searchRunning || m_answeredGeneration != m_filterGeneration) {
        m_addWhenFiltered = true;
        return;
    }
    if (m_filtered.isEmpty() && !NameIndex::foldQuery(m_searchText).isEmpty()) {
        sayNotFound(m_searchText.trimmed());
        return;
    }
    if (m_filtered.size() != 1)
        return;
    // As the tile's own add button would.
    const CachedProduct product = m_catalog.productAt(m_filtered.first());
    const QString id = product.id;
    if (isWeighedUnit(product.unitOfMeasure)) {
        spawn(pickWeightFor(id), QStringLiteral("point of sale: weigh"));
    } else if (m_catalog.variantsOf(id).size() >= 2) {
        spawn(pickVariantForProduct(id), QStringLiteral("point of sale: variant"));
    } else {
        const std::optional<qint64> stock = m_catalog.stockOf(id);
        const double current = productQuantity(m_cart, m_catalog, id);
        const double most = stock ? double(std::max<qint64>(*stock, 0)) : current + 1;
        setProductQuantity(id, std::min(current + 1, std::max(most, current)));
    }
}

void PosHomeScreen::setProductQuantity(const QString &productId, double quantity)
{
    const std::optional<CachedVariant> variant = m_catalog.singleVariant(productId);
    if (!variant)
        return;
    const std::optional<CachedProduct> product = m_catalog.product(productId);
    const double current = m_cart.quantity(variant->id);
    if (product && quantity > current && !posSellPriceSyp(*product, m_catalog.saleRate(), variant->priceOverride)) {
        if (RootNavigator *navigator = RootNavigator::of(this))
            navigator->showSnackBar(unsellableMessage(*product, m_catalog.saleRate(), variant->priceOverride));
        return;
    }
    m_cart.set(variant->id, quantity);
    refreshCart();
}

void PosHomeScreen::addVariantQuantity(const QString &variantId, double delta)
{
    m_cart.add(variantId, delta);
    refreshCart();
}

PageTask<> PosHomeScreen::pickWeightFor(QString productId)
{
    const std::optional<CachedProduct> found = m_catalog.product(productId);
    const std::optional<CachedVariant> variant = m_catalog.singleVariant(productId);
    if (!found || !variant)
        co_return;
    const CachedProduct product = *found;
    const double current = m_cart.quantity(variant->id);
    const std::optional<double> defaultQuantity = weighedDefault(product);
    if (defaultQuantity && current == 0) {
        setProductQuantity(productId, *defaultQuantity);
        co_return;
    }
    std::optional<double> initial = current > 0 ? std::optional<double>(current) : defaultQuantity;
    // The cart keeps the product's own unit; the picker speaks kilograms or litres.
    std::optional<double> initialBase;
    if (initial)
        initialBase = kilogramsOrLitres(product.unitOfMeasure, *initial);
    auto task = pickWeight(this, product.name, product.unitOfMeasure, initialBase);
    const std::optional<double> picked = co_await std::move(task);
    if (!picked)
        co_return;
    setProductQuantity(productId, quantityInProductUnit(product.unitOfMeasure, *picked));
}

PageTask<> PosHomeScreen::pickVariantForProduct(QString productId)
{
    const std::optional<CachedProduct> found = m_catalog.product(productId);
    if (!found)
        co_return;
    const CachedProduct product = *found;
    const QList<CachedVariant> variants = m_catalog.variantsOf(productId);
    if (variants.isEmpty()) {
        if (RootNavigator *navigator = RootNavigator::of(this))
            navigator->showSnackBar(QStringLiteral("لا توجد متغيّرات لهذا المنتج"));
        co_return;
    }
    std::optional<CachedVariant> chosen;
    if (variants.size() == 1) {
        chosen = variants.first();
    } else {
        auto task = pickVariant(this, product.name, variants);
        chosen = co_await std::move(task);
    }
    if (!chosen)
        co_return;
    if (!posSellPriceSyp(product, m_catalog.saleRate(), chosen->priceOverride)) {
        if (RootNavigator *navigator = RootNavigator::of(this))
            navigator->showSnackBar(unsellableMessage(product, m_catalog.saleRate(), chosen->priceOverride));
        co_return;
    }
    addVariantQuantity(chosen->id, weighedDefault(product).value_or(1.0));
}

PageTask<ScanFeedback> PosHomeScreen::applyBarcodeDelta(QString code, int step)
{
    auto applying = applyCode(code, step, false);
    const std::optional<ScanFeedback> answer = co_await std::move(applying);
    co_return answer.value_or(ScanFeedback { false, QStringLiteral("غير موجود: ") + code, std::nullopt });
}

PageTask<std::optional<ScanFeedback>> PosHomeScreen::applyCode(QString code, int step, bool typed)
{
    // One read on the read-only connection: the code's variants, else its product; while the page holds
    // only part of the catalog, also that product with its variants and stock, so it is sold as what
    // it is, not as an unknown product.
    auto lookup = lookUpCode(m_state.db(), code, !m_complete);
    // Before the first screen the page holds no rate yet (the first screen's comes with it, from the
    // writing connection): a dollar item scanned then is priced at the rate read beside its code, on the
    // same connection, never refused for want of one.
    std::optional<QCoro::Task<std::optional<RatePair>>> rateRead;
    if (m_loading)
        rateRead.emplace(readStoredRate(m_state.db()));
    const CodeLookup found = co_await std::move(lookup);
    std::optional<RatePair> rate;
    if (rateRead)
        rate = co_await std::move(*rateRead);
    const QList<CachedVariant> &byVariant = found.variants;
    const std::optional<CachedProduct> &byProduct = found.product;
    if (typed && byVariant.isEmpty() && !byProduct)
        co_return std::nullopt;
    if (!m_complete) {
        if (m_loading) {
            m_partsBeforeHead.append(found.part);
            m_catalog.storedRate = rate;
        }
        mergeProducts(m_catalog, found.part);
    }
    // A variant the catalog does not hold yet (written since it was read): kept beside it for the cart.
    if (!byVariant.isEmpty() && !m_catalog.variant(byVariant.first().id))
        m_catalog.extraVariants.insert(byVariant.first().id, byVariant.first());
    const ScanResult result = applyScannedCode(m_cart, m_catalog, code, step, byVariant, byProduct);
    if (result.ok)
        refreshCart();
    co_return ScanFeedback { result.ok, result.message, result.label };
}

void PosHomeScreen::searchEntered()
{
    const QString entered = m_search->text();
    if (entered.trimmed().isEmpty()) {
        addOnlyResult();
        return;
    }
    ++m_enteredLookUps;
    // The searches the text's keys started give their cores to the look-up; a name is searched again
    // once it proves to be no code.
    m_keyPause->stop();
    m_scannerPace = false;
    stopRunningSearch();
    spawn(lookUpEntered(entered), QStringLiteral("point of sale: code entered"));
}

PageTask<> PosHomeScreen::lookUpEntered(QString entered)
{
    auto applying = applyCode(entered.trimmed(), 1, true);
    const std::optional<ScanFeedback> feedback = co_await std::move(applying);
    --m_enteredLookUps;
    const QString now = m_search->text();
    if (!feedback && now != entered && now.startsWith(entered)) {
        // Keys came after the Enter: a scanner's next code. The text entered was a code the catalog
        // lacks; it leaves the field so that the next code stands alone.
        sayNotFound(entered.trimmed());
        setSearchText(now.mid(entered.size()));
        co_return;
    }
    if (!feedback) {
        // A name: its search goes on, and Enter adds the only product it lists, as before, or says
        // that nothing matches.
        releaseHeldAnswer();
        if (m_answeredGeneration != m_filterGeneration && !m_searchRunning)
            spawn(runSearch(), QStringLiteral("point of sale: search"));
        if (now == entered)
            addOnlyResult();
        co_return;
    }
    m_scanBanner->showFeedback(*feedback);
    // Keys that came after the Enter (the next code, from a fast scanner) stay in the field.
    if (now.startsWith(entered))
        setSearchText(now.mid(entered.size()));
}

void PosHomeScreen::sayNotFound(const QString &text)
{
    m_scanBanner->showFeedback(ScanFeedback { false, QStringLiteral("غير موجود: ") + text, std::nullopt });
    // Selected, the text gives way to whatever is typed or scanned next.
    if (m_search->text().trimmed() == text)
        m_search->selectAll();
}

// What a quick sale from the scanner leaves for the page once the scanner has closed.
struct PosHomeScreen::QuickSaleOutcome {
    std::optional<QString> message;
    std::optional<QJsonObject> order;
};

// The scanner's quick sale: a refusal stays in the scanner as its message; a sale empties the cart
// and closes the scanner, and its message is shown once the page is back. The sale itself is one call
// that goes on to its end whatever becomes of the page.
PageTask<std::optional<QString>> PosHomeScreen::quickSaleStep(std::shared_ptr<QuickSaleOutcome> kept)
{
    auto task = m_hooks.quickSale(m_state, m_catalog, m_cart);
    QuickSaleResult result = co_await std::move(task);
    if (!result.ok)
        co_return result.message;
    kept->message = result.message;
    kept->order = result.order;
    m_cart.clear();
    refreshCart();
    setSearchText(QString()); // the next sale starts from the whole grid
    co_return std::nullopt;
}

PageTask<> PosHomeScreen::addByScan()
{
    const ScannerSetup setup = m_hooks.scannerSetup ? m_hooks.scannerSetup(m_state) : scannerSetupFor(m_state);
    auto outcome = std::make_shared<QuickSaleOutcome>();
    auto scanner = scanContinuous(scanHook(1), quickSaleHook(outcome), scanHook(-1), setup);
    co_await std::move(scanner);
    if (outcome->message) {
        if (RootNavigator *navigator = RootNavigator::of(this))
            navigator->showSnackBar(*outcome->message);
    }
    if (outcome->order)
        spawn(maybePrintNewOrderReceipt(*outcome->order), QStringLiteral("point of sale: receipt"));
    refreshCart();
}

// The scanner may outlive the page by a moment: a code it reads then finds nothing at hand, and a quick
// sale asked then is no refusal.
BarcodeScannerScreen::OnScan PosHomeScreen::scanHook(int step)
{
    return [page = QPointer<PosHomeScreen>(this), step](QString code) {
        return onPage(
            page, [&](PosHomeScreen *screen) { return screen->applyBarcodeDelta(code, step); },
            ScanFeedback { false, QStringLiteral("المنتج غير متوفّر في الكاش"), std::nullopt });
    };
}

BarcodeScannerScreen::OnQuickSale PosHomeScreen::quickSaleHook(std::shared_ptr<QuickSaleOutcome> kept)
{
    return [page = QPointer<PosHomeScreen>(this), kept] {
        return onPage(
            page, [&](PosHomeScreen *screen) { return screen->quickSaleStep(kept); }, std::optional<QString>());
    };
}

PageTask<> PosHomeScreen::openCartOrder()
{
    const PosCart copy = m_cart;
    auto task = m_hooks.openNewOrder(this, m_state, copy);
    const bool sold = co_await std::move(task);
    // Back from the form without a sale (to add one more item, say), the cashier's cart stays.
    if (sold) {
        m_cart.clear();
        refreshCart();
        // The next sale starts from the whole grid, with the cashier typing its first name.
        setSearchText(QString());
        m_search->setFocus(Qt::OtherFocusReason);
    }
    auto reload = load();
    co_await std::move(reload);
}

PageTask<> PosHomeScreen::openEmptyOrder()
{
    auto task = m_hooks.openNewOrder(this, m_state, std::nullopt);
    co_await std::move(task);
    auto reload = load();
    co_await std::move(reload);
}

void PosHomeScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The cashier types a name at once; Tab from there goes on to the cart's order.
    if (!std::exchange(m_shownOnce, true))
        m_search->setFocus(Qt::OtherFocusReason);
}
