/*
 * Draws a map of tiles and turns mouse, wheel, key and pinch input into camera moves. The camera
 * is m_center, a share of the world's width and height that does not depend on the zoom, and
 * m_zoom, which may be fractional. Camera changes end in cameraMoved(), which asks the loader for
 * the visible tiles, repaints and emits the signal. When a tile arrives its time is noted in
 * m_arrivedAt, and painting derives the tile's fade from it.
 */
#include "widgets/map/map_tile_view.h"

#include "theme/icons.h"
#include "widgets/ux/ux_style.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextOption>
#include <QToolButton>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

using namespace kit;

namespace {

constexpr QRgb kNoTile = 0xFFE0E0E0;
constexpr int kTapSlop = 5;
constexpr int kKeyPan = 80;
// How many coarser levels may stand in for a tile that has not arrived.
constexpr int kFallbackLevels = 4;

// floor() rather than truncation brings negative values into range too: -0.25 becomes 0.75 and
// 1.25 becomes 0.25, so a pan past the world's side comes back on the other.
double wrapShare(double x)
{
    return x - std::floor(x);
}

} // namespace

MapTileView::MapTileView(QNetworkAccessManager *network, QString tileUrl, QString cacheDir, QWidget *parent)
    : QWidget(parent)
{
    // The address is settled first because the default cache folder is derived from it.
    if (tileUrl.isEmpty())
        tileUrl = TileLoader::defaultTemplate();
    if (cacheDir.isEmpty())
        cacheDir = TileLoader::defaultCacheDir(tileUrl);
    m_loader = new TileLoader(network, tileUrl, cacheDir, this);
    m_clock.start();
    // Set directly, without cameraMoved(), so no tile is asked for until the first resize or
    // camera change.
    m_center = MapMath::project({ 33.5138, 36.2765 });

    setObjectName(QStringLiteral("mapView"));
    // The earth is not mirrored for right-to-left text.
    setLayoutDirection(Qt::LeftToRight);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::OpenHandCursor);
    // Qt no longer clears the background, so paintEvent() has to fill the whole widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAccessibleName(QStringLiteral("الخريطة"));

    auto makeButton = [this](const QString &name, const QString &icon, const QString &tip, double levels) {
        auto *button = new QToolButton(this);
        button->setObjectName(name);
        button->setIcon(Icons::icon(icon, QColor::fromRgba(UxColors::navy), 20));
        button->setIconSize({ 20, 20 });
        button->setFixedSize(34, 34);
        uxSetPlainToolTip(button, tip);
        button->setAccessibleName(tip);
        button->setCursor(Qt::PointingHandCursor);
        // Clicking a button leaves the keyboard focus where it was, so the arrow keys go on
        // panning.
        button->setFocusPolicy(Qt::NoFocus);
        button->setStyleSheet(
            QStringLiteral("QToolButton { background: rgba(255,255,255,235); border: 1px solid #C9CED8;"
                           " border-radius: 8px; } QToolButton:hover { background: #F1F3F7; }"));
        connect(button, &QToolButton::clicked, this, [this, levels] { zoomBy(levels); });
        return button;
    };
    m_zoomIn = makeButton(QStringLiteral("mapZoomIn"), QStringLiteral("add"), QStringLiteral("تكبير"), 1);
    m_zoomOut = makeButton(QStringLiteral("mapZoomOut"), QStringLiteral("remove"), QStringLiteral("تصغير"), -1);

    // A single shot of 16 ms, about 60 repaints a second. paintEvent() starts it again while a
    // tile is fading, so it stops by itself.
    m_fadeTimer.setSingleShot(true);
    m_fadeTimer.setInterval(16);
    connect(&m_fadeTimer, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    // The arrival time is stored before the repaint, since a tile without one is drawn opaque at
    // once.
    connect(m_loader, &TileLoader::tileReady, this, [this](TileKey key) {
        m_arrivedAt.insert(key, m_clock.elapsed());
        update();
        emit tilesChanged();
    });
}

