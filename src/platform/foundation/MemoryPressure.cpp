/*
 * Turns two readings, the available bytes and the kernel's memory stall share, into a one-time
 * signal that memory has become short. poll takes the readings and keeps one latch, short_, so its
 * caller sees true only at the change from enough to short. Leaving the short state needs more
 * free memory than entering it, so a figure wavering around the threshold does not signal again
 * and again.
 */
#include "platform/foundation/MemoryPressure.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/foundation/Device.h"
#include "platform/foundation/Strings.h"

namespace platform {
namespace {

// Free memory must rise this far above the threshold before a new shortage counts.
constexpr double kRecoveryFactor = 1.25;

std::optional<std::string> readSmallFile(const char* path) {
    std::ifstream f(path);
    if (!f) return std::nullopt;
    std::string text(4096, '\0');
    f.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(f.gcount()));
    return text;
}

}  // namespace

std::optional<double> parseMemoryStallFullAvg10(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("full ", 0) != 0) continue;
        const auto at = line.find("avg10=");
        if (at == std::string::npos) return std::nullopt;
        // In "full avg10=0.25 avg60=0.10" the number starts six characters after the match and
        // ends before the next space, giving "0.25". Without a later space it runs to the end of
        // the line.
        const std::string number = line.substr(at + 6, line.find(' ', at) - (at + 6));
        const auto v = str::parseDouble(number);  // "0.25" in every locale
        // Written as !(x >= 0) so that NaN is rejected too.
        if (!v || !(*v >= 0.0) || *v > 100.0) return std::nullopt;
        return *v;
    }
    return std::nullopt;
}

std::optional<double> MemoryPressureMonitor::memoryStallPercent() {
    for (const char* path : {"/sys/fs/cgroup/memory.pressure", "/proc/pressure/memory"})
        if (auto text = readSmallFile(path))
            if (auto v = parseMemoryStallFullAvg10(*text)) return v;
    return std::nullopt;
}

MemoryPressureMonitor::MemoryPressureMonitor(std::uint64_t thresholdBytes, double stallPercent)
    : threshold_(thresholdBytes), stallPercent_(stallPercent) {}

bool MemoryPressureMonitor::poll() {
    const std::uint64_t free = SystemMemory::availableBytes();
    std::optional<double> stall;
    if (stall_)
        stall = stall_();
    else if (!SystemMemory::availableBytesAreOverridden())
        stall = memoryStallPercent();
    const bool stalling = stall && *stall >= stallPercent_;
    if (!short_) {
        if (free < threshold_ || stalling) {
            short_ = true;
            return true;
        }
        return false;
    }
    // With a threshold of 400 MB, 450 MB free still counts as short; it takes 500 MB and no stall
    // to clear the latch.
    if (!stalling && static_cast<double>(free) >= static_cast<double>(threshold_) * kRecoveryFactor)
        short_ = false;
    return false;
}

}  // namespace platform
