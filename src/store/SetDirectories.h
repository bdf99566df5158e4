// Set directories "bl_%03d" inside Documents/"Vududadoro" and the set counter.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/UserDefaults.h"
#include "store/StoreDirs.h"

namespace vd {

// "bl_%03d": bl_001, bl_042, bl_1000.
std::string setDirectoryName(std::int32_t setNumber);
// "bl_" followed by one or more decimal digits and nothing else.
bool isSetDirectoryName(std::string_view name);
// A real directory (not a link) directly inside `vududadoroDir` with a set
// directory's name, `vududadoroDir` itself being a real directory too. Both
// are checked with lstat at the call, so every operation that deletes or
// rewrites calls it right before the change.
bool isSetDirectoryPath(const std::filesystem::path& path, const std::filesystem::path& vududadoroDir);

struct NewSetDirectory {
    std::int32_t setNumber = 0;  // `getBurstlingCntr`
    std::filesystem::path path;  // `pathToVududadorOubDir`
    bool created = false;  // false: the directory could not be made (the number is used up all the same)
};

class SetFillingRegistry;

// Draws the next set number and creates its directory. Numbers are drawn
// under one lock for the whole process; the directory is created exclusively
// and a number whose directory (or anything of that name) already exists,
// in `vududadoroDir` or in any of `companionDirs` (such as Documents/"RAW"),
// is passed over, so that a new run never lands in an older set. The
// caller receives the number together with the path; `burstlingCntr` holds
// the number afterwards. The reset flag `resetBurstlingCounter` restarts the
// count from 0 and is cleared.
//
// With a `registry`, each candidate directory is registered as being filled
// before it is created, so that no prune can remove it between its creation
// and the first photo; the registration of the directory handed out stays
// (when created) and the caller ends it, a candidate that was not created is
// unregistered again.
NewSetDirectory createVizodCaptureSubDir(const std::filesystem::path& vududadoroDir,
                                         platform::UserDefaults& defaults,
                                         const std::vector<std::filesystem::path>& companionDirs = {},
                                         SetFillingRegistry* registry = nullptr);

// Draws a set number under the same lock without creating a directory (the
// lossless packaging), passing over numbers whose set directory exists in
// any of `dirs` and numbers that `alsoTaken` answers for (files of the
// lossless store that already bear the number).
std::int32_t drawSetNumber(const std::vector<std::filesystem::path>& dirs, platform::UserDefaults& defaults,
                           const std::function<bool(std::int32_t)>& alsoTaken = {});

// Sets `burstlingCntr` to 0 when the Vududadoro, Rgb and RGB3 directories
// hold nothing at all (a missing or unreadable directory counts as empty).
// True when it reset the counter.
bool resetSetCounterIfPossible(const StoreDirs& dirs, platform::UserDefaults& defaults);

// The middle one of the three "_"-separated parts of a photo name
// (zlt_12_005.heic gives 12); 0 when the name has not three parts.
std::int32_t getSetNumFromNameOfFirstPhoto(std::string_view name);

// The last path component of each path or file URL, in order.
std::vector<std::string> stripOffAllButLastPathComponent(const std::vector<std::string>& paths);

}  // namespace vd
