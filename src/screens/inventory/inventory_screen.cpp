/*
 * Shows stock levels and stock movements as two tabs of paged, painted lists, and sends new
 * movements, reorder points and reorder rules. Each tab gives an AsyncView a loader for the first
 * page and a builder, which makes a list over a RowsModel and a PageFeed that brings the further
 * pages into it. A click on a level's action goes from the delegate through the screen to the
 * levels tab, which asks in a dialog, writes the answer and refreshes the view. The movement sheet
 * gathers and checks a draft, and the tab records it. Changing a filter replaces the view's loader
 * and then its key.
 */
#include "screens/inventory/inventory_screen.h"

#include "data/api_client.h"
#include "data/database.h"
#include "format.h"
#include "screens/inventory/date_pair.h"
#include "services/stock_levels.h"
#include "services/stock_movement.h"
#include "state/app_state.h"
#include "theme/app_theme.h"
#include "theme/icons.h"
#include "utils/app_error.h"
#include "utils/async.h"
#include "utils/clock.h"
#include "utils/json_text.h"
#include "widgets/adaptive_scaffold.h"
#include "widgets/app_sections.h"
#include "widgets/async_view.h"
#include "widgets/navigator.h"
#include "widgets/parts/page_feed.h"
#include "widgets/parts/routes.h"
#include "widgets/records_follower.h"
#include "widgets/ux/controls.h"
#include "widgets/ux/date_picker.h"
#include "widgets/ux/fields_dialog.h"
#include "widgets/ux/form_fields.h"
#include "widgets/ux/layout_parts.h"
#include "widgets/ux/pull_to_refresh.h"
#include "widgets/ux/screen_requests.h"
#include "widgets/ux/sheet_parts.h"
#include "widgets/ux/ux_badge.h"
#include "widgets/ux/ux_button.h"
#include "widgets/ux/ux_card.h"
#include "widgets/ux/ux_date_field.h"
#include "widgets/ux/ux_list_rows.h"
#include "widgets/ux/ux_segments.h"
#include "widgets/ux/ux_sheet_parts.h"
#include "widgets/ux/ux_style.h"

#include <QAbstractListModel>
#include <QBoxLayout>
#include <QCursor>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QToolButton>
#include <QToolTip>

#include <algorithm>
#include <tuple>

using namespace kit;
namespace UxColors = kit::UxColors;

using stock_levels::LevelState;

namespace {

// The row heights add kGap to these: 76 + 6 = 82 for a level and 72 + 6 = 78 for a movement.
constexpr int kTileHeight = 76;
constexpr int kMovementHeight = 72;
constexpr int kGap = 6;
constexpr int kPullDistance = 80;
constexpr int kSwipeDistance = 96;
// Room under a list for the floating button.
constexpr int kLevelsFabRoom = 76;
// At the end of a level's card, two actions of 52, the figure of 72 and a margin of 6 take 182
// pixels; the name gets what is left.
constexpr int kActionWidth = 52;
constexpr int kFigureWidth = 72;

// A field for a number: digits would otherwise sit at the left of a right-to-left form.
QLineEdit *numberField(const QString &text, const QString &name, QWidget *parent)
{
    auto *field = new QLineEdit(text, parent);
    field->setObjectName(name);
    field->setAlignment(kit::startAlignment(parent) | Qt::AlignVCenter);
    return field;
}

// A missing key, a null or a number gives an empty string, which the callers treat as "not there".
QString textOf(const QJsonObject &record, const QString &key)
{
    const QJsonValue value = record.value(key);
    return value.isString() ? value.toString() : QString();
}

// A record's "name", "—" when it has none.
QString nameOrDash(const QJsonObject &record)
{
    // Trimmed first, so a name made of blanks also shows as the dash.
    const QString name = textOf(record, QStringLiteral("name")).trimmed();
    return name.isEmpty() ? QStringLiteral("—") : name;
}

// There is no default branch, so a compiler can point out a state added to the enum and not
// handled here. Green is the fall-through for the normal state.
QColor stateColour(LevelState state)
{
    switch (state) {
    case LevelState::outOfStock:
        return QColor::fromRgba(UxColors::red);
    case LevelState::low:
        return QColor::fromRgba(UxColors::amber);
    case LevelState::normal:
        break;
    }
    return QColor::fromRgba(UxColors::green);
}

// A box `width` wide that starts `fromStart` pixels from the card's reading start.
QRect fromStart(const QRect &card, int offset, int width, int top, int height, bool rtl)
{
    // The + 1 is there because QRect::right() is the last pixel inside. On a card from 12 to 371,
    // an offset of 24 and a width of 100 give 36 to 135 left to right, and 248 to 347 right to
    // left: 24 pixels free at the start in both.
    return rtl ? QRect(card.right() - offset - width + 1, top, width, height)
               : QRect(card.left() + offset, top, width, height);
}

// Painting and hit testing both start from this box, so a change here moves the drawn actions and
// their click areas together. An 82 high row gives a 76 high card.
QRect cardRect(const QRect &item)
{
    return item.adjusted(12, kGap / 2, -12, -kGap / 2);
}

// Paints the row's card and gives its box, the painter saved and set up for a row drawn in the item's
// direction (the caller restores it).
QRect beginCard(QPainter *painter, const QStyleOptionViewItem &option)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setLayoutDirection(option.direction);
    const QRect card = cardRect(option.rect);
    painter->setPen(QPen(uxLine(), 1));
    painter->setBrush(uxSurface());
    // The half-pixel inset centres the one-pixel outline on whole pixels, so antialiasing does not
    // smear it. The card's pen and brush stay set, and the callers choose their own afterwards.
    painter->drawRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    return card;
}

// A list of rows worked out once from the records, a page at a time; each row shows, and is read out
// as, its title.
template<typename Row> class RowsModel : public QAbstractListModel
{
public:
    // Converts each record once, so that painting does not parse JSON. `rowOf` is kept for the
    // records that come later, through append() or lay().
    RowsModel(const QList<QJsonObject> &records, Row (*rowOf)(const QJsonObject &), QObject *parent)
        : QAbstractListModel(parent), m_rowOf(rowOf)
    {
        m_rows.reserve(records.size());
        for (const QJsonObject &record : records)
            m_rows.append(rowOf(record));
        m_records = records;
    }
    // Adds the records of the next page after the last row.
    void append(const QList<QJsonObject> &records)
    {
        // An insertion of no rows would announce a range that ends before it begins, which the
        // model protocol does not allow.
        if (records.isEmpty())
            return;
        // Both ends are inclusive: 50 rows there and 50 new ones announce 50 to 99. The call has
        // to come before the lists grow, as the views still count the old rows.
        beginInsertRows({}, int(m_rows.size()), int(m_rows.size() + records.size() - 1));
        for (const QJsonObject &record : records)
            m_rows.append(m_rowOf(record));
        m_records.append(records);
        endInsertRows();
    }
    // Lays the rows out as `landing` says, the rows read being `read`'s (pages read again, or read
    // before the others).
    void lay(const PageCursor::Landing &landing, const QList<QJsonObject> &read)
    {
        // The new order is built aside, because the kept runs are copied out of the present lists,
        // which must stay whole until the last run is done.
        QList<Row> rows;
        QList<QJsonObject> records;
        for (const PageCursor::Run &run : landing.runs) {
            for (qsizetype at = run.from; at < run.from + run.count; ++at) {
                // run.read says which list the positions count in. A read run from 0 of 50 rows
                // followed by a kept run from 50 of 50 gives 50 fresh rows and then the present
                // rows 50 to 99.
                rows.append(run.read ? m_rowOf(read[at]) : m_rows[at]);
                records.append(run.read ? read[at] : m_records[at]);
            }
        }
        // A reset, since rows may have moved, gone and changed at once; views drop the indexes
        // they held.
        beginResetModel();
        m_rows = std::move(rows);
        m_records = std::move(records);
        endResetModel();
    }
    // Neither this nor record() checks the row, and the references they give last until the next
    // append() or lay(). Copy what has to outlive a wait.
    const Row &row(int row) const { return m_rows[row]; }
    const QJsonObject &record(int row) const { return m_records[row]; }
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_rows.size())
            return {};
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return m_rows[index.row()].title;
        // Comes from the kept record and not from the row, which holds what is shown.
        if (role == kRecordIdRole)
            return json_text::textOf(m_records[index.row()].value(QStringLiteral("id")));
        return {};
    }

private:
    Row (*m_rowOf)(const QJsonObject &);
    // Runs parallel to m_records: row i is made from record i. append() and lay() change both
    // between the same pair of model signals, and a new method has to do the same.
    QList<Row> m_rows;
    QList<QJsonObject> m_records;
};

QFont figureFont(int pixelSize)
{
    // Digits of one width, so the figures of the tiles line up.
    QFont font(AppTheme::monoFamily());
    font.setPixelSize(pixelSize);
    font.setWeight(QFont::Bold);
    return font;
}

// Moves to the tab beside the shown one: +1 the next, -1 the one before.
using SwipeTabs = std::function<void(int step)>;

