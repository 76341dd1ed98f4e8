#pragma once

// The company's US-dollar rate: its own approved rate while it keeps one, else the platform's.

#include "api.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace standin {

class Store;

struct RateInForce {
    std::optional<QJsonObject> entry;
    bool isOwn = false;
};
RateInForce currentRate(Store &store, const QString &companyId);

void registerRateRoutes(Api &api);

} // namespace standin
