/*
 * Shows a row of status chips above a list of order tiles and opens an order's page when its tile
 * is tapped. A chip sets m_status through setStatus(), and reload() then gives the view a new key,
 * which makes it load again. The load callback reads m_status at the moment it runs, so the status
 * has to be stored before the key changes. The builder turns each loaded order into a tile with
 * colours fixed at that time, which is why a palette change also goes through reload().
 */
#include "screens/platform_store/platform_orders_screen.h"

#include "data/api_client.h"
#include "format.h"
#include "screens/platform_store/platform_order_detail_screen.h"
#include "screens/platform_store/store_labels.h"
#include "screens/platform_store/store_widgets.h"
#include "services/platform_store.h"
#include "state/app_state.h"
#include "utils/async.h"
#include "widgets/adaptive_scaffold.h"
#include "widgets/async_view.h"
#include "widgets/navigator.h"
#include "widgets/ux/controls.h"
#include "widgets/ux/filter_chips.h"
#include "widgets/ux/layout_parts.h"
#include "widgets/ux/ux_badge.h"
#include "widgets/ux/ux_card.h"
#include "widgets/ux/ux_style.h"

#include <QBoxLayout>
#include <QEvent>
#include <QJsonArray>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>

using namespace kit;

namespace {

using OrderList = QList<QJsonObject>;

// A missing or non-string value gives an empty string, so callers test for empty instead of for
// the key's presence.
QString textOf(const QJsonObject &order, const char *key)
{
    return order.value(QString::fromLatin1(key)).toString();
}

// Builds one tile in three rows: number and status badge, date, then total and payment. An order
// without a number shows a dash. The tap handler is moved into the card, so the whole tile reacts.
QWidget *orderTile(const QJsonObject &order, std::function<void()> onTap, QWidget *parent)
{
    auto *body = new QWidget;
    auto *column = bareColumn(body, 6);
    auto *first = new QHBoxLayout;
    const QString number = textOf(order, "orderNumber");
    QLabel *numberLabel = plainLabel(
        number.isEmpty() ? QStringLiteral("—") : number, 15, QFont::Bold, body, { .alignment = kStoreLine });
    numberLabel->setObjectName(QStringLiteral("orderNumber"));
    first->addWidget(numberLabel, 1);
    const QString status = textOf(order, "status");
    auto *badge = new UxBadge(platformOrderStatusLabel(status), platformOrderStatusTone(status), UxIcon::None, body);
    badge->setObjectName(QStringLiteral("statusBadge"));
    first->addWidget(badge);
    column->addLayout(first);
    column->addWidget(plainLabel(formatDate(order.value(QStringLiteral("createdAt"))), 12, QFont::Normal, body,
        { .colour = uxMutedText(), .alignment = kStoreLine }));
    auto *third = new QHBoxLayout;
    QLabel *total = plainLabel(formatSyp(order.value(QStringLiteral("grandTotal"))), 15, QFont::Bold, body,
        { .colour = storeGold(), .alignment = kStoreLine });
    total->setObjectName(QStringLiteral("grandTotal"));
    third->addWidget(total, 1);
    QLabel *payment = plainLabel(platform_store::paymentMethodLabel(textOf(order, "paymentMethod"))
            + QStringLiteral(" · ") + platform_store::paymentStatusLabel(textOf(order, "paymentStatus")),
        12, QFont::Normal, body, { .colour = uxMutedText(), .alignment = kStoreLine });
    payment->setObjectName(QStringLiteral("payment"));
    third->addWidget(payment);
    column->addLayout(third);
    auto *card
        = new UxCard(body, QMargins(14, 12, 14, 12), std::nullopt, std::nullopt, false, std::move(onTap), parent);
    card->setObjectName(QStringLiteral("orderTile"));
    return card;
}

} // namespace

