#pragma once

#include "data/database_rows.h"
#include "utils/async.h"

#include <QCoroTask>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>
#include <variant>

class AppDatabase;
class AppState;
class QWidget;

// The pages one area of the program opens in another. An area never includes another area's screens:
// it opens one of these named routes, and the program fills the table with its real pages
// (section_screens.cpp), as it does for the rail's sections. Each route carries what its page needs.
namespace route {
// The shared catalog, from the product list.
struct PlatformCatalog {
};
// A product's form, from the shared catalog's adopted products.
struct ProductForm {
    QString productId;
};
// An order's page, from a customer's orders.
struct OrderDetail {
    QString orderId;
};
// The products whose batches expire soon, from the dashboard's alert.
struct ExpiringProducts {
};
} // namespace route

using PageRoute = std::variant<route::PlatformCatalog, route::ProductForm, route::OrderDetail, route::ExpiringProducts>;

struct RouteTable {
    // The page of a route, on the program's state.
    std::function<QWidget *(const PageRoute &route, AppState &state)> page;
    // The till's product picker as a sheet over `context`: the chosen variant, or none when dismissed.
    std::function<QCoro::Task<std::optional<CachedVariant>>(QWidget *context, AppState &state)> pickVariant;
};

// Filled once at start-up, before any page opens.
void setRouteTable(RouteTable table);

// Pushes the route's page on the navigator that holds `context` and gives what the page closes with;
// none when there is no navigator or no table.
std::optional<SharedFuture<QVariant>> openRoute(const QWidget *context, AppState &state, PageRoute route);

// Picks a variant of the cached catalog in the till's picker, over the catalog the till holds when it
// holds one; none when it is dismissed or when no table is set.
QCoro::Task<std::optional<CachedVariant>> pickCatalogVariant(QWidget *context, AppState &state);
