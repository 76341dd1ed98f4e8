#include "widgets/ux/ux_list_rows.h"

#include "widgets/ux/ux_style.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QItemSelectionModel>
#include <QPainter>
#include <QPointer>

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

} // namespace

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
