// The REST transport against real HTTP exchanges on 127.0.0.1, with a scripted server for refused,
// cut and silent connections.
#include "data/api_client.h"
#include "data/api_exception.h"
#include "support/scripted_server.h"
#include "support/test_support.h"

#include <QCoroTimer>
#include <QJsonDocument>
#include <QNetworkReply>
#include <gtest/gtest.h>

#include <cstring>

using testing_support::await;
using Response = ScriptedServer::Response;

// Forwards to ApiClient's inner steps, so address building, decoding, type detection and the cut
// check can be tested by value, without an exchange. The verb wrappers hand back the client's own
// tasks, which the tests then run through await().
class ApiClientTestAccess
{
public:
    static QUrl uri(ApiClient &c, const QString &path, const QueryMap &q) { return c.uri(path, q); }
    // Packs its arguments into the raw reply that decode() works on. The JSON type is the default,
    // so a case names a type only where the type matters.
    static QJsonValue decode(
        ApiClient &c, int status, const QByteArray &body, const QByteArray &type = "application/json")
    {
        return c.decode(ApiClient::RawReply { status, body, type });
    }
    static QList<QJsonObject> listOf(const QJsonValue &v) { return ApiClient::listOf(v); }
    static QJsonObject mapOf(const QJsonValue &v) { return ApiClient::mapOf(v); }
    static std::optional<QString> mimeFromFilename(const QString &n) { return ApiClient::mimeFromFilename(n); }
    static std::optional<QString> mimeFromBytes(const QByteArray &b) { return ApiClient::mimeFromBytes(b); }
    static QString seg(const QString &id) { return ApiClient::seg(id); }
    static bool cutShort(int status, const QByteArray &length, qint64 received)
    {
        return ApiClient::cutShort(status, length, received);
    }
    static int timeoutMs(const ApiClient &c, ApiClient::Timeout timeout) { return c.timeoutMs(timeout); }
    static ApiClient::RawReply readWhole(QNetworkReply *reply) { return ApiClient::readWhole(reply, true); }
    static QCoro::Task<QJsonValue> get(ApiClient &c, QString path, QueryMap q = {}) { return c.get(path, q); }
    static QCoro::Task<QJsonValue> post(ApiClient &c, QString path, std::optional<QJsonObject> body)
    {
        return c.post(path, body);
    }
    static QCoro::Task<> del(ApiClient &c, QString path) { return c.del(path); }
    static QCoro::Task<QJsonObject> upload(ApiClient &c, QString path, QByteArray bytes, QString name)
    {
        return c.upload(path, bytes, name);
    }
};
using Access = ApiClientTestAccess;

