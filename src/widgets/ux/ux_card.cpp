/*
 * Draws a rounded box around one content widget, while the box's parent draws the blurred shadow,
 * because that falls outside the box's own rectangle. An event filter on the parent lets it paint
 * itself, then lays a cached nine-piece shadow under the child cards. The filter and the cards
 * measure the shadow with the same shadowRect, so a card must ask its parent to repaint that area
 * when it moves, resizes, shows, hides or changes its raised state. m_onTap decides whether the
 * card takes focus, shows ink and reacts to clicks and keys.
 */
#include "widgets/ux/ux_card.h"

#include "widgets/ux/ux_style.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QHash>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <qdrawutil.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace kit {

namespace {
constexpr qreal kRadius = 20;

struct ShadowLook {
    QRgb color;
    int dy;
    int blur;
};

// A raised shadow reaches 32 - 8 = 24 pixels above the card and 40 below it, against 10 and 14 at
// rest.
ShadowLook shadowLook(bool raised)
{
    return raised ? ShadowLook { 0x240B1D3A, 8, 32 } : ShadowLook { 0x110B1D3A, 2, 12 };
}

// The spread of a blur of radius `blur` beyond the shape, in pixels.
int spread(int blur)
{
    return blur;
}

// Three passes of a box blur of the alpha channel, a close match of a Gaussian.
void blurAlpha(QImage &alpha, int blur)
{
    const double sigma = std::max(1.0, blur / 3.0);
    const int box = std::max(1, int(std::lround(std::sqrt(4.0 * sigma * sigma + 1.0))));
    // The window is 2 * half + 1 pixels, so an even box grows by one: blur 12 gives sigma 4, box
    // 8, half 4 and a window of 9. Three passes then reach 3 * 4 = 12 pixels, just the room that
    // spread keeps.
    const int half = box / 2;
    const int w = alpha.width();
    const int h = alpha.height();
    // Holds a copy of the row or column, because the running sum still needs source values that
    // have already been overwritten.
    std::vector<int> line(size_t(std::max(w, h)));
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < h; ++y) {
            uchar *row = alpha.scanLine(y);
            for (int x = 0; x < w; ++x)
                line[size_t(x)] = row[x];
            // Starts with the window centred on x = -1, so that the first step below slides it to
            // 0. Pixels outside the image count as 0 while the divisor stays the same.
            int sum = 0;
            for (int x = -half - 1; x < half; ++x)
                sum += (x >= 0 && x < w) ? line[size_t(x)] : 0;
            for (int x = 0; x < w; ++x) {
                const int in = x + half;
                const int out = x - half - 1;
                sum += (in < w ? line[size_t(in)] : 0) - (out >= 0 ? line[size_t(out)] : 0);
                row[x] = uchar(sum / (2 * half + 1));
            }
        }
        for (int x = 0; x < w; ++x) {
            for (int y = 0; y < h; ++y)
                line[size_t(y)] = alpha.scanLine(y)[x];
            int sum = 0;
            for (int y = -half - 1; y < half; ++y)
                sum += (y >= 0 && y < h) ? line[size_t(y)] : 0;
            for (int y = 0; y < h; ++y) {
                const int in = y + half;
                const int out = y - half - 1;
                sum += (in < h ? line[size_t(in)] : 0) - (out >= 0 ? line[size_t(out)] : 0);
                alpha.scanLine(y)[x] = uchar(sum / (2 * half + 1));
            }
        }
    }
}

// The shadow of a rounded box as nine pieces: its corners are `margin` square, its edges and middle
// are stretched to the card's size.
struct ShadowPiece {
    QPixmap pixmap;
    int margin = 0;
};

// Renders a piece on first use and keeps it for the rest of the run. The reference points into the
// hash, where a later insert may move entries, so use it before asking for another piece.
const ShadowPiece &shadowPiece(const ShadowLook &look, qreal dpr)
{
    static QHash<QString, ShadowPiece> made;
    // The key leaves out dy, which only shifts where the piece is drawn.
    const QString key = QStringLiteral("%1/%2/%3").arg(look.color).arg(look.blur).arg(dpr);
    auto found = made.constFind(key);
    if (found != made.cend())
        return *found;
    // A corner holds the fade outside the edge, the curve and the fade inside it: 32 + 20 + 32 =
    // 84 for blur 32, giving a side of 169. The one pixel between the corners can then be
    // stretched without distorting the curve.
    const int margin = int(kRadius) + 2 * spread(look.blur);
    const int side = 2 * margin + 1;
    const int pixels = int(std::ceil(side * dpr));
    QImage alpha(pixels, pixels, QImage::Format_Alpha8);
    alpha.fill(0);
    {
        QPainter painter(&alpha);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(dpr, dpr);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        const qreal inset = spread(look.blur);
        painter.drawRoundedRect(QRectF(inset, inset, side - 2 * inset, side - 2 * inset), kRadius, kRadius);
    }
    blurAlpha(alpha, int(std::lround(look.blur * dpr)));
    QImage tinted(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    tinted.fill(Qt::transparent);
    {
        QPainter painter(&tinted);
        painter.drawImage(0, 0, alpha);
        // SourceIn keeps the blurred alpha as a mask for the colour, whose own alpha scales it
        // down further.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(tinted.rect(), QColor::fromRgba(look.color));
    }
    QPixmap pixmap = QPixmap::fromImage(tinted);
    pixmap.setDevicePixelRatio(dpr);
    return *made.insert(key, ShadowPiece { pixmap, margin });
}
} // namespace

