#pragma once

// The request of an outbox row, written once for the live send right after the row is stored and for
// the push that sends it later, under the row's client reference as its Idempotency-Key.

#include "data/api_client.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QString>

// Who sends the row. They differ in one thing: a payment's live post names its order in the path
// only, while the push sends the stored payload whole (the order's id included).
enum class OutboxSender { live, push };

// Sends a stored payment, stock movement or delivery change (not an order: the push sends orders in
// batches). Throws StateError for a kind it does not know.
QCoro::Task<QJsonObject> sendOutboxRow(ApiClient &api, OutboxSender sender, QString kind, QJsonObject payload,
    QString clientRef, ApiClient::Timeout timeout);

// The sentence of a write that could not be stored on this device: what was being saved, and the
// database's own words ("database is locked", "disk is full") in brackets.
QString storeFailureText(const QString &what, const std::exception &error);
