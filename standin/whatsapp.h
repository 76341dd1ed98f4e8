#pragma once

// WhatsApp on the stand-in: the company's provider configurations and templates (documents), and the
// message log, kept in a table of its own so a page of 50 among a hundred thousand rows is read from
// an index instead of decoding every row. The provider is simulated: it sends nothing anywhere.

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace standin {

class Store;

namespace whatsapp {

// Message log rows. A row stored as "sent" with a send time turns "delivered" 10 s and "read" 30 s
// after it on the server's clock, as the provider's reports would make it; one without a send time
// stays as stored.
struct LogRow {
    QString recipient;
    QString status; // pending, sent, delivered, read, failed
    QString messageType; // text, media, template
    QString messageBody;
    QString errorMessage; // empty: none
    QString providerRef; // empty: none
    qint64 createdAt = 0;
    std::optional<qint64> sentAt;
};
void appendLog(Store &store, const QString &companyId, const LogRow &row);

struct LogPage {
    QJsonArray items;
    int total = 0;
};
// Newest first; `status` exact and `recipient` anywhere in the number, each when not empty.
LogPage readLogs(
    Store &store, const QString &companyId, const QString &status, const QString &recipient, int limit, int offset);

// The few Arabic templates a company starts with; adds only those whose name it lacks.
void seedTemplates(Store &store, const QString &companyId);

} // namespace whatsapp
} // namespace standin
