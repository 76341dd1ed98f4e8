/*
 * Shows the wholesale store: a search box, category chips, a product grid and a cart button with a
 * line count. Search and category live in m_search and m_categoryId; whichever changes,
 * m_reloadKey is raised and applyKey() gives the view a new loader and key. The view then runs
 * loadListing() and passes the result to content(), which builds the chips and grid afresh. The
 * cart count takes a separate path: a records follower calls refreshCartCount(), and countCart()
 * updates the badge when the cart answers. Tapping a product or the cart button starts a coroutine
 * that waits until the sheet or page closes.
 */
#include "screens/platform_store/platform_store_screen.h"

#include "config.h"
#include "data/api_client.h"
#include "screens/platform_store/cart_screen.h"
#include "screens/platform_store/product_sheet.h"
#include "services/store_browsing.h"
#include "state/app_state.h"
#include "theme/icons.h"
#include "utils/async.h"
#include "utils/await_all_replies.h"
#include "utils/timers.h"
#include "widgets/adaptive_scaffold.h"
#include "widgets/async_view.h"
#include "widgets/navigator.h"
#include "widgets/parts/store_card_grid.h"
#include "widgets/records_follower.h"
#include "widgets/ux/filter_chips.h"
#include "widgets/ux/layout_parts.h"
#include "widgets/ux/ux_style.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QToolButton>

using namespace kit;

namespace {

constexpr double kCardAspect = 0.66;

// The count of the cart's lines: a small gold disc with navy digits over the cart button's top end
// corner.
class CountBadge final : public QWidget
{
public:
    explicit CountBadge(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("cartBadge"));
        // Lets a tap on the badge reach the cart button underneath it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedSize(18, 18);
    }
    // A plain field: whoever changes it must call update() to have the new text painted, as
    // setCartCount() does.
    QString text;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgba(UxColors::gold));
        // The half-pixel inset leaves a disc 17 wide inside the 18-pixel square, so its smoothed
        // edge is not cut off.
        painter.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        painter.setPen(QColor::fromRgba(UxColors::navy));
        // Three or more characters need the smaller font to fit the disc: "99" is drawn at 10,
        // "100" at 8.
        painter.setFont(uxFont(text.size() > 2 ? 8 : 10, QFont::ExtraBold));
        painter.drawText(rect(), Qt::AlignCenter, text);
    }
};

// Both lists are asked at once; the load fails when either does.
QCoro::Task<StoreListing> loadListing(ApiClient *api, std::optional<QString> categoryId, QString search)
{
    // Both requests are made before the first wait, so neither is held up by the other. The
    // category and search are taken by value because the coroutine goes on after its caller's
    // arguments are gone.
    auto products = api->platformStoreProducts(categoryId, search);
    auto categories = api->platformStoreCategories();
    auto both = awaitAllReplies(std::move(products), std::move(categories));
    auto [productList, categoryList] = co_await std::move(both);
    // The results come back in the order the tasks were passed, products first, while StoreListing
    // declares categories first. Both lists have the same type, so swapping them would still
    // compile; assigning by name keeps them right.
    StoreListing out;
    out.products = std::move(productList);
    out.categories = std::move(categoryList);
    co_return out;
}

// Maps one product to what a grid card shows. The start badge is always filled, with the stock
// state; the end badge is set only for a product that is also a template.
StoreCardData cardData(const QJsonObject &product, const QString &baseUrl)
{
    const store_browsing::Card card = store_browsing::cardOf(product);
    StoreCardData data;
    data.imageUrl = AppConfig::resolveMediaUrl(card.imagePath, baseUrl);
    data.startBadge = card.inStock ? QStringLiteral("متوفّر") : QStringLiteral("نفد");
    data.startTone = card.inStock ? UxTone::success : UxTone::danger;
    if (card.alsoTemplate) {
        data.endBadge = QStringLiteral("قالب أيضاً");
        data.endTone = UxTone::info;
    }
    data.name = card.name;
    data.detail = card.detailLine;
    data.price = card.priceLine;
    return data;
}

} // namespace

