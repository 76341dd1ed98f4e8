#include "standin_process.h"

#include "test_support.h"

#include <QElapsedTimer>
#include <QHttpMultiPart>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <stdexcept>

// The log keeps a request's body as text, so it is parsed a second time here. Text that is not a
// JSON object gives an empty object.
QJsonObject testing_support::bodyOf(const QJsonValue &request)
{
    return QJsonDocument::fromJson(request[QStringLiteral("body")].toString().toUtf8()).object();
}

namespace {
// Applied twice in start(), to the launch and to the port line, so a start can take up to 30
// seconds before it fails.
constexpr int kStartMs = 15000;
constexpr int kCallMs = 20000;
} // namespace

QJsonValue StandinProcess::Reply::json() const
{
    // QJsonDocument reads only objects and arrays at the top level.
    const QJsonDocument doc = QJsonDocument::fromJson("[" + body + "]");
    // A body of 5 is read as [5] and gives 5. An empty body would make an empty array, whose at(0)
    // is Undefined, so it is turned into Null; malformed JSON gives Null too.
    return doc.isArray() && !body.trimmed().isEmpty() ? doc.array().at(0) : QJsonValue(QJsonValue::Null);
}

StandinProcess::StandinProcess() : StandinProcess(Options {})
{ }

// The folder is made once per object and not per start, so a restarted server is pointed at the
// same data.
StandinProcess::StandinProcess(Options options)
    : m_options(std::move(options)), m_data(std::make_unique<testing_support::TempFolder>())
{ }

StandinProcess::~StandinProcess()
{
    stop();
}

void StandinProcess::start(quint16 port)
{
    const QString program = qEnvironmentVariable("VELMAR_STANDIN");
    if (program.isEmpty())
        throw std::runtime_error("VELMAR_STANDIN is not set (velmar_add_test sets it)");
    m_process = std::make_unique<QProcess>();
    // Error output belongs to one run: it is emptied here and stays readable after stop().
    m_stderr.clear();
    QStringList args { QStringLiteral("--port"), QString::number(port), QStringLiteral("--data"), m_data->path() };
    if (m_options.control)
        args << QStringLiteral("--control");
    args << m_options.extraArgs;
    QProcess *process = m_process.get();
    QObject::connect(process, &QProcess::readyReadStandardError, process,
        [this, process] { m_stderr += QString::fromUtf8(process->readAllStandardError()); });
    process->start(program, args);
    if (!process->waitForStarted(kStartMs))
        throw std::runtime_error("velmar-standin did not start: " + process->errorString().toStdString());

    // Also ends when the process exits, so a server that dies at startup fails at once with its
    // error output instead of after the full wait.
    const bool ready = testing_support::spinUntil(
        [process] { return process->canReadLine() || process->state() == QProcess::NotRunning; }, kStartMs);
    const QString line = QString::fromUtf8(process->readLine()).trimmed();
    // Anchored at both ends, so no other first line passes; a line ending in ":49152" gives port
    // 49152.
    static const QRegularExpression listening(QStringLiteral("^listening on 127\\.0\\.0\\.1:(\\d+)$"));
    const auto match = listening.match(line);
    if (!ready || !match.hasMatch()) {
        // Picks up error output that the signal has not delivered yet, so that the exception
        // carries it.
        m_stderr += QString::fromUtf8(process->readAllStandardError());
        throw std::runtime_error(
            ("velmar-standin did not report its port: " + line + QLatin1Char(' ') + m_stderr).toStdString());
    }
    m_port = quint16(match.captured(1).toUInt());
}

