/*
 * Turns one command-line KEY=VALUE into a typed write to the user defaults. The settings catalogue
 * decides whether the key is accepted, and its type picks the parser and the setter. Each path
 * either stores once and returns nullopt, or returns an error text with the store untouched.
 */
#include "app/SetOption.h"

#include <cmath>

#include "common/SettingsCatalogue.h"
#include "platform/foundation/Strings.h"

namespace vd {

std::optional<std::string> applySetOption(const std::string& keyValue, platform::UserDefaults& defaults) {
    const auto eq = keyValue.find('=');
    // The first '=' splits: "a=b=c" gives key "a" and value "b=c". "=x" is refused for its empty
    // key, while "a=" goes on with an empty value.
    if (eq == std::string::npos || eq == 0) return "--set needs KEY=VALUE, not \"" + keyValue + "\"";
    const std::string key = keyValue.substr(0, eq), value = keyValue.substr(eq + 1);
    const settings::Entry* e = settings::find(key);
    if (!e || !e->bundled) return "--set: \"" + key + "\" is not a setting of the settings bundle";
    switch (e->type) {
    case settings::Type::Bool:
        if (value == "YES" || value == "true" || value == "1") defaults.setBool(key, true);
        else if (value == "NO" || value == "false" || value == "0") defaults.setBool(key, false);
        else return "--set: " + key + " takes YES or NO, not \"" + value + "\"";
        return std::nullopt;
    case settings::Type::Integer:
        if (auto v = platform::str::parseInteger(value)) {
            defaults.setInteger(key, *v);
            return std::nullopt;
        }
        return "--set: " + key + " takes a whole number, not \"" + value + "\"";
    case settings::Type::Real:
        // isfinite keeps an infinity or NaN from being stored.
        if (auto v = platform::str::parseDouble(value); v && std::isfinite(*v)) {
            defaults.setDouble(key, *v);
            return std::nullopt;
        }
        return "--set: " + key + " takes a number, not \"" + value + "\"";
    case settings::Type::String: defaults.setObject(key, platform::Value(value)); return std::nullopt;
    default: return "--set: " + key + " cannot be set from the command line";
    }
}

}  // namespace vd
