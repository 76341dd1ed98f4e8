#pragma once

#include "services/map_tiles.h"

#include <QElapsedTimer>
#include <QHash>
#include <QPointF>
#include <QTimer>
#include <QWidget>

#include <optional>

class QNetworkAccessManager;
class QToolButton;

// A pannable, zoomable map of OpenStreetMap raster tiles: drag to pan, wheel, double click, the + and −
// buttons or the keyboard to zoom; a click without a drag reports the clicked place. Light grey shows
// where tiles have not arrived (a coarser tile already in memory stands in, enlarged). The tile server's
// attribution is always drawn in the corner. The map is drawn as the earth is, never mirrored by the
// right-to-left layout.
class MapTileView : public QWidget
{
    Q_OBJECT

public:
    static constexpr double kMinZoom = 0;
    static constexpr double kMaxZoom = 20;
    static constexpr const char *kAttribution = "© OpenStreetMap contributors";

    // An empty `tileUrl` takes the build's tile address; an empty `cacheDir` the user's cache folder for
    // that server.
    explicit MapTileView(
        QNetworkAccessManager *network, QString tileUrl = {}, QString cacheDir = {}, QWidget *parent = nullptr);
    ~MapTileView() override;

    void setCamera(GeoPoint center, double zoom);
    GeoPoint center() const;
    double zoom() const { return m_zoom; }
    // Zooms by `levels` (may be fractional), keeping the place under `anchor` where it is (the centre
    // when none).
    void zoomBy(double levels, std::optional<QPointF> anchor = std::nullopt);
    // Moves the map's content by `pixels` the way a drag does: the earth follows the pointer.
    void dragBy(QPointF pixels);

    void setPin(std::optional<GeoPoint> pin);
    std::optional<GeoPoint> pin() const { return m_pin; }

    // The place under a point of the widget, and the widget point of a place (the nearest copy of the world).
    GeoPoint placeAt(QPointF position) const;
    QPointF positionOf(GeoPoint place) const;

    // The integer zoom of the tiles drawn now, and the tiles the view covers, nearest to the centre first.
    int tileZoom() const;
    QList<TileKey> visibleTiles() const;
    // Every visible tile is drawn from its own image, or has failed, and no tile is still fading in.
    bool isSettled() const;
    TileLoader &loader() { return *m_loader; }
    // How long a newly arrived tile takes to fade in (tests set 0).
    void setFadeDuration(int ms) { m_fadeMs = ms; }
    // Rounds the corners, painting outside them in the surface colour of the look.
    void setCornerRadius(int radius)
    {
        m_cornerRadius = radius;
        update();
    }

    QSize sizeHint() const override { return { 480, 360 }; }
    QSize minimumSizeHint() const override { return { 160, 120 }; }

signals:
    void tapped(GeoPoint place);
    void cameraChanged();
    // Emitted when a tile arrives and the visible map may have become settled.
    void tilesChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool event(QEvent *event) override;

private:
    void cameraMoved();
    void placeButtons();
    // The centre's pixel in the world image of `zoom`.
    QPointF centerPixel(double zoom) const;
    bool drawTile(QPainter &painter, TileKey key, const QRectF &target, qint64 now);
    void drawPin(QPainter &painter);
    void drawAttribution(QPainter &painter);
    void drawCorners(QPainter &painter);

    TileLoader *m_loader;
    QPointF m_center; // share of the world (x wraps, y within 0..1)
    double m_zoom = 11;
    std::optional<GeoPoint> m_pin;
    QToolButton *m_zoomIn;
    QToolButton *m_zoomOut;
    std::optional<QPointF> m_pressAt;
    QPointF m_lastDrag;
    bool m_dragging = false;
    QElapsedTimer m_clock;
    QHash<TileKey, qint64> m_arrivedAt;
    int m_fadeMs = 100;
    int m_cornerRadius = 0;
    QTimer m_fadeTimer;
};
