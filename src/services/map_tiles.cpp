/*
 * Converts between geographic points, Mercator world shares, pixels and tile keys, and loads map
 * tiles from memory, disk or a tile server. want() replaces the queue and pump() starts loads
 * while slots are free. Each load() tries the disk file first, goes to the network if that file is
 * missing or old, and reports through tileReady. Disk reads and decoding run on pool threads that
 * see only a path or bytes; the loader's own state stays outside them. A load can outlive the
 * loader, so it checks a QPointer after each wait before using members.
 */
#include "services/map_tiles.h"

#include "build_info.h"
#include "config.h"
#include "services/capped_download.h"

#include <QCoroFuture>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

#ifndef VELMAR_APP_ID
// Must be a string literal: userAgent() joins it to its neighbours at compile time.
#define VELMAR_APP_ID "app.velmar.staff"
#endif

size_t qHash(const TileKey &key, size_t seed) noexcept
{
    // Hashes the same three fields that operator== compares, as the memory cache, busy set and
    // failure table need.
    return qHashMulti(seed, key.z, key.x, key.y);
}

namespace MapMath {

double wrapLongitude(double longitude)
{
    // NaN or infinity would come out of fmod as NaN and reach the conversion to int in tileAt().
    if (!std::isfinite(longitude))
        return 0;
    double wrapped = std::fmod(longitude + 180.0, 360.0);
    // fmod keeps the sign of its first argument: -190 gives -10 here, then 350, and returns 170.
    if (wrapped < 0)
        wrapped += 360.0;
    return wrapped - 180.0;
}

double clampLatitude(double latitude)
{
    // std::clamp would let NaN through, as it compares false with both bounds.
    if (!std::isfinite(latitude))
        return 0;
    return std::clamp(latitude, -kMaxLatitude, kMaxLatitude);
}

int tileCount(int zoom)
{
    // The cap of 30 keeps the shift inside a 32-bit int; a negative zoom counts as 0 and gives one
    // tile.
    return 1 << std::clamp(zoom, 0, 30);
}

double worldSize(double zoom)
{
    return kTileSize * std::exp2(zoom);
}

QPointF project(GeoPoint point)
{
    const double lon = wrapLongitude(point.longitude);
    const double lat = clampLatitude(point.latitude) * std::numbers::pi / 180.0;
    const double x = (lon + 180.0) / 360.0;
    // At latitude 0 the logarithm is 0 and y is 0.5; at kMaxLatitude it reaches π and y is 0. The
    // clamp below absorbs rounding at the edges.
    const double y = (1.0 - std::log(std::tan(lat) + 1.0 / std::cos(lat)) / std::numbers::pi) / 2.0;
    return { x, std::clamp(y, 0.0, 1.0) };
}

GeoPoint unproject(QPointF world)
{
    const double y = std::clamp(world.y(), 0.0, 1.0);
    const double n = std::numbers::pi * (1.0 - 2.0 * y);
    const double lat = std::atan(std::sinh(n)) * 180.0 / std::numbers::pi;
    // An x of 1.25 gives longitude 270, which wraps to -90, the same place as x = 0.25.
    return { clampLatitude(lat), wrapLongitude(world.x() * 360.0 - 180.0) };
}

QPointF toPixel(GeoPoint point, double zoom)
{
    return project(point) * worldSize(zoom);
}

GeoPoint fromPixel(QPointF pixel, double zoom)
{
    return unproject(pixel / worldSize(zoom));
}

int wrapColumn(int x, int zoom)
{
    const int n = tileCount(zoom);
    // % keeps the sign of x: at zoom 2, column -1 stays -1 and then becomes 3, while column 5
    // becomes 1.
    const int wrapped = x % n;
    return wrapped < 0 ? wrapped + n : wrapped;
}

TileKey tileAt(GeoPoint point, int zoom)
{
    // At zoom 1 there are 2 tiles a side, so latitude 0, longitude 0 projects to (0.5, 0.5) and
    // lands in column 1, row 1.
    const int n = tileCount(zoom);
    const QPointF world = project(point);
    // The south edge (y = 1) and the antimeridian's east side belong to the last row and column.
    const int x = std::min(int(std::floor(world.x() * n)), n - 1);
    const int y = std::min(int(std::floor(world.y() * n)), n - 1);
    return { zoom, wrapColumn(x, zoom), std::max(0, y) };
}

} // namespace MapMath

