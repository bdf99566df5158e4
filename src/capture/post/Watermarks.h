// Custom watermarks: the user's images in Documents/"Watermarks", found at
// camera set-up, loaded once per run and drawn over every photo at 81.25 %
// of its upright width and height.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/imageio/Image.h"

namespace vd {

// A watermark image: RGBA8 with straight (unpremultiplied) alpha, rows packed.
struct WatermarkImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
    bool valid() const {
        return width > 0 && height > 0 && rgba.size() == static_cast<std::size_t>(width) * height * 4;
    }
};

// What camera set-up finds in the watermarks directory.
struct WatermarkFiles {
    bool customWatermarkEn = false;                    // the first file is a non-empty PNG
    std::filesystem::path pathToCustomWatermarkPhoto;  // first file in plain name order
    std::string pathToCustomWatermarkPhoto2;           // second file, "" when absent or an empty PNG
};
WatermarkFiles findWatermarkFiles(const std::filesystem::path& watermarksDir);

// Decodes the bytes of a watermark file; nullopt when they do not decode.
using WatermarkDecoder = std::function<std::optional<WatermarkImage>(const platform::Data&)>;
// The decoder of the image I/O layer (JPEG and HEIC photos); the application
// passes its toolkit's decoder, which also reads PNG.
std::optional<WatermarkImage> decodeWatermarkWithImageIo(const platform::Data& bytes);

// The run's images: `watermarkImage` from the first path and `watermarkImage2`
// from the second unless it is "". A file that cannot be read or decoded gives none.
struct WatermarkImages {
    std::optional<WatermarkImage> watermarkImage;
    std::optional<WatermarkImage> watermarkImage2;
    bool any() const { return watermarkImage.has_value() || watermarkImage2.has_value(); }
};
WatermarkImages loadWatermarkImages(const WatermarkFiles& files, const WatermarkDecoder& decoder);

// The rectangle of each image in a photo of W x H pixels (left, top, at its own size).
struct WatermarkRect {
    int x = 0, y = 0, width = 0, height = 0;
};
WatermarkRect watermarkRect(int photoWidth, int photoHeight, int w1, int h1);
WatermarkRect watermarkRect2(int photoWidth, int photoHeight, int w2, int h2);

// addWatermarkToImage:srcImage:watermarkImage:defaultWatermarkEn:customWatermarkEn:
// `src` is the upright photo (RGB or BGRX/BGRA); the result is a new image of
// the same layout with the images drawn over it (normal blending, parts
// outside the photo cut off). The photo number and the flags do not change it.
platform::imageio::Image addWatermarkToImage(std::int32_t n, const platform::imageio::Image& src,
                                             const WatermarkImages& images, bool defaultWatermarkEn = false,
                                             bool customWatermarkEn = true);

}  // namespace vd
