/*
 * Paints the subclass's face first, then the focus ring, with the painter's state restored in
 * between.
 */
#include "widgets/ux/painted_button.h"

#include "widgets/ux/ux_style.h"

#include <QPainter>

namespace kit {

void PaintedButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.save();
    paintFace(painter);
    painter.restore();
    uxPaintFocusRing(painter, this, ringBox(), ringRadius());
}

} // namespace kit