// Pulling a list down from its top runs `reload`; dragging it sideways shows the tab beside it.
void pullOrSwipe(QAbstractScrollArea *list, std::function<void()> reload, SwipeTabs swipe)
{
    new PullToRefresh(list, std::move(reload),
        { .distance = kPullDistance,
            .fires = PullFires::onMove,
            .sideways = std::move(swipe),
            .sidewaysDistance = kSwipeDistance });
}

// Exists because setViewportMargins() is protected in Qt's scroll areas and cannot be called on a
// plain QListView.
class TileList final : public QListView
{
public:
    // Blank room under the last row, where the floating button sits.
    void setBottomRoom(int pixels) { setViewportMargins(0, 0, 0, pixels); }
};

// The list is made without a parent, so whoever receives it has to take it over. Both tabs return
// it from their builder to the AsyncView.
TileList *makeList(const QString &name)
{
    auto *list = new TileList;
    list->setObjectName(name);
    list->setFrameShape(QFrame::NoFrame);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Thirty thousand levels lay out at once only when the rows need not be measured one by one.
    list->setUniformItemSizes(true);
    // Without tracking, the viewport gets move events only while a button is held, and the actions
    // could not light up under a resting pointer.
    list->setMouseTracking(true);
    list->viewport()->setAutoFillBackground(false);
    list->setStyleSheet(QStringLiteral("QListView { background: transparent; border: none; }"));
    return list;
}

// ----- stock levels ---------------------------------------------------------------------------------

using LevelsModel = RowsModel<stock_levels::Tile>;

// One card per level: the state's bar at the start, the name and its details, the quantity in the
// state's colour, and the two reorder actions at the end.
class LevelTileDelegate final : public QStyledItemDelegate
{
public:
    using Action = InventoryScreen::LevelAction;
    using OnAction = std::function<void(int row, Action action)>;

    // The model is borrowed. The delegate knows nothing of dialogs or writes: it reports the row
    // and the action and leaves the rest to `onAction`.
    LevelTileDelegate(const LevelsModel *model, OnAction onAction, QObject *parent)
        : QStyledItemDelegate(parent), m_model(model), m_onAction(std::move(onAction))
    { }

    // The one source of the action boxes: paint(), editorEvent(), helpEvent() and the tab's
    // actionRect() all ask here, so what is drawn is what can be clicked.
    static QRect actionRect(const QRect &item, Action action, bool rtl)
    {
        const QRect card = cardRect(item);
        // Slots are counted from the card's end. On a 360 wide card the reorder point starts at
        // 360 - 6 - 104 = 250 and the rule at 360 - 6 - 52 = 302, which ends 6 pixels before the
        // edge.
        const int slot = action == Action::reorderPoint ? 2 : 1;
        return fromStart(
            card, card.width() - 6 - slot * kActionWidth, kActionWidth, card.top() + 10, card.height() - 20, rtl);
    }

    static QString actionLabel(Action action)
    {
        return action == Action::reorderPoint ? QStringLiteral("الحدّ") : QStringLiteral("تلقائي");
    }
    static QString actionTip(Action action)
    {
        return action == Action::reorderPoint ? QStringLiteral("حدّ إعادة الطلب") : QStringLiteral("الطلب التلقائي");
    }

    // One size for all rows, which the list's uniform item sizes depend on. A height that varied
    // with the record would misplace the rows.
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        return { 240, kTileHeight + kGap };
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const stock_levels::Tile &tile = m_model->row(index.row());
        const bool rtl = option.direction == Qt::RightToLeft;
        // The icons are made for the screen's pixel ratio, so that they stay sharp on a
        // high-density display.
        const qreal ratio = painter->device()->devicePixelRatioF();
        const QRect card = beginCard(painter, option);
        const QColor colour = stateColour(tile.state);

        painter->setPen(Qt::NoPen);
        painter->setBrush(colour);
        painter->drawRoundedRect(fromStart(card, 8, 5, card.top() + 12, card.height() - 24, rtl), 2.5, 2.5);

        // The columns are measured back from the end. For a 360 wide card the actions start at
        // 250, the figure at 178, and the text gets 178 - 8 - 24 = 146 from offset 24.
        const int actionsStart = card.width() - 6 - 2 * kActionWidth;
        const int figureStart = actionsStart - kFigureWidth;
        const int textStart = 24;
        const int textWidth = std::max(0, figureStart - 8 - textStart);
        const QRect titleBox = fromStart(card, textStart, textWidth, card.top() + 14, 24, rtl);
        painter->setFont(uxFont(15, QFont::Bold));
        painter->setPen(uxOnSurface());
        // The font is set before the text is cut, because painter->fontMetrics() measures with the
        // painter's current font. The same order holds for the other texts here.
        painter->drawText(titleBox, Qt::AlignVCenter | Qt::AlignLeading | Qt::TextSingleLine,
            painter->fontMetrics().elidedText(tile.title, Qt::ElideRight, textWidth));
        const QRect subtitleBox = fromStart(card, textStart, textWidth, card.top() + 40, 22, rtl);
        painter->setFont(uxFont(12));
        painter->setPen(uxMutedText());
        painter->drawText(subtitleBox, Qt::AlignVCenter | Qt::AlignLeading | Qt::TextSingleLine,
            painter->fontMetrics().elidedText(tile.subtitle, Qt::ElideRight, textWidth));

        const QRect figureBox = fromStart(card, figureStart, kFigureWidth, card.top() + 10, 30, rtl);
        painter->setFont(figureFont(22));
        painter->setPen(colour);
        painter->drawText(figureBox, Qt::AlignCenter | Qt::TextSingleLine,
            painter->fontMetrics().elidedText(stock_levels::quantityText(tile.quantity), Qt::ElideLeft, kFigureWidth));
        painter->setFont(uxFont(11));
        painter->setPen(uxMutedText());
        painter->drawText(fromStart(card, figureStart, kFigureWidth, card.top() + 42, 18, rtl), Qt::AlignCenter,
            QStringLiteral("قطعة"));

        for (const Action action : { Action::reorderPoint, Action::reorderRule }) {
            const QRect box = actionRect(option.rect, action, rtl);
            // The mouse-over state covers the whole row, so the pointer's place in the viewport
            // tells which action is meant. When the option carries no item view, neither is lit.
            const auto *view = qobject_cast<const QAbstractItemView *>(option.widget);
            const bool hovered = option.state.testFlag(QStyle::State_MouseOver) && view
                && box.contains(view->viewport()->mapFromGlobal(QCursor::pos()));
            if (hovered) {
                painter->setPen(Qt::NoPen);
                painter->setBrush(uxOpacity(UxColors::gold, 0.12));
                painter->drawRoundedRect(box, 10, 10);
            }
            const QString icon = action == Action::reorderPoint ? QStringLiteral("tune") : QStringLiteral("autorenew");
            painter->drawPixmap(
                QRect(box.center().x() - 10, box.top() + 8, 20, 20), Icons::pixmap(icon, uxOnSurface(), 20, ratio));
            painter->setFont(uxFont(11, QFont::DemiBold));
            painter->setPen(uxMutedText());
            painter->drawText(QRect(box.left(), box.top() + 30, box.width(), 18), Qt::AlignCenter, actionLabel(action));
        }
        // Comes after the card and its contents, which would otherwise be painted over it.
        uxPaintKeyboardRow(*painter, option, index, QRectF(card), 16);
        // Matches the save() made in beginCard(). An early return added above would leave the
        // painter's state stack unbalanced.
        painter->restore();
    }

    // The view passes a row's mouse events here. An action runs on the release, and true tells the
    // view that the event is used up; a release elsewhere on the card is left to the view.
    bool editorEvent(
        QEvent *event, QAbstractItemModel *, const QStyleOptionViewItem &option, const QModelIndex &index) override
    {
        if (event->type() != QEvent::MouseButtonRelease)
            return false;
        auto *mouse = static_cast<QMouseEvent *>(event);
        const bool rtl = option.direction == Qt::RightToLeft;
        for (const Action action : { Action::reorderPoint, Action::reorderRule }) {
            if (actionRect(option.rect, action, rtl).contains(mouse->position().toPoint())) {
                // The delegate hands over a row number, which is good for the moment of the click;
                // the receiver turns it into a record at once.
                m_onAction(index.row(), action);
                return true;
            }
        }
        return false;
    }

    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
        const QModelIndex &index) override
    {
        // The tips belong to the two action boxes and not to the row, so the position picks the
        // text. Anywhere else the base class handles the event.
        if (event->type() == QEvent::ToolTip) {
            const bool rtl = option.direction == Qt::RightToLeft;
            for (const Action action : { Action::reorderPoint, Action::reorderRule }) {
                if (actionRect(option.rect, action, rtl).contains(event->pos())) {
                    QToolTip::showText(event->globalPos(), actionTip(action), view);
                    return true;
                }
            }
        }
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    }

private:
    const LevelsModel *m_model;
    OnAction m_onAction;
};