namespace {

// A null image means no usable file; an image without `fresh` is shown but also fetched again.
struct DiskTile {
    QImage image;
    bool fresh = false;
};

DiskTile readTileFile(const QString &path)
{
    DiskTile tile;
    if (path.isEmpty())
        return tile;
    const QFileInfo info(path);
    if (!info.exists())
        return tile;
    // Files are named .png whatever format the server sent, so a failed PNG read is retried with
    // Qt choosing the format.
    tile.image = QImage(path, "PNG");
    if (tile.image.isNull())
        tile.image = QImage(path);
    // A file dated in the future, as after the clock is set back, has a negative age and counts as
    // stale.
    const qint64 ageMs = info.lastModified().msecsTo(QDateTime::currentDateTime());
    tile.fresh = !tile.image.isNull() && ageMs >= 0 && ageMs < qint64(TileLoader::kFreshForDays) * 24 * 3600 * 1000;
    return tile;
}

// Decodes a downloaded tile and, when it is a picture, keeps the bytes as its file.
QImage decodeAndStore(const QByteArray &bytes, const QString &path)
{
    QImage image;
    image.loadFromData(bytes);
    // Checked before writing, so a rejected body leaves no file behind. Sides of up to 1024 pixels
    // pass.
    if (image.isNull() || image.width() > 4 * MapMath::kTileSize || image.height() > 4 * MapMath::kTileSize)
        return {};
    if (!path.isEmpty()) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        // QSaveFile writes a temporary file and renames it on commit, so a reader does not meet
        // half a tile. If saving fails, the picture is still returned.
        QSaveFile file(path);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(bytes);
            file.commit();
        }
    }
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace

// Inserts use QCache's default cost of 1, so the limit of 192 counts tiles, not bytes.
TileLoader::TileLoader(QNetworkAccessManager *network, QString urlTemplate, QString cacheDir, QObject *parent)
    : QObject(parent)
    , m_network(network)
    , m_template(std::move(urlTemplate))
    , m_cacheDir(std::move(cacheDir))
    , m_memory(192) // tiles (256 KB each decoded); a full-screen map at two zoom levels fits twice
{ }

TileLoader::~TileLoader()
{
    // Replies belong to the shared network manager: stop them rather than let them download for nobody.
    // Queued: an abort finishes the reply at once, and its waiting load must not resume inside this
    // destructor.
    for (const QPointer<QNetworkReply> &reply : std::as_const(m_replies)) {
        if (reply)
            QMetaObject::invokeMethod(reply.data(), &QNetworkReply::abort, Qt::QueuedConnection);
    }
}

QString TileLoader::defaultTemplate()
{
    return QStringLiteral(VELMAR_TILE_URL);
}

QString TileLoader::defaultCacheDir(const QString &urlTemplate)
{
    // The hash covers the whole template, so a changed path or query also gets its own folder.
    const QByteArray server = QCryptographicHash::hash(urlTemplate.toUtf8(), QCryptographicHash::Sha1).toHex().left(12);
    return QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation))
        .filePath(QStringLiteral("map-tiles/") + QString::fromLatin1(server));
}

QByteArray TileLoader::userAgent()
{
    return "VelmarTileView/" + AppConfig::version().toUtf8() + " (" VELMAR_APP_ID ")";
}

QUrl TileLoader::tileUrl(const QString &urlTemplate, TileKey key)
{
    QString text = urlTemplate;
    text.replace(QLatin1String("{z}"), QString::number(key.z));
    text.replace(QLatin1String("{x}"), QString::number(key.x));
    text.replace(QLatin1String("{y}"), QString::number(key.y));
    const QUrl url(text, QUrl::StrictMode);
    return isFetchable(url) ? url : QUrl();
}

bool TileLoader::isFetchable(const QUrl &url)
{
    return url.isValid() && !url.host().isEmpty()
        && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"));
}

bool TileLoader::hasFailed(TileKey key) const
{
    // Expired entries stay in the table; the age test alone ends the wait, and a later successful
    // download removes the entry.
    const auto it = m_failedAt.constFind(key);
    return it != m_failedAt.cend() && QDateTime::currentMSecsSinceEpoch() - *it < kRetryAfterMs;
}

QString TileLoader::filePath(TileKey key) const
{
    // An empty path makes load() skip the disk read and decodeAndStore() skip the write.
    if (m_cacheDir.isEmpty())
        return {};
    return QStringLiteral("%1/%2/%3/%4.png").arg(m_cacheDir).arg(key.z).arg(key.x).arg(key.y);
}

