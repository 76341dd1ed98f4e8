/*
 * Paints a rounded button with an icon and a label, mirrored under right to left. sizeHint() and
 * paintEvent() share the same measures (20 before the icon, 24 for it, 8 between, 22 after the
 * label) and the same font, so a change to one must be made in the other.
 */
#include "widgets/ux/extended_fab.h"

#include "theme/icons.h"
#include "widgets/ux/ux_style.h"

#include <QGraphicsDropShadowEffect>
#include <QPainter>

namespace kit {

ExtendedFab::ExtendedFab(const QString &label, const QString &iconName, QWidget *parent)
    : QAbstractButton(parent), m_iconName(iconName)
{
    setText(label);
    setAccessibleName(label);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(18);
    shadow->setOffset(0, 4);
    shadow->setColor(QColor(11, 29, 58, 70));
    setGraphicsEffect(shadow);
}

QSize ExtendedFab::sizeHint() const
{
    // A label 60 wide gives 134.
    return { 20 + 24 + 8 + uxTextWidth(uxFont(15, QFont::Bold), text()) + 22, 54 };
}

void ExtendedFab::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor fill = QColor::fromRgba(UxColors::gold);
    painter.setPen(hasFocus() ? QPen(QColor::fromRgba(UxColors::navy), 2) : Qt::NoPen);
    // Pressed wins over hovered, as the mouse is usually over a pressed button too.
    painter.setBrush(isDown() ? fill.darker(110) : underMouse() ? fill.lighter(106) : fill);
    // The inset of 1 leaves room for the outer half of the focus ring's 2 px pen.
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 18, 18);
    const QColor ink = QColor::fromRgba(UxColors::navy);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // At a width of 134 under right to left, the icon starts at 90 and the label spans 22 to 82.
    const QRect icon(rtl ? width() - 20 - 24 : 20, (height() - 24) / 2, 24, 24);
    painter.drawPixmap(icon, Icons::pixmap(m_iconName, ink, 24, devicePixelRatioF()));
    painter.setFont(uxFont(15, QFont::Bold));
    painter.setPen(ink);
    const QRect label = rtl ? QRect(22, 0, width() - 22 - 20 - 24 - 8, height())
                            : QRect(20 + 24 + 8, 0, width() - 22 - 20 - 24 - 8, height());
    painter.drawText(label, Qt::AlignCenter, text());
}

} // namespace kit
