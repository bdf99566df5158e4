// The launch bookkeeping kept in the settings: first-launch time, the
// version and OS version of the last launch, the fresh-installation flag.
#pragma once

#include <string>

#include "platform/foundation/Value.h"

namespace vd {

namespace keys {
inline constexpr const char* kTimestampOfFirstLaunch = "timestampOfFirstLaunchOf_v8_37";
inline constexpr const char* kAppVerPrevString = "appVerPrevString";
inline constexpr const char* kOsVerPrevString = "osVerPrevString";
inline constexpr const char* kPreviousInstallDetected = "previousInstallDetected";
inline constexpr const char* kPhyMemInMB = "phyMemInMB";
inline constexpr const char* k7PlusVizodMode = "7PlusVizodMode";
inline constexpr const char* kCaptureLimitSegMode = "captureLimitSegMode";
inline constexpr const char* kThumbnailsCntr = "thumbnailsCntr";
inline constexpr const char* kDeleteAllVududadoroAtNextLaunch = "deleteAllVududadoroAtNextLaunch";
inline constexpr const char* kEnDarkModeUI = "enDarkModeUI";
inline constexpr const char* kBpcBadgeNotificationEn = "bpcBadgeNotificationEn";
inline constexpr const char* kBadgeNotificationRequestWasDenied = "badgeNotificationRequestWasDenied";
inline constexpr const char* kDeltaTimeUserOkToWillResignActiveToDidBecomeActive =
    "deltaTimeUserOkToWillResignActiveToDidBecomeActive";
}  // namespace keys

struct OsVersionParts {
    int major = 0, minor = 0, patch = 0;
};

// "17.7.1" -> 17, 7, 1; missing parts read as 0 (C-locale, leading digits of each part).
OsVersionParts parseOsVersion(const std::string& text);
// "%0d.%0d.%0d" when the patch number is at least 1, else "%0d.%0d".
std::string osVersionString(const OsVersionParts& v);

// The current date (wall clock) as a settings value.
platform::Date currentDate();

// Stores the current date under the first-launch key when it holds nothing;
// true when it did.
bool recordFirstLaunchTimestamp();
// Stores `text` under `key` when the stored string is missing or differs; true when it did.
bool storeStringWhenChanged(const char* key, const std::string& text);

}  // namespace vd
