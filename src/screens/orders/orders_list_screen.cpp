/*
 * Shows the orders as painted cards under a status bar and a row of status filters. A chosen
 * status goes into m_status and from there into the key of the AsyncView, which loads through the
 * offline repository and builds an OrdersListView from the result. That widget keeps the orders in
 * an OrdersListModel, and OrderCard paints rows from the text the model prepares. Sorting stays
 * inside the model and needs no load. The screen follows the current list widget through m_shown,
 * which can be null or differ from what the view holds, so the methods that read the list check it
 * first.
 */
#include "screens/orders/orders_list_screen.h"

#include "data/offline_repository.h"
#include "format.h"
#include "screens/orders/order_detail_screen.h"
#include "services/order_view.h"
#include "state/app_state.h"
#include "theme/app_theme.h"
#include "theme/icons.h"
#include "utils/async.h"
#include "utils/json_text.h"
#include "utils/responsive.h"
#include "widgets/adaptive_scaffold.h"
#include "widgets/async_view.h"
#include "widgets/navigator.h"
#include "widgets/online_status_bar.h"
#include "widgets/ux/bar_icon_button.h"
#include "widgets/ux/filter_chips.h"
#include "widgets/ux/layout_parts.h"
#include "widgets/ux/pull_to_refresh.h"
#include "widgets/ux/ux_badge.h"
#include "widgets/ux/ux_list_rows.h"
#include "widgets/ux/ux_style.h"

#include <QAbstractListModel>
#include <QBoxLayout>
#include <QDateTime>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QToolButton>

using namespace kit;

namespace {

// Tied to the offsets in OrderCard::paint(). Padding of 12 at the top and bottom leaves 114, and
// the lowest content ends 106 below the inner top: 52 to the divider, 10 under it, 44 for the
// bottom row. Check this height again when a line in paint() moves.
constexpr int kCardHeight = 138;
constexpr int kGap = 8;
constexpr int kPullDistance = 80;

using json_text::textOf;

// What one card shows, worked out once when the list arrives (painting then only draws).
struct CardText {
    QString number;
    QString statusLabel;
    UxTone statusTone = UxTone::neutral;
    bool pendingSync = false;
    QString createdAt;
    QString initials;
    QString customer;
    QString paymentStatus;
    QString total;
};

// The fallbacks are settled here so that painting needs no tests for them: a missing number
// becomes a dash, a blank name becomes the walk-in label, and an order without a readable time
// gets an empty text.
CardText cardText(const QJsonObject &order, const std::optional<qint64> &createdAt)
{
    CardText card;
    const QString number = textOf(order.value(QStringLiteral("orderNumber")));
    card.number = number.isEmpty() ? QStringLiteral("—") : number;
    const QString status = order_view::statusOf(order);
    const QString payment = order_view::paymentStatusOf(order);
    card.statusLabel = order_view::statusLabel(status, payment);
    card.statusTone = uxToneFromStatus(order_view::statusToneKey(status, payment));
    card.pendingSync = order.value(QStringLiteral("pendingSync")).toBool();
    // The time read once for the sort, shown in local time as the text would be.
    card.createdAt = createdAt ? formatDate(QDateTime::fromMSecsSinceEpoch(*createdAt)) : QString();
    const QString name = textOf(order.value(QStringLiteral("customerName")));
    // The initials come from the name as stored, not from the walk-in label set on the next line.
    card.initials = order_view::initials(name);
    card.customer = name.trimmed().isEmpty() ? QStringLiteral("عميل عابر") : name;
    card.paymentStatus = order_view::paymentStatusLabel(payment);
    card.total = formatMoney(order.value(QStringLiteral("grandTotal")));
    return card;
}

} // namespace

