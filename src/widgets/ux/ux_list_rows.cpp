#include "widgets/ux/ux_list_rows.h"

#include "widgets/ux/card_list.h"
#include "widgets/ux/ux_style.h"

#include <QAbstractItemView>
#include <QCalendarWidget>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QItemSelectionModel>
#include <QLayout>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <functional>

namespace kit {

namespace {

constexpr auto kRowsFrom = "uxRowsFrom";
// Room between a row the style draws and its edges, where the mark goes.
constexpr int kRowInset = 8;

// Repaints the view's rows when the field that moves them gains or loses the focus.
class RowsFrom final : public QObject
{
public:
    RowsFrom(QAbstractItemView *view, QWidget *field) : QObject(view), m_view(view), m_field(field) { }

    QWidget *field() const { return m_field; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_field && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) && m_view) {
            const QModelIndex current = m_view->currentIndex();
            if (current.isValid())
                m_view->viewport()->update(m_view->visualRect(current));
        }
        return false;
    }

private:
    QPointer<QAbstractItemView> m_view;
    QPointer<QWidget> m_field;
};

constexpr auto kRinged = "uxRingedRows";
// Room around a popup's row for the mark.
constexpr int kPopupInset = 6;

// Paints the rows as the view's own delegate does, then the mark on the current one.
class RingingDelegate final : public QAbstractItemDelegate
{
public:
    RingingDelegate(QAbstractItemDelegate *inner, bool popup, QObject *parent)
        : QAbstractItemDelegate(parent), m_inner(inner), m_popup(popup)
    { }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        if (m_inner) {
            // A popup's row keeps its text clear of the mark around it, as UxRowDelegate does.
            QStyleOptionViewItem row = option;
            if (m_popup)
                row.rect = option.rect.adjusted(kPopupInset, 0, -kPopupInset, 0);
            m_inner->paint(painter, row, index);
        }
        const auto *view = qobject_cast<const QAbstractItemView *>(option.widget);
        const bool current = m_popup && view && view->currentIndex() == index;
        if (current || uxIsKeyboardRow(option, index)) {
            painter->save();
            uxPaintRing(*painter, QRectF(option.rect).adjusted(1, 1, -1, -1), 6);
            painter->restore();
        }
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        return m_inner ? m_inner->sizeHint(option, index) : QSize();
    }

    bool editorEvent(
        QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option, const QModelIndex &index) override
    {
        return m_inner && m_inner->editorEvent(event, model, option, index);
    }

    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
        const QModelIndex &index) override
    {
        return m_inner && m_inner->helpEvent(event, view, option, index);
    }

private:
    QPointer<QAbstractItemDelegate> m_inner;
    bool m_popup;
};

// The lists of `content` the keyboard moves in, in the order of its widgets: its item views and card
// lists, not the parts of other controls (a drop-down's list, a calendar's grid) nor those of a popup.
QList<QWidget *> keyboardLists(const QWidget *content)
{
    QList<QWidget *> lists;
    QList<QWidget *> all = content->findChildren<QWidget *>();
    all.prepend(const_cast<QWidget *>(content));
    for (QWidget *widget : all) {
        if (!qobject_cast<QAbstractItemView *>(widget) && !qobject_cast<CardList *>(widget))
            continue;
        bool part = false;
        for (const QWidget *up = widget->parentWidget(); up && !part && widget != content; up = up->parentWidget()) {
            part = up->isWindow() || qobject_cast<const QComboBox *>(up) || qobject_cast<const QCalendarWidget *>(up);
            if (up == content)
                break;
        }
        if (!part)
            lists.append(widget);
    }
    return lists;
}

// What the row `row` of `view` shows as its record: its id, else its shown text.
QString recordOfRow(const QAbstractItemView *view, int row)
{
    const QModelIndex index = view->model()->index(row, 0, view->rootIndex());
    const QString id = index.data(kRecordIdRole).toString();
    return id.isEmpty() ? index.data(Qt::DisplayRole).toString() : id;
}