void StandinProcess::stop()
{
    if (!m_process)
        return;
    // Open keep-alive connections would hold the server's workers until they time out.
    m_network.reset();
    // Closing the child's input lets it end by itself; it is killed if it still runs after 10
    // seconds.
    if (m_process->state() != QProcess::NotRunning) {
        m_process->closeWriteChannel();
        if (!m_process->waitForFinished(10000)) {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
    }
    // Read before the process object goes, or the last error output would be lost with it.
    m_stderr += QString::fromUtf8(m_process->readAllStandardError());
    m_process.reset();
}

void StandinProcess::restart(bool samePort)
{
    const quint16 port = m_port;
    stop();
    start(samePort ? port : 0);
}

bool StandinProcess::waitForExit(int timeoutMs)
{
    // A server that was not started, or was already stopped, counts as exited.
    if (!m_process)
        return true;
    return testing_support::spinUntil([this] { return m_process->state() == QProcess::NotRunning; }, timeoutMs);
}

bool StandinProcess::running() const
{
    return m_process && m_process->state() != QProcess::NotRunning;
}

QString StandinProcess::rootUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

QString StandinProcess::baseUrl() const
{
    return rootUrl() + QStringLiteral("/api");
}

QString StandinProcess::dataDir() const
{
    return m_data->path();
}

// Sends one request and waits for its reply. A timeout or a refused connection does not throw: the
// reply carries no HTTP status, so callers must check it.
StandinProcess::Reply StandinProcess::call(const QByteArray &method, const QString &path,
    const std::optional<QJsonValue> &body, const QString &token,
    const QList<std::pair<QByteArray, QByteArray>> &headers) const
{
    // Made on first use, and again after stop() has dropped it; the cast is needed because the
    // calls are const.
    if (!m_network)
        const_cast<StandinProcess *>(this)->m_network = std::make_unique<QNetworkAccessManager>();
    // "/orders" becomes "/api/orders", while paths that already start with /api or /_control are
    // kept.
    const bool absolute = path.startsWith(QLatin1String("/_control")) || path.startsWith(QLatin1String("/api"));
    QNetworkRequest request(QUrl(rootUrl() + (absolute ? path : QStringLiteral("/api") + path)));
    QByteArray payload;
    if (body) {
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        // Objects and arrays go as compact JSON. A plain string goes as its raw text without
        // quotes, so a test can send a body that is not valid JSON.
        if (body->isObject())
            payload = QJsonDocument(body->toObject()).toJson(QJsonDocument::Compact);
        else if (body->isArray())
            payload = QJsonDocument(body->toArray()).toJson(QJsonDocument::Compact);
        else
            payload = body->toVariant().toByteArray();
    }
    if (!token.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + token.toLatin1());
    // Set last, so a caller's header replaces the Content-Type or Authorization set above.
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);

    QNetworkReply *reply = m_network->sendCustomRequest(request, method, payload);
    const bool done = testing_support::spinUntil([reply] { return reply->isFinished(); }, kCallMs);
    Reply out;
    if (done) {
        out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        out.body = reply->readAll();
        // Names are stored in lower case, so look-ups such as "x-dropped-count" do not depend on
        // the server's spelling.
        for (const auto &[name, value] : reply->rawHeaderPairs())
            out.headers.insert(name.toLower(), value);
    } else {
        reply->abort();
    }
    reply->deleteLater();
    return out;
}

// Sends one form part named "file". No content type is set on the request itself, because Qt
// writes the multipart type with its boundary. Unlike in call(), only /api paths are kept as
// given.
StandinProcess::Reply StandinProcess::upload(const QString &path, const QByteArray &content, const QString &fileName,
    const QByteArray &contentType, const QString &token, const QList<std::pair<QByteArray, QByteArray>> &headers) const
{
    if (!m_network)
        const_cast<StandinProcess *>(this)->m_network = std::make_unique<QNetworkAccessManager>();
    QNetworkRequest request(
        QUrl(rootUrl() + (path.startsWith(QLatin1String("/api")) ? path : QStringLiteral("/api") + path)));
    if (!token.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + token.toLatin1());
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    auto *multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    part.setHeader(QNetworkRequest::ContentDispositionHeader,
        QStringLiteral("form-data; name=\"file\"; filename=\"%1\"").arg(fileName));
    part.setBody(content);
    multipart->append(part);
    QNetworkReply *reply = m_network->post(request, multipart);
    // The parts must live until the request has been sent; as a child of the reply, they are
    // deleted with it.
    multipart->setParent(reply);
    const bool done = testing_support::spinUntil([reply] { return reply->isFinished(); }, kCallMs);
    Reply out;
    if (done) {
        out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        out.body = reply->readAll();
        for (const auto &[name, value] : reply->rawHeaderPairs())
            out.headers.insert(name.toLower(), value);
    } else {
        reply->abort();
    }
    reply->deleteLater();
    return out;
}

QJsonObject StandinProcess::signIn(const QString &phone, const QString &password) const
{
    const Reply reply = call("POST", QStringLiteral("/auth/login"),
        QJsonObject { { QStringLiteral("phone"), phone }, { QStringLiteral("password"), password } });
    // A refused sign-in is recorded as a failure but does not stop the test; accessToken() then
    // usually yields an empty string.
    EXPECT_EQ(reply.status, 200) << "sign-in of " << phone.toStdString() << ": " << reply.body.toStdString();
    return reply.object();
}

QString StandinProcess::accessToken(const QString &phone, const QString &password) const
{
    return signIn(phone, password).value(QStringLiteral("accessToken")).toString();
}

void StandinProcess::controlCall(const QByteArray &method, const QString &path, const QJsonObject &body) const
{
    // GET and DELETE go without a body; other methods send one even when it is empty, as {}.
    const Reply reply = call(method, QStringLiteral("/_control") + path,
        method == "GET" || method == "DELETE" ? std::nullopt : std::optional<QJsonValue>(body));
    EXPECT_TRUE(reply.status >= 200 && reply.status < 300) << method.constData() << " /_control" << path.toStdString()
                                                           << ": " << reply.status << ' ' << reply.body.toStdString();
}

