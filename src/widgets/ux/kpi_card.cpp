/*
 * Paints a card with an icon tile, an optional change text, a label of up to two lines and a
 * figure with an optional unit. paintEvent() lays everything out from top to bottom by hand, with
 * the sizes from measures() and the colours from palette(), and mirrors the positions for
 * right-to-left layouts. sizeHint() adds up the same vertical steps, so a change to one must be
 * made in the other. A figure too wide for the card is drawn smaller, as figureTypeSize() works
 * out.
 */
#include "widgets/ux/kpi_card.h"

#include "theme/app_theme.h"
#include "widgets/ux/ux_style.h"

#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

namespace kit {

namespace {
constexpr int kLabelSize = 11;
constexpr int kUnitSize = 10;
constexpr int kDeltaSize = 10;
// Never drawn: the painter leaves its width free between figure and unit, and figureWidthAt()
// counts it, so that fitting and drawing agree.
const QString kUnitGap = QStringLiteral("  ");

// Shared by measuring and painting; a different weight in one of them would make the fit wrong.
QFont figureFont(qreal size)
{
    return uxFont(size, QFont::ExtraBold);
}
} // namespace

KpiCard::KpiCard(const QString &label, const QString &value, std::optional<QString> unit, std::optional<QString> delta,
    bool deltaUp, UxIcon icon, UxTone tone, bool compact, QWidget *parent)
    : QWidget(parent)
    , m_label(label)
    , m_value(value)
    , m_unit(std::move(unit))
    , m_delta(std::move(delta))
    , m_deltaUp(deltaUp)
    , m_icon(icon)
    , m_tone(tone)
    , m_compact(compact)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(label);
}

// A repaint is enough, since the size hint does not depend on the texts.
void KpiCard::setValue(const QString &value, std::optional<QString> unit)
{
    m_value = value;
    m_unit = std::move(unit);
    update();
}

void KpiCard::setDelta(std::optional<QString> delta, bool deltaUp)
{
    m_delta = std::move(delta);
    m_deltaUp = deltaUp;
    update();
}

// Only the shared last result looks at `dark`; gold, success, danger and warning return the same
// colours in both themes. The switch has no default, so a compiler can warn when a new tone is
// left out.
KpiCard::Colors KpiCard::palette(UxTone tone, bool dark)
{
    using namespace UxColors;
    switch (tone) {
    case UxTone::gold:
        return { uxOpacity(gold, 0.08), QColor::fromRgba(gold), QColor::fromRgba(navy) };
    case UxTone::success:
        return { uxOpacity(green, 0.06), uxOpacity(green, 0.15), QColor::fromRgba(green) };
    case UxTone::danger:
        return { uxOpacity(red, 0.06), uxOpacity(red, 0.15), QColor::fromRgba(red) };
    case UxTone::warning:
        return { uxOpacity(amber, 0.06), uxOpacity(amber, 0.15), QColor::fromRgba(amber) };
    case UxTone::navy:
    case UxTone::neutral:
    case UxTone::info:
        break;
    }
    return { dark ? uxOpacity(white, 0.03) : uxOpacity(navy, 0.04), QColor::fromRgba(navy), QColor::fromRgba(white) };
}

KpiCard::Measures KpiCard::measures() const
{
    // The values are matched to the members of Measures by position, so keep their order.
    if (m_compact)
        return { 10, 28, 15, 6, 17 };
    return { 12, 32, 16, 8, 19 };
}

int KpiCard::labelLineHeight() const
{
    // 11 * 1.2 = 13.2, rounded up to 14.
    return int(std::ceil(kLabelSize * 1.2));
}

QSize KpiCard::sizeHint() const
{
    const Measures m = measures();
    const int figureLine = int(std::ceil(m.figureSize * 1.15)) + 6;
    // Room for two label lines is counted even when the label needs one, so cards of the same kind
    // are equally high. The 4 is slack for a font whose line step in paintEvent() exceeds
    // labelLineHeight(): two steps of 16 still fit in 28 + 4. The 2 is the gap above the figure.
    const int height = m.padding + m.tile + m.gapUnderTop + 2 * labelLineHeight() + 4 + 2 + figureLine + m.padding;
    return { 160, height };
}

