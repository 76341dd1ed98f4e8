#pragma once

// The stand-in's route table and the types every handler sees. A route family lives in its own
// routes_*.cpp file and registers itself from registerAllRoutes (routes.cpp).

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace standin {

class Store;

// Roles as bits, so a route says in one value who may call it.
enum Role : unsigned {
    kOwner = 1u << 0,
    kManager = 1u << 1,
    kEmployee = 1u << 2,
    kDriver = 1u << 3,
    kPlatformAdmin = 1u << 4,
};

QString roleCode(Role role);
std::optional<Role> roleFromCode(const QString &code);

// Who may call a route. `open` routes need no token (sign-in, renewal, the release feed).
struct Access {
    bool open = false;
    unsigned roles = 0;

    static Access anyone() { return { true, 0 }; }
    static Access signedIn() { return { false, kOwner | kManager | kEmployee | kDriver | kPlatformAdmin }; }
    static Access staff() { return { false, kOwner | kManager | kEmployee }; }
    static Access management() { return { false, kOwner | kManager }; }
    static Access drivers() { return { false, kOwner | kManager | kDriver }; }
    // Everyone who works for the shop, drivers included, but not the platform's operator.
    static Access staffAndDrivers() { return { false, kOwner | kManager | kEmployee | kDriver }; }
    static Access platform() { return { false, kPlatformAdmin }; }
    static Access of(unsigned roles) { return { false, roles }; }
    bool allows(Role role) const { return open || (roles & role) != 0; }
};

// A refusal that a handler throws; the pipeline rolls the request's writes back and answers
// {"message": message} with the status.
class HttpError : public std::runtime_error
{
public:
    HttpError(int status, QString message)
        : std::runtime_error(message.toStdString()), status(status), message(std::move(message))
    { }
    int status;
    QString message;
};

// Texts the server answers with, in one place so tests and handlers agree.
namespace msg {
inline QString notFound()
{
    return QStringLiteral("العنصر غير موجود");
}
inline QString forbidden()
{
    return QStringLiteral("ليست لديك صلاحية لهذا الإجراء");
}
inline QString unauthorized()
{
    return QStringLiteral("انتهت الجلسة أو أنها غير صالحة، سجّل الدخول من جديد");
}
inline QString badJson()
{
    return QStringLiteral("جسم الطلب ليس JSON صالحاً");
}
inline QString badBody()
{
    return QStringLiteral("جسم الطلب يجب أن يكون كائن JSON");
}
} // namespace msg

// A body made while it is sent (the pull of a whole catalog): each call appends the next piece to
// `out` and answers whether more follows. A read's stream reads on a reading store of its own, still
// inside the read transaction its request began and without the store's lock: every piece sees the
// data as the first did, and other requests go on meanwhile. A stream of a route that writes reads on
// the writing store under the lock, for one call at a time. The server stops calling when the client
// has gone.
using BodyStream = std::function<bool(Store &store, QByteArray &out)>;

struct Reply {
    int status = 200;
    QByteArray body;
    // When set, the body is made by it instead, and `body` is unused.
    std::shared_ptr<BodyStream> stream;
    // Extra response headers (name, value).
    QList<std::pair<QByteArray, QByteArray>> headers;
    // A refusal normally undoes the request's writes; some refusals must keep theirs (a counted
    // wrong PIN, a session ended because a used refresh token came back).
    bool commitOnError = false;
    // The body's type when it is not JSON (the payment page's HTML).
    QByteArray contentType;

    static Reply json(const QJsonValue &value, int status = 200);
    // Body already encoded as JSON text (large replies built by concatenation).
    static Reply raw(QByteArray jsonText, int status = 200);
    static Reply streamed(BodyStream stream);
    static Reply null() { return raw("null"); }
    static Reply error(int status, const QString &message);
};

// A file part of a multipart upload.
struct UploadedFile {
    QString field; // the part's name ("file")
    QString fileName;
    QByteArray contentType;
    QByteArray content;
};

// One incoming request, as the pipeline has parsed it from the raw target.
struct Request {
    QByteArray method;
    QString rawPath; // the path as sent, still percent-encoded
    QStringList segments; // decoded path segments (an encoded "/" stays inside its segment)
    QByteArray rawQuery; // the text after "?"
    QList<std::pair<QString, QString>> query; // form-decoded, in order
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body; // empty for a multipart upload, whose parts are in `files`
    QList<UploadedFile> files;
    QString remoteAddress;

    std::optional<QString> queryValue(const QString &name) const;
    QByteArray header(const QByteArray &name) const { return headers.value(name.toLower()); }
};

// The signed-in caller, from the bearer token.
struct Session {
    QString userId;
    QString companyId;
    Role role = kEmployee;
    QString sessionId; // every token of one sign-in shares it
    QJsonObject user; // the user document
};

// What a handler gets: the request, the store (already locked and inside a transaction), the
// path parameters and the caller.
class Context
{
public:
    Context(const Request &request, Store &store, std::map<QString, QString> params, std::optional<Session> session);

    const Request &request() const { return m_request; }
    Store &store() const { return m_store; }
    QString param(const QString &name) const;
    const std::map<QString, QString> &params() const { return m_params; }
    // The caller, none for an open route.
    const std::optional<Session> &caller() const { return m_session; }
    std::optional<QString> query(const QString &name) const { return m_request.queryValue(name); }
    // The body as a JSON object; an empty body is an empty object; anything else is a 400.
    QJsonObject body() const;
    // The body as any JSON value (none for an empty body); malformed JSON is a 400.
    QJsonValue bodyValue() const;

    bool signedIn() const { return m_session.has_value(); }
    const Session &session() const;
    const QString &companyId() const { return session().companyId; }
    const QString &userId() const { return session().userId; }
    Role role() const { return session().role; }
    bool isManagement() const { return signedIn() && (role() == kOwner || role() == kManager); }

private:
    const Request &m_request;
    Store &m_store;
    std::map<QString, QString> m_params;
    std::optional<Session> m_session;
};

using Handler = std::function<Reply(Context &)>;

// A field of a request body that names a document of the caller's company: "supplierId", or
// "items[].variantId" for that field of each object in the list "items". An absent, null or empty
// value names nothing; any other value must be the id of a live document of the company, else 404.
struct BodyLink {
    QString field;
    QString collection;
    // Also a document kept without a company (a vehicle the platform lends to every shop).
    bool sharedToo = false;
    // The refusal's text when it should say what is missing; msg::notFound() otherwise.
    QString notFound = {};
};

struct Route {
    QByteArray method;
    QString pattern; // under /api, e.g. "/me/customers/{id}"
    QStringList parts; // the pattern's segments
    Access access;
    // Path parameters that name a company's document: param -> collection. An id that is not a
    // live document of the caller's company answers 404 before the role check.
    std::map<QString, QString> scope;
    // Ids the body names; checked just before the handler runs (after an Idempotency-Key replay, so
    // a write taken once is answered again even if what it named has gone since).
    std::vector<BodyLink> links;
    Handler handler;
    // A read that writes nothing runs on a reading store of its own, outside the lock that serialises
    // the writes, so neither it nor the requests around it wait for the other. Every GET is one unless
    // its route says otherwise (a read that writes, such as the pull's server time).
    bool readsOnly = false;
};

struct RouteMatch {
    const Route *route = nullptr;
    std::map<QString, QString> params;
};

class Api
{
public:
    Route &add(QByteArray method, const QString &pattern, Access access, Handler handler,
        std::map<QString, QString> scope = {});
    Route &get(const QString &pattern, Access access, Handler handler, std::map<QString, QString> scope = {})
    {
        return add("GET", pattern, access, std::move(handler), std::move(scope));
    }
    Route &post(const QString &pattern, Access access, Handler handler, std::map<QString, QString> scope = {})
    {
        return add("POST", pattern, access, std::move(handler), std::move(scope));
    }
    Route &patch(const QString &pattern, Access access, Handler handler, std::map<QString, QString> scope = {})
    {
        return add("PATCH", pattern, access, std::move(handler), std::move(scope));
    }
    // Writes whose body names documents of the company.
    Route &post(const QString &pattern, Access access, std::vector<BodyLink> links, Handler handler,
        std::map<QString, QString> scope = {})
    {
        return linked(add("POST", pattern, access, std::move(handler), std::move(scope)), std::move(links));
    }
    Route &patch(const QString &pattern, Access access, std::vector<BodyLink> links, Handler handler,
        std::map<QString, QString> scope = {})
    {
        return linked(add("PATCH", pattern, access, std::move(handler), std::move(scope)), std::move(links));
    }
    Route &put(const QString &pattern, Access access, Handler handler, std::map<QString, QString> scope = {})
    {
        return add("PUT", pattern, access, std::move(handler), std::move(scope));
    }
    Route &del(const QString &pattern, Access access, Handler handler, std::map<QString, QString> scope = {})
    {
        return add("DELETE", pattern, access, std::move(handler), std::move(scope));
    }

    // Segments are the decoded segments after "/api". Literal segments win over {params},
    // leftmost first; the method must match too.
    std::optional<RouteMatch> match(const QByteArray &method, const QStringList &segments) const;
    const std::vector<std::unique_ptr<Route>> &routes() const { return m_routes; }

private:
    static Route &linked(Route &route, std::vector<BodyLink> links)
    {
        route.links = std::move(links);
        return route;
    }

    std::vector<std::unique_ptr<Route>> m_routes;
};

// Every route family of the stand-in (routes.cpp lists them).
void registerAllRoutes(Api &api);

} // namespace standin
