// How much storage one directory's entries take, in whole MiB.
#pragma once

#include <cstdint>
#include <filesystem>

namespace vd::diag {

// The sizes of the entries directly inside `dir` (hidden ones included) summed
// in 64 bits and shifted right by 20: a sub-directory or a link counts its own
// entry's size, not what it holds or points to; an unreadable entry adds 0 and
// a missing directory gives 0. Saturates at the 32-bit maximum. Any thread.
std::int32_t getStorageSnapshot(const std::filesystem::path& dir);

}  // namespace vd::diag
