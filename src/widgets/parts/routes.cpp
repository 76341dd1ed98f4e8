/*
 * Keeps one program-wide table of callbacks through which pages and the variant picker are opened,
 * and answers with none while a callback is not set.
 */
#include "widgets/parts/routes.h"

#include "widgets/navigator.h"

namespace {

RouteTable &table()
{
    static RouteTable routes;
    return routes;
}

QCoro::Task<std::optional<CachedVariant>> noVariant()
{
    co_return std::nullopt;
}

} // namespace

void setRouteTable(RouteTable routes)
{
    table() = std::move(routes);
}

std::optional<SharedFuture<QVariant>> openRoute(const QWidget *context, AppState &state, PageRoute route)
{
    RootNavigator *navigator = RootNavigator::of(context);
    // Checked before the page is made, so no page is built without a navigator to take it.
    if (!navigator || !table().page)
        return std::nullopt;
    QWidget *page = table().page(route, state);
    if (!page)
        return std::nullopt;
    return navigator->push(page);
}

QCoro::Task<std::optional<CachedVariant>> pickCatalogVariant(QWidget *context, AppState &state)
{
    // Callers get a task to await either way.
    if (!table().pickVariant)
        return noVariant();
    return table().pickVariant(context, state);
}