MapTileView::~MapTileView() = default;

void MapTileView::setCamera(GeoPoint center, double zoom)
{
    m_center = MapMath::project(center);
    // NaN would pass through the clamp, as its comparisons are false, so a zoom that is not finite
    // is replaced first.
    m_zoom = std::clamp(std::isfinite(zoom) ? zoom : 11.0, kMinZoom, kMaxZoom);
    cameraMoved();
}

GeoPoint MapTileView::center() const
{
    return MapMath::unproject(m_center);
}

// The centre in world pixels at any zoom; the tile code asks for the whole tile level instead of
// the camera's own zoom.
QPointF MapTileView::centerPixel(double zoom) const
{
    return m_center * MapMath::worldSize(zoom);
}

// Keeps the place under the anchor still. With the centre at 0.5 of a 1,000 px world and the
// anchor 100 px right of the middle, the anchor shows 0.6. One level closer the world is 2,000 px,
// so the centre becomes 0.6 - 0.05 = 0.55.
void MapTileView::zoomBy(double levels, std::optional<QPointF> anchor)
{
    const QPointF middle = QRectF(rect()).center();
    const QPointF at = anchor.value_or(middle);
    const QPointF share = (centerPixel(m_zoom) + (at - middle)) / MapMath::worldSize(m_zoom);
    const double zoom = std::clamp(m_zoom + levels, kMinZoom, kMaxZoom);
    // At a zoom limit nothing has changed, so no tiles are asked for and no signal goes out.
    if (zoom == m_zoom)
        return;
    m_zoom = zoom;
    const QPointF center = share - (at - middle) / MapMath::worldSize(m_zoom);
    // Columns go round the world, while rows end at its top and bottom edges.
    m_center = { wrapShare(center.x()), std::clamp(center.y(), 0.0, 1.0) };
    cameraMoved();
}

// The centre moves against the drag: pulling the map to the right brings the centre to the left.
void MapTileView::dragBy(QPointF pixels)
{
    const QPointF center = (centerPixel(m_zoom) - pixels) / MapMath::worldSize(m_zoom);
    m_center = { wrapShare(center.x()), std::clamp(center.y(), 0.0, 1.0) };
    cameraMoved();
}

void MapTileView::setPin(std::optional<GeoPoint> pin)
{
    m_pin = pin;
    update();
}

GeoPoint MapTileView::placeAt(QPointF position) const
{
    const QPointF middle = QRectF(rect()).center();
    return MapMath::fromPixel(centerPixel(m_zoom) + (position - middle), m_zoom);
}

// The inverse of placeAt(), apart from the choice of copy: on a 1,000 px world, a place 900 px to
// the right of the centre is reported 100 px to its left.
QPointF MapTileView::positionOf(GeoPoint place) const
{
    const double world = MapMath::worldSize(m_zoom);
    QPointF delta = MapMath::toPixel(place, m_zoom) - centerPixel(m_zoom);
    // The copy of the world nearest to the centre.
    delta.setX(delta.x() - world * std::round(delta.x() / world));
    return QRectF(rect()).center() + delta;
}

// Zoom 12.4 uses level 12 tiles enlarged and 12.6 uses level 13 tiles reduced. Beyond the deepest
// native level its tiles are enlarged further.
int MapTileView::tileZoom() const
{
    return std::clamp(int(std::lround(m_zoom)), 0, MapMath::kMaxNativeZoom);
}

