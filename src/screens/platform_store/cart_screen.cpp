/*
 * Shows the shop's cart on the platform store, lets its lines be changed or removed, and leads on
 * to checkout. An AsyncView loads the cart and has content() build the whole page from that one
 * answer, so labels and button callbacks hold the values of the cart they were built from. Changes
 * of quantity and removals both run through change(), which sends the write and has the view
 * refresh instead of editing the widgets in place. After a placed order, checkout() puts the
 * order's page where the cart was.
 */
#include "screens/platform_store/cart_screen.h"

#include "config.h"
#include "data/api_client.h"
#include "format.h"
#include "screens/platform_store/checkout_sheet.h"
#include "screens/platform_store/platform_order_detail_screen.h"
#include "screens/platform_store/store_widgets.h"
#include "services/platform_store.h"
#include "state/app_state.h"
#include "theme/icons.h"
#include "utils/app_error.h"
#include "utils/async.h"
#include "widgets/async_view.h"
#include "widgets/navigator.h"
#include "widgets/parts/product_image.h"
#include "widgets/ux/bar_icon_button.h"
#include "widgets/ux/controls.h"
#include "widgets/ux/layout_parts.h"
#include "widgets/ux/screen_requests.h"
#include "widgets/ux/ux_button.h"
#include "widgets/ux/ux_style.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QEvent>
#include <QJsonArray>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>

using namespace kit;

namespace {

// A missing or malformed list gives no items, and entries that aren't objects are skipped. The
// view's empty check and content() both use this, so a cart without one readable line shows the
// empty state, not a bare page.
QList<QJsonObject> itemsOf(const QJsonObject &cart)
{
    QList<QJsonObject> items;
    for (const QJsonValue &v : cart.value(QStringLiteral("items")).toArray()) {
        if (v.isObject())
            items.append(v.toObject());
    }
    return items;
}

// Builds the tile of one cart line. It knows neither the screen nor the server: the buttons report
// through the two callbacks, and the tile never changes its own numbers.
QWidget *cartTile(ApiClient &api, const QJsonObject &line, std::function<void(double)> onQty,
    std::function<void()> onRemove, QWidget *parent)
{
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("cartTile"));
    auto *row = bareRow(body, 12);
    const QJsonObject product = line.value(QStringLiteral("product")).toObject();
    auto *picture = new ProductImage(api,
        AppConfig::resolveMediaUrl(
            platform_store::firstImageUrl(product.value(QStringLiteral("images"))), api.baseUrl()),
        ImageFit::cover, body);
    picture->setFixedSize(56, 56);
    picture->setCornerRadius(10);
    row->addWidget(picture, 0, Qt::AlignTop);

    auto *middle = new QVBoxLayout;
    middle->setSpacing(2);
    const QString name = product.value(QStringLiteral("name")).toString();
    QLabel *nameLabel
        = plainLabel(name.isEmpty() ? QStringLiteral("—") : name, 14, QFont::Bold, body, { .alignment = kStoreLine });
    nameLabel->setObjectName(QStringLiteral("name"));
    // Lets the row decide the label's width, so a long product name doesn't force the tile wider
    // than the page.
    nameLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    middle->addWidget(nameLabel);
    const QString variant = platform_store::cartVariantText(line.value(QStringLiteral("variant")));
    if (!variant.isEmpty()) {
        QLabel *variantLabel
            = plainLabel(variant, 12, QFont::Normal, body, { .colour = uxMutedText(), .alignment = kStoreLine });
        variantLabel->setObjectName(QStringLiteral("variant"));
        middle->addWidget(variantLabel);
    }
    // An unreadable quantity counts as 0, so plus then asks for 1 and minus for -1, which
    // updateQuantity treats as a removal.
    const double quantity = readNumber(line.value(QStringLiteral("quantity"))).value_or(0);
    middle->addWidget(
        plainLabel(formatMoney(line.value(QStringLiteral("unitPrice"))) + QStringLiteral(" × ") + formatMoney(quantity),
            12, QFont::Normal, body, { .colour = uxMutedText(), .alignment = kStoreLine }));
    auto *controls = new QHBoxLayout;
    controls->setSpacing(8);
    QAbstractButton *minus = storeStepButton(QStringLiteral("remove"), QStringLiteral("إنقاص"), body);
    minus->setObjectName(QStringLiteral("minus"));
    // Passes the wanted total, not a step: from 3 it asks for 2, and from 1 it asks for 0, which
    // ends as a removal. The quantity is the one the tile was built with.
    QObject::connect(minus, &QAbstractButton::clicked, body, [onQty, quantity] { onQty(quantity - 1); });
    controls->addWidget(minus);
    QLabel *shown = plainLabel(formatMoney(quantity), 15, QFont::Bold, body, { .alignment = kStoreLine });
    shown->setObjectName(QStringLiteral("quantity"));
    shown->setMinimumWidth(36);
    shown->setAlignment(Qt::AlignCenter);
    controls->addWidget(shown);
    QAbstractButton *plus = storeStepButton(QStringLiteral("add"), QStringLiteral("زيادة"), body);
    plus->setObjectName(QStringLiteral("plus"));
    QObject::connect(plus, &QAbstractButton::clicked, body, [onQty, quantity] { onQty(quantity + 1); });
    controls->addWidget(plus);
    controls->addStretch(1);
    auto *erase = new BarIconButton(
        QStringLiteral("delete_outline"), QStringLiteral("حذف"), QColor::fromRgba(UxColors::red), body);
    QObject::connect(erase, &QAbstractButton::clicked, body, [onRemove] { onRemove(); });
    erase->setObjectName(QStringLiteral("delete"));
    controls->addWidget(erase);
    middle->addLayout(controls);
    row->addLayout(middle, 1);