QSize KpiCard::minimumSizeHint() const
{
    return { 100, sizeHint().height() };
}

// Only the figure follows `typeSize`; the gap and the unit are measured at their fixed size.
qreal KpiCard::figureWidthAt(qreal typeSize) const
{
    qreal width = QFontMetricsF(figureFont(typeSize)).horizontalAdvance(m_value);
    if (m_unit)
        width += QFontMetricsF(uxFont(kUnitSize, QFont::Bold)).horizontalAdvance(kUnitGap + *m_unit);
    return width;
}

qreal KpiCard::figureTypeSize() const
{
    const Measures m = measures();
    const qreal available = width() - 2 * m.padding;
    const qreal natural = figureWidthAt(m.figureSize);
    if (natural <= available || natural <= 0)
        return m.figureSize;
    // Only the figure shrinks; the unit keeps its size.
    const qreal unitWidth = natural - QFontMetricsF(figureFont(m.figureSize)).horizontalAdvance(m_value);
    // Keeps the room positive when the unit alone is wider than the card's inner width.
    const qreal room = std::max<qreal>(1.0, available - unitWidth);
    // Scales the figure by the room left beside the unit. For example, at size 19 with a figure
    // 120 wide, a unit part of 20 and 100 available, the room is 80 and the size becomes 19 * 80 /
    // 120, about 12.7.
    qreal size = m.figureSize * room / (natural - unitWidth);
    // Text width does not scale exactly with type size, so the estimate is lowered in half steps
    // until it fits. At the floor of 4 a very long figure may still run over.
    while (size > 4 && figureWidthAt(size) > available)
        size -= 0.5;
    return std::max<qreal>(size, 4);
}

