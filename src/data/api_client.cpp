#include "data/api_client.h"

#include "data/api_exception.h"
#include "data/unsure_writes.h"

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

// The reply of a finished exchange; a failure of the transport itself throws NetworkException.
// Errors below 200 are the transport's own (refused, cut, timed out, TLS, proxy); from 200 up Qt only
// names the HTTP status, which is a reply like any other.
ApiClient::RawReply ApiClient::readReply(QNetworkReply *reply, std::optional<QByteArray> collected, qint64 sunk)
{
    const auto error = reply->error();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if ((error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied) || !status.isValid()) {
        const bool timedOut = error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError;
        throw NetworkException(reply->errorString(), timedOut);
    }
    QByteArray body = collected ? std::move(*collected) : reply->readAll();
    if (cutShort(status.toInt(), reply->rawHeader("Content-Length"), reply->rawHeader("Content-Encoding"),
            body.size() + sunk))
        throw NetworkException(QStringLiteral("the connection closed before the whole reply arrived"), false);
    return RawReply { status.toInt(), std::move(body), reply->rawHeader("Content-Type") };
}

bool ApiClient::cutShort(int status, const QByteArray &declaredLength, const QByteArray &encoding, qint64 received)
{
    // Replies to these carry no body whatever their length says.
    if (status == 204 || status == 304 || (status >= 100 && status < 200))
        return false;
    // Qt counts what comes out of a compressed body; the declared length counts what went in.
    const QByteArray coding = encoding.trimmed().toLower();
    if (!coding.isEmpty() && coding != "identity")
        return false;
    bool known = false;
    const qint64 declared = declaredLength.trimmed().toLongLong(&known);
    return known && declared > received;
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
    if (accessToken)
        headers.append({ "Authorization", "Bearer " + accessToken->toUtf8() });
    return headers;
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
    co_await reply.get();
    co_return readReply(reply.get());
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
    auto body = std::make_shared<QByteArray>();
    auto sinkFailed = std::make_shared<bool>(false);
    auto written = std::make_shared<qint64>(0);
    if (sink) {
        sink->resize(0);
        sink->seek(0);
    }
    QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, [raw, body, sink] {
        bool known = false;
        const qint64 length = raw->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (!sink && known && length > 0 && length < kMaxReserve && body->capacity() < length)
            body->reserve(qsizetype(length));
    });
    // Read straight into the one buffer (or the file): no chunk of its own is made and copied again.
    const auto take = [raw, body, sink, sinkFailed, written] {
        const qint64 available = raw->bytesAvailable();
        if (available <= 0 || *sinkFailed)
            return;
        if (sink) {
            char chunk[kReceiveChunk];
            qint64 left = available;
            while (left > 0) {
                const qint64 got = raw->read(chunk, std::min<qint64>(left, kReceiveChunk));
                if (got <= 0)
                    break;
                if (sink->write(chunk, got) != got) {
                    *sinkFailed = true;
                    raw->abort();
                    return;
                }
                *written += got;
                left -= got;
            }
            return;
        }
        const qsizetype before = body->size();
        body->resize(before + qsizetype(available));
        const qint64 got = raw->read(body->data() + before, available);
        body->resize(before + qsizetype(std::max<qint64>(got, 0)));
    };
    QObject::connect(raw, &QNetworkReply::readyRead, raw, take);
    if (progress) {
        QObject::connect(raw, &QNetworkReply::downloadProgress, raw, [raw, progress](qint64 received, qint64 total) {
            // Qt gives -1 for a length it does not know. The length of a compressed reply counts its
            // compressed bytes, while Qt counts what comes out of them: no share can be told then.
            const QByteArray coding = raw->rawHeader("Content-Encoding").trimmed().toLower();
            const bool compressed = !coding.isEmpty() && coding != "identity";
            const bool known = total > 0 && received <= total && !compressed;
            progress(received, known ? std::optional<qint64>(total) : std::nullopt);
        });
    }
    co_await raw;
    take();
    if (*sinkFailed)
        throw StateError(QStringLiteral("تعذّر حفظ رد المزامنة: ") + sink->errorString());
    co_return readReply(raw, std::move(*body), *written);
}

