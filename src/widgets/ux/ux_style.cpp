/*
 * Turns the look applied now into the kit's colours, fonts and focus marks, and holds its text,
 * tooltip and press-ink helpers. The colour functions ask AppTheme at each call and keep nothing,
 * so painting code follows a switch by repainting, while baked colours need uxFollowTheme or
 * uxFieldIcon, both driven by the ThemeNotifier. UxInk holds one control's ripple: press starts
 * the animation, its steps ask the host to repaint, and the host's painting must call paint.
 */
#include "widgets/ux/ux_style.h"

#include "theme/app_theme.h"

#include <QAbstractScrollArea>
#include <QAction>
#include <QFontMetricsF>
#include <QPainter>
#include <QStyle>
#include <QTextOption>
#include <QVariantAnimation>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace kit {

QColor uxByTheme(QRgb light, QRgb dark)
{
    return QColor::fromRgba(AppTheme::isDark() ? dark : light);
}

QColor uxOpacity(QColor colour, double opacity)
{
    // Clamped because setAlphaF accepts only 0 to 1; 1.2 becomes 1.
    colour.setAlphaF(float(std::clamp(opacity, 0.0, 1.0)));
    return colour;
}

QColor uxOpacity(QRgb colour, double opacity)
{
    return uxOpacity(QColor::fromRgba(colour), opacity);
}

double uxLuminance(const QColor &colour)
{
    return AppTheme::luminance(colour);
}

QColor uxMutedText()
{
    return uxByTheme(UxColors::muted, UxColors::darkMuted);
}

QColor uxSurface()
{
    return uxByTheme(UxColors::white, UxColors::darkSurface);
}

QColor uxLine()
{
    return uxByTheme(UxColors::line, UxColors::darkLine);
}

QColor uxOnSurface()
{
    return uxByTheme(UxColors::navy, UxColors::white);
}

void uxFollowTheme(QObject *owner, std::function<void()> restyle)
{
    // Must run before the connect, which moves the function into the lambda.
    restyle();
    QObject::connect(
        &AppTheme::notifier(), &ThemeNotifier::changed, owner, [restyle = std::move(restyle)] { restyle(); });
}

QAction *uxFieldIcon(QLineEdit *field, QLineEdit::ActionPosition position, std::function<QIcon()> draw)
{
    QAction *action = field->addAction(draw(), position);
    // The action is the connection's context, so the redraws end when it is deleted.
    QObject::connect(&AppTheme::notifier(), &ThemeNotifier::changed, action,
        [action, draw = std::move(draw)] { action->setIcon(draw()); });
    return action;
}

QFont uxFont(qreal pixelSize, int weight)
{
    QFont font(AppTheme::uiFamily());
    // Pixel sizes are whole numbers: 13.5 becomes 14.
    font.setPixelSize(int(std::lround(pixelSize)));
    font.setWeight(QFont::Weight(weight));
    return font;
}

int uxTextWidth(const QFont &font, const QString &text)
{
    // A width of 80.2 gives 81 + 1 = 82.
    return int(std::ceil(QFontMetricsF(font).horizontalAdvance(text))) + 1;
}

QColor uxFocusMark()
{
    return AppTheme::current().focus;
}

QColor uxFocusMarkOn(const QColor &fill)
{
    return AppTheme::focusMarkOver({ fill });
}

void uxPaintFocusRing(QPainter &painter, const QWidget *widget, const QRectF &box, qreal radius)
{
    if (widget->hasFocus())
        uxPaintRing(painter, box, radius);
}

void uxPaintRing(QPainter &painter, const QRectF &box, qreal radius)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // A control painted half transparent still gets a full-strength ring; restore() gives the
    // caller its opacity back.
    painter.setOpacity(1.0);
    painter.setBrush(Qt::NoBrush);
    // Two whole-pixel lines, gold outside and navy inside, in both looks: every fill of the program is
    // at least 3:1 from one of them. Gold alone vanishes on a gold control (the call to action, a chosen
    // option) and navy on the dark surface; white inside, as the dark look's text, stays under 2.5:1 on
    // gold.
    const QRectF outer = box.adjusted(1, 1, -1, -1);
    painter.setPen(QPen(QColor::fromRgba(UxColors::gold), 2));
    painter.drawRoundedRect(outer, radius, radius);
    // The outer line covers the first 2 pixels inside the box and this one the next 2, so they
    // touch without overlapping. The radius shrinks with the inset and stops at 0.
    const QRectF inner = outer.adjusted(2, 2, -2, -2);
    const qreal innerRadius = std::max<qreal>(0, radius - 2);
    painter.setPen(QPen(QColor::fromRgba(UxColors::navy), 2));
    painter.drawRoundedRect(inner, innerRadius, innerRadius);
    painter.restore();
}

