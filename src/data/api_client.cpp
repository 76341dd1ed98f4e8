#include "data/api_client.h"

#include "data/api_exception.h"
#include "data/reply_inflater.h"
#include "data/unsure_writes.h"
#include "utils/work_owner.h"

#include <QCoroFuture>
#include <QCoroNetworkReply>
#include <QCoroTimer>
#include <QFile>
#include <QHttpMultiPart>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QStringDecoder>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <memory>

namespace {
// The end of `reply`, awaited so that the work after it goes on as the work that awaited it.
auto endOf(QNetworkReply *reply)
{
    using Finished = QCoro::detail::awaiter_type<QNetworkReply *>::type;
    return work_owner::carried(Finished(reply));
}

// The end of `future`, awaited the same way.
template<typename T> auto endOf(const QFuture<T> &future)
{
    using Finished = typename QCoro::detail::awaiter_type<QFuture<T>>::type;
    return work_owner::carried(Finished(future));
}

struct DeleteLater {
    void operator()(QObject *object) const
    {
        if (object)
            object->deleteLater();
    }
};

// HTML-form encoding of one query key or value: UTF-8 percent-encoding, a space as "+".
QByteArray formEncode(const QString &text)
{
    QByteArray encoded = QUrl::toPercentEncoding(text);
    encoded.replace("%20", "+");
    return encoded;
}

QString formDecode(QByteArray encoded)
{
    encoded.replace('+', ' ');
    return QUrl::fromPercentEncoding(encoded);
}

QByteArray charsetOf(const QByteArray &contentType)
{
    for (QByteArray part : contentType.split(';')) {
        part = part.trimmed();
        if (part.toLower().startsWith("charset=")) {
            QByteArray value = part.mid(8).trimmed();
            if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
                value = value.mid(1, value.size() - 2);
            return value;
        }
    }
    return {};
}

// The body as text by the charset its content type names; JSON without a charset is UTF-8.
QString bodyText(const QByteArray &body, const QByteArray &contentType)
{
    const QByteArray charset = charsetOf(contentType);
    if (!charset.isEmpty()) {
        QStringDecoder decoder(charset.constData());
        if (decoder.isValid())
            return decoder.decode(body);
    }
    return QString::fromUtf8(body);
}

// Parses any JSON value, a top-level scalar or null included (QJsonDocument alone takes only
// objects and arrays). Returns false when the text is not JSON.
bool parseJson(const QString &text, QJsonValue &out, QString &error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson("[" + text.toUtf8() + "\n]", &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isArray() || document.array().size() != 1) {
        error = parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                             : QStringLiteral("not a single JSON value");
        return false;
    }
    out = document.array().at(0);
    return true;
}

QString messageText(const QJsonValue &message)
{
    if (message.isArray()) {
        QStringList parts;
        for (const QJsonValue &item : message.toArray()) {
            if (item.isString())
                parts << item.toString();
            else if (item.isDouble())
                parts << QString::number(item.toDouble(), 'g', QLocale::FloatingPointShortest);
            else if (item.isBool())
                parts << (item.toBool() ? QStringLiteral("true") : QStringLiteral("false"));
            else if (item.isNull())
                parts << QStringLiteral("null");
            else
                parts << QString::fromUtf8(QJsonDocument::fromVariant(item.toVariant()).toJson(QJsonDocument::Compact));
        }
        return parts.join(QStringLiteral("، "));
    }
    if (message.isString())
        return message.toString();
    if (message.isDouble())
        return QString::number(message.toDouble(), 'g', QLocale::FloatingPointShortest);
    if (message.isBool())
        return message.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (message.isObject())
        return QString::fromUtf8(QJsonDocument(message.toObject()).toJson(QJsonDocument::Compact));
    return QStringLiteral("خطأ في الاتصال");
}

} // namespace

namespace {

// Errors Qt gives only before a request has gone out: refused, no such host, no route, a failed
// handshake, no network. With the request not sent either, the server cannot hold anything of it.
bool beforeSending(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::SslHandshakeFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
    // An unreachable network or host (no route) has no code of its own.
    case QNetworkReply::UnknownNetworkError:
        return true;
    default:
        return false;
    }
}

} // namespace

// The reply of a finished exchange; a failure of the transport itself throws NetworkException.
// Errors below 200 are the transport's own (refused, cut, timed out, TLS, proxy); from 200 up Qt only
// names the HTTP status, which is a reply like any other.
ApiClient::RawReply ApiClient::readReply(QNetworkReply *reply, QByteArray body, const Wire &wire)
{
    const auto error = reply->error();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if ((error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied) || !status.isValid()) {
        const bool timedOut = error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError;
        const int answered = status.isValid() ? status.toInt() : 0;
        const auto reach = answered == 0 && !wire.requestSent && beforeSending(error)
            ? NetworkException::Reach::notSent
            : NetworkException::Reach::unknown;
        throw NetworkException(reply->errorString(), timedOut, reach, answered);
    }
    const bool bodiless = status.toInt() == 204 || status.toInt() == 304 || status.toInt() < 200;
    if (cutShort(status.toInt(), reply->rawHeader("Content-Length"), wire.bytes)
        || (!bodiless && wire.bytes > 0 && !wire.whole))
        throw NetworkException(QStringLiteral("the connection closed before the whole reply arrived"), false,
            NetworkException::Reach::unknown, status.toInt());
    RawReply raw { status.toInt(), std::move(body), reply->rawHeader("Content-Type") };
    raw.replayed = reply->rawHeader("Idempotent-Replayed").trimmed().toLower() == "true";
    bool counted = false;
    const qint64 total = reply->rawHeader("X-Total-Count").trimmed().toLongLong(&counted);
    if (counted && total >= 0)
        raw.totalCount = total;
    return raw;
}

