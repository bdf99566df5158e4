/*
 * Adds up entry sizes without descending or following links, and clamps instead of wrapping, both
 * in the 64-bit sum and in the 32-bit result.
 */
#include "diagnostics/StorageMeasure.h"

#include <limits>

#include "platform/foundation/Files.h"

namespace vd::diag {

std::int32_t getStorageSnapshot(const std::filesystem::path& dir) {
    namespace files = platform::files;
    std::uint64_t sum = 0;
    for (const std::string& name : files::listDirectory(dir)) {
        const auto size = files::entrySize(dir / name, files::Links::refuse);
        if (!size) continue;
        const std::uint64_t room = std::numeric_limits<std::uint64_t>::max() - sum;
        sum += *size < room ? *size : room;
    }
    // Rounds down: 1572864 bytes, or 1.5 MiB, give 1.
    const std::uint64_t mib = sum >> 20;
    const auto cap = std::uint64_t(std::numeric_limits<std::int32_t>::max());
    return std::int32_t(mib < cap ? mib : cap);
}

}  // namespace vd::diag
