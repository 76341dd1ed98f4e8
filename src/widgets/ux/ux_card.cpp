#include "widgets/ux/ux_card.h"

#include "widgets/ux/ux_style.h"

#include <QBoxLayout>
#include <QGraphicsDropShadowEffect>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {
constexpr qreal kRadius = 20;
}

UxCard::UxCard(QWidget *child, QMargins padding, std::optional<QColor> color, std::optional<QColor> borderColor,
    bool raised, Action onTap, QWidget *parent)
    : QWidget(parent)
    , m_layout(new QVBoxLayout(this))
    , m_color(std::move(color))
    , m_borderColor(std::move(borderColor))
    , m_raised(raised)
    , m_shadow(new QGraphicsDropShadowEffect(this))
    , m_ink(new UxInk(this))
{
    m_layout->setContentsMargins(padding);
    m_layout->setSpacing(0);
    setChild(child);
    // One soft shadow drawn outside the box; Qt widgets take one effect, so the lighter look keeps the
    // larger of its two shadows.
    setGraphicsEffect(m_shadow);
    applyShadow();
    setOnTap(std::move(onTap));
}

void UxCard::setChild(QWidget *child)
{
    if (m_child) {
        m_layout->removeWidget(m_child);
        m_child->deleteLater();
    }
    m_child = child;
    if (child)
        m_layout->addWidget(child);
}

QMargins UxCard::padding() const
{
    return m_layout->contentsMargins();
}

void UxCard::setColor(std::optional<QColor> color)
{
    m_color = std::move(color);
    update();
}

void UxCard::setBorderColor(std::optional<QColor> borderColor)
{
    m_borderColor = std::move(borderColor);
    update();
}

void UxCard::setRaised(bool raised)
{
    m_raised = raised;
    applyShadow();
}

void UxCard::setOnTap(Action onTap)
{
    m_onTap = std::move(onTap);
    setFocusPolicy(m_onTap ? Qt::StrongFocus : Qt::NoFocus);
    setCursor(m_onTap ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
}

void UxCard::applyShadow()
{
    if (m_raised) {
        m_shadow->setColor(QColor::fromRgba(0x240B1D3A));
        m_shadow->setOffset(0, 8);
        m_shadow->setBlurRadius(32);
    } else {
        m_shadow->setColor(QColor::fromRgba(0x110B1D3A));
        m_shadow->setOffset(0, 2);
        m_shadow->setBlurRadius(12);
    }
}

QColor UxCard::fillColor() const
{
    return m_color.value_or(uxSurface());
}

QColor UxCard::borderColorNow() const
{
    return m_borderColor.value_or(uxLine());
}

void UxCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
    painter.fillPath(shape, fillColor());
    painter.setPen(QPen(borderColorNow(), 1));
    painter.drawPath(shape);
    if (m_onTap) {
        m_ink->paint(painter, shape, uxOnSurface());
        uxPaintFocusRing(painter, this, QRectF(rect()), kRadius);
    }
}

void UxCard::mousePressEvent(QMouseEvent *event)
{
    if (m_onTap && event->button() == Qt::LeftButton) {
        m_pressed = true;
        m_ink->press(event->position());
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void UxCard::mouseReleaseEvent(QMouseEvent *event)
{
    const bool wasPressed = m_pressed;
    m_pressed = false;
    if (wasPressed && m_onTap && rect().contains(event->position().toPoint())) {
        event->accept();
        m_onTap();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void UxCard::keyPressEvent(QKeyEvent *event)
{
    if (m_onTap && (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        m_ink->press(rect().center());
        event->accept();
        m_onTap();
        return;
    }
    QWidget::keyPressEvent(event);
}

void UxCard::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange)
        update();
}