ApiClient::RawReply ApiClient::readWhole(QNetworkReply *reply, bool requestSent)
{
    const QByteArray wireBody = reply->isOpen() ? reply->readAll() : QByteArray();
    ReplyInflater inflater(reply->rawHeader("Content-Encoding"));
    QByteArray body;
    const bool decoded = inflater.feed(wireBody.constData(), wireBody.size(), body);
    return readReply(reply, std::move(body), Wire { wireBody.size(), decoded && inflater.ended(), requestSent });
}

bool ApiClient::cutShort(int status, const QByteArray &declaredLength, qint64 wireBytes)
{
    // Replies to these carry no body whatever their length says.
    if (status == 204 || status == 304 || (status >= 100 && status < 200))
        return false;
    // The client undoes the coding itself, so the bytes counted are those the length declares,
    // compressed or not.
    bool known = false;
    const qint64 declared = declaredLength.trimmed().toLongLong(&known);
    return known && declared > wireBytes;
}

namespace {

// A declared length beyond this is not reserved ahead; the buffer then grows as the data comes.
constexpr qint64 kMaxReserve = qint64(1) << 30;
constexpr qint64 kReceiveChunk = 64 * 1024;

} // namespace

ApiClient::ApiClient(const QString &baseUrl, QObject *parent)
    : QObject(parent), m_baseUrl(baseUrl), m_network(new QNetworkAccessManager(this))
{
    if (!AppConfig::isAllowedBaseUrl(baseUrl))
        qFatal("The server address must be https (plain http only on the loopback host)");
    m_network->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
    m_retryPause = [](std::chrono::milliseconds pause) { return sleepPrecisely(int(pause.count())); };
}

ApiClient::~ApiClient() = default;

void ApiClient::setTimeouts(int readMs, int writeMs, int longMs)
{
    m_readTimeoutMs = readMs;
    m_writeTimeoutMs = writeMs;
    m_longTimeoutMs = longMs;
}

void ApiClient::setWrittenAheadTimeout(int ms)
{
    m_writtenAheadTimeoutMs = ms;
}

void ApiClient::setRetryPause(std::function<QCoro::Task<>(std::chrono::milliseconds)> pause)
{
    m_retryPause = std::move(pause);
}

int ApiClient::timeoutMs(Timeout timeout) const
{
    switch (timeout) {
    case Timeout::Read:
        return m_readTimeoutMs;
    case Timeout::Write:
        return m_writeTimeoutMs;
    case Timeout::Long:
        return m_longTimeoutMs;
    case Timeout::WrittenAhead:
        return m_writtenAheadTimeoutMs;
    }
    return m_readTimeoutMs;
}

namespace {
// Stands in a path for an empty id. A percent-encoded segment is ASCII, so it never holds this.
constexpr QChar kMissingId(0xFFFF);
} // namespace

QUrl ApiClient::uri(const QString &path, const QueryMap &query) const
{
    if (path.contains(kMissingId))
        throw StateError(QStringLiteral("لا يمكن إرسال الطلب: معرّف السجل فارغ"));
    QUrl url(m_baseUrl + path, QUrl::TolerantMode);
    bool anyValue = false;
    for (const auto &entry : query)
        anyValue = anyValue || !entry.second.isEmpty();
    if (!anyValue)
        return url;

    // Parameters already in the address first, then the given ones in order; a given key
    // replaces one already present.
    QList<std::pair<QString, QByteArray>> merged;
    const QByteArray existing = url.query(QUrl::FullyEncoded).toUtf8();
    if (!existing.isEmpty()) {
        for (const QByteArray &pair : existing.split('&')) {
            if (pair.isEmpty())
                continue;
            const int eq = pair.indexOf('=');
            const QByteArray key = eq < 0 ? pair : pair.left(eq);
            merged.append({ formDecode(key), pair });
        }
    }
    for (const auto &[key, value] : query) {
        if (value.isEmpty())
            continue;
        merged.removeIf([&](const auto &item) { return item.first == key; });
        merged.append({ key, formEncode(key) + '=' + formEncode(value) });
    }
    QByteArray joined;
    for (const auto &item : merged) {
        if (!joined.isEmpty())
            joined += '&';
        joined += item.second;
    }
    url.setQuery(QString::fromLatin1(joined), QUrl::StrictMode);
    return url;
}

