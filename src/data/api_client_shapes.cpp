// The four reply shapes that every endpoint method returns: a map, a list, a map or none, nothing.
#include "data/api_client.h"

QCoro::Task<QList<QJsonObject>> ApiClient::getList(QString path, QueryMap query)
{
    auto reply = get(path, query);
    co_return listOf(co_await std::move(reply));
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
    auto reply = post(path, body, timeout, idempotencyKey);
    co_return mapOf(co_await std::move(reply));
}

QCoro::Task<> ApiClient::postNothing(QString path, std::optional<QJsonObject> body)
{
    auto reply = post(path, body);
    co_await std::move(reply);
}

QCoro::Task<QJsonObject> ApiClient::patchMap(QString path, QJsonObject body)
{
    auto reply = patch(path, body);
    co_return mapOf(co_await std::move(reply));
}

QCoro::Task<QJsonObject> ApiClient::putMap(QString path, QJsonObject body)
{
    auto reply = put(path, body);
    co_return mapOf(co_await std::move(reply));
}
