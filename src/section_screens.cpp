/*
 * Maps the program's navigation values to concrete screens, which keeps the knowledge of the
 * screen classes in one place. Sections go through a switch and routes through a visit over a
 * variant, and both give a new widget built on the shared application state. programRoutes packs
 * the route builder and the product picker into a table, so code that opens a page or picks a
 * product can do so without including the screens.
 */
#include "section_screens.h"

#include "screens/account/account_screen.h"
#include "screens/accounting/cash_session_screen.h"
#include "screens/accounting/expenses_screen.h"
#include "screens/accounting/financial_dashboard_screen.h"
#include "screens/analytics/sales_report_screen.h"
#include "screens/assistant/assistant_screen.h"
#include "screens/campaigns/campaigns_screen.h"
#include "screens/catalog/attributes_screen.h"
#include "screens/catalog/categories_screen.h"
#include "screens/catalog/product_form_screen.h"
#include "screens/catalog/products_list_screen.h"
#include "screens/customers/customers_list_screen.h"
#include "screens/exchange_rate/exchange_rate_screen.h"
#include "screens/home/dashboard_screen.h"
#include "screens/inventory/batches_screen.h"
#include "screens/inventory/drug_info_screen.h"
#include "screens/inventory/expiring_products_screen.h"
#include "screens/inventory/inventory_screen.h"
#include "screens/inventory/warehouses_screen.h"
#include "screens/knowledge/knowledge_screen.h"
#include "screens/logistics/deliveries_screen.h"
#include "screens/logistics/driver_tasks_screen.h"
#include "screens/logistics/vehicles_screen.h"
#include "screens/messaging/notifications_screen.h"
#include "screens/orders/order_detail_screen.h"
#include "screens/orders/orders_list_screen.h"
#include "screens/platform_admin/platform_ads_screen.h"
#include "screens/platform_admin/platform_companies_screen.h"
#include "screens/platform_catalog/platform_catalog_manage_screen.h"
#include "screens/platform_catalog/platform_catalog_screen.h"
#include "screens/platform_store/platform_orders_screen.h"
#include "screens/platform_store/platform_store_screen.h"
#include "screens/pos/outbox_screen.h"
#include "screens/pos/pos_home_screen.h"
#include "screens/pos/product_picker_sheet.h"
#include "screens/procurement/purchase_orders_screen.h"
#include "screens/sales/prescriptions_screen.h"
#include "screens/section_placeholder.h"
#include "screens/settings/settings_screen.h"
#include "screens/staff/branches_screen.h"
#include "screens/staff/staff_screen.h"
#include "screens/staff/switch_user_screen.h"
#include "screens/staff/work_shift_screen.h"
#include "screens/suppliers/suppliers_list_screen.h"
#include "screens/whatsapp/whatsapp_hub_screen.h"
#include "state/app_state.h"

namespace {

// Merges several lambdas into one callable by inheriting from each of them. The using declaration
// brings their call operators into a single overload set; without it, a call would be ambiguous
// between the bases.
template<typename... F> struct Overloaded : F... {
    using F::operator()...;
};
// Lets the template arguments be deduced from the braces: Overloaded { a, b } becomes
// Overloaded<A, B>, where A and B are the closure types. Lambda types have no names to write out,
// and C++17 does not deduce them for an aggregate without this guide.
template<typename... F> Overloaded(F...) -> Overloaded<F...>;

} // namespace

