/*
 * Turns the expiry summary into a text and a tone, and paints them as a bar that can be pressed.
 * refresh() runs at construction and again at each AppState::changed; it stores both values, which
 * paintEvent then only reads. An empty text is the sign to hide. Mouse and keyboard both end in
 * opened(), with the ink as feedback.
 */
#include "widgets/parts/expiry_alert_bar.h"

#include "format.h"
#include "state/app_state.h"
#include "theme/icons.h"
#include "widgets/ux/ux_style.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

using namespace kit;

namespace {
constexpr int kHeight = 48;
constexpr int kRadius = 12;
constexpr int kIcon = 22;
constexpr int kInset = 14;

QColor toneColour(UxTone tone)
{
    return QColor::fromRgba(tone == UxTone::danger ? UxColors::red : UxColors::amber);
}
} // namespace

ExpiryAlertBar::ExpiryAlertBar(AppState &state, QWidget *parent)
    : QWidget(parent), m_state(state), m_ink(new UxInk(this))
{
    setObjectName(QStringLiteral("expiryAlertBar"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The bar is the connection's context, so the connection ends with it; the state is held by
    // reference and must outlive the bar.
    connect(&m_state, &AppState::changed, this, [this] { refresh(); });
    refresh();
}

QString ExpiryAlertBar::textFor(const ExpirySummary &summary)
{
    if (!summary.enabled || (summary.expiredCount == 0 && summary.expiringCount == 0))
        return {};
    // The verb and the adjective agree with the counted noun, so each count form is a whole phrase.
    static const CountWords expired { QStringLiteral("صنف واحد منتهي الصلاحية"),
        QStringLiteral("صنفان منتهيا الصلاحية"), QStringLiteral("%1 أصناف منتهية الصلاحية"),
        QStringLiteral("%1 صنفاً منتهي الصلاحية"), QStringLiteral("%1 صنف منتهي الصلاحية") };
    static const CountWords expiring { QStringLiteral("صنف واحد قارب على انتهاء الصلاحية"),
        QStringLiteral("صنفان قاربا على انتهاء الصلاحية"), QStringLiteral("%1 أصناف قاربت على انتهاء الصلاحية"),
        QStringLiteral("%1 صنفاً قارب على انتهاء الصلاحية"), QStringLiteral("%1 صنف قارب على انتهاء الصلاحية") };
    // Each form opens with the Arabic "and", as it follows the expired phrase; the forms with a
    // number leave out the noun already named there.
    static const CountWords alsoExpiring { QStringLiteral("وصنف واحد قارب على الانتهاء"),
        QStringLiteral("وصنفان قاربا على الانتهاء"), QStringLiteral("و%1 قاربت على الانتهاء"),
        QStringLiteral("و%1 قاربت على الانتهاء") };
    QString text;
    // With 3 expired and 2 expiring, both phrases are joined by a space; with 0 and 2, the longer
    // expiring phrase stands alone.
    if (summary.expiredCount > 0) {
        text = countedText(summary.expiredCount, expired);
        if (summary.expiringCount > 0)
            text += QLatin1Char(' ') + countedText(summary.expiringCount, alsoExpiring);
    } else {
        text = countedText(summary.expiringCount, expiring);
    }
    return text + QStringLiteral(" — اضغط للعرض");
}

UxTone ExpiryAlertBar::toneFor(const ExpirySummary &summary)
{
    return summary.expiredCount > 0 ? UxTone::danger : UxTone::warning;
}

void ExpiryAlertBar::refresh()
{
    const ExpirySummary &summary = m_state.expirySummary();
    m_text = textFor(summary);
    m_tone = toneFor(summary);
    // The text is painted, not held by a label, so a screen reader learns it only from here.
    setAccessibleName(m_text);
    setVisible(!m_text.isEmpty());
    // A bar that stays visible gets no repaint from setVisible, though its text or tone may have
    // changed.
    update();
}

QSize ExpiryAlertBar::sizeHint() const
{
    return { 320, kHeight };
}

QSize ExpiryAlertBar::minimumSizeHint() const
{
    // The 40 covers the two gaps of 10 beside the text and leaves 20 for the text itself: 112 in
    // all.
    return { 2 * kInset + 2 * kIcon + 40, kHeight };
}

void ExpiryAlertBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor colour = toneColour(m_tone);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), kRadius, kRadius);
    painter.fillPath(shape, uxOpacity(colour, 0.14));
    // Over the tint but under the icons and text, which are drawn later and stay readable while
    // the ink spreads.
    m_ink->paint(painter, shape, colour);
    uxPaintFocusRing(painter, this, QRectF(rect()), kRadius);

    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const qreal ratio = devicePixelRatioF();
    const int top = (height() - kIcon) / 2;
    // At a width of 320 under right to left, the warning icon starts at 284 and the chevron at 14;
    // left to right swaps them.
    const QRect icon(rtl ? width() - kInset - kIcon : kInset, top, kIcon, kIcon);
    const QRect chevron(rtl ? kInset : width() - kInset - kIcon, top, kIcon, kIcon);
    painter.drawPixmap(icon, Icons::pixmap(QStringLiteral("warning_amber"), colour, kIcon, ratio));
    // The icon font mirrors its arrows under right to left: "chevron_right" points left here.
    painter.drawPixmap(chevron, Icons::pixmap(QStringLiteral("chevron_right"), colour, kIcon, ratio));

    // A width of 320 leaves 228, from 46 to 274. The icons take equal room at both ends, so one
    // box serves both directions; a very narrow bar gives 0, not a negative width.
    const int textWidth = std::max(0, width() - 2 * kInset - 2 * kIcon - 2 * 10);
    const QRect textBox(kInset + kIcon + 10, 0, textWidth, height());
    painter.setFont(uxFont(13, QFont::Bold));
    painter.setPen(colour);
    // AlignLeading follows the painter's direction, so the text starts beside the warning icon
    // either way.
    painter.setLayoutDirection(layoutDirection());
    painter.drawText(textBox, int(Qt::AlignVCenter | Qt::AlignLeading | Qt::TextSingleLine),
        painter.fontMetrics().elidedText(m_text, Qt::ElideRight, textWidth));
}

void ExpiryAlertBar::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
        m_ink->press(event->position());
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void ExpiryAlertBar::mouseReleaseEvent(QMouseEvent *event)
{
    // Only a press that began on the bar counts. A release outside it clears the flag without
    // emitting, so dragging off cancels the tap.
    if (m_pressed && event->button() == Qt::LeftButton) {
        m_pressed = false;
        if (rect().contains(event->position().toPoint()))
            emit opened();
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void ExpiryAlertBar::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // A key has no position, so the ink starts from the centre.
        m_ink->press(rect().center());
        emit opened();
        // The event stays accepted, as Qt delivers it, so the parent doesn't get the key too.
        return;
    }
    QWidget::keyPressEvent(event);
}
