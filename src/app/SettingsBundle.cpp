#include "app/SettingsBundle.h"

#include <cmath>

#include "platform/foundation/Plist.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/UserDefaults.h"

namespace vd {
namespace fs = std::filesystem;

std::optional<platform::Dict> settingsBundleDefaults(const platform::Value& rootPlist) {
    const platform::Value* specs = rootPlist.find("PreferenceSpecifiers");
    if (!specs || !specs->array()) return std::nullopt;
    platform::Dict out;
    for (const platform::Value& entry : *specs->array()) {
        const platform::Value* key = entry.find("Key");
        const platform::Value* def = entry.find("DefaultValue");
        if (!key || !key->string() || key->string()->empty() || !def || def->isNull()) continue;
        out[*key->string()] = *def;
    }
    return out;
}

std::optional<fs::path> settingsBundlePath() {
    return platform::sandbox::pathForResource("Settings", "bundle");
}

size_t registerDefaultsFromSettingsBundle(const std::optional<fs::path>& bundle) {
    if (!bundle) return 0;
    // Root.plist is a small file; anything much larger is not ours.
    auto root = platform::plist::readFile(*bundle / "Root.plist", 4u << 20);
    if (!root) return 0;
    auto defaults = settingsBundleDefaults(*root);
    if (!defaults) return 0;
    size_t n = defaults->size();
    platform::UserDefaults::standard().registerDefaults(std::move(*defaults));
    return n;
}

size_t registerDefaultsFromSettingsBundle() {
    return registerDefaultsFromSettingsBundle(settingsBundlePath());
}

float sanitizedCompressionQuality(float stored, float fallback) {
    if (!std::isfinite(stored) || stored <= 0.0f || stored > 1.0f) return fallback;
    return stored;
}

float getJpegCompFactor() {
    return sanitizedCompressionQuality(platform::UserDefaults::standard().floatForKey(kJpegCompFactorKey),
                                       kDefaultJpegCompFactor);
}

float getHeicCompFactor() {
    return sanitizedCompressionQuality(platform::UserDefaults::standard().floatForKey(kHeicCompFactorKey),
                                       kDefaultHeicCompFactor);
}

}  // namespace vd
