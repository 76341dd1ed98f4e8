/*
 * Paints a date box by hand around one real child, the clear button, which stays hidden while
 * m_onClear is empty. User input never changes the value here: a click or key runs m_onPick, the
 * button runs m_onClear, and the caller answers with setValue. m_onClear also decides what is
 * painted at the trailing end and how much room the text gets, so setOnClear places the button and
 * repaints. The painting reads colours and direction afresh, but the button keeps what it was
 * given until changeEvent renews it.
 */
#include "widgets/ux/ux_date_field.h"

#include "widgets/ux/ux_icons.h"
#include "widgets/ux/ux_style.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

namespace kit {

namespace {
constexpr int kHeight = 52;
constexpr int kTop = 9; // the floating label sits on the top border
constexpr int kRadius = 12;
constexpr int kSide = 12;
constexpr int kIconSize = 18;
constexpr int kIconGap = 10;
constexpr int kClearIcon = 16;
constexpr int kClearBox = 28;
} // namespace

UxDateField::UxDateField(
    const QString &label, std::optional<QDateTime> value, Action onPick, Action onClear, QWidget *parent)
    : QWidget(parent)
    , m_label(label)
    , m_value(std::move(value))
    , m_onPick(std::move(onPick))
    , m_clear(new QToolButton(this))
    , m_ink(new UxInk(this))
{
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(label);
    m_clear->setToolTip(QStringLiteral("مسح"));
    m_clear->setAccessibleName(QStringLiteral("مسح"));
    m_clear->setCursor(Qt::PointingHandCursor);
    m_clear->setFixedSize(kClearBox, kClearBox);
    m_clear->setIconSize(QSize(kClearIcon, kClearIcon));
    m_clear->setAutoRaise(true);
    // The action is looked up at each click, so setOnClear can replace it without a new
    // connection.
    connect(m_clear, &QToolButton::clicked, this, [this] {
        if (m_onClear)
            m_onClear();
    });
    styleClear();
    setOnClear(std::move(onClear));
}

void UxDateField::setValue(std::optional<QDateTime> value)
{
    m_value = std::move(value);
    update();
}

void UxDateField::setOnClear(Action onClear)
{
    m_onClear = std::move(onClear);
    m_clear->setVisible(bool(m_onClear));
    placeClear();
    update();
}

QString UxDateField::dayText(const QDateTime &value)
{
    const QDate day = value.date();
    return QStringLiteral("%1/%2/%3")
        .arg(day.year(), 4, 10, QLatin1Char('0'))
        .arg(day.month(), 2, 10, QLatin1Char('0'))
        .arg(day.day(), 2, 10, QLatin1Char('0'));
}

// An invalid date-time counts as no value, as it does in paintEvent's choice of font and colour.
QString UxDateField::displayText() const
{
    return m_value && m_value->isValid() ? dayText(*m_value) : QStringLiteral("غير محدّد");
}

// Both ends keep room for an icon and its gap: 24 + 56 = 80 pixels. With at least 90 for the text,
// the hint is never narrower than 170.
QSize UxDateField::sizeHint() const
{
    const QFontMetrics fm(uxFont(13));
    return { 2 * kSide + 2 * (kIconSize + kIconGap)
            + std::max(uxTextWidth(uxFont(13, QFont::DemiBold), displayText()), 90),
        kHeight };
}

QSize UxDateField::minimumSizeHint() const
{
    return { 2 * kSide + 2 * (kIconSize + kIconGap) + 60, kHeight };
}

void UxDateField::placeClear()
{
    // The trailing end: the left edge under right-to-left.
    const int y = kTop + (height() - kTop - kClearBox) / 2;
    // The 28-pixel button leaves 6 pixels around its 16-pixel icon, so shifting it outwards by 6
    // puts the icon on the kSide margin. In a field 300 wide, x is 266, or 6 under right to left.
    const int x = layoutDirection() == Qt::RightToLeft ? kSide - 6 : width() - kSide + 6 - kClearBox;
    m_clear->move(x, y);
}

void UxDateField::styleClear()
{
    m_clear->setIcon(uxIcon(UxIcon::Close, uxMutedText(), kClearIcon));
    // A radius of 14 is half the button's size, which makes the hover mark a circle. HexArgb
    // carries the colour's transparency into the style sheet.
    m_clear->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 14px; background: transparent; }"
                                          "QToolButton:hover { background: %1; }")
                               .arg(uxOpacity(uxOnSurface(), 0.08).name(QColor::HexArgb)));
}

