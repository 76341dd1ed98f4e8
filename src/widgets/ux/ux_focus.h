#pragma once

class QWidget;

namespace kit {

// Where the keyboard focus shows, for every window: each control draws a ring while it has the focus
// (the kit's painted controls through uxPaintFocusRing, the style sheet's buttons and fields through
// their :focus rules), and the input rules bring a control into view when the focus reaches it.

// The whole widget is on screen now: shown, and cut by no scrolling area, parent or window edge.
bool uxWhollyInView(const QWidget *widget);

// The widget has the keyboard focus and its ring can be seen: it is wholly in view.
bool uxFocusVisible(const QWidget *widget);

// Scrolls every scrolling area around the widget, innermost first, so that the widget is in view
// with a little room around it.
void uxScrollIntoView(QWidget *widget);

} // namespace kit
