/*
 * Draws a three-quarter arc whose starting angle follows a looping animation. Each tick stores the
 * angle and asks for a repaint; the show and hide events start and stop the ticking, so a hidden
 * spinner costs no repaints.
 */
#include "widgets/ux/spinner.h"

#include <QPainter>
#include <QVariantAnimation>

namespace kit {

Spinner::Spinner(int diameter, qreal stroke, QColor colour, QWidget *parent)
    : QWidget(parent), m_stroke(stroke), m_colour(std::move(colour)), m_animation(new QVariantAnimation(this))
{
    setFixedSize(diameter, diameter);
    // 0 and 360 degrees draw the same picture, so the endless loop has no visible jump.
    m_animation->setStartValue(0);
    m_animation->setEndValue(360);
    m_animation->setDuration(1000);
    m_animation->setLoopCount(-1);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_angle = value.toInt();
        update();
    });
}

void Spinner::setColour(const QColor &colour)
{
    m_colour = colour;
    update();
}

void Spinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(m_colour, m_stroke);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    // A pen paints half its width outside the path: a stroke of 2.5 is inset by 1.75, which keeps
    // the edge within the widget.
    const qreal inset = m_stroke / 2 + 0.5;
    const QRectF box = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    // Qt angles are in sixteenths of a degree, counter-clockwise.
    painter.drawArc(box, -m_angle * 16, 270 * 16);
}

void Spinner::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_animation->start();
}

void Spinner::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_animation->stop();
}

} // namespace kit
