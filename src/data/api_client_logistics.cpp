// Endpoints of deliveries, vehicles, staff and branches, WhatsApp, notifications and campaigns,
// and the assistant with its knowledge base.
#include "data/api_client.h"

#include <QJsonDocument>

using namespace Qt::StringLiterals;

namespace {
// Both bases end without a slash, as the code below adds '/' or a suffix that begins with one. The
// driver's own calls do not use kDeliveries: they live under "/me/driver".
const QString kDeliveries = u"/me/logistics/deliveries"_s;
const QString kVehicles = u"/me/logistics/vehicles"_s;

// Builds the body shared by changeDeliveryStatus and driverChangeStatus, so both send a status
// change in the same form. A null reason leaves the key out, while an empty one is still sent:
// status "failed" with a reason of "" gives {"status":"failed","reason":""}.
QJsonObject statusBody(const QString &status, const std::optional<QString> &reason)
{
    QJsonObject body { { u"status"_s, status } };
    if (reason)
        body.insert(u"reason"_s, *reason);
    return body;
}

// A campaign's dry run counts its audience and sends nothing: it needs no key, and a kept one would
// answer a later dry run with an old count. A body that does not say counts as a dry run, as the
// campaign page sends every real run with "dryRun": false.
bool isDryRun(const QJsonObject &body)
{
    // toBool falls back to its argument for anything that is not a JSON bool, not just for a
    // missing key. So "dryRun": "false" as text, or 0 as a number, still counts as a dry run; only
    // a real false leads to sending.
    return body.value(u"dryRun"_s).toBool(true);
}
} // namespace

QCoro::Task<QList<QJsonObject>> ApiClient::listDeliveries(std::optional<QString> status)
{
    return getList(kDeliveries, { { u"status"_s, status.value_or(QString()) } });
}

QCoro::Task<QJsonObject> ApiClient::getDelivery(QString id)
{
    return getMap(kDeliveries + u'/' + seg(id));
}

QCoro::Task<QJsonObject> ApiClient::createDelivery(QJsonObject body)
{
    return postOnceMap(kDeliveries, body);
}

QCoro::Task<QJsonObject> ApiClient::assignDelivery(QString id, QJsonObject body)
{
    return postOnceMap(kDeliveries + u'/' + seg(id) + u"/assign"_s, body);
}

// Sends an empty JSON object, not an absent body, unlike the purchase order steps, which pass
// std::nullopt.
QCoro::Task<QJsonObject> ApiClient::reopenDelivery(QString id)
{
    return postOnceMap(kDeliveries + u'/' + seg(id) + u"/reopen"_s, QJsonObject());
}

// The caller supplies the key and the timeout, so a status change that is sent again must carry
// the key of its first try. Both go to postMap in the order timeout, then key, the reverse of the
// parameters here.
QCoro::Task<QJsonObject> ApiClient::changeDeliveryStatus(
    QString id, QString status, std::optional<QString> reason, std::optional<QString> idempotencyKey, Timeout timeout)
{
    return postMap(kDeliveries + u'/' + seg(id) + u"/status"_s, statusBody(status, reason), timeout, idempotencyKey);
}

QCoro::Task<QList<QJsonObject>> ApiClient::listDrivers()
{
    return getList(kDeliveries + u"/drivers"_s);
}

QCoro::Task<QList<QJsonObject>> ApiClient::listAvailableVehicles()
{
    return getList(kVehicles + u"/available"_s);
}

// With all set the query value is "true"; otherwise it is an empty text, never "false".
QCoro::Task<QList<QJsonObject>> ApiClient::myDriverDeliveries(bool all)
{
    return getList(u"/me/driver/deliveries"_s, { { u"all"_s, all ? u"true"_s : QString() } });
}

// The driver's counterpart of changeDeliveryStatus: the same body and the same rule for the key,
// but on the path under "/me/driver". A change to how a status is sent belongs in statusBody, so
// that both stay in step.
QCoro::Task<QJsonObject> ApiClient::driverChangeStatus(
    QString id, QString status, std::optional<QString> reason, std::optional<QString> idempotencyKey, Timeout timeout)
{
    return postMap(
        u"/me/driver/deliveries/"_s + seg(id) + u"/status"_s, statusBody(status, reason), timeout, idempotencyKey);
}

