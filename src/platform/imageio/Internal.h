// Internal helpers shared by the encoder, decoder, property reader and rewriter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

struct heif_context;

namespace platform::imageio::detail {

// What a walk over the markers of a JPEG file before its first scan finds.
struct JpegLayout {
    std::size_t exifTiffOffset = 0;  // start of the TIFF block inside the first Exif APP1
    std::size_t exifTiffSize = 0;    // 0: no Exif segment
    int width = 0;
    int height = 0;
    std::size_t afterApp0 = 2;   // where new APP segments go: after SOI and a JFIF APP0
    std::size_t scanOffset = 0;  // the first SOS marker
};

std::optional<JpegLayout> scanJpeg(const std::uint8_t* p, std::size_t size);

// The TIFF block of a HEIF Exif item (after its 4-byte header offset); nullopt when malformed.
std::optional<std::pair<std::size_t, std::size_t>> heifExifTiffRange(const std::uint8_t* item,
                                                                     std::size_t size);

// One-time libheif initialisation (thread-safe).
void initHeif();

// Largest side of a HEIF image that libheif is allowed to describe or decode;
// larger declared sizes are refused while the file is read, before any pixel
// memory is allocated.
inline constexpr int kMaxHeifSide = 8192;
// Sets the security limits of a new libheif context (the image size above).
void limitHeifContext(heif_context* ctx);

// Largest Exif block read from a HEIC file.
inline constexpr std::size_t kMaxExifBytes = 4u << 20;
// Largest photo file read whole.
inline constexpr std::size_t kMaxPhotoFileBytes = 512u << 20;

}  // namespace platform::imageio::detail
