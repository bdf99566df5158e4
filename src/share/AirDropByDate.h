// AirDrop by date: what the day's sets send. With containers on, each set's
// photos of its first photo's kind are packed into containers in Tmp (a set of
// more than 76 photos gives several) and the day's own captured-audio files
// follow; with it off every file of the day's sets is sent, set after set.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace vd::share {

// The files of one set directory as a by-date share takes them, in plain
// byte order of their names; hidden entries are never taken. With
// `sameKindAsFirst` only the names whose extension equals the first name's.
std::vector<std::filesystem::path> byDateFilesOfSet(const std::filesystem::path& setDir,
                                                    std::vector<std::string> names, bool sameKindAsFirst);

struct ByDateResult {
    bool ok = false;
    std::vector<std::filesystem::path> sendList;  // what the share sheet receives, in order
    std::string failedFile;                       // with !ok: the file or container that failed
    std::string error;
};

// `firstPhotos`: the first photo of each of the day's sets, in the date group's
// order; `dayAudio`: that day's captured-audio files. `progress(i, n)` runs
// after set i (1-based) of n was packed.
ByDateResult airDropByDate(const std::vector<std::filesystem::path>& firstPhotos,
                           const std::vector<std::filesystem::path>& dayAudio, bool useContainers,
                           const std::filesystem::path& tmpDir, float appVersion,
                           const std::function<void(std::size_t, std::size_t)>& progress = {});

}  // namespace vd::share