// The row of `rows` rows that shows `record`, the nearest to `near` of those that do; else `near`
// itself, kept within the list.
int rowOf(int rows, const std::function<QString(int)> &recordAt, const QString &record, int near)
{
    int found = -1;
    for (int row = 0; row < rows && !record.isEmpty(); ++row) {
        if (recordAt(row) == record && (found < 0 || std::abs(row - near) < std::abs(found - near)))
            found = row;
    }
    return found >= 0 ? found : std::clamp(near, 0, rows - 1);
}

} // namespace

std::optional<KeyboardPlace> uxKeyboardPlace(const QWidget *content)
{
    if (!content)
        return std::nullopt;
    const QWidget *focus = content->window()->focusWidget();
    const QList<QWidget *> lists = keyboardLists(content);
    std::optional<KeyboardPlace> first;
    for (QWidget *list : lists) {
        KeyboardPlace place;
        place.list = list->objectName();
        for (QWidget *other : lists) {
            if (other == list)
                break;
            place.listIndex += other->objectName() == place.list;
        }
        place.focused = focus && (focus == list || list->isAncestorOf(focus));
        if (auto *view = qobject_cast<QAbstractItemView *>(list)) {
            const QModelIndex current = view->currentIndex();
            if (!current.isValid() || !view->model())
                continue;
            place.row = current.row();
            place.record = recordOfRow(view, current.row());
        } else if (auto *cards = qobject_cast<CardList *>(list)) {
            // A column of cards has no current card but the one the focus is in.
            place.row = place.focused ? cards->cardHolding(focus) : -1;
            if (place.row < 0)
                continue;
            place.record = cards->recordOf(place.row);
            if (focus != cards->cards().at(place.row))
                place.control = focus->objectName();
        }
        if (place.focused)
            return place;
        if (!first)
            first = place;
    }
    return first;
}

void uxRestoreKeyboardPlace(QWidget *content, const KeyboardPlace &place, bool focus)
{
    if (!content)
        return;
    int index = 0;
    QWidget *list = nullptr;
    for (QWidget *candidate : keyboardLists(content)) {
        if (candidate->objectName() == place.list && index++ == place.listIndex) {
            list = candidate;
            break;
        }
    }
    if (auto *view = qobject_cast<QAbstractItemView *>(list)) {
        QAbstractItemModel *model = view->model();
        const int rows = model ? model->rowCount(view->rootIndex()) : 0;
        if (rows == 0)
            return;
        int row = rowOf(
            rows, [view](int r) { return recordOfRow(view, r); }, place.record, place.row);
        // A row that takes no keyboard (the room under the last card) leaves it on the row above.
        while (row > 0 && !(model->flags(model->index(row, 0, view->rootIndex())) & Qt::ItemIsEnabled))
            --row;
        const QModelIndex at = model->index(row, 0, view->rootIndex());
        view->setCurrentIndex(at);
        view->scrollTo(at);
        if (focus)
            view->setFocus(Qt::OtherFocusReason);
    } else if (auto *cards = qobject_cast<CardList *>(list)) {
        const QList<QWidget *> shown = cards->cards();
        if (shown.isEmpty())
            return;
        const int row = rowOf(
            int(shown.size()), [cards](int r) { return cards->recordOf(r); }, place.record, place.row);
        QWidget *card = shown[row];
        // Once the new column is laid out: before that the card has no place in it.
        QTimer::singleShot(0, cards, [cards, card = QPointer<QWidget>(card)] {
            if (card)
                cards->ensureWidgetVisible(card, 0, 0);
        });
        if (!focus)
            return;
        QWidget *target = place.control.isEmpty() ? nullptr : card->findChild<QWidget *>(place.control);
        if (!target && card->focusPolicy() != Qt::NoFocus)
            target = card;
        for (QWidget *child : card->findChildren<QWidget *>()) {
            if (!target && (child->focusPolicy() & Qt::TabFocus) && child->isVisibleTo(card) && child->isEnabled())
                target = child;
        }
        if (target)
            target->setFocus(Qt::OtherFocusReason);
    }
}