// The loaded orders with their creation times read once; a flip of the direction sorts positions
// again and reads nothing.
class OrdersListModel final : public QAbstractListModel
{
public:
    // The order of the members matters: m_times is read from m_orders after the move, and m_cards
    // gets one empty slot for each order, so m_orders has to be declared before both.
    OrdersListModel(QList<QJsonObject> orders, bool newestFirst, QObject *parent)
        : QAbstractListModel(parent)
        , m_orders(std::move(orders))
        , m_times(order_view::creationTimes(m_orders))
        , m_cards(m_orders.size())
    {
        m_positions = order_view::sortedPositions(m_times, newestFirst);
    }

    // Only the positions are sorted again. Cards are cached by position in m_orders and not by
    // row, so those already worked out stay valid. The reset makes attached views drop their
    // indexes, whose rows now mean other orders.
    void setNewestFirst(bool newestFirst)
    {
        beginResetModel();
        m_positions = order_view::sortedPositions(m_times, newestFirst);
        endResetModel();
    }

    // `row` is a place in the shown list, and m_positions turns it into an index into m_orders:
    // with positions {2, 0, 1}, row 0 is the order loaded third. The row is not checked, so it
    // must be below rowCount().
    const QJsonObject &order(int row) const { return m_orders.at(m_positions.at(row)); }
    // Worked out when the card is first drawn: a long list draws only what is on the screen.
    const CardText &card(int row) const
    {
        const int position = m_positions.at(row);
        // m_cards keeps its size for the model's whole life, so the reference returned from here
        // stays good until the model is deleted.
        std::optional<CardText> &card = m_cards[position];
        if (!card)
            card = cardText(m_orders.at(position), m_times.at(position));
        return *card;
    }

    // Copies the orders in display order, so the caller's list is not affected by a later flip or
    // by the model going away.
    QList<QJsonObject> shown() const
    {
        QList<QJsonObject> out;
        out.reserve(m_positions.size());
        for (int position : m_positions)
            out.append(m_orders.at(position));
        return out;
    }

    int rowCount(const QModelIndex &parent = {}) const override
    {
        // A flat list: an index that is itself a row has no children.
        return parent.isValid() ? 0 : int(m_positions.size());
    }
    // OrderCard paints from card() and not from this text; it serves what asks the model itself,
    // such as accessibility tools.
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return card(index.row()).number + QLatin1Char(' ') + card(index.row()).customer;
        return {};
    }

private:
    QList<QJsonObject> m_orders;
    QList<std::optional<qint64>> m_times;
    // Mutable because the const card() fills it on first use. Indexed like m_orders and m_times,
    // never by row.
    mutable QList<std::optional<CardText>> m_cards;
    QList<int> m_positions;
};

namespace {

// One order as a card: number, status badges and time above a thin line; the customer's avatar,
// name and payment state below it, the total at the far end.
class OrderCard final : public QStyledItemDelegate
{
public:
    OrderCard(const OrdersListModel *model, QObject *parent) : QStyledItemDelegate(parent), m_model(model) { }

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        // The height is the same for each order, which setUniformItemSizes(true) on the list
        // relies on. Half of the gap goes above the card and half below, as paint() cuts it off
        // again.
        return { 280, kCardHeight + kGap };
    }

