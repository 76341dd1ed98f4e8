#pragma once

// The operator's ads that the seed publishes, for tests that name them.

namespace standin::seed {

// An image ad for groceries with a link button and a wholesale-store button.
inline constexpr const char *kGroceryAd = "ad-grocery-store";
// A rich-text ad for pharmacies.
inline constexpr const char *kPharmacyAd = "ad-pharmacy-notes";

} // namespace standin::seed