QString ApiClient::seg(const QString &id)
{
    // An empty id would leave the collection's own path ("…/prescriptions/"), so the request would
    // reach another route; uri() refuses the marker inside the request's task.
    if (id.isEmpty())
        return QString(kMissingId);
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

ApiClient::Headers ApiClient::authHeaders() const
{
    Headers headers { { "ngrok-skip-browser-warning", "true" } };
    if (m_asSession) {
        // A pinned request goes under its own session or not at all: never under the client's token
        // of the moment, nor without one.
        if (m_asSession->letGo)
            throw SessionLetGo();
        headers.append({ "Authorization", "Bearer " + m_asSession->accessToken.toUtf8() });
    } else if (accessToken) {
        headers.append({ "Authorization", "Bearer " + accessToken->toUtf8() });
    }
    return headers;
}

std::shared_ptr<ApiClient::SessionPin> ApiClient::pinSession(QString userId)
{
    const bool signedIn = accessToken && !accessToken->isEmpty();
    auto pin
        = std::make_shared<SessionPin>(SessionPin { accessToken.value_or(QString()), std::move(userId), !signedIn });
    std::erase_if(m_pins, [](const std::weak_ptr<SessionPin> &held) { return held.expired(); });
    m_pins.push_back(pin);
    return pin;
}

void ApiClient::letGoPins()
{
    for (const std::weak_ptr<SessionPin> &held : m_pins) {
        if (const std::shared_ptr<SessionPin> pin = held.lock())
            pin->letGo = true;
    }
    m_pins.clear();
}

bool ApiClient::isOwnSession(const std::shared_ptr<SessionPin> &pin) const
{
    return !pin || (accessToken && pin->accessToken == *accessToken);
}

void ApiClient::carryPins(const QString &before)
{
    if (!accessToken)
        return;
    for (const std::weak_ptr<SessionPin> &held : m_pins) {
        if (const std::shared_ptr<SessionPin> pin = held.lock(); pin && pin->accessToken == before)
            pin->accessToken = *accessToken;
    }
}

ApiClient::Headers ApiClient::jsonHeaders() const
{
    Headers headers { { "Content-Type", "application/json; charset=utf-8" } };
    headers.append(authHeaders());
    return headers;
}

QNetworkRequest ApiClient::prepare(const QUrl &url, const Headers &headers, Timeout timeout) const
{
    QNetworkRequest request(url);
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    // Asked for here, the coding is left for the client to undo (ReplyInflater): Qt would undo it out
    // of sight, and a compressed reply cut short would then pass for a whole one.
    request.setRawHeader("Accept-Encoding", "gzip");
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    request.setTransferTimeout(timeoutMs(timeout));
    return request;
}

QCoro::Task<ApiClient::RawReply> ApiClient::send(
    QByteArray verb, QUrl url, Headers headers, QByteArray body, Timeout timeout)
{
    const QNetworkRequest request = prepare(url, headers, timeout);

    QNetworkReply *raw = nullptr;
    if (verb == "GET")
        raw = m_network->get(request);
    else if (verb == "DELETE")
        raw = m_network->deleteResource(request);
    else if (verb == "POST")
        raw = m_network->post(request, body);
    else if (verb == "PUT")
        raw = m_network->put(request, body);
    else
        raw = m_network->sendCustomRequest(request, verb, body);
    std::unique_ptr<QNetworkReply, DeleteLater> reply(raw);
    auto sent = std::make_shared<bool>(false);
    QObject::connect(raw, &QNetworkReply::requestSent, raw, [sent] { *sent = true; });
    const QPointer<ApiClient> self(this);
    auto finished = endOf(reply.get());
    co_await std::move(finished);
    co_return noteReach(self, [&] { return readWhole(reply.get(), *sent); });
}

QCoro::Task<ApiClient::RawReply> ApiClient::receive(
    QUrl url, Headers headers, Timeout timeout, QFile *sink, Progress progress)
{
    const QNetworkRequest request = prepare(url, headers, timeout);
    std::unique_ptr<QNetworkReply, DeleteLater> reply(m_network->get(request));
    QNetworkReply *raw = reply.get();
    // Without a limit Qt gathers tens of megabytes before it signals, and taking them out then holds
    // the UI thread for seconds; with one the transfer waits for each chunk to be read.
    raw->setReadBufferSize(kReceiveChunk);
    // What one reply has received so far: its bytes as they came, and what they made.
    struct Receiving {
        QByteArray body;
        std::unique_ptr<ReplyInflater> inflater;
        qint64 wireBytes = 0;
        qint64 written = 0;
        bool broken = false;
        bool sinkFailed = false;
        bool requestSent = false;
    };
    auto state = std::make_shared<Receiving>();
    if (sink) {
        sink->resize(0);
        sink->seek(0);
    }
    QObject::connect(raw, &QNetworkReply::requestSent, raw, [state] { state->requestSent = true; });
    QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, [raw, state, sink] {
        state->inflater = std::make_unique<ReplyInflater>(raw->rawHeader("Content-Encoding"));
        bool known = false;
        const qint64 length = raw->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        // A compressed body grows as it is undone: its declared length is only where the buffer starts.
        if (!sink && known && length > 0 && length < kMaxReserve && state->body.capacity() < length)
            state->body.reserve(qsizetype(length));
    });
    const auto take = [raw, state, sink] {
        const qint64 available = raw->bytesAvailable();
        if (available <= 0 || state->sinkFailed || state->broken)
            return;
        if (!state->inflater)
            state->inflater = std::make_unique<ReplyInflater>(raw->rawHeader("Content-Encoding"));
        QByteArray chunk(qsizetype(std::min<qint64>(available, kReceiveChunk)), Qt::Uninitialized);
        qint64 left = available;
        while (left > 0) {
            const qint64 got = raw->read(chunk.data(), std::min<qint64>(left, chunk.size()));
            if (got <= 0)
                break;
            state->wireBytes += got;
            left -= got;
            if (!sink && !state->inflater->coded()) {
                // Straight into the one buffer: nothing to undo, nothing copied again at the end.
                state->body.append(chunk.constData(), qsizetype(got));
                continue;
            }
            QByteArray decoded;
            QByteArray &into = sink ? decoded : state->body;
            if (!state->inflater->feed(chunk.constData(), got, into)) {
                state->broken = true;
                return;
            }
            if (sink && !decoded.isEmpty()) {
                if (sink->write(decoded) != decoded.size()) {
                    state->sinkFailed = true;
                    raw->abort();
                    return;
                }
                state->written += decoded.size();
            }
        }
    };
    QObject::connect(raw, &QNetworkReply::readyRead, raw, take);
    if (progress) {
        QObject::connect(raw, &QNetworkReply::downloadProgress, raw, [state, progress](qint64, qint64 total) {
            // Qt gives -1 for a length it does not know. The client counts the bytes as they came, the
            // same bytes the length counts, compressed or not.
            const bool known = total > 0 && state->wireBytes <= total;
            progress(state->wireBytes, known ? std::optional<qint64>(total) : std::nullopt);
        });
    }
    const QPointer<ApiClient> self(this);
    auto finished = endOf(raw);
    co_await std::move(finished);
    take();
    if (state->sinkFailed)
        throw StateError(QStringLiteral("تعذّر حفظ رد المزامنة: ") + sink->errorString());
    const bool whole = !state->broken && (!state->inflater || state->inflater->ended());
    co_return noteReach(self, [&] {
        return readReply(raw, std::move(state->body), Wire { state->wireBytes, whole, state->requestSent });
    });
}