// Sent through postMap without a key, so each report stands as a request of its own. The server's
// names are "lat" and "lng"; both parameters are doubles, so swapping them would compile and
// report a wrong place.
QCoro::Task<QJsonObject> ApiClient::reportDriverLocation(double latitude, double longitude)
{
    return postMap(u"/me/driver/location"_s, QJsonObject { { u"lat"_s, latitude }, { u"lng"_s, longitude } });
}

QCoro::Task<QList<QJsonObject>> ApiClient::listVehicles()
{
    return getList(kVehicles);
}

QCoro::Task<QJsonObject> ApiClient::createVehicle(QJsonObject body)
{
    return postOnceMap(kVehicles, body);
}

QCoro::Task<QJsonObject> ApiClient::updateVehicle(QString id, QJsonObject body)
{
    return patchMap(kVehicles + u'/' + seg(id), body);
}

QCoro::Task<> ApiClient::deleteVehicle(QString id)
{
    return del(kVehicles + u'/' + seg(id));
}

QCoro::Task<QList<QJsonObject>> ApiClient::listStaff()
{
    return getList(u"/me/staff/users"_s);
}

QCoro::Task<QJsonObject> ApiClient::createStaff(QJsonObject body)
{
    return postOnceMap(u"/me/staff/users"_s, body);
}

QCoro::Task<QJsonObject> ApiClient::updateStaff(QString id, QJsonObject body)
{
    return patchMap(u"/me/staff/users/"_s + seg(id), body);
}

QCoro::Task<QList<QJsonObject>> ApiClient::listBranches()
{
    return getList(u"/me/staff/branches"_s);
}

QCoro::Task<QJsonObject> ApiClient::createBranch(QJsonObject body)
{
    return postOnceMap(u"/me/staff/branches"_s, body);
}

QCoro::Task<QJsonObject> ApiClient::updateBranch(QString id, QJsonObject body)
{
    return patchMap(u"/me/staff/branches/"_s + seg(id), body);
}

QCoro::Task<QJsonObject> ApiClient::whatsappStatus()
{
    return getMap(u"/me/whatsapp/status"_s);
}

QCoro::Task<QList<QJsonObject>> ApiClient::listWhatsappConfigs()
{
    return getList(u"/me/whatsapp/configs"_s);
}

// Posts to the collection with no id in the path. There is no patch call for these configs here,
// so anything that tells one config from another has to be in the body. Templates are saved the
// same way.
QCoro::Task<QJsonObject> ApiClient::saveWhatsappConfig(QJsonObject body)
{
    return postOnceMap(u"/me/whatsapp/configs"_s, body);
}

QCoro::Task<> ApiClient::deleteWhatsappConfig(QString id)
{
    return del(u"/me/whatsapp/configs/"_s + seg(id));
}

QCoro::Task<QList<QJsonObject>> ApiClient::listWhatsappTemplates()
{
    return getList(u"/me/whatsapp/templates"_s);
}

QCoro::Task<QJsonObject> ApiClient::saveWhatsappTemplate(QJsonObject body)
{
    return postOnceMap(u"/me/whatsapp/templates"_s, body);
}

QCoro::Task<> ApiClient::deleteWhatsappTemplate(QString id)
{
    return del(u"/me/whatsapp/templates/"_s + seg(id));
}

// Uses postOnceNothing because the caller gets no data back. To show the seeded templates, call
// listWhatsappTemplates afterwards.
QCoro::Task<> ApiClient::seedWhatsappTemplates()
{
    return postOnceNothing(u"/me/whatsapp/templates/seed"_s, QJsonObject());
}

// Sends through once directly, not through postOnceMap, because the reply may be a list or a
// single object and a map helper would fit only one of them. The caller gets a list either way.
// The mode becomes the last part of the path.
QCoro::Task<QList<QJsonObject>> ApiClient::whatsappSend(QString mode, QJsonObject body)
{
    const QString path = u"/me/whatsapp/send/"_s + seg(mode);
    // once receives the body as bytes and a function that does the sending with the key it is
    // given. QJsonObject keeps its keys sorted, so bodies with equal contents give equal bytes
    // whatever order they were filled in. The lambda holds path and body by value, so it does not
    // depend on this function's variables; it holds this as a bare pointer, so the client must
    // outlive the request.
    auto request = once("POST", path, QJsonDocument(body).toJson(QJsonDocument::Compact),
        [this, path, body](QString key, bool *replayed) { return post(path, body, Timeout::Long, key, replayed); });
    const QJsonValue reply = co_await std::move(request);
    // One recipient may be answered with a bare result object.
    if (reply.isObject())
        co_return QList<QJsonObject> { reply.toObject() };
    co_return listOf(reply);
}

