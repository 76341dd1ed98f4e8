#pragma once

#include <QString>

class QWidget;

// Every top-level screen of the program, in index order.
enum class AppSection {
    dashboard,
    orders,
    pos,
    products,
    platformCatalog,
    platformCatalogManage,
    platformCompanies,
    platformAds,
    platformStore,
    platformStoreOrders,
    categories,
    attributes,
    exchangeRate,
    warehouses,
    inventory,
    batches,
    drugInfo,
    prescriptions,
    salesReport,
    customers,
    suppliers,
    purchaseOrders,
    notifications,
    campaigns,
    whatsapp,
    assistant,
    knowledge,
    deliveries,
    vehicles,
    driverTasks,
    staff,
    branches,
    workShift,
    switchUser,
    account,
    settings,
    accounting,
    cashSession,
    expenses,
    outbox,
};

// "AppSection." followed by the value's name.
QString appSectionText(AppSection section);

// The title a section's screen gives its page frame.
QString appSectionTitle(AppSection section);

// Replaces the page on top of the root page stack with the section's screen; open overlays close
// first. Opening the section already shown builds its page afresh.
void navigateToAppSection(const QWidget *context, AppSection section);