    QLabel *total = plainLabel(formatSyp(line.value(QStringLiteral("lineTotal"))), 14, QFont::Bold, body,
        { .colour = storeGold(), .alignment = kStoreLine });
    total->setObjectName(QStringLiteral("lineTotal"));
    row->addWidget(total, 0, Qt::AlignTop);
    return storeCard(body, parent, 12);
}

} // namespace

PlatformCartScreen::PlatformCartScreen(AppState &state, QWidget *parent) : QWidget(parent), m_state(state)
{
    setObjectName(QStringLiteral("platformCart"));
    ApiClient *api = &state.api();
    // The callbacks below hold a guarded pointer, which turns null when the screen is destroyed,
    // so a late call does nothing instead of reaching a dead page.
    QPointer<PlatformCartScreen> self(this);
    AsyncView<QJsonObject>::Options options;
    options.key = QStringLiteral("pcart-0");
    // Captures the client and not the screen, so the request itself needs nothing of the page.
    options.load = [api]() -> QCoro::Task<QJsonObject> {
        auto request = api->platformStoreCart();
        co_return co_await std::move(request);
    };
    options.builder = [self](const QJsonObject &cart, AsyncView<QJsonObject>::Reload) -> QWidget * {
        return self ? self->content(cart) : nullptr;
    };
    options.empty
        = [] { return new EmptyState(QStringLiteral("سلتك فارغة — تصفّح متجر المنصة وأضف منتجات."), UxIcon::Cart); };
    options.isEmpty = [](const QJsonObject &cart) { return itemsOf(cart).isEmpty(); };
    options.follows = RecordKind::storeCart;
    auto *view = new AsyncView<QJsonObject>(state, options, this);
    m_view = view;
    storePageFrame(this, QStringLiteral("سلة الشراء"), view);
}

std::optional<QJsonObject> PlatformCartScreen::cart() const
{
    // m_view is kept as the base type. The cast holds because the constructor stores an AsyncView
    // of QJsonObject there, and must change along with it.
    return static_cast<AsyncView<QJsonObject> *>(m_view)->data();
}

void PlatformCartScreen::reload()
{
    // Counted up before use, so each call hands the view a key other than the call before:
    // pcart-1, then pcart-2.
    ++m_reloadKey;
    m_view->setKey(QStringLiteral("pcart-%1").arg(m_reloadKey));
}