QJsonArray StandinProcess::requests(const QString &pathPrefix, const QByteArray &method) const
{
    // Prefix "/orders" with method POST gives "path=%2Forders&method=POST". Encoding keeps an & in
    // the prefix from starting a new parameter. With both empty there is no query, and the log is
    // not filtered.
    QString query;
    if (!pathPrefix.isEmpty())
        query += QStringLiteral("path=") + QString::fromLatin1(QUrl::toPercentEncoding(pathPrefix));
    if (!method.isEmpty())
        query += (query.isEmpty() ? QString() : QStringLiteral("&")) + QStringLiteral("method=")
            + QString::fromLatin1(method);
    const Reply reply
        = call("GET", QStringLiteral("/_control/requests") + (query.isEmpty() ? QString() : QLatin1Char('?') + query));
    EXPECT_EQ(reply.status, 200) << reply.body.toStdString();
    // A log that dropped its oldest entries can hide a request: a check that one was never made
    // would pass on a dropped entry.
    EXPECT_EQ(reply.headers.value("x-dropped-count", "0"), "0")
        << "the stand-in's request log dropped entries since it was last emptied";
    return reply.array();
}

QJsonArray StandinProcess::awaitRequests(
    const QString &pathPrefix, const QByteArray &method, qsizetype count, int timeoutMs) const
{
    QJsonArray seen;
    // `count` is a minimum, so the result can hold more. After a timeout it holds the last look,
    // possibly fewer, with a failure recorded; check the size before indexing.
    if (!awaitLog(
            [&] {
                seen = requests(pathPrefix, method);
                return seen.size() >= count;
            },
            timeoutMs)) {
        ADD_FAILURE() << count << " " << (method.isEmpty() ? "" : method.constData()) << " " << pathPrefix.toStdString()
                      << " never reached the stand-in; it received " << seen.size();
    }
    return seen;
}