// Shown when the company has no stock levels yet: how stock arrives, and the pages that bring it.
class StockBootstrapEmptyState final : public QWidget
{
public:
    explicit StockBootstrapEmptyState(AppState &state) : m_state(state)
    {
        setObjectName(QStringLiteral("stockBootstrap"));
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(24, 24, 24, 24);
        column->setSpacing(12);
        column->addStretch(1);
        auto *icon = new kit::IconGlyph(QStringLiteral("storefront"), 56, kit::Ink::muted, this);
        column->addWidget(icon, 0, Qt::AlignHCenter);
        auto *title = plainLabel(QStringLiteral("لا توجد أرصدة مخزون بعد."), 17, QFont::ExtraBold, this);
        title->setObjectName(QStringLiteral("bootstrapTitle"));
        title->setAlignment(Qt::AlignCenter);
        column->addWidget(title);
        m_explanation = plainLabel(QString(), 13, QFont::Normal, this);
        m_explanation->setObjectName(QStringLiteral("bootstrapExplanation"));
        m_explanation->setProperty("role", "muted");
        m_explanation->setWordWrap(true);
        m_explanation->setAlignment(Qt::AlignCenter);
        m_explanation->setMaximumWidth(520);
        column->addWidget(m_explanation, 0, Qt::AlignHCenter);

        auto *buttons = new QHBoxLayout;
        buttons->setSpacing(8);
        buttons->addStretch(1);
        m_store = new IconButton(QStringLiteral("متجر المنصة"), QStringLiteral("storefront"), QString(), this);
        m_store->setObjectName(QStringLiteral("openPlatformStore"));
        m_orders = new IconButton(
            QStringLiteral("طلباتي من المنصة"), QStringLiteral("shopping_bag"), QStringLiteral("secondary"), this);
        m_orders->setObjectName(QStringLiteral("openPlatformOrders"));
        m_purchases = new IconButton(
            QStringLiteral("أوامر الشراء"), QStringLiteral("shopping_cart"), QStringLiteral("outlined"), this);
        m_purchases->setObjectName(QStringLiteral("openPurchaseOrders"));
        const std::pair<QPushButton *, AppSection> targets[] = { { m_store, AppSection::platformStore },
            { m_orders, AppSection::platformStoreOrders }, { m_purchases, AppSection::purchaseOrders } };
        for (const auto &[button, section] : targets) {
            buttons->addWidget(button);
            connect(button, &QPushButton::clicked, this, [this, section] { navigateToAppSection(this, section); });
        }
        buttons->addStretch(1);
        column->addLayout(buttons);
        column->addStretch(2);
        // The explanation label is made empty, and the store and purchase buttons depend on the
        // state, so the first fill happens here, once all of them exist. Later changes of the
        // state run it again while the page is open.
        refresh();
        connect(&m_state, &AppState::changed, this, [this] { refresh(); });
    }

private:
    // The store button needs the platform store to be on and the purchase button needs a manager.
    // The orders button stays in both cases, because orders already placed can still be confirmed
    // while the store is off, as the second text says.
    void refresh()
    {
        const bool store = m_state.platformStoreEnabled();
        m_explanation->setText(store
                ? QStringLiteral("لإضافة مخزون منتجات المنصة: اطلب المنتج من \"متجر المنصة\"، ثم من \"طلباتي من "
                                 "المنصة\" أكّد الاستلام.")
                : QStringLiteral(
                    "متجر المنصة موقوف حالياً. من \"طلباتي من المنصة\" يمكنك تأكيد استلام الطلبات القائمة."));
        m_store->setVisible(store);
        m_purchases->setVisible(m_state.isManagement());
    }

    AppState &m_state;
    QLabel *m_explanation;
    QPushButton *m_store;
    QPushButton *m_orders;
    QPushButton *m_purchases;
};

// ----- movements ------------------------------------------------------------------------------------

using MovementsModel = RowsModel<stock_levels::MovementLine>;

// Paints one movement: an arrow in a tinted square at the start, the title over the type badge and
// the time, and the signed figure at the end.
class MovementDelegate final : public QStyledItemDelegate
{
public:
    MovementDelegate(const MovementsModel *model, QObject *parent) : QStyledItemDelegate(parent), m_model(model) { }

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        return { 240, kMovementHeight + kGap };
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const stock_levels::MovementLine &line = m_model->row(index.row());
        const bool rtl = option.direction == Qt::RightToLeft;
        const qreal ratio = painter->device()->devicePixelRatioF();
        const QRect card = beginCard(painter, option);
        // One flag picks the colour of the arrow, its square and the figure, so the three cannot
        // disagree.
        const QColor colour = QColor::fromRgba(line.increase ? UxColors::green : UxColors::amber);

        // Centred in the card's height: (72 - 40) / 2 = 16 pixels above and below.
        const QRect square = fromStart(card, 14, 40, card.top() + (card.height() - 40) / 2, 40, rtl);
        painter->setPen(Qt::NoPen);
        painter->setBrush(uxOpacity(colour, 0.14));
        painter->drawRoundedRect(square, 10, 10);
        painter->drawPixmap(square.adjusted(9, 9, -9, -9),
            Icons::pixmap(
                line.increase ? QStringLiteral("arrow_upward") : QStringLiteral("arrow_downward"), colour, 22, ratio));

        // 14 of margin, 40 of square and 12 of gap make 66. A 360 wide card then leaves 360 - 66 -
        // 72 - 14 = 208 for the text.
        const int textStart = 14 + 40 + 12;
        const int textWidth = std::max(0, card.width() - textStart - kFigureWidth - 14);
        painter->setFont(uxFont(14, QFont::Bold));
        painter->setPen(uxOnSurface());
        painter->drawText(fromStart(card, textStart, textWidth, card.top() + 10, 24, rtl),
            Qt::AlignVCenter | Qt::AlignLeading | Qt::TextSingleLine,
            painter->fontMetrics().elidedText(line.title, Qt::ElideRight, textWidth));

        const QFont badgeFont = uxFont(11, QFont::Bold);
        // The cap keeps a long type label from running under the figure.
        const int badgeWidth = std::min(textWidth, uxTextWidth(badgeFont, line.typeLabel) + 16);
        const QRect badge = fromStart(card, textStart, badgeWidth, card.top() + 40, 20, rtl);
        const UxBadge::Colors badgeColours = UxBadge::palette(UxTone::neutral, AppTheme::isDark());
        painter->setBrush(badgeColours.fill);
        painter->drawRoundedRect(badge, 10, 10);
        painter->setFont(badgeFont);
        painter->setPen(badgeColours.text);
        painter->drawText(badge, Qt::AlignCenter, line.typeLabel);
        const int whenStart = textStart + badgeWidth + 8;
        // The time takes what the badge leaves: with 208 for the text and a badge of 60, it starts
        // at 134 and is 140 wide. A badge that fills the line leaves 0, not a negative width.
        const int whenWidth = std::max(0, textWidth - badgeWidth - 8);
        painter->setFont(uxFont(12));
        painter->setPen(uxMutedText());
        painter->drawText(fromStart(card, whenStart, whenWidth, card.top() + 40, 20, rtl),
            Qt::AlignVCenter | Qt::AlignLeading | Qt::TextSingleLine,
            painter->fontMetrics().elidedText(uxLtr(line.when), Qt::ElideRight, whenWidth));

        painter->setFont(figureFont(20));
        painter->setPen(colour);
        painter->drawText(
            fromStart(card, card.width() - 14 - kFigureWidth, kFigureWidth, card.top(), card.height(), rtl),
            Qt::AlignCenter | Qt::TextSingleLine,
            painter->fontMetrics().elidedText(uxLtr(line.figure), Qt::ElideLeft, kFigureWidth));
        uxPaintKeyboardRow(*painter, option, index, QRectF(card), 16);
        painter->restore();
    }

private:
    const MovementsModel *m_model;
};

// ----- the movement sheet ---------------------------------------------------------------------------

// The sheet's three kinds of movement, in the order of its choice.
struct TypeChoice {
    // The code is what setType() stores and the draft carries. The label is converted as UTF-8 and
    // the icon name as Latin-1, so Arabic text fits in the first and not in the second.
    QLatin1String code;
    const char *label;
    const char *icon;
};
// A position in this table is also the id of its segment in the sheet, so inserting or moving an
// entry needs no other change.
const TypeChoice kTypes[] = {
    { stock_movement::kReceipt, "استلام +", "add" },
    { stock_movement::kReturn, "إرجاع +", "undo" },
    { stock_movement::kAdjust, "تسوية", "tune" },
};

