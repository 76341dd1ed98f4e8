#include "server.h"

#include "ads.h"
#include "api.h"
#include "auth.h"
#include "compression.h"
#include "control.h"
#include "control_catalog.h"
#include "control_rates.h"
#include "fields.h"
#include "media.h"
#include "platform_store.h"
#include "routes.h"
#include "seed.h"
#include "store.h"
#include "util.h"

#include <QDir>
#include <QJsonDocument>
#include <QUrl>

#include <SQLiteCpp/Statement.h>
#include <httplib.h>
#include <sqlite3.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

namespace standin {

namespace {
constexpr int kThreads = 64;

Request parseRequest(const httplib::Request &req)
{
    Request r;
    r.method = QByteArray::fromStdString(req.method);
    // Routing reads the raw target: cpp-httplib's req.path is already percent-decoded, which
    // would turn an encoded "/" inside an id into a path separator.
    const QByteArray target = QByteArray::fromStdString(req.target);
    const qsizetype q = target.indexOf('?');
    const QByteArray path = q < 0 ? target : target.left(q);
    r.rawPath = QString::fromUtf8(path);
    r.rawQuery = q < 0 ? QByteArray() : target.mid(q + 1);
    for (const QByteArray &segment : path.split('/')) {
        if (!segment.isEmpty())
            r.segments.append(QUrl::fromPercentEncoding(segment));
    }
    for (const QByteArray &pair : r.rawQuery.split('&')) {
        if (pair.isEmpty())
            continue;
        const qsizetype eq = pair.indexOf('=');
        QByteArray key = eq < 0 ? pair : pair.left(eq);
        QByteArray value = eq < 0 ? QByteArray() : pair.mid(eq + 1);
        key.replace('+', ' ');
        value.replace('+', ' ');
        r.query.append({ QUrl::fromPercentEncoding(key), QUrl::fromPercentEncoding(value) });
    }
    for (const auto &[name, value] : req.headers) {
        const QByteArray key = QByteArray::fromStdString(name).toLower();
        // cpp-httplib files the connection's addresses among the headers; the client sent none of them.
        if (key == "local_addr" || key == "local_port" || key == "remote_addr" || key == "remote_port")
            continue;
        r.headers.insert(key, QByteArray::fromStdString(value));
    }
    r.body = QByteArray::fromStdString(req.body);
    for (const auto &[field, file] : req.files) {
        r.files.append(UploadedFile { QString::fromStdString(field), QString::fromStdString(file.filename),
            QByteArray::fromStdString(file.content_type), QByteArray::fromStdString(file.content) });
    }
    r.remoteAddress = QString::fromStdString(req.remote_addr);
    return r;
}

constexpr qsizetype kCompressFrom = 1024; // smaller bodies gain too little to be worth it
constexpr auto kWaitSlice = std::chrono::milliseconds(20);

std::string contentTypeOf(const Reply &reply)
{
    return reply.contentType.isEmpty() ? std::string("application/json; charset=utf-8")
                                       : reply.contentType.toStdString();
}

// A reply at least this large gives the memory it took back to the system once it has gone.
constexpr qsizetype kLargeReply = 1024 * 1024;

// Freed memory stays with the allocator's arenas (one per busy thread) unless it is trimmed: after a
// reply of many megabytes, the process would keep them for good.
void giveBackMemory()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

// A whole body, set at once. The content type names its charset, so cpp-httplib (which compresses
// only a bare "application/json") never compresses it a second time.
void send(httplib::Response &res, const Reply &reply, bool gzip = false)
{
    res.status = reply.status;
    for (const auto &[name, value] : reply.headers)
        res.set_header(name.toStdString(), value.toStdString());
    const std::string type = contentTypeOf(reply);
    QByteArray body = reply.body;
    if (gzip && body.size() >= kCompressFrom && worthCompressing(QByteArray::fromStdString(type))) {
        res.set_header("Content-Encoding", "gzip");
        res.set_header("Vary", "Accept-Encoding");
        body = GzipStream().compress(body, true);
    }
    if (reply.body.size() < kLargeReply) {
        res.set_content(body.toStdString(), type);
        return;
    }
    // Sent from the buffer it is in, which is released, and the memory trimmed, once it has gone.
    auto held = std::make_shared<QByteArray>(std::move(body));
    res.set_content_provider(
        size_t(held->size()), type,
        [held](size_t offset, size_t length, httplib::DataSink &sink) {
            return sink.write(held->constData() + offset, std::min(length, size_t(held->size()) - offset));
        },
        [held](bool) {
            held->clear();
            held->squeeze();
            giveBackMemory();
        });
}

// The rest of a body that is sent while it is made, or paced by a fault, shared by the calls of
// cpp-httplib's chunked provider.
struct Outgoing {
    // The reading store a read's stream reads on, still inside the read transaction its request began:
    // every piece sees the data as its first did. None for a stream of a route that writes, which reads
    // on the writing store under the lock a piece at a time. Declared first, so the stream (and the
    // statements it holds on the store) goes before it.
    std::unique_ptr<Store> reader;
    std::shared_ptr<BodyStream> stream;
    QByteArray body; // sent first (without a stream, the whole body)
    std::unique_ptr<GzipStream> gzip;
    Fault pacing; // only its piece and stall settings are read
    qint64 sent = 0; // body bytes on the wire so far
    bool stalled = false;
    bool finished = false;
};

bool isLoopback(const QString &address)
{
    return address.startsWith(QLatin1String("127.")) || address == QLatin1String("::1")
        || address == QLatin1String("::ffff:127.0.0.1");
}

QString bearerToken(const Request &r)
{
    const QByteArray header = r.header("authorization").trimmed();
    if (header.size() > 7 && header.left(7).toLower() == "bearer ")
        return QString::fromLatin1(header.mid(7).trimmed());
    return {};
}

Reply unknownRoute(const Request &r)
{
    return Reply::error(404, QStringLiteral("المسار غير موجود: %1 %2").arg(QString::fromLatin1(r.method), r.rawPath));
}

QByteArray swapShape(const QByteArray &body)
{
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (doc.isObject())
        return QJsonDocument(QJsonArray { doc.object() }).toJson(QJsonDocument::Compact);
    if (doc.isArray())
        return QJsonDocument(QJsonObject { { QStringLiteral("items"), doc.array() } }).toJson(QJsonDocument::Compact);
    return "[]";
}
} // namespace

struct StandinServer::Impl {
    ServerOptions options;
    httplib::Server http;
    std::mutex storeMutex; // serialises every use of the data store
    std::unique_ptr<Store> store;
    // Reading stores on the same file for the routes that only read, each used by one request at a time.
    std::mutex readersMutex;
    std::vector<std::unique_ptr<Store>> readers;
    Api api;
    Api controlApi;
    // Pages outside /api that a browser opens without a token (the store's payment page).
    Api pageApi;
    ControlState control;
    std::atomic<bool> stopping = false;
    // The writing store's clock offset, which the reading stores follow; only the control area moves it.
    std::atomic<qint64> clockOffset = 0;

