#pragma once

// The route families of the stand-in, one file each; registerAllRoutes (routes.cpp) calls them.
//
// A new family: a routes_<area>.cpp with a register function listed here and in routes.cpp.
// Plain records are a CollectionSpec (collections.h) with their filters, search fields, required
// fields and references; logic goes into its hooks or into handlers of their own:
//
//   api.post("/me/sales/orders/{id}/cancel", Access::staff(), [](Context &ctx) {
//       QJsonObject order = ctx.store().require("orders", ctx.companyId(), ctx.param("id"));
//       ...
//       return Reply::json(ctx.store().save("orders", order));
//   }, {{"id", "orders"}});
//
// The scope map names the collection of each path id, so another company's id is a 404 before
// the handler runs. A handler throws HttpError to refuse; every write of the request is then
// undone. A handler runs inside the request's transaction under the store's one lock.

#include "api.h"

namespace standin {

void registerSessionRoutes(Api &api); // auth.cpp
void registerCompanyRoutes(Api &api); // routes_company.cpp
void registerSyncRoutes(Api &api); // routes_sync.cpp
void registerRateRoutes(Api &api); // routes_rates.cpp
void registerShiftRoutes(Api &api); // routes_shifts.cpp
void registerCatalogRoutes(Api &api); // routes_catalog.cpp
void registerCustomerRoutes(Api &api); // routes_customers.cpp
void registerInventoryRoutes(Api &api); // routes_inventory.cpp
void registerProcurementRoutes(Api &api); // routes_procurement.cpp
void registerSalesRoutes(Api &api); // routes_sales.cpp
void registerAccountingRoutes(Api &api); // routes_accounting.cpp
void registerAnalyticsRoutes(Api &api); // routes_analytics.cpp
void registerLogisticsRoutes(Api &api); // routes_logistics.cpp
void registerWhatsappRoutes(Api &api); // routes_whatsapp.cpp
void registerMessagingRoutes(Api &api); // routes_messaging.cpp
void registerStaffRoutes(Api &api); // routes_staff.cpp
void registerPlatformStoreRoutes(Api &api); // routes_store.cpp
void registerPlatformCatalogAdminRoutes(Api &api); // routes_platform_catalog_admin.cpp
void registerPlatformAdminRoutes(Api &api); // routes_platform_admin.cpp
void registerPlatformAdminControlRoutes(Api &controlApi); // routes_platform_admin.cpp
void registerPlatformCatalogRoutes(Api &api); // routes_platform_catalog.cpp
void registerPlatformCatalogControlRoutes(Api &controlApi); // routes_platform_catalog.cpp
void registerAdRoutes(Api &api); // routes_ads.cpp

} // namespace standin
