// The settings bundle's defaults and the lossy-quality settings.
//
// The bundle's "Root.plist" holds a "PreferenceSpecifiers" array; each entry
// with a "Key" and a "DefaultValue" declares the default of that setting.
// The defaults are registered in the instance's user defaults at every launch
// (memory only: anything written to the store wins over them).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Value.h"

namespace vd {

// The defaults declared by a Root.plist's value: "Key" -> "DefaultValue" of
// every entry that has both, in array order (a later duplicate wins). Group
// titles and other entries without a key, and entries without a default, are
// skipped. nullopt when the value is no dictionary or has no
// "PreferenceSpecifiers" array.
std::optional<platform::Dict> settingsBundleDefaults(const platform::Value& rootPlist);

// The path of the resource "Settings" of type "bundle", when it exists.
std::optional<std::filesystem::path> settingsBundlePath();

// Registers the defaults of <bundle>/Root.plist as the registration domain
// of `store`. A missing bundle, a missing or unreadable Root.plist or a
// missing "PreferenceSpecifiers" array registers nothing and leaves the
// registration domain as it was. Returns the number of defaults registered.
// The qualities and the other settings the bundle shows are declared, with
// the same defaults, in the settings catalogue (common/SettingsCatalogue.h).
size_t registerDefaultsFromSettingsBundle(platform::UserDefaults& store,
                                          const std::optional<std::filesystem::path>& bundle);

}  // namespace vd
