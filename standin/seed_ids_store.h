#pragma once

// Ids of the wholesale store's seed, for tests that name its records. Plain constants, like
// seed_ids.h: a test can include this without linking the stand-in.

namespace standin::seed {

// The wholesale store (the platform's shared products on sale to shops). Offered: the rice (min 2,
// 40 in stock), the tea (also a template, min 6), the detergent (3 kg: 50 at 65,000; 6 kg sold out),
// the shirt (red / M sold out, red / L, blue with its own price, a plain one), the cheese (per kg,
// min 2.5), the espresso (12.5 US dollars), the juice (every variant sold out). Not offered: the
// unpriced oil, the inactive biscuits, the template soap. Delivery fee 15,000. The grocery's credit
// account is active (limit 2,000,000, owing 465,000); the other company's is not.
inline constexpr const char *kStoreRiceProduct = "pp-rice-25";
inline constexpr const char *kStoreTeaProduct = "pp-tea-500";
inline constexpr const char *kStoreDetergentProduct = "pp-detergent";
inline constexpr const char *kStoreDetergent3kg = "ppv-det-3";
inline constexpr const char *kStoreDetergent6kg = "ppv-det-6";
inline constexpr const char *kStoreShirtProduct = "pp-shirt";
inline constexpr const char *kStoreShirtRedL = "ppv-shirt-red-l";
inline constexpr const char *kStoreCheeseProduct = "pp-cheese-kg";
inline constexpr const char *kStoreDollarProduct = "pp-espresso-usd";
inline constexpr const char *kStoreSoldOutProduct = "pp-juice";
inline constexpr const char *kStoreUnpricedProduct = "pp-olive-oil";
inline constexpr const char *kStoreInactiveProduct = "pp-biscuit-old";
inline constexpr const char *kStoreTemplateProduct = "pp-soap-template";
inline constexpr double kStoreDeliveryFee = 15000;
// The grocery's store orders, one in every status (a shipped and a received one besides these).
inline constexpr const char *kStoreConfirmedOrder = "pso-grocery-confirmed"; // gateway, 2 rice, nothing paid
inline constexpr const char *kStorePreparingOrder = "pso-grocery-preparing"; // cash on delivery
inline constexpr const char *kStoreDeliveredOrder = "pso-grocery-delivered"; // on account, 1 rice, unpaid
inline constexpr const char *kStoreCanceledOrder = "pso-grocery-canceled";
inline constexpr const char *kOtherStoreOrder = "pso-other-confirmed";

} // namespace standin::seed