// Gathers a movement and checks it, but writes nothing. It closes with a stock_movement::Movement
// as its result when the check passes; dismissed in another way, it gives no result and the caller
// stops.
class MovementSheet final : public QWidget
{
public:
    // The hooks and the warehouses are the sheet's own, so a warehouse list read again behind it
    // does not change the choice while it is open.
    MovementSheet(AppState &state, InventoryHooks hooks, QList<QJsonObject> warehouses)
        : m_state(state), m_hooks(std::move(hooks)), m_warehouses(std::move(warehouses))
    {
        setObjectName(QStringLiteral("movementSheet"));
        auto *outer = bareColumn(this, 10);
        outer->addWidget(plainLabel(QStringLiteral("حركة مخزون"), 17, QFont::ExtraBold, this));

        auto *scroll = new QScrollArea(this);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto *form = new QWidget(scroll);
        auto *column = new QVBoxLayout(form);
        column->setContentsMargins(2, 2, 2, 2);
        column->setSpacing(10);
        column->addWidget(buildTypeChips(form));

        column->addWidget(fieldLabel(QStringLiteral("المستودع"), form));
        m_warehouse = new DropDown(form);
        m_warehouse->setObjectName(QStringLiteral("warehouse"));
        m_warehouse->setAccessibleName(QStringLiteral("المستودع"));
        for (const QJsonObject &warehouse : std::as_const(m_warehouses))
            m_warehouse->addItem(nameOrDash(warehouse), textOf(warehouse, QStringLiteral("id")));
        m_warehouse->setCurrentIndex(firstWarehouseIndex());
        column->addWidget(m_warehouse);

        column->addWidget(buildVariantRow(form));

        // Left empty here, because the wording depends on the kind of movement; setType() fills it
        // in.
        m_quantityLabel = fieldLabel(QString(), form);
        column->addWidget(m_quantityLabel);
        m_quantity = numberField(QStringLiteral("1"), QStringLiteral("quantity"), form);
        m_quantity->setInputMethodHints(Qt::ImhDigitsOnly);
        // textEdited comes from typing and not from setText(), so the message goes away when the
        // user starts to correct the number.
        connect(m_quantity, &QLineEdit::textEdited, this, [this] { showError(m_error, {}); });
        connect(m_quantity, &QLineEdit::returnPressed, this, [this] { save(); });
        column->addWidget(m_quantity);

        column->addWidget(fieldLabel(QStringLiteral("ملاحظة (اختياري)"), form));
        m_note = new QLineEdit(form);
        m_note->setObjectName(QStringLiteral("note"));
        m_note->setAccessibleName(QStringLiteral("ملاحظة (اختياري)"));
        column->addWidget(m_note);

        column->addWidget(buildReceiptPart(form));
        column->addStretch(1);
        scroll->setWidget(form);
        outer->addWidget(scroll, 1);

        m_error = errorLabel(this);
        outer->addWidget(m_error);
        auto *save = new UxButton(
            QStringLiteral("حفظ الحركة"), [this] { this->save(); }, UxButtonVariant::cta, UxButtonSize::lg,
            UxIcon::Check, true, false, this);
        save->setObjectName(QStringLiteral("save"));
        outer->addWidget(save);

        // Runs after all parts are built, since it touches the chips, the quantity label and
        // field, the receipt part and the error label, which are null until then.
        setType(QString(stock_movement::kReceipt));
        setFocusProxy(m_quantity);
        // The sheet can be used at once: suppliers are optional, and the list starts with "بدون"
        // and grows when the answer comes.
        spawn(loadSuppliers(), QStringLiteral("movement: suppliers"));
    }

private:
    QWidget *buildTypeChips(QWidget *parent)
    {
        QList<UxSegment> segments;
        for (int id = 0; id < int(std::size(kTypes)); ++id) {
            const TypeChoice &type = kTypes[id];
            // The id is the index in kTypes, which is how the handler below finds the code again.
            segments.append({ id, QStringLiteral("type-") + QString(type.code), QString::fromUtf8(type.label),
                QString::fromLatin1(type.icon) });
        }
        m_types = new UxSegments(segments, { .look = UxSegmentLook::navy }, "types", parent);
        connect(m_types, &UxSegments::chosen, this, [this](int id) { setType(QString(kTypes[id].code)); });
        return m_types;
    }

    // Offers two ways to choose the product, the card that opens the picker and the scan button.
    // Both end in applyVariant(), so the label, the ids and the dates are filled alike.
    QWidget *buildVariantRow(QWidget *parent)
    {
        auto *row = new QWidget(parent);
        auto *line = bareRow(row, 8);
        m_variantText = plainLabel(QStringLiteral("اختر منتجاً…"), 14, QFont::DemiBold, row);
        m_variantText->setObjectName(QStringLiteral("variantText"));
        m_variantText->setProperty("role", "muted");
        auto *card = new UxCard(
            m_variantText, QMargins(14, 12, 14, 12), std::nullopt, std::nullopt, false,
            [this] { spawn(pickVariant(), QStringLiteral("movement: pick")); }, row);
        card->setObjectName(QStringLiteral("variant"));
        card->setAccessibleName(QStringLiteral("المنتج"));
        line->addWidget(card, 1);
        auto *scan = new QToolButton(row);
        scan->setObjectName(QStringLiteral("scan"));
        scan->setToolTip(QStringLiteral("مسح SKU"));
        scan->setAccessibleName(QStringLiteral("مسح SKU"));
        scan->setIcon(Icons::icon(QStringLiteral("qr_code_scanner"), uxOnSurface(), 24));
        scan->setIconSize(QSize(24, 24));
        scan->setFixedSize(48, 48);
        scan->setCursor(Qt::PointingHandCursor);
        connect(scan, &QToolButton::clicked, this, [this] { spawn(scanVariant(), QStringLiteral("movement: scan")); });
        line->addWidget(scan);
        return row;
    }

    // Holds what is offered for a receipt: the supplier and the two dates. setType() hides it for
    // the other kinds without clearing it, so save() still puts these values in the draft, next to
    // the type.
    QWidget *buildReceiptPart(QWidget *parent)
    {
        m_receiptPart = new QWidget(parent);
        auto *column = new QVBoxLayout(m_receiptPart);
        column->setContentsMargins(0, 4, 0, 0);
        column->setSpacing(10);
        column->addWidget(fieldLabel(QStringLiteral("المورّد (اختياري)"), m_receiptPart));
        m_supplier = new DropDown(m_receiptPart);
        m_supplier->setObjectName(QStringLiteral("supplier"));
        m_supplier->setAccessibleName(QStringLiteral("المورّد (اختياري)"));
        // Carries an empty id, which save() reads as no supplier.
        m_supplier->addItem(QStringLiteral("بدون"), QString());
        column->addWidget(m_supplier);
        auto *caption = plainLabel(QStringLiteral("تحديث التاريخ"), 13, QFont::Bold, m_receiptPart);
        column->addWidget(caption);
        const date_pair::DatePair dates = date_pair::make(
            QStringLiteral("تاريخ الإنتاج"), QStringLiteral("تاريخ الانتهاء"), false,
            [this](bool expiry) { spawn(pickDay(expiry), QStringLiteral("movement: date")); }, m_receiptPart);
        m_productionField = dates.production;
        m_expiryField = dates.expiry;
        column->addLayout(dates.row);
        return m_receiptPart;
    }

    // Prefers the first warehouse marked as default, then the first of all. For an empty list -1
    // leaves the combo box without a choice, and the draft then has no warehouse.
    int firstWarehouseIndex() const
    {
        for (int i = 0; i < m_warehouses.size(); ++i) {
            if (m_warehouses[i].value(QStringLiteral("isDefault")).toBool())
                return i;
        }
        return m_warehouses.isEmpty() ? -1 : 0;
    }

    // Used for the first state and for each click on a chip, so the stored code, the chosen chip,
    // the wording and the receipt part change in one place.
    void setType(const QString &type)
    {
        m_type = type;
        for (int id = 0; id < int(std::size(kTypes)); ++id) {
            if (type == kTypes[id].code)
                m_types->choose(id);
        }
        // An adjustment asks for the final quantity in stock and the other kinds for the quantity
        // moved, so the same number means different things. The accessible name follows the label.
        const bool adjust = type == stock_movement::kAdjust;
        m_quantityLabel->setText(adjust ? QStringLiteral("الكمية النهائية") : QStringLiteral("الكمية"));
        m_quantity->setAccessibleName(m_quantityLabel->text());
        m_receiptPart->setVisible(type == stock_movement::kReceipt);
        showError(m_error, {});
    }

    PageTask<> loadSuppliers()
    {
        QList<QJsonObject> suppliers;
        try {
            auto loading = m_state.api().listSuppliers();
            suppliers = co_await std::move(loading);
        } catch (const std::exception &) {
            // Only "بدون" is offered.
            co_return;
        }
        // Added after "بدون", so what is chosen in the box stays chosen when the names arrive
        // late.
        for (const QJsonObject &supplier : suppliers)
            m_supplier->addItem(nameOrDash(supplier), textOf(supplier, QStringLiteral("id")));
    }

    // The hook stands in for the default scanner setup when it is given; an empty one falls back
    // to the setup for the state.
    ScannerSetup scannerSetup() const
    {
        return m_hooks.scannerSetup ? m_hooks.scannerSetup(m_state) : scannerSetupFor(m_state);
    }

    // Takes the variant from the hook when there is one, else from the catalogue picker. Closing
    // the picker without a choice leaves the sheet as it was.
    PageTask<> pickVariant()
    {
        std::optional<CachedVariant> variant;
        if (m_hooks.pickVariant) {
            auto picking = m_hooks.pickVariant(this);
            variant = co_await std::move(picking);
        } else {
            auto picking = pickCatalogVariant(this, m_state);
            variant = co_await std::move(picking);
        }
        if (!variant)
            co_return;
        auto applying = applyVariant(*variant);
        co_await std::move(applying);
    }

