// The auxiliary images a portrait photo carries beside its pixels: the
// portrait effects matte and the disparity map delivered with the photo.
// The photo writer embeds them in a HEIC file; the player reads the matte.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace platform::imageio {

// A portrait effects matte: width × height grey bytes, rows without gaps
// (0 background, 255 person).
struct MatteImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> grey;
};

// A disparity map: width × height IEEE half-precision floats in host order,
// rows without gaps.
struct DisparityImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint16_t> half;
};

using MatteRef = std::shared_ptr<const MatteImage>;
using DisparityRef = std::shared_ptr<const DisparityImage>;

}  // namespace platform::imageio
