#pragma once

// The arithmetic of the web map (spherical Mercator, 256-pixel tiles addressed by zoom, column and row)
// and the loader of OpenStreetMap raster tiles with its disk cache.

#include "utils/async.h"

#include <QCache>
#include <QCoroTask>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;

// A place on the earth in degrees.
struct GeoPoint {
    double latitude = 0;
    double longitude = 0;
    friend bool operator==(const GeoPoint &, const GeoPoint &) = default;
};

// One tile: zoom level, column (0 at 180° W) and row (0 at the north edge).
struct TileKey {
    int z = 0;
    int x = 0;
    int y = 0;
    friend bool operator==(const TileKey &, const TileKey &) = default;
};
size_t qHash(const TileKey &key, size_t seed = 0) noexcept;

namespace MapMath {
constexpr int kTileSize = 256;
// Where the square Mercator world ends; the poles themselves cannot be drawn.
constexpr double kMaxLatitude = 85.05112877980659;
constexpr int kMaxNativeZoom = 19;

// Into [-180, 180): 190 gives -170, -180 stays, 180 gives -180.
double wrapLongitude(double longitude);
double clampLatitude(double latitude);
// Tiles per side at an integer zoom (2^z).
int tileCount(int zoom);
// Pixels per side of the whole world at a zoom (256 · 2^zoom); fractional zooms are allowed.
double worldSize(double zoom);

// The point as a share of the world: x from 0 (180° W) to 1 (180° E), y from 0 (north edge) to 1
// (south edge). Longitudes are wrapped and latitudes clamped first.
QPointF project(GeoPoint point);
// The inverse: x is wrapped into the world, y clamped to it.
GeoPoint unproject(QPointF world);

// The point's pixel in the world image at a zoom, and back.
QPointF toPixel(GeoPoint point, double zoom);
GeoPoint fromPixel(QPointF pixel, double zoom);

// A column outside 0 .. 2^z − 1 names the same column one or more worlds away.
int wrapColumn(int x, int zoom);
// The tile holding a point at an integer zoom.
TileKey tileAt(GeoPoint point, int zoom);
} // namespace MapMath

// Raster tiles of one tile server, fetched through the program's network manager and kept decoded in
// memory and as files in a disk cache. Only http(s) addresses are fetched, at most kMaxBytes a tile,
// never with the Authorization header (tile servers are not ours), always with the program's own
// User-Agent, as the tile servers' usage policy asks.
//
// The view tells the loader which tiles it wants, most wanted first (`want`); tiles arrive through
// `tileReady`. A tile file younger than kFreshForDays is used without asking the server; an older one
// is shown at once and fetched again behind it.
class TileLoader : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 kMaxBytes = 512 * 1024;
    static constexpr int kMaxInFlight = 4;
    static constexpr int kFreshForDays = 7;
    static constexpr int kTimeoutMs = 15000;
    // A tile that failed is not asked for again sooner than this.
    static constexpr qint64 kRetryAfterMs = 30000;

    // `urlTemplate` holds "{z}", "{x}" and "{y}"; an empty `cacheDir` keeps no files. A null network
    // fetches nothing.
    TileLoader(QNetworkAccessManager *network, QString urlTemplate, QString cacheDir, QObject *parent = nullptr);
    ~TileLoader() override;

    // The tile address set when the program was built (CMake cache variable VELMAR_TILE_URL).
    static QString defaultTemplate();
    // A folder under the user's cache location, one per tile server.
    static QString defaultCacheDir(const QString &urlTemplate);
    // The component's name and, in parentheses, the application's identifier and version.
    static QByteArray userAgent();
    // The tile's address; invalid when the template does not give an http(s) address with a host.
    static QUrl tileUrl(const QString &urlTemplate, TileKey key);
    static bool isFetchable(const QUrl &url);

    QString urlTemplate() const { return m_template; }
    QString cacheDir() const { return m_cacheDir; }
    // The tile decoded in memory, or none.
    const QImage *image(TileKey key) const { return m_memory.object(key); }
    // The tiles to show now, most wanted first. Queued tiles no longer wanted are dropped; tiles
    // already on their way still arrive.
    void want(const QList<TileKey> &keys);
    bool isLoading() const { return m_inFlight > 0 || !m_queue.isEmpty(); }
    // Requests sent to the tile server so far.
    int requestsSent() const { return m_requests; }
    // Whether the tile failed lately and is waiting before another try.
    bool hasFailed(TileKey key) const;

signals:
    void tileReady(TileKey key);

private:
    void pump();
    QCoro::Task<> load(TileKey key);
    QString filePath(TileKey key) const;

    QPointer<QNetworkAccessManager> m_network;
    QString m_template;
    QString m_cacheDir;
    QCache<TileKey, QImage> m_memory;
    QList<TileKey> m_queue;
    QSet<TileKey> m_busy;
    QHash<TileKey, qint64> m_failedAt;
    QList<QPointer<QNetworkReply>> m_replies;
    int m_inFlight = 0;
    int m_requests = 0;
};