    PageTask<> scanVariant()
    {
        auto scanning = scanBarcode(QStringLiteral("مسح SKU المتغيّر"), scannerSetup());
        const std::optional<QString> scanned = co_await std::move(scanning);
        // No value means that the scan ended without a code, which is not an error and gets no
        // message.
        if (!scanned)
            co_return;
        const QString code = scanned->trimmed();
        auto looking = m_state.db().variantsByCode(code);
        const QList<CachedVariant> found = co_await std::move(looking);
        // An unknown code is told in the bar and the earlier choice stays, so a bad scan does not
        // wipe what was entered.
        if (found.isEmpty()) {
            if (RootNavigator *navigator = RootNavigator::of(this))
                navigator->showSnackBar(QStringLiteral("لا يوجد متغيّر بالـ SKU: ") + code);
            co_return;
        }
        // Several variants may answer to one code; the first one the database gives is taken,
        // without asking.
        auto applying = applyVariant(found.first());
        co_await std::move(applying);
    }

    // The variant is taken by value, so it lives in the coroutine itself while the product is
    // being read. The fields change after that read, all in one go.
    PageTask<> applyVariant(CachedVariant variant)
    {
        auto reading = m_state.db().activeProduct(variant.productId);
        const std::optional<CachedProduct> found = co_await std::move(reading);
        const CachedProduct *product = found ? &*found : nullptr;
        const QString variantLabel = variant.label.value_or(QString());
        QString label;
        if (product) {
            label = product->name;
            if (!variantLabel.isEmpty())
                label += QStringLiteral(" — ") + variantLabel;
        } else {
            // Without an active product there is no name, so the label falls back to the variant's
            // own, then to its SKU and last to its id. The line is thus filled even for a product
            // that has gone.
            label = !variantLabel.isEmpty()              ? variantLabel
                : variant.sku && !variant.sku->isEmpty() ? *variant.sku
                                                         : variant.id;
        }
        m_variantId = variant.id;
        // An empty product id becomes "none", so the draft tells a missing product from one with
        // an id.
        m_productId = variant.productId.isEmpty() ? std::nullopt : std::optional<QString>(variant.productId);
        m_variantText->setText(label);
        m_variantText->setProperty("role", QVariant());
        // Changing a property does not restyle a widget by itself. Setting a style sheet does, and
        // it gives the chosen product the normal text colour in place of the muted one.
        m_variantText->setStyleSheet(QStringLiteral("color: %1;").arg(uxOnSurface().name()));
        const auto dayOf = [](const std::optional<QDateTime> &value) -> std::optional<QDate> {
            if (!value || !value->isValid())
                return std::nullopt;
            return value->toLocalTime().date();
        };
        // Kept apart from the days in the fields, so the draft carries both what the product had
        // and what the user left there. Without a product both are empty.
        m_prefilledProduction = product ? dayOf(product->productionDate) : std::nullopt;
        m_prefilledExpiry = product ? dayOf(product->expiryDate) : std::nullopt;
        // Replaces the days of an earlier choice, also those picked by hand. A product without a
        // date empties its field, so no date of the product before is carried over.
        setDay(false, m_prefilledProduction);
        setDay(true, m_prefilledExpiry);
        showError(m_error, {});
    }

    // The one way to change a day: the stored value, the field and its clear button stay in step.
    // Clearing calls this again with no day, which takes the clear button's handler away.
    void setDay(bool expiry, std::optional<QDate> day)
    {
        (expiry ? m_expiryDay : m_productionDay) = day;
        UxDateField *field = expiry ? m_expiryField : m_productionField;
        // The field wants a time as well, so the day is given as local midnight.
        field->setValue(day ? std::optional<QDateTime>(QDateTime(*day, QTime(0, 0))) : std::nullopt);
        if (day)
            field->setOnClear([this, expiry] { setDay(expiry, std::nullopt); });
        else
            field->setOnClear({});
        showError(m_error, {});
    }

    PageTask<> pickDay(bool expiry)
    {
        const std::optional<QDate> current = expiry ? m_expiryDay : m_productionDay;
        // "Today" comes from the state's clock and not from the system directly. It is where the
        // picker opens when the field is empty.
        const QDate today = m_state.clock().now().date();
        auto picking = pickDate(this, current.value_or(today), QDate(2015, 1, 1), QDate(2100, 1, 1));
        const std::optional<QDate> day = co_await std::move(picking);
        // Closing the picker without a day keeps the one there was; emptying the field is the
        // clear button's task.
        if (day)
            setDay(expiry, day);
    }

    // Run by the button and by Enter in the quantity field. It copies the form into a draft as
    // typed and leaves the judging to checkSheet(), which gives either a movement or a message.
    void save()
    {
        stock_movement::Draft draft;
        draft.type = m_type;
        const QString warehouseId = m_warehouse->currentData().toString();
        // The draft's warehouse stays unset when nothing is chosen, so the check sees a missing
        // value and not an empty id.
        if (!warehouseId.isEmpty())
            draft.warehouseId = warehouseId;
        draft.variantId = m_variantId;
        draft.productId = m_productId;
        draft.quantityText = m_quantity->text();
        draft.noteText = m_note->text();
        const QString supplierId = m_supplier->currentData().toString();
        if (!supplierId.isEmpty())
            draft.supplierId = supplierId;
        draft.productionDate = m_productionDay;
        draft.expiryDate = m_expiryDay;
        draft.prefilledProductionDate = m_prefilledProduction;
        draft.prefilledExpiryDate = m_prefilledExpiry;
        const stock_movement::SheetCheck check = stock_movement::checkSheet(draft);
        // The sheet stays open with all that was entered, and the message shows above the button.
        if (!check.result) {
            showError(m_error, check.error);
            return;
        }
        // The value's type has to be the one showMovementSheet() waits for, as it travels inside a
        // QVariant.
        RootNavigator::close(this, QVariant::fromValue(*check.result));
    }

    AppState &m_state;
    InventoryHooks m_hooks;
    QList<QJsonObject> m_warehouses;
    QString m_type;
    // The variant and product ids are empty until applyVariant() runs, and they change together
    // there.
    std::optional<QString> m_variantId;
    std::optional<QString> m_productId;
    std::optional<QDate> m_productionDay;
    std::optional<QDate> m_expiryDay;
    std::optional<QDate> m_prefilledProduction;
    std::optional<QDate> m_prefilledExpiry;

    UxSegments *m_types = nullptr;
    QComboBox *m_warehouse = nullptr;
    QLabel *m_variantText = nullptr;
    QLabel *m_quantityLabel = nullptr;
    QLineEdit *m_quantity = nullptr;
    QLineEdit *m_note = nullptr;
    QWidget *m_receiptPart = nullptr;
    QComboBox *m_supplier = nullptr;
    UxDateField *m_productionField = nullptr;
    UxDateField *m_expiryField = nullptr;
    QLabel *m_error = nullptr;
};

QCoro::Task<std::optional<stock_movement::Movement>> showMovementSheet(
    QWidget *context, AppState &state, InventoryHooks hooks, QList<QJsonObject> warehouses)
{
    // The lambda may refer to the parameters because they live in this coroutine until the awaited
    // sheet is closed. The result is empty when the sheet was dismissed.
    auto sheet = uxShowSheet<stock_movement::Movement>(context, { .maxHeightFraction = 0.9 },
        [&] { return new MovementSheet(state, std::move(hooks), std::move(warehouses)); });
    co_return co_await std::move(sheet);
}

// ----- the reorder dialogs --------------------------------------------------------------------------

// The frame of the two reorder dialogs: the title, the fields each adds 10 apart, the red message and
// "إلغاء" and a blue "حفظ" under them.
class ReorderDialog : public FieldsDialog
{
protected:
    ReorderDialog(const QString &name, const QString &title) : FieldsDialog(title, look()) { setObjectName(name); }

    // A number field under its label; typing in it clears the message and Enter saves.
    QLineEdit *addNumberField(
        const QString &label, const QString &text, const QString &name, Qt::InputMethodHints hints)
    {
        QLineEdit *field = numberField(text, name, this);
        field->setAccessibleName(label);
        field->setInputMethodHints(hints);
        connect(field, &QLineEdit::textEdited, this, [this] { setError({}); });
        // save() is virtual, so Enter reaches the version of the dialog that was built and does
        // the same as its button.
        connect(field, &QLineEdit::returnPressed, this, [this] { save(); });
        addField(label, field);
        return field;
    }

private:
    // Static because it is called while the base class is still being constructed, when the
    // members of this object may not be used.
    static FieldsLook look()
    {
        FieldsLook look;
        look.column = FieldsLook::Column::plain;
        look.margins = { 20, 20, 20, 16 };
        look.fieldSpacing = 10;
        look.labelGap = 10;
        look.errorName = QStringLiteral("error");
        look.buttonSpacing = 10;
        look.cancelName = QStringLiteral("cancel");
        look.saveName = QStringLiteral("save");
        look.saveVariant = UxButtonVariant::primary;
        return look;
    }
};

