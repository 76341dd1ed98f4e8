#pragma once

// The route families of the stand-in, one file each; registerAllRoutes (routes.cpp) calls them.

#include "api.h"

namespace standin {

void registerSessionRoutes(Api &api);  // auth.cpp
void registerCompanyRoutes(Api &api);  // routes_company.cpp
void registerSyncRoutes(Api &api);     // routes_sync.cpp
void registerRateRoutes(Api &api);     // routes_rates.cpp
void registerShiftRoutes(Api &api);    // routes_shifts.cpp
void registerCatalogRoutes(Api &api);  // routes_catalog.cpp
void registerCustomerRoutes(Api &api); // routes_customers.cpp

} // namespace standin