    // Draws from the top down with `x` as the running offset of the top line, counted from the
    // reading start. The painter is shared with the other rows, so its state is saved first and
    // restored at the end. Each text sets its font before it asks for fontMetrics(), because the
    // eliding is measured with the font then in force.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const CardText &card = m_model->card(index.row());
        const bool rtl = option.direction == Qt::RightToLeft;
        const bool dark = AppTheme::isDark();
        const qreal ratio = painter->device()->devicePixelRatioF();
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setLayoutDirection(option.direction);
        const QRect box = option.rect.adjusted(0, kGap / 2, 0, -kGap / 2);
        const bool hovered = option.state & QStyle::State_MouseOver;
        painter->setPen(QPen(hovered ? QColor::fromRgba(UxColors::gold) : uxLine(), 1));
        painter->setBrush(uxSurface());
        // Moved in by half a pixel so that the one-pixel border falls on whole pixels; on whole
        // coordinates antialiasing would smear it over two.
        painter->drawRoundedRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5), 20, 20);

        const QRect inner = box.adjusted(16, 12, -16, -12);
        // Mirrors a rectangle given from the reading start.
        const auto place = [&](int start, int y, int w, int h) {
            // QRect::right() is left + width - 1, hence the + 1. With an inner box from 0 to 99,
            // start 0 and width 20 give 80 to 99 from right to left, and 0 to 19 otherwise.
            return rtl ? QRect(inner.right() - start - w + 1, y, w, h) : QRect(inner.left() + start, y, w, h);
        };

        // Top line: the number, the status, the waiting mark; the chevron at the far end.
        const QFont numberFont = uxFont(16, QFont::ExtraBold);
        const QFont badgeFont = uxFont(11, QFont::Bold);
        int x = 0;
        const int chevron = 20;
        // A long number may take a third of the line, but at least 40. With 300 inside, the limit
        // is 100; with 90 inside, it is 40 and not 30. Text beyond it is elided.
        const int numberWidth = std::min(uxTextWidth(numberFont, uxLtr(card.number)), std::max(40, inner.width() / 3));
        painter->setFont(numberFont);
        painter->setPen(uxOnSurface());
        painter->drawText(place(x, inner.top(), numberWidth, 24), Qt::AlignVCenter | Qt::AlignLeading,
            painter->fontMetrics().elidedText(uxLtr(card.number), Qt::ElideRight, numberWidth));
        x += numberWidth + 8;
        const auto badge = [&](const QString &label, UxTone tone) {
            const int width = uxTextWidth(badgeFont, label) + 16;
            // A badge that would reach the chevron is left out whole and not clipped. `x` then
            // stays where it was, so a narrower badge after it may still find room.
            if (x + width > inner.width() - chevron - 4)
                return;
            const QRect pill = place(x, inner.top() + 2, width, 20);
            const UxBadge::Colors colours = UxBadge::palette(tone, dark);
            painter->setPen(Qt::NoPen);
            painter->setBrush(colours.fill);
            painter->drawRoundedRect(pill, 10, 10);
            painter->setFont(badgeFont);
            painter->setPen(colours.text);
            painter->drawText(pill, Qt::AlignCenter, label);
            x += width + 6;
        };
        badge(card.statusLabel, card.statusTone);
        if (card.pendingSync)
            badge(QStringLiteral("بانتظار المزامنة"), UxTone::warning);
        painter->drawPixmap(place(inner.width() - chevron, inner.top() + 2, chevron, chevron),
            Icons::pixmap(QStringLiteral("chevron_left"), uxMutedText(), chevron, ratio));
        painter->setFont(uxFont(12));
        painter->setPen(uxMutedText());
        painter->drawText(
            place(0, inner.top() + 26, inner.width(), 18), Qt::AlignVCenter | Qt::AlignLeading, uxLtr(card.createdAt));

        const int dividerY = inner.top() + 52;
        painter->setPen(QPen(uxLine(), 1));
        painter->drawLine(inner.left(), dividerY, inner.right(), dividerY);

        // Bottom line.
        const int rowTop = dividerY + 10;
        const int avatar = 40;
        const QRect circle = place(0, rowTop + 4, avatar, avatar);
        painter->setPen(Qt::NoPen);
        painter->setBrush(uxOpacity(UxColors::gold, dark ? 0.28 : 0.18));
        painter->drawEllipse(circle);
        painter->setFont(uxFont(15, QFont::Bold));
        painter->setPen(dark ? QColor::fromRgba(UxColors::lightGold) : QColor::fromRgba(UxColors::deepGold));
        painter->drawText(circle, Qt::AlignCenter, card.initials);

        const QFont totalFont = uxFont(19, QFont::ExtraBold);
        // The total is measured first and may take half of the width at most; the customer's name
        // gets what it leaves.
        const int totalWidth = std::min(uxTextWidth(totalFont, card.total), inner.width() / 2);
        const QRect totalBox = place(inner.width() - totalWidth, rowTop, totalWidth, 28);
        painter->setFont(totalFont);
        painter->setPen(uxOnSurface());
        painter->drawText(totalBox, Qt::AlignVCenter | Qt::AlignTrailing,
            painter->fontMetrics().elidedText(card.total, Qt::ElideLeft, totalWidth));
        painter->setFont(uxFont(11));
        painter->setPen(uxMutedText());
        painter->drawText(place(inner.width() - totalWidth, rowTop + 28, totalWidth, 16),
            Qt::AlignVCenter | Qt::AlignTrailing, QStringLiteral("ل.س"));

        const int textStart = avatar + 12;
        // With 300 inside and a total 90 wide, the name gets 300 - 52 - 90 - 12 = 146. On a very
        // narrow card the sum would fall below zero, so it stops at 0.
        const int textWidth = std::max(0, inner.width() - textStart - totalWidth - 12);
        painter->setFont(uxFont(14, QFont::Bold));
        painter->setPen(uxOnSurface());
        painter->drawText(place(textStart, rowTop + 2, textWidth, 22), Qt::AlignVCenter | Qt::AlignLeading,
            painter->fontMetrics().elidedText(card.customer, Qt::ElideRight, textWidth));
        painter->setFont(uxFont(12));
        painter->setPen(uxMutedText());
        painter->drawText(place(textStart, rowTop + 26, textWidth, 18), Qt::AlignVCenter | Qt::AlignLeading,
            painter->fontMetrics().elidedText(card.paymentStatus, Qt::ElideRight, textWidth));
        uxPaintKeyboardRow(*painter, option, index, QRectF(box), 20);
        painter->restore();
    }

