// The settings bundle's defaults and the lossy-quality settings.
//
// The bundle's "Root.plist" holds a "PreferenceSpecifiers" array; each entry
// with a "Key" and a "DefaultValue" declares the default of that setting.
// The defaults are registered in the standard user defaults at every launch
// (memory only: anything written to the store wins over them).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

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

// Registers the defaults of <bundle>/Root.plist as the standard user
// defaults' registration domain. A missing bundle, a missing or unreadable
// Root.plist or a missing "PreferenceSpecifiers" array registers nothing and
// leaves the registration domain as it was. Returns the number of defaults
// registered.
size_t registerDefaultsFromSettingsBundle(const std::optional<std::filesystem::path>& bundle);
size_t registerDefaultsFromSettingsBundle();

// The lossy qualities (0 < q <= 1) of the photo encoders. The shipped
// Root.plist declares these same defaults.
inline constexpr const char* kJpegCompFactorKey = "jpegCompFactor";
inline constexpr const char* kHeicCompFactorKey = "heicCompFactor";
inline constexpr float kDefaultJpegCompFactor = 0.9f;
inline constexpr float kDefaultHeicCompFactor = 0.85f;

// A quality as the encoders may use it: `stored` when it lies in (0, 1],
// else `fallback` (0 would make every photo unrecognisable, and values out of
// range or not numbers at all are no quality).
float sanitizedCompressionQuality(float stored, float fallback);
// The JPEG and HEIC qualities from the standard user defaults, sanitised.
float getJpegCompFactor();
float getHeicCompFactor();

}  // namespace vd
