#pragma once

#include "utils/async.h"

#include <QCache>
#include <QCoroTask>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QUrl>

#include <coroutine>
#include <deque>
#include <optional>

class ApiClient;

// Pictures from the network for the kit's image widgets, through the client's one network manager.
// Only http(s) addresses are fetched, at most kMaxBytes each; the Authorization header goes only to the
// API's own origin (scheme, host and port). Decoded pictures stay in memory, and one address is fetched
// once at a time however many widgets ask for it. A picture of the API's own host is not asked for
// while that server is out of reach (ApiClient::serverOutOfReach): a list scrolled offline would
// otherwise send one refused connection a tile. A picture of another host is another server's, and is
// fetched all the same.
class MediaLoader : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 kMaxBytes = 10 * 1024 * 1024;
    // Longest edge kept in memory; larger pictures are scaled down once, when decoded.
    static constexpr int kMaxEdge = 1024;
    // Pictures downloading at once; the others wait their turn, so a grid of thousands of cards never
    // floods the network (nor the server) while it scrolls.
    static constexpr int kMaxInFlight = 6;

    // The loader of this client (made on first use, a child of the client).
    static MediaLoader &of(ApiClient &api);

    static bool isFetchable(const QUrl &url);
    bool isApiOrigin(const QUrl &url) const;

    std::optional<QImage> cached(const QString &url) const;
    // Whether load() would ask for the picture now: false for one of the API's own host while that
    // server is out of reach. A list asks again later for a picture it did not ask for now.
    bool mayAsk(const QString &url) const;
    // The decoded picture; throws on a refused address, a network failure (at once, without a request,
    // while mayAsk is false), an error status, a body over the size cap or bytes that are not a picture.
    QCoro::Task<QImage> load(QString url);

    // Requests sent so far, downloading now, and the most that ever downloaded at once (tests).
    int requestCount() const { return m_requests; }
    int activeCount() const { return m_active; }
    int peakActiveCount() const { return m_peakActive; }

private:
    explicit MediaLoader(ApiClient &api);
    QCoro::Task<QImage> fetch(QString url);
    // The API's own host, whatever the scheme and port: the same server.
    bool ownHost(const QUrl &url) const;
    // Throws the network failure of a picture not asked for (see mayAsk).
    void refuseOutOfReach(const QUrl &url) const;
    void releaseSlot();

    ApiClient &m_api;
    QCache<QString, QImage> m_cache;
    QHash<QString, SharedFuture<QImage>> m_inFlight;
    int m_requests = 0;
    int m_active = 0;
    std::deque<std::coroutine_handle<>> m_parked;
    int m_peakActive = 0;
};
