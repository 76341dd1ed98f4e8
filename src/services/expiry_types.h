#pragma once

// The expiry state of the local stock, as the application state holds it and the expiry screens show it.

#include "data/database_rows.h"

#include <QList>
#include <QString>

enum class ExpiryStatus {
    none,
    expiring,
    expired,
};

// "ExpiryStatus." followed by the value's name.
QString toString(ExpiryStatus status);

// One expiring or expired product of the local stock.
struct ExpiringProduct {
    CachedProduct product;
    // Expiry day minus today in calendar days: 0 on the expiry day, -1 on the day after.
    int daysLeft = 0;
    // expiring or expired, never none.
    ExpiryStatus status = ExpiryStatus::expiring;

    bool operator==(const ExpiringProduct &) const = default;
};

// The expiry state of the local stock. When alerts are off the counts are 0 and the list empty.
struct ExpirySummary {
    bool enabled = true;
    int expiringCount = 0;
    int expiredCount = 0;
    // Every expiring and expired product, by days left: the longest expired first.
    QList<ExpiringProduct> items;

    // Alerts switched off by the company.
    static ExpirySummary disabled() { return ExpirySummary { false, 0, 0, {} }; }
    // Held until the first computation, so nothing is shown before it.
    static ExpirySummary empty() { return ExpirySummary {}; }

    bool operator==(const ExpirySummary &) const = default;
};
