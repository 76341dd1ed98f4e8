#include "widgets/app_drawer.h"

#include "screens/dashboard_screen.h"
#include "screens/pos/outbox_screen.h"
#include "screens/pos/pos_home_screen.h"
#include "widgets/adaptive_scaffold.h"
#include "widgets/navigator.h"

#include <QLabel>
#include <QMetaEnum>

namespace {
const char *const kSectionNames[] = {
    "dashboard",  "orders",     "pos",           "products",       "platformCatalog", "platformCatalogManage",
    "platformCompanies", "platformAds", "platformStore", "platformStoreOrders", "categories", "attributes",
    "exchangeRate", "warehouses", "inventory",   "batches",        "drugInfo",        "prescriptions",
    "salesReport", "customers",  "suppliers",     "purchaseOrders", "notifications",   "campaigns",
    "whatsapp",   "assistant",  "knowledge",     "deliveries",     "vehicles",        "driverTasks",
    "staff",      "branches",   "workShift",     "switchUser",     "account",         "settings",
    "accounting", "cashSession", "expenses",     "outbox",
};
static_assert(std::size(kSectionNames) == int(AppSection::outbox) + 1);
} // namespace

QString appSectionText(AppSection section)
{
    return QStringLiteral("AppSection.") + QString::fromLatin1(kSectionNames[int(section)]);
}

QWidget *createSectionScreen(AppSection section, AppState &state)
{
    switch (section) {
    case AppSection::dashboard:
        return new DashboardScreen(state);
    case AppSection::pos:
        return new PosHomeScreen(state);
    case AppSection::outbox:
        return new OutboxScreen(state);
    default:
        break;
    }
    auto *body = new QLabel(QStringLiteral("هذا القسم غير متاح بعد"));
    body->setAlignment(Qt::AlignCenter);
    return new AdaptiveScaffold(state, section, appSectionText(section), body);
}

void navigateToAppSection(const QWidget *context, AppSection section)
{
    RootNavigator *navigator = RootNavigator::of(context);
    if (!navigator || !navigator->appState())
        return;
    navigator->replace(createSectionScreen(section, *navigator->appState()));
}