// Each call makes a fresh screen without passing a parent, so the caller has to give it an owner.
// The state is passed by reference and must outlive the screen.
QWidget *createSectionScreen(AppSection section, AppState &state)
{
    // There is no default label, so a compiler that checks switches over enums can warn when a new
    // section has no case. With a default, that section would open the outbox unnoticed.
    switch (section) {
    case AppSection::dashboard:
        return new DashboardScreen(state);
    case AppSection::account:
        return new AccountScreen(state);
    case AppSection::settings:
        return new SettingsScreen(state);
    case AppSection::orders:
        return new OrdersListScreen(state);
    case AppSection::products:
        return new ProductsListScreen(state);
    case AppSection::platformCatalog:
        return new PlatformCatalogScreen(state);
    case AppSection::platformCatalogManage:
        return new PlatformCatalogManageScreen(state);
    case AppSection::platformCompanies:
        return new PlatformCompaniesScreen(state);
    case AppSection::platformAds:
        return new PlatformAdsScreen(state);
    case AppSection::platformStore:
        return new PlatformStoreScreen(state);
    case AppSection::platformStoreOrders:
        return new PlatformOrdersScreen(state);
    case AppSection::categories:
        return new CategoriesScreen(state);
    case AppSection::attributes:
        return new AttributesScreen(state);
    case AppSection::exchangeRate:
        return new ExchangeRateScreen(state);
    case AppSection::warehouses:
        return new WarehousesScreen(state);
    case AppSection::inventory:
        return new InventoryScreen(state);
    case AppSection::batches:
        return new BatchesScreen(state);
    case AppSection::drugInfo:
        return new DrugInfoScreen(state);
    case AppSection::prescriptions:
        return new PrescriptionsScreen(state);
    case AppSection::salesReport:
        return new SalesReportScreen(state);
    case AppSection::customers:
        return new CustomersListScreen(state);
    case AppSection::suppliers:
        return new SuppliersListScreen(state);
    case AppSection::purchaseOrders:
        return new PurchaseOrdersScreen(state);
    case AppSection::notifications:
        return new NotificationsScreen(state);
    case AppSection::campaigns:
        return new CampaignsScreen(state);
    // Opens the hub, not one of the pages behind it.
    case AppSection::whatsapp:
        return new WhatsappHubScreen(state);
    case AppSection::assistant:
        return new AssistantScreen(state);
    case AppSection::knowledge:
        return new KnowledgeScreen(state);
    case AppSection::deliveries:
        return new DeliveriesScreen(state);
    case AppSection::vehicles:
        return new VehiclesScreen(state);
    case AppSection::driverTasks:
        return new DriverTasksScreen(state);
    case AppSection::staff:
        return new StaffScreen(state);
    case AppSection::branches:
        return new BranchesScreen(state);
    case AppSection::workShift:
        return new WorkShiftScreen(state);
    case AppSection::switchUser:
        return new SwitchUserScreen(state);
    case AppSection::accounting:
        return new FinancialDashboardScreen(state);
    case AppSection::cashSession:
        return new CashSessionScreen(state);
    case AppSection::expenses:
        return new ExpensesScreen(state);
    case AppSection::pos:
        return new PosHomeScreen(state);
    case AppSection::outbox:
        // Leaves the switch for the shared return below, so the outbox and an unknown value take
        // the same path.
        break;
    }
    // The outbox, and any value the table does not know.
    return new OutboxScreen(state);
}

// The visit runs the lambda whose parameter matches the alternative the route holds: a ProductForm
// route passes its productId to the form, an OrderDetail route its orderId. Each lambda spells out
// QWidget * as its result because std::visit needs one return type for all of them, and the
// screens' own pointer types differ. The reference captures are fine since the visit ends before
// this function returns. As with sections, the page comes back without a parent.
QWidget *createRoutePage(const PageRoute &route, AppState &state)
{
    // A route without its page here does not compile.
    return std::visit(
        Overloaded {
            [&](const route::PlatformCatalog &) -> QWidget * { return new PlatformCatalogScreen(state); },
            [&](const route::ProductForm &to) -> QWidget * { return new ProductFormScreen(state, to.productId); },
            [&](const route::OrderDetail &to) -> QWidget * { return new OrderDetailScreen(state, to.orderId); },
            [&](const route::ExpiringProducts &) -> QWidget * { return new ExpiringProductsScreen(state); },
        },
        route);
}

// The table holds no state of its own: each entry gets the application state as an argument when
// it is called, so the table can be built before any page exists.
RouteTable programRoutes()
{
    RouteTable routes;
    routes.page = createRoutePage;
    routes.pickVariant = [](QWidget *context, AppState &state) {
        PickProductOptions options;
        // Only the address of the state's catalog is handed over, so the state has to stay alive
        // for as long as the picker uses it.
        options.store = &state.posCatalog();
        return pickProduct(context, state.db(), std::move(options));
    };
    return routes;
}