    void handle(const httplib::Request &req, httplib::Response &res);
    // Sends a reply; a streamed or paced one goes out in chunks as it is made.
    void respond(httplib::Response &res, const Request &r, Reply reply, const std::optional<Fault> &fault,
        std::unique_ptr<Store> reader);
    bool provide(Outgoing &out, httplib::DataSink &sink);
    bool writePaced(Outgoing &out, httplib::DataSink &sink, const QByteArray &bytes);
    // Waits, a slice at a time; false as soon as the client has gone or the server stops.
    bool wait(httplib::DataSink &sink, int ms);
    Reply runLocked(const Request &r, const RouteMatch &match);
    // Checks the token, the scope and the role on the store given (the writing one when none); a
    // refusal when the request may not go on.
    std::optional<Reply> admit(
        const Request &r, const RouteMatch &match, std::optional<Session> &session, Store *on = nullptr);
    // Runs a read on a reading store. A reply it streams keeps that store, in `held`, until it has gone.
    Reply runReading(const Request &r, const RouteMatch &match, std::unique_ptr<Store> &held);
    std::unique_ptr<Store> takeReader();
    void giveBackReader(std::unique_ptr<Store> reader);
    // Ends a reading store's read transaction and gives it back (a store that cannot is dropped).
    void endReading(std::unique_ptr<Store> reader);
    Reply runControl(const Request &r);
    Reply runPage(const Request &r);
    void registerControlRoutes();
};

StandinServer::StandinServer(ServerOptions options) : d(std::make_unique<Impl>())
{
    d->options = std::move(options);
    tokenSettings().accessTtlMs = d->options.accessTtlMs;
    registerAllRoutes(d->api);
    registerPlatformStorePayPages(d->pageApi);
    if (d->options.control)
        d->registerControlRoutes();
}

StandinServer::~StandinServer() = default;

int StandinServer::bind()
{
    if (d->options.dataDir.isEmpty())
        throw std::runtime_error("--data DIR is required");
    if (!QDir().mkpath(d->options.dataDir))
        throw std::runtime_error("cannot create the data folder");
    d->store = std::make_unique<Store>(QDir(d->options.dataDir).filePath(QStringLiteral("standin.sqlite")));
    if (d->store->isEmpty()) {
        d->store->begin();
        seedDemoData(*d->store);
        d->store->commit();
    }
    d->clockOffset = d->store->clockOffset();

    d->http.new_task_queue = [] { return new httplib::ThreadPool(kThreads); };
    d->http.set_keep_alive_timeout(1);
    d->http.set_keep_alive_max_count(1000);
    // A reply goes out as two writes (headers, then body); with Nagle's algorithm the second waits
    // for the client's delayed acknowledgement, some 40 ms on every request.
    d->http.set_tcp_nodelay(true);
    auto handler = [this](const httplib::Request &req, httplib::Response &res) { d->handle(req, res); };
    d->http.Get(".*", handler);
    d->http.Post(".*", handler);
    d->http.Put(".*", handler);
    d->http.Patch(".*", handler);
    d->http.Delete(".*", handler);
    d->http.Options(".*", handler);
    // cpp-httplib's own refusals (a malformed request line, an unknown method) come without a
    // body; every error this server gives is JSON with a message.
    d->http.set_error_handler([](const httplib::Request &, httplib::Response &res) {
        if (res.body.empty())
            send(res, Reply::error(res.status, QStringLiteral("طلب غير صالح")));
    });
    d->http.set_exception_handler([](const httplib::Request &, httplib::Response &res, std::exception_ptr) {
        send(res, Reply::error(500, QStringLiteral("خطأ داخلي في الخادم")));
    });

    int port = d->options.port;
    if (port == 0)
        port = d->http.bind_to_any_port("127.0.0.1");
    else if (!d->http.bind_to_port("127.0.0.1", port))
        port = -1;
    if (port <= 0)
        throw std::runtime_error("cannot bind 127.0.0.1:" + std::to_string(d->options.port));
    return port;
}

void StandinServer::run()
{
    d->http.listen_after_bind();
}

void StandinServer::stop()
{
    d->stopping = true;
    d->http.stop();
}

void StandinServer::Impl::handle(const httplib::Request &req, httplib::Response &res)
{
    const Request r = parseRequest(req);
    if (r.segments.value(0) == QLatin1String("_control")) {
        if (!options.control || !isLoopback(r.remoteAddress))
            return send(res, unknownRoute(r));
        return send(res, runControl(r));
    }
    if (r.segments.value(0) == QLatin1String("media") && r.method == "GET") {
        auto file = readMedia(options.dataDir, r.segments);
        if (!file)
            return send(res, Reply::error(404, msg::notFound()));
        res.status = 200;
        res.set_content(file->content.toStdString(), file->contentType.toStdString());
        return;
    }
    if (r.segments.value(0) == QLatin1String("store-pay")) {
        if (options.control)
            control.record(r);
        return send(res, runPage(r));
    }
    if (r.segments.value(0) != QLatin1String("api"))
        return send(res, unknownRoute(r));

    if (options.control)
        control.record(r);
    const QStringList segments = r.segments.mid(1);
    const std::optional<RouteMatch> match = api.match(r.method, segments);

    std::optional<Fault> fault;
    if (options.control)
        fault = control.take(r.method, r.rawPath, match ? match->route->pattern : QString());
    if (fault && fault->delayMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(fault->delayMs));
    if (fault && fault->body)
        return send(res, Reply::json(*fault->body, fault->status != 0 ? fault->status : 200));
    if (fault && fault->status != 0 && !fault->afterHandler)
        return send(res, Reply::error(fault->status, fault->message));
    if (!match)
        return send(res, unknownRoute(r));

    // The reading store of a streamed read, ended once its reply is gone; declared before the reply, so
    // the reply's stream goes first.
    struct HeldReader {
        Impl &impl;
        std::unique_ptr<Store> store;
        ~HeldReader()
        {
            if (store)
                impl.endReading(std::move(store));
        }
    } held { *this, nullptr };
    Reply reply;
    if (match->route->readsOnly) {
        reply = runReading(r, *match, held.store);
    } else {
        std::lock_guard lock(storeMutex);
        reply = runLocked(r, *match);
        if (fault && fault->crashAfterCommit) {
            // The write is committed; the client never hears of it, as when a server dies
            // between its commit and its answer.
            std::fprintf(stderr, "velmar-standin: crash injected after %s %s\n", r.method.constData(),
                r.rawPath.toUtf8().constData());
            std::fflush(stderr);
            std::_Exit(70);
        }
    }
    if (fault && fault->replyDelayMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(fault->replyDelayMs));
    if (fault && fault->afterHandler)
        return send(res, Reply::error(fault->status, fault->message));
    if (fault && (fault->malformed || fault->wrongShape) && reply.stream) {
        // These faults spoil a whole body; a streamed one is made in full first.
        try {
            if (held.store) {
                while ((*reply.stream)(*held.store, reply.body)) { }
            } else {
                std::lock_guard lock(storeMutex);
                while ((*reply.stream)(*store, reply.body)) { }
            }
        } catch (const std::exception &e) {
            std::fprintf(stderr, "velmar-standin: a streamed reply failed: %s\n", e.what());
        }
        reply.stream.reset();
    }
    if (fault && fault->malformed)
        reply.body = reply.body.left(qMax<qsizetype>(1, reply.body.size() / 2)) + "<!--";
    if (fault && fault->wrongShape)
        reply.body = swapShape(reply.body);
    std::unique_ptr<Store> reader = reply.stream ? std::move(held.store) : nullptr;
    respond(res, r, std::move(reply), fault, std::move(reader));
}

void StandinServer::Impl::respond(httplib::Response &res, const Request &r, Reply reply,
    const std::optional<Fault> &fault, std::unique_ptr<Store> reader)
{
    const bool gzip
        = acceptsGzip(r.header("accept-encoding")) && worthCompressing(QByteArray::fromStdString(contentTypeOf(reply)));
    const bool paced = fault && fault->paced();
    if (!reply.stream && !paced)
        return send(res, reply, gzip);

    res.status = reply.status;
    for (const auto &[name, value] : reply.headers)
        res.set_header(name.toStdString(), value.toStdString());
    auto out = std::make_shared<Outgoing>();
    out->reader = std::move(reader);
    out->stream = std::move(reply.stream);
    out->body = std::move(reply.body);
    if (gzip) {
        out->gzip = std::make_unique<GzipStream>();
        res.set_header("Content-Encoding", "gzip");
        res.set_header("Vary", "Accept-Encoding");
    }
    if (paced)
        out->pacing = *fault;
    control.streamStarted();
    res.set_chunked_content_provider(
        contentTypeOf(reply), [this, out](size_t, httplib::DataSink &sink) { return provide(*out, sink); },
        [this, out](bool) {
            // Whatever the stream holds on its reading store goes before the store is given back.
            out->stream.reset();
            if (out->reader)
                endReading(std::move(out->reader));
            out->body.clear();
            control.streamEnded(out->finished);
            giveBackMemory();
        });
}

bool StandinServer::Impl::provide(Outgoing &out, httplib::DataSink &sink)
{
    QByteArray piece;
    bool more = false;
    try {
        if (!out.body.isEmpty() || !out.stream) {
            piece = std::exchange(out.body, QByteArray());
            more = out.stream != nullptr;
        } else if (out.reader) {
            // A read's stream needs no lock: its store is its own until the reply has gone.
            more = (*out.stream)(*out.reader, piece);
            control.streamPieceMade();
        } else {
            std::lock_guard lock(storeMutex);
            more = (*out.stream)(*store, piece);
            control.streamPieceMade();
        }
        if (out.gzip)
            piece = out.gzip->compress(piece, !more);
    } catch (const std::exception &e) {
        // The status has gone already: all that is left is to cut the reply short.
        std::fprintf(stderr, "velmar-standin: a streamed reply failed: %s\n", e.what());
        return false;
    }
    if (!writePaced(out, sink, piece))
        return false;
    if (!more) {
        out.finished = true;
        sink.done();
    }
    return true;
}

bool StandinServer::Impl::writePaced(Outgoing &out, httplib::DataSink &sink, const QByteArray &bytes)
{
    const Fault &pace = out.pacing;
    qsizetype at = 0;
    while (at < bytes.size()) {
        if (pace.stallAfterBytes >= 0 && !out.stalled && out.sent >= pace.stallAfterBytes) {
            out.stalled = true;
            if (!wait(sink, pace.stallMs))
                return false;
        }
        qsizetype size = bytes.size() - at;
        if (pace.pieceBytes > 0)
            size = std::min<qsizetype>(size, pace.pieceBytes);
        if (pace.stallAfterBytes >= 0 && !out.stalled)
            size = std::min<qsizetype>(size, qsizetype(pace.stallAfterBytes - out.sent));
        // An empty write would tell cpp-httplib that the body has ended.
        if (size > 0) {
            if (!sink.write(bytes.constData() + at, size_t(size)))
                return false;
            at += size;
            out.sent += size;
            if (pace.pieceBytes > 0 && !wait(sink, pace.pieceDelayMs))
                return false;
        }
    }
    return true;
}

bool StandinServer::Impl::wait(httplib::DataSink &sink, int ms)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
        if (stopping || !sink.is_writable())
            return false;
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(kWaitSlice, until - std::chrono::steady_clock::now()));
    }
    return !stopping;
}

