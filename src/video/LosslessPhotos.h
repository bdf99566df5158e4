// The video makers' view of a lossless ".rgb2" photo: what the lossless
// decoder (reached through the shell's ManagerServices port) hands back. The
// decoded size and the set's HDR tag travel with the image, so that no
// shared field keeps the last photo's values.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "platform/pixels/VideoFrames.h"

namespace vd {

struct LosslessPhoto {
    // The stored raster: 8-bit BGRX in Display P3, the decoded frame's size.
    std::shared_ptr<platform::pixels::BgrxImage> image;
    // How the raster is shown: Right, Up or Down (from the set's header file).
    platform::pixels::Orientation orientation = platform::pixels::Orientation::Right;
    int hdrTag = 0;  // 0 SDR, 1 EDR, 2 HDR

    // The size as displayed (Right swaps width and height).
    int displayedWidth() const;
    int displayedHeight() const;
    // The raster turned upright.
    platform::pixels::BgrxImage upright() const;
};

// The decoder of one photo file, any thread. `photoFormatFilter` is the input
// filter's photo format (0 "JPEG/HEIC", 1 "UN-comp."), which decides how the
// set's HDR tag is read. Nothing when the file gives no image; then
// `decodedSize`, when given, still receives the frame size of a stream that
// decoded to a length of the size table (width, height; 0, 0 otherwise).
struct LosslessDecodedSize {
    int width = 0, height = 0;
};
using LosslessPhotoDecoder = std::function<std::optional<LosslessPhoto>(
    const std::filesystem::path& photo, int photoFormatFilter, LosslessDecodedSize* decodedSize)>;

inline int LosslessPhoto::displayedWidth() const {
    if (!image) return 0;
    return orientation == platform::pixels::Orientation::Right || orientation == platform::pixels::Orientation::Left
               ? image->height
               : image->width;
}

inline int LosslessPhoto::displayedHeight() const {
    if (!image) return 0;
    return orientation == platform::pixels::Orientation::Right || orientation == platform::pixels::Orientation::Left
               ? image->width
               : image->height;
}

inline platform::pixels::BgrxImage LosslessPhoto::upright() const {
    if (!image) return {};
    if (orientation == platform::pixels::Orientation::Up) return *image;
    return platform::pixels::orientBgrx(*image, orientation);
}

}  // namespace vd