private:
    const OrdersListModel *m_model;
};

} // namespace

// The loaded list: the cards in a view that scrolls by pixel and reloads when pulled down from the top.
class OrdersListView final : public QWidget
{
public:
    // The model and the list are children of this widget, and the delegate belongs to the list, so
    // all of them go with it. A new load means a new OrdersListView; this one keeps the orders it
    // was given and can only sort them differently.
    OrdersListView(QList<QJsonObject> orders, bool newestFirst, std::function<void()> reload,
        std::function<void(const QJsonObject &)> onTap, QWidget *parent = nullptr)
        : QWidget(parent)
    {
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        m_model = new OrdersListModel(std::move(orders), newestFirst, this);
        m_list = new QListView(this);
        m_list->setObjectName(QStringLiteral("ordersList"));
        m_list->setModel(m_model);
        // The delegate reads cards straight from this model by row, so the list must keep showing
        // this model with no sorting or filtering proxy between them.
        m_list->setItemDelegate(new OrderCard(m_model, m_list));
        m_list->setFrameShape(QFrame::NoFrame);
        m_list->setSelectionMode(QAbstractItemView::NoSelection);
        m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        m_list->verticalScrollBar()->setSingleStep(24);
        m_list->setUniformItemSizes(true);
        m_list->setMouseTracking(true);
        m_list->viewport()->setAutoFillBackground(false);
        m_list->setAutoFillBackground(false);
        m_list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
        new PullToRefresh(m_list, std::move(reload), { .distance = kPullDistance });
        // The index is turned into its order at the time of the click, so the tap follows the
        // current sort direction.
        connect(m_list, &QListView::clicked, this, [this, onTap = std::move(onTap)](const QModelIndex &index) {
            if (index.isValid())
                onTap(m_model->order(index.row()));
        });
        auto *width = new ContentWidth(m_list, this);
        width->setContentsMargins(16, 8, 16, 8);
        column->addWidget(width);
    }

    QListView *list() const { return m_list; }
    OrdersListModel *model() const { return m_model; }

private:
    OrdersListModel *m_model;
    QListView *m_list;
};