// Asks for one whole number and closes with it. A reading that fails keeps the dialog open with
// its message.
class ReorderPointDialog final : public ReorderDialog
{
public:
    explicit ReorderPointDialog(const QJsonObject &level)
        : ReorderDialog(QStringLiteral("reorderPointDialog"), QStringLiteral("حدّ إعادة الطلب"))
    {
        // The binding ties the editor to Fields::point and hands it back, so the same call can
        // make it the field that gets the focus.
        setFocusProxy(m_form.text(&Fields::point,
            addNumberField(QStringLiteral("الحدّ (تنبيه نقص عند بلوغه)"), stock_levels::reorderPointFieldText(level),
                QStringLiteral("point"), Qt::ImhDigitsOnly)));
        addButtons();
    }

private:
    struct Fields {
        QString point;
    };

    void save() override
    {
        const stock_levels::PointReading reading = stock_levels::readReorderPoint(m_form.read().point);
        if (!reading.value) {
            setError(reading.error);
            return;
        }
        // Has to carry a qint64, the answer type that setReorderPoint() waits for.
        RootNavigator::close(this, QVariant::fromValue(*reading.value));
    }

    // Declared before m_form, which is initialised with it. Members are built in the order of
    // their declaration, so the two must not be swapped.
    Fields m_record;
    kit::FormBinding<Fields> m_form { m_record };
};

// Lets one level depart from its product's automatic ordering: a choice of three states, a
// threshold and an optional quantity. It closes with the JSON keys to write, not with a finished
// request body.
class ReorderRuleDialog final : public ReorderDialog
{
public:
    explicit ReorderRuleDialog(const QJsonObject &level)
        : ReorderDialog(QStringLiteral("reorderRuleDialog"), QStringLiteral("تجاوز الطلب التلقائي"))
    {
        const QJsonValue warehouse = level.value(QStringLiteral("warehouse"));
        // A level may come without a warehouse object; the name is then empty and the line ends
        // after the dash.
        const QString warehouseName
            = warehouse.isObject() ? textOf(warehouse.toObject(), QStringLiteral("name")).trimmed() : QString();
        auto *which = plainLabel(
            stock_levels::ruleVariantLabel(level) + QStringLiteral(" — ") + warehouseName, 13, QFont::Normal, this);
        which->setObjectName(QStringLiteral("which"));
        which->setProperty("role", "muted");
        which->setWordWrap(true);
        addRow(which);

        auto *choice = new DropDown(this);
        choice->setObjectName(QStringLiteral("choice"));
        choice->setAccessibleName(QStringLiteral("التفعيل"));
        // An empty value means that the product's setting applies, which is a third state beside
        // "true" and "false". These strings are compared with ruleChoiceOf() and handed to
        // readRule(), so they cannot be changed alone.
        choice->addItem(QStringLiteral("حسب إعداد المنتج (افتراضي)"), QString());
        choice->addItem(QStringLiteral("مُفعّل"), QStringLiteral("true"));
        choice->addItem(QStringLiteral("مُعطّل"), QStringLiteral("false"));
        // findData() gives -1 for a value not in the list, and max() turns that into the first
        // entry, the product's setting.
        choice->setCurrentIndex(std::max(0, choice->findData(stock_levels::ruleChoiceOf(level))));
        addField(QStringLiteral("التفعيل"), m_form.choice(&Fields::choice, choice));

        setFocusProxy(m_form.text(&Fields::point,
            addNumberField(QStringLiteral("حدّ الطلب"), stock_levels::rulePointFieldText(level), QStringLiteral("point"),
                Qt::ImhFormattedNumbersOnly)));
        m_form
            .text(&Fields::quantity,
                addNumberField(QStringLiteral("كمية الطلب (اختياري)"), stock_levels::ruleQuantityFieldText(level),
                    QStringLiteral("quantity"), Qt::ImhFormattedNumbersOnly))
            ->setPlaceholderText(QStringLiteral("حسب المنتج"));
        addButtons();
    }

private:
    struct Fields {
        QString choice;
        QString point;
        QString quantity;
    };

    void save() override
    {
        const Fields fields = m_form.read();
        const stock_levels::RuleReading reading = stock_levels::readRule(fields.choice, fields.point, fields.quantity);
        // The three texts are judged together, and one message covers whichever fails. Without
        // keys the dialog stays open.
        if (!reading.keys) {
            setError(reading.error);
            return;
        }
        RootNavigator::close(this, QVariant::fromValue(*reading.keys));
    }

    Fields m_record;
    kit::FormBinding<Fields> m_form { m_record };
};

} // namespace

// ----- the two tabs ---------------------------------------------------------------------------------

class StockLevelsTab final : public QWidget
{
public:
    // The first page of the levels; the list reads the rest as it is scrolled.
    using Levels = ListPage;

    // Builds the filters first and the view after them, since the view's key and loader are made
    // from the filter members. The screen is kept as well, because the row actions go through it.
    StockLevelsTab(AppState &state, InventoryHooks hooks, SwipeTabs swipe, InventoryScreen *screen)
        : QWidget(screen), m_state(state), m_hooks(std::move(hooks)), m_swipe(std::move(swipe)), m_screen(screen)
    {
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 10, 0, 0);
        column->setSpacing(8);
        auto *filters = new QHBoxLayout;
        filters->setContentsMargins(12, 0, 12, 0);
        filters->setSpacing(8);
        m_filter = new DropDown(this);
        m_filter->setObjectName(QStringLiteral("warehouseFilter"));
        m_filter->setAccessibleName(QStringLiteral("المستودع"));
        m_filter->addItem(QStringLiteral("كل المستودعات"), QString());
        m_filter->setMinimumWidth(160);
        // activated comes from the user's choice and not from setCurrentIndex(), so
        // chooseWarehouse() and loadWarehouses() can set the index without starting another load.
        connect(m_filter, &QComboBox::activated, this, [this](int index) {
            const QString id = m_filter->itemData(index).toString();
            chooseWarehouse(id.isEmpty() ? std::nullopt : std::optional<QString>(id));
        });
        filters->addWidget(m_filter, 1);
        m_low = new QPushButton(QStringLiteral("منخفض"), this);
        m_low->setObjectName(QStringLiteral("lowOnly"));
        m_low->setCheckable(true);
        m_low->setCursor(Qt::PointingHandCursor);
        m_low->setIconSize(QSize(18, 18));
        // clicked is not sent by setChecked(), so styleLowButton() can set the button's state
        // without toggling the filter again.
        connect(m_low, &QPushButton::clicked, this, [this] { toggleLowOnly(); });
        filters->addWidget(m_low);
        column->addLayout(filters);

        // The loaders hold this pointer and copies of the filters, not the tab.
        ApiClient *api = &m_state.api();
        AsyncView<Levels>::Options options;
        options.key = key();
        options.load = loader(api, m_warehouseId, m_lowOnly);
        options.builder = [this](const Levels &levels, AsyncView<Levels>::Reload reload) {
            return buildList(levels, std::move(reload));
        };
        options.isEmpty = [](const Levels &levels) { return levels.items.isEmpty(); };
        options.empty = [this]() -> QWidget * {
            // With the low filter on, an empty result says nothing about the stock as a whole, so
            // the page on how stock arrives would mislead. The flag is read when the page is made,
            // not when the options are.
            if (m_lowOnly)
                return new EmptyState(QStringLiteral("لا توجد أرصدة بهذه التصفية."), UxIcon::Inventory);
            return new StockBootstrapEmptyState(m_state);
        };
        options.follows = RecordKind::stock;
        m_view = new AsyncView<Levels>(m_state, std::move(options), this);
        m_view->setObjectName(QStringLiteral("levels"));
        column->addWidget(m_view, 1);
        uxFollowTheme(m_low, [this] { styleLowButton(); });
        // The filter and the movement sheet offer the warehouses as they are now: renamed, added or
        // removed elsewhere, they are read again.
        auto *warehouses = new RecordsFollower(
            m_state, this, [this] { spawn(loadWarehouses(), QStringLiteral("inventory: warehouses")); });
        warehouses->setKinds(RecordKind::warehouses);
        spawn(loadWarehouses(), QStringLiteral("inventory: warehouses"));
    }

    AsyncViewBase *view() const { return m_view; }
    // Null before the first list is built and again once a list has been deleted.
    QListView *list() const { return m_list; }
    const QList<QJsonObject> &warehouses() const { return m_warehouses; }
    bool warehousesLoaded() const { return m_warehousesLoaded; }
    std::optional<QString> chosenWarehouse() const { return m_warehouseId; }
    bool lowOnly() const { return m_lowOnly; }
    int counter() const { return m_counter; }

    void chooseWarehouse(std::optional<QString> id)
    {
        // An empty id and no id both mean all warehouses, and are stored as one value so that the
        // key and the reader treat them alike.
        m_warehouseId = id && !id->isEmpty() ? id : std::nullopt;
        // An id the box does not hold yet shows as the first entry. loadWarehouses() looks the
        // stored id up again once the names are there.
        m_filter->setCurrentIndex(std::max(0, m_filter->findData(m_warehouseId.value_or(QString()))));
        // Makes the key differ even when the same warehouse is chosen again, so that choosing it
        // reads the levels anew.
        ++m_counter;
        refreshKey();
    }

    void toggleLowOnly()
    {
        m_lowOnly = !m_lowOnly;
        styleLowButton();
        ++m_counter;
        refreshKey();
    }

    // After the page's own write: the list shows its rows again in place, where it stands (a failed
    // read leaves them as they were).
    void showAgain()
    {
        // Rises without setKey(), so the view does not take this for another list. The number
        // still shows in reloadCounter() and goes into the key at the next change of a filter.
        ++m_counter;
        m_view->refresh();
    }

    // Gives the box in the viewport's coordinates. A list not built yet, or a row outside the
    // loaded pages, gives an empty rectangle.
    QRect actionRect(int row, InventoryScreen::LevelAction action) const
    {
        if (!m_list || !m_list->model() || row < 0 || row >= m_list->model()->rowCount())
            return {};
        return LevelTileDelegate::actionRect(
            m_list->visualRect(m_list->model()->index(row, 0)), action, m_list->layoutDirection() == Qt::RightToLeft);
    }

    PageTask<> recordMovement()
    {
        auto sheet = showMovementSheet(this, m_state, m_hooks, m_warehouses);
        std::optional<stock_movement::Movement> result = co_await std::move(sheet);
        // Dismissing the sheet gives no movement, so there is neither a write nor a message.
        if (!result)
            co_return;
        // The movement is written ahead and sent by the service, which goes on to its end whatever
        // becomes of the page.
        auto recording
            = stock_movement::record(m_state.api(), m_state.writer(), m_state.writerSession(), std::move(*result));
        const stock_movement::Outcome outcome = co_await std::move(recording);
        // The outcome brings its own message and says whether the levels have to be read again, so
        // success and failure end in the same call.
        finish(outcome.message, outcome.reload);
    }

    // Not a coroutine itself: it passes on the task of askAndWrite(). The lambdas hold their own
    // copies of the level, since they run after this call has returned.
    PageTask<> setReorderPoint(QJsonObject level)
    {
        return askAndWrite<qint64>([level] { return new ReorderPointDialog(level); }, 420,
            [level](qint64 point) { return stock_levels::reorderPointBody(level, point); }, false,
            QStringLiteral("حُفظ حدّ إعادة الطلب"));
    }

    PageTask<> setReorderRule(QJsonObject level)
    {
        // Differs from the reorder point in its answer type and in `true`, which selects the
        // rule's request. The answer is a set of keys that reorderRuleBody() joins with the level.
        return askAndWrite<QJsonObject>([level] { return new ReorderRuleDialog(level); }, 460,
            [level](const QJsonObject &keys) { return stock_levels::reorderRuleBody(level, keys); }, true,
            QStringLiteral("حُفظ تجاوز الطلب التلقائي"));
    }

