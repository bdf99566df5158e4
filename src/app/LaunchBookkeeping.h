// The launch bookkeeping kept in the settings: first-launch time, the
// version and OS version of the last launch, the fresh-installation flag.
#pragma once

#include <string>

#include "common/SettingsCatalogue.h"
#include "platform/foundation/Value.h"

namespace vd {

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
bool recordFirstLaunchTimestamp(Settings settings);
// Stores `text` under `key` when the stored string is missing or differs; true when it did.
bool storeStringWhenChanged(Settings settings, const settings::StringKey& key, const std::string& text);

}  // namespace vd