QCoro::Task<ApiClient::RawReply> ApiClient::getWithRetry(
    QUrl url, Timeout timeout, bool collect, QFile *sink, Progress progress)
{
    // A read that waits to try again may outlive the client (a page's load still retrying when a test
    // ends): it then fails as the network failure it was, without touching the client.
    const QPointer<ApiClient> self(this);
    for (int attempt = 0;; ++attempt) {
        try {
            auto exchange = collect || sink ? receive(url, authHeaders(), timeout, sink, progress)
                                            : send("GET", url, authHeaders(), {}, timeout);
            co_return co_await std::move(exchange);
        } catch (const NetworkException &) {
            if (attempt >= 3)
                throw;
        }
        auto pause = m_retryPause(std::chrono::milliseconds((attempt + 1) * 250));
        co_await std::move(pause);
        if (!self)
            throw NetworkException(QStringLiteral("the client is gone"), false);
    }
}

QCoro::Task<QJsonValue> ApiClient::get(QString path, QueryMap query, Timeout timeout)
{
    const QUrl url = uri(path, query);
    auto task = sendDecoded([this, url, timeout]() { return getWithRetry(url, timeout); });
    co_return co_await std::move(task);
}

QCoro::Task<QJsonValue> ApiClient::post(
    QString path, std::optional<QJsonObject> body, Timeout timeout, std::optional<QString> idempotencyKey)
{
    const QUrl url = uri(path);
    const QByteArray bytes = body ? QJsonDocument(*body).toJson(QJsonDocument::Compact) : QByteArray();
    const QByteArray key = idempotencyKey ? idempotencyKey->toUtf8() : QByteArray();
    auto task = sendDecoded([this, url, bytes, timeout, key]() {
        Headers headers = jsonHeaders();
        if (!key.isEmpty())
            headers.append({ "Idempotency-Key", key });
        return send("POST", url, headers, bytes, timeout);
    });
    QJsonValue reply = co_await std::move(task);
    writeAccepted("POST", path);
    co_return reply;
}

namespace {
// A definite answer to a write: it went through and its reply could be read, or the server refused it
// (a 4xx other than 408 and 429, which say "later", not "no"). After anything else the server may
// or may not hold the write.
bool definiteFailure(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const ApiException &e) {
        return e.statusCode >= 400 && e.statusCode < 500 && e.statusCode != 408 && e.statusCode != 429;
    } catch (...) {
        return false;
    }
}
} // namespace

QCoro::Task<QJsonValue> ApiClient::once(
    QByteArray method, QString path, QByteArray body, std::function<QCoro::Task<QJsonValue>(QString key)> send)
{
    // The store may go with the state that made it while a request waits; the client outlives both.
    const QPointer<ApiClient> self(this);
    UnsureWrites *store = m_unsureWrites;
    UnsureWrites::Write write { {}, {}, QUuid::createUuid().toString(QUuid::WithoutBraces) };
    if (store) {
        auto beginning = store->begin(method, path, body);
        write = co_await std::move(beginning);
    }
    std::optional<QJsonValue> reply;
    std::exception_ptr failure;
    try {
        auto sending = send(write.key);
        reply = co_await std::move(sending);
    } catch (...) {
        failure = std::current_exception();
    }
    const bool definite = !failure || definiteFailure(failure);
    if (!definite) {
        try {
            std::rethrow_exception(failure);
        } catch (AppError &e) {
            e.markOutcomeUnsure();
        } catch (...) { }
        if (self)
            ++m_unsureOutcomes;
    } else if (store && self && m_unsureWrites == store) {
        auto settling = store->settle(write);
        co_await std::move(settling);
    }
    if (failure)
        std::rethrow_exception(failure);
    co_return std::move(*reply);
}

QCoro::Task<QJsonValue> ApiClient::patch(QString path, QJsonObject body)
{
    const QUrl url = uri(path);
    const QByteArray bytes = QJsonDocument(body).toJson(QJsonDocument::Compact);
    auto task = sendDecoded([this, url, bytes]() { return send("PATCH", url, jsonHeaders(), bytes, Timeout::Write); });
    QJsonValue reply = co_await std::move(task);
    writeAccepted("PATCH", path);
    co_return reply;
}

