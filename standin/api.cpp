/*
 * Holds the route table and turns requests and answers into the forms that handlers work with.
 * Routes are added with a method, a pattern and an access rule; match picks one for a request's
 * decoded segments and extracts its path parameters. A Context carries those parameters, the body
 * and the caller to the handler, and throws HttpError when the body is malformed or a needed
 * session is absent. Reply encodes the answer as JSON text or wraps a stream. Access, scope and
 * links are only stored on the route here, not checked.
 */
#include "api.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace standin {

QString roleCode(Role role)
{
    switch (role) {
    case kOwner:
        return QStringLiteral("company_owner");
    case kManager:
        return QStringLiteral("company_manager");
    case kEmployee:
        return QStringLiteral("company_employee");
    case kDriver:
        return QStringLiteral("driver");
    case kPlatformAdmin:
        return QStringLiteral("platform_admin");
    }
    // Reached by a value that is not exactly one role, such as kOwner | kManager, which gives a
    // null string.
    return {};
}

// Searches by way of roleCode, so each code is spelled once. A new role has to join this list as
// well as the switch, or its code is not recognised.
std::optional<Role> roleFromCode(const QString &code)
{
    for (Role r : { kOwner, kManager, kEmployee, kDriver, kPlatformAdmin }) {
        if (roleCode(r) == code)
            return r;
    }
    return std::nullopt;
}

namespace {
QByteArray compactScalar(const QJsonValue &value)
{
    // QJsonDocument only writes objects and arrays: wrap and strip.
    const QByteArray text = QJsonDocument(QJsonArray { value }).toJson(QJsonDocument::Compact);
    return text.mid(1, text.size() - 2);
}

// The same text as QJsonDocument writes for the array, an element at a time: Qt's writer reserves the
// exact size again at every object it writes, which for an array of thousands of rows reallocates the
// whole text over and over.
QByteArray compactArray(const QJsonArray &array)
{
    QByteArray out;
    out.reserve(64 * 1024);
    out += '[';
    for (qsizetype i = 0; i < array.size(); ++i) {
        if (i > 0)
            out += ',';
        const QJsonValue element = array.at(i);
        if (element.isObject())
            out += QJsonDocument(element.toObject()).toJson(QJsonDocument::Compact);
        else if (element.isArray())
            out += QJsonDocument(element.toArray()).toJson(QJsonDocument::Compact);
        else
            out += compactScalar(element);
    }
    out += ']';
    return out;
}
} // namespace

Reply Reply::json(const QJsonValue &value, int status)
{
    Reply r;
    r.status = status;
    // An undefined value, as a lookup of a missing key gives, is answered as null, so the body is
    // still valid JSON.
    if (value.isObject())
        r.body = QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    else if (value.isArray())
        r.body = compactArray(value.toArray());
    else if (value.isNull() || value.isUndefined())
        r.body = "null";
    else
        r.body = compactScalar(value);
    return r;
}

// The text is not parsed or checked; the caller must pass valid JSON.
Reply Reply::raw(QByteArray jsonText, int status)
{
    Reply r;
    r.status = status;
    r.body = std::move(jsonText);
    return r;
}

Reply Reply::streamed(BodyStream stream)
{
    Reply r;
    // Shared, so copies of the reply go on with the same stream and its state.
    r.stream = std::make_shared<BodyStream>(std::move(stream));
    return r;
}

Reply Reply::error(int status, const QString &message)
{
    return json(QJsonObject { { QStringLiteral("message"), message } }, status);
}

// The first of several equal names wins. An absent name gives nullopt, which keeps it apart from a
// name sent with an empty value.
std::optional<QString> Request::queryValue(const QString &name) const
{
    for (const auto &[key, value] : query) {
        if (key == name)
            return value;
    }
    return std::nullopt;
}

