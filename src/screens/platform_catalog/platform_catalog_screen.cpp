/*
 * Browses the shared catalog by search text and category and lets a shop adopt a product or open
 * its own copy. The two filters live in m_search and m_categoryId, and a change to either goes
 * through reload(), which gives the async view a new load and a new key. What loadPage() brings
 * back reaches content(), which builds the chips and the grid afresh from it. The grid's signals
 * then lead to adopt(), open() or another reload().
 */
#include "screens/platform_catalog/platform_catalog_screen.h"

#include "data/api_client.h"
#include "screens/platform_catalog/adopt_sheet.h"
#include "screens/platform_catalog/shared_catalog_grid.h"
#include "state/app_state.h"
#include "utils/async.h"
#include "utils/timers.h"
#include "widgets/adaptive_scaffold.h"
#include "widgets/async_view.h"
#include "widgets/navigator.h"
#include "widgets/parts/routes.h"
#include "widgets/ux/filter_chips.h"
#include "widgets/ux/layout_parts.h"
#include "widgets/ux/ux_icons.h"
#include "widgets/ux/ux_style.h"

#include <QBoxLayout>
#include <QEvent>
#include <QLineEdit>
#include <QPointer>
#include <QToolButton>

using namespace kit;

namespace {

using Page = PlatformCatalogScreen::Page;

// The arguments are taken by value because the coroutine is still using them after its caller has
// returned. If either request fails, its exception leaves through the co_await, so a half-filled
// page is never returned.
QCoro::Task<Page> loadPage(ApiClient *api, std::optional<QString> categoryId, QString search)
{
    // Both go out together; the page waits for the two.
    auto products = api->listPlatformCatalogProducts(categoryId, search);
    auto categories = api->listPlatformCatalogCategories();
    Page page;
    page.products = co_await std::move(products);
    page.categories = co_await std::move(categories);
    co_return page;
}

} // namespace

PlatformCatalogScreen::PlatformCatalogScreen(AppState &state, QWidget *parent) : QWidget(parent), m_state(state)
{
    setObjectName(QStringLiteral("platformCatalog"));
    auto *body = new QWidget;
    auto *column = bareColumn(body, 0);

    auto *bar = new QWidget(body);
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(12, 12, 12, 4);
    barRow->setSpacing(6);
    m_searchField = new QLineEdit(bar);
    m_searchField->setObjectName(QStringLiteral("search"));
    m_searchField->setPlaceholderText(QStringLiteral("بحث بالاسم أو الرمز أو الباركود…"));
    m_searchField->setMinimumHeight(42);
    m_searchField->addAction(uxIcon(UxIcon::Search, uxMutedText(), 20), QLineEdit::LeadingPosition);
    barRow->addWidget(m_searchField, 1);
    m_clear = new QToolButton(bar);
    m_clear->setObjectName(QStringLiteral("clearSearch"));
    m_clear->setIcon(uxIcon(UxIcon::Close, uxMutedText(), 20));
    m_clear->setAutoRaise(true);
    m_clear->setAccessibleName(QStringLiteral("مسح البحث"));
    m_clear->setToolTip(QStringLiteral("مسح البحث"));
    m_clear->setVisible(false);
    barRow->addWidget(m_clear);
    column->addWidget(bar);

    // The timer dies with the page, so a wait still pending never fires on a page that is gone.
    m_debounce = std::make_unique<Debouncer>(
        state.timers(), std::chrono::milliseconds(350), [this] { applySearch(m_searchField->text()); });
    // Typing "t", "te", "tea" without a pause of 350 ms ends in one search for "tea", not three.
    connect(m_searchField, &QLineEdit::textChanged, this, [this] { m_debounce->trigger(); });
    // Clearing applies at once instead of waiting. The pending wait is cancelled and the field's
    // signals are blocked, since otherwise clear() would emit textChanged and start a second load
    // 350 ms later.
    connect(m_clear, &QToolButton::clicked, this, [this] {
        m_debounce->cancel();
        const QSignalBlocker quiet(m_searchField);
        m_searchField->clear();
        applySearch(QString());
    });

    ApiClient *api = &state.api();
    QPointer<PlatformCatalogScreen> self(this);
    AsyncView<Page>::Options options;
    // The keys made in reload() are joined with line breaks and begin at tick 1, so none of them
    // equals this first one.
    options.key = QStringLiteral("pcat--0");
    options.load = [api] { return loadPage(api, std::nullopt, QString()); };
    // The view keeps this builder, so it holds a guarded pointer and gives no widget once the page
    // is gone.
    options.builder = [self](const Page &page, AsyncView<Page>::Reload) -> QWidget * {
        return self ? self->content(page) : nullptr;
    };
    options.follows = RecordKind::products;
    auto *view = new AsyncView<Page>(state, options, body);
    view->setObjectName(QStringLiteral("catalogView"));
    m_view = view;
    column->addWidget(view, 1);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new AdaptiveScaffold(state, AppSection::platformCatalog, title(), body));
}