Reply StandinServer::Impl::runLocked(const Request &r, const RouteMatch &match)
{
    const Route &route = *match.route;
    try {
        std::optional<Session> session;
        if (auto refusal = admit(r, match, session))
            return *refusal;

        const QByteArray key = r.header("idempotency-key").trimmed();
        const bool idempotent = r.method == "POST" && session && !key.isEmpty();
        if (idempotent) {
            SQLite::Statement seen(
                store->db(), "SELECT method, path, status, body FROM idempotency WHERE company_id = ? AND key = ?");
            seen.bind(1, session->companyId.toStdString());
            seen.bind(2, key.toStdString());
            if (seen.executeStep()) {
                if (QString::fromStdString(seen.getColumn(1).getString()) != r.rawPath)
                    return Reply::error(422, QStringLiteral("مفتاح Idempotency-Key مستخدم لطلب آخر"));
                Reply replay = Reply::raw(
                    QByteArray(static_cast<const char *>(seen.getColumn(3).getBlob()), seen.getColumn(3).getBytes()),
                    seen.getColumn(2).getInt());
                replay.headers.append(std::pair<QByteArray, QByteArray>("Idempotent-Replayed", "true"));
                return replay;
            }
        }

        store->begin();
        Reply reply;
        try {
            Context ctx(r, *store, match.params, session);
            requireLinks(ctx, route.links);
            reply = route.handler(ctx);
        } catch (const HttpError &e) {
            reply = Reply::error(e.status, e.message);
        }
        if (reply.status >= 400 && !reply.commitOnError) {
            store->rollback();
            return reply;
        }
        // Only an answer that took effect is replayed; a refusal may succeed when tried again.
        if (idempotent && reply.status < 300) {
            SQLite::Statement save(store->db(),
                "INSERT INTO idempotency(company_id, key, method, path, status, body, created_at) "
                "VALUES(?, ?, ?, ?, ?, ?, ?)");
            save.bind(1, session->companyId.toStdString());
            save.bind(2, key.toStdString());
            save.bind(3, r.method.toStdString());
            save.bind(4, r.rawPath.toStdString());
            save.bind(5, reply.status);
            save.bind(6, reply.body.constData(), int(reply.body.size()));
            save.bind(7, static_cast<int64_t>(store->now()));
            save.exec();
        }
        store->commit();
        return reply;
    } catch (const std::exception &e) {
        store->rollback();
        std::fprintf(stderr, "velmar-standin: %s %s failed: %s\n", r.method.constData(), r.rawPath.toUtf8().constData(),
            e.what());
        return Reply::error(500, QStringLiteral("خطأ داخلي في الخادم"));
    }
}