// Lists the tiles under the view from the middle outwards, so the loader is given the central ones
// first.
QList<TileKey> MapTileView::visibleTiles() const
{
    const int z = tileZoom();
    const int n = MapMath::tileCount(z);
    const double scale = std::exp2(m_zoom - z);
    const QPointF c = centerPixel(z);
    // Half the view in pixels of level z: 800 px of widget at scale 1.25 cover 640 px, so halfW is
    // 320.
    const double halfW = width() / 2.0 / scale;
    const double halfH = height() / 2.0 / scale;
    const int x0 = int(std::floor((c.x() - halfW) / MapMath::kTileSize));
    const int x1 = int(std::floor((c.x() + halfW) / MapMath::kTileSize));
    // Rows are cut at the world's edges. Columns are not, since wrapColumn() brings them back into
    // range.
    const int y0 = std::max(0, int(std::floor((c.y() - halfH) / MapMath::kTileSize)));
    const int y1 = std::min(n - 1, int(std::floor((c.y() + halfH) / MapMath::kTileSize)));

    struct Near {
        double distance;
        TileKey key;
    };
    QList<Near> found;
    QSet<TileKey> seen;
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            const TileKey key { z, MapMath::wrapColumn(x, z), y };
            // A view wider than the world meets the same column more than once; one entry is
            // enough for the loader.
            if (seen.contains(key))
                continue;
            seen.insert(key);
            const double dx = (x + 0.5) * MapMath::kTileSize - c.x();
            const double dy = (y + 0.5) * MapMath::kTileSize - c.y();
            found.append({ dx * dx + dy * dy, key });
        }
    }
    // Squared distances give the same order without a root, and the stable sort keeps equal ones
    // in row order.
    std::stable_sort(found.begin(), found.end(), [](const Near &a, const Near &b) { return a.distance < b.distance; });
    QList<TileKey> keys;
    keys.reserve(found.size());
    for (const Near &near : found)
        keys.append(near.key);
    return keys;
}

// A tile is settled when it has failed, or when it is in memory and its fade is over. One missing
// tile that may still arrive makes the whole view unsettled.
bool MapTileView::isSettled() const
{
    const qint64 now = m_clock.elapsed();
    for (const TileKey &key : visibleTiles()) {
        if (m_loader->image(key)) {
            const auto arrived = m_arrivedAt.constFind(key);
            if (arrived != m_arrivedAt.cend() && now - *arrived < m_fadeMs)
                return false;
            continue;
        }
        if (!m_loader->hasFailed(key))
            return false;
    }
    return true;
}

void MapTileView::cameraMoved()
{
    m_loader->want(visibleTiles());
    update();
    emit cameraChanged();
}

// A new size shows other tiles even though the centre and zoom stay, so it counts as a camera move
// and emits cameraChanged too.
void MapTileView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeButtons();
    cameraMoved();
}

void MapTileView::placeButtons()
{
    const int margin = 10;
    // In a 400 px wide view both 34 px buttons start at x = 356, the lower one at y = 50.
    m_zoomIn->move(width() - margin - m_zoomIn->width(), margin);
    m_zoomOut->move(width() - margin - m_zoomOut->width(), margin + m_zoomIn->height() + 6);
}

// True once the tile is drawn fully opaque. It returns false both for a fading tile and for one
// not in memory, and the caller tells them apart.
bool MapTileView::drawTile(QPainter &painter, TileKey key, const QRectF &target, qint64 now)
{
    const QImage *own = m_loader->image(key);
    double opacity = 1.0;
    if (own) {
        const auto arrived = m_arrivedAt.constFind(key);
        // A fade time of zero leaves the tile opaque and avoids the division.
        if (arrived != m_arrivedAt.cend() && m_fadeMs > 0)
            opacity = std::clamp(double(now - *arrived) / m_fadeMs, 0.0, 1.0);
    }
    if (!own || opacity < 1.0) {
        // A coarser tile in memory, enlarged, until this one is there.
        for (int up = 1; up <= kFallbackLevels && key.z - up >= 0; ++up) {
            const TileKey parent { key.z - up, key.x >> up, key.y >> up };
            const QImage *image = m_loader->image(parent);
            // A gap in one level does not end the search; the next coarser one is tried. The first
            // image found is the sharpest available.
            if (!image)
                continue;
            // The low bits of the key pick the part of the parent. For column 13 two levels up,
            // the parent is column 3 and 13 & 3 = 1, so the second quarter of its width is drawn.
            const int mask = (1 << up) - 1;
            const double part = double(image->width()) / (1 << up);
            const QRectF source((key.x & mask) * part, (key.y & mask) * part, part, part);
            painter.drawImage(target, *image, source);
            break;
        }
    }
    if (!own)
        return false;
    painter.setOpacity(opacity);
    painter.drawImage(target, *own);
    // The painter is shared with the tiles and overlays drawn next.
    painter.setOpacity(1.0);
    return opacity >= 1.0;
}