QString uxLtr(const QString &text)
{
    // Left-to-right embedding and its end (older than the isolates and understood everywhere).
    return QChar(0x202A) + text + QChar(0x202C);
}

QString uxLtrUnlessArabic(const QString &text)
{
    // Arabic-Indic digits have a direction class of their own, so a text of digits alone has no
    // right-to-left letter and is embedded.
    const bool arabic = std::any_of(text.cbegin(), text.cend(),
        [](QChar c) { return c.direction() == QChar::DirR || c.direction() == QChar::DirAL; });
    return arabic || text.isEmpty() ? text : uxLtr(text);
}

void uxDrawLtr(QPainter &painter, const QRectF &box, Qt::Alignment align, const QString &text)
{
    // The alignment is resolved by the painter's direction before the text's own is fixed:
    // AlignLeft under a right-to-left painter still lands on the right.
    QTextOption option(QStyle::visualAlignment(painter.layoutDirection(), align));
    option.setTextDirection(Qt::LeftToRight);
    option.setWrapMode(QTextOption::NoWrap);
    painter.drawText(box, text, option);
}

void uxSetPlainToolTip(QWidget *widget, const QString &text)
{
    // Without this the wrapping paragraph would make a tooltip out of no text.
    if (text.isEmpty()) {
        widget->setToolTip(QString());
        return;
    }
    // Always rich text, holding nothing but the escaped words; pre-wrap keeps their spaces and line
    // breaks and still wraps a long message.
    widget->setToolTip(
        QStringLiteral("<p style=\"white-space:pre-wrap\">") + text.toHtmlEscaped() + QStringLiteral("</p>"));
}

void uxSetVerticalBarShown(QAbstractScrollArea *area, bool shown)
{
    const Qt::ScrollBarPolicy policy = shown ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
    // Setting the policy lays the area out again even when it is the same, so it is set only on a
    // change.
    if (area->verticalScrollBarPolicy() != policy)
        area->setVerticalScrollBarPolicy(policy);
}

UxInk::UxInk(QWidget *host) : QObject(host), m_host(host), m_ripple(new QVariantAnimation(this))
{
    // Makes Qt repaint the host when the mouse enters or leaves, which the hover tint in paint
    // relies on.
    host->setAttribute(Qt::WA_Hover);
    m_ripple->setStartValue(0.0);
    m_ripple->setEndValue(1.0);
    m_ripple->setDuration(380);
    m_ripple->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_ripple, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_progress = value.toReal();
        m_host->update();
    });
}

// `at` is in the host's coordinates. A second press restarts the one ripple from its new point.
void UxInk::press(QPointF at)
{
    m_origin = at;
    m_ripple->stop();
    m_ripple->start();
}

void UxInk::paint(QPainter &painter, const QPainterPath &shape, const QColor &tint) const
{
    if (!m_host->isEnabled())
        return;
    painter.save();
    // Intersecting keeps whatever clip the caller had set.
    painter.setClipPath(shape, Qt::IntersectClip);
    if (m_host->underMouse())
        painter.fillPath(shape, uxOpacity(tint, 0.06));
    if (m_progress < 1.0) {
        const QRectF box = shape.boundingRect();
        // The distance to the farthest corner, so the full circle covers the shape: in a box of
        // 100 × 40 pressed at (20, 10) it is hypot(80, 30), about 85.
        const qreal reach = std::hypot(std::max(m_origin.x() - box.left(), box.right() - m_origin.x()),
            std::max(m_origin.y() - box.top(), box.bottom() - m_origin.y()));
        painter.setPen(Qt::NoPen);
        // Fades as it grows, from 0.16 to 0.08 halfway and nothing at the end.
        painter.setBrush(uxOpacity(tint, 0.16 * (1.0 - m_progress)));
        painter.drawEllipse(m_origin, reach * m_progress, reach * m_progress);
    }
    painter.restore();
}

} // namespace kit
