/*
 * Draws the face with the painter's state saved around it, then the focus ring on top.
 */
#include "widgets/kit/painted_button.h"

#include "widgets/ux/ux_style.h"

#include <QPainter>

void PaintedButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.save();
    paintFace(painter);
    painter.restore();
    uxPaintFocusRing(painter, this, ringBox(), ringRadius());
}