void MapTileView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgba(kNoTile));
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);

    // The same range as in visibleTiles(), but repeated columns are kept: x gives the place on
    // screen and the wrapped column picks the image, so a wide view shows the world side by side.
    const int z = tileZoom();
    const int n = MapMath::tileCount(z);
    const double scale = std::exp2(m_zoom - z);
    const QPointF c = centerPixel(z);
    const QPointF middle = QRectF(rect()).center();
    const double halfW = width() / 2.0 / scale;
    const double halfH = height() / 2.0 / scale;
    const int x0 = int(std::floor((c.x() - halfW) / MapMath::kTileSize));
    const int x1 = int(std::floor((c.x() + halfW) / MapMath::kTileSize));
    const int y0 = std::max(0, int(std::floor((c.y() - halfH) / MapMath::kTileSize)));
    const int y1 = std::min(n - 1, int(std::floor((c.y() + halfH) / MapMath::kTileSize)));
    const qint64 now = m_clock.elapsed();
    bool fading = false;
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            // Whole-pixel edges shared by neighbours: no seams, no blur at whole zooms.
            const double left = std::round(middle.x() + (x * MapMath::kTileSize - c.x()) * scale);
            const double top = std::round(middle.y() + (y * MapMath::kTileSize - c.y()) * scale);
            const double right = std::round(middle.x() + ((x + 1) * MapMath::kTileSize - c.x()) * scale);
            const double bottom = std::round(middle.y() + ((y + 1) * MapMath::kTileSize - c.y()) * scale);
            const TileKey key { z, MapMath::wrapColumn(x, z), y };
            // Tiles not in memory do not keep the timer running; their arrival triggers a repaint
            // of its own.
            if (!drawTile(painter, key, QRectF(QPointF(left, top), QPointF(right, bottom)), now)
                && m_loader->image(key))
                fading = true;
        }
    }
    if (fading && !m_fadeTimer.isActive())
        m_fadeTimer.start();

    // The order matters: the pin lies over the tiles, the attribution over the pin, and the
    // corners cut off whatever reaches them.
    drawPin(painter);
    drawAttribution(painter);
    drawCorners(painter);
}

// The corners are painted over rather than clipped, so they blend in where the surface behind the
// map has the palette's base colour.
void MapTileView::drawCorners(QPainter &painter)
{
    if (m_cornerRadius <= 0)
        return;
    QPainterPath outside;
    outside.addRect(QRectF(rect()));
    QPainterPath inside;
    inside.addRoundedRect(QRectF(rect()), m_cornerRadius, m_cornerRadius);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.fillPath(outside.subtracted(inside), palette().color(QPalette::Base));
}

void MapTileView::drawPin(QPainter &painter)
{
    if (!m_pin)
        return;
    const QPointF at = positionOf(*m_pin);
    // The glyph's tip sits on the place itself, so the pin points where the map was clicked.
    const int size = 36;
    const QPixmap pin
        = Icons::pixmap(QStringLiteral("location_on"), QColor::fromRgba(UxColors::gold), size, devicePixelRatioF());
    const QPixmap outline
        = Icons::pixmap(QStringLiteral("location_on"), QColor::fromRgba(UxColors::navy), size + 4, devicePixelRatioF());
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 60));
    painter.drawEllipse(at, 5.0, 2.5);
    const double tip = 22.0 / 24.0; // the tip of the location glyph, as a share of its height
    // The 40 px outline starts about 36.7 px above the place and the 36 px glyph 34 px above it,
    // which leaves a navy rim around the gold.
    painter.drawPixmap(QPointF(at.x() - (size + 4) / 2.0, at.y() - (size + 4) * tip), outline);
    painter.drawPixmap(QPointF(at.x() - size / 2.0, at.y() - size * tip - 1), pin);
}