template<typename Read> ApiClient::RawReply ApiClient::noteReach(const QPointer<ApiClient> &self, Read read)
{
    try {
        RawReply reply = read();
        if (self)
            self->m_downSince.reset();
        return reply;
    } catch (const NetworkException &e) {
        if (self && e.reach == NetworkException::Reach::notSent && !self->m_downSince)
            self->m_downSince = self->m_clock->now();
        throw;
    }
}

QCoro::Task<ApiClient::RawReply> ApiClient::getWithRetry(
    QUrl url, Timeout timeout, bool collect, QFile *sink, Progress progress)
{
    // Read before anything is awaited: the mark stands only while the read is being made.
    const bool localAnswer = m_localAnswers > 0;
    if (localAnswer && m_connectivityOffline)
        throw NetworkException(
            QStringLiteral("the platform reports no network connection"), false, NetworkException::Reach::notSent);
    const bool knownDown = localAnswer && m_downSince;
    const std::shared_ptr<SessionPin> pin = m_asSession;
    // A read that waits to try again may outlive the client (a page's load still retrying when a test
    // ends): it then fails as the network failure it was, without touching the client.
    const QPointer<ApiClient> self(this);
    for (int attempt = 0;; ++attempt) {
        try {
            auto exchange = [&] {
                const AsSession again(*this, pin);
                return collect || sink ? receive(url, authHeaders(), timeout, sink, progress)
                                       : send("GET", url, authHeaders(), {}, timeout);
            }();
            co_return co_await std::move(exchange);
        } catch (const NetworkException &) {
            if (attempt >= 3 || knownDown)
                throw;
        }
        auto pause = m_retryPause(std::chrono::milliseconds((attempt + 1) * 250));
        co_await std::move(pause);
        if (!self)
            throw NetworkException(QStringLiteral("the client is gone"), false);
    }
}

QCoro::Task<QJsonValue> ApiClient::get(QString path, QueryMap query, Timeout timeout, std::optional<qint64> *totalCount)
{
    const QUrl url = uri(path, query);
    auto task = sendDecoded([this, url, timeout]() { return getWithRetry(url, timeout); }, nullptr, totalCount);
    co_return co_await std::move(task);
}

QCoro::Task<QJsonValue> ApiClient::post(QString path, std::optional<QJsonObject> body, Timeout timeout,
    std::optional<QString> idempotencyKey, bool *replayed)
{
    const WriteBegun began = beginWrite();
    const QUrl url = uri(path);
    const QByteArray bytes = body ? QJsonDocument(*body).toJson(QJsonDocument::Compact) : QByteArray();
    const QByteArray key = idempotencyKey ? idempotencyKey->toUtf8() : QByteArray();
    auto task = sendDecoded(
        [this, url, bytes, timeout, key]() {
            Headers headers = jsonHeaders();
            if (!key.isEmpty())
                headers.append({ "Idempotency-Key", key });
            return send("POST", url, headers, bytes, timeout);
        },
        replayed);
    QJsonValue reply = co_await std::move(task);
    writeAccepted("POST", path, began);
    co_return reply;
}

namespace {
// What a failed write's error says of the server's side. Any 4xx (408 and 429 too: the server did
// nothing, and the same write may go later) and a request that never went out leave nothing there; a
// 2xx whose body was cut, or could not be read or was of another shape, means the write took effect;
// anything else (no reply after the request went out, a timeout, a 5xx) leaves it unknown.
WriteOutcome outcomeOfFailure(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const ApiException &e) {
        return e.statusCode >= 400 && e.statusCode < 500 ? WriteOutcome::none : WriteOutcome::unsure;
    } catch (const NetworkException &e) {
        if (e.answeredStatus >= 200 && e.answeredStatus <= 299)
            return WriteOutcome::unread;
        return e.reach == NetworkException::Reach::notSent ? WriteOutcome::none : WriteOutcome::unsure;
    } catch (const FormatException &) {
        // Only a 2xx reply is read as JSON, or checked for its shape.
        return WriteOutcome::unread;
    } catch (const TypeException &) {
        return WriteOutcome::unread;
    } catch (const StateError &) {
        // Refused here before anything went out (an empty id in the path).
        return WriteOutcome::none;
    } catch (...) {
        return WriteOutcome::unsure;
    }
}

