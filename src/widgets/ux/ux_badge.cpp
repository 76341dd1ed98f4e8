/*
 * Maps status codes to tones, tones to colours, and paints a label in them as a pill. sizeHint()
 * and paintEvent() share the same insets, icon size and font, so a change to one must be matched
 * in the other or the text is cut short. The colours are looked up at each paint and not stored,
 * so a repaint is enough to pick up a new tone or theme.
 */
#include "widgets/ux/ux_badge.h"

#include "theme/app_theme.h"
#include "widgets/ux/ux_style.h"

#include <QPainter>

namespace kit {

namespace {
constexpr int kTypeSize = 11;
constexpr int kIconSize = 10;
constexpr int kIconGap = 4;
constexpr int kInsetX = 8;
constexpr int kInsetY = 3;

// Rounded up to whole pixels: 11 * 1.2 = 13.2 gives 14.
int lineHeight()
{
    return int(std::ceil(kTypeSize * 1.2));
}
} // namespace

// No code stands in two lists, so the order of the checks does not matter; a code added to two
// would take the tone of the first one checked.
UxTone uxToneFromStatus(const QString &status)
{
    static const QStringList success = { "paid", "fulfilled", "delivered", "sent", "active", "success" };
    static const QStringList warning = { "pending", "queued", "unpaid", "assigned" };
    static const QStringList info = { "partial", "confirmed", "in_transit" };
    static const QStringList danger = { "cancelled", "canceled", "failed" };
    static const QStringList gold = { "ready", "vip" };
    if (success.contains(status))
        return UxTone::success;
    if (warning.contains(status))
        return UxTone::warning;
    if (info.contains(status))
        return UxTone::info;
    if (danger.contains(status))
        return UxTone::danger;
    if (gold.contains(status))
        return UxTone::gold;
    return UxTone::neutral;
}

UxBadge::UxBadge(const QString &label, UxTone tone, UxIcon icon, QWidget *parent)
    : QWidget(parent), m_label(label), m_tone(tone), m_icon(icon)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(label);
}

void UxBadge::setLabel(const QString &label)
{
    m_label = label;
    setAccessibleName(label);
    // The width depends on the label, so the layout has to ask for the size again; a change of
    // tone needs only a repaint.
    updateGeometry();
    update();
}

void UxBadge::setTone(UxTone tone)
{
    m_tone = tone;
    update();
}

void UxBadge::setOverPicture(bool overPicture)
{
    m_overPicture = overPicture;
    update();
}

// Neutral, navy and gold change with the look; the other tones use the same colours in both. Apart
// from neutral and the dark navy, the fills are translucent, so what lies behind the badge shows
// through.
UxBadge::Colors UxBadge::palette(UxTone tone, bool dark)
{
    using namespace UxColors;
    switch (tone) {
    case UxTone::neutral:
        return { QColor::fromRgba(dark ? darkLine : line), QColor::fromRgba(dark ? paleMuted : muted) };
    case UxTone::navy:
        return { dark ? QColor::fromRgba(darkNavyTint) : uxOpacity(navy, 0.10), QColor::fromRgba(dark ? white : navy) };
    case UxTone::gold:
        return { uxOpacity(gold, 0.15), QColor::fromRgba(dark ? lightGold : deepGold) };
    case UxTone::success:
        return { uxOpacity(green, 0.12), QColor::fromRgba(green) };
    case UxTone::warning:
        return { uxOpacity(amber, 0.15), QColor::fromRgba(amber) };
    case UxTone::danger:
        return { uxOpacity(red, 0.12), QColor::fromRgba(red) };
    case UxTone::info:
        return { uxOpacity(blue, 0.12), QColor::fromRgba(blue) };
    }
    return { QColor::fromRgba(line), QColor::fromRgba(muted) };
}

QSize UxBadge::sizeHint() const
{
    const QFontMetrics fm(uxFont(kTypeSize, QFont::Bold));
    // A 40 px label gives 40 + 16 = 56, and an icon with its gap adds 14, making 70.
    int width = uxTextWidth(uxFont(kTypeSize, QFont::Bold), m_label) + 2 * kInsetX;
    if (m_icon != UxIcon::None)
        width += kIconSize + kIconGap;
    // The taller of the two heights wins, so a font with tall glyphs is not clipped.
    return { width, std::max(lineHeight(), fm.height()) + 2 * kInsetY };
}

void UxBadge::paintEvent(QPaintEvent *)
{
    const Colors colors = palette(m_tone, AppTheme::isDark());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const qreal radius = height() / 2.0;
    // Painted before the tint, which has to blend with the black and not with the picture.
    if (m_overPicture) {
        painter.setBrush(Qt::black);
        painter.drawRoundedRect(QRectF(rect()), radius, radius);
    }
    painter.setBrush(colors.fill);
    painter.drawRoundedRect(QRectF(rect()), radius, radius);

    const bool rtl = layoutDirection() == Qt::RightToLeft;
    QRect textRect = rect().adjusted(kInsetX, 0, -kInsetX, 0);
    if (m_icon != UxIcon::None) {
        // QRect::right() is the last pixel inside, hence the + 1. In a 70 px badge the inner area
        // runs from 8 to 61: under right-to-left the icon starts at 52 and the text keeps 8 to 47,
        // the 40 px that sizeHint() counted for it.
        const int iconX = rtl ? textRect.right() - kIconSize + 1 : textRect.left();
        paintUxIcon(painter, m_icon, QRectF(iconX, (height() - kIconSize) / 2.0, kIconSize, kIconSize), colors.text);
        if (rtl)
            textRect.setRight(textRect.right() - kIconSize - kIconGap);
        else
            textRect.setLeft(textRect.left() + kIconSize + kIconGap);
    }
    const QFont font = uxFont(kTypeSize, QFont::Bold);
    painter.setFont(font);
    painter.setPen(colors.text);
    // The label is shortened with an ellipsis only when the badge is narrower than its size hint.
    painter.drawText(textRect, Qt::AlignCenter | Qt::TextSingleLine,
        QFontMetrics(font).elidedText(m_label, Qt::ElideRight, textRect.width()));
}

} // namespace kit