std::optional<Reply> StandinServer::Impl::admit(
    const Request &r, const RouteMatch &match, std::optional<Session> &session, Store *on)
{
    Store &data = on ? *on : *store;
    const Route &route = *match.route;
    if (route.access.open)
        return std::nullopt;
    const QString token = bearerToken(r);
    if (!token.isEmpty())
        session = sessionForAccessToken(data, token);
    if (!session)
        return Reply::error(401, msg::unauthorized());
    for (const auto &[param, collection] : route.scope) {
        auto it = match.params.find(param);
        if (it == match.params.end() || !data.find(collection, session->companyId, it->second))
            return Reply::error(404, msg::notFound());
    }
    if (!route.access.allows(session->role))
        return Reply::error(403, msg::forbidden());
    return std::nullopt;
}

Reply StandinServer::Impl::runReading(const Request &r, const RouteMatch &match, std::unique_ptr<Store> &held)
{
    // No lock at all: the reading store sees the data as the last commit left it, and the token
    // check only reads.
    std::unique_ptr<Store> reader = takeReader();
    reader->followClockOffset(clockOffset);
    Reply reply;
    bool wrote = false;
    try {
        reader->begin();
        std::optional<Session> session;
        if (auto refusal = admit(r, match, session, reader.get())) {
            reply = *refusal;
        } else {
            Context ctx(r, *reader, match.params, session);
            try {
                reply = match.route->handler(ctx);
            } catch (const HttpError &e) {
                reply = Reply::error(e.status, e.message);
            }
        }
        // A streamed read makes its first piece now: a reply that fits in it goes as a whole body, as
        // any small one; a longer one keeps this store, and its read transaction, while it is sent.
        if (reply.stream) {
            const bool more = (*reply.stream)(*reader, reply.body);
            control.streamPieceMade();
            if (!more)
                reply.stream.reset();
        }
    } catch (const SQLite::Exception &e) {
        // A read that turns out to write is run again where writes go; its route should say so.
        wrote = (e.getErrorCode() & 0xff) == SQLITE_READONLY;
        if (wrote)
            std::fprintf(stderr, "velmar-standin: %s %s writes: mark its route so\n", r.method.constData(),
                r.rawPath.toUtf8().constData());
        else
            std::fprintf(stderr, "velmar-standin: %s %s failed: %s\n", r.method.constData(),
                r.rawPath.toUtf8().constData(), e.what());
        reply = Reply::error(500, QStringLiteral("خطأ داخلي في الخادم"));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "velmar-standin: %s %s failed: %s\n", r.method.constData(), r.rawPath.toUtf8().constData(),
            e.what());
        reply = Reply::error(500, QStringLiteral("خطأ داخلي في الخادم"));
    }
    if (reply.stream) {
        held = std::move(reader);
        return reply;
    }
    endReading(std::move(reader));
    if (wrote) {
        std::lock_guard lock(storeMutex);
        return runLocked(r, match);
    }
    return reply;
}