void UxDateField::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // The inset of 1 leaves room for the 2-pixel focus pen, half of which falls outside the path.
    const QRectF box = QRectF(rect()).adjusted(1, kTop, -1, -1);
    QPainterPath shape;
    shape.addRoundedRect(box, kRadius, kRadius);
    painter.fillPath(shape, uxSurface());
    m_ink->paint(painter, shape, uxOnSurface());
    painter.setPen(hasFocus() ? QPen(uxFocusMark(), 2) : QPen(uxLine(), 1));
    painter.drawPath(shape);

    // The floating label, on a gap cut into the top border at the start side.
    const QFont labelFont = uxFont(11, QFont::DemiBold);
    const QFontMetrics labelMetrics(labelFont);
    const int labelWidth = std::min(uxTextWidth(labelFont, m_label), width() - 2 * kSide - 8);
    const int labelX = rtl ? width() - kSide - labelWidth : kSide;
    // Must come after the border, which it paints over, and before the label. It covers 2 pixels
    // above and below kTop, enough to hide the focus pen as well.
    painter.fillRect(QRectF(labelX - 4, kTop - 2, labelWidth + 8, 4), uxSurface());
    painter.setFont(labelFont);
    painter.setPen(hasFocus() ? uxByTheme(UxColors::deepGold, UxColors::lightGold) : uxMutedText());
    painter.drawText(QRect(labelX, kTop - labelMetrics.height() / 2, labelWidth, labelMetrics.height()),
        Qt::AlignCenter, labelMetrics.elidedText(m_label, Qt::ElideRight, labelWidth));

    const qreal midY = box.center().y();
    const int leadX = rtl ? width() - kSide - kIconSize : kSide;
    paintUxIcon(painter, UxIcon::Event, QRectF(leadX, midY - kIconSize / 2.0, kIconSize, kIconSize), uxMutedText());
    if (!m_onClear) {
        const int trailX = rtl ? kSide : width() - kSide - kIconSize;
        paintUxIcon(
            painter, UxIcon::Calendar, QRectF(trailX, midY - kIconSize / 2.0, kIconSize, kIconSize), uxMutedText());
    }

    const int textStart = kSide + kIconSize + kIconGap;
    // With the button, the text stops 4 pixels short of it: 6 + 28 + 4 = 38, against 40 for the
    // calendar icon. A field 300 wide then leaves 300 - 40 - 38 = 222 for the text.
    const int trailing = m_onClear ? kSide - 6 + kClearBox + 4 : kSide + kIconSize + kIconGap;
    const QRect textRect = rtl ? QRect(trailing, int(box.top()), width() - textStart - trailing, int(box.height()))
                               : QRect(textStart, int(box.top()), width() - textStart - trailing, int(box.height()));
    const bool empty = !m_value || !m_value->isValid();
    painter.setFont(uxFont(13, empty ? QFont::Normal : QFont::DemiBold));
    painter.setPen(empty ? uxMutedText() : uxOnSurface());
    painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeading | Qt::TextSingleLine,
        empty ? displayText() : uxLtr(displayText()));
}

void UxDateField::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
        m_ink->press(event->position());
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void UxDateField::mouseReleaseEvent(QMouseEvent *event)
{
    // The flag is dropped whatever follows, so a release outside the field cancels the pick.
    const bool wasPressed = m_pressed;
    m_pressed = false;
    if (wasPressed && rect().contains(event->position().toPoint()) && m_onPick) {
        event->accept();
        m_onPick();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void UxDateField::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        m_ink->press(rect().center());
        event->accept();
        if (m_onPick)
            m_onPick();
        return;
    }
    QWidget::keyPressEvent(event);
}

void UxDateField::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // No layout manages the button, so a new size has to move it.
    placeClear();
}

void UxDateField::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The icon and style sheet hold colours fixed when they were made, so a theme change must
    // build them again. The sheet is set on the button alone and sends no StyleChange back to the
    // field.
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange)
        styleClear();
    if (event->type() == QEvent::LayoutDirectionChange)
        placeClear();
}

} // namespace kit