// The page size is fixed at 50, so the caller has to move offset in steps of 50: the third page is
// offset 100. A different step would skip or repeat rows.
QCoro::Task<QJsonObject> ApiClient::whatsappLogs(int offset, QString recipient, std::optional<QString> status)
{
    return getMap(u"/me/whatsapp/logs"_s,
        { { u"status"_s, status.value_or(QString()) }, { u"recipient"_s, recipient }, { u"limit"_s, u"50"_s },
            { u"offset"_s, QString::number(offset) } });
}

// A null filter becomes an empty text, so a caller cannot tell the server "no filter" and "empty
// filter" apart. The two filters are independent and may be given together.
QCoro::Task<QList<QJsonObject>> ApiClient::listNotifications(
    std::optional<QString> channel, std::optional<QString> status)
{
    return getList(u"/me/notifications"_s,
        { { u"channel"_s, channel.value_or(QString()) }, { u"status"_s, status.value_or(QString()) } });
}

QCoro::Task<QList<QJsonObject>> ApiClient::listMessageTemplates()
{
    return getList(u"/me/notifications/templates"_s);
}

QCoro::Task<QJsonObject> ApiClient::sendNotification(QJsonObject body)
{
    return postOnceMap(u"/me/notifications/send"_s, body, Timeout::Long);
}

// The body alone decides the route, and both routes post to the same path. A dry run asks afresh
// each time, while a real broadcast goes through postOnceMap so that a repeat does not message the
// audience again. The test must stay ahead of the send.
QCoro::Task<QJsonObject> ApiClient::campaignBroadcast(QJsonObject body)
{
    if (isDryRun(body))
        return askMap(u"/me/campaigns/broadcast"_s, body, Timeout::Long);
    return postOnceMap(u"/me/campaigns/broadcast"_s, body, Timeout::Long);
}

// Makes the same choice as campaignBroadcast, so a body without a "dryRun" bool only counts here
// too. A caller that means to send has to set it to false.
QCoro::Task<QJsonObject> ApiClient::campaignDebtRemindersBulk(QJsonObject body)
{
    if (isDryRun(body))
        return askMap(u"/me/campaigns/debt-reminders/bulk"_s, body, Timeout::Long);
    return postOnceMap(u"/me/campaigns/debt-reminders/bulk"_s, body, Timeout::Long);
}

QCoro::Task<QList<QJsonObject>> ApiClient::listAiConversations()
{
    return getList(u"/me/ai/conversations"_s);
}

// The channel is fixed here, so conversations opened through this client all carry
// "company_dashboard". The returned object is where a caller finds the conversation to pass on to
// sendAiMessage.
QCoro::Task<QJsonObject> ApiClient::createAiConversation()
{
    return postOnceMap(u"/me/ai/conversations"_s, QJsonObject { { u"channel"_s, u"company_dashboard"_s } });
}

QCoro::Task<QJsonObject> ApiClient::getAiConversation(QString id)
{
    return getMap(u"/me/ai/conversations/"_s + seg(id));
}

// Only the new text is sent; the earlier messages are tied to it by the conversation id in the
// path. The long timeout leaves room for a slow answer.
QCoro::Task<QJsonObject> ApiClient::sendAiMessage(QString conversationId, QString text)
{
    return postOnceMap(u"/me/ai/conversations/"_s + seg(conversationId) + u"/messages"_s,
        QJsonObject { { u"content"_s, text } }, Timeout::Long);
}

QCoro::Task<QList<QJsonObject>> ApiClient::listKnowledge()
{
    return getList(u"/me/ai/knowledge"_s);
}

QCoro::Task<QJsonObject> ApiClient::createKnowledge(QJsonObject body)
{
    return postOnceMap(u"/me/ai/knowledge"_s, body);
}

QCoro::Task<QJsonObject> ApiClient::updateKnowledge(QString id, QJsonObject body)
{
    return patchMap(u"/me/ai/knowledge/"_s + seg(id), body);
}

QCoro::Task<> ApiClient::deleteKnowledge(QString id)
{
    return del(u"/me/ai/knowledge/"_s + seg(id));
}
