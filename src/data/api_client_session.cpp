// Endpoints of the signed-in user and the session, the release check, the company and its
// settings, the cache synchronisation, the exchange rate and the work shifts.
#include "data/api_client.h"

using namespace Qt::StringLiterals;

namespace {
// A note goes out only when there is one; otherwise the body is the empty object.
QJsonObject noteBody(const QString &key, const std::optional<QString> &note)
{
    // A missing note and an empty one end alike, as {}: the key is never sent with an empty text.
    // With key "openNote", the note "late" gives {"openNote":"late"}.
    QJsonObject body;
    if (note && !note->isEmpty())
        body.insert(key, *note);
    return body;
}
} // namespace

QCoro::Task<QJsonObject> ApiClient::pinSwitch(QString userId, QString pin)
{
    // A question, as a sign-in is: whatever the answer, the server recorded nothing the program must
    // account for, and a refusal is the server's sentence alone.
    return askMap(u"/auth/pin-switch"_s, QJsonObject { { u"userId"_s, userId }, { u"pin"_s, pin } }, Timeout::Write);
}

QCoro::Task<QList<QJsonObject>> ApiClient::pinUsers()
{
    // Not a coroutine itself: it hands on getList's task as it is. The path is a temporary, which
    // works because getList takes it by value and keeps it in its own coroutine frame.
    return getList(u"/me/staff/pin-users"_s);
}

QCoro::Task<QJsonObject> ApiClient::myProfile()
{
    return getMap(u"/auth/me"_s);
}

QCoro::Task<QJsonObject> ApiClient::updateMyProfile(QJsonObject body)
{
    // patchMap reads the reply through changedMap: a 2xx of another shape throws a TypeException
    // marked unread, though the server made the change.
    return patchMap(u"/auth/me"_s, body);
}

QCoro::Task<> ApiClient::changePassword(QString currentPassword, QString newPassword)
{
    // postNothing awaits the reply only for its failure; whatever the server returns on success is
    // dropped.
    return postNothing(u"/auth/change-password"_s,
        QJsonObject { { u"currentPassword"_s, currentPassword }, { u"newPassword"_s, newPassword } });
}

QCoro::Task<std::optional<QJsonObject>> ApiClient::latestRelease()
{
    return getMapOrNone(u"/app/version"_s, { { u"platform"_s, u"windows"_s } });
}

QCoro::Task<QJsonObject> ApiClient::myFeatures()
{
    return getMap(u"/me/features"_s);
}

QCoro::Task<QJsonObject> ApiClient::myCompany()
{
    return getMap(u"/me/company"_s);
}

QCoro::Task<QJsonObject> ApiClient::updateCompany(QJsonObject body)
{
    return patchMap(u"/me/company"_s, body);
}

QCoro::Task<QJsonObject> ApiClient::updateCurrencySettings(QJsonObject body)
{
    return patchMap(u"/me/company/currency-settings"_s, body);
}

QCoro::Task<QJsonObject> ApiClient::pull(std::optional<QString> since)
{
    // Without `since` the pair is still handed to getMap, with a null QString as its value.
    return getMap(u"/me/sync/pull"_s, { { u"since"_s, since.value_or(QString()) } }, Timeout::Long);
}

QCoro::Task<QJsonObject> ApiClient::push(QList<QJsonObject> orders)
{
    // The orders keep the caller's sequence in the array; an empty list still posts {"orders":[]}.
    QJsonArray list;
    for (const QJsonObject &order : orders)
        list.append(order);
    return postMap(u"/me/sync/push"_s, QJsonObject { { u"orders"_s, list } }, Timeout::Long);
}

QCoro::Task<QJsonObject> ApiClient::currentExchangeRate()
{
    return getMap(u"/me/exchange-rate"_s);
}

QCoro::Task<QList<QJsonObject>> ApiClient::exchangeRateHistory()
{
    return getList(u"/me/exchange-rate/history"_s);
}

QCoro::Task<QList<QJsonObject>> ApiClient::pendingExchangeRates()
{
    return getList(u"/me/exchange-rate/pending"_s);
}

QCoro::Task<QJsonObject> ApiClient::upsertExchangeRate(QJsonObject body)
{
    return postMap(u"/me/exchange-rate"_s, body);
}

QCoro::Task<QJsonObject> ApiClient::approveExchangeRate(QString id)
{
    // No body: the id and the last path segment carry the whole decision. The same holds for the
    // rejection.
    return postMap(u"/me/exchange-rate/"_s + seg(id) + u"/approve"_s, std::nullopt);
}

QCoro::Task<QJsonObject> ApiClient::rejectExchangeRate(QString id)
{
    return postMap(u"/me/exchange-rate/"_s + seg(id) + u"/reject"_s, std::nullopt);
}

QCoro::Task<QJsonObject> ApiClient::marketUsdQuote()
{
    return getMap(u"/me/exchange-rate/market-quote"_s);
}

QCoro::Task<std::optional<QJsonObject>> ApiClient::currentWorkShift()
{
    return getMapOrNone(u"/me/shifts/current"_s);
}

QCoro::Task<QJsonObject> ApiClient::openWorkShift(std::optional<QString> note)
{
    // Opening goes through `once`, which is given the method, the path and the serialised body
    // with its note, and which hands the POST its idempotency key.
    return postOnceMap(u"/me/shifts/open"_s, noteBody(u"openNote"_s, note));
}

QCoro::Task<QJsonObject> ApiClient::closeWorkShift(QString shiftId, std::optional<QString> note)
{
    // Closing names its shift in the path and goes out by postMap, not by `once`. A TypeException
    // marked unread therefore means that the shift was closed, not that it is still open.
    return postMap(u"/me/shifts/"_s + seg(shiftId) + u"/close"_s, noteBody(u"closeNote"_s, note));
}

QCoro::Task<QList<QJsonObject>> ApiClient::listWorkShifts()
{
    return getList(u"/me/shifts"_s);
}
