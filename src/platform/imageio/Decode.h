// Decoding of JPEG and HEIC photos, bounded in size, with the orientation applied.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "platform/imageio/Image.h"

namespace platform::imageio {

struct DecodeOptions {
    // RGB, BGRA (the photo's alpha, else 255) or BGRX (always 255; an Image
    // decoded so reports BGRA).
    PixelLayout layout = PixelLayout::BGRA;
    // Images whose header declares more pixels are refused before anything is
    // decoded or allocated, whatever size a scaled decode would produce.
    std::int64_t maxPixels = 100'000'000;
    // Turn the pixels upright (EXIF orientation for JPEG, irot/imir for HEIC).
    bool applyOrientation = true;
    // A scaled HEIC decode takes the embedded thumbnail instead of the photo
    // when the thumbnail has at least this share of the requested size on
    // each side (1: it covers the request; playback settles for less).
    double thumbnailCoverage = 1.0;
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
std::optional<Image> decodeImageScaled(const std::uint8_t* bytes, std::size_t size, int maxWidth,
                                       int maxHeight, const DecodeOptions& options = {});

// True when `bytes` are a JPEG or HEIC photo whose header reads (for a JPEG
// its markers up to the first scan, for a HEIC its boxes) and whose decode
// stays within `maxPixels` and the decoder's bounds on the file's whole
// structure; nothing is decoded. `type` receives what the bytes are.
bool isReadablePhoto(const std::uint8_t* bytes, std::size_t size, std::int64_t maxPixels,
                     ImageType* type = nullptr);

// Where a decode puts its pixels: called once with the size of the result
// (upright), it returns the first row of a buffer of `height` rows of
// `*bytesPerRow` bytes (0: packed) that the decoder fills completely, or
// nullptr to refuse. Nothing is zero-filled and nothing is copied afterwards.
using PixelTarget = std::function<std::uint8_t*(int width, int height, std::size_t* bytesPerRow)>;

// decodeImageScaled() straight into the caller's buffer; false when nothing
// was decoded (the buffer may then hold a part of the picture).
bool decodeImageScaledInto(const std::filesystem::path& file, int maxWidth, int maxHeight,
                           const DecodeOptions& options, const PixelTarget& target);
bool decodeImageScaledInto(const std::uint8_t* bytes, std::size_t size, int maxWidth, int maxHeight,
                           const DecodeOptions& options, const PixelTarget& target);

// The DCT scaling libjpeg-turbo decodes a w x h JPEG at for a result that
// covers minW x minH (stored orientation; 0: full size): the fastest of the
// factors that cover, not always the smallest.
struct JpegScale {
    int num = 1, denom = 1;
};
JpegScale chooseJpegScale(int w, int h, int minW, int minH);

// Largest memory libjpeg may use for a JPEG of `pixels` pixels (its
// coefficient buffers of progressive files); a file needing more is refused.
std::int64_t jpegMemoryLimit(std::int64_t pixels);

// The EXIF orientation (1 .. 8) a JPEG decode turns the picture by; 1 when
// the file records none, 0 when the bytes are not a JPEG.
int jpegExifOrientation(const std::uint8_t* bytes, std::size_t size);

// Turns an image by an EXIF orientation (1 .. 8) so that it shows upright.
Image applyExifOrientation(const Image& in, int orientation);

}  // namespace platform::imageio
