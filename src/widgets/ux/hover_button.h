#pragma once

#include <QAbstractButton>

namespace kit {

// A button that paints itself, with a hover shade: it paints again when the pointer comes onto it and
// when it leaves.
class HoverButton : public QAbstractButton
{
public:
    using QAbstractButton::QAbstractButton;

protected:
    void enterEvent(QEnterEvent *event) override
    {
        QAbstractButton::enterEvent(event);
        update();
    }
    void leaveEvent(QEvent *event) override
    {
        QAbstractButton::leaveEvent(event);
        update();
    }
};

} // namespace kit