namespace {

// A port on which nothing listens (connections to it are refused).
quint16 freePort()
{
    // Listening once yields a port number that could be bound, and stopping leaves that number
    // with no listener. The port is read while the server still listens. The script is never asked
    // for an answer here.
    ScriptedServer probe([](const auto &) { return Response::json(200, "{}"); });
    probe.listen();
    const quint16 port = probe.port();
    probe.stop();
    return port;
}

QString baseFor(quint16 port)
{
    // Builds the address from a bare port, so a client can be made before any server listens
    // there.
    return QStringLiteral("http://127.0.0.1:%1/api").arg(port);
}

// Records the pauses between read retries instead of sleeping through them.
struct PauseRecorder {
    // Milliseconds, in the order the client asked for them.
    QList<int> pauses;
    // Called with the number of pauses so far, counting the current one, because the pause is
    // appended first. A test can use it to change the server between two attempts.
    std::function<void(int)> onPause;
    void install(ApiClient &client)
    {
        // The hook keeps this recorder's address, so the recorder must stay alive and in place for
        // as long as the client may retry. It finishes without suspending, which makes the next
        // attempt follow at once.
        client.setRetryPause([this](std::chrono::milliseconds pause) -> QCoro::Task<> {
            pauses.append(int(pause.count()));
            if (onPause)
                onPause(int(pauses.size()));
            co_return;
        });
    }
};

// Empty values are dropped, and when nothing is left there is no question mark either. The
// remaining pairs keep their given order. In a value a space becomes a plus sign, so a literal
// plus must become %2B to stay distinct. A query already in the path is merged: with b=2 there and
// b=3 given, the result has b=3 in the old place, and the new c follows.
TEST(Transport, QueryTable)
{
    ApiClient client(QStringLiteral("https://h.example/api"));
    struct Case {
        QString path;
        QueryMap query;
        QString expected;
    };
    // clang-format off
    const Case cases[] = {
        {"/orders", {}, "https://h.example/api/orders"},
        {"/orders", {{"status", ""}, {"q", ""}}, "https://h.example/api/orders"},
        {"/orders", {{"status", "paid"}, {"q", ""}, {"page", "2"}}, "https://h.example/api/orders?status=paid&page=2"},
        {"/products", {{"q", "حليب كامل"}}, "https://h.example/api/products?q=%D8%AD%D9%84%D9%8A%D8%A8+%D9%83%D8%A7%D9%85%D9%84"},
        {"/products", {{"q", "a+b&c=d"}}, "https://h.example/api/products?q=a%2Bb%26c%3Dd"},
        {"/x?a=1&b=2", {{"b", "3"}, {"c", "4"}}, "https://h.example/api/x?a=1&b=3&c=4"},
    };
    // clang-format on
    for (const Case &c : cases)
        EXPECT_EQ(Access::uri(client, c.path, c.query).toString(QUrl::FullyEncoded), c.expected)
            << c.path.toStdString();
}

TEST(Transport, PathIdsAreOneEncodedSegment)
{
    EXPECT_EQ(Access::seg(QStringLiteral("a/b c?d#e")), QStringLiteral("a%2Fb%20c%3Fd%23e"));
    ScriptedServer server([](const auto &) { return Response::json(200, "{}"); });
    ASSERT_TRUE(server.listen());
    ApiClient client(server.baseUrl());
    // Unencoded, this id would add path segments and its two dots would lead out of /orders. The
    // server must see the slashes still as %2F, which shows that nothing between seg() and the
    // socket decodes or normalises them. Unlike in a query, a space in a segment is written %20.
    await(Access::get(client, QStringLiteral("/orders/") + Access::seg(QStringLiteral("../x/y"))));
    ASSERT_EQ(server.requests.size(), 1);
    EXPECT_EQ(server.requests[0].target, "/api/orders/..%2Fx%2Fy");
}

// An error status always ends in an ApiException carrying that status. Its text comes from the
// body's "message": a string as it is, a list joined with the Arabic comma. An empty body, a null
// or absent message, a JSON array, HTML and plain text all give the same general connection text.
TEST(Transport, MessageDecodingTable)
{
    ApiClient client(QStringLiteral("https://h.example/api"));
    struct Case {
        int status;
        QByteArray body;
        QByteArray type;
        QString message;
    };
    // clang-format off
    const Case cases[] = {
        {400, R"({"message": "الكمية غير كافية"})", "application/json", "الكمية غير كافية"},
        {422, R"({"message": ["الاسم مطلوب", "السعر مطلوب"]})", "application/json", "الاسم مطلوب، السعر مطلوب"},
        {500, "", "application/json", "خطأ في الاتصال"},
        {404, R"({"message": null})", "application/json", "خطأ في الاتصال"},
        {409, R"({"error": "x"})", "application/json", "خطأ في الاتصال"},
        {403, R"(["not", "an object"])", "application/json", "خطأ في الاتصال"},
        {502, "<html><body>Bad gateway</body></html>", "text/html", "خطأ في الاتصال"},
        {400, "\xd8\xae\xd8\xb7\xd8\xa3", "text/plain", "خطأ في الاتصال"},
    };
    // clang-format on
    for (const Case &c : cases) {
        try {
            Access::decode(client, c.status, c.body, c.type);
            // Without this line, a decode that returned normally would let the case pass
            // unnoticed.
            ADD_FAILURE() << "no exception for " << c.body.toStdString();
        } catch (const ApiException &e) {
            EXPECT_EQ(e.statusCode, c.status);
            EXPECT_EQ(e.message, c.message) << c.body.toStdString();
            EXPECT_EQ(errorText(e), c.message);
        }
    }
}

// A success may have no value: an empty 204 and a literal null both decode to JSON null, and a
// bare number is accepted too. A body that is not JSON is a FormatException. JSON of the wrong
// shape passes decode() and fails later in mapOf() with a TypeException, so the two kinds of
// failure stay apart.
TEST(Transport, SuccessfulBodies)
{
    ApiClient client(QStringLiteral("https://h.example/api"));
    EXPECT_TRUE(Access::decode(client, 204, "").isNull());
    EXPECT_TRUE(Access::decode(client, 200, "null").isNull());
    EXPECT_EQ(Access::decode(client, 200, "3").toInt(), 3);
    EXPECT_EQ(Access::decode(client, 200, R"({"a": "ب"})").toObject().value("a").toString(), QStringLiteral("ب"));
    // A body in another charset is read by the charset its content type names.
    EXPECT_EQ(Access::decode(client, 200, "\"\xe9\"", "application/json; charset=iso-8859-1").toString(),
        QStringLiteral("é"));
    EXPECT_THROW(Access::decode(client, 200, "<html>"), FormatException);
    EXPECT_THROW(Access::mapOf(Access::decode(client, 204, "")), TypeException);
    EXPECT_THROW(Access::mapOf(Access::decode(client, 200, "[]")), TypeException);
}

// Keeps the objects of an array in their order and skips everything else: five entries here give
// two items. A value that is not an array gives an empty list and does not throw. That includes an
// object with an "items" array inside, which is not looked into.
TEST(Transport, ListUnwrapping)
{
    const QJsonValue mixed = QJsonDocument::fromJson(R"([{"id": "a"}, 3, {"id": "b"}, null, "x"])").array();
    const auto items = Access::listOf(mixed);
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0].value("id").toString(), "a");
    EXPECT_EQ(items[1].value("id").toString(), "b");
    EXPECT_TRUE(Access::listOf(QJsonObject { { "items", QJsonArray { QJsonObject {} } } }).isEmpty());
    EXPECT_TRUE(Access::listOf(QJsonValue(QJsonValue::Null)).isEmpty());
    EXPECT_TRUE(Access::listOf(QJsonValue(7)).isEmpty());
}

