// Memory and flash-storage figures that size and gate the capture work.
//
// 1 MB is 1,048,576 bytes. The figures are read and written from the main
// thread, the capture queues and the worker queues, so every one is atomic.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>

#include "capture/CaptureLimits.h"  // kBytesPerMB
#include "common/SettingsCatalogue.h"

namespace vd {

// At or below this many MB free 0.1 s after a memory warning, the camera is left.
inline constexpr std::int64_t kMemPressureExitThresholdMB = 128;

struct MemoryState {
    std::atomic<std::int64_t> freeMemInBytes{0};
    std::atomic<std::int32_t> freeMemInMB{0};
    std::atomic<std::int32_t> memInUseInMB{0};         // resident size >> 20
    std::atomic<std::int32_t> residentSizeMaxInMB{0};  // peak resident size of this process >> 20
    // The all-time peak as stored before the latest update.
    std::atomic<std::int32_t> residentSizeMaxAllTimeMaxInMB{0};
    // Set at each memory warning to whether the post-capture worker was running.
    std::atomic<bool> didReceiveMemoryWarningDuringProcessCapturedPhotos{false};
};

// The figures of one moment, as values.
struct MemoryFigures {
    std::int32_t freeMemInMB = 0, memInUseInMB = 0, residentSizeMaxInMB = 0, residentSizeMaxAllTimeMaxInMB = 0;
    bool didReceiveMemoryWarningDuringProcessCapturedPhotos = false;
};
inline MemoryFigures memoryFigures(const MemoryState& m) {
    return {m.freeMemInMB.load(), m.memInUseInMB.load(), m.residentSizeMaxInMB.load(),
            m.residentSizeMaxAllTimeMaxInMB.load(), m.didReceiveMemoryWarningDuringProcessCapturedPhotos.load()};
}

// Refreshes memInUseInMB, residentSizeMaxInMB and the all-time peak stored in
// `settings` (`residentSizeMaxAllTimeMaxInMB`, which only grows).
// When the kernel gives no figures nothing changes. Returns true when a new
// all-time peak was stored (the caller adds the benchmark memory line). Any thread.
bool updateMemInUseStatus(MemoryState& m, Settings settings);

// `getBytesOfFreeMemory:` 0: updates the in-use figures, then returns the
// bytes the process may still allocate (never negative). Any thread.
// `onNewAllTimePeak` runs when the update stored a new all-time peak.
std::int64_t getBytesOfFreeMemory(MemoryState& m, Settings settings, int mode,
                                  const std::function<void()>& onNewAllTimePeak = {});

// Free space of the volume holding `documents`, MB; 0 when it cannot be queried.
std::uint64_t checkFlashStorage(const std::filesystem::path& documents);

// Bytes -> MB by signed division (toward zero).
inline std::int32_t bytesToMB(std::int64_t bytes) {
    return static_cast<std::int32_t>(bytes / kBytesPerMB);
}

}  // namespace vd
