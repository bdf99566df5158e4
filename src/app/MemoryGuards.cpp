/*
 * Reads memory and storage figures from the platform, fits them into the signed types the callers
 * use, and keeps the all-time peak in the settings. getBytesOfFreeMemory first runs
 * updateMemInUseStatus, so asking for the allowance also refreshes the shared MemoryState and may
 * raise the stored peak.
 */
#include "app/MemoryGuards.h"

#include <limits>
#include <mutex>

#include "platform/foundation/Device.h"

namespace vd {
namespace {

// Serialises the read-compare-write of the stored all-time peak so that two
// threads seeing new peaks together can never lower it.
std::mutex& peakMutex() {
    static std::mutex mu;
    return mu;
}

std::int32_t shiftToMB(std::uint64_t bytes) {
    std::uint64_t mb = bytes >> 20;
    // Without the clamp, a figure of 2^31 MB or more would not fit the signed result.
    return mb > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())
               ? std::numeric_limits<std::int32_t>::max()
               : static_cast<std::int32_t>(mb);
}

}  // namespace

bool updateMemInUseStatus(MemoryState& m, Settings defaults) {
    std::uint64_t resident = platform::SystemMemory::residentBytes();
    std::uint64_t peak = platform::SystemMemory::peakResidentBytes();
    if (resident == 0 && peak == 0) return false;  // no figures from the kernel
    m.memInUseInMB = shiftToMB(resident);
    std::int32_t peakMB = shiftToMB(peak);
    m.residentSizeMaxInMB = peakMB;

    std::lock_guard lock(peakMutex());
    std::int64_t stored = defaults.get(settings::kResidentSizeMaxAllTimeMaxInMB);
    // This takes the value read before the write below, so a new peak appears here only at the
    // next update.
    m.residentSizeMaxAllTimeMaxInMB =
        static_cast<std::int32_t>(std::min<std::int64_t>(stored, std::numeric_limits<std::int32_t>::max()));
    // An equal peak is not a new one, which avoids a needless write.
    if (peakMB <= stored) return false;
    defaults.set(settings::kResidentSizeMaxAllTimeMaxInMB, peakMB);
    defaults.synchronize();
    return true;
}

std::int64_t getBytesOfFreeMemory(MemoryState& m, Settings settings, int mode,
                                  const std::function<void()>& onNewAllTimePeak) {
    (void)mode;  // every caller asks for the process's allowance
    // The peak mutex is already released here, so the callback may itself call
    // updateMemInUseStatus without deadlock.
    if (updateMemInUseStatus(m, settings) && onNewAllTimePeak) onNewAllTimePeak();
    std::uint64_t avail = platform::SystemMemory::availableBytes();
    constexpr auto maxI64 = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return static_cast<std::int64_t>(avail > maxI64 ? maxI64 : avail);
}

std::uint64_t checkFlashStorage(const std::filesystem::path& documents) {
    return platform::SystemMemory::freeStorageBytes(documents) >> 20;
}

}  // namespace vd