// The request and the store are held by reference and must outlive the context; the parameters and
// the session are its own.
Context::Context(
    const Request &request, Store &store, std::map<QString, QString> params, std::optional<Session> session)
    : m_request(request), m_store(store), m_params(std::move(params)), m_session(std::move(session))
{ }

// Takes the name without braces; an unknown name gives a null string, not an error.
QString Context::param(const QString &name) const
{
    auto it = m_params.find(name);
    return it == m_params.end() ? QString() : it->second;
}

QJsonValue Context::bodyValue() const
{
    const QByteArray trimmed = m_request.body.trimmed();
    if (trimmed.isEmpty())
        return QJsonValue(QJsonValue::Null);
    // QJsonDocument reads only objects and arrays at the top; wrap to accept any value.
    QJsonParseError error {};
    const QJsonDocument doc = QJsonDocument::fromJson("[" + trimmed + "]", &error);
    // The size is checked because wrapping can make valid JSON of text that is not one value: a
    // body of 1,2 becomes the array [1,2] and is refused here.
    if (error.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1)
        throw HttpError(400, msg::badJson());
    return doc.array().at(0);
}

QJsonObject Context::body() const
{
    const QJsonValue value = bodyValue();
    // A body that is the literal null counts as empty too.
    if (value.isNull())
        return {};
    if (!value.isObject())
        throw HttpError(400, msg::badBody());
    return value.toObject();
}

// companyId, userId and role all read through this, so each of them throws the 401 when an open
// route has no caller.
const Session &Context::session() const
{
    if (!m_session)
        throw HttpError(401, msg::unauthorized());
    return *m_session;
}

// Each route has its own allocation, so the returned reference and the pointer in a RouteMatch
// stay valid while the table grows. The reference also lets the caller set links or override
// readsOnly, which starts out true for GET alone.
Route &Api::add(
    QByteArray method, const QString &pattern, Access access, Handler handler, std::map<QString, QString> scope)
{
    auto route = std::make_unique<Route>();
    route->method = std::move(method);
    route->pattern = pattern;
    route->parts = pattern.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    route->access = access;
    route->scope = std::move(scope);
    route->handler = std::move(handler);
    route->readsOnly = route->method == "GET";
    m_routes.push_back(std::move(route));
    return *m_routes.back();
}

namespace {
bool isParam(const QString &part)
{
    // An empty pair of braces has no name and is treated as a literal.
    return part.size() > 2 && part.startsWith(QLatin1Char('{')) && part.endsWith(QLatin1Char('}'));
}
} // namespace

// Where a/{x} and {y}/b both fit a/b, the first wins, as it has the literal further left. Patterns
// with literals and parameters in the same places tie, and the one added first stays. A path known
// only under another method gives nullopt, just like an unknown path.
std::optional<RouteMatch> Api::match(const QByteArray &method, const QStringList &segments) const
{
    const Route *best = nullptr;
    for (const auto &route : m_routes) {
        if (route->method != method || route->parts.size() != segments.size())
            continue;
        bool ok = true;
        for (qsizetype i = 0; i < segments.size() && ok; ++i)
            ok = isParam(route->parts[i]) || route->parts[i] == segments[i];
        if (!ok)
            continue;
        if (!best) {
            best = route.get();
            continue;
        }
        // The first segment where the two differ in kind decides: a literal beats a parameter.
        for (qsizetype i = 0; i < segments.size(); ++i) {
            const bool mine = !isParam(route->parts[i]);
            const bool theirs = !isParam(best->parts[i]);
            if (mine != theirs) {
                if (mine)
                    best = route.get();
                break;
            }
        }
    }
    if (!best)
        return std::nullopt;
    RouteMatch m;
    m.route = best;
    for (qsizetype i = 0; i < segments.size(); ++i) {
        if (isParam(best->parts[i]))
            m.params[best->parts[i].mid(1, best->parts[i].size() - 2)] = segments[i];
    }
    return m;
}

} // namespace standin
