#include "widgets/ux/ux_focus.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QWidget>

#include <algorithm>

namespace {
// Room kept between a control brought into view and the edge of its scrolling area.
constexpr int kViewMargin = 16;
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
            // ensureWidgetVisible would bring only a text field's cursor into view and leave the rest
            // of the field (and its focus border) cut off; the whole control is wanted: its centre,
            // with margins of half its size and a little room, as far as the area has room.
            const QPoint centre = widget->mapTo(area->widget(), widget->rect().center());
            const QSize room = area->viewport()->size();
            area->ensureVisible(centre.x(), centre.y(),
                std::clamp(widget->width() / 2 + kViewMargin, 0, room.width() / 2),
                std::clamp(widget->height() / 2 + kViewMargin, 0, room.height() / 2));
        } else if (auto *view = qobject_cast<QAbstractScrollArea *>(w)) {
            // An area that places its own children in its viewport (a virtualised grid): scrolled
            // up or down by as much as the control sticks out.
            if (!view->viewport()->isAncestorOf(widget))
                continue;
            const int top = widget->mapTo(view->viewport(), QPoint()).y();
            const int height = view->viewport()->height();
            const int margin = std::clamp((height - widget->height()) / 2, 0, kViewMargin);
            int delta = 0;
            if (top < margin)
                delta = top - margin;
            else if (top + widget->height() > height - margin)
                delta = top + widget->height() - (height - margin);
            if (delta != 0)
                view->verticalScrollBar()->setValue(view->verticalScrollBar()->value() + delta);
        }
    }
}
