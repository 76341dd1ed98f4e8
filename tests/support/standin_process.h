#pragma once

// The real velmar-standin executable as a test fixture: started on a free port with a fresh data
// folder and the control area, stopped by closing its standard input. The executable's path comes
// from the environment variable VELMAR_STANDIN, which velmar_add_test sets.
//
//   class CatalogTest : public StandinTest {};
//   TEST_F(CatalogTest, PullCarriesNewProduct)
//   {
//       ApiClient client(standin.baseUrl());
//       await(client.login("+963900000001", "demo1234"));
//       standin.injectFault({.method = "GET", .path = "/api/me/sync/pull", .status = 503});
//       ...
//       EXPECT_EQ(standin.requests("/api/me/sync/pull").size(), 2);
//   }

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>

#include "test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QNetworkAccessManager;

namespace testing_support {
class TempFolder;
// The JSON body of a request of the stand-in's log (an empty object when it has none).
QJsonObject bodyOf(const QJsonValue &request);
} // namespace testing_support

class StandinProcess
{
public:
    struct Options {
        bool control = true;
        QStringList extraArgs; // e.g. {"--access-ttl", "2"}
    };

    // A fault for the next `times` requests that match the method ("" or "*": any) and the path
    // (the raw path, or a route pattern such as "/api/me/customers/{id}").
    struct Fault {
        QByteArray method;
        QString path;
        int status = 0; // answer with this status and message, without running the handler
        QString message;
        // With a status: run the handler, keep what it wrote, then answer the status (a write the
        // server made whose answer a gateway lost).
        bool afterHandler = false;
        int delayMs = 0; // wait before handling
        bool malformed = false; // run the handler, then send a cut, non-JSON body
        bool wrongShape = false; // run the handler, then send an array for an object (and back)
        bool crashAfterCommit = false; // run the handler, commit, and end the process without a reply
        // Run the handler, commit, and wait this long before any of the reply goes (a client with a
        // shorter limit gives up without a status, after the write was made).
        int replyDelayMs = 0;
        // Run the handler, then send the body as it goes on the wire in pieces of this many bytes,
        // pieceDelayMs apart (a slow link).
        int pieceBytes = 0;
        int pieceDelayMs = 0;
        // Run the handler, send this many bytes of the body, then nothing for stallMs.
        qint64 stallAfterBytes = -1;
        int stallMs = 0;
        int times = 1; // below 0: every matching request
        // Answered (with `status`, 200 when none) without running the handler.
        std::optional<QJsonValue> body;
    };

    struct Reply {
        int status = 0; // 0: no HTTP reply (connection refused or cut)
        QByteArray body;
        QMap<QByteArray, QByteArray> headers; // names in lower case
        QJsonValue json() const;
        QJsonObject object() const { return json().toObject(); }
        QJsonArray array() const { return json().toArray(); }
        QString message() const { return object().value(QStringLiteral("message")).toString(); }
    };

    StandinProcess();
    explicit StandinProcess(Options options);
    ~StandinProcess();
    StandinProcess(const StandinProcess &) = delete;
    StandinProcess &operator=(const StandinProcess &) = delete;

    // Starts the process (on a free port, or on `port`) and waits for its port; throws
    // std::runtime_error when it does not come up.
    void start(quint16 port = 0);
    // Closes its standard input and waits for it to end.
    void stop();
    // Stops and starts again over the same data folder, on another port unless `samePort` (a server
    // that comes back where the client left it).
    void restart(bool samePort = false);
    // Waits for the process to end on its own (after a crash fault); true when it did.
    bool waitForExit(int timeoutMs = 10000);
    bool running() const;
    QString standardError() const { return m_stderr; }

    quint16 port() const { return m_port; }
    QString rootUrl() const; // http://127.0.0.1:PORT
    QString baseUrl() const; // http://127.0.0.1:PORT/api
    QString dataDir() const;

