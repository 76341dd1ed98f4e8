#pragma once

// Ids and sign-in data of the demo seed, for tests that name seeded records. Plain constants: a
// test can include this without linking the stand-in.

namespace standin::seed {

inline constexpr const char *kPassword = "demo1234";
inline constexpr const char *kPin = "1234";

// The main demo company: a grocery with weighed goods, batches with expiry dates, dollar prices
// and variants.
inline constexpr const char *kGrocery = "co-grocery";
inline constexpr const char *kOwnerPhone = "+963900000001";
inline constexpr const char *kManagerPhone = "+963900000002";
inline constexpr const char *kEmployeePhone = "+963900000003";
inline constexpr const char *kDriverPhone = "+963900000004";
inline constexpr const char *kNoPinEmployeePhone = "+963900000005";
inline constexpr const char *kOperatorPhone = "+963900000009";
inline constexpr const char *kOwnerId = "u-owner";
inline constexpr const char *kManagerId = "u-manager";
inline constexpr const char *kEmployeeId = "u-employee";
inline constexpr const char *kDriverId = "u-driver";
inline constexpr const char *kNoPinEmployeeId = "u-cashier";
inline constexpr const char *kOperatorId = "u-operator";
inline constexpr const char *kGroceryMainWarehouse = "wh-grocery-main";
inline constexpr const char *kGroceryBranchWarehouse = "wh-grocery-branch";
inline constexpr const char *kGroceryMainBranch = "br-grocery-main"; // the default, with its coordinates
inline constexpr const char *kGroceryMalkiBranch = "br-grocery-malki";
inline constexpr const char *kRiceProduct = "prd-rice";
inline constexpr const char *kRiceVariant = "var-rice"; // 120 in the main warehouse
inline constexpr const char *kSugarVariant = "var-sugar"; // per kilogram
inline constexpr const char *kCheeseVariant = "var-cheese"; // per gram
inline constexpr const char *kMilkVariant = "var-milk"; // batch-tracked
inline constexpr const char *kCoffeeProduct = "prd-coffee"; // priced in US dollars
inline constexpr const char *kJuiceSmallVariant = "var-juice-250";
inline constexpr const char *kGroceryCategory = "cat-grocery-staples";
inline constexpr const char *kCustomerWithRoom = "cus-grocery-restaurant"; // limit 2,000,000
inline constexpr const char *kCustomerNearLimit = "cus-grocery-fatima"; // 20,000 below the limit
inline constexpr const char *kCustomerNoLimit = "cus-grocery-cash"; // no credit limit
inline constexpr const char *kPendingRate = "rate-grocery-pending";
inline constexpr const char *kOilVariant = "var-oil"; // per litre
inline constexpr const char *kSupplier = "sup-grocery-food"; // owed 350,000; supplies the rice
inline constexpr const char *kDairySupplier = "sup-grocery-dairy"; // supplies the milk, which reorders itself
inline constexpr const char *kPendingPurchaseOrder = "po-grocery-pending"; // 40 milk, automatic
inline constexpr const char *kSentPurchaseOrder = "po-grocery-sent"; // 100 rice and 50 sugar
inline constexpr const char *kExpenseCategory = "exc-grocery-misc";
inline constexpr const char *kModel = "mdl-grocery-house";
// Orders by their client reference (the list's "clientRef"): a walk-in sale of 91,000 with 20,000
// paid in cash and a 30,000 transfer to confirm, to be delivered to a point with both coordinates;
// a paid one whose delivery has a latitude alone; a paid, fulfilled one; a paid, cancelled one.
inline constexpr const char *kDeliveryOrderRef = "ref-grocery-delivery";
inline constexpr const char *kLatitudeOnlyOrderRef = "ref-grocery-latitude-only";
inline constexpr const char *kFulfilledOrderRef = "ref-grocery-fulfilled";
inline constexpr const char *kCanceledOrderRef = "ref-grocery-canceled";

// Deliveries of the grocery beside the two pending ones (without driver or vehicle) on the orders
// above: one in each other status, one in transit without a pick-up time; a second driver; vehicles
// free, out on the delivery in transit, stopped, and one of the platform.
inline constexpr const char *kSecondDriverPhone = "+963900000006";
inline constexpr const char *kSecondDriverId = "u-driver-2";
inline constexpr const char *kAssignedDelivery = "del-grocery-assigned"; // the first driver's
inline constexpr const char *kTransitDelivery = "del-grocery-transit"; // the first driver's, on the busy vehicle
inline constexpr const char *kTransitWithoutPickupDelivery = "del-grocery-transit-2"; // the second driver's
inline constexpr const char *kDeliveredDelivery = "del-grocery-delivered"; // the first driver's
inline constexpr const char *kFailedDelivery = "del-grocery-failed"; // the first driver's, with a reason
inline constexpr const char *kCanceledDelivery = "del-grocery-canceled"; // the second driver's
inline constexpr const char *kFreeVehicle = "veh-grocery-van";
inline constexpr const char *kBusyVehicle = "veh-grocery-bike";
inline constexpr const char *kStoppedVehicle = "veh-grocery-old";
inline constexpr const char *kPlatformVehicle = "veh-platform-truck";

// A pharmacy (restricted medicines, batches) and a mobile shop (serial numbers, colours).
inline constexpr const char *kPharmacy = "co-pharmacy";
inline constexpr const char *kPharmacyOwnerPhone = "+963900000011";
inline constexpr const char *kPrescriptionProduct = "ph-amoxicillin";
inline constexpr const char *kMobile = "co-mobile";
inline constexpr const char *kMobileOwnerPhone = "+963900000021";
inline constexpr const char *kMobileMainWarehouse = "wh-mobile-shop";
inline constexpr const char *kPhoneBlackVariant = "var-a54-black";
inline constexpr const char *kPhoneBlackSerial = "356938035643801"; // in stock in the main warehouse

// A second company for isolation tests, with its own users and records.
inline constexpr const char *kOther = "co-other";
inline constexpr const char *kOtherOwnerPhone = "+963900000101";
inline constexpr const char *kOtherEmployeePhone = "+963900000103";
inline constexpr const char *kOtherWarehouse = "wh-other-main";
inline constexpr const char *kOtherBranch = "br-other-main";
inline constexpr const char *kOtherCustomer = "cus-other-jamil";
inline constexpr const char *kOtherVariant = "var-other-pan";
inline constexpr const char *kOtherProduct = "other-pan";
inline constexpr const char *kOtherSupplier = "sup-other-tools";
inline constexpr const char *kOtherPurchaseOrder = "po-other-pending";
inline constexpr const char *kOtherExpenseCategory = "exc-other-misc";

// WhatsApp of the grocery: the active default configuration and an inactive one without a token;
// 120 log rows, 24 in each status.
inline constexpr const char *kWhatsappConfig = "wa-grocery-main";
inline constexpr const char *kWhatsappSpareConfig = "wa-grocery-branch";

// Messaging of the grocery: notifications in four channels and three statuses; the broadcast's
// "custom" audience (two customers, ids below); a conversation that opens with a system message
// and holds a reply with "<b>", "**" and a Markdown link; an active and a switched-off article.
inline constexpr const char *kCampaignGroupFirst = "cus-grocery-mohammad";
inline constexpr const char *kCampaignGroupSecond = "cus-grocery-restaurant";
inline constexpr const char *kAiConversation = "aic-grocery-markup";
inline constexpr const char *kActiveArticle = "kb-grocery-returns"; // tag "استرجاع"
inline constexpr const char *kInactiveArticle = "kb-grocery-hours"; // tag "دوام", switched off

} // namespace standin::seed
