/*
 * Downloads pictures for an ApiClient, decodes them on a pool thread and keeps them in a memory
 * cache. load() answers from the cache, joins a fetch already running for the same address, or
 * starts a new one. fetch() checks the address, waits for one of kMaxInFlight slots, downloads,
 * frees the slot and only then decodes. Slots are handed over through m_active and m_parked, so
 * changes to fetch() and releaseSlot() must be made together.
 */
#include "services/media_loader.h"

#include "data/api_client.h"
#include "data/api_exception.h"
#include "services/capped_download.h"

#include <QBuffer>
#include <QCoroFuture>
#include <QImageReader>
#include <QNetworkReply>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

namespace {

int effectivePort(const QUrl &url)
{
    // An explicit port wins over the default, so an https address without a port matches one that
    // spells out 443.
    return url.port(url.scheme() == QLatin1String("https") ? 443 : 80);
}

QImage decodePicture(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // A small file may still claim a huge canvas: read it scaled when it is larger than we keep.
    const QSize size = reader.size();
    // Decoding straight to the smaller size avoids allocating the full canvas: 4000 x 3000 is read
    // as 1024 x 768.
    if (size.isValid() && std::max(size.width(), size.height()) > MediaLoader::kMaxEdge)
        reader.setScaledSize(size.scaled(MediaLoader::kMaxEdge, MediaLoader::kMaxEdge, Qt::KeepAspectRatio));
    QImage image = reader.read();
    // Catches formats that do not report a size up front or do not scale while reading.
    if (!image.isNull() && std::max(image.width(), image.height()) > MediaLoader::kMaxEdge)
        image
            = image.scaled(MediaLoader::kMaxEdge, MediaLoader::kMaxEdge, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

} // namespace

MediaLoader::MediaLoader(ApiClient &api) : QObject(&api), m_api(api), m_cache(64 * 1024) // kilobytes
{
    // of() finds the loader by this name; if the two differ, each call would create another
    // loader.
    setObjectName(QStringLiteral("mediaLoader"));
}

MediaLoader &MediaLoader::of(ApiClient &api)
{
    if (auto *existing = api.findChild<MediaLoader *>(QStringLiteral("mediaLoader"), Qt::FindDirectChildrenOnly))
        return *existing;
    return *new MediaLoader(api);
}

bool MediaLoader::isFetchable(const QUrl &url)
{
    return url.isValid() && !url.host().isEmpty()
        && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}

bool MediaLoader::isApiOrigin(const QUrl &url) const
{
    const QUrl api(m_api.baseUrl());
    return url.scheme() == api.scheme() && url.host().compare(api.host(), Qt::CaseInsensitive) == 0
        && effectivePort(url) == effectivePort(api);
}

bool MediaLoader::mayAsk(const QString &url) const
{
    // Only an address on the API's host is held back, whatever its port; load() still checks the
    // rest.
    return !m_api.serverOutOfReach() || !ownHost(QUrl(url, QUrl::StrictMode));
}

bool MediaLoader::ownHost(const QUrl &url) const
{
    return url.host().compare(QUrl(m_api.baseUrl()).host(), Qt::CaseInsensitive) == 0;
}

void MediaLoader::refuseOutOfReach(const QUrl &url) const
{
    if (m_api.serverOutOfReach() && ownHost(url))
        throw NetworkException(
            QStringLiteral("the server is known to be out of reach"), false, NetworkException::Reach::notSent);
}

std::optional<QImage> MediaLoader::cached(const QString &url) const
{
    // Returns a QImage by value because a later insert may delete the cached object; the pixels
    // are shared, not copied.
    if (const QImage *image = m_cache.object(url))
        return *image;
    return std::nullopt;
}

QCoro::Task<QImage> MediaLoader::load(QString url)
{
    if (const QImage *image = m_cache.object(url))
        co_return *image;
    // A default SharedFuture, which is not valid, stands for an address nobody is fetching.
    SharedFuture<QImage> pending = m_inFlight.value(url);
    if (!pending.isValid()) {
        // fetch() runs at once up to its first wait. If it ends there, its Settle guard has
        // already run, so an entry added afterwards would never be removed.
        auto task = fetch(url);
        pending = share(std::move(task));
        // A refused address fails at once and is not kept as in flight.
        if (!pending.isFinished())
            m_inFlight.insert(url, pending);
    }
    co_return co_await pending;
}

void MediaLoader::releaseSlot()
{
    // m_active drops only when nobody waits. With six active and one parked, it stays at 6 through
    // the handover, so a newcomer arriving before the resume parks behind instead of taking the
    // slot.
    if (m_parked.empty()) {
        --m_active;
        return;
    }
    // The slot passes on as it is; the parked download goes on from the event loop, never from
    // inside the one that just ended.
    const std::coroutine_handle<> next = m_parked.front();
    m_parked.pop_front();
    QMetaObject::invokeMethod(
        this, [next] { next.resume(); }, Qt::QueuedConnection);
}

QCoro::Task<QImage> MediaLoader::fetch(QString url)
{
    QPointer<MediaLoader> self(this);
    // Removes the address on success and on every throw, so a failed picture can be asked for
    // again.
    struct Settle {
        QPointer<MediaLoader> loader;
        QString url;
        ~Settle()
        {
            if (loader)
                loader->m_inFlight.remove(url);
        }
    } settle { self, url };

    const QUrl address(url, QUrl::StrictMode);
    if (!isFetchable(address))
        throw StateError(QStringLiteral("عنوان صورة غير مدعوم"));

    refuseOutOfReach(address);

    // Decided by scheme, host and port together; another port on the API's host gets no token.
    const bool own = isApiOrigin(address);
    QNetworkRequest request(address);
    request.setTransferTimeout(15000);
    request.setMaximumRedirectsAllowed(5);
    // The token never leaves the API's origin, not even through a redirect.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
        own ? QNetworkRequest::SameOriginRedirectPolicy : QNetworkRequest::NoLessSafeRedirectPolicy);
    if (own) {
        request.setRawHeader("ngrok-skip-browser-warning", "true");
        if (m_api.accessToken)
            request.setRawHeader("Authorization", "Bearer " + m_api.accessToken->toUtf8());
    }
    // A full loader parks the download; a finishing one hands its slot straight to the oldest parked.
    struct WaitForSlot {
        MediaLoader *loader;
        bool await_ready() const noexcept { return false; }
        // Queued at the back and resumed from the front by releaseSlot(), which has already left
        // the slot counted for it.
        void await_suspend(std::coroutine_handle<> handle) { loader->m_parked.push_back(handle); }
        void await_resume() const noexcept { }
    };
    if (m_active < kMaxInFlight)
        ++m_active;
    else
        co_await WaitForSlot { this };
    struct Slot {
        explicit Slot(QPointer<MediaLoader> owner) : loader(std::move(owner)) { }
        Slot(const Slot &) = delete;
        Slot &operator=(const Slot &) = delete;
        QPointer<MediaLoader> loader;
        ~Slot()
        {
            if (loader)
                loader->releaseSlot();
        }
    };
    // Built before the second check, so a throw there still gives the slot back. A resumed
    // download must not raise m_active itself.
    std::optional<Slot> slot(std::in_place, self);
    // The server may have been found out of reach while this waited for its turn.
    refuseOutOfReach(address);
    // Counted after the last refusal, so pictures turned away do not show up as requests.
    m_peakActive = std::max(m_peakActive, m_active);
    ++m_requests;
    auto download = fetchCapped(*m_api.network(), request, kMaxBytes);
    const CappedReply reply = co_await std::move(download);
    // Freed before the error checks and the decoding, so the next download does not wait for pool
    // work.
    slot.reset();
    if (reply.tooLarge)
        throw StateError(QStringLiteral("الصورة أكبر من المسموح"));
    // The second argument tells a cancelled transfer from other network failures.
    if (reply.networkFailed())
        throw NetworkException(reply.errorString, reply.error == QNetworkReply::OperationCanceledError);
    if (reply.status < 200 || reply.status > 299)
        throw ApiException(QStringLiteral("تعذّر تحميل الصورة"), reply.status);
    const QByteArray bytes = reply.body;

    QFuture<QImage> decoding = QtConcurrent::run(decodePicture, bytes);
    const QImage image = co_await decoding;
    if (image.isNull())
        throw FormatException(QStringLiteral("not a picture"));
    // Cost is in kilobytes, at least 1 so that tiny pictures count too: 1024 x 1024 at 4 bytes a
    // pixel costs 4096, so 16 of those fill the cache. If the loader is gone, the picture is still
    // returned.
    if (self)
        self->m_cache.insert(url, new QImage(image), int(std::max<qsizetype>(1, image.sizeInBytes() / 1024)));
    co_return image;
}
