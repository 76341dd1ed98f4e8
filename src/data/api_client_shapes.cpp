// The four reply shapes that every endpoint method returns: a map, a list, a map or none, nothing.
#include "data/api_client.h"
#include "data/api_exception.h"

#include <QJsonDocument>

QCoro::Task<QList<QJsonObject>> ApiClient::getList(QString path, QueryMap query)
{
    auto reply = get(path, query);
    co_return listOf(co_await std::move(reply));
}

QCoro::Task<ListPage> ApiClient::getPage(QString path, QueryMap query, int limit, qint64 offset)
{
    query.append({ QStringLiteral("limit"), QString::number(limit) });
    query.append({ QStringLiteral("offset"), QString::number(offset) });
    std::optional<qint64> total;
    auto reply = get(path, query, Timeout::Read, &total);
    ListPage page;
    page.items = listOf(co_await std::move(reply));
    page.total = total;
    // More than was asked for: the server does not page, and this is the whole list.
    page.whole = page.items.size() > limit;
    co_return page;
}

QCoro::Task<QJsonObject> ApiClient::getMap(QString path, QueryMap query, Timeout timeout)
{
    auto reply = get(path, query, timeout);
    co_return mapOf(co_await std::move(reply));
}

QCoro::Task<std::optional<QJsonObject>> ApiClient::getMapOrNone(QString path, QueryMap query)
{
    auto reply = get(path, query);
    co_return mapOrNone(co_await std::move(reply));
}

QCoro::Task<QJsonObject> ApiClient::postMap(
    QString path, std::optional<QJsonObject> body, Timeout timeout, std::optional<QString> idempotencyKey)
{
    auto reply = postUnkeyed(path, body, timeout, idempotencyKey);
    co_return changedMap(co_await std::move(reply));
}

QCoro::Task<QJsonObject> ApiClient::askMap(QString path, QJsonObject body, Timeout timeout)
{
    auto reply = post(path, body, timeout);
    co_return mapOf(co_await std::move(reply));
}

QCoro::Task<QJsonObject> ApiClient::postOnceMap(QString path, std::optional<QJsonObject> body, Timeout timeout)
{
    const QByteArray bytes = body ? QJsonDocument(*body).toJson(QJsonDocument::Compact) : QByteArray();
    auto reply = once(
        "POST", path, bytes, [this, path, body, timeout](QString key, bool *replayed) -> QCoro::Task<QJsonValue> {
            auto sent = post(path, body, timeout, key, replayed);
            const QJsonValue decoded = co_await std::move(sent);
            // A reply of another shape is still the server's answer to the write: it took effect
            // ("unread"), and its key is settled.
            mapOf(decoded);
            co_return decoded;
        });
    co_return mapOf(co_await std::move(reply));
}

QCoro::Task<> ApiClient::postOnceNothing(QString path, std::optional<QJsonObject> body)
{
    const QByteArray bytes = body ? QJsonDocument(*body).toJson(QJsonDocument::Compact) : QByteArray();
    auto reply = once("POST", path, bytes, [this, path, body](QString key, bool *replayed) -> QCoro::Task<QJsonValue> {
        auto sent = post(path, body, Timeout::Write, key, replayed);
        co_return co_await std::move(sent);
    });
    co_await std::move(reply);
}

QCoro::Task<> ApiClient::postNothing(QString path, std::optional<QJsonObject> body)
{
    auto reply = postUnkeyed(path, body);
    co_await std::move(reply);
}

QCoro::Task<QJsonObject> ApiClient::patchMap(QString path, QJsonObject body)
{
    auto reply = patch(path, body);
    co_return changedMap(co_await std::move(reply));
}

QCoro::Task<QJsonObject> ApiClient::putMap(QString path, QJsonObject body)
{
    auto reply = put(path, body);
    co_return changedMap(co_await std::move(reply));
}

QJsonObject ApiClient::changedMap(const QJsonValue &reply)
{
    try {
        return mapOf(reply);
    } catch (TypeException &e) {
        // A 2xx of another shape: the server made the change all the same.
        e.markOutcome(WriteOutcome::unread);
        throw;
    }
}