// Paints the shadows of a widget's cards under them: after the widget's own painting, before its
// children. One per parent of cards.
class UxCardShadows : public QObject
{
public:
    static void attach(QWidget *parent)
    {
        if (!parent)
            return;
        // Not findChild: without a meta-object of its own this class would match any child there.
        const QObjectList &children = parent->children();
        if (std::none_of(children.cbegin(), children.cend(),
                [](const QObject *child) { return dynamic_cast<const UxCardShadows *>(child) != nullptr; }))
            new UxCardShadows(parent);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The sendEvent below comes back through this filter, and m_painting lets that inner
        // delivery reach the widget. Without it the call would recurse without end.
        if (event->type() != QEvent::Paint || m_painting || watched != parent())
            return false;
        auto *widget = static_cast<QWidget *>(watched);
        // The widget paints itself first (a card inside a card fills its box), then the shadows go on
        // top of that and under the children, which Qt paints afterwards.
        m_painting = true;
        QCoreApplication::sendEvent(widget, event);
        m_painting = false;
        const QRegion region = static_cast<QPaintEvent *>(event)->region();
        QPainter painter(widget);
        painter.setClipRegion(region);
        for (QObject *child : widget->children()) {
            auto *card = qobject_cast<UxCard *>(child);
            if (!card || card->isHidden())
                continue;
            const QRect area = card->shadowRect(card->geometry());
            if (!region.intersects(area))
                continue;
            const ShadowLook look = shadowLook(card->raised());
            const ShadowPiece &piece = shadowPiece(look, widget->devicePixelRatioF());
            // A card smaller than two corners gets its corners squeezed to fit.
            const int across = std::min({ piece.margin, area.width() / 2, area.height() / 2 });
            // The source corners keep their full size while the drawn ones shrink: a raised card
            // of 100 by 60 has an area of 164 by 124, so across is min(84, 82, 62) = 62.
            const QMargins source(piece.margin, piece.margin, piece.margin, piece.margin);
            // The piece is solid under the card; a card that lets its page show through would show it.
            painter.save();
            if (card->fillColor().alpha() < 255) {
                QPainterPath outside;
                outside.addRect(QRectF(area));
                // Under the path's default odd-even rule the overlap counts as outside, so the
                // clip is the shadow area with a hole where the card lies.
                outside.addRoundedRect(QRectF(card->geometry()), kRadius, kRadius);
                painter.setClipPath(outside, Qt::IntersectClip);
            }
            qDrawBorderPixmap(&painter, area, QMargins(across, across, across, across), piece.pixmap,
                QRect(QPoint(0, 0), piece.pixmap.deviceIndependentSize().toSize()), source);
            painter.restore();
        }
        // The widget has already handled this event; passing it on would paint the widget again,
        // over the shadows.
        return true;
    }

private:
    explicit UxCardShadows(QWidget *parent) : QObject(parent) { parent->installEventFilter(this); }

    bool m_painting = false;
};

UxCard::UxCard(QWidget *child, QMargins padding, std::optional<QColor> color, std::optional<QColor> borderColor,
    bool raised, Action onTap, QWidget *parent)
    : QWidget(parent)
    , m_layout(new QVBoxLayout(this))
    , m_color(std::move(color))
    , m_borderColor(std::move(borderColor))
    , m_raised(raised)
    , m_ink(new UxInk(this))
{
    m_layout->setContentsMargins(padding);
    m_layout->setSpacing(0);
    setChild(child);
    // The base constructor cannot reach the event() override, so the parent passed in is attached
    // here and later ones in event().
    UxCardShadows::attach(parentWidget());
    setOnTap(std::move(onTap));
}

// The old content goes through deleteLater, so it may still be running a handler that replaces it.
// Null leaves the card empty.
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
    if (raised == m_raised)
        return;
    // Taken before m_raised changes, because shadowRect reads it; the union then covers the old
    // shadow and the new one.
    const QRect before = shadowRect(geometry());
    m_raised = raised;
    if (QWidget *parent = parentWidget(); parent && isVisible())
        parent->update(before.united(shadowRect(geometry())));
}

void UxCard::setOnTap(Action onTap)
{
    m_onTap = std::move(onTap);
    setFocusPolicy(m_onTap ? Qt::StrongFocus : Qt::NoFocus);
    setCursor(m_onTap ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
}

QRect UxCard::shadowRect(const QRect &geometry) const
{
    const ShadowLook look = shadowLook(m_raised);
    const int out = spread(look.blur);
    return geometry.translated(0, look.dy).adjusted(-out, -out, out, out);
}

// Tests the parent's visibility and not the card's, so that hideEvent can still erase the shadow
// of a card already hidden.
void UxCard::repaintShadow(const QRect &geometry)
{
    if (QWidget *parent = parentWidget(); parent && parent->isVisible())
        parent->update(shadowRect(geometry));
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
    // The half-pixel inset puts the 1-pixel pen on whole pixels, sharp and inside the widget.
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
    // Cleared before the action runs, so an action that opens a nested event loop finds no press
    // left over. A release outside the card cancels the tap.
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

void UxCard::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    // The old place needs its own repaint: Qt refreshes only the rectangles the card itself
    // covers, so the shadow around them would stay behind.
    repaintShadow(QRect(event->oldPos(), size()));
    repaintShadow(geometry());
}

void UxCard::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    repaintShadow(QRect(pos(), event->oldSize()));
    repaintShadow(geometry());
}

void UxCard::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    repaintShadow(geometry());
}

void UxCard::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    repaintShadow(geometry());
}

bool UxCard::event(QEvent *event)
{
    if (event->type() == QEvent::ParentChange)
        UxCardShadows::attach(parentWidget());
    return QWidget::event(event);
}

} // namespace kit
