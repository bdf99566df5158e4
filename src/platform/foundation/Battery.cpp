/*
 * Reads each supply's status file in name order, trims the line end and returns the first word
 * that means charging or full.
 */
#include "platform/foundation/Battery.h"

#include <algorithm>
#include <fstream>
#include <vector>

namespace platform::battery {

std::optional<std::string> batteryState(const std::filesystem::path& root) {
    std::error_code ec;
    std::vector<std::filesystem::path> supplies;
    // With the error code given, a root that cannot be opened yields an empty list instead of an
    // exception.
    for (const auto& e : std::filesystem::directory_iterator(root, ec)) supplies.push_back(e.path());
    // Directory order is unspecified; sorting makes the choice repeatable.
    std::sort(supplies.begin(), supplies.end());
    for (const auto& s : supplies) {
        std::ifstream f(s / "status", std::ios::binary);
        if (!f) continue;
        // The status is one short word; more is not read.
        char buf[32] = {};
        f.read(buf, sizeof buf - 1);
        std::string status(buf, static_cast<std::size_t>(f.gcount()));
        while (!status.empty() && (status.back() == '\n' || status.back() == '\r' || status.back() == ' '))
            status.pop_back();
        if (status == "Charging" || status == "Full") return status;
    }
    return std::nullopt;
}

}  // namespace platform::battery