void TileLoader::want(const QList<TileKey> &keys)
{
    m_queue.clear();
    for (const TileKey &key : keys) {
        // A tile in memory is not asked for again, even if it came from an old file, until the
        // cache drops it.
        if (m_memory.contains(key) || m_busy.contains(key) || hasFailed(key))
            continue;
        m_queue.append(key);
    }
    pump();
}

void TileLoader::pump()
{
    while (m_inFlight < kMaxInFlight && !m_queue.isEmpty()) {
        const TileKey key = m_queue.takeFirst();
        // The wanted list may hold a key twice: the first copy is marked busy below and the second
        // is dropped here.
        if (m_memory.contains(key) || m_busy.contains(key))
            continue;
        // Both marks come before load(), whose Settle guard undoes them and may run before spawn()
        // returns.
        m_busy.insert(key);
        ++m_inFlight;
        spawn(load(key), QStringLiteral("map tile"));
    }
}

QCoro::Task<> TileLoader::load(TileKey key)
{
    QPointer<TileLoader> self(this);
    // Gives the slot back on every way out of load(), early returns and exceptions included;
    // without it m_inFlight would stay high and pump() would stall.
    struct Settle {
        QPointer<TileLoader> loader;
        TileKey key;
        ~Settle()
        {
            if (!loader)
                return;
            loader->m_busy.remove(key);
            --loader->m_inFlight;
            // Started from the event loop, so a burst of settles does not recurse.
            QMetaObject::invokeMethod(
                loader.data(),
                [l = loader] {
                    if (l)
                        l->pump();
                },
                Qt::QueuedConnection);
        }
    } settle { self, key };

    const QString path = filePath(key);
    bool haveImage = false;
    if (!path.isEmpty()) {
        QFuture<DiskTile> reading = QtConcurrent::run(readTileFile, path);
        const DiskTile disk = co_await reading;
        if (!self)
            co_return;
        if (!disk.image.isNull()) {
            // The cache owns the new QImage and may delete it on a later insert, so pointers from
            // image() should not be kept.
            m_memory.insert(key, new QImage(disk.image));
            haveImage = true;
            emit tileReady(key);
            if (disk.fresh)
                co_return;
        }
    }

    const QUrl url = tileUrl(m_template, key);
    if (url.isEmpty() || !m_network) {
        // A tile already shown from an old file is not marked as failed; the wait applies only
        // when there is nothing to show.
        if (!haveImage)
            m_failedAt.insert(key, QDateTime::currentMSecsSinceEpoch());
        co_return;
    }

    QNetworkRequest request(url);
    // Built here, not by the API client: no Authorization, no API headers.
    request.setHeader(QNetworkRequest::UserAgentHeader, userAgent());
    request.setTransferTimeout(kTimeoutMs);
    request.setMaximumRedirectsAllowed(3);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // Qt's own HTTP cache is bypassed both ways: the tile files and their age decide what is
    // reused, and a refresh must reach the server.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    ++m_requests;
    // Lives in the coroutine frame, so the callback's reference stays valid while the download is
    // awaited.
    QNetworkReply *sent = nullptr;
    auto download = fetchCapped(*m_network, request, kMaxBytes, [this, &sent](QNetworkReply *reply) {
        sent = reply;
        m_replies.append(reply);
    });
    const CappedReply reply = co_await std::move(download);
    if (!self)
        co_return;
    m_replies.removeAll(sent);

    const int status = reply.status;
    const bool tooLarge = reply.tooLarge;
    const QByteArray bytes = reply.ok() ? reply.body : QByteArray();
    QImage image;
    if (status >= 200 && status <= 299 && !bytes.isEmpty() && bytes.size() <= kMaxBytes) {
        QFuture<QImage> decoding = QtConcurrent::run(decodeAndStore, bytes, path);
        image = co_await decoding;
        if (!self)
            co_return;
    }
    // Covers network errors, bad statuses, oversized bodies and bytes that did not decode alike.
    if (image.isNull()) {
        qDebug().noquote() << "map tile failed:" << url.toString() << status
                           << (tooLarge ? QStringLiteral("too large") : reply.errorString);
        if (!haveImage)
            m_failedAt.insert(key, QDateTime::currentMSecsSinceEpoch());
        co_return;
    }
    m_failedAt.remove(key);
    // Replaces the old picture if one was shown from disk, so one load can emit tileReady twice
    // for its key.
    m_memory.insert(key, new QImage(std::move(image)));
    emit tileReady(key);
}
