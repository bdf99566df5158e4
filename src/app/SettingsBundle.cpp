/*
 * Reads the settings bundle's property list and hands the defaults it declares to the user
 * defaults as one dictionary. Each step that finds nothing usable returns 0 before
 * registerDefaults is reached.
 */
#include "app/SettingsBundle.h"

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
        // An empty key or a null default counts as absent, so the entry is skipped and the rest
        // are still read.
        if (!key || !key->string() || key->string()->empty() || !def || def->isNull()) continue;
        out[*key->string()] = *def;
    }
    return out;
}

std::optional<fs::path> settingsBundlePath() {
    return platform::sandbox::pathForResource("Settings", "bundle");
}

size_t registerDefaultsFromSettingsBundle(platform::UserDefaults& store,
                                          const std::optional<fs::path>& bundle) {
    if (!bundle) return 0;
    // Root.plist is a small file; anything much larger is not ours.
    auto root = platform::plist::readFile(*bundle / "Root.plist", 4u << 20);
    if (!root) return 0;
    auto defaults = settingsBundleDefaults(*root);
    if (!defaults) return 0;
    // Taken before the move below gives the dictionary away. A key declared twice counts once.
    size_t n = defaults->size();
    store.registerDefaults(std::move(*defaults));
    return n;
}

}  // namespace vd
