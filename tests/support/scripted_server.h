#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QTcpServer;
class QTcpSocket;

// A tiny HTTP/1.1 server on 127.0.0.1 whose every answer is scripted by the test: a reply, a
// connection closed without a reply, a reply cut in the middle, no answer at all, or an answer held
// until the test lets it go (release).
class ScriptedServer : public QObject
{
    Q_OBJECT

public:
    struct Request {
        QByteArray method;
        QByteArray target; // path and query exactly as sent
        QMap<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
        QByteArray header(const QByteArray &name) const { return headers.value(name.toLower()); }
    };
    struct Response {
        enum class Kind { Reply, Close, Cut, Hang, Hold };
        Kind kind = Kind::Reply;
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json";
        // "gzip": the body goes compressed, with its Content-Encoding, as a server sends it to a client
        // that takes gzip.
        QByteArray encoding;
        // This many of the body's last bytes (as sent, compressed or not) never go: the length declared
        // is the whole body's, and the connection closes after the rest.
        qsizetype missing = 0;
        // Headers of its own, after the usual ones.
        QList<std::pair<QByteArray, QByteArray>> headers;

        static Response json(int status, const QByteArray &body) { return { Kind::Reply, status, body }; }
        static Response text(int status, const QByteArray &body, const QByteArray &type = "text/html")
        {
            return { Kind::Reply, status, body, type };
        }
        static Response close() { return { Kind::Close }; }
        static Response cut() { return { Kind::Cut, 200, "{\"partial\": " }; }
        static Response hang() { return { Kind::Hang }; }
        // No answer until release() gives one.
        static Response hold() { return { Kind::Hold }; }
        Response gzipped() const
        {
            Response compressed = *this;
            compressed.encoding = "gzip";
            return compressed;
        }
        Response withHeader(const QByteArray &name, const QByteArray &value) const
        {
            Response with = *this;
            with.headers.append({ name, value });
            return with;
        }
        Response withoutLast(qsizetype bytes) const
        {
            Response cut = *this;
            cut.missing = bytes;
            return cut;
        }
    };
    using Handler = std::function<Response(const Request &)>;

    explicit ScriptedServer(Handler handler, QObject *parent = nullptr);
    ~ScriptedServer() override;

    // Listens on 127.0.0.1 (port 0: any free port). Returns false when the port is taken.
    bool listen(quint16 port = 0);
    void stop();
    quint16 port() const { return m_port; }
    QString baseUrl() const;

    QList<Request> requests;
    int connections = 0;

    // How many requests wait on a held answer.
    int heldCount() const;
    // Answers the oldest request still held with `response`; false when none is held (or its client
    // has gone).
    bool release(const Response &response);

private:
    void onConnection();
    void onReadable(QTcpSocket *socket);
    void answer(QTcpSocket *socket, const Response &response);

    Handler m_handler;
    QTcpServer *m_server;
    quint16 m_port = 0;
    QMap<QTcpSocket *, QByteArray> m_buffers;
    QList<QPointer<QTcpSocket>> m_held;
};

namespace testing_support {
// The JSON body of a request the scripted server received (an empty object when it has none).
QJsonObject bodyOf(const ScriptedServer::Request &request);
// The bytes compressed as gzip, as a server sends a body to a client that takes gzip.
QByteArray gzip(const QByteArray &plain);
} // namespace testing_support
