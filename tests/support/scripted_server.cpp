/*
 * Serves HTTP to a client under test with answers chosen by the test's handler. Bytes from a
 * socket collect in its buffer until a full request is there; the request is then recorded and
 * passed to the handler, and answer() turns the resulting Response into bytes, a broken connection
 * or silence. Held sockets wait in a queue that release() takes from the front. Reading is driven
 * by Qt signals, so the event loop must turn for requests to arrive.
 */
#include "scripted_server.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>

#include <zlib.h>

QByteArray testing_support::gzip(const QByteArray &plain)
{
    z_stream z {};
    // 15 is zlib's largest window; adding 16 asks for a gzip header and trailer instead of zlib's
    // own.
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    // deflateBound gives an upper limit for the compressed size, so one Z_FINISH call can write
    // the whole stream.
    QByteArray out(qsizetype(deflateBound(&z, uLong(plain.size()))), Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(plain.constData()));
    z.avail_in = uInt(plain.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    // avail_out is the room left unused: a 120-byte buffer with 80 left is cut to 40.
    out.resize(out.size() - qsizetype(z.avail_out));
    deflateEnd(&z);
    return out;
}

ScriptedServer::ScriptedServer(Handler handler, QObject *parent)
    : QObject(parent), m_handler(std::move(handler)), m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &ScriptedServer::onConnection);
}

ScriptedServer::~ScriptedServer() = default;

QJsonObject testing_support::bodyOf(const ScriptedServer::Request &request)
{
    return QJsonDocument::fromJson(request.body).object();
}

bool ScriptedServer::listen(quint16 port)
{
    if (!m_server->listen(QHostAddress::LocalHost, port))
        return false;
    // Read back from the socket, because a requested port 0 is replaced by the one the system
    // picked.
    m_port = m_server->serverPort();
    return true;
}

void ScriptedServer::stop()
{
    m_server->close();
}

QString ScriptedServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1/api").arg(m_port);
}

void ScriptedServer::onConnection()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        ++connections;
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_buffers.remove(socket);
            // Deleting the socket also nulls its QPointer in m_held, which is how heldCount() and
            // release() notice a client that left.
            socket->deleteLater();
        });
    }
}

void ScriptedServer::onReadable(QTcpSocket *socket)
{
    QByteArray &buffer = m_buffers[socket];
    buffer += socket->readAll();
    for (;;) {
        const int headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        Request request;
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        request.method = requestLine.value(0);
        request.target = requestLine.value(1);
        for (int i = 1; i < lines.size(); ++i) {
            const int colon = lines[i].indexOf(':');
            if (colon > 0)
                request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
        const int length = request.headers.value("content-length", "0").toInt();
        // The buffer is left whole here and parsed again when more bytes come. With the blank line
        // at 100 and a length of 20, 124 bytes are needed.
        if (buffer.size() < headerEnd + 4 + length)
            return;
        request.body = buffer.mid(headerEnd + 4, length);
        buffer.remove(0, headerEnd + 4 + length);
        // Recorded before the handler runs, so a handler that looks at `requests` finds the
        // current one last.
        requests.append(request);

        const Response response = m_handler(request);
        if (response.kind == Response::Kind::Hold) {
            m_held.append(socket);
            return;
        }
        answer(socket, response);
        return;
    }
}

int ScriptedServer::heldCount() const
{
    return int(std::count_if(
        m_held.begin(), m_held.end(), [](const QPointer<QTcpSocket> &socket) { return !socket.isNull(); }));
}

bool ScriptedServer::release(const Response &response)
{
    while (!m_held.isEmpty()) {
        const QPointer<QTcpSocket> socket = m_held.takeFirst();
        if (!socket)
            continue;
        answer(socket, response);
        return true;
    }
    return false;
}

void ScriptedServer::answer(QTcpSocket *socket, const Response &response)
{
    switch (response.kind) {
    case Response::Kind::Close:
        socket->abort();
        return;
    case Response::Kind::Hang:
    case Response::Kind::Hold:
        // Hold gets here only through release(), since onReadable() queues a held socket without
        // calling answer().
        return;
    case Response::Kind::Cut: {
        // Declares 1000 bytes whatever the body holds; Response::cut() supplies 12, so the client
        // sees the connection end too early.
        QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 1000\r\n\r\n";
        socket->write(head + response.body);
        socket->flush();
        socket->disconnectFromHost();
        return;
    }
    case Response::Kind::Reply: {
        const QByteArray body = response.encoding == "gzip" ? testing_support::gzip(response.body) : response.body;
        QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + " Scripted\r\n";
        if (!response.contentType.isEmpty())
            head += "Content-Type: " + response.contentType + "\r\n";
        if (!response.encoding.isEmpty())
            head += "Content-Encoding: " + response.encoding + "\r\n";
        for (const auto &[name, value] : response.headers)
            head += name + ": " + value + "\r\n";
        head += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n";
        // Content-Length above counts the whole body: with 10 bytes and `missing` 3, it says 10
        // and 7 are sent.
        socket->write(head + body.left(body.size() - response.missing));
        socket->flush();
        socket->disconnectFromHost();
        return;
    }
    }
}