private:
    // Copies the filters into the function it gives, so the later pages of a list are read with
    // the same filters as its first page, whatever the tab holds by then.
    static parts::PageFeed::Read reader(ApiClient *api, std::optional<QString> warehouseId, bool lowOnly)
    {
        return [api, warehouseId, lowOnly](int limit, qint64 offset) {
            return api->getStockLevelsPage(lowOnly, warehouseId.value_or(QString()), limit, offset);
        };
    }

    // The first page goes through the same reader as the rest, which keeps the filters and the
    // order of the arguments in one place.
    static AsyncView<Levels>::Loader loader(ApiClient *api, std::optional<QString> warehouseId, bool lowOnly)
    {
        return [read = reader(api, warehouseId, lowOnly)] { return parts::PageFeed::first(read); };
    }

    // Names one state of the filters: warehouse w1, all quantities and counter 3 give
    // "levels-w1-false-3". With all warehouses the middle part is empty, as in "levels--false-3".
    QString key() const
    {
        return QStringLiteral("levels-%1-%2-%3")
            .arg(m_warehouseId.value_or(QString()), m_lowOnly ? QStringLiteral("true") : QStringLiteral("false"))
            .arg(m_counter);
    }

    void refreshKey()
    {
        // The loader is replaced before the key, so that a load begun for the new key already uses
        // the new filters.
        m_view->setLoad(loader(&m_state.api(), m_warehouseId, m_lowOnly));
        m_view->setKey(key());
    }

    // Called by the toggle and when the theme changes. The icon and the style sheet have their
    // colours written into them, so they have to be made again each time.
    void styleLowButton()
    {
        const QColor tone = m_lowOnly ? QColor::fromRgba(UxColors::amber) : uxMutedText();
        m_low->setChecked(m_lowOnly);
        m_low->setIcon(Icons::icon(QStringLiteral("warning_amber"), tone, 18));
        m_low->setStyleSheet(
            QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: 12px;"
                           " min-height: 40px; padding: 0 14px; font-size: 13px; font-weight: 700; }")
                .arg(m_lowOnly ? uxOpacity(UxColors::amber, 0.14).name(QColor::HexArgb) : QStringLiteral("transparent"),
                    tone.name(), m_lowOnly ? tone.name() : uxLine().name()));
    }

    // Makes a new list for each result the view has to build. The model, the feed and the delegate
    // are given the list as parent, so nothing from an earlier list lives on in the new one.
    QWidget *buildList(const Levels &levels, AsyncView<Levels>::Reload reload)
    {
        TileList *list = makeList(QStringLiteral("levelsList"));
        auto *model = new LevelsModel(levels.items, &stock_levels::tileOf, list);
        list->setModel(model);
        // A result older than the filters is dropped before it is built, so these are the first page's.
        auto *feed = new parts::PageFeed(reader(&m_state.api(), m_warehouseId, m_lowOnly), levels, list);
        connect(feed, &parts::PageFeed::arrived, model, &LevelsModel::append);
        // A read in place gives a landing and the records that were read, and the model works the
        // rows out from both. The list widget stays, which is what lets it stand where it was.
        feed->showAgainIn(list,
            [model](const PageCursor::Landing &landing, const QList<QJsonObject> &read) { model->lay(landing, read); });
        // The delegate's callback can run after the tab has gone, so it holds a guarded pointer
        // and does nothing then. The model needs no guard, as it belongs to the same list as the
        // delegate.
        QPointer<StockLevelsTab> self(this);
        list->setItemDelegate(new LevelTileDelegate(
            model,
            [self, model](int row, InventoryScreen::LevelAction action) {
                if (!self)
                    return;
                // Copied before the dialog opens. The model may take in pages or be laid out anew
                // while the user is typing, and the row number could then mean another level.
                const QJsonObject level = model->record(row);
                // Goes through the screen and not straight to the tab's methods, so that
                // operationEnded() is sent for a click in the list too.
                if (action == InventoryScreen::LevelAction::reorderPoint)
                    spawn(self->m_screen->setReorderPoint(level), QStringLiteral("inventory: reorder point"));
                else
                    spawn(self->m_screen->setReorderRule(level), QStringLiteral("inventory: reorder rule"));
            },
            list));
        // Keeps the last card clear of the floating button when the list is scrolled to its end.
        list->setBottomRoom(kLevelsFabRoom);
        pullOrSwipe(list, std::move(reload), m_swipe);
        m_list = list;
        return list;
    }

    // Runs at the start and again when warehouse records change. It replaces both the list handed
    // to the movement sheet and the entries of the filter.
    PageTask<> loadWarehouses()
    {
        QList<QJsonObject> warehouses;
        try {
            auto loading = m_state.api().listWarehouses();
            warehouses = co_await std::move(loading);
        } catch (const std::exception &) {
            // The first time, the filter offers "كل المستودعات" only, and the sheet no warehouse; later,
            // the warehouses read before stay.
            if (m_warehousesLoaded)
                co_return;
        }
        m_warehouses = warehouses;
        // Read from the member and not from the box, whose current entry changes while its items
        // are being removed.
        const QString chosen = m_warehouseId.value_or(QString());
        // Stops at one entry, as the first is "all warehouses" and not a record. Removing from the
        // end keeps the other positions still.
        while (m_filter->count() > 1)
            m_filter->removeItem(m_filter->count() - 1);
        for (const QJsonObject &warehouse : std::as_const(warehouses))
            m_filter->addItem(nameOrDash(warehouse), textOf(warehouse, QStringLiteral("id")));
        m_filter->setCurrentIndex(std::max(0, m_filter->findData(chosen)));
        // Set after a failed first read as well, so it means that the first attempt has ended, not
        // that there are warehouses. Whoever waits for warehousesReady() goes on in both cases.
        m_warehousesLoaded = true;
        emit m_screen->warehousesReady();
    }

    // Asks in the dialog `makeDialog` makes (`width` wide), then writes the body `bodyOf` makes of the
    // answer as a reorder rule (`rule`) or a reorder point; the list shows it again and the bar says
    // `saved`, or how the write ended.
    template<typename Answer>
    PageTask<> askAndWrite(std::function<QWidget *()> makeDialog, int width,
        std::function<QJsonObject(const Answer &)> bodyOf, bool rule, QString saved)
    {
        // Checked before makeDialog() is called, so no dialog is made that nobody would own.
        RootNavigator *navigator = RootNavigator::of(this);
        if (!navigator)
            co_return;
        auto route = navigator->showDialog(makeDialog(), OverlayOptions { true, width });
        // Answer has to be the type the dialog puts in its closing QVariant; the two are tied by
        // nothing but the callers' choice of template argument.
        auto asking = awaitRoute<Answer>(route);
        const std::optional<Answer> answer = co_await std::move(asking);
        // Closing the dialog without saving ends here, before a request is made.
        if (!answer)
            co_return;
        ApiClient &api = m_state.api();
        const QJsonObject body = bodyOf(*answer);
        // The callback shows the list again, while `saved` and the failure words are the two ways
        // the bar can report the end. Both requests take the same kind of body, so `rule` alone
        // picks the call.
        auto writing = writeThenShow(this, rule ? api.setReorderRule(body) : api.setReorderPoint(body),
            [this] { showAgain(); }, { saved, FailureWords { stock_movement::failurePrefix() } });
        co_await std::move(writing);
    }

    // The message is shown whenever there is a navigator, while the list is read again only when
    // the outcome asks for it.
    void finish(const QString &message, bool reload)
    {
        if (RootNavigator *navigator = RootNavigator::of(this))
            navigator->showSnackBar(message);
        if (reload)
            showAgain();
    }

    AppState &m_state;
    InventoryHooks m_hooks;
    SwipeTabs m_swipe;
    InventoryScreen *m_screen;
    QList<QJsonObject> m_warehouses;
    bool m_warehousesLoaded = false;
    // No value stands for all warehouses; an empty string is not stored here.
    std::optional<QString> m_warehouseId;
    bool m_lowOnly = false;
    // Counts filter changes and refreshes after a write. It is part of the key, and the screen
    // gives it out as reloadCounter().
    int m_counter = 0;
    QComboBox *m_filter;
    QPushButton *m_low;
    AsyncView<Levels> *m_view;
    // A guarded pointer, because the view replaces the list widget with another and this must not
    // keep the address of a deleted one.
    QPointer<QListView> m_list;
};

