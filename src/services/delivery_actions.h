#pragma once

// A delivery's status change made from the delivery detail (a manager) or the driver's task list (a
// driver), with or without a network: the change is written to the outbox first, sent at once when
// the device is online and no older change of the same delivery still waits, and otherwise left to
// the push, which keeps a delivery's changes in the order they were made.

#include "data/write_ahead.h"

#include <QCoroTask>
#include <QString>

#include <optional>

enum class DeliveryUpdateResult {
    // The server accepted the change at once.
    synced,
    // No request was made: the device is offline, or an older change of the delivery still waits;
    // the change goes with the next sync.
    queuedOffline,
    // The live request never reached the server, or the server refused it; the change waits for the
    // next push.
    queuedRetry,
    // The live request went out and its answer was lost: the server may hold the change, and the next
    // push settles which.
    answerLost,
};

class DeliveryActions
{
public:
    DeliveryActions() = delete;

    // `actor` "manager" uses the manager's status change, anything else the driver's. An empty
    // reason is not sent. A failure to store the change is thrown and nothing is sent.
    static QCoro::Task<DeliveryUpdateResult> updateStatus(WriteAheadWriter &writer, WriterSession session,
        QString actor, QString deliveryId, QString status, std::optional<QString> reason = std::nullopt);

    // The text the screen shows for a result; `statusLabel` is the new status's Arabic label.
    static QString messageFor(DeliveryUpdateResult result, const QString &statusLabel);
};