QJsonObject StandinProcess::awaitRequest(const QString &pathPrefix, const QByteArray &method,
    const std::function<bool(const QJsonObject &)> &matches, int timeoutMs) const
{
    QJsonObject found;
    qsizetype seen = 0;
    const bool came = awaitLog(
        [&] {
            const QJsonArray sent = requests(pathPrefix, method);
            seen = sent.size();
            // Goes from the end of the log, so the last matching entry wins, and without `matches`
            // simply the last. Entries logged before this call count too; call clearRequests()
            // first when only new ones matter.
            for (qsizetype i = sent.size() - 1; i >= 0; --i) {
                if (!matches || matches(sent.at(i).toObject())) {
                    found = sent.at(i).toObject();
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
    if (!came) {
        // The number seen under the path tells a request that did not come from one that came but
        // did not match.
        ADD_FAILURE() << "no " << (method.isEmpty() ? "" : method.constData()) << " " << pathPrefix.toStdString()
                      << (matches ? " of the awaited kind" : "") << " reached the stand-in (" << seen
                      << " under that path)";
    }
    return found;
}

bool StandinProcess::awaitLog(const std::function<bool()> &holds, int timeoutMs) const
{
    // Nothing tells the test that the log grew, so a timer wakes the wait; each look is a request of
    // its own, at most one every few milliseconds.
    QTimer wake;
    wake.start(15);
    QElapsedTimer sinceLook;
    bool looked = false;
    return testing_support::spinUntil(
        [&] {
            // The wait may test its condition more often than the timer fires, so this keeps looks
            // 15 ms apart. `looked` lets the first one through, before sinceLook has been started.
            if (looked && sinceLook.elapsed() < 15)
                return false;
            looked = true;
            const bool done = holds();
            // Started after the look, so the time its own request took does not count towards the
            // gap.
            sinceLook.start();
            return done;
        },
        timeoutMs);
}

void StandinProcess::clearRequests() const
{
    controlCall("DELETE", QStringLiteral("/requests"));
}

void StandinProcess::injectFault(const Fault &fault) const
{
    // These fields go with each fault; the ones below are added only when set, so the server can
    // tell an unset field from a zero or empty one.
    QJsonObject body { { QStringLiteral("method"), QString::fromLatin1(fault.method) },
        { QStringLiteral("path"), fault.path }, { QStringLiteral("delayMs"), fault.delayMs },
        { QStringLiteral("malformed"), fault.malformed }, { QStringLiteral("wrongShape"), fault.wrongShape },
        { QStringLiteral("crashAfterCommit"), fault.crashAfterCommit }, { QStringLiteral("times"), fault.times } };
    if (fault.replyDelayMs > 0)
        body.insert(QStringLiteral("replyDelayMs"), fault.replyDelayMs);
    // The delay between pieces goes only with a piece size, as it has no use without one.
    if (fault.pieceBytes > 0) {
        body.insert(QStringLiteral("pieceBytes"), fault.pieceBytes);
        body.insert(QStringLiteral("pieceDelayMs"), fault.pieceDelayMs);
    }
    // Negative means no stall, because 0 is a usable value: stall before the first byte of the
    // body.
    if (fault.stallAfterBytes >= 0) {
        body.insert(QStringLiteral("stallAfterBytes"), double(fault.stallAfterBytes));
        body.insert(QStringLiteral("stallMs"), fault.stallMs);
    }
    if (fault.status != 0)
        body.insert(QStringLiteral("status"), fault.status);
    if (fault.afterHandler)
        body.insert(QStringLiteral("afterHandler"), true);
    if (!fault.message.isEmpty())
        body.insert(QStringLiteral("message"), fault.message);
    // An optional, so that a JSON null can be given as the body and still differ from no body.
    if (fault.body)
        body.insert(QStringLiteral("body"), *fault.body);
    controlCall("POST", QStringLiteral("/faults"), body);
}

QJsonObject StandinProcess::streams() const
{
    const Reply reply = call("GET", QStringLiteral("/_control/streams"));
    EXPECT_EQ(reply.status, 200) << reply.body.toStdString();
    return reply.object();
}

void StandinProcess::clearFaults() const
{
    controlCall("DELETE", QStringLiteral("/faults"));
}

void StandinProcess::expireTokens(const QString &userId, bool refreshToo) const
{
    QJsonObject body { { QStringLiteral("refresh"), refreshToo } };
    // An empty id leaves the field out instead of sending an empty string.
    if (!userId.isEmpty())
        body.insert(QStringLiteral("userId"), userId);
    controlCall("POST", QStringLiteral("/tokens/expire"), body);
}

void StandinProcess::revokeTokens(const QString &userId) const
{
    // Uses the same path as expireTokens(); the extra `revoke` flag sets it apart, and refresh
    // tokens are included without a choice.
    QJsonObject body { { QStringLiteral("refresh"), true }, { QStringLiteral("revoke"), true } };
    if (!userId.isEmpty())
        body.insert(QStringLiteral("userId"), userId);
    controlCall("POST", QStringLiteral("/tokens/expire"), body);
}

void StandinProcess::advanceClock(std::chrono::seconds by) const
{
    // Sends a step and not a time of day: one hour goes as 3600.
    controlCall(
        "POST", QStringLiteral("/clock"), QJsonObject { { QStringLiteral("advanceSeconds"), qint64(by.count()) } });
}

void StandinProcess::reset() const
{
    controlCall("POST", QStringLiteral("/reset"));
}

void StandinProcess::setFeature(const QString &companyId, const QString &name, const QJsonValue &value) const
{
    controlCall("POST", QStringLiteral("/features"),
        QJsonObject { { QStringLiteral("companyId"), companyId }, { name, value } });
}

void StandinProcess::setMarketQuote(const QJsonObject &quote) const
{
    controlCall("PUT", QStringLiteral("/market-quote"), quote);
}

void StandinProcess::removeMarketQuote() const
{
    controlCall("DELETE", QStringLiteral("/market-quote"));
}

void StandinProcess::withdrawPlatformRate() const
{
    controlCall("POST", QStringLiteral("/platform-rate/withdraw"));
}

// Shared by the tests of a suite, so data written by one test is seen by the next unless
// resetData() is called.
std::unique_ptr<StandinProcess> SharedStandinTest::s_standin;
QMap<QString, QString> SharedStandinTest::s_tokens;

void SharedStandinTest::SetUpTestSuite()
{
    if (!s_standin) {
        s_standin = std::make_unique<StandinProcess>();
        s_standin->start();
    }
}

void SharedStandinTest::TearDownTestSuite()
{
    // The tokens came from the server that ends here; the next suite starts a new one with a new
    // data folder.
    s_tokens.clear();
    s_standin.reset();
}

StandinProcess &SharedStandinTest::standin()
{
    // Valid between SetUpTestSuite() and TearDownTestSuite(); outside them the pointer is null.
    return *s_standin;
}

QString SharedStandinTest::token(const QString &phone)
{
    // Signs in once per phone and then repeats the stored token, even after expireTokens() or
    // revokeTokens() has ended it on the server.
    if (!s_tokens.contains(phone))
        s_tokens.insert(phone, s_standin->accessToken(phone));
    return s_tokens.value(phone);
}

void SharedStandinTest::resetData()
{
    s_standin->reset();
    // Sign-ins made before the reset are forgotten, so the next token() call signs in against the
    // fresh data.
    s_tokens.clear();
}
