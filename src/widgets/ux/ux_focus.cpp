#include "widgets/ux/ux_focus.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QWidget>

#include <algorithm>

namespace kit {

namespace {
// Room kept between a control brought into view and the edge of its scrolling area.
constexpr int kViewMargin = 16;

// How far the span from `start`, `length` long, sticks out of a view `room` long: below 0 past its
// start, above 0 past its end, with a little room kept where there is room for it.
int overflow(int start, int length, int room)
{
    const int margin = std::clamp((room - length) / 2, 0, kViewMargin);
    if (start < margin)
        return start - margin;
    if (start + length > room - margin)
        return start + length - (room - margin);
    return 0;
}
} // namespace

bool uxWhollyInView(const QWidget *widget)
{
    if (!widget || !widget->isVisible())
        return false;
    // The widget's rectangle in each parent's coordinates, cut by that parent, up to the window.
    QRect whole = widget->rect();
    QRect shown = whole;
    for (const QWidget *w = widget; !w->isWindow(); w = w->parentWidget()) {
        const QWidget *parent = w->parentWidget();
        if (!parent)
            break;
        whole.translate(w->pos());
        shown = shown.translated(w->pos()) & parent->rect();
        if (shown.isEmpty())
            return false;
    }
    return shown == whole;
}

bool uxFocusVisible(const QWidget *widget)
{
    return widget && widget->hasFocus() && uxWhollyInView(widget);
}

void uxScrollIntoView(QWidget *widget)
{
    if (!widget)
        return;
    for (QWidget *w = widget->parentWidget(); w && !w->isWindow(); w = w->parentWidget()) {
        if (auto *area = qobject_cast<QScrollArea *>(w)) {
            if (!area->widget() || !area->widget()->isAncestorOf(widget))
                continue;
            // The whole control is wanted, with a little room, as far as the area has room: not only
            // a text field's cursor (ensureWidgetVisible), and measured here because the area's own
            // ensureVisible mirrors a point of a right-to-left content wider than the view about the
            // view, so a row of chips scrolled sideways stayed cut off.
            const QRect shown(widget->mapTo(area->viewport(), QPoint()), widget->size());
            const QSize room = area->viewport()->size();
            QScrollBar *across = area->horizontalScrollBar();
            // Under right to left the content moves toward the end as the bar's value grows.
            const int sideways = overflow(shown.x(), shown.width(), room.width());
            across->setValue(across->value() + (area->isRightToLeft() ? -sideways : sideways));
            QScrollBar *down = area->verticalScrollBar();
            down->setValue(down->value() + overflow(shown.y(), shown.height(), room.height()));
        } else if (auto *view = qobject_cast<QAbstractScrollArea *>(w)) {
            // An area that places its own children in its viewport (a virtualised grid): scrolled
            // up or down by as much as the control sticks out.
            if (!view->viewport()->isAncestorOf(widget))
                continue;
            const int top = widget->mapTo(view->viewport(), QPoint()).y();
            const int delta = overflow(top, widget->height(), view->viewport()->height());
            if (delta != 0)
                view->verticalScrollBar()->setValue(view->verticalScrollBar()->value() + delta);
        }
    }
}

} // namespace kit
