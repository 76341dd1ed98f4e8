/*
 * Hands the one Api object to the register function of each route family in turn, so a family's
 * paths are answered only once its call stands in this list; the control and payment page
 * registrations are not called here.
 */
#include "routes.h"

namespace standin {

void registerAllRoutes(Api &api)
{
    registerSessionRoutes(api);
    registerCompanyRoutes(api);
    registerSyncRoutes(api);
    registerRateRoutes(api);
    registerShiftRoutes(api);
    registerCatalogRoutes(api);
    registerCustomerRoutes(api);
    registerInventoryRoutes(api);
    registerProcurementRoutes(api);
    registerSalesRoutes(api);
    registerAccountingRoutes(api);
    registerAnalyticsRoutes(api);
    registerLogisticsRoutes(api);
    registerWhatsappRoutes(api);
    registerMessagingRoutes(api);
    registerStaffRoutes(api);
    registerPlatformStoreRoutes(api);
    registerPlatformCatalogAdminRoutes(api);
    registerPlatformAdminRoutes(api);
    registerPlatformCatalogRoutes(api);
    registerAdRoutes(api);
}

} // namespace standin
