/*
 * Paints a flat round button by hand, in order: a hover disc, the tinted icon, a focus ring. The
 * ink is worked out anew at each paint from the fixed colour, the window's width class and the
 * theme, so a repaint is enough to pick up a change in any of them.
 */
#include "widgets/ux/bar_icon_button.h"

#include "theme/app_theme.h"
#include "theme/icons.h"
#include "utils/responsive.h"
#include "widgets/ux/ux_style.h"

#include <QEvent>
#include <QPainter>

namespace kit {

BarIconButton::BarIconButton(
    const QString &iconName, const QString &tooltip, std::optional<QColor> colour, QWidget *parent)
    : QToolButton(parent), m_iconName(iconName), m_colour(colour)
{
    uxSetPlainToolTip(this, tooltip);
    setAccessibleName(tooltip);
    setAutoRaise(true);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(40, 40);
}

void BarIconButton::setIconName(const QString &name)
{
    m_iconName = name;
    update();
}

void BarIconButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool onNavy = Breakpoints::of(this).isMobile();
    QColor ink = m_colour ? *m_colour : onNavy ? QColor(Qt::white) : AppTheme::current().onSurface;
    // The fade goes into the ink itself, so a fixed colour fades as well as one taken from the
    // bar.
    if (!isEnabled())
        ink.setAlphaF(0.4);
    if (underMouse() && isEnabled()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(uxOpacity(ink, 0.12));
        painter.drawEllipse(rect().adjusted(2, 2, -2, -2));
    }
    const int size = 24;
    // In the 40 px button the icon starts at (40 - 24) / 2 = 8, leaving 8 px on each side.
    painter.drawPixmap(QRect((width() - size) / 2, (height() - size) / 2, size, size),
        Icons::pixmap(m_iconName, ink, size, devicePixelRatioF()));
    uxPaintFocusRing(painter, this, QRectF(rect()), height() / 2.0);
}

void BarIconButton::changeEvent(QEvent *event)
{
    QToolButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange)
        update();
}

} // namespace kit