class MovementsTab final : public QWidget
{
public:
    // The first page of the movements; the list reads the rest as it is scrolled.
    using Movements = ListPage;

    // The simpler twin of the levels tab: there are no filters, so the key is fixed and one reader
    // serves as long as the tab exists.
    MovementsTab(AppState &state, SwipeTabs swipe, QWidget *parent) : QWidget(parent)
    {
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 10, 0, 0);
        ApiClient *api = &state.api();
        AsyncView<Movements>::Options options;
        options.key = QStringLiteral("movements");
        // Shared by the first page and the feed, so both read the same list with the same
        // arguments.
        const parts::PageFeed::Read read
            = [api](int limit, qint64 offset) { return api->listStockMovementsPage(limit, offset); };
        options.load = [read] { return parts::PageFeed::first(read); };
        options.builder
            = [this, swipe, read](const Movements &movements, AsyncView<Movements>::Reload reload) -> QWidget * {
            // No room is left under the rows here, because the floating button is hidden on this
            // tab.
            QListView *list = makeList(QStringLiteral("movementsList"));
            auto *model = new MovementsModel(movements.items, &stock_levels::movementLineOf, list);
            list->setModel(model);
            auto *feed = new parts::PageFeed(read, movements, list);
            connect(feed, &parts::PageFeed::arrived, model, &MovementsModel::append);
            // Pages read again are merged with the rows that stay, as in the levels list.
            feed->showAgainIn(list, [model](const PageCursor::Landing &landing, const QList<QJsonObject> &rows) {
                model->lay(landing, rows);
            });
            list->setItemDelegate(new MovementDelegate(model, list));
            pullOrSwipe(list, std::move(reload), swipe);
            m_list = list;
            return list;
        };
        options.isEmpty = [](const Movements &movements) { return movements.items.isEmpty(); };
        // The kit has no swap icon; the stock box stands for the history.
        options.empty = [] { return new EmptyState(QStringLiteral("لا توجد حركات مخزون بعد."), UxIcon::Inventory); };
        options.follows = RecordKind::stock;
        m_view = new AsyncView<Movements>(state, std::move(options), this);
        m_view->setObjectName(QStringLiteral("movements"));
        column->addWidget(m_view, 1);
    }

    AsyncViewBase *view() const { return m_view; }
    QListView *list() const { return m_list; }

private:
    AsyncView<Movements> *m_view;
    QPointer<QListView> m_list;
};

// ----- the screen -----------------------------------------------------------------------------------

InventoryScreen::InventoryScreen(AppState &state, InventoryHooks hooks, QWidget *parent)
    : QWidget(parent), m_state(state)
{
    // Made without a parent; the scaffold at the end of the constructor is handed it together with
    // the button.
    auto *body = new QWidget;
    auto *column = bareColumn(body, 0);
    m_tabs = new QTabBar(body);
    m_tabs->setObjectName(QStringLiteral("inventoryTabs"));
    m_tabs->setExpanding(true);
    m_tabs->setDrawBase(false);
    m_tabs->addTab(QStringLiteral("الأرصدة"));
    m_tabs->addTab(QStringLiteral("الحركات"));
    column->addWidget(m_tabs);
    auto *pages = new QStackedWidget(body);
    QTabBar *tabs = m_tabs;
    // Turns a sideways drag into a step of the tab bar. The clamp stops it at the ends: with two
    // tabs, a step of -1 from 0 stays at 0 and one of +1 from 1 stays at 1.
    const SwipeTabs swipe
        = [tabs](int step) { tabs->setCurrentIndex(std::clamp(tabs->currentIndex() + step, 0, tabs->count() - 1)); };
    m_levels = new StockLevelsTab(m_state, std::move(hooks), swipe, this);
    m_movements = new MovementsTab(m_state, swipe, pages);
    // The levels tab was given the screen as parent, since it needs it for its signals; adding it
    // here moves it into the stack.
    pages->addWidget(m_levels);
    pages->addWidget(m_movements);
    column->addWidget(pages, 1);

    auto *fab = new IconButton(QStringLiteral("حركة جديدة"), QStringLiteral("swap_vert"), QString());
    fab->setObjectName(QStringLiteral("newMovement"));
    fab->setMinimumHeight(48);
    m_fab = fab;
    connect(
        fab, &QPushButton::clicked, this, [this] { spawn(recordMovement(), QStringLiteral("inventory: movement")); });
    // The tab bar leads and the stack follows, so a click on a tab and a swipe take the same path.
    // Index 0 is current at the start in both, which matches the button being visible.
    connect(m_tabs, &QTabBar::currentChanged, this, [this, pages](int index) {
        pages->setCurrentIndex(index);
        // The button belongs to the levels.
        m_fab->setVisible(index == 0);
    });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new AdaptiveScaffold(m_state, AppSection::inventory, title(), body, {}, m_fab));
}

InventoryScreen::~InventoryScreen() = default;

AsyncViewBase *InventoryScreen::levelsView() const
{
    return m_levels->view();
}

AsyncViewBase *InventoryScreen::movementsView() const
{
    return m_movements->view();
}

QListView *InventoryScreen::levelsList() const
{
    return m_levels->list();
}

QListView *InventoryScreen::movementsList() const
{
    return m_movements->list();
}

// Forwards the geometry used for painting, so a caller can find an action without knowing the
// tile's measures.
QRect InventoryScreen::levelActionRect(int row, LevelAction action) const
{
    return m_levels->actionRect(row, action);
}

const QList<QJsonObject> &InventoryScreen::warehouses() const
{
    return m_levels->warehouses();
}

bool InventoryScreen::warehousesLoaded() const
{
    return m_levels->warehousesLoaded();
}

std::optional<QString> InventoryScreen::chosenWarehouse() const
{
    return m_levels->chosenWarehouse();
}

bool InventoryScreen::lowOnly() const
{
    return m_levels->lowOnly();
}

// Grows by one for each filter change and for each refresh after a write, so a caller can tell
// that another reload was asked for.
int InventoryScreen::reloadCounter() const
{
    return m_levels->counter();
}

void InventoryScreen::chooseWarehouse(std::optional<QString> warehouseId)
{
    m_levels->chooseWarehouse(std::move(warehouseId));
}

void InventoryScreen::toggleLowOnly()
{
    m_levels->toggleLowOnly();
}

PageTask<> InventoryScreen::recordMovement()
{
    // One movement at a time: the button waits while the sheet is open and while its write runs.
    m_fab->setEnabled(false);
    auto recording = m_levels->recordMovement();
    co_await std::move(recording);
    // Reached when the sheet was dismissed too, or the button would stay disabled.
    // operationEnded() therefore means that the flow is over, not that something was written.
    m_fab->setEnabled(true);
    emit operationEnded();
}

PageTask<> InventoryScreen::setReorderPoint(QJsonObject level)
{
    // The level is taken by value and moved on, so the dialog and the request work with the record
    // as it was at the click.
    auto writing = m_levels->setReorderPoint(std::move(level));
    co_await std::move(writing);
    emit operationEnded();
}

PageTask<> InventoryScreen::setReorderRule(QJsonObject level)
{
    auto writing = m_levels->setReorderRule(std::move(level));
    co_await std::move(writing);
    // Sent after the dialog and the write are both over, and also when the user cancelled.
    emit operationEnded();
}
