/*
 * Maps a section value to its text, its Arabic title and its screen. The text comes from a name
 * table indexed by the enum's number, so the table and the enum have to stay in step, while the
 * title comes from a switch that does not depend on the order. Navigation finds the root navigator
 * from a widget, has it make the section's screen and hands that screen back to it to replace the
 * page on top.
 */
#include "widgets/app_sections.h"

#include "widgets/navigator.h"

#include <iterator>

namespace {

// The position is the enum's number: orders is 1, so entry 1 gives "AppSection.orders". Two names
// swapped here would still compile and give each section the other's text.
const char *const kSectionNames[] = {
    "dashboard",
    "orders",
    "pos",
    "products",
    "platformCatalog",
    "platformCatalogManage",
    "platformCompanies",
    "platformAds",
    "platformStore",
    "platformStoreOrders",
    "categories",
    "attributes",
    "exchangeRate",
    "warehouses",
    "inventory",
    "batches",
    "drugInfo",
    "prescriptions",
    "salesReport",
    "customers",
    "suppliers",
    "purchaseOrders",
    "notifications",
    "campaigns",
    "whatsapp",
    "assistant",
    "knowledge",
    "deliveries",
    "vehicles",
    "driverTasks",
    "staff",
    "branches",
    "workShift",
    "switchUser",
    "account",
    "settings",
    "accounting",
    "cashSession",
    "expenses",
    "outbox",
};
// Catches a value added before outbox without a name: outbox is 39 now, so 40 names are required.
// It relies on outbox being the last value; one added after it would pass this check and be
// treated as unknown below.
static_assert(std::size(kSectionNames) == int(AppSection::outbox) + 1);

// An int cast to the enum can hold a number outside the list, so both ends are checked before the
// number is used as an index.
bool knownSection(AppSection section)
{
    return int(section) >= 0 && int(section) <= int(AppSection::outbox);
}

} // namespace

QString appSectionText(AppSection section)
{
    // An unknown value still gives distinct text: 40 becomes "AppSection.40".
    if (!knownSection(section))
        return QStringLiteral("AppSection.") + QString::number(int(section));
    return QStringLiteral("AppSection.") + QString::fromLatin1(kSectionNames[int(section)]);
}

QString appSectionTitle(AppSection section)
{
    // There is no default label, so a compiler that warns about unhandled enum values can point
    // out a section without a title.
    switch (section) {
    case AppSection::dashboard:
        return QStringLiteral("الرئيسية");
    case AppSection::orders:
        return QStringLiteral("الطلبات");
    case AppSection::pos:
        return QStringLiteral("نقطة البيع");
    case AppSection::products:
        return QStringLiteral("المنتجات");
    case AppSection::platformCatalog:
        return QStringLiteral("كتالوج المنصة");
    case AppSection::platformCatalogManage:
        return QStringLiteral("إدارة كتالوج المنصة");
    case AppSection::platformCompanies:
        return QStringLiteral("شركات المنصة");
    case AppSection::platformAds:
        return QStringLiteral("إعلانات المشتركين");
    case AppSection::platformStore:
        return QStringLiteral("متجر المنصة");
    case AppSection::platformStoreOrders:
        return QStringLiteral("طلباتي من المنصة");
    case AppSection::categories:
        return QStringLiteral("الفئات");
    case AppSection::attributes:
        return QStringLiteral("السمات");
    case AppSection::exchangeRate:
        return QStringLiteral("سعر الصرف والعملة");
    case AppSection::warehouses:
        return QStringLiteral("المستودعات");
    case AppSection::inventory:
        return QStringLiteral("المخزون");
    case AppSection::batches:
        return QStringLiteral("الدفعات والصلاحية");
    case AppSection::drugInfo:
        return QStringLiteral("البيانات الدوائية");
    case AppSection::prescriptions:
        return QStringLiteral("الوصفات الطبية");
    case AppSection::salesReport:
        return QStringLiteral("تقارير المبيعات");
    case AppSection::customers:
        return QStringLiteral("العملاء");
    case AppSection::suppliers:
        return QStringLiteral("الموردون");
    case AppSection::purchaseOrders:
        return QStringLiteral("أوامر الشراء");
    case AppSection::notifications:
        return QStringLiteral("الإشعارات والمراسلات");
    case AppSection::campaigns:
        return QStringLiteral("حملات تواصل");
    case AppSection::whatsapp:
        return QStringLiteral("واتساب");
    case AppSection::assistant:
        return QStringLiteral("المساعد الذكي");
    case AppSection::knowledge:
        return QStringLiteral("قاعدة المعرفة");
    case AppSection::deliveries:
        return QStringLiteral("التوصيلات");
    case AppSection::vehicles:
        return QStringLiteral("المركبات");
    case AppSection::driverTasks:
        return QStringLiteral("مهامي");
    case AppSection::staff:
        return QStringLiteral("الموظفون");
    case AppSection::branches:
        return QStringLiteral("الفروع");
    case AppSection::workShift:
        return QStringLiteral("دوامي");
    case AppSection::switchUser:
        return QStringLiteral("تبديل المستخدم");
    case AppSection::account:
        return QStringLiteral("حسابي");
    case AppSection::settings:
        return QStringLiteral("الإعدادات");
    case AppSection::accounting:
        return QStringLiteral("اللوحة المالية");
    case AppSection::cashSession:
        return QStringLiteral("صندوق النقدية");
    case AppSection::expenses:
        return QStringLiteral("المصروفات");
    case AppSection::outbox:
        return QStringLiteral("الصندوق الصادر");
    }
    // Reached only by a value outside the enum, which gets the outbox title here, whereas
    // appSectionText shows its number.
    return QStringLiteral("الصندوق الصادر");
}

void navigateToAppSection(const QWidget *context, AppSection section)
{
    // The context serves only for this lookup and is not touched again once the page is being
    // replaced. Without a navigator the call does nothing.
    RootNavigator *navigator = RootNavigator::of(context);
    if (!navigator)
        return;
    // The new screen is made before the old page is given up, so when none can be made the user
    // stays on the current page.
    QWidget *screen = navigator->createSectionScreen(section);
    if (!screen)
        return;
    // The navigator closes open dialogs and sheets before the page is replaced.
    navigator->replace(screen);
}
