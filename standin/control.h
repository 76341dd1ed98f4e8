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
    int delayMs = 0; // wait this long before handling (outside the store's lock)
    bool malformed = false; // run the handler, then send a body that is not JSON
    bool wrongShape = false; // run the handler, then send a JSON value of the other kind
    bool crashAfterCommit = false; // run the handler, commit, then end the process without a reply
    int remaining = 1; // requests it applies to; below 0: every matching request
    // Answer this JSON body (with `status`, 200 when none) without running the handler.
    std::optional<QJsonValue> body;

    static std::optional<Fault> fromJson(const QJsonObject &object, QString *error);
    QJsonObject toJson() const;
};

class ControlState
{
public:
    void record(const Request &request);
    QJsonArray requests(const QString &pathPrefix, const QByteArray &method) const;
    void clearRequests();

    void addFault(Fault fault);
    void clearFaults();
    QJsonArray faults() const;
    // The fault for this request, with one use counted; none when nothing matches.
    std::optional<Fault> take(const QByteArray &method, const QString &rawPath, const QString &routePattern);

private:
    mutable std::mutex m_mutex;
    std::vector<QJsonObject> m_log;
    qint64 m_sequence = 0;
    std::vector<Fault> m_faults;
};

} // namespace standin