void KpiCard::paintEvent(QPaintEvent *)
{
    const bool dark = AppTheme::isDark();
    const Colors colors = palette(m_tone, dark);
    const Measures m = measures();
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);

    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 20, 20);
    painter.fillPath(shape, colors.cardFill);
    painter.setPen(QPen(uxLine(), 1));
    painter.drawPath(shape);

    const QRect inner = rect().adjusted(m.padding, m.padding, -m.padding, -m.padding);
    // Top row: the icon tile at the start, the change at the end.
    const QRectF tile(rtl ? inner.right() + 1 - m.tile : inner.left(), inner.top(), m.tile, m.tile);
    // Without this the pen of the card's outline would also draw a border round the tile.
    painter.setPen(Qt::NoPen);
    painter.setBrush(colors.tileFill);
    painter.drawRoundedRect(tile, 10, 10);
    paintUxIcon(painter, m_icon,
        QRectF(tile.center().x() - m.iconSize / 2.0, tile.center().y() - m.iconSize / 2.0, m.iconSize, m.iconSize),
        colors.icon);
    if (m_delta) {
        const QFont deltaFont = uxFont(kDeltaSize, 800);
        const QFontMetrics fm(deltaFont);
        // What the tile leaves free, less a gap of 8; on a very narrow card it can turn negative,
        // so it is raised to 0 for eliding.
        const int room = inner.width() - m.tile - 8;
        const QString text = fm.elidedText(*m_delta, Qt::ElideRight, std::max(0, room));
        const int textWidth = uxTextWidth(deltaFont, text);
        const QRect deltaRect(rtl ? inner.left() : inner.right() + 1 - textWidth, inner.top(), textWidth, m.tile);
        painter.setFont(deltaFont);
        // The colour follows the flag alone; a sign in the text is not looked at.
        painter.setPen(QColor::fromRgba(m_deltaUp ? UxColors::green : UxColors::red));
        painter.drawText(deltaRect, Qt::AlignVCenter | Qt::AlignHCenter | Qt::TextSingleLine, uxLtr(text));
    }

    // The label: at most two lines, the second cut with an ellipsis.
    int y = inner.top() + m.tile + m.gapUnderTop;
    const QColor secondary = uxByTheme(UxColors::muted, UxColors::darkMuted);
    {
        const QFont labelFont = uxFont(kLabelSize);
        const QFontMetricsF fm(labelFont);
        // Used only to find where the lines break; each line is then drawn separately with its own
        // spacing.
        QTextLayout layout(m_label, labelFont);
        QTextOption option(Qt::AlignLeading);
        option.setTextDirection(layoutDirection());
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        QList<QTextLine> lines;
        while (lines.size() < 2) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(inner.width());
            lines.append(line);
        }
        layout.endLayout();
        painter.setPen(secondary);
        painter.setFont(labelFont);
        // Lines stand closer than the font's full height: at a height of 20 the step is max(14,
        // 15) = 15.
        const qreal step = std::max<qreal>(labelLineHeight(), fm.height() * 0.75);
        for (int i = 0; i < lines.size(); ++i) {
            QString text = m_label.mid(lines[i].textStart(), lines[i].textLength());
            const bool lastShown = i == lines.size() - 1;
            // Text remains after the last shown line, so everything from its start is elided to
            // one line's width; eliding only the wrapped piece would show no ellipsis, as that
            // piece already fits.
            if (lastShown && lines[i].textStart() + lines[i].textLength() < m_label.size())
                text = fm.elidedText(m_label.mid(lines[i].textStart()), Qt::ElideRight, inner.width());
            // The rectangle has the font's full height and moves up by half the excess over the
            // step, 2.5 for 20 and 15, to centre the text in its slot.
            const QRectF lineRect(inner.left(), y + i * step - (fm.height() - step) / 2, inner.width(), fm.height());
            painter.drawText(lineRect, Qt::AlignVCenter | Qt::AlignLeading | Qt::TextSingleLine, text.trimmed());
        }
        // Moves on by two lines even after a shorter label, so figures line up across neighbouring
        // cards.
        y += int(2 * step) + 2;
    }

    // The figure and its unit on one line, from the start.
    const qreal size = figureTypeSize();
    const QFont valueFont = figureFont(size);
    const QFontMetricsF valueMetrics(valueFont);
    const qreal valueWidth = valueMetrics.horizontalAdvance(m_value);
    // Uses the full figure size, not the shrunken one, so the row keeps the height that sizeHint()
    // reserved.
    const int figureLine = int(std::ceil(m.figureSize * 1.15)) + 6;
    const QRectF figureRow(inner.left(), y, inner.width(), figureLine);
    // QRectF::right() is already the true edge, so there is no + 1 as with the QRect above. The
    // extra 1 in the width is a margin for rounding.
    const QRectF valueRect(
        rtl ? figureRow.right() - valueWidth : figureRow.left(), figureRow.top(), valueWidth + 1, figureRow.height());
    painter.setFont(valueFont);
    painter.setPen(uxOnSurface());
    painter.drawText(
        valueRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::AlignAbsolute | Qt::TextSingleLine, uxLtr(m_value));
    if (m_unit) {
        const QFont unitFont = uxFont(kUnitSize, QFont::Bold);
        const qreal gap = QFontMetricsF(unitFont).horizontalAdvance(kUnitGap);
        const qreal unitWidth = QFontMetricsF(unitFont).horizontalAdvance(*m_unit);
        // The unit follows the figure in reading direction. From left to right, a figure at 12
        // that is 50 wide with a gap of 5 puts it at 67.
        const qreal unitX = rtl ? valueRect.left() - gap - unitWidth : valueRect.left() + valueWidth + gap;
        painter.setFont(unitFont);
        painter.setPen(secondary);
        // The unit sits on the figure's baseline.
        const qreal baseline
            = figureRow.top() + (figureRow.height() - valueMetrics.height()) / 2 + valueMetrics.ascent();
        // Drawing at a point takes y as the baseline, computed above from the vertically centred
        // figure: a row of 28, a font height of 22 and an ascent of 17 give 3 + 17 = 20 below the
        // row's top.
        painter.drawText(QPointF(unitX, baseline), *m_unit);
    }
}

} // namespace kit
