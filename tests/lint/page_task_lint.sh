#!/usr/bin/env bash
# A screen's member coroutine that runs anything after a co_await is a PageTask, which never resumes
# once its page has gone: the code after the co_await reads the page and its members (a call of its
# own, m_..., emit), and a QPointer check after each co_await is a habit that was forgotten before.
# The coroutines listed below are older than the rule and wait their turn; the list only shrinks.
set -u
root=${1:-$(dirname "$0")/../..}
cd "$root" || exit 1

# Prints "file:Class::name" (or "file:name" inside a class body) of each QCoro::Task member coroutine
# that has a statement after its first co_await.
found=$(find src/screens -name '*.cpp' -print0 | sort -z | xargs -0 awk '
  !inbody && match($0, /^ *(static )?QCoro::Task<.*> ([A-Za-z_0-9]+::)?[A-Za-z_0-9]+\(/) {
    indent = $0; sub(/[^ ].*/, "", indent)
    if ($0 ~ /^ *static / || (indent == "" && $0 !~ /> [A-Za-z_0-9]+::[A-Za-z_0-9]+\(/))
      next
    name = $0; sub(/\(.*/, "", name); sub(/.* /, "", name)
    inbody = 1; awaited = 0; after = 0; closing = "^" indent "}"
    next
  }
  inbody && $0 ~ closing { if (after) print FILENAME ":" name; inbody = 0; next }
  inbody {
    line = $0; sub(/\/\/.*/, "", line); gsub(/^ +| +$/, "", line)
    if (awaited && line != "" && line !~ /^(co_return;|[{}();]+)$/ && line !~ /^co_return co_await /) after = 1
    if (line ~ /co_await/) awaited = 1
  }' | sort -u)

legacy=$(sort -u <<'LIST'
src/screens/assistant/assistant_screen.cpp:AssistantScreen::create
src/screens/assistant/assistant_screen.cpp:AssistantScreen::openChat
src/screens/assistant/assistant_screen.cpp:load
src/screens/assistant/assistant_screen.cpp:send
src/screens/campaigns/campaigns_screen.cpp:submit
src/screens/catalog/products_list_screen.cpp:ProductsListScreen::openForm
src/screens/catalog/products_list_screen.cpp:ProductsListScreen::openPlatformCatalog
src/screens/catalog/products_list_screen.cpp:ProductsListScreen::printBarcode
src/screens/catalog/products_list_screen.cpp:ProductsListScreen::scanIntoSearch
src/screens/inventory/batches_screen.cpp:BatchesScreen::openReceiveSheet
src/screens/inventory/drug_info_screen.cpp:DrugInfoScreen::openAlternatives
src/screens/inventory/drug_info_screen.cpp:DrugInfoScreen::openEdit
src/screens/inventory/expiring_products_screen.cpp:ExpiringProductsScreen::refresh
src/screens/inventory/inventory_screen.cpp:InventoryScreen::recordMovement
src/screens/inventory/inventory_screen.cpp:askAndWrite
src/screens/inventory/inventory_screen.cpp:recordMovement
src/screens/inventory/warehouses_screen.cpp:WarehousesScreen::addOrEdit
src/screens/logistics/new_delivery_screen.cpp:NewDeliveryScreen::load
src/screens/logistics/new_delivery_screen.cpp:NewDeliveryScreen::save
src/screens/messaging/notifications_screen.cpp:NotificationsScreen::sendDialog
src/screens/orders/order_detail_screen.cpp:OrderDetailScreen::assignCustomer
src/screens/orders/order_detail_screen.cpp:OrderDetailScreen::cancel
src/screens/orders/order_detail_screen.cpp:OrderDetailScreen::printOrShare
src/screens/orders/order_detail_screen.cpp:OrderDetailScreen::recordPayment
src/screens/orders/orders_list_screen.cpp:OrdersListScreen::openOrder
src/screens/platform_admin/platform_ad_form_screen.cpp:PlatformAdFormScreen::loadCompanies
src/screens/platform_admin/platform_ad_form_screen.cpp:PlatformAdFormScreen::pickDateTime
src/screens/platform_admin/platform_ad_form_screen.cpp:PlatformAdFormScreen::pickMedia
src/screens/platform_admin/platform_ad_form_screen.cpp:PlatformAdFormScreen::save
src/screens/platform_catalog/platform_catalog_manage_screen.cpp:PlatformCatalogManageScreen::deleteAfterAsking
src/screens/platform_catalog/platform_catalog_manage_screen.cpp:PlatformCatalogManageScreen::editCategory
src/screens/platform_catalog/platform_catalog_manage_screen.cpp:PlatformCatalogManageScreen::openProduct
src/screens/platform_catalog/platform_catalog_screen.cpp:PlatformCatalogScreen::adopt
src/screens/platform_catalog/platform_product_form_screen.cpp:PlatformProductFormScreen::afterPictureWrite
src/screens/platform_catalog/platform_product_form_screen.cpp:PlatformProductFormScreen::load
src/screens/platform_catalog/platform_product_form_screen.cpp:PlatformProductFormScreen::pickAndUploadImage
src/screens/platform_catalog/platform_product_form_screen.cpp:PlatformProductFormScreen::refreshPictures
src/screens/platform_catalog/platform_product_form_screen.cpp:PlatformProductFormScreen::save
src/screens/platform_catalog/platform_product_form_screen.cpp:PlatformProductFormScreen::scanIntoBarcode
src/screens/pos/new_order_screen.cpp:NewOrderScreen::addByScan
src/screens/pos/new_order_screen.cpp:NewOrderScreen::addBySearch
src/screens/pos/new_order_screen.cpp:NewOrderScreen::addVariant
src/screens/pos/new_order_screen.cpp:NewOrderScreen::applyBarcodeDelta
src/screens/pos/new_order_screen.cpp:NewOrderScreen::applyCode
src/screens/pos/new_order_screen.cpp:NewOrderScreen::checkCreditLimit
src/screens/pos/new_order_screen.cpp:NewOrderScreen::editWeight
src/screens/pos/new_order_screen.cpp:NewOrderScreen::load
src/screens/pos/new_order_screen.cpp:NewOrderScreen::pickExistingCustomer
src/screens/pos/new_order_screen.cpp:NewOrderScreen::pickSerials
src/screens/pos/new_order_screen.cpp:NewOrderScreen::runSave
src/screens/pos/new_order_screen.cpp:NewOrderScreen::save
src/screens/pos/outbox_screen.cpp:OutboxScreen::load
src/screens/pos/outbox_screen.cpp:OutboxScreen::remove
src/screens/pos/outbox_screen.cpp:OutboxScreen::retry
src/screens/pos/outbox_screen.cpp:OutboxScreen::sync
src/screens/pos/pos_home_screen.cpp:PosHomeScreen::addByScan
src/screens/pos/pos_home_screen.cpp:PosHomeScreen::applyBarcodeDelta
src/screens/pos/pos_home_screen.cpp:PosHomeScreen::applyCode
src/screens/pos/pos_home_screen.cpp:PosHomeScreen::load
src/screens/pos/pos_home_screen.cpp:PosHomeScreen::lookUpEntered
src/screens/pos/pos_home_screen.cpp:PosHomeScreen::openCartOrder
src/screens/pos/pos_home_screen.cpp:PosHomeScreen::openEmptyOrder
src/screens/pos/pos_home_screen.cpp:PosHomeScreen::pickVariantForProduct
src/screens/pos/pos_home_screen.cpp:PosHomeScreen::pickWeightFor
src/screens/pos/pos_home_screen.cpp:PosHomeScreen::quickSaleStep
src/screens/pos/pos_home_screen.cpp:PosHomeScreen::runSearch
src/screens/pos/pos_home_screen.cpp:PosHomeScreen::sync
src/screens/procurement/purchase_orders_screen.cpp:PurchaseOrdersScreen::act
src/screens/sales/prescriptions_screen.cpp:PrescriptionsScreen::openCreate
src/screens/sales/prescriptions_screen.cpp:PrescriptionsScreen::remove
src/screens/settings/company_settings_cards.cpp:AutoReorderCard::saveTask
src/screens/settings/company_settings_cards.cpp:EditableLocationCard::pickOnMap
src/screens/settings/company_settings_cards.cpp:EditableLocationCard::saveTask
src/screens/settings/company_settings_cards.cpp:ExpiryAlertCard::saveTask
src/screens/settings/settings_screen.cpp:SettingsScreen::checkForUpdate
src/screens/settings/settings_screen.cpp:SettingsScreen::refreshFeatures
src/screens/staff/staff_screen.cpp:StaffScreen::addOrEdit
src/screens/staff/switch_user_screen.cpp:SwitchUserScreen::switchTo
src/screens/staff/work_shift_screen.cpp:WorkShiftScreen::askAndRun
src/screens/staff/work_shift_screen.cpp:WorkShiftScreen::refresh
src/screens/staff/work_shift_screen.cpp:WorkShiftScreen::run
src/screens/whatsapp/compose_screen.cpp:WhatsappComposeScreen::send
src/screens/whatsapp/providers_screen.cpp:WhatsappProvidersScreen::addOrEdit
src/screens/whatsapp/providers_screen.cpp:WhatsappProvidersScreen::remove
src/screens/whatsapp/templates_screen.cpp:WhatsappTemplatesScreen::addOrEdit
src/screens/whatsapp/templates_screen.cpp:WhatsappTemplatesScreen::remove
src/screens/whatsapp/templates_screen.cpp:WhatsappTemplatesScreen::seed
src/screens/whatsapp/whatsapp_hub_screen.cpp:WhatsappHubScreen::open
LIST
)

new=$(comm -23 <(echo "$found") <(echo "$legacy") | sed '/^$/d')
gone=$(comm -13 <(echo "$found") <(echo "$legacy") | sed '/^$/d')
status=0
if [ -n "$new" ]; then
  echo "a screen's coroutine runs code after a co_await without being a PageTask (widgets/page_task.h):"
  echo "$new"
  status=1
fi
if [ -n "$gone" ]; then
  echo "listed as waiting for PageTask, but no longer needs it (remove it from the list in $0):"
  echo "$gone"
  status=1
fi
[ $status -eq 0 ] && echo "every screen coroutine that goes on after a co_await is a PageTask (or listed)"
exit $status