// Builds the page once; later changes go through the members kept here. The callbacks given to the
// AsyncView hold a QPointer to the screen, since they may be called when it is already gone, and
// test it before use. AppState is held by reference and must outlive the screen.
OrdersListScreen::OrdersListScreen(AppState &state, QWidget *parent) : QWidget(parent), m_state(state)
{
    setObjectName(QStringLiteral("ordersList"));
    auto *body = new QWidget;
    auto *column = bareColumn(body, 0);
    m_statusBar
        = new OnlineStatusBar(m_state.isOnline(), m_state.syncing(), m_state.syncMessage(), m_state.syncFailed(), body);
    column->addWidget(m_statusBar);

    auto *strip = new QWidget(body);
    strip->setObjectName(QStringLiteral("statusStrip"));
    // Lets a bare QWidget draw the border from its style sheet. The sheet names the strip by its
    // id, which keeps the border off the chips inside.
    strip->setAttribute(Qt::WA_StyledBackground);
    uxFollowTheme(strip, [strip] {
        strip->setStyleSheet(QStringLiteral("#statusStrip { border-bottom: 1px solid %1; }").arg(uxLine().name()));
    });
    auto *stripRow = new QVBoxLayout(strip);
    stripRow->setContentsMargins(0, 8, 0, 8);
    m_chips = new UxFilterChips<std::optional<QString>>(
        {
            { std::nullopt, QStringLiteral("الكل") },
            { QStringLiteral("confirmed"), QStringLiteral("مؤكّدة") },
            { QStringLiteral("fulfilled"), QStringLiteral("منجزة") },
            { QStringLiteral("canceled"), QStringLiteral("ملغاة") },
        },
        m_status, [this](std::optional<QString> status) { chooseStatus(std::move(status)); }, QMargins(16, 0, 16, 0),
        strip);
    m_chips->setObjectName(QStringLiteral("statusChips"));
    stripRow->addWidget(m_chips);
    column->addWidget(strip);

    QPointer<OrdersListScreen> self(this);
    OfflineRepository *offline = &m_state.offline();
    AsyncView<QList<QJsonObject>>::Options options;
    options.key = viewKey();
    // The status is read when a load starts, not when this is set up, so each load uses the filter
    // chosen by then.
    options.load = [self, offline] { return offline->listOrders(self ? self->m_status : std::nullopt); };
    options.builder = [self](const QList<QJsonObject> &orders, std::function<void()> reload) -> QWidget * {
        if (!self)
            return nullptr;
        // The present direction is handed over, so a list built after a flip starts out sorted the
        // way the button shows.
        auto *shown = new OrdersListView(orders, self->m_newestFirst, std::move(reload), [self](const QJsonObject &o) {
            if (!self)
                return;
            // A sale still waiting to be sent has no page opened for it; the tap is answered with
            // a message and ends here.
            if (o.value(QStringLiteral("pendingSync")).toBool()) {
                if (RootNavigator *navigator = RootNavigator::of(self))
                    navigator->showSnackBar(QStringLiteral("هذا الطلب محفوظ محلياً وبانتظار المزامنة"));
                return;
            }
            // The id goes into the coroutine by value, so it holds even if a new load replaces the
            // list that owned the order.
            spawn(self->openOrder(textOf(o.value(QStringLiteral("id")))), QStringLiteral("orders: open"));
        });
        self->m_shown = shown;
        return shown;
    };
    options.empty = [] { return new EmptyState(QStringLiteral("لا توجد طلبات بهذه الحالة."), UxIcon::Receipt); };
    options.isEmpty = [](const QList<QJsonObject> &orders) { return orders.isEmpty(); };
    options.follows = RecordKind::orders;
    auto *view = new AsyncView<QList<QJsonObject>>(m_state, std::move(options), body);
    m_view = view;
    column->addWidget(view, 1);

    auto *search = new BarIconButton(QStringLiteral("search"), QStringLiteral("بحث"));
    search->setObjectName(QStringLiteral("search"));
    // Kept for where staff expect it; searching orders is not offered yet.
    connect(search, &QToolButton::clicked, this, [] {});
    m_sortButton = new BarIconButton(QStringLiteral("arrow_downward"), QStringLiteral("الأقدم أولاً"));
    m_sortButton->setObjectName(QStringLiteral("sort"));
    connect(m_sortButton, &QToolButton::clicked, this, [this] { flipSort(); });

    auto *scaffold = new AdaptiveScaffold(m_state, AppSection::orders, title(), body, { search, m_sortButton });
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scaffold);
    connect(&m_state, &AppState::changed, this, &OrdersListScreen::onStateChanged);
}