// The name is judged by its extension in either letter case, and both heic and heif give
// image/heic. A bare "png" has no dot and so no extension. No type is reported for pdf, which
// leaves the choice to the caller.
TEST(Transport, ContentTypeTables)
{
    const std::pair<QString, std::optional<QString>> names[] = {
        { "a.jpg", "image/jpeg" },
        { "a.JPEG", "image/jpeg" },
        { "SHOT.PNG", "image/png" },
        { "a.webp", "image/webp" },
        { "a.gif", "image/gif" },
        { "a.heic", "image/heic" },
        { "a.heif", "image/heic" },
        { "clip.mp4", "video/mp4" },
        { "a.pdf", std::nullopt },
        { "png", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto &[name, type] : names)
        EXPECT_EQ(Access::mimeFromFilename(name), type) << name.toStdString();

    // The padding brings the short signatures to 12 bytes or more, while the ten-byte GIF further
    // down is too short to be recognised. The RIFF samples give their length explicitly because
    // they contain zero bytes, which would end a plain C string early. RIFF alone is not enough:
    // the WEBP tag at byte 8 decides, so WAVE gives nothing.
    const QByteArray pad(8, '\0');
    // clang-format off
    const std::pair<QByteArray, std::optional<QString>> bytes[] = {
        {QByteArray("\x89PNG\r\n\x1a\n", 8) + pad, "image/png"},
        {QByteArray("\xFF\xD8\xFF\xE0", 4) + pad, "image/jpeg"},
        {QByteArray("GIF89a") + pad, "image/gif"},
        {QByteArray("RIFF\0\0\0\0WEBPVP8 ", 16), "image/webp"},
        {QByteArray("RIFF\0\0\0\0WAVEfmt ", 16), std::nullopt},
        {QByteArray("GIF89a1234", 10), std::nullopt},
        {QByteArray(20, 'x'), std::nullopt},
    };
    // clang-format on
    for (const auto &[data, type] : bytes)
        EXPECT_EQ(Access::mimeFromBytes(data), type) << data.toHex().toStdString();
}

TEST(Transport, UploadSendsOneFilePartWithItsContentType)
{
    ScriptedServer server([](const auto &) { return Response::json(201, R"({"url": "/uploads/x"})"); });
    ASSERT_TRUE(server.listen());
    ApiClient client(server.baseUrl());
    client.accessToken = QStringLiteral("tok");
    const QByteArray gif = QByteArray("GIF89a") + QByteArray(10, '\1');
    struct Upload {
        QString name;
        QByteArray data;
        QString type;
    };
    // The rows follow the order in which a type is chosen. SHOT.PNG is typed by its name although
    // its bytes are plain x. "scan" has no extension, so its 16 bytes are examined and found to be
    // a GIF. "tiny" has neither an extension nor enough bytes, and falls back to image/jpeg.
    const QList<Upload> uploads = {
        { "SHOT.PNG", QByteArray(30, 'x'), "image/png" },
        { "scan", gif, "image/gif" },
        { "tiny", QByteArray("GIF89a1234", 10), "image/jpeg" },
        { "phone.heif", QByteArray(30, 'x'), "image/heic" },
    };
    for (const auto &[name, data, type] : uploads) {
        const QJsonObject reply = await(Access::upload(client, QStringLiteral("/uploads/image"), data, name));
        EXPECT_EQ(reply.value("url").toString(), "/uploads/x");
        // The reference is used up before the next upload appends to the list, since appending may
        // move the entries.
        const auto &request = server.requests.last();
        EXPECT_EQ(request.method, "POST");
        EXPECT_TRUE(request.header("content-type").startsWith("multipart/form-data"));
        EXPECT_EQ(request.header("authorization"), "Bearer tok");
        EXPECT_TRUE(request.body.contains("name=\"file\"; filename=\"" + name.toUtf8() + "\"")) << name.toStdString();
        EXPECT_TRUE(request.body.contains("Content-Type: " + type.toUtf8())) << name.toStdString();
        EXPECT_TRUE(request.body.contains(data));
    }
}

TEST(Transport, HeadersByVerb)
{
    ScriptedServer server([](const auto &) { return Response::json(200, "{}"); });
    ASSERT_TRUE(server.listen());
    ApiClient client(server.baseUrl());
    // Sent before a token is set, so this first request must go without an Authorization header.
    // The checks below index the requests in the order they are awaited here.
    await(Access::get(client, "/a"));
    client.accessToken = QStringLiteral("t1");
    await(Access::get(client, "/b"));
    await(Access::post(client, "/c", std::nullopt));
    await(Access::post(client, "/d", QJsonObject { { "x", 1 } }));
    await(Access::del(client, "/e"));
    ASSERT_EQ(server.requests.size(), 5);
    const auto &r = server.requests;
    EXPECT_EQ(r[0].header("ngrok-skip-browser-warning"), "true");
    EXPECT_FALSE(r[0].headers.contains("authorization"));
    EXPECT_EQ(r[1].header("authorization"), "Bearer t1");
    EXPECT_FALSE(r[1].headers.contains("content-type"));
    EXPECT_EQ(r[2].method, "POST");
    // A post without a body still declares JSON, and its body is empty, not "{}" or "null". The
    // get and the delete carry no content type.
    EXPECT_EQ(r[2].header("content-type"), "application/json; charset=utf-8");
    EXPECT_TRUE(r[2].body.isEmpty());
    EXPECT_EQ(QJsonDocument::fromJson(r[3].body).object().value("x").toInt(), 1);
    EXPECT_EQ(r[4].method, "DELETE");
    EXPECT_FALSE(r[4].headers.contains("content-type"));
    EXPECT_EQ(r[4].header("authorization"), "Bearer t1");
}

TEST(Transport, GetRetriesRefusedConnectionsThenSucceeds)
{
    // The number is fixed first because the client needs its address while the server is still
    // down. The server object exists from the start but listens only once the recorder's callback
    // tells it to.
    const quint16 port = freePort();
    ScriptedServer server([](const auto &) { return Response::json(200, R"({"ok": true})"); });
    ApiClient client(baseFor(port));
    PauseRecorder recorder;
    // The server comes up during the third pause: three refused attempts, the fourth answered.
    recorder.onPause = [&](int n) {
        if (n == 3) {
            // ASSERT_TRUE returns from the enclosing function on failure, which works here because
            // the callback returns void.
            ASSERT_TRUE(server.listen(port));
        }
    };
    recorder.install(client);
    const QJsonValue reply = await(Access::get(client, "/ping"));
    EXPECT_TRUE(reply.toObject().value("ok").toBool());
    EXPECT_EQ(recorder.pauses, (QList<int> { 250, 500, 750 }));
    // Refused connections never reach the server, so it counts the one answered attempt.
    EXPECT_EQ(server.requests.size(), 1);
}

TEST(Transport, GetRetriesCutConnections)
{
    int seen = 0;
    // The first two requests are cut and the third is answered, which gives two pauses of 250 and
    // 500 ms. Here the connection is accepted before it fails, so the retry does not depend on the
    // request having been refused.
    ScriptedServer server([&](const auto &) { return ++seen <= 2 ? Response::cut() : Response::json(200, "[]"); });
    ASSERT_TRUE(server.listen());
    ApiClient client(server.baseUrl());
    PauseRecorder recorder;
    recorder.install(client);
    EXPECT_TRUE(await(Access::get(client, "/list")).isArray());
    EXPECT_EQ(recorder.pauses, (QList<int> { 250, 500 }));
}

// Qt can finish a reply cut after its last bytes as if it were whole (the bytes and the close read
// together, as on a busy machine): the declared length tells a cut body from a whole one. The length
// counts the bytes as they came, compressed or not, and so does the client.
TEST(Transport, ABodyShorterThanItsLengthIsACutConnection)
{
    struct Case {
        int status;
        QByteArray length;
        qint64 received;
        bool cut;
    };
    // A body is cut when fewer bytes came than were declared: 11 of 12 is cut, 12 of 12 is whole,
    // and so is more than declared. Spaces around the number are ignored, and text that is not a
    // number counts as no length. 204 and 304 replies carry no body, so a declared 30 with nothing
    // received is no cut there. An error status such as 500 is measured like a success.
    const QList<Case> cases {
        { 200, "1000", 12, true },
        { 200, " 12 ", 12, false },
        { 200, "12", 11, true },
        { 200, "", 0, false }, // no length declared: read to the close
        { 200, "abc", 0, false },
        { 500, "30", 4, true },
        { 204, "30", 0, false },
        { 304, "30", 0, false },
        { 200, "10", 4096, false },
    };
    for (const auto &c : cases)
        EXPECT_EQ(Access::cutShort(c.status, c.length, c.received), c.cut)
            << c.status << " " << c.length.constData() << " " << c.received;
}

namespace {

// A reply Qt finished without an error, as it may when a connection's last bytes and its close are
// read together: its headers and body as given.
class FinishedReply : public QNetworkReply
{
public:
    // These setters are protected in QNetworkReply, so a canned reply has to be a subclass. The
    // device must be opened before anything can read from it, and the finished mark is set at
    // once, so no signal or event loop is needed. An empty length stands for a reply that declares
    // none.
    FinishedReply(int status, const QByteArray &length, const QByteArray &encoding, const QByteArray &body)
        : m_body(body)
    {
        setAttribute(QNetworkRequest::HttpStatusCodeAttribute, status);
        setRawHeader("Content-Length", length);
        if (!encoding.isEmpty())
            setRawHeader("Content-Encoding", encoding);
        open(QIODevice::ReadOnly);
        setFinished(true);
    }
    // Pure virtual in the base class, so it needs a body; there is no transfer here to stop.
    void abort() override { }
    // The base count covers bytes that QIODevice has already pulled into its own buffer but not
    // yet handed out. Without it a partly read reply would report too little.
    qint64 bytesAvailable() const override { return m_body.size() - m_at + QNetworkReply::bytesAvailable(); }

protected:
    qint64 readData(char *data, qint64 size) override
    {
        // Bounds the copy by what remains, so at the end it copies nothing and returns 0.
        const qint64 n = std::min<qint64>(size, m_body.size() - m_at);
        std::memcpy(data, m_body.constData() + m_at, size_t(n));
        m_at += n;
        return n;
    }

private:
    QByteArray m_body;
    // Index of the next byte to hand out; it only grows, up to the body's size.
    qint64 m_at = 0;
};

} // namespace

// Whatever Qt makes of a cut connection, a finished reply is judged by what came: short of its
// declared length, or a compressed stream that did not reach its end, it is a cut connection, said as
// such with the status that came before the cut.
TEST(Transport, AFinishedReplyIsJudgedByWhatCame)
{
    const QByteArray json = R"({"id": "p1", "name": "شاي"})";
    const QByteArray packed = testing_support::gzip(json);
    // Counts the packed bytes, since a declared length describes what travels and not the text
    // after unpacking.
    const QByteArray packedLength = QByteArray::number(packed.size());
    struct Case {
        const char *name;
        QByteArray length;
        QByteArray encoding;
        QByteArray body;
        bool cut;
    };
    // Taking five bytes off falls within gzip's eight-byte trailer, so all the compressed data is
    // there and the text could be unpacked in full. It must still count as cut, because the stream
    // has not reached its end. With the full length declared, the missing bytes show in the count
    // as well; without a length, the stream's end is the one sign left.
    const Case cases[] = {
        { "whole", QByteArray::number(json.size()), "", json, false },
        { "short", "1000", "", json, true },
        { "gzip whole", packedLength, "gzip", packed, false },
        { "gzip short", packedLength, "gzip", packed.left(packed.size() - 5), true },
        // No length to tell by: the compressed stream itself did not end.
        { "gzip unended", "", "gzip", packed.left(packed.size() - 5), true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FinishedReply reply(201, c.length, c.encoding, c.body);
        if (!c.cut) {
            // The packed case is compared with the plain text too, so readWhole() must return the
            // body unpacked.
            EXPECT_EQ(Access::readWhole(&reply).body, json);
            continue;
        }
        try {
            Access::readWhole(&reply);
            ADD_FAILURE() << "read as whole";
        } catch (const NetworkException &e) {
            // The status survives the cut, so a caller can tell that the server had answered
            // before the connection failed.
            EXPECT_EQ(e.answeredStatus, 201);
            EXPECT_EQ(e.reach, NetworkException::Reach::unknown);
        }
    }
}

// The server's first reply stops short of its declared length (a few bytes, or half of a compressed
// body); the read is tried again and the whole reply that follows is what the caller gets. A write cut
// so after its 2xx status is not sent again: the server took it.
TEST(Transport, AReplyCutShortIsTriedAgainPlainOrCompressed)
{
    const QByteArray list = R"([{"id": "p1", "name": "شاي"}, {"id": "p2", "name": "أرز"}])";
    struct Case {
        const char *name;
        Response whole;
        qsizetype missing;
    };
    // The plain list loses 3 bytes and the packed one 20, which goes beyond the gzip trailer into
    // the compressed data itself.
    const Case cases[] = {
        { "plain", Response::json(200, list), 3 },
        { "gzip", Response::json(200, list).gzipped(), 20 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int seen = 0;
        // The shortened reply is given once, so the second attempt gets the whole one. One pause
        // of 250 ms and two requests follow from that.
        ScriptedServer server([&](const auto &) { return ++seen == 1 ? c.whole.withoutLast(c.missing) : c.whole; });
        ASSERT_TRUE(server.listen());
        ApiClient client(server.baseUrl());
        PauseRecorder recorder;
        recorder.install(client);
        const QJsonValue reply = await(Access::get(client, "/me/catalog/products"));
        EXPECT_EQ(reply.toArray().size(), 2);
        EXPECT_EQ(reply.toArray().at(1).toObject().value("name").toString(), QStringLiteral("أرز"));
        EXPECT_EQ(recorder.pauses, (QList<int> { 250 }));
        EXPECT_EQ(server.requests.size(), 2);
        // The request names gzip as the one encoding it accepts.
        EXPECT_EQ(server.requests.at(0).header("accept-encoding"), QByteArray("gzip"));
    }
}

TEST(Transport, FourthNetworkFailureReachesTheCallerAfterRealPauses)
{
    // No recorder is installed here, so the client's own pauses really elapse. Nothing listens on
    // the port, and all the attempts are refused.
    ApiClient client(baseFor(freePort()));
    QElapsedTimer clock;
    clock.start();
    EXPECT_THROW(await(Access::get(client, "/ping")), NetworkException);
    // 250 + 500 + 750 ms of pauses between the four attempts.
    EXPECT_GE(clock.elapsed(), 1450);
}

TEST(Transport, ErrorStatusIsNotRetried)
{
    // An error status is an answer, not a network failure, so even a 503 goes straight to the
    // caller with the server's message. A retry would show as a second request in the count at the
    // end.
    ScriptedServer server([](const auto &) { return Response::json(503, R"({"message": "صيانة"})"); });
    ASSERT_TRUE(server.listen());
    ApiClient client(server.baseUrl());
    try {
        await(Access::get(client, "/x"));
        FAIL();
    } catch (const ApiException &e) {
        EXPECT_EQ(e.statusCode, 503);
        EXPECT_EQ(e.message, QStringLiteral("صيانة"));
    }
    EXPECT_EQ(server.requests.size(), 1);
}

TEST(Transport, PostIsNeverRepeated)
{
    // The reply starts and is cut: a network failure, and the order is not posted again.
    ScriptedServer server([](const auto &) { return Response::cut(); });
    ASSERT_TRUE(server.listen());
    ApiClient client(server.baseUrl());
    PauseRecorder recorder;
    recorder.install(client);
    EXPECT_THROW(await(Access::post(client, "/orders", QJsonObject { { "clientRef", "r1" } })), NetworkException);
    EXPECT_EQ(server.requests.size(), 1);
    EXPECT_TRUE(recorder.pauses.isEmpty());

    // A refused connection means the order never arrived, and still there is no second attempt:
    // the rule goes by the verb, not by how far the request got. The same recorder serves both
    // halves because its list is still empty.
    ApiClient refused(baseFor(freePort()));
    recorder.install(refused);
    EXPECT_THROW(await(Access::post(refused, "/orders", QJsonObject {})), NetworkException);
    EXPECT_TRUE(recorder.pauses.isEmpty());
}

TEST(Transport, InactivityLimitsOfEachKind)
{
    // Reads the limits a new client starts with, in milliseconds. No request is made, so it does
    // not matter what listens at this address.
    const ApiClient client(QStringLiteral("http://127.0.0.1:9/api"));
    const std::pair<ApiClient::Timeout, int> limits[] = {
        { ApiClient::Timeout::Read, 15000 },
        { ApiClient::Timeout::Write, 30000 },
        { ApiClient::Timeout::Long, 120000 },
        { ApiClient::Timeout::WrittenAhead, 8000 },
    };
    for (const auto &[kind, ms] : limits)
        EXPECT_EQ(Access::timeoutMs(client, kind), ms) << int(kind);
}

TEST(Transport, InactivityTimeoutIsANetworkFailure)
{
    ScriptedServer server([](const auto &) { return Response::hang(); });
    ASSERT_TRUE(server.listen());
    ApiClient client(server.baseUrl());
    // Shortens the limits to 200 ms so that four silent attempts take under a second of waiting
    // instead of four times the 15-second read limit.
    client.setTimeouts(200, 200, 200);
    PauseRecorder recorder;
    recorder.install(client);
    try {
        await(Access::get(client, "/slow"));
        FAIL();
    } catch (const NetworkException &e) {
        EXPECT_TRUE(e.timedOut);
    }
    // The read is tried four times before its timeout reaches the caller. The post below adds a
    // single request, which makes five.
    EXPECT_EQ(server.requests.size(), 4);
    try {
        await(Access::post(client, "/slow", QJsonObject {}));
        FAIL();
    } catch (const NetworkException &e) {
        EXPECT_TRUE(e.timedOut);
    }
    EXPECT_EQ(server.requests.size(), 5);
}

TEST(Transport, ConcurrentUnauthorizedRequestsShareOneRenewal)
{
    // The answer depends on the token alone, so a request succeeds exactly when it is sent with
    // the renewed one.
    ScriptedServer server([](const ScriptedServer::Request &r) {
        return r.header("authorization") == "Bearer fresh" ? Response::json(200, R"({"ok": 1})")
                                                           : Response::json(401, R"({"message": "expired"})");
    });
    ASSERT_TRUE(server.listen());
    ApiClient client(server.baseUrl());
    client.accessToken = QStringLiteral("stale");
    int renewals = 0;
    int unauthorized = 0;
    client.onUnauthorized = [&] { ++unauthorized; };
    client.onRefresh = [&]() -> QCoro::Task<bool> {
        ++renewals;
        // Holds the renewal open long enough for the second 401 to arrive while it is still
        // running. If it finished at once, the two requests might never meet in the same renewal.
        co_await QCoro::sleepFor(std::chrono::milliseconds(100));
        client.accessToken = QStringLiteral("fresh");
        co_return true;
    };
    // QCoro tasks start when they are called, so both requests are under way before the first is
    // awaited. The lambda is kept in a variable because the coroutine reaches its captures through
    // the lambda object, which must outlive it.
    auto both = [&]() -> QCoro::Task<QList<QJsonValue>> {
        auto first = Access::get(client, "/a");
        auto second = Access::get(client, "/b");
        QList<QJsonValue> results;
        results << co_await std::move(first);
        results << co_await std::move(second);
        co_return results;
    };
    const auto results = await(both());
    EXPECT_EQ(results[0].toObject().value("ok").toInt(), 1);
    EXPECT_EQ(results[1].toObject().value("ok").toInt(), 1);
    EXPECT_EQ(renewals, 1);
    // Only a 401 that remains after the renewal is signalled.
    EXPECT_EQ(unauthorized, 0);
    // Two requests under the stale token and one repetition of each under the fresh one.
    ASSERT_EQ(server.requests.size(), 4);
    int fresh = 0;
    for (const auto &request : server.requests)
        fresh += request.header("authorization") == "Bearer fresh";
    EXPECT_EQ(fresh, 2);

    // A later renewal is a new one: the finished renewal is not handed out again.
    client.accessToken = QStringLiteral("stale-again");
    await(Access::get(client, "/c"));
    EXPECT_EQ(renewals, 2);
}

TEST(Transport, UnauthorizedIsSignalledOncePerBurst)
{
    // Counts down with each request, and the server answers 401 until it falls below zero. At 1000
    // it refuses everything this test sends; set to 0, it lets the very next request succeed.
    int okAfter = 1000;
    ScriptedServer server([&](const ScriptedServer::Request &) {
        return --okAfter < 0 ? Response::json(200, "{}") : Response::json(401, R"({"message": "انتهت الجلسة"})");
    });
    ASSERT_TRUE(server.listen());
    ApiClient client(server.baseUrl());
    int unauthorized = 0;
    int renewals = 0;
    client.onUnauthorized = [&] { ++unauthorized; };
    client.onRefresh = [&]() -> QCoro::Task<bool> {
        ++renewals;
        co_return renewals == 1; // the first renewal "works", the repeat still meets 401
    };

    // Without a token: no renewal, no hook, no repeat.
    EXPECT_THROW(await(Access::get(client, "/x")), ApiException);
    EXPECT_EQ(server.requests.size(), 1);
    EXPECT_EQ(unauthorized, 0);
    EXPECT_EQ(renewals, 0);

    client.accessToken = QStringLiteral("tok");
    try {
        await(Access::get(client, "/x"));
        FAIL();
    } catch (const ApiException &e) {
        EXPECT_EQ(e.statusCode, 401);
        EXPECT_EQ(e.message, QStringLiteral("انتهت الجلسة"));
    }
    EXPECT_EQ(server.requests.size(), 3); // the request and its one repetition
    EXPECT_EQ(unauthorized, 1);
    // From the second renewal on, the hook returns false. The request still ends in a 401, but it
    // belongs to the same burst, so the count stays at 1.
    EXPECT_THROW(await(Access::get(client, "/y")), ApiException);
    EXPECT_EQ(unauthorized, 1);

    // A success ends the burst; the next 401 is signalled again.
    okAfter = 0;
    await(Access::get(client, "/ok"));
    okAfter = 1000;
    // The success in between has reset the burst, so this 401 is signalled even though its renewal
    // fails.
    EXPECT_THROW(await(Access::get(client, "/z")), ApiException);
    EXPECT_EQ(unauthorized, 2);
}

// A close pinned to the owner's session goes under the owner's token whatever the client holds when it
// is sent, and not at all once its pin has been let go.
TEST(Transport, APinnedRequestGoesUnderItsOwnSessionOrNotAtAll)
{
    ScriptedServer server([](const ScriptedServer::Request &) { return Response::json(200, R"({"variance": 0})"); });
    ASSERT_TRUE(server.listen());
    struct Case {
        const char *what;
        std::optional<QString> held; // what the client holds when the close is sent
        bool letGo;
        QByteArray sent; // its Authorization; none when nothing went
    };
    const Case cases[] = {
        { "still signed in", QStringLiteral("owner"), false, "Bearer owner" },
        { "another user took the device", QStringLiteral("manager"), false, "Bearer owner" },
        { "signed out", std::nullopt, false, "Bearer owner" },
        { "let go", QStringLiteral("owner"), true, QByteArray() },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        server.requests.clear();
        ApiClient client(server.baseUrl());
        client.accessToken = QStringLiteral("owner");
        // The pin is taken while the client holds the owner's token. The next lines then change
        // what the client holds and whether the pin is let go, before anything is sent.
        const std::shared_ptr<ApiClient::SessionPin> pin = client.pinSession(QStringLiteral("u-owner"));
        client.accessToken = c.held;
        pin->letGo = c.letGo;
        // The pin applies while the AsSession object exists, which is just for this call. The
        // returned task is awaited after that scope has ended and must still go under the pinned
        // session, so the choice is made when the request is made.
        auto closing = [&] {
            const ApiClient::AsSession owner(client, pin);
            return client.closeCashSession(QStringLiteral("s1"), 5000);
        }();
        // Made outside the pin's scope, a request is the client's own.
        auto read = client.currentCashSession();
        if (c.sent.isEmpty()) {
            // The refusal comes out of the awaited task, not out of the call that made it.
            EXPECT_THROW(await(std::move(closing)), SessionLetGo);
        } else {
            EXPECT_EQ(await(std::move(closing)).value("variance").toInt(), 0);
        }
        // Awaited before the requests are examined, so that the read is among them in all cases.
        await(std::move(read));
        QList<QByteArray> closes;
        for (const auto &request : server.requests) {
            if (request.target.endsWith("/close"))
                closes << request.header("authorization");
            else
                EXPECT_EQ(request.header("authorization"), c.held ? "Bearer " + c.held->toUtf8() : QByteArray());
        }
        // Comparing whole lists checks the number of closes along with their token: exactly one,
        // or none after the pin was let go.
        EXPECT_EQ(closes, c.sent.isEmpty() ? QList<QByteArray>() : QList<QByteArray> { c.sent });
    }

    // Pinned while signed out, it has no credentials to go under: nothing goes.
    server.requests.clear();
    ApiClient signedOut(server.baseUrl());
    auto closing = [&] {
        const ApiClient::AsSession none(signedOut, signedOut.pinSession(QString()));
        return signedOut.closeCashSession(QStringLiteral("s1"), 5000);
    }();
    EXPECT_THROW(await(std::move(closing)), SessionLetGo);
    EXPECT_TRUE(server.requests.isEmpty());
}

// A pinned request refused with 401 renews its session only while it is the client's own, and then goes
// again under the renewed token; refused under another session's pin, it neither renews the client's
// session nor ends it.
TEST(Transport, APinnedSessionIsRenewedOnlyWhileItIsTheClientsOwn)
{
    ScriptedServer server([](const ScriptedServer::Request &r) {
        // The renewal route is matched first, so it is answered whatever token comes with it.
        // Other requests succeed under "owner-2" alone, which makes the original "owner" token an
        // expired one.
        if (r.target.endsWith("/auth/refresh"))
            return Response::json(200, R"({"accessToken": "owner-2", "refreshToken": "R-2"})");
        return r.header("authorization") == "Bearer owner-2" ? Response::json(200, R"({"variance": 0})")
                                                             : Response::json(401, R"({"message": "expired"})");
    });
    ASSERT_TRUE(server.listen());
    ApiClient client(server.baseUrl());
    int renewals = 0;
    int unauthorized = 0;
    client.onUnauthorized = [&] { ++unauthorized; };
    // Renews through the client itself, so the renewal is a request to the same server and appears
    // in its list.
    client.onRefresh = [&]() -> QCoro::Task<bool> {
        ++renewals;
        auto renewal = client.refresh(QStringLiteral("R-1"));
        co_await std::move(renewal);
        co_return true;
    };
    // Makes the close inside the pin's scope and returns its task, which outlives that scope.
    const auto closeUnder = [&](std::shared_ptr<ApiClient::SessionPin> pin) {
        const ApiClient::AsSession owner(client, std::move(pin));
        return client.closeCashSession(QStringLiteral("s1"), 5000);
    };

    client.accessToken = QStringLiteral("owner");
    const std::shared_ptr<ApiClient::SessionPin> own = client.pinSession(QStringLiteral("u-owner"));
    EXPECT_EQ(await(closeUnder(own)).value("variance").toInt(), 0);
    EXPECT_EQ(renewals, 1);
    // The pin takes over the renewed token, so the repeated close and later ones under this pin do
    // not go out with the expired token.
    EXPECT_EQ(own->accessToken, QStringLiteral("owner-2"));
    // The refused close, the renewal and the repeated close, in that order.
    ASSERT_EQ(server.requests.size(), 3);
    EXPECT_EQ(server.requests[2].header("authorization"), "Bearer owner-2");

    server.requests.clear();
    // Puts the expired token back before pinning, so the new pin holds a token the server refuses.
    // The client then moves on to the manager, and the pin is no longer its own session.
    client.accessToken = QStringLiteral("owner");
    const std::shared_ptr<ApiClient::SessionPin> other = client.pinSession(QStringLiteral("u-owner"));
    client.accessToken = QStringLiteral("manager");
    try {
        await(closeUnder(other));
        FAIL() << "a refused close went through";
    } catch (const ApiException &e) {
        EXPECT_EQ(e.statusCode, 401);
    }
    // Still the one renewal from the first half. Renewing here would have used the manager's
    // session to answer for the owner's refused request.
    EXPECT_EQ(renewals, 1);
    EXPECT_EQ(unauthorized, 0);
    EXPECT_EQ(client.accessToken, QStringLiteral("manager"));
    ASSERT_EQ(server.requests.size(), 1);
    EXPECT_EQ(server.requests[0].header("authorization"), "Bearer owner");
}

TEST(Transport, LoginGoesOutWithFixedHeadersAndNoRenewal)
{
    // One script serves both routes: a login succeeds with the password "ok", and a renewal is
    // answered with a number where the token string belongs. Everything else gets a 401.
    ScriptedServer server([](const ScriptedServer::Request &r) {
        if (r.target.endsWith("/auth/login") && QJsonDocument::fromJson(r.body).object().value("password") == "ok")
            return Response::json(200, R"({"accessToken": "A1", "refreshToken": "R1", "user": {"id": "u1"}})");
        if (r.target.endsWith("/auth/refresh"))
            return Response::json(200, R"({"accessToken": 5})");
        return Response::json(401, R"({"message": "كلمة المرور غير صحيحة"})");
    });
    ASSERT_TRUE(server.listen());
    ApiClient client(server.baseUrl());
    int renewals = 0;
    client.onRefresh = [&]() -> QCoro::Task<bool> {
        ++renewals;
        co_return false;
    };
    // A token is held on purpose, to show that login neither sends it nor treats a 401 as a reason
    // to renew it. A wrong password must reach the user as the server's own message.
    client.accessToken = QStringLiteral("old");
    try {
        await(client.login(QStringLiteral("+963900000001"), QStringLiteral("bad")));
        FAIL();
    } catch (const ApiException &e) {
        EXPECT_EQ(e.statusCode, 401);
        EXPECT_EQ(e.message, QStringLiteral("كلمة المرور غير صحيحة"));
    }
    EXPECT_EQ(renewals, 0);
    EXPECT_EQ(server.requests.size(), 1);
    EXPECT_FALSE(server.requests[0].headers.contains("authorization"));
    EXPECT_EQ(server.requests[0].header("ngrok-skip-browser-warning"), "true");
    // A failed login does not disturb the session already held.
    EXPECT_EQ(client.accessToken, QStringLiteral("old"));

    const QJsonObject reply = await(client.login(QStringLiteral("+963900000001"), QStringLiteral("ok")));
    EXPECT_EQ(reply.value("refreshToken").toString(), "R1");
    // login() itself puts the new access token into the client; the refresh token is read from the
    // returned reply.
    EXPECT_EQ(client.accessToken, QStringLiteral("A1"));

    // A renewal reply without a usable token leaves the held token as it was.
    EXPECT_THROW(await(client.refresh(QStringLiteral("R1"))), FormatException);
    EXPECT_EQ(client.accessToken, QStringLiteral("A1"));
}

} // namespace
