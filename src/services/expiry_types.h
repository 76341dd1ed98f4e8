#pragma once

#include <QList>
#include <QString>

// One expiring or expired product of the local stock.
struct ExpiryItem {
    QString productId;
    QString name;
    int daysLeft = 0; // expiry day minus today; below zero when already expired
};

// The expiry state of the local stock. When alerts are off the counts are 0 and the list empty.
struct ExpirySummary {
    bool enabled = true;
    int expiringCount = 0;
    int expiredCount = 0;
    QList<ExpiryItem> items; // soonest first
};
