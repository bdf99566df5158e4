// Decoding of JPEG and HEIC photos, bounded in size, with the orientation applied.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "platform/imageio/Image.h"

namespace platform::imageio {

struct DecodeOptions {
    // RGB or BGRA (alpha 255).
    PixelLayout layout = PixelLayout::BGRA;
    // Larger images are refused before any pixel memory is allocated.
    std::int64_t maxPixels = 100'000'000;
    // Turn the pixels upright (EXIF orientation for JPEG, irot/imir for HEIC).
    bool applyOrientation = true;
};

// nullopt for a file that is missing, malformed, too large or of another type.
std::optional<Image> decodeImage(const std::filesystem::path& file, const DecodeOptions& options = {});
std::optional<Image> decodeImage(const std::uint8_t* bytes, std::size_t size,
                                 const DecodeOptions& options = {});

// A decode for display: the smallest image the decoder can produce cheaply
// that still covers maxWidth x maxHeight (upright), never larger than the
// photo itself (JPEG: libjpeg-turbo's scaling factors; HEIC: an embedded
// thumbnail when it is large enough, otherwise a scaled full decode).
std::optional<Image> decodeImageScaled(const std::filesystem::path& file, int maxWidth, int maxHeight,
                                       const DecodeOptions& options = {});

// Turns an image by an EXIF orientation (1 .. 8) so that it shows upright.
Image applyExifOrientation(const Image& in, int orientation);

}  // namespace platform::imageio
