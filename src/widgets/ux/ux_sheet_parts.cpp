/*
 * Places and paints the frame of a choice tile: uxPaintChoiceFrame draws the box and gets the
 * radio mark's place from uxReadingSlot, which mirrors it for right-to-left tiles.
 */
#include "widgets/ux/ux_sheet_parts.h"

#include "widgets/ux/ux_style.h"

#include <QPainter>

namespace kit {

// In a tile 300 wide, from 12 and width 20 give x 12 left to right and 300 - 12 - 20 = 268 right
// to left.
QRect uxReadingSlot(const QWidget *tile, int from, int width)
{
    if (tile->layoutDirection() == Qt::RightToLeft)
        return QRect(tile->width() - from - width, 0, width, tile->height());
    return QRect(from, 0, width, tile->height());
}

QRectF uxPaintChoiceFrame(QPainter &painter, const QWidget *tile, bool chosen, int radioFrom)
{
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor gold = QColor::fromRgba(UxColors::gold);
    const QRectF box = QRectF(tile->rect()).adjusted(1, 1, -1, -1);
    painter.setPen(QPen(chosen ? gold : uxLine(), chosen ? 1.5 : 1));
    painter.setBrush(uxSurface());
    painter.drawRoundedRect(box, 12, 12);
    const QRect radio = uxReadingSlot(tile, radioFrom, 20);
    const QRectF circle(radio.center().x() - 9, radio.center().y() - 9, 18, 18);
    painter.setPen(QPen(chosen ? gold : uxMutedText(), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(circle);
    if (chosen) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(gold);
        // An inset of 4 in the 18-pixel circle leaves a 10-pixel dot.
        painter.drawEllipse(circle.adjusted(4, 4, -4, -4));
    }
    return box;
}

} // namespace kit