std::unique_ptr<Store> StandinServer::Impl::takeReader()
{
    {
        std::lock_guard lock(readersMutex);
        if (!readers.empty()) {
            std::unique_ptr<Store> reader = std::move(readers.back());
            readers.pop_back();
            return reader;
        }
    }
    return std::make_unique<Store>(
        QDir(options.dataDir).filePath(QStringLiteral("standin.sqlite")), Store::Mode::ReadOnly);
}

void StandinServer::Impl::giveBackReader(std::unique_ptr<Store> reader)
{
    std::lock_guard lock(readersMutex);
    readers.push_back(std::move(reader));
}

void StandinServer::Impl::endReading(std::unique_ptr<Store> reader)
{
    try {
        reader->rollback();
        giveBackReader(std::move(reader));
    } catch (const std::exception &) {
        // A store that cannot end its read is dropped; the next request opens another.
    }
}

Reply StandinServer::Impl::runControl(const Request &r)
{
    const std::optional<RouteMatch> match = controlApi.match(r.method, r.segments.mid(1));
    if (!match)
        return unknownRoute(r);
    std::lock_guard lock(storeMutex);
    // The clock may move (or a reset put it back).
    struct Publish {
        Impl &impl;
        ~Publish() { impl.clockOffset = impl.store->clockOffset(); }
    } publish { *this };
    try {
        store->begin();
        Context ctx(r, *store, match->params, std::nullopt);
        Reply reply;
        try {
            reply = match->route->handler(ctx);
        } catch (const HttpError &e) {
            reply = Reply::error(e.status, e.message);
        }
        if (reply.status >= 400)
            store->rollback();
        else
            store->commit();
        return reply;
    } catch (const std::exception &e) {
        store->rollback();
        return Reply::error(500, QString::fromUtf8(e.what()));
    }
}

