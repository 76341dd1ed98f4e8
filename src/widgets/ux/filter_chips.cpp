/*
 * Draws a row of pill-shaped chips inside a scroll area with hidden scroll bars and reports taps
 * by position. setChips() builds one chip per label and connects its click to chipTapped(i);
 * UxFilterChips turns that index into a value for its callback. A tap alone leaves the selection
 * as it was: it moves only through setSelectedIndex() or another setChips().
 */
#include "widgets/ux/filter_chips.h"

#include "theme/app_theme.h"
#include "widgets/ux/ux_style.h"

#include <QBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QWheelEvent>

namespace kit {

namespace {
constexpr int kRowHeight = 40;
constexpr int kGap = 8;
constexpr int kInsetX = 14;
constexpr int kInsetY = 8;
constexpr int kTypeSize = 12;
} // namespace

UxChip::UxChip(const QString &label, bool selected, QWidget *parent)
    : QAbstractButton(parent), m_label(label), m_selected(selected), m_ink(new UxInk(this))
{
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(label);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void UxChip::setSelected(bool selected)
{
    m_selected = selected;
    update();
}

// Pairs with textColor() by position: the navy fill goes with white text, the gold one with navy.
// Change both together to keep the label readable.
QColor UxChip::fillColor() const
{
    if (m_selected)
        return uxByTheme(UxColors::navy, UxColors::gold);
    return uxSurface();
}

QColor UxChip::textColor() const
{
    if (m_selected)
        return uxByTheme(UxColors::white, UxColors::navy);
    return uxByTheme(UxColors::muted, UxColors::paleMuted);
}

// Also the minimum size, so a chip is not squeezed when the row is full. A text 50 wide gives 50 +
// 28 = 78; a font height of 15 gives min(40, 31) = 31.
QSize UxChip::sizeHint() const
{
    const QFontMetrics fm(uxFont(kTypeSize, QFont::Bold));
    // The row is 40 high; a chip is its text and insets, no taller than the row.
    return { uxTextWidth(uxFont(kTypeSize, QFont::Bold), m_label) + 2 * kInsetX,
        std::min(kRowHeight, fm.height() + 2 * kInsetY) };
}

void UxChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in, so that the 1-pixel outline lies on whole pixels inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = box.height() / 2;
    QPainterPath shape;
    shape.addRoundedRect(box, radius, radius);
    painter.fillPath(shape, fillColor());
    if (!m_selected) {
        painter.setPen(QPen(uxLine(), 1));
        painter.drawPath(shape);
    }
    // Painted after the fill and before the label, which therefore stays on top.
    m_ink->paint(painter, shape, textColor());
    // The 2-pixel pen reaches 1 pixel to each side of its path, so the path moves in by 1 to stay
    // within the pill, and the radius shrinks with it.
    if (hasFocus()) {
        painter.setPen(QPen(m_selected ? uxFocusMarkOn(fillColor()) : uxFocusMark(), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), radius - 1, radius - 1);
    }
    painter.setFont(uxFont(kTypeSize, QFont::Bold));
    painter.setPen(textColor());
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, m_label);
}

void UxChip::mousePressEvent(QMouseEvent *event)
{
    m_ink->press(event->position());
    QAbstractButton::mousePressEvent(event);
}

void UxChip::focusInEvent(QFocusEvent *event)
{
    QAbstractButton::focusInEvent(event);
    // Tabbing along the row brings the chip into view.
    for (QWidget *w = parentWidget(); w; w = w->parentWidget()) {
        if (auto *area = qobject_cast<QScrollArea *>(w)) {
            area->ensureWidgetVisible(this, kGap, 0);
            break;
        }
    }
}

UxFilterChipsBase::UxFilterChipsBase(QMargins padding, QWidget *parent)
    : QScrollArea(parent), m_row(new QWidget), m_layout(new QHBoxLayout(m_row))
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The row fills the viewport, but its layout keeps it wider when the chips need more; that
    // surplus is the scrolling range.
    setWidgetResizable(true);
    setFocusPolicy(Qt::NoFocus);
    m_layout->setContentsMargins(padding.left(), 0, padding.right(), 0);
    m_layout->setSpacing(kGap);
    m_row->setAutoFillBackground(false);
    setWidget(m_row);
    viewport()->setAutoFillBackground(false);
    // The padding is added here and taken off again by the viewport margins: with 8 above and 8
    // below, the widget is 56 high and the chips still get 40.
    setFixedHeight(kRowHeight + padding.top() + padding.bottom());
    setViewportMargins(0, padding.top(), 0, padding.bottom());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void UxFilterChipsBase::setChips(const QStringList &labels, int selectedIndex)
{
    // A chip's own click can lead here through onChanged and setOptions(), so chips are deleted
    // later, not while their signal is still running.
    for (UxChip *chip : m_chips)
        chip->deleteLater();
    m_chips.clear();
    // Deletes the layout's items, the closing stretch among them, but not the chips they hold.
    while (QLayoutItem *item = m_layout->takeAt(0))
        delete item;
    for (int i = 0; i < labels.size(); ++i) {
        auto *chip = new UxChip(labels[i], i == selectedIndex, m_row);
        connect(chip, &QAbstractButton::clicked, this, [this, i] { emit chipTapped(i); });
        m_layout->addWidget(chip, 0, Qt::AlignVCenter);
        m_chips.append(chip);
    }
    m_layout->addStretch();
}

void UxFilterChipsBase::setSelectedIndex(int index)
{
    // An index of -1, which UxFilterChips passes when no option matches, clears every chip.
    for (int i = 0; i < m_chips.size(); ++i)
        m_chips[i]->setSelected(i == index);
}

void UxFilterChipsBase::wheelEvent(QWheelEvent *event)
{
    // A mouse has only a vertical wheel: turn it into sideways scrolling.
    const QPoint delta = event->angleDelta();
    const int steps = delta.x() != 0 ? delta.x() : delta.y();
    // With nothing to scroll, the event is left to the parent, so a page around the row can still
    // move.
    if (steps == 0 || horizontalScrollBar()->maximum() == 0) {
        event->ignore();
        return;
    }
    // One usual wheel notch of 120 moves the row by 60; the scroll bar clamps the value at both
    // ends.
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() - steps / 2);
    event->accept();
}

} // namespace kit
