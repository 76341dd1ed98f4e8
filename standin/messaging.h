#pragma once

// Messages the shop's server sends to its customers on its own (reminders, campaigns): one routine
// for every sender, so each message leaves a notification row and a WhatsApp one also a row in the
// WhatsApp log.

#include <QJsonObject>
#include <QString>

namespace standin {

class Context;
class Store;

namespace messaging {

// Sends `body` to `phone` by `channel` ("whatsapp" or "sms") through the simulated providers and
// records it. Answers {"success": true, "to", "messageId"} or {"success": false, "error"}. WhatsApp
// fails when the company has no active default configuration; an empty phone fails every channel.
QJsonObject deliver(
    Context &ctx, const QString &channel, const QString &phone, const QString &body, const QString &templateKey);

// A customer's phone when it is one a provider accepts; empty otherwise.
QString usablePhone(const QJsonObject &customer);

// The store of the "custom" audience of a broadcast: groups holding "customerIds".
inline constexpr const char *kCampaignGroups = "campaign_groups";

// The text of a debt reminder, the same for one customer and for a bulk run.
QString reminderText(const QString &name, double outstanding);

// The demo company's notifications, its "custom" audience (the customers of seed::kCampaignGroup),
// a conversation with the assistant and two articles, one switched off.
void seedMessaging(Store &store, const QString &companyId);

} // namespace messaging
} // namespace standin