PlatformOrdersScreen::PlatformOrdersScreen(AppState &state, QWidget *parent) : QWidget(parent), m_state(state)
{
    setObjectName(QStringLiteral("platformOrders"));
    auto *body = new QWidget(this);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(4);

    // The first option carries nullopt, which stands for no filter; m_status starts as nullopt
    // too, so this chip begins selected.
    QList<UxChipOption<std::optional<QString>>> options { { std::nullopt, QStringLiteral("الكل") } };
    for (const PlatformOrderFilter &filter : platformOrderFilters())
        options.append({ filter.code, filter.label });
    auto *chips = new UxFilterChips<std::optional<QString>>(
        options, m_status, [this](std::optional<QString> value) { setStatus(value); }, QMargins(16, 0, 16, 0), body);
    chips->setObjectName(QStringLiteral("statusChips"));
    chips->setFixedHeight(44);
    column->addWidget(chips);

    ApiClient *api = &state.api();
    // The callbacks below are kept by the view, so they hold a guarded pointer and test it before
    // touching the screen.
    QPointer<PlatformOrdersScreen> self(this);
    AsyncView<OrderList>::Options view;
    // The same text reload() would compose for no status and a counter of 0, so the first reload,
    // "porders--1", already differs from it.
    view.key = QStringLiteral("porders--0");
    // The status is read here at load time and not captured, so this one callback serves every
    // later filter.
    view.load = [self, api] {
        std::optional<QString> status = self ? self->m_status : std::nullopt;
        // An empty code is sent as no filter.
        if (status && status->isEmpty())
            status.reset();
        return api->platformStoreOrders(status);
    };
    view.builder = [self](const OrderList &orders, AsyncView<OrderList>::Reload) -> QWidget * {
        auto *scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        auto *list = new QWidget;
        auto *rows = new QVBoxLayout(list);
        rows->setContentsMargins(16, 16, 16, 16);
        rows->setSpacing(10);
        for (const QJsonObject &order : orders) {
            // The id is copied into the tap handler, because the order is only a reference into
            // the list being built. An order without a string id still gets a tile, but tapping it
            // does nothing.
            const QString id = order.value(QStringLiteral("id")).toString();
            rows->addWidget(orderTile(
                order,
                [self, id] {
                    if (self && !id.isEmpty())
                        self->open(id);
                },
                list));
        }
        // Takes up the spare height, so that a few tiles stay at the top and are not spread out.
        rows->addStretch(1);
        scroll->setWidget(list);
        return scroll;
    };
    view.empty = [] { return new EmptyState(QStringLiteral("لا توجد طلبات في هذه الحالة."), UxIcon::Inbox); };
    view.isEmpty = [](const OrderList &orders) { return orders.isEmpty(); };
    view.follows = RecordKind::storeOrders;
    auto *async = new AsyncView<OrderList>(state, view, body);
    m_view = async;
    column->addWidget(async, 1);
    // Kept as a plain QWidget pointer; setStatus() casts it back, so the template argument there
    // must match the one used here.
    m_chips = chips;

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new AdaptiveScaffold(state, AppSection::platformStoreOrders, title(), body));
}

// Stores the status first, since the load reads it, then marks the chip, which matters when the
// call comes from outside and not from a tap. Setting the same status again still loads, because
// reload() moves the counter.
void PlatformOrdersScreen::setStatus(std::optional<QString> status)
{
    m_status = std::move(status);
    if (m_chips)
        static_cast<UxFilterChips<std::optional<QString>> *>(m_chips.data())->setSelected(m_status);
    reload();
}

// The counter makes the key new even when the status has not changed. With status "abc" and the
// counter going from 2 to 3, the key becomes "porders-abc-3".
void PlatformOrdersScreen::reload()
{
    ++m_reloadKey;
    m_view->setKey(QStringLiteral("porders-%1-%2").arg(m_status.value_or(QString())).arg(m_reloadKey));
}

// Hands over only the id, not the order shown in the tile. Without a navigator above this widget
// nothing happens.
void PlatformOrdersScreen::open(QString orderId)
{
    if (RootNavigator *navigator = RootNavigator::of(this))
        navigator->push(new PlatformOrderDetailScreen(m_state, orderId));
}

// The tiles take their colours when built, so a new palette needs them built again. A load still
// running is left alone, as its tiles will be built with the new palette anyway. The view pointer
// is null until the constructor has made the view.
void PlatformOrdersScreen::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && m_view && m_view->phase() != AsyncViewBase::Phase::loading)
        reload();
}