// Marks on a failure that is an AppError what became of its write.
void markOutcome(std::exception_ptr failure, WriteOutcome outcome)
{
    try {
        std::rethrow_exception(failure);
    } catch (AppError &e) {
        e.markOutcome(outcome);
    } catch (...) { }
}
} // namespace

QCoro::Task<QJsonValue> ApiClient::once(QByteArray method, QString path, QByteArray body,
    std::function<QCoro::Task<QJsonValue>(QString key, bool *replayed)> send)
{
    const WriteBegun began = beginWrite();
    // Taken now: the request goes after the key is read.
    const std::shared_ptr<SessionPin> pin = m_asSession;
    // The store may go with the state that made it while a request waits; the client outlives both.
    const QPointer<ApiClient> self(this);
    UnsureWrites *store = m_unsureWrites;
    UnsureWrites::Write write { {}, {}, QUuid::createUuid().toString(QUuid::WithoutBraces) };
    if (store) {
        auto beginning = store->begin(method, path, body, pin ? std::optional(pin->userId) : std::nullopt);
        write = co_await std::move(beginning);
    }
    std::optional<QJsonValue> reply;
    std::exception_ptr failure;
    bool replayed = false;
    try {
        m_nextWrite = began;
        auto sending = [&] {
            const AsSession again(*this, pin);
            return send(write.key, &replayed);
        }();
        m_nextWrite.reset();
        reply = co_await std::move(sending);
    } catch (...) {
        failure = std::current_exception();
    }
    WriteOutcome outcome = failure ? outcomeOfFailure(failure) : WriteOutcome::none;
    if (!failure && replayed) {
        // The server did this write before, under this key: said as such, never as a new success. The
        // key goes, so the same write made again is a new one.
        outcome = WriteOutcome::replayed;
        failure = std::make_exception_ptr(ReplayedWriteException());
    }
    if (failure)
        markOutcome(failure, outcome);
    // The page shows again what the server holds after any of these: it may not show the write yet.
    if (outcome != WriteOutcome::none && self)
        writeMayHaveLanded(method, path, began);
    if (outcome != WriteOutcome::unsure && store && self && m_unsureWrites == store) {
        auto settling = store->settle(write);
        co_await std::move(settling);
    }
    if (failure)
        std::rethrow_exception(failure);
    co_return std::move(*reply);
}

QCoro::Task<QJsonValue> ApiClient::change(QByteArray verb, QString path, std::optional<QJsonObject> body)
{
    // Sending a change or a delete again does the same as sending it once, so it needs no key; its
    // failure still says what became of it, and the page shows again what the server holds.
    const QPointer<ApiClient> self(this);
    const WriteBegun began = beginWrite();
    std::optional<QJsonValue> reply;
    std::exception_ptr failure;
    try {
        const QUrl url = uri(path);
        const QByteArray bytes = body ? QJsonDocument(*body).toJson(QJsonDocument::Compact) : QByteArray();
        auto task = sendDecoded([this, verb, url, bytes, json = body.has_value()]() {
            return send(verb, url, json ? jsonHeaders() : authHeaders(), bytes, Timeout::Write);
        });
        reply = co_await std::move(task);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (self)
            writeFailed(verb, path, failure, began);
        std::rethrow_exception(failure);
    }
    writeAccepted(verb.constData(), path, began);
    co_return std::move(*reply);
}

QCoro::Task<QJsonValue> ApiClient::postUnkeyed(
    QString path, std::optional<QJsonObject> body, Timeout timeout, std::optional<QString> idempotencyKey)
{
    // A write that needs no key of the client's (the same publish sent again publishes once) or that
    // carries its outbox row's own: its failure says what became of it all the same.
    const QPointer<ApiClient> self(this);
    const WriteBegun began = beginWrite();
    std::exception_ptr failure;
    try {
        m_nextWrite = began;
        auto task = post(path, std::move(body), timeout, std::move(idempotencyKey));
        co_return co_await std::move(task);
    } catch (...) {
        failure = std::current_exception();
    }
    if (self)
        writeFailed("POST", path, failure, began);
    std::rethrow_exception(failure);
}

void ApiClient::writeFailed(
    const QByteArray &verb, const QString &path, std::exception_ptr failure, const WriteBegun &began)
{
    const WriteOutcome outcome = outcomeOfFailure(failure);
    markOutcome(failure, outcome);
    if (outcome != WriteOutcome::none)
        writeMayHaveLanded(verb, path, began);
}

QCoro::Task<QJsonValue> ApiClient::patch(QString path, QJsonObject body)
{
    return change("PATCH", std::move(path), std::move(body));
}

QCoro::Task<QJsonValue> ApiClient::put(QString path, QJsonObject body)
{
    return change("PUT", std::move(path), std::move(body));
}

