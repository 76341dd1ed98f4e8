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
}

} // namespace standin