// Lays the lines out in a scroll area with the checkout bar below it, outside the scrolling part,
// so total and button stay in sight however long the cart is.
QWidget *PlatformCartScreen::content(const QJsonObject &cart)
{
    auto *page = new QWidget;
    auto *outer = bareColumn(page, 0);
    auto *scroll = new QScrollArea(page);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *list = new QWidget;
    auto *rows = new QVBoxLayout(list);
    rows->setContentsMargins(16, 16, 16, 16);
    rows->setSpacing(10);
    QPointer<PlatformCartScreen> self(this);
    for (const QJsonObject &line : itemsOf(cart)) {
        const QString id = line.value(QStringLiteral("id")).toString();
        // The line's id is copied into both callbacks, as the line itself is gone once the loop
        // moves on. The clicks can't wait for an answer, so each starts its task with spawn.
        rows->addWidget(cartTile(
            m_state.api(), line,
            [self, id](double quantity) {
                if (self)
                    spawn(self->updateQuantity(id, quantity), QStringLiteral("cart quantity"));
            },
            [self, id] {
                if (self)
                    spawn(self->remove(id), QStringLiteral("cart removal"));
            },
            list));
    }
    // Takes up the spare height, so that a few lines stay at the top instead of spreading over the
    // page.
    rows->addStretch(1);
    scroll->setWidget(list);
    outer->addWidget(scroll, 1);

    // The checkout bar.
    const double subtotal = readNumber(cart.value(QStringLiteral("subtotal"))).value_or(0);
    auto *bar = new QWidget(page);
    bar->setObjectName(QStringLiteral("checkoutBar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    // The selector by object name keeps the background and border off the labels and the button
    // inside the bar. The colours are written into the text as they are now, so a theme change
    // needs the page built anew.
    bar->setStyleSheet(QStringLiteral("#checkoutBar { background: %1; border-top: 1px solid %2; }")
                           .arg(uxSurface().name(), uxLine().name()));
    markBottomBar(bar);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 10, 16, 12);
    auto *totals = new QVBoxLayout;
    totals->setSpacing(0);
    totals->addWidget(plainLabel(
        QStringLiteral("الإجمالي"), 12, QFont::Normal, bar, { .colour = uxMutedText(), .alignment = kStoreLine }));
    QLabel *total = plainLabel(
        formatSyp(subtotal), 20, QFont::ExtraBold, bar, { .colour = storeGold(), .alignment = kStoreLine });
    total->setObjectName(QStringLiteral("subtotal"));
    totals->addWidget(total);
    row->addLayout(totals, 1);
    auto *go = UxButton::cta(
        QStringLiteral("إتمام الطلب"),
        [self, subtotal] {
            if (self)
                spawn(self->checkout(subtotal), QStringLiteral("store checkout"));
        },
        UxIcon::Check, false, false, bar);
    go->setObjectName(QStringLiteral("checkout"));
    go->setMinimumSize(160, 48);
    row->addWidget(go);
    outer->addWidget(bar);
    return page;
}

PageTask<> PlatformCartScreen::updateQuantity(QString lineId, double quantity)
{
    // Zero or less is never sent as a quantity: minus on a line of 1 arrives here as 0 and becomes
    // a removal.
    if (quantity <= 0)
        return remove(lineId);
    return change([lineId, quantity](ApiClient &api) { return api.updatePlatformCartItem(lineId, quantity); });
}

PageTask<> PlatformCartScreen::remove(QString lineId)
{
    return change([lineId](ApiClient &api) { return api.removePlatformCartItem(lineId); });
}

// The common path of both writes. The caller's function picks the request and is called once with
// the client; the view is refreshed through the callback given to writeThenShow. changeEnded goes
// out only after that has been awaited, so a listener doesn't hear of a change still under way.
PageTask<> PlatformCartScreen::change(std::function<QCoro::Task<QJsonObject>(ApiClient &api)> send)
{
    // A refusal reads as the server's own sentence, as the store's other messages do.
    auto writing = writeThenShow(this, send(m_state.api()), [this] { m_view->refresh(); }, { .failed = causeAlone() });
    co_await std::move(writing);
    emit changeEnded();
}

PageTask<> PlatformCartScreen::checkout(double subtotal)
{
    auto sheet = showPlatformCheckoutSheet(this, m_state, subtotal);
    const std::optional<QJsonObject> order = co_await std::move(sheet);
    // The sheet gave no order, so the cart stays as it is.
    if (!order)
        co_return;
    // Looked up only after the sheet has ended. Without a navigator there is nowhere to show the
    // order, and the cart page stays.
    RootNavigator *navigator = RootNavigator::of(this);
    if (!navigator)
        co_return;
    // In this page's place, so Back from the order leads below the cart and whoever awaited the cart
    // hears that it closed.
    navigator->replace(new PlatformOrderDetailScreen(m_state, order->value(QStringLiteral("id")).toString()));
}

void PlatformCartScreen::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The tiles and the bar copy theme colours when they are built, so a palette change calls for
    // a new page. m_view may not be set yet if the event comes during construction. While the view
    // is loading nothing is done, since content() reads the current colours when it runs.
    if (event->type() == QEvent::PaletteChange && m_view && m_view->phase() != AsyncViewBase::Phase::loading)
        reload();
}