QCoro::Task<> ApiClient::del(QString path)
{
    auto task = change("DELETE", std::move(path), std::nullopt);
    co_await std::move(task);
}

ApiClient::WriteBegun ApiClient::beginWrite()
{
    std::optional<WriteBegun> handed = std::exchange(m_nextWrite, std::nullopt);
    WriteBegun number = handed ? std::move(*handed) : WriteBegun { work_owner::current(), {}, {} };
    if (!number.told)
        number.told = std::make_shared<bool>(false);
    return number;
}

void ApiClient::writeAccepted(const char *verb, const QString &path, const WriteBegun &began)
{
    const QByteArray method(verb);
    if (onWriteAccepted)
        onWriteAccepted(method, path);
    tellWrote(method, path, began);
}

void ApiClient::writeMayHaveLanded(const QByteArray &verb, const QString &path, const WriteBegun &began)
{
    tellWrote(verb, path, began);
}

struct ApiClient::RunNews {
    QList<std::pair<QByteArray, QString>> writes;
    bool ended = false;
};

void ApiClient::tellWrote(const QByteArray &verb, const QString &path, const WriteBegun &began)
{
    if (began.told && std::exchange(*began.told, true))
        return;
    if (began.run && !began.run->ended) {
        began.run->writes.append({ verb, path });
        return;
    }
    emit wroteTo(verb, path, began.owner.data());
}

ApiClient::WriteRun::WriteRun(ApiClient &api) : m_api(&api), m_news(std::make_shared<RunNews>())
{
    api.m_openRun = m_news;
}

ApiClient::WriteRun::~WriteRun()
{
    m_news->ended = true;
    if (!m_api)
        return;
    if (m_api->m_openRun.lock() == m_news)
        m_api->m_openRun.reset();
    // Together, in one turn of the event loop: what listens hears one piece of news.
    for (const auto &[verb, path] : std::as_const(m_news->writes))
        emit m_api->wroteTo(verb, path, nullptr);
}

QCoro::Task<ApiClient::RawReply> ApiClient::sendRenewed(SendStep step)
{
    const std::shared_ptr<SessionPin> pin = m_asSession;
    RawReply reply = co_await step();
    // Another session's renewal would only hand a pinned request that session's token.
    if (reply.status == 401 && accessToken && onRefresh && isOwnSession(pin)) {
        auto renewing = ensureRefreshed();
        if (co_await std::move(renewing)) {
            auto again = [&] {
                const AsSession renewed(*this, pin);
                return step();
            }();
            reply = co_await std::move(again);
        }
    }
    co_return reply;
}

QCoro::Task<QJsonValue> ApiClient::sendDecoded(SendStep step, bool *replayed, std::optional<qint64> *totalCount)
{
    const std::shared_ptr<SessionPin> pin = m_asSession;
    auto exchange = sendRenewed(std::move(step));
    const RawReply reply = co_await std::move(exchange);
    if (replayed)
        *replayed = reply.replayed;
    if (totalCount)
        *totalCount = reply.totalCount;
    if (reply.body.size() < kLargeBody)
        co_return decode(reply, isOwnSession(pin));
    // Reading a large reply (a whole product list) holds the window still for longer than a frame:
    // it is read on a worker thread, and only the outcome is judged here.
    QFuture<ParsedBody> parsing = QtConcurrent::run(&ApiClient::parseBody, reply.body, reply.contentType);
    auto parsed = endOf(parsing);
    co_await std::move(parsed);
    co_return decodeParsed(reply, parsing.result(), isOwnSession(pin));
}

QCoro::Task<QByteArray> ApiClient::pullBytes(std::optional<QString> since)
{
    const QUrl url = uri(QStringLiteral("/me/sync/pull"), { { QStringLiteral("since"), since.value_or(QString()) } });
    const std::shared_ptr<SessionPin> pin = m_asSession;
    auto exchange = sendRenewed([this, url]() { return getWithRetry(url, Timeout::Long, true); });
    RawReply reply = co_await std::move(exchange);
    if (reply.status < 200 || reply.status > 299)
        decode(reply, isOwnSession(pin)); // throws the server's error
    m_unauthorizedSignalled = false;
    QByteArray body = std::move(reply.body);
    const QByteArray charset = charsetOf(reply.contentType).toLower();
    if (!charset.isEmpty() && charset != "utf-8" && charset != "utf8")
        body = bodyText(body, reply.contentType).toUtf8();
    co_return body;
}

QCoro::Task<> ApiClient::pullInto(std::optional<QString> since, QFile *file, Progress progress)
{
    const QUrl url = uri(QStringLiteral("/me/sync/pull"), { { QStringLiteral("since"), since.value_or(QString()) } });
    // A refusal of another session's token (a run whose session has ended) does not end the client's.
    const std::shared_ptr<SessionPin> pin = m_asSession;
    auto exchange
        = sendRenewed([this, url, file, progress]() { return getWithRetry(url, Timeout::Long, true, file, progress); });
    RawReply reply = co_await std::move(exchange);
    if (!file->flush())
        throw StateError(QStringLiteral("تعذّر حفظ رد المزامنة: ") + file->errorString());
    const QByteArray charset = charsetOf(reply.contentType).toLower();
    const bool utf8 = charset.isEmpty() || charset == "utf-8" || charset == "utf8";
    if ((reply.status >= 200 && reply.status <= 299) && utf8) {
        m_unauthorizedSignalled = false;
        co_return;
    }
    // An error's body is small, and so, in practice, is a reply in another character set: both are
    // read back whole.
    file->seek(0);
    reply.body = file->readAll();
    if (reply.status < 200 || reply.status > 299)
        decode(reply, isOwnSession(pin)); // throws the server's error
    m_unauthorizedSignalled = false;
    const QByteArray converted = bodyText(reply.body, reply.contentType).toUtf8();
    file->resize(0);
    file->seek(0);
    if (file->write(converted) != converted.size() || !file->flush())
        throw StateError(QStringLiteral("تعذّر حفظ رد المزامنة: ") + file->errorString());
}