PlatformStoreScreen::PlatformStoreScreen(AppState &state, QWidget *parent) : QWidget(parent), m_state(state)
{
    setObjectName(QStringLiteral("platformStore"));
    auto *body = new QWidget;
    auto *column = bareColumn(body, 0);

    auto *searchRow = new QWidget(body);
    auto *searchMargins = new QHBoxLayout(searchRow);
    searchMargins->setContentsMargins(12, 12, 12, 4);
    auto *searchBox = new QFrame(searchRow);
    searchBox->setObjectName(QStringLiteral("searchBox"));
    searchBox->setFixedHeight(44);
    m_searchBox = searchBox;
    auto *searchLine = new QHBoxLayout(searchBox);
    searchLine->setContentsMargins(12, 0, 8, 0);
    searchLine->setSpacing(8);
    m_searchIcon = new QLabel(searchBox);
    searchLine->addWidget(m_searchIcon);
    m_searchField = new QLineEdit(searchBox);
    m_searchField->setObjectName(QStringLiteral("search"));
    m_searchField->setFrame(false);
    m_searchField->setStyleSheet(QStringLiteral("QLineEdit { border: none; background: transparent; }"));
    m_searchField->setPlaceholderText(QStringLiteral("بحث بالاسم أو الرمز أو الباركود…"));
    m_searchField->setAccessibleName(QStringLiteral("بحث"));
    searchLine->addWidget(m_searchField, 1);
    auto *clear = new QToolButton(searchBox);
    clear->setObjectName(QStringLiteral("clearSearch"));
    clear->setAutoRaise(true);
    clear->setAccessibleName(QStringLiteral("مسح البحث"));
    clear->setCursor(Qt::PointingHandCursor);
    clear->setVisible(false);
    m_clear = clear;
    searchLine->addWidget(clear);
    searchMargins->addWidget(searchBox);
    column->addWidget(searchRow);

    // The timer dies with the page, so a pending wait never fires on a page that is gone.
    m_debounce = std::make_unique<Debouncer>(state.timers(), std::chrono::milliseconds(350), [this] {
        // Trimmed only once the wait is over: " tea " searches for "tea", and spaces alone count
        // as no search. The counter is raised even if the trimmed text is the same as before, so
        // the load still runs.
        m_search = m_pendingSearch.trimmed();
        ++m_reloadKey;
        applyKey();
    });
    connect(m_searchField, &QLineEdit::textChanged, this, &PlatformStoreScreen::onSearchChanged);
    connect(clear, &QToolButton::clicked, this, [this] {
        // Cancelling comes first, since a pending wait would otherwise bring back the old text
        // from m_pendingSearch. The blocker keeps the field's clear() from starting a new wait
        // through textChanged; the load is asked for at once instead.
        m_debounce->cancel();
        const QSignalBlocker quiet(m_searchField);
        m_searchField->clear();
        m_search.clear();
        ++m_reloadKey;
        applyKey();
    });

    ApiClient *api = &state.api();
    AsyncView<StoreListing>::Options options;
    // What applyKey() would compose for no search, no category and a counter of 0.
    options.key = QStringLiteral("pstore---0");
    // Serves the first load only; applyKey() replaces it with a loader that carries the current
    // filters.
    options.load = [api] { return loadListing(api, std::nullopt, QString()); };
    options.builder = [this](const StoreListing &listing, AsyncView<StoreListing>::Reload reload) {
        return content(listing, std::move(reload));
    };
    options.follows = RecordKind::storeCart;
    auto *view = new AsyncView<StoreListing>(state, std::move(options), body);
    m_view = view;
    column->addWidget(view, 1);

    m_cartAction = new FrameAction(QStringLiteral("shopping_cart"), QStringLiteral("السلة"));
    m_cartAction->setObjectName(QStringLiteral("openCart"));
    m_cartAction->setAccessibleName(QStringLiteral("السلة"));
    m_badge = new CountBadge(m_cartAction);
    m_badge->hide();
    connect(m_cartAction, &QAbstractButton::clicked, this, [this] { spawn(openCart(), QStringLiteral("store cart")); });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new AdaptiveScaffold(state, AppSection::platformStore, title(), body, { m_cartAction }));
    // Needs the search box, its icon and the clear button to exist, and gives them their first
    // border and icons.
    restyle();
    // The badge hears of what the cart's writes may have changed as the lists do.
    auto *cartFollower = new RecordsFollower(state, this, [this] { refreshCartCount(); });
    cartFollower->setKinds(RecordKind::storeCart);
    // Asks for the first count; later ones come through the follower.
    refreshCartCount();
}

