// Packs a list of files into zltx containers, streaming each file's bytes
// into the container (no file is held in memory whole).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "formats/ZltxLayout.h"

namespace vd {

struct ZltxPackResult {
    bool ok = false;
    // The containers written, in order: one for every 76 files, each named
    // after its first file ("zlt_07_001.zltx", "zlt_07_077.zltx"); a name that
    // is taken in the directory gets "-1", "-2", ...
    std::vector<std::filesystem::path> containers;
    // Why packing stopped: the file that could not be read, or the write error.
    std::string error;
};

// The container's name for a list starting with `firstFile`: its last path
// component cut before the extension of its own item type.
std::string zltxContainerStem(const std::filesystem::path& firstFile);

// The header of a container of these files (set and photo numbers from the
// first and last names, L over items 0..75).
zltx::ZltxHeader zltxHeaderFor(const std::vector<std::filesystem::path>& files,
                               const std::vector<std::uint32_t>& lengths, float appVersion);

// Packs `files` in order into containers in `outDir`. Every file must be a
// readable regular file of at most 2^28 - 1 bytes that does not change while
// it is packed; otherwise nothing is left in `outDir` and `error` says which
// file failed. `progress`, where given, hears (files packed, files) after
// each file, on the packing thread.
using ZltxPackProgress = std::function<void(std::size_t done, std::size_t total)>;
ZltxPackResult packZltxContainers(const std::vector<std::filesystem::path>& files, float appVersion,
                                  const std::filesystem::path& outDir, const ZltxPackProgress& progress = {});

}  // namespace vd