QCoro::Task<bool> ApiClient::ensureRefreshed()
{
    if (!m_refreshInFlight || m_refreshInFlight->isFinished()) {
        auto renewal = [](ApiClient *self) -> QCoro::Task<bool> {
            try {
                const bool renewed = co_await self->onRefresh();
                self->m_refreshInFlight.reset();
                co_return renewed;
            } catch (...) {
                self->m_refreshInFlight.reset();
                throw;
            }
        };
        m_refreshInFlight = share(renewal(this));
    }
    const SharedFuture<bool> inFlight = *m_refreshInFlight;
    co_return co_await inFlight;
}

ApiClient::ParsedBody ApiClient::parseBody(QByteArray body, QByteArray contentType)
{
    ParsedBody parsed;
    const QByteArray charset = charsetOf(contentType).toLower();
    if (charset.isEmpty() || charset == "utf-8" || charset == "utf8") {
        // An object or a list in UTF-8, nearly every reply, is read from its bytes as they came: the
        // round trip through text costs more than the reading itself on a large reply.
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(body, &error);
        if (error.error == QJsonParseError::NoError) {
            parsed.value = document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
            return parsed;
        }
    }
    const QString text = bodyText(body, contentType);
    if (!text.isEmpty())
        parsed.isJson = parseJson(text, parsed.value, parsed.error);
    return parsed;
}

QJsonValue ApiClient::decode(const RawReply &reply, bool ownSession)
{
    return decodeParsed(reply, parseBody(reply.body, reply.contentType), ownSession);
}

QJsonValue ApiClient::decodeParsed(const RawReply &reply, const ParsedBody &parsed, bool ownSession)
{
    const bool isJson = parsed.isJson;
    const QJsonValue &decoded = parsed.value;
    if (reply.status >= 200 && reply.status <= 299) {
        if (!isJson)
            throw FormatException(parsed.error);
        m_unauthorizedSignalled = false;
        return decoded;
    }

    // An error page that is not JSON (a proxy's HTML) carries no message of the server's.
    const QJsonObject body = isJson && decoded.isObject() ? decoded.toObject() : QJsonObject();
    if (reply.status == 401 && accessToken && ownSession && !m_unauthorizedSignalled) {
        m_unauthorizedSignalled = true;
        if (onUnauthorized)
            onUnauthorized();
    }
    throw ApiException(messageText(body.value(QStringLiteral("message"))), reply.status);
}

QList<QJsonObject> ApiClient::listOf(const QJsonValue &decoded)
{
    QList<QJsonObject> items;
    if (!decoded.isArray())
        return items;
    const QJsonArray array = decoded.toArray();
    items.reserve(array.size());
    for (const QJsonValue &item : array) {
        if (item.isObject())
            items.append(item.toObject());
    }
    return items;
}

QJsonObject ApiClient::mapOf(const QJsonValue &decoded)
{
    if (!decoded.isObject())
        throw TypeException(QStringLiteral("expected a JSON object"));
    return decoded.toObject();
}

std::optional<QJsonObject> ApiClient::mapOrNone(const QJsonValue &decoded)
{
    if (!decoded.isObject())
        return std::nullopt;
    return decoded.toObject();
}

std::optional<QString> ApiClient::mimeFromFilename(const QString &fileName)
{
    static const std::pair<const char *, const char *> kEndings[] = {
        { ".jpg", "image/jpeg" },
        { ".jpeg", "image/jpeg" },
        { ".png", "image/png" },
        { ".webp", "image/webp" },
        { ".gif", "image/gif" },
        { ".heic", "image/heic" },
        { ".heif", "image/heic" },
        { ".mp4", "video/mp4" },
    };
    const QString lower = fileName.toLower();
    for (const auto &[ending, type] : kEndings) {
        if (lower.endsWith(QLatin1String(ending)))
            return QString::fromLatin1(type);
    }
    return std::nullopt;
}