// Defined here because the header only forward declares Debouncer, and the unique_ptr needs the
// complete type to delete it.
PlatformStoreScreen::~PlatformStoreScreen() = default;

// Restyles the search box in place, so a new palette needs no new load.
void PlatformStoreScreen::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && m_searchBox)
        restyle();
}

void PlatformStoreScreen::restyle()
{
    // The selector names the frame because QLabel is a QFrame too: without the name the search
    // icon would get a border of its own. The ARGB form of the colour keeps its transparency.
    m_searchBox->setStyleSheet(QStringLiteral("QFrame#searchBox { border: 1px solid %1; border-radius: 12px; }")
                                   .arg(uxLine().name(QColor::HexArgb)));
    m_searchIcon->setPixmap(Icons::pixmap(QStringLiteral("search"), uxMutedText(), 20, devicePixelRatioF()));
    static_cast<QToolButton *>(m_clear)->setIcon(Icons::icon(QStringLiteral("close"), uxMutedText(), 18));
}

// Null when the view shows no content, and also when the listing was empty, since content() then
// builds an empty state and no grid.
StoreCardGrid *PlatformStoreScreen::grid() const
{
    QWidget *shown = m_view->content();
    return shown ? shown->findChild<StoreCardGrid *>() : nullptr;
}

// Asks about visibility relative to the button, so the answer is right even while the page itself
// is not on screen.
QString PlatformStoreScreen::badgeText() const
{
    return m_badge->isVisibleTo(m_cartAction) ? static_cast<CountBadge *>(m_badge)->text : QString();
}

// The typed text waits in m_pendingSearch, apart from m_search. A category chosen before the wait
// ends therefore loads with the previous search, and the new text follows in its own load.
void PlatformStoreScreen::onSearchChanged(const QString &text)
{
    m_pendingSearch = text;
    m_debounce->trigger();
}

// Puts the current filters into effect; callers change the fields and raise m_reloadKey first. The
// loader holds copies of the filters, so a later change does not alter what it asks for. The key
// comes last because changing it starts the load, which must find the new loader in place. Search
// "tea", category "c7" and counter 4 give "pstore-tea-c7-4".
void PlatformStoreScreen::applyKey()
{
    m_clear->setVisible(!m_search.isEmpty());
    ApiClient *api = &m_state.api();
    auto *view = static_cast<AsyncView<StoreListing> *>(m_view);
    const std::optional<QString> categoryId = m_categoryId;
    const QString search = m_search;
    view->setLoad([api, categoryId, search] { return loadListing(api, categoryId, search); });
    view->setKey(QStringLiteral("pstore-%1-%2-%3").arg(search, categoryId.value_or(QString())).arg(m_reloadKey));
}

