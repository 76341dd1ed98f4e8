/*
 * Shows deliveries as a list of cards with a status filter; a card opens its detail page and the
 * floating button opens the form for a new one. The constructor puts a chip strip above an async
 * view, whose loader comes from deliveriesOf and whose content is a DeliveryCards. Choosing a chip
 * runs setFilter, which stores the status and calls reload, and that gives the view a new loader
 * and a new key. Both are made from m_statusFilter, so it must be set before reload runs.
 */
#include "screens/logistics/deliveries_screen.h"

#include "data/api_client.h"
#include "format.h"
#include "screens/logistics/delivery_detail_screen.h"
#include "screens/logistics/delivery_status.h"
#include "screens/logistics/new_delivery_screen.h"
#include "services/delivery_forms.h"
#include "services/delivery_view.h"
#include "state/app_state.h"
#include "utils/async.h"
#include "widgets/adaptive_scaffold.h"
#include "widgets/async_view.h"
#include "widgets/navigator.h"
#include "widgets/parts/list_page_parts.h"
#include "widgets/ux/card_list.h"
#include "widgets/ux/column_parts.h"
#include "widgets/ux/contact_parts.h"
#include "widgets/ux/controls.h"
#include "widgets/ux/elided_line.h"
#include "widgets/ux/filter_chips.h"
#include "widgets/ux/layout_parts.h"
#include "widgets/ux/navy_tile.h"
#include "widgets/ux/pull_to_refresh.h"
#include "widgets/ux/ux_badge.h"
#include "widgets/ux/ux_card.h"
#include "widgets/ux/ux_style.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>

using namespace kit;

using delivery_view::textOf;

namespace {

constexpr int kContentWidth = 760;
// Room under the last card, so the floating button covers none.
constexpr int kFabRoom = 80;
// Cards are built a page at a time: a long list paints its first screen at once and grows as it
// scrolls, instead of building every card before anything shows.
constexpr int kPage = 40;

using Filter = std::optional<QString>;

// One line of a card: a small icon and one line of text cut with an ellipsis; a phone is laid out
// left to right.
QWidget *cardRow(const QString &icon, const QString &text, bool ltr, const QString &name, QWidget *parent)
{
    auto *line = new QWidget(parent);
    line->setObjectName(name);
    auto *layout = bareRow(line, 6);
    layout->addWidget(iconLabel(icon, uxMutedText(), 16, line), 0, Qt::AlignVCenter);
    auto *shown = new ElidedLine(ltr ? uxLtr(text) : text, line);
    shown->setObjectName(QStringLiteral("text"));
    // Keeps the text as it was given, before uxLtr and before any shortening.
    shown->setProperty("plainText", text);
    layout->addWidget(shown, 1);
    return line;
}

// Builds one card from the record: tile, number, badge and time at the top, then the address,
// driver and phone rows, each left out when the record has nothing for it. The open callback is
// moved into the UxCard that wraps the content.
QWidget *deliveryCard(const QJsonObject &delivery, std::function<void()> open)
{
    auto *content = new QWidget;
    auto *column = bareColumn(content, 6);

    // This one value feeds the tile icon, the badge's label and tone and the card's "status"
    // property, so they agree with each other.
    const QString status = delivery_view::statusOf(delivery, QStringLiteral("pending"));
    auto *first = new QHBoxLayout;
    first->setSpacing(10);
    auto *tile = new NavyTile(logistics::listIconFor(status), 36, 20, content);
    tile->setObjectName(QStringLiteral("statusTile"));
    first->addWidget(tile, 0, Qt::AlignTop);
    auto *heading = new QVBoxLayout;
    heading->setSpacing(2);
    auto *top = new QHBoxLayout;
    top->setSpacing(8);
    QLabel *number = plainLabel(uxLtr(delivery_view::orderNumber(delivery)), 15, QFont::Bold, content);
    number->setObjectName(QStringLiteral("orderNumber"));
    top->addWidget(number);
    auto *badge = new UxBadge(deliveryStatusLabel(status), logistics::toneFor(status), UxIcon::None, content);
    badge->setObjectName(QStringLiteral("statusBadge"));
    top->addWidget(badge, 0, Qt::AlignVCenter);
    top->addStretch(1);
    heading->addLayout(top);
    QLabel *time = plainLabel(uxLtr(formatDate(delivery.value(QStringLiteral("createdAt")))), 12, QFont::Normal,
        content, { .colour = uxMutedText(), .alignment = Qt::AlignLeading | Qt::AlignVCenter });
    time->setObjectName(QStringLiteral("createdAt"));
    heading->addWidget(time);
    first->addLayout(heading, 1);
    first->addWidget(iconLabel(QStringLiteral("chevron_left"), uxMutedText(), 20, content), 0, Qt::AlignVCenter);
    column->addLayout(first);

    const QString address = textOf(delivery.value(QStringLiteral("deliveryAddress")));
    if (!address.isEmpty())
        column->addWidget(
            cardRow(QStringLiteral("location_on"), address, false, QStringLiteral("addressRow"), content));
    if (const std::optional<QString> driver = delivery_forms::driverLine(delivery))
        column->addWidget(cardRow(QStringLiteral("two_wheeler"), *driver, false, QStringLiteral("driverRow"), content));
    const QString phone = textOf(delivery.value(QStringLiteral("recipientPhone")));
    if (!phone.isEmpty())
        column->addWidget(cardRow(QStringLiteral("phone"), phone, true, QStringLiteral("phoneRow"), content));

    auto *card = new UxCard(content, QMargins(14, 12, 14, 12), std::nullopt, std::nullopt, false, std::move(open));
    card->setObjectName(QStringLiteral("deliveryCard"));
    card->setProperty("deliveryId", textOf(delivery.value(QStringLiteral("id"))));
    card->setProperty("status", status);
    card->setCursor(Qt::PointingHandCursor);
    return card;
}

// The scrolling column of cards, centred and at most 760 px wide, grown a page at a time.
class DeliveryCards final : public CardList
{
public:
    DeliveryCards(QList<QJsonObject> deliveries, std::function<void(QString)> open, std::function<void()> reload)
        : CardList(std::move(reload), { kContentWidth, 8, kFabRoom })
        , m_deliveries(std::move(deliveries))
        , m_open(std::move(open))
    {
        setObjectName(QStringLiteral("deliveriesList"));
        // The first page is built before the scroll bar is connected, so the list has cards as
        // soon as it exists.
        addPage();
        connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
            // Adds the next page once less than one viewport height is left below. With a maximum
            // of 3000 and a viewport of 800 that starts at 2200, before the user reaches the end.
            if (value >= verticalScrollBar()->maximum() - viewport()->height())
                addPage();
        });
    }