    // One HTTP exchange. A path starting with "/_control" or "/api" is taken as it is; any other is
    // put under /api. A token adds "Authorization: Bearer ...".
    Reply call(const QByteArray &method, const QString &path, const std::optional<QJsonValue> &body = std::nullopt,
        const QString &token = {}, const QList<std::pair<QByteArray, QByteArray>> &headers = {}) const;
    // A multipart upload of one file part "file", as the client's uploads send it.
    Reply upload(const QString &path, const QByteArray &content, const QString &fileName, const QByteArray &contentType,
        const QString &token = {}, const QList<std::pair<QByteArray, QByteArray>> &headers = {}) const;
    // Signs in and returns the whole reply ("user", "accessToken", "refreshToken"); fails the test
    // on a refusal.
    QJsonObject signIn(const QString &phone, const QString &password = QStringLiteral("demo1234")) const;
    QString accessToken(const QString &phone, const QString &password = QStringLiteral("demo1234")) const;

    // ----- the control area -----
    QJsonArray requests(const QString &pathPrefix = {}, const QByteArray &method = {}) const;
    // The client's requests reach the log while the test goes on, so a count or a "last request"
    // is read through these waits, never straight after the action that sends it.
    // Waits until the log holds at least `count` requests under the path (of the method) and gives
    // them all; fails the test, and gives what there is, when they do not come in time.
    QJsonArray awaitRequests(const QString &pathPrefix, const QByteArray &method, qsizetype count,
        int timeoutMs = testing_support::kWaitMs) const;
    // Waits for a request under the path (of the method) that `matches` accepts (any, without it) and
    // gives the newest such; fails the test and gives an empty object when none comes in time. The
    // stand-in serves requests side by side, so one the page dropped may still land after it.
    QJsonObject awaitRequest(const QString &pathPrefix, const QByteArray &method,
        const std::function<bool(const QJsonObject &)> &matches = {}, int timeoutMs = testing_support::kWaitMs) const;
    void clearRequests() const;
    void injectFault(const Fault &fault) const;
    // Replies sent while they are made: {"open", "complete", "cut"} (cut: ended early, the client gone).
    QJsonObject streams() const;
    void clearFaults() const;
    // Access tokens (and refresh tokens too with `refreshToo`) stop working: every user's, or one's.
    void expireTokens(const QString &userId = {}, bool refreshToo = false) const;
    void revokeTokens(const QString &userId = {}) const;
    void advanceClock(std::chrono::seconds by) const;
    void reset() const;
    void setFeature(const QString &companyId, const QString &name, const QJsonValue &value) const;
    // The dollar's market quote from now on, its values as given ({"sellRate": "14780"} relays text and
    // no buy rate); removed, the quote route answers 404.
    void setMarketQuote(const QJsonObject &quote) const;
    void removeMarketQuote() const;
    // The platform's rate leaves: a company without a rate of its own then has none in force.
    void withdrawPlatformRate() const;

private:
    // Runs the event loop, looking at the log now and then, until `holds()` does.
    bool awaitLog(const std::function<bool()> &holds, int timeoutMs) const;
    void controlCall(const QByteArray &method, const QString &path, const QJsonObject &body = {}) const;

    Options m_options;
    std::unique_ptr<testing_support::TempFolder> m_data;
    std::unique_ptr<QProcess> m_process;
    std::unique_ptr<QNetworkAccessManager> m_network;
    quint16 m_port = 0;
    QString m_stderr;
};

// A GoogleTest fixture with a fresh stand-in for every test.
class StandinTest : public ::testing::Test
{
protected:
    void SetUp() override { standin.start(); }
    void TearDown() override { standin.stop(); }

    StandinProcess standin;
};

// A fixture whose tests share one stand-in, started once for the test program: a test that
// needs the seed as it was calls resetData() first.
class SharedStandinTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();

    static StandinProcess &standin();
    // The user's access token, signed in once per seed.
    static QString token(const QString &phone);
    // Back to the demo seed; every token given out before is gone with it.
    static void resetData();

private:
    static std::unique_ptr<StandinProcess> s_standin;
    static QMap<QString, QString> s_tokens;
};