// Defined here because the header only declares Debouncer, and the unique_ptr needs the full type
// to delete it.
PlatformCatalogScreen::~PlatformCatalogScreen() = default;

// Looked up on each call rather than stored: content() makes a new grid for each page it builds,
// so a kept pointer would go stale.
SharedCatalogGrid *PlatformCatalogScreen::grid() const
{
    return m_view && m_view->content() ? m_view->content()->findChild<SharedCatalogGrid *>() : nullptr;
}

void PlatformCatalogScreen::applySearch(const QString &text)
{
    // Only the trimmed text counts: " tea " searches for "tea", and a field of spaces is no search
    // at all. The clear button follows this applied text, so it appears after the wait, not at the
    // first key.
    m_search = text.trimmed();
    m_clear->setVisible(!m_search.isEmpty());
    reload();
}

void PlatformCatalogScreen::chooseCategory(std::optional<QString> id)
{
    m_categoryId = std::move(id);
    reload();
}

void PlatformCatalogScreen::reload()
{
    // The tick makes each key new, so a pull to refresh with unchanged filters still differs from
    // the last one. Category "7" and search "tea" on the third reload give "pcat", "7", "tea",
    // "3", one per line.
    ++m_reloadTick;
    ApiClient *api = &m_state.api();
    const std::optional<QString> category = m_categoryId;
    const QString search = m_search;
    // The cast holds because the constructor stores nothing but an AsyncView<Page> in m_view.
    auto *view = static_cast<AsyncView<Page> *>(m_view);
    view->setLoad([api, category, search] { return loadPage(api, category, search); });
    view->setKey(
        QStringList { QStringLiteral("pcat"), category.value_or(QString()), search, QString::number(m_reloadTick) }
            .join(u'\n'));
}

QWidget *PlatformCatalogScreen::content(const Page &page)
{
    auto *box = new QWidget;
    auto *column = bareColumn(box, 0);

    // The first chip carries no id, which chooseCategory() stores as "no category filter".
    QList<UxChipOption<std::optional<QString>>> chips { { std::nullopt, QStringLiteral("كل الفئات") } };
    for (const QJsonObject &category : page.categories) {
        const QString name = category.value(QStringLiteral("name")).toString();
        chips.append({ category.value(QStringLiteral("id")).toString(), name.isEmpty() ? QStringLiteral("—") : name });
    }
    QPointer<PlatformCatalogScreen> self(this);
    auto *row = new UxFilterChips<std::optional<QString>>(
        chips, m_categoryId,
        [self](std::optional<QString> id) {
            if (self)
                self->chooseCategory(std::move(id));
        },
        QMargins(12, 4, 12, 4), box);
    row->setObjectName(QStringLiteral("categories"));
    column->addWidget(row);

    // The chips are already in the column here, so a category without products can still be left
    // for another.
    if (page.products.isEmpty()) {
        auto *empty = new EmptyState(QStringLiteral("لا توجد منتجات مطابقة في كتالوج المنصة."), UxIcon::Cart, box);
        empty->setObjectName(QStringLiteral("noProducts"));
        column->addWidget(empty, 1);
        return box;
    }
    auto *grid = new SharedCatalogGrid(m_state.api(), box);
    grid->setProducts(page.products);
    connect(grid, &SharedCatalogGrid::adoptRequested, this, [self](const QJsonObject &product) {
        if (self)
            spawn(self->adopt(product), QStringLiteral("shared catalog adoption"));
    });
    connect(grid, &SharedCatalogGrid::openRequested, this, [self](const QJsonObject &product) {
        if (self)
            self->open(product);
    });
    connect(grid, &SharedCatalogGrid::pullRefresh, this, [self] {
        if (self)
            self->reload();
    });
    column->addWidget(grid, 1);
    return box;
}

// The product is a copy because the sheet's answer comes long after the signal that passed it by
// reference.
PageTask<> PlatformCatalogScreen::adopt(QJsonObject product)
{
    auto sheet = showAdoptSheet(this, m_state, product);
    const bool adopted = co_await std::move(sheet);
    if (adopted) {
        if (RootNavigator *navigator = RootNavigator::of(this))
            navigator->showSnackBar(QStringLiteral("أُضيف «") + product.value(QStringLiteral("name")).toString()
                + QStringLiteral("» لمتجرك"));
    }
    emit adoptionEnded();
}

void PlatformCatalogScreen::open(const QJsonObject &product)
{
    // Only an adopted product carries the id of the shop's copy. Without one there is nothing to
    // open and the click does nothing.
    const QString id = product.value(QStringLiteral("adoptedProductId")).toString();
    if (id.isEmpty())
        return;
    openRoute(this, m_state, route::ProductForm { id });
}

void PlatformCatalogScreen::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The icons are drawn in the look's colours.
    if (event->type() == QEvent::PaletteChange && m_clear) {
        m_clear->setIcon(uxIcon(UxIcon::Close, uxMutedText(), 20));
        const QList<QAction *> actions = m_searchField->actions();
        if (!actions.isEmpty())
            actions.first()->setIcon(uxIcon(UxIcon::Search, uxMutedText(), 20));
    }
}
