// What decoding a HEIF file may cost, read from its whole structure before
// libheif sees it: every image item (coded images, grids, overlays, derived
// and auxiliary images, thumbnails), the size each one declares in its
// "ispe", its grid or overlay canvas and its HEVC sequence parameter sets,
// and the tiles a grid references. A file whose declarations disagree (a grid
// larger than its "ispe", a coded picture larger than its item) is refused:
// what libheif allocates is then what the file declares.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform::imageio::detail {

// Largest side and size of any image of a HEIF file that is decoded: the
// largest photo the home screen names is 8064 x 6048 ("L 48").
inline constexpr int kMaxHeifDecodeSide = 8192;
inline constexpr std::int64_t kMaxHeifDecodePixels = 8192 * 6144;
// A coded image may be padded to whole coding blocks beyond its declared size.
inline constexpr int kHevcPadding = 64;
// Tiles a file's grids may reference in all (a 12 Mpx photo has 48 of 512 x 512).
inline constexpr int kMaxHeifTileReferences = 1024;
// All image items together, as a multiple of the largest one allowed.
inline constexpr int kHeifTotalPixelsFactor = 4;

struct HeifBudget {
    bool ok = false;
    std::string why;                   // when not ok
    std::int64_t largestPixels = 0;    // the largest size any image item declares
    std::int64_t totalPixels = 0;      // every image item once
    std::int32_t imageItems = 0;
    std::int32_t tileReferences = 0;
};

// Reads the structure; the smaller of `maxPixels` (the decode's own cap) and
// kMaxHeifDecodePixels bounds each image item, kHeifTotalPixelsFactor times
// it all of them together.
HeifBudget heifDecodeBudget(const std::uint8_t* bytes, std::size_t size, std::int64_t maxPixels);

// The luma size an HEVC sequence parameter set (a NAL unit with its two-byte
// header, emulation prevention bytes included) declares; false when it cannot be read.
bool hevcSpsSize(const std::uint8_t* nal, std::size_t size, std::uint32_t& width, std::uint32_t& height);

}  // namespace platform::imageio::detail
