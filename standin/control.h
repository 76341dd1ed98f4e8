#pragma once

// What the control area keeps for tests: the log of every /api request and the faults waiting to
// be injected. It has its own lock, apart from the data store's.

#include "api.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <mutex>
#include <optional>
#include <vector>

namespace standin {

struct Fault {
    QByteArray method; // empty or "*": any method
    QString path; // the raw path ("/api/me/sync/push") or a route pattern ("/api/me/customers/{id}")
    int status = 0; // answer this status and message without running the handler
    QString message;
    // With a status: run the handler first and keep what it wrote (a key's reply among it), then answer
    // the status and message instead of its reply, as a gateway that lost the server's answer does.
    bool afterHandler = false;
    int delayMs = 0; // wait this long before handling (outside the store's lock)
    bool malformed = false; // run the handler, then send a body that is not JSON
    bool wrongShape = false; // run the handler, then send a JSON value of the other kind
    bool crashAfterCommit = false; // run the handler, commit, then end the process without a reply
    // Run the handler, commit, then wait this long before any of the reply goes: a client with a shorter
    // limit gives up without a status, after the write was made.
    int replyDelayMs = 0;
    // Run the handler, then send the body as the client receives it (compressed when it accepts
    // gzip) in pieces of this many bytes, pieceDelayMs apart: a slow link.
    int pieceBytes = 0;
    int pieceDelayMs = 0;
    // Run the handler, send this many bytes of the body, then nothing for stallMs (the rest after
    // that, unless the client has gone): a link that stops.
    qint64 stallAfterBytes = -1;
    int stallMs = 0;
    int remaining = 1; // requests it applies to; below 0: every matching request
    // Answer this JSON body (with `status`, 200 when none) without running the handler.
    std::optional<QJsonValue> body;

    bool paced() const { return pieceBytes > 0 || stallAfterBytes >= 0; }

    static std::optional<Fault> fromJson(const QJsonObject &object, QString *error);
    QJsonObject toJson() const;
};

class ControlState
{
public:
    void record(const Request &request);
    // The entries, and in `dropped` how many of the oldest a long run has dropped since the log was
    // last emptied: a check that a request was never made holds only when none were.
    QJsonArray requests(const QString &pathPrefix, const QByteArray &method, qint64 *dropped = nullptr) const;
    void clearRequests();

    void addFault(Fault fault);
    void clearFaults();
    QJsonArray faults() const;
    // The fault for this request, with one use counted; none when nothing matches.
    std::optional<Fault> take(const QByteArray &method, const QString &rawPath, const QString &routePattern);

    // Replies sent while they are made: how many are going now, how many were sent whole and how
    // many ended early because the client went away (or the server stopped).
    void streamStarted();
    void streamEnded(bool complete);
    // A piece of a body made while it is sent (the pull's, a whole list's) has been made.
    void streamPieceMade();
    // The figures above, with the rows the whole lists have read from their statements so far.
    QJsonObject streams() const;

private:
    int m_streamsOpen = 0;
    qint64 m_streamsComplete = 0;
    qint64 m_streamsCut = 0;
    qint64 m_streamPieces = 0;
    mutable std::mutex m_mutex;
    std::vector<QJsonObject> m_log;
    qint64 m_sequence = 0;
    qint64 m_dropped = 0;
    std::vector<Fault> m_faults;
};

} // namespace standin
