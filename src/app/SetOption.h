// --set KEY=VALUE: stores a setting of the settings bundle in the user
// defaults, typed by the settings catalogue, as the system's Settings
// application would before a launch.
#pragma once

#include <optional>
#include <string>

#include "platform/foundation/UserDefaults.h"

namespace vd {

// Stores one "KEY=VALUE"; the error text when the key is not a setting of the
// bundle or the value does not fit its type (nothing is stored then).
std::optional<std::string> applySetOption(const std::string& keyValue, platform::UserDefaults& defaults);

}  // namespace vd