namespace {

// Lays out what `content` holds now, as a paint would: its layouts from the top down, its lists'
// rows, and the ranges of its scrolling areas.
void settle(QWidget *content)
{
    QList<QWidget *> all = content->findChildren<QWidget *>();
    all.prepend(content);
    for (int pass = 0; pass < 2; ++pass) {
        for (QWidget *widget : std::as_const(all)) {
            if (QLayout *layout = widget->layout())
                layout->activate();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
    for (QWidget *widget : std::as_const(all)) {
        if (auto *view = qobject_cast<QAbstractItemView *>(widget))
            view->doItemsLayout();
    }
}

// The index nearest to the viewport's edge at `y`, looked for along that edge and up to 64 pixels
// inward (`step` up or down): a grid of tiles may leave the edge itself empty.
QModelIndex indexNearEdge(const QAbstractItemView *view, int y, int step)
{
    const QWidget *port = view->viewport();
    for (int moved = 0; moved < std::min(port->height(), 64); moved += 4) {
        for (const int x : { port->width() / 2, 4, port->width() - 5 }) {
            const QModelIndex index = view->indexAt(QPoint(x, y + moved * step));
            if (index.isValid())
                return index;
        }
    }
    return {};
}

QModelIndex topIndex(const QAbstractItemView *view)
{
    return indexNearEdge(view, 0, 1);
}

// The scrolling areas of `content` that are not lists, in the order of its widgets.
QList<QAbstractScrollArea *> otherScrollAreas(const QWidget *content)
{
    const QList<QWidget *> lists = keyboardLists(content);
    QList<QAbstractScrollArea *> areas;
    QList<QAbstractScrollArea *> all = content->findChildren<QAbstractScrollArea *>();
    if (auto *self = qobject_cast<QAbstractScrollArea *>(const_cast<QWidget *>(content)))
        all.prepend(self);
    for (QAbstractScrollArea *area : all) {
        bool part = lists.contains(area);
        for (const QWidget *up = area->parentWidget(); up && !part && area != content; up = up->parentWidget()) {
            part = up->isWindow() || qobject_cast<const QComboBox *>(up) || lists.contains(const_cast<QWidget *>(up));
            if (up == content)
                break;
        }
        if (!part)
            areas.append(area);
    }
    return areas;
}

QString listKey(const QList<QWidget *> &lists, const QWidget *list)
{
    int index = 0;
    for (const QWidget *other : lists) {
        if (other == list)
            break;
        index += other->objectName() == list->objectName();
    }
    return list->objectName() + u'#' + QString::number(index);
}

// Where a card of the list begins in what the list scrolls: the cards stand in a column below the list's
// top margin, so their own y is not the scroll bar's.
int cardTop(const CardList *cards, const QWidget *card)
{
    return card->mapTo(cards->widget(), QPoint()).y();
}

} // namespace

std::optional<std::pair<int, int>> uxRowsOnScreen(const QAbstractItemView *view)
{
    const int rows = view->model() ? view->model()->rowCount(view->rootIndex()) : 0;
    const QModelIndex top = topIndex(view);
    if (rows == 0 || !top.isValid())
        return std::nullopt;
    const QModelIndex bottom = indexNearEdge(view, view->viewport()->height() - 1, -1);
    // Rows that end above the bottom edge leave it empty: the last row is on screen.
    return std::pair { top.row(), bottom.isValid() ? std::max(top.row(), bottom.row()) : rows - 1 };
}

ListPlace uxListPlace(const QWidget *list)
{
    ListPlace place;
    if (const auto *view = qobject_cast<const QAbstractItemView *>(list)) {
        if (!view->model())
            return place;
        const QModelIndex top = topIndex(view);
        if (top.isValid()) {
            place.topRow = top.row();
            place.topRecord = recordOfRow(view, top.row());
            place.topEdge = std::min(0, view->visualRect(top).top());
        }
        const QModelIndex current = view->currentIndex();
        if (current.isValid()) {
            place.currentRow = current.row();
            place.currentRecord = recordOfRow(view, current.row());
        }
        if (const QItemSelectionModel *selection = view->selectionModel()) {
            for (const QModelIndex &row : selection->selectedRows())
                place.selected.append(recordOfRow(view, row.row()));
        }
    } else if (const auto *cards = qobject_cast<const CardList *>(list)) {
        const QList<QWidget *> shown = cards->cards();
        const int value = cards->verticalScrollBar()->value();
        for (int row = 0; row < shown.size(); ++row) {
            const int top = cardTop(cards, shown[row]);
            if (top + shown[row]->height() > value) {
                place.topRow = row;
                place.topRecord = cards->recordOf(row);
                place.topEdge = std::min(0, top - value);
                break;
            }
        }
    }
    return place;
}

void uxRestoreListPlace(QWidget *list, const ListPlace &place)
{
    if (auto *view = qobject_cast<QAbstractItemView *>(list)) {
        QAbstractItemModel *model = view->model();
        const int rows = model ? model->rowCount(view->rootIndex()) : 0;
        if (rows == 0)
            return;
        const auto recordAt = [view](int r) { return recordOfRow(view, r); };
        view->doItemsLayout();
        // The keyboard and the selection go back first: a view scrolls to its current row as it is set.
        const bool autoScroll = view->hasAutoScroll();
        view->setAutoScroll(false);
        if (QItemSelectionModel *selection = view->selectionModel()) {
            if (place.currentRow >= 0) {
                const int row = rowOf(rows, recordAt, place.currentRecord, place.currentRow);
                selection->setCurrentIndex(model->index(row, 0, view->rootIndex()), QItemSelectionModel::NoUpdate);
            }
            if (!place.selected.isEmpty()) {
                QItemSelection chosen;
                for (int row = 0; row < rows; ++row) {
                    if (place.selected.contains(recordAt(row))) {
                        const QModelIndex at = model->index(row, 0, view->rootIndex());
                        chosen.select(at, at);
                    }
                }
                selection->select(chosen, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            }
        }
        view->setAutoScroll(autoScroll);
        if (place.topRow < 0)
            return;
        const QModelIndex top
            = model->index(rowOf(rows, recordAt, place.topRecord, place.topRow), 0, view->rootIndex());
        view->scrollTo(top, QAbstractItemView::PositionAtTop);
        if (view->verticalScrollMode() == QAbstractItemView::ScrollPerPixel) {
            QScrollBar *bar = view->verticalScrollBar();
            bar->setValue(bar->value() + view->visualRect(top).top() - place.topEdge);
        }
    } else if (auto *cards = qobject_cast<CardList *>(list)) {
        const QList<QWidget *> shown = cards->cards();
        if (shown.isEmpty() || place.topRow < 0)
            return;
        const int row = rowOf(
            int(shown.size()), [cards](int r) { return cards->recordOf(r); }, place.topRecord, place.topRow);
        cards->verticalScrollBar()->setValue(cardTop(cards, shown[row]) - place.topEdge);
    }
}

ContentPlace uxContentPlace(const QWidget *content)
{
    ContentPlace place;
    if (!content)
        return place;
    const QList<QWidget *> lists = keyboardLists(content);
    for (const QWidget *list : lists)
        place.lists.append({ listKey(lists, list), uxListPlace(list) });
    for (const QAbstractScrollArea *area : otherScrollAreas(content))
        place.scrolled.append(QPoint(area->horizontalScrollBar()->value(), area->verticalScrollBar()->value()));
    place.keyboard = uxKeyboardPlace(content);
    return place;
}

void uxRestoreContentPlace(QWidget *content, const ContentPlace &place, bool focus)
{
    if (!content)
        return;
    settle(content);
    const QList<QAbstractScrollArea *> areas = otherScrollAreas(content);
    for (qsizetype i = 0; i < std::min(areas.size(), place.scrolled.size()); ++i) {
        areas[i]->horizontalScrollBar()->setValue(place.scrolled[i].x());
        areas[i]->verticalScrollBar()->setValue(place.scrolled[i].y());
    }
    const QList<QWidget *> lists = keyboardLists(content);
    for (QWidget *list : lists) {
        const QString key = listKey(lists, list);
        for (const auto &[was, listPlace] : place.lists) {
            if (was == key) {
                uxRestoreListPlace(list, listPlace);
                break;
            }
        }
    }
    if (!focus || !place.keyboard || !place.keyboard->focused)
        return;
    for (QWidget *list : lists) {
        if (listKey(lists, list) != place.keyboard->list + u'#' + QString::number(place.keyboard->listIndex))
            continue;
        if (auto *cards = qobject_cast<CardList *>(list)) {
            // A card list's keyboard is the focus inside one of its cards.
            const QList<QWidget *> shown = cards->cards();
            if (shown.isEmpty())
                break;
            const int row = rowOf(
                int(shown.size()), [cards](int r) { return cards->recordOf(r); }, place.keyboard->record,
                place.keyboard->row);
            QWidget *card = shown[row];
            QWidget *target
                = place.keyboard->control.isEmpty() ? nullptr : card->findChild<QWidget *>(place.keyboard->control);
            (target ? target : card)->setFocus(Qt::OtherFocusReason);
        } else {
            list->setFocus(Qt::OtherFocusReason);
        }
        break;
    }
}

void uxRingCurrentRow(QAbstractItemView *view, bool popup)
{
    if (view->property(kRinged).toBool())
        return;
    view->setProperty(kRinged, true);
    view->setItemDelegate(new RingingDelegate(view->itemDelegate(), popup, view));
    // The mark follows the current row: the rows it leaves and reaches are painted again.
    if (QItemSelectionModel *selection = view->selectionModel()) {
        QObject::connect(selection, &QItemSelectionModel::currentChanged, view,
            [view](const QModelIndex &now, const QModelIndex &before) {
                view->viewport()->update(view->visualRect(before));
                view->viewport()->update(view->visualRect(now));
            });
    }
}

bool uxIsKeyboardRow(const QStyleOptionViewItem &option, const QModelIndex &index)
{
    // The view sets it on its current row while it has the focus itself.
    if (option.state & QStyle::State_HasFocus)
        return true;
    const auto *view = qobject_cast<const QAbstractItemView *>(option.widget);
    if (!view || !index.isValid() || view->currentIndex() != index)
        return false;
    const auto *from = dynamic_cast<const RowsFrom *>(view->property(kRowsFrom).value<QObject *>());
    return from && from->field() && from->field()->hasFocus();
}

void uxPaintKeyboardRow(
    QPainter &painter, const QStyleOptionViewItem &option, const QModelIndex &index, const QRectF &box, qreal radius)
{
    if (uxIsKeyboardRow(option, index))
        uxPaintRing(painter, box, radius);
}

void uxMarkRowsFrom(QAbstractItemView *view, QWidget *field)
{
    auto *from = new RowsFrom(view, field);
    field->installEventFilter(from);
    view->setProperty(kRowsFrom, QVariant::fromValue<QObject *>(from));
}

QSize UxRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    return QStyledItemDelegate::sizeHint(option, index) + QSize(2 * kRowInset, 2 * kRowInset);
}

void UxRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The style's row, its text clear of the mark around it.
    QStyleOptionViewItem row = option;
    row.rect = option.rect.adjusted(kRowInset, 0, -kRowInset, 0);
    QStyledItemDelegate::paint(painter, row, index);
    uxPaintKeyboardRow(*painter, option, index, QRectF(option.rect).adjusted(1, 1, -1, -1), 8);
}

} // namespace kit
