#pragma once

// The operator's ads, kept without a company, and what the shops' staff did with them.
//
// platform_ads: one document per ad, in the shape the operator's form sends ("title", "body",
// "contentType", "audience", "companyTypes", "companyIds", "displayMode", "autoDismissSeconds",
// "dismissible", "frequency", "priority", "startsAt", "endsAt", "buttons") with "status" ("draft",
// "active", "paused"), "mediaUrl" once a file is uploaded, and "createdAt"/"updatedAt".
// platform_ad_events: one document per event ("adId", "companyId", "userId", "event": "view",
// "dismiss" or "click", "buttonIndex" for a click on a button, "at").

#include <QString>

namespace standin::platform {

inline QString ads()
{
    return QStringLiteral("platform_ads");
}
inline QString adEvents()
{
    return QStringLiteral("platform_ad_events");
}

} // namespace standin::platform
