#pragma once

// Control routes that set the dollar's market quote and the platform's rate, for the tests of the
// exchange-rate page:
//   PUT    /_control/market-quote  {"sellRate", "buyRate", "providerName"}: the quote relayed from now
//          on; each value is kept as given (a number or text) and a missing one stays out of the reply
//   DELETE /_control/market-quote  no quote: the market-quote route answers 404
//   POST   /_control/rate-proposal  {"companyId", "sellRate", "buyRate"}: a proposal of the company's
//          waiting for an owner's or a manager's decision, as the platform's feed leaves one
//   POST   /_control/platform-rate/withdraw  the platform's approved rates leave, so a company that keeps
//          no rate of its own has none in force ("current": null)

namespace standin {

class Api;

void registerRateControlRoutes(Api &controlApi);

} // namespace standin
