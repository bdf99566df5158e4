// The battery's state from the power supplies the kernel lists.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace platform::battery {

// "Charging" or "Full" when a power supply under `root` (one directory per
// supply, each with a "status" file) reports so, the first in name order that
// does; nothing otherwise.
std::optional<std::string> batteryState(const std::filesystem::path& root = "/sys/class/power_supply");

}  // namespace platform::battery