// Builds the whole content again for each listing. The chips are new widgets every time, so the
// selected one is restored from m_categoryId.
QWidget *PlatformStoreScreen::content(const StoreListing &listing, std::function<void()> reload)
{
    auto *page = new QWidget;
    auto *column = bareColumn(page, 4);

    QList<UxChipOption<std::optional<QString>>> chips { { std::nullopt, QStringLiteral("كل الفئات") } };
    for (const QJsonObject &category : listing.categories) {
        const QJsonValue id = category.value(QStringLiteral("id"));
        const QJsonValue name = category.value(QStringLiteral("name"));
        chips.append({ id.isString() ? std::optional<QString>(id.toString()) : std::nullopt,
            name.isString() ? name.toString() : QStringLiteral("—") });
    }
    auto *row = new UxFilterChips<std::optional<QString>>(
        chips, m_categoryId,
        [this](std::optional<QString> id) {
            // The search stays as it is, so category and search narrow the products together.
            m_categoryId = std::move(id);
            ++m_reloadKey;
            applyKey();
        },
        QMargins(12, 0, 12, 0), page);
    row->setObjectName(QStringLiteral("categories"));
    column->addWidget(row);

    // Handled here and not through the view's own empty state, so the chips stay in reach and
    // another category can be chosen.
    if (listing.products.isEmpty()) {
        auto *empty = new EmptyState(QStringLiteral("لا توجد منتجات متاحة في متجر المنصة."), UxIcon::Cart, page);
        empty->setObjectName(QStringLiteral("storeEmpty"));
        column->addWidget(empty, 1);
        return page;
    }
    // The card callback and the tap handler outlive this call, so they share one unchanging copy
    // of the products. The count given to the grid is this list's size, which keeps the indexes it
    // passes back in range for at().
    const auto products = std::make_shared<const QList<QJsonObject>>(listing.products);
    const QString baseUrl = m_state.api().baseUrl();
    auto *grid = new StoreCardGrid(
        m_state.api(), kCardAspect, [products, baseUrl](int index) { return cardData(products->at(index), baseUrl); },
        page);
    grid->setCount(int(products->size()));
    connect(grid, &StoreCardGrid::activated, this, [this, products](int index) {
        spawn(openProduct(products->at(index)), QStringLiteral("store product sheet"));
    });
    // Repeats the current load through the view's own reload, without touching m_reloadKey.
    connect(grid, &StoreCardGrid::pullRefresh, this, [reload] { reload(); });
    column->addWidget(grid, 1);
    return page;
}

// Shows the count, or hides the badge at zero. move() takes physical coordinates that Qt does not
// mirror, so the end corner is worked out here: x is 0 in a right-to-left layout, and for a button
// 48 wide in a left-to-right one it is 48 - 18 = 30.
void PlatformStoreScreen::setCartCount(int count)
{
    m_cartCount = count;
    auto *badge = static_cast<CountBadge *>(m_badge);
    badge->text = QString::number(count);
    badge->setVisible(count > 0);
    const bool rtl = m_cartAction->layoutDirection() == Qt::RightToLeft;
    badge->move(rtl ? 0 : m_cartAction->width() - badge->width(), 0);
    badge->raise();
    badge->update();
}

void PlatformStoreScreen::refreshCartCount()
{
    spawn(countCart(), QStringLiteral("store cart count"));
}

// Catches a failed request here, so the signal is sent either way. On success the badge is updated
// before the signal, so a listener already reads the new cartCount().
PageTask<> PlatformStoreScreen::countCart()
{
    std::optional<int> count;
    try {
        auto request = m_state.api().platformStoreCart();
        const QJsonObject cart = co_await std::move(request);
        count = store_browsing::cartLineCount(cart);
    } catch (const std::exception &) {
        // The badge keeps what it showed.
    }
    if (count)
        setCartCount(*count);
    emit cartCountSettled();
}

// Waits for the sheet and reports only an actual addition; a sheet closed without one ends
// quietly. The badge is not touched here, since its count arrives through the follower.
PageTask<> PlatformStoreScreen::openProduct(QJsonObject product)
{
    auto sheet = showPlatformProductSheet(this, m_state, product);
    const bool added = co_await std::move(sheet);
    if (!added)
        co_return;
    if (RootNavigator *navigator = RootNavigator::of(this))
        navigator->showSnackBar(QStringLiteral("أُضيف إلى السلة"));
}

// Finishes when the pushed cart page has closed, or at once when there is no navigator. Nothing is
// counted after the wait, as the badge follows the cart's records by itself.
PageTask<> PlatformStoreScreen::openCart()
{
    RootNavigator *navigator = RootNavigator::of(this);
    if (!navigator)
        co_return;
    // After a checkout the cart gives its place to the order's page, which settles this wait too.
    const SharedFuture<QVariant> closed = navigator->push(new PlatformCartScreen(m_state));
    co_await closed;
}