void MapTileView::drawAttribution(QPainter &painter)
{
    const QString text = QString::fromUtf8(kAttribution);
    const QFont font = uxFont(11);
    const QFontMetrics metrics(font);
    const int padX = 6;
    const QSize box(metrics.horizontalAdvance(text) + 2 * padX, metrics.height() + 2);
    const QRect area(width() - box.width(), height() - box.height(), box.width(), box.height());
    painter.setOpacity(1.0);
    painter.fillRect(area, QColor(255, 255, 255, 215));
    painter.setFont(font);
    painter.setPen(QColor(0xFF333333));
    // Latin text: laid out left to right whatever the application's direction.
    QTextOption option(Qt::AlignCenter);
    option.setTextDirection(Qt::LeftToRight);
    painter.drawText(QRectF(area), text, option);
}

// A set m_pressAt means that a left press is under way. Other buttons go to the base class, which
// ignores them so that a parent can take them.
void MapTileView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    m_pressAt = event->position();
    m_lastDrag = event->position();
    m_dragging = false;
}

void MapTileView::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressAt || !(event->buttons() & Qt::LeftButton))
        return;
    // The distance is the sum of both axes, so 3 px across and 3 px down already start a drag.
    // m_lastDrag is still the press then, so the first step includes those pixels and the map
    // stays under the cursor.
    if (!m_dragging && (event->position() - *m_pressAt).manhattanLength() > kTapSlop) {
        m_dragging = true;
        setCursor(Qt::ClosedHandCursor);
    }
    if (m_dragging) {
        dragBy(event->position() - m_lastDrag);
        m_lastDrag = event->position();
    }
}

void MapTileView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_pressAt) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // Read before the state is reset. A press that never became a drag is a tap.
    const bool tap = !m_dragging;
    m_pressAt.reset();
    m_dragging = false;
    setCursor(Qt::OpenHandCursor);
    if (tap)
        emit tapped(placeAt(event->position()));
}

// Qt sends this in place of the second press, so m_pressAt stays empty and the release that
// follows gives no second tap.
void MapTileView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        zoomBy(1, event->position());
}

void MapTileView::wheelEvent(QWheelEvent *event)
{
    // A usual wheel notch is 120 and moves one level, while finer devices give fractions: 30 moves
    // a quarter. A purely horizontal turn is left to the parent.
    const int steps = event->angleDelta().y();
    if (steps == 0) {
        event->ignore();
        return;
    }
    zoomBy(steps / 120.0, event->position());
    event->accept();
}

void MapTileView::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Left:
        // The keys move the view, so the map is dragged the opposite way: Left pulls it 80 px to
        // the right.
        dragBy({ kKeyPan, 0 });
        break;
    case Qt::Key_Right:
        dragBy({ -kKeyPan, 0 });
        break;
    case Qt::Key_Up:
        dragBy({ 0, kKeyPan });
        break;
    case Qt::Key_Down:
        dragBy({ 0, -kKeyPan });
        break;
    case Qt::Key_Plus:
    // On many keyboards plus is Shift and the equals key, so both zoom in.
    case Qt::Key_Equal:
        zoomBy(1);
        break;
    case Qt::Key_Minus:
        zoomBy(-1);
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

bool MapTileView::event(QEvent *event)
{
    if (event->type() == QEvent::NativeGesture) {
        auto *gesture = static_cast<QNativeGestureEvent *>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            // The gesture's value is a relative change of scale, and the logarithm turns it into
            // levels: 1.0 doubles the scale and gives one level, 0.5 gives about 0.58.
            zoomBy(std::log2(1.0 + gesture->value()), gesture->position());
            return true;
        }
    }
    return QWidget::event(event);
}