Reply StandinServer::Impl::runPage(const Request &r)
{
    const std::optional<RouteMatch> match = pageApi.match(r.method, r.segments);
    if (!match)
        return unknownRoute(r);
    std::lock_guard lock(storeMutex);
    try {
        store->begin();
        Context ctx(r, *store, match->params, std::nullopt);
        Reply reply;
        try {
            reply = match->route->handler(ctx);
        } catch (const HttpError &e) {
            reply = Reply::error(e.status, e.message);
        }
        if (reply.status >= 400)
            store->rollback();
        else
            store->commit();
        return reply;
    } catch (const std::exception &e) {
        store->rollback();
        return Reply::error(500, QString::fromUtf8(e.what()));
    }
}

void StandinServer::Impl::registerControlRoutes()
{
    const Access open = Access::anyone();
    controlApi.get(QStringLiteral("/requests"), open, [this](Context &ctx) {
        qint64 dropped = 0;
        Reply reply = Reply::json(control.requests(ctx.query(QStringLiteral("path")).value_or(QString()),
            ctx.query(QStringLiteral("method")).value_or(QString()).toUpper().toLatin1(), &dropped));
        reply.headers.append(std::pair<QByteArray, QByteArray>("X-Dropped-Count", QByteArray::number(dropped)));
        return reply;
    });
    controlApi.del(QStringLiteral("/requests"), open, [this](Context &) {
        control.clearRequests();
        return Reply::json(QJsonObject { { QStringLiteral("cleared"), true } });
    });

    controlApi.get(QStringLiteral("/faults"), open, [this](Context &) { return Reply::json(control.faults()); });
    controlApi.get(QStringLiteral("/streams"), open, [this](Context &) { return Reply::json(control.streams()); });
    controlApi.post(QStringLiteral("/faults"), open, [this](Context &ctx) {
        QString error;
        auto fault = Fault::fromJson(ctx.body(), &error);
        if (!fault)
            throw HttpError(400, error);
        control.addFault(*fault);
        return Reply::json(fault->toJson(), 201);
    });
    controlApi.del(QStringLiteral("/faults"), open, [this](Context &) {
        control.clearFaults();
        return Reply::json(QJsonObject { { QStringLiteral("cleared"), true } });
    });

    // Expires (or with "revoke", revokes) tokens: every user's, or one user's; access tokens only
    // unless "refresh" is true.
    controlApi.post(QStringLiteral("/tokens/expire"), open, [](Context &ctx) {
        const QJsonObject body = ctx.body();
        const QString userId = text(body, QStringLiteral("userId"));
        const bool refreshToo = body.value(QStringLiteral("refresh")).toBool();
        const bool revoke = body.value(QStringLiteral("revoke")).toBool();
        QString sql = revoke
            ? QStringLiteral("UPDATE tokens SET revoked_at = ?1 WHERE revoked_at IS NULL")
            : QStringLiteral("UPDATE tokens SET expires_at = ?1 - 1 WHERE revoked_at IS NULL AND expires_at >= ?1");
        if (!refreshToo)
            sql += QStringLiteral(" AND kind = 'access'");
        if (!userId.isEmpty())
            sql += QStringLiteral(" AND user_id = ?2");
        SQLite::Statement st(ctx.store().db(), sql.toStdString());
        st.bind(1, static_cast<int64_t>(ctx.store().now()));
        if (!userId.isEmpty())
            st.bind(2, userId.toStdString());
        const int changed = st.exec();
        return Reply::json(QJsonObject { { QStringLiteral("changed"), changed } });
    });

    auto clockReply = [](Store &store) {
        return Reply::json(QJsonObject {
            { QStringLiteral("now"), isoTime(store.now()) }, { QStringLiteral("offsetMs"), store.clockOffset() } });
    };
    controlApi.get(QStringLiteral("/clock"), open, [clockReply](Context &ctx) { return clockReply(ctx.store()); });
    // {"advanceSeconds": n} moves the clock by n (negative goes back); {"offsetSeconds": n} sets
    // the offset from the real time.
    controlApi.post(QStringLiteral("/clock"), open, [clockReply](Context &ctx) {
        const QJsonObject body = ctx.body();
        if (auto advance = readNumber(body.value(QStringLiteral("advanceSeconds"))))
            ctx.store().moveClock(qint64(*advance * 1000));
        else if (auto offset = readNumber(body.value(QStringLiteral("offsetSeconds"))))
            ctx.store().setClockOffset(qint64(*offset * 1000));
        else
            throw HttpError(400, QStringLiteral("give \"advanceSeconds\" or \"offsetSeconds\""));
        return clockReply(ctx.store());
    });

    controlApi.post(QStringLiteral("/reset"), open, [this](Context &ctx) {
        ctx.store().wipe();
        seedDemoData(ctx.store());
        control.clearFaults();
        control.clearRequests();
        return Reply::json(QJsonObject { { QStringLiteral("reset"), true } });
    });

    // Flips a company's feature flags: {"companyId": ..., "platformStoreEnabled": false}.
    controlApi.post(QStringLiteral("/features"), open, [](Context &ctx) {
        QJsonObject body = ctx.body();
        const QString companyId = text(body, QStringLiteral("companyId"));
        QJsonObject company = ctx.store().require(QStringLiteral("companies"), companyId, companyId);
        body.remove(QStringLiteral("companyId"));
        QJsonObject features = company.value(QStringLiteral("features")).toObject();
        for (auto it = body.begin(); it != body.end(); ++it)
            features.insert(it.key(), it.value());
        company.insert(QStringLiteral("features"), features);
        return Reply::json(ctx.store().save(QStringLiteral("companies"), company));
    });
    registerCatalogControlRoutes(controlApi);
    registerRateControlRoutes(controlApi);
    registerPlatformStoreControlRoutes(controlApi);
    registerPlatformAdminControlRoutes(controlApi);
    registerPlatformCatalogControlRoutes(controlApi);
    registerAdControlRoutes(controlApi);
}

} // namespace standin