std::optional<QString> ApiClient::mimeFromBytes(const QByteArray &bytes)
{
    if (bytes.size() < 12)
        return std::nullopt;
    if (static_cast<unsigned char>(bytes[0]) == 0x89 && bytes.mid(1, 3) == "PNG")
        return QStringLiteral("image/png");
    if (static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xD8
        && static_cast<unsigned char>(bytes[2]) == 0xFF)
        return QStringLiteral("image/jpeg");
    if (bytes.startsWith("GIF8"))
        return QStringLiteral("image/gif");
    if (bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP")
        return QStringLiteral("image/webp");
    return std::nullopt;
}

QCoro::Task<ApiClient::RawReply> ApiClient::multipartUpload(
    QUrl url, QByteArray bytes, QString fileName, QString contentType, QByteArray idempotencyKey)
{
    auto *multiPart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    QHttpPart filePart;
    filePart.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    // The file name travels inside a quoted header parameter: keep quotes and line breaks out of it.
    QString safeName = fileName;
    safeName.replace(QLatin1Char('"'), QLatin1Char('_'))
        .replace(QLatin1Char('\r'), QLatin1Char('_'))
        .replace(QLatin1Char('\n'), QLatin1Char('_'));
    filePart.setRawHeader("Content-Disposition", "form-data; name=\"file\"; filename=\"" + safeName.toUtf8() + "\"");
    filePart.setBody(bytes);
    multiPart->append(filePart);

    Headers headers = authHeaders();
    if (!idempotencyKey.isEmpty())
        headers.append({ "Idempotency-Key", idempotencyKey });
    const QNetworkRequest request = prepare(url, headers, Timeout::Long);
    std::unique_ptr<QNetworkReply, DeleteLater> reply(m_network->post(request, multiPart));
    multiPart->setParent(reply.get());
    auto sent = std::make_shared<bool>(false);
    QObject::connect(reply.get(), &QNetworkReply::requestSent, reply.get(), [sent] { *sent = true; });
    const QPointer<ApiClient> self(this);
    auto finished = endOf(reply.get());
    co_await std::move(finished);
    co_return noteReach(self, [&] { return readWhole(reply.get(), *sent); });
}

QCoro::Task<QJsonObject> ApiClient::upload(QString path, QByteArray bytes, QString fileName, QString fallbackType)
{
    const WriteBegun began = beginWrite();
    const QUrl url = uri(path);
    QString contentType = mimeFromFilename(fileName).value_or(QString());
    if (contentType.isEmpty())
        contentType = mimeFromBytes(bytes).value_or(fallbackType);
    auto task = sendDecoded(
        [this, url, bytes, fileName, contentType]() { return multipartUpload(url, bytes, fileName, contentType, {}); });
    const QJsonValue decoded = co_await std::move(task);
    writeAccepted("POST", path, began);
    co_return mapOf(decoded);
}

QCoro::Task<QJsonObject> ApiClient::uploadOnce(QString path, QByteArray bytes, QString fileName, QString fallbackType)
{
    const QUrl url = uri(path);
    QString contentType = mimeFromFilename(fileName).value_or(QString());
    if (contentType.isEmpty())
        contentType = mimeFromBytes(bytes).value_or(fallbackType);
    // The same file under the same name is the same write; the multipart boundary changes every time.
    const QByteArray written = fileName.toUtf8() + '\n' + bytes;
    auto reply = once("POST", path, written,
        [this, path, url, bytes, fileName, contentType](QString key, bool *replayed) -> QCoro::Task<QJsonValue> {
            const WriteBegun began = beginWrite();
            auto task
                = sendDecoded([this, url, bytes, fileName, contentType,
                                  key]() { return multipartUpload(url, bytes, fileName, contentType, key.toUtf8()); },
                    replayed);
            const QJsonValue decoded = co_await std::move(task);
            writeAccepted("POST", path, began);
            mapOf(decoded);
            co_return decoded;
        });
    co_return mapOf(co_await std::move(reply));
}

QCoro::Task<QJsonObject> ApiClient::extractFromImage(QString path, QByteArray bytes, QString fileName)
{
    return upload(path, bytes, fileName);
}

QCoro::Task<QJsonObject> ApiClient::sessionRequest(QString path, QJsonObject body)
{
    const Headers headers { { "Content-Type", "application/json; charset=utf-8" },
        { "ngrok-skip-browser-warning", "true" } };
    auto exchange
        = send("POST", uri(path), headers, QJsonDocument(body).toJson(QJsonDocument::Compact), Timeout::Write);
    const RawReply raw = co_await std::move(exchange);
    const QJsonObject reply = mapOf(decode(raw));
    // Checked whole before anything is applied: a reply without a usable token changes nothing.
    const QJsonValue token = reply.value(QStringLiteral("accessToken"));
    if (!token.isString() || token.toString().isEmpty())
        throw FormatException(QStringLiteral("session reply without an access token"));
    const QJsonValue user = reply.value(QStringLiteral("user"));
    if (!user.isUndefined() && !user.isNull() && !user.isObject())
        throw FormatException(QStringLiteral("session reply with a malformed user"));
    const QJsonValue refresh = reply.value(QStringLiteral("refreshToken"));
    if (!refresh.isUndefined() && !refresh.isNull() && !refresh.isString())
        throw FormatException(QStringLiteral("session reply with a malformed refresh token"));
    accessToken = token.toString();
    co_return reply;
}

QCoro::Task<QJsonObject> ApiClient::login(QString phone, QString password)
{
    return sessionRequest(QStringLiteral("/auth/login"),
        QJsonObject { { QStringLiteral("phone"), phone }, { QStringLiteral("password"), password } });
}

QCoro::Task<QJsonObject> ApiClient::refresh(QString refreshToken)
{
    const std::optional<QString> before = accessToken;
    auto renewal = sessionRequest(
        QStringLiteral("/auth/refresh"), QJsonObject { { QStringLiteral("refreshToken"), refreshToken } });
    QJsonObject reply = co_await std::move(renewal);
    // The same session goes on under its new token, and so does the work pinned to it.
    if (before)
        carryPins(*before);
    co_return reply;
}
