/*
 * Holds, behind one mutex, a bounded log of requests, the faults waiting to be injected and the
 * counters of streamed replies. A fault arrives as JSON, is checked once in fromJson, waits in
 * m_faults in the order it was added, and leaves as a copy through take, which counts its use. Log
 * entries are turned into JSON before the lock is taken, and readers get copies, so no caller
 * holds a reference into the shared vectors.
 */
#include "control.h"

#include "collections.h"

#include <QDateTime>
#include <QTimeZone>

namespace standin {

namespace {
// Enough for any test; an endless run of requests does not grow the process without bound.
constexpr size_t kMaxLog = 20000;
} // namespace

// Reads the fields first and checks them together afterwards. A field that is absent or of the
// wrong JSON type falls back to its default, so "status": "500" counts as no status. `error` is
// written only when nothing is returned and must not be null.
std::optional<Fault> Fault::fromJson(const QJsonObject &o, QString *error)
{
    Fault f;
    // take compares the method byte for byte, so "post" has to become "POST" here.
    f.method = o.value(QStringLiteral("method")).toString().toUpper().toLatin1();
    f.path = o.value(QStringLiteral("path")).toString();
    if (f.path.isEmpty()) {
        *error = QStringLiteral("a fault needs a \"path\"");
        return std::nullopt;
    }
    f.status = o.value(QStringLiteral("status")).toInt(0);
    f.message = o.value(QStringLiteral("message")).toString(QStringLiteral("خطأ مُفتعَل للاختبار"));
    f.afterHandler = o.value(QStringLiteral("afterHandler")).toBool();
    f.delayMs = o.value(QStringLiteral("delayMs")).toInt(0);
    f.malformed = o.value(QStringLiteral("malformed")).toBool();
    f.wrongShape = o.value(QStringLiteral("wrongShape")).toBool();
    f.crashAfterCommit = o.value(QStringLiteral("crashAfterCommit")).toBool();
    f.replyDelayMs = o.value(QStringLiteral("replyDelayMs")).toInt(0);
    f.pieceBytes = o.value(QStringLiteral("pieceBytes")).toInt(0);
    f.pieceDelayMs = o.value(QStringLiteral("pieceDelayMs")).toInt(0);
    // -1 stands for no stall, because 0 is a real request: stop before the first byte of the body.
    f.stallAfterBytes = qint64(o.value(QStringLiteral("stallAfterBytes")).toDouble(-1));
    f.stallMs = o.value(QStringLiteral("stallMs")).toInt(0);
    f.remaining = o.value(QStringLiteral("times")).toInt(1);
    // Tested with contains so that an explicit null is still a body: {"body": null} gives an
    // optional that holds JSON null, not an empty optional.
    if (o.contains(QStringLiteral("body")))
        f.body = o.value(QStringLiteral("body"));
    // take counts down only from above 0, so a fault stored with 0 would never run out.
    if (f.remaining == 0) {
        *error = QStringLiteral("\"times\" must not be 0");
        return std::nullopt;
    }
    if (f.status != 0 && (f.status < 100 || f.status > 599)) {
        *error = QStringLiteral("\"status\" must be an HTTP status");
        return std::nullopt;
    }
    // A body is answered without the handler, so it contradicts a fault that has to run the
    // handler first; without a status there would be nothing to put in place of the handler's
    // reply.
    if (f.afterHandler && (f.status == 0 || f.body)) {
        *error = QStringLiteral("\"afterHandler\" needs a \"status\" and no \"body\"");
        return std::nullopt;
    }
    // A delay between pieces means nothing without a piece size, nor a stall point without a
    // duration. A lone "stallMs": 500 passes here, but the next check refuses it because paced()
    // is false.
    if (f.pieceBytes < 0 || f.pieceDelayMs < 0 || f.stallMs < 0 || f.replyDelayMs < 0
        || (f.pieceBytes == 0 && f.pieceDelayMs > 0) || (f.stallAfterBytes >= 0 && f.stallMs == 0)) {
        *error = QStringLiteral("pieces need \"pieceBytes\" above 0, a stall needs \"stallMs\" above 0");
        return std::nullopt;
    }
    // Refuses a fault that would match, use up its count and change nothing. A negative delayMs
    // counts as no delay here.
    if (f.status == 0 && f.delayMs <= 0 && f.replyDelayMs <= 0 && !f.malformed && !f.wrongShape && !f.crashAfterCommit
        && !f.body && !f.paced()) {
        *error = QStringLiteral("a fault needs a status, a body, a delay, a reply delay, malformed, wrongShape, "
                                "crashAfterCommit, pieces or a stall");
        return std::nullopt;
    }
    return f;
}

// Uses the keys fromJson reads, but "times" shows the uses still left, not the number first asked
// for.
QJsonObject Fault::toJson() const
{
    QJsonObject out { { QStringLiteral("method"), QString::fromLatin1(method) }, { QStringLiteral("path"), path },
        { QStringLiteral("status"), status }, { QStringLiteral("message"), message },
        { QStringLiteral("afterHandler"), afterHandler }, { QStringLiteral("delayMs"), delayMs },
        { QStringLiteral("malformed"), malformed }, { QStringLiteral("wrongShape"), wrongShape },
        { QStringLiteral("crashAfterCommit"), crashAfterCommit }, { QStringLiteral("replyDelayMs"), replyDelayMs },
        { QStringLiteral("pieceBytes"), pieceBytes }, { QStringLiteral("pieceDelayMs"), pieceDelayMs },
        { QStringLiteral("stallAfterBytes"), double(stallAfterBytes) }, { QStringLiteral("stallMs"), stallMs },
        { QStringLiteral("times"), remaining } };
    if (body)
        out.insert(QStringLiteral("body"), *body);
    return out;
}

// A query key that is repeated keeps only its last value in "query"; "rawQuery" still shows them
// all. Uploaded files are logged by size, without their content.
void ControlState::record(const Request &request)
{
    QJsonObject headers;
    for (auto it = request.headers.begin(); it != request.headers.end(); ++it)
        headers.insert(QString::fromLatin1(it.key()), QString::fromUtf8(it.value()));
    QJsonObject query;
    for (const auto &[key, value] : request.query)
        query.insert(key, value);
    QJsonArray files;
    for (const UploadedFile &file : request.files)
        files.append(
            QJsonObject { { QStringLiteral("field"), file.field }, { QStringLiteral("fileName"), file.fileName },
                { QStringLiteral("contentType"), QString::fromLatin1(file.contentType) },
                { QStringLiteral("size"), file.content.size() } });
    // The number is given and the entry appended under the same lock, so log order and "seq" order
    // agree.
    std::lock_guard lock(m_mutex);
    // Half the log goes at once, so the costly shift of a vector's front happens once in 10000
    // requests: at 20000 entries the oldest 10000 go, and the new one makes 10001.
    if (m_log.size() >= kMaxLog) {
        m_log.erase(m_log.begin(), m_log.begin() + kMaxLog / 2);
        m_dropped += kMaxLog / 2;
    }
    m_log.push_back(QJsonObject {
        { QStringLiteral("seq"), ++m_sequence },
        { QStringLiteral("time"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs) },
        { QStringLiteral("method"), QString::fromLatin1(request.method) },
        { QStringLiteral("path"), request.rawPath },
        { QStringLiteral("rawQuery"), QString::fromUtf8(request.rawQuery) },
        { QStringLiteral("query"), query },
        { QStringLiteral("headers"), headers },
        { QStringLiteral("body"), QString::fromUtf8(request.body) },
        { QStringLiteral("files"), files },
    });
}

// The prefix is plain text, so "/api/me" also matches "/api/menu". An empty filter matches
// everything, and `dropped` counts entries regardless of the filters.
QJsonArray ControlState::requests(const QString &pathPrefix, const QByteArray &method, qint64 *dropped) const
{
    std::lock_guard lock(m_mutex);
    if (dropped)
        *dropped = m_dropped;
    QJsonArray out;
    for (const QJsonObject &entry : m_log) {
        if (!pathPrefix.isEmpty() && !entry.value(QStringLiteral("path")).toString().startsWith(pathPrefix))
            continue;
        if (!method.isEmpty() && entry.value(QStringLiteral("method")).toString().toLatin1() != method)
            continue;
        out.append(entry);
    }
    return out;
}

// m_sequence runs on, so numbers are not reused after the log is emptied.
void ControlState::clearRequests()
{
    std::lock_guard lock(m_mutex);
    m_log.clear();
    m_dropped = 0;
}

void ControlState::addFault(Fault fault)
{
    std::lock_guard lock(m_mutex);
    m_faults.push_back(std::move(fault));
}

void ControlState::clearFaults()
{
    std::lock_guard lock(m_mutex);
    m_faults.clear();
}

QJsonArray ControlState::faults() const
{
    std::lock_guard lock(m_mutex);
    QJsonArray out;
    for (const Fault &f : m_faults)
        out.append(f.toJson());
    return out;
}

// The earliest added match wins: a fault with times 2 followed by one with times 1 on the same
// path serves the first twice, then the second.
std::optional<Fault> ControlState::take(const QByteArray &method, const QString &rawPath, const QString &routePattern)
{
    std::lock_guard lock(m_mutex);
    for (auto it = m_faults.begin(); it != m_faults.end(); ++it) {
        if (!it->method.isEmpty() && it->method != "*" && it->method != method)
            continue;
        // Without the isEmpty test, a fault on "/api" would match each request that has no route
        // pattern.
        if (it->path != rawPath && (routePattern.isEmpty() || it->path != QStringLiteral("/api") + routePattern))
            continue;
        // Copied before the erase, which invalidates the iterator. A negative count is left alone,
        // so that fault stays.
        Fault fault = *it;
        if (it->remaining > 0 && --it->remaining == 0)
            m_faults.erase(it);
        return fault;
    }
    return std::nullopt;
}

void ControlState::streamStarted()
{
    std::lock_guard lock(m_mutex);
    ++m_streamsOpen;
}

// Call once for each streamStarted; the open count is lowered without a check.
void ControlState::streamEnded(bool complete)
{
    std::lock_guard lock(m_mutex);
    --m_streamsOpen;
    ++(complete ? m_streamsComplete : m_streamsCut);
}

void ControlState::streamPieceMade()
{
    std::lock_guard lock(m_mutex);
    ++m_streamPieces;
}

// streamedListRows runs while m_mutex is held, so it must not call back into this object: the
// mutex is not recursive.
QJsonObject ControlState::streams() const
{
    std::lock_guard lock(m_mutex);
    return QJsonObject { { QStringLiteral("open"), m_streamsOpen },
        { QStringLiteral("complete"), double(m_streamsComplete) }, { QStringLiteral("cut"), double(m_streamsCut) },
        { QStringLiteral("pieces"), double(m_streamPieces) }, { QStringLiteral("rows"), double(streamedListRows()) } };
}

} // namespace standin
