// The leftovers of interrupted writes: the hidden temporary files that a
// photo or settings write (platform::files::temporarySibling) leaves behind
// when the process is killed before the rename.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <vector>

namespace vd {

// Removes our own temporary files last changed before `olderThan` (the start
// of this process, so that no write in progress is touched) from every set
// directory directly inside `vududadoroDir` and from each of `otherDirs`
// (their top level only). Only real directories are searched, and only
// regular files whose names have the temporary form are removed: links,
// other hidden files and everything else stay. Returns how many were removed.
std::size_t removeLeftoverTemporaryFiles(const std::filesystem::path& vududadoroDir,
                                         const std::vector<std::filesystem::path>& otherDirs,
                                         std::chrono::system_clock::time_point olderThan);

// The same for a whole tree: `root` and every real directory below it, down
// to `maxDepth` levels (links are never followed). At most kLeftoverWalkEntries
// entries are looked at, so a hostile tree cannot hold the launch.
inline constexpr std::size_t kLeftoverWalkEntries = 200000;
std::size_t removeLeftoverTemporaryFilesBelow(const std::filesystem::path& root,
                                              std::chrono::system_clock::time_point olderThan, int maxDepth = 4);

}  // namespace vd