private:
    // The number of cards already built is also the index of the next delivery, so cards must be
    // added in list order, one for each delivery. With 95 deliveries the calls stop at 40, 80 and
    // 95; after that, or with an empty list, the loop does nothing.
    void addPage()
    {
        const qsizetype end = std::min<qsizetype>(cards().size() + kPage, m_deliveries.size());
        for (qsizetype i = cards().size(); i < end; ++i) {
            const QString id = textOf(m_deliveries.at(i).value(QStringLiteral("id")));
            // The card's callback gets its own copies of the function and the id, so it refers
            // neither to this list nor to the loop's variables.
            const auto open = m_open;
            QWidget *card = deliveryCard(m_deliveries.at(i), [open, id] { open(id); });
            addCard(card);
            // A press on a card's own rows starts a pull too.
            pull()->watch(card);
        }
    }

    QList<QJsonObject> m_deliveries;
    std::function<void(QString)> m_open;
};

// Makes a loader tied to the status given now. A later change of filter does not reach it, which
// is why reload makes a new one.
std::function<QCoro::Task<QList<QJsonObject>>()> deliveriesOf(ApiClient *api, Filter status)
{
    return [api, status]() -> QCoro::Task<QList<QJsonObject>> {
        // The captures are read here, before the coroutine first waits; from then on it uses only
        // its local request.
        auto request = api->listDeliveries(status);
        co_return co_await std::move(request);
    };
}

} // namespace

