#pragma once

#include "widgets/ux/hover_button.h"

#include <QRectF>

class QPainter;

namespace kit {

// A button of a page that paints its own face. The kit draws its focus ring over the face while the
// button has the keyboard focus, so a page's painted button cannot leave its focus unseen: the face
// is all a subclass paints.
class PaintedButton : public HoverButton
{
public:
    using HoverButton::HoverButton;

protected:
    // The button as it looks without the focus.
    virtual void paintFace(QPainter &painter) = 0;
    // The rounding of the button's outline, which the ring follows.
    virtual qreal ringRadius() const = 0;
    // The outline the ring follows: the whole button unless its face is drawn smaller.
    virtual QRectF ringBox() const { return QRectF(rect()); }

    void paintEvent(QPaintEvent *event) final;
};

} // namespace kit
