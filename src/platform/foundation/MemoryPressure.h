// The memory pressure of the process: free memory (the smaller of the
// cgroup's remaining allowance and MemAvailable, SystemMemory::availableBytes)
// and, where the kernel reports it, the pressure stall information of memory.
// The owner polls it on its main loop; a poll reports a warning once each time
// memory becomes short, and again only after it has recovered.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace platform {

class MemoryPressureMonitor {
  public:
    // Memory is short below `thresholdBytes` free, or while tasks stall on
    // memory for at least `stallPercent` of the last 10 s ("full avg10").
    explicit MemoryPressureMonitor(std::uint64_t thresholdBytes, double stallPercent = 10.0);

    // Reads the figures; true when memory has just become short.
    bool poll();
    bool isShort() const { return short_; }

    // The share of the last 10 s (percent) in which all tasks of the process's
    // cgroup (else of the machine) stalled on memory; nullopt where the kernel
    // gives no pressure stall information. While the free-memory figure is
    // overridden (tests) the stall figure is not read.
    static std::optional<double> memoryStallPercent();
    // Test override of the stall figure source.
    void setStallSource(std::function<std::optional<double>()> source) { stall_ = std::move(source); }

  private:
    std::uint64_t threshold_;
    double stallPercent_;
    bool short_ = false;
    std::function<std::optional<double>()> stall_;
};

// Parses the "full" line's avg10 of a pressure file ("some avg10=.. avg60=..
// avg300=.. total=..\nfull avg10=.. ..."); nullopt when there is none.
std::optional<double> parseMemoryStallFullAvg10(const std::string& text);

}  // namespace platform