DeliveriesScreen::DeliveriesScreen(AppState &state, QWidget *parent) : QWidget(parent), m_state(state)
{
    setObjectName(QStringLiteral("deliveriesScreen"));
    QList<UxChipOption<Filter>> options;
    for (const delivery_forms::StatusChip &chip : delivery_forms::statusChips())
        options.append({ chip.value, chip.label });
    auto *chips = new UxFilterChips<Filter>(
        options, m_statusFilter, [this](Filter value) { setFilter(value); }, QMargins(16, 2, 16, 2));
    chips->setObjectName(QStringLiteral("statusChips"));
    chips->setFixedHeight(44);
    m_chips = chips;
    auto *strip = new QWidget;
    strip->setObjectName(QStringLiteral("chipStrip"));
    strip->setAttribute(Qt::WA_StyledBackground);
    uxFollowTheme(strip, [strip] {
        // The id selector keeps the border on the strip itself; a bare rule would apply to the
        // chips inside it as well.
        strip->setStyleSheet(QStringLiteral("#chipStrip { border-bottom: 1px solid %1; }").arg(uxLine().name()));
    });
    auto *stripLayout = new QVBoxLayout(strip);
    stripLayout->setContentsMargins(0, 4, 0, 4);
    stripLayout->addWidget(chips);

    // The callbacks handed to the view and the cards check this pointer before they touch the
    // page, so a call after its deletion does nothing.
    QPointer<DeliveriesScreen> self(this);
    auto *view = list_page_parts::recordListView(
        m_state, viewKey(), deliveriesOf(&m_state.api(), m_statusFilter),
        [self](const QList<QJsonObject> &deliveries, std::function<void()> reload) -> QWidget * {
            if (!self)
                return nullptr;
            return new DeliveryCards(
                deliveries,
                [self](const QString &id) {
                    if (self)
                        spawn(self->openDetail(id), QStringLiteral("deliveries: detail"));
                },
                std::move(reload));
        },
        QStringLiteral("لا توجد توصيلات بهذه الحالة."), UxIcon::Inventory);
    view->setObjectName(QStringLiteral("deliveriesView"));
    view->follow(RecordKind::deliveries);
    m_view = view;

    auto *body = new QWidget;
    auto *column = bareColumn(body, 0);
    column->addWidget(strip);
    column->addWidget(view, 1);

    auto *add = new ExtendedFab(QStringLiteral("توصيل جديد"), QStringLiteral("add"));
    add->setObjectName(QStringLiteral("newDelivery"));
    connect(
        add, &QAbstractButton::clicked, this, [this] { spawn(openNewDelivery(), QStringLiteral("deliveries: new")); });
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new AdaptiveScaffold(m_state, AppSection::deliveries, title(), body, {}, add));
}

DeliveriesScreen::~DeliveriesScreen() = default;

// Returns only the cards built so far, so 120 loaded deliveries give 40 until the user scrolls.
// The list is empty while the view is not showing content, or when that content is not a CardList.
QList<QWidget *> DeliveriesScreen::cards() const
{
    if (m_view->phase() != AsyncViewBase::Phase::content)
        return {};
    auto *list = dynamic_cast<CardList *>(m_view->content());
    return list ? list->cards() : QList<QWidget *>();
}

// Joins the filter and the reload counter: no filter with the counter at 3 gives
// "deliveries-null-3". The counter makes the key new even when the same status is loaded again.
QString DeliveriesScreen::viewKey() const
{
    return QStringLiteral("deliveries-") + m_statusFilter.value_or(QStringLiteral("null")) + QLatin1Char('-')
        + QString::number(m_reloadKey);
}

void DeliveriesScreen::setFilter(const Filter &status)
{
    m_statusFilter = status;
    // m_chips is held under a more general type; the cast holds because the constructor stores a
    // UxFilterChips<Filter> there.
    static_cast<UxFilterChips<Filter> *>(m_chips)->setSelected(status);
    reload();
}

void DeliveriesScreen::reload()
{
    // Raised first, so the key built below differs from the last one. The loader is replaced
    // before the key is set, so the view never has the new key with the old filter's loader.
    ++m_reloadKey;
    static_cast<AsyncView<QList<QJsonObject>> *>(m_view)->setLoad(deliveriesOf(&m_state.api(), m_statusFilter));
    m_view->setKey(viewKey());
}

// Takes the id by value because the coroutine outlives the call that started it. It lasts until
// the detail page closes and ignores the result; without a navigator it ends at once.
PageTask<> DeliveriesScreen::openDetail(QString deliveryId)
{
    RootNavigator *navigator = RootNavigator::of(this);
    if (!navigator)
        co_return;
    const SharedFuture<QVariant> closed = navigator->push(new DeliveryDetailScreen(m_state, deliveryId));
    co_await closed;
}

// Works like openDetail: the task stays open as long as the pushed page does, and the value it
// closes with is not used.
PageTask<> DeliveriesScreen::openNewDelivery()
{
    RootNavigator *navigator = RootNavigator::of(this);
    if (!navigator)
        co_return;
    const SharedFuture<QVariant> closed = navigator->push(new NewDeliveryScreen(m_state));
    co_await closed;
}

#include "moc_deliveries_screen.cpp"
