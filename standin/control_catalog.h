#pragma once

// Control routes that fill a company with a large generated catalog and change part of it, for the
// benchmarks of the client's catalog pull:
//   POST /_control/catalog/bulk   {"companyId", "products", "variants", "stockLevels", "prefix"}
//   POST /_control/catalog/touch  {"companyId", "count", "prefix"}  new prices for the first products

namespace standin {

class Api;

void registerCatalogControlRoutes(Api &controlApi);

} // namespace standin