QCoro::Task<QJsonValue> ApiClient::put(QString path, QJsonObject body)
{
    const QUrl url = uri(path);
    const QByteArray bytes = QJsonDocument(body).toJson(QJsonDocument::Compact);
    auto task = sendDecoded([this, url, bytes]() { return send("PUT", url, jsonHeaders(), bytes, Timeout::Write); });
    QJsonValue reply = co_await std::move(task);
    writeAccepted("PUT", path);
    co_return reply;
}

QCoro::Task<> ApiClient::del(QString path)
{
    const QUrl url = uri(path);
    auto task = sendDecoded([this, url]() { return send("DELETE", url, authHeaders(), {}, Timeout::Write); });
    co_await std::move(task);
    writeAccepted("DELETE", path);
}

void ApiClient::writeAccepted(const char *verb, const QString &path)
{
    if (onWriteAccepted)
        onWriteAccepted(QByteArray(verb), path);
}

QCoro::Task<ApiClient::RawReply> ApiClient::sendRenewed(SendStep step)
{
    RawReply reply = co_await step();
    if (reply.status == 401 && accessToken && onRefresh) {
        if (co_await ensureRefreshed())
            reply = co_await step();
    }
    co_return reply;
}

QCoro::Task<QJsonValue> ApiClient::sendDecoded(SendStep step)
{
    auto exchange = sendRenewed(std::move(step));
    const RawReply reply = co_await std::move(exchange);
    if (reply.body.size() < kLargeBody)
        co_return decode(reply);
    // Reading a large reply (a whole product list) holds the window still for longer than a frame:
    // it is read on a worker thread, and only the outcome is judged here.
    QFuture<ParsedBody> parsing = QtConcurrent::run(&ApiClient::parseBody, reply.body, reply.contentType);
    auto parsed = qCoro(parsing).waitForFinished();
    co_await std::move(parsed);
    co_return decodeParsed(reply, parsing.result());
}

QCoro::Task<QByteArray> ApiClient::pullBytes(std::optional<QString> since)
{
    const QUrl url = uri(QStringLiteral("/me/sync/pull"), { { QStringLiteral("since"), since.value_or(QString()) } });
    auto exchange = sendRenewed([this, url]() { return getWithRetry(url, Timeout::Long, true); });
    RawReply reply = co_await std::move(exchange);
    if (reply.status < 200 || reply.status > 299)
        decode(reply); // throws the server's error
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
        decode(reply); // throws the server's error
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

QJsonValue ApiClient::decode(const RawReply &reply)
{
    return decodeParsed(reply, parseBody(reply.body, reply.contentType));
}

QJsonValue ApiClient::decodeParsed(const RawReply &reply, const ParsedBody &parsed)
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
    if (reply.status == 401 && accessToken && !m_unauthorizedSignalled) {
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
    co_await reply.get();
    co_return readReply(reply.get());
}

QCoro::Task<QJsonObject> ApiClient::upload(QString path, QByteArray bytes, QString fileName, QString fallbackType)
{
    const QUrl url = uri(path);
    QString contentType = mimeFromFilename(fileName).value_or(QString());
    if (contentType.isEmpty())
        contentType = mimeFromBytes(bytes).value_or(fallbackType);
    auto task = sendDecoded(
        [this, url, bytes, fileName, contentType]() { return multipartUpload(url, bytes, fileName, contentType, {}); });
    const QJsonValue decoded = co_await std::move(task);
    writeAccepted("POST", path);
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
    auto reply = once(
        "POST", path, written, [this, path, url, bytes, fileName, contentType](QString key) -> QCoro::Task<QJsonValue> {
            auto task = sendDecoded([this, url, bytes, fileName, contentType, key]() {
                return multipartUpload(url, bytes, fileName, contentType, key.toUtf8());
            });
            const QJsonValue decoded = co_await std::move(task);
            writeAccepted("POST", path);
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
    return sessionRequest(
        QStringLiteral("/auth/refresh"), QJsonObject { { QStringLiteral("refreshToken"), refreshToken } });
}
