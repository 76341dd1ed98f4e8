#pragma once

// The shops' side of the operator's ads (routes_ads.cpp): which ad a member of staff sees now, and
// the events they send back. The collections are in platform_ads.h.
//
// Control routes, for tests that need an ad of any shape:
//   POST   /_control/ads   the body is stored as an ad exactly as given; answers it with its "id"
//   DELETE /_control/ads   removes every ad and every event

namespace standin {

class Api;
class Store;

void registerAdControlRoutes(Api &controlApi);
void seedPlatformAds(Store &store);

} // namespace standin
