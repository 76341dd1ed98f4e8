/*
 * Paints a rounded square and, centred over it, an icon pixmap rendered for the screen's pixel
 * ratio.
 */
#include "widgets/ux/navy_tile.h"

#include "theme/icons.h"
#include "widgets/ux/ux_style.h"

#include <QPainter>

namespace kit {

NavyTile::NavyTile(QString icon, int size, int iconSize, QWidget *parent)
    : QWidget(parent), m_icon(std::move(icon)), m_iconSize(iconSize)
{
    setProperty("iconName", m_icon);
    setFixedSize(size, size);
}

void NavyTile::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(UxColors::navy));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    // Integer division: a 40 px tile with a 21 px icon gets an inset of 9, so the odd pixel falls
    // to the right and bottom.
    const int inset = (width() - m_iconSize) / 2;
    painter.drawPixmap(QRect(inset, inset, m_iconSize, m_iconSize),
        Icons::pixmap(m_icon, QColor::fromRgba(UxColors::gold), m_iconSize, devicePixelRatioF()));
}

} // namespace kit
