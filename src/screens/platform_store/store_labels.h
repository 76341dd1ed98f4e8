#pragma once

// The labels and tones of the wholesale store's order statuses, shared by the orders list and the
// order page (the payment labels are in services/platform_store.h).

#include "widgets/ux/ux_badge.h"

#include <QString>
#include <QStringList>

QString platformOrderStatusLabel(const QString &code);
kit::UxTone platformOrderStatusTone(const QString &code);
// The statuses the orders list filters by, in order, with their chip labels ("بانتظار الاستلام" for
// "delivered", whose badge reads otherwise).
struct PlatformOrderFilter {
    QString code;
    QString label;
};
const QList<PlatformOrderFilter> &platformOrderFilters();
