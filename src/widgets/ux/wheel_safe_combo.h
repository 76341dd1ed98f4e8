#pragma once

#include <QComboBox>
#include <QWheelEvent>

// A drop-down that the mouse wheel changes only while it has the focus; otherwise the wheel scrolls
// the page under it, so scrolling a form never changes a choice by accident.
class WheelSafeComboBox : public QComboBox
{
public:
    explicit WheelSafeComboBox(QWidget *parent = nullptr) : QComboBox(parent) { setFocusPolicy(Qt::StrongFocus); }

protected:
    void wheelEvent(QWheelEvent *event) override
    {
        if (hasFocus())
            QComboBox::wheelEvent(event);
        else
            event->ignore();
    }
};
