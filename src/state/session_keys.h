#pragma once

#include <QLatin1String>
#include <QLoggingCategory>

// The state's own debug lines.
Q_DECLARE_LOGGING_CATEGORY(lcState)

// Every key the program keeps on the device. Preferences live in QSettings; the keys marked
// "credential" only in the protected credential store, never in a preference.
namespace storage {
inline constexpr QLatin1String kSavedPhone("saved_phone");
inline constexpr QLatin1String kSavedPassword("saved_password"); // credential
inline constexpr QLatin1String kAutoLogin("auto_login_enabled");
inline constexpr QLatin1String kAccessToken("access_token"); // credential, never read
inline constexpr QLatin1String kRefreshToken("refresh_token"); // credential
// A plaintext token preference of older versions; removed at every start.
inline constexpr QLatin1String kLegacyToken("token");
inline constexpr QLatin1String kUserName("userName");
inline constexpr QLatin1String kUserRole("userRole");
inline constexpr QLatin1String kUserId("userId");
inline constexpr QLatin1String kCompanyId("companyId");
inline constexpr QLatin1String kWorkShiftId("work_shift_id");
inline constexpr QLatin1String kWorkShiftStartedAt("work_shift_started_at");
inline constexpr QLatin1String kShiftPromptDate("shift_prompt_date");
inline constexpr QLatin1String kMarketRatePromptDate("market_rate_prompt_date");
inline constexpr QLatin1String kMarketRatePromptEnabled("market_rate_prompt_enabled");
inline constexpr QLatin1String kShowUsdPrice("show_usd_price");
inline constexpr QLatin1String kShowRailLabels("show_rail_labels");
inline constexpr QLatin1String kScannerCamera("scanner_camera");
inline constexpr QLatin1String kPlatformStoreEnabled("platform_store_enabled");
} // namespace storage