OrdersListScreen::~OrdersListScreen() = default;

QString OrdersListScreen::viewKey() const
{
    // Built from the filter, so another status gives another key: "orders-confirmed-0" for
    // confirmed orders, "orders--0" when no status is chosen.
    return QStringLiteral("orders-") + m_status.value_or(QString()) + QLatin1Char('-')
        + QString::number(m_reloadCounter);
}

void OrdersListScreen::reload()
{
    m_view->setKey(viewKey());
}

// Only the status bar is brought up to date here; the list is left alone.
void OrdersListScreen::onStateChanged()
{
    m_statusBar->setState(m_state.isOnline(), m_state.syncing(), m_state.syncMessage(), m_state.syncFailed());
}

// m_status has to be set before reload(), because both the key and the load callback read it.
void OrdersListScreen::chooseStatus(std::optional<QString> status)
{
    m_status = std::move(status);
    m_chips->setSelected(m_status);
    reload();
}

// Works on what is loaded and asks for nothing. With no list on the page only the flag and the
// button change, and the builder passes the flag to the next list.
void OrdersListScreen::flipSort()
{
    m_newestFirst = !m_newestFirst;
    // The member is typed as a plain QToolButton, but the constructor makes a BarIconButton; the
    // cast depends on that.
    auto *button = static_cast<BarIconButton *>(m_sortButton);
    button->setIconName(m_newestFirst ? QStringLiteral("arrow_downward") : QStringLiteral("arrow_upward"));
    // The arrow shows the present order while the tip names what a press brings: newest first has
    // the downward arrow and the tip "oldest first".
    button->setToolTip(m_newestFirst ? QStringLiteral("الأقدم أولاً") : QStringLiteral("الأحدث أولاً"));
    button->setAccessibleName(button->toolTip());
    if (m_shown)
        m_shown->model()->setNewestFirst(m_newestFirst);
}

AsyncViewBase *OrdersListScreen::view() const
{
    return m_view;
}

QList<QJsonObject> OrdersListScreen::shownOrders() const
{
    // A list widget can still exist when the view already shows something else, so it has to be
    // alive, be the view's content, and the view has to be in its content phase.
    if (!m_shown || m_view->content() != m_shown || m_view->phase() != AsyncViewBase::Phase::content)
        return {};
    return m_shown->model()->shown();
}

QListView *OrdersListScreen::list() const
{
    // Unlike shownOrders(), this does not look at the phase of the view.
    return m_shown && m_view->content() == m_shown ? m_shown->list() : nullptr;
}

void OrdersListScreen::tapRow(int row)
{
    QListView *view = list();
    if (!view)
        return;
    // Sends the list's own signal, so this takes the same path as a real click, with the check for
    // unsent sales. A row outside the list gives an invalid index, which the click handler
    // ignores.
    emit view->clicked(view->model()->index(row, 0));
}

// Without a navigator above the screen nothing opens. Otherwise the coroutine stays suspended
// until the future of the pushed page completes.
PageTask<> OrdersListScreen::openOrder(QString orderId)
{
    RootNavigator *navigator = RootNavigator::of(this);
    if (!navigator)
        co_return;
    const SharedFuture<QVariant> closed = navigator->push(new OrderDetailScreen(m_state, orderId));
    co_await closed;
}
