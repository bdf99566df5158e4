// Unpacks a zltx container into a set directory, streaming: the container is
// never held in memory, its whole layout is checked before anything is
// stored, and every output is created exclusively inside the destination.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/ZltxLayout.h"

namespace vd {

enum class ZltxReadStatus {
    Unpacked,
    NotAContainer,  // wrong extension, not a regular file, too short
    TooOld,         // written by a version below 10.16
    Damaged,        // its contents do not fit the file
    Empty,          // no items
    WriteFailed,    // an output could not be written; nothing was kept
};

// What a container holds, from its checked layout.
struct ZltxInspection {
    ZltxReadStatus status = ZltxReadStatus::NotAContainer;
    zltx::ZltxLayout layout;
    std::int32_t itemCount = 0;      // N
    std::int32_t storableItems = 0;  // items 0..75 of a stored type (jpg, heic, rgb2, dng)
    std::int32_t itemsOffered = 0;   // min(N, 76)
    std::uint64_t bytesToStore = 0;  // what storing them takes
};

struct ZltxReadResult {
    ZltxReadStatus status = ZltxReadStatus::NotAContainer;
    ZltxInspection inspection;
    std::vector<std::filesystem::path> stored;  // in item order
    std::string writeError;                     // with WriteFailed
};

class ZltxDecoder {
public:
    // Reads the header and descriptor table and checks the whole layout.
    ZltxInspection inspect(const std::filesystem::path& container) const;

    // Stores items 0..75 of types 1 to 4 as "zltx_%03d_%03d" + ".jpg", ".heic",
    // ".rgb2", ".exif" in `destDir` (set number of the header, photo numbers
    // P + k). Nothing is stored unless the whole layout is valid; when one
    // output fails, the ones already stored are removed again.
    ZltxReadResult processZltxFile(const std::filesystem::path& container,
                                   const std::filesystem::path& destDir) const;
};

const char* zltxReadStatusName(ZltxReadStatus s);

}  // namespace vd
