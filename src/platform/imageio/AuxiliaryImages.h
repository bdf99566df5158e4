// The auxiliary images a portrait photo carries beside its pixels: the
// portrait effects matte and the disparity map delivered with the photo.
// The photo writer embeds them in a HEIC file as hidden 8-bit monochrome
// HEVC images that refer to the primary image ("auxl") and name their kind
// in an essential "auxC" property; the player reads the matte back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"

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

// The "auxC" types of the two kinds.
inline constexpr const char* kPortraitEffectsMatteUrn = "urn:com:apple:photo:2018:aux:portraiteffectsmatte";
inline constexpr const char* kDisparityUrn = "urn:mpeg:hevc:2015:auxid:2";

// Whether a map of this size is embedded: both sides even and at least 64
// (the encoder would store other sizes as a grid of tiles, which the
// auxiliary item cannot be), and at most 16384.
bool embeddableAuxiliarySize(int width, int height);

// IEEE half-precision to single precision.
float halfToFloat(std::uint16_t h);

// A disparity map as the embedded 8-bit image: each finite value scaled from
// the map's minimum (0) to its maximum (255); values that are not finite
// become 0. An even map (or one without finite values) gives zeros, and
// minimum = maximum (0 when none is finite).
struct ScaledDisparity {
    std::vector<std::uint8_t> grey;
    float minimum = 0, maximum = 0;
};
ScaledDisparity scaleDisparity(const DisparityImage& map);

// The XMP packet of an embedded disparity image: its minimum and maximum.
std::string disparityXmp(float minimum, float maximum);
// The two values of such a packet; nullopt when it holds no finite pair.
std::optional<std::pair<float, float>> parseDisparityXmp(const std::uint8_t* text, std::size_t size) noexcept;

// One image item of a HEIF file to be made an auxiliary image of the primary.
struct AuxiliaryItem {
    std::uint32_t item = 0;
    std::string type;  // the "auxC" urn
};

// The pass over a HEIF file as libheif writes it that turns `items` (image
// items of the file) into auxiliary images of the primary: each is hidden in
// its "infe", gets an "auxl" reference to the primary in "iref" and an
// essential "auxC" property of its type; the file-offset extents of "iloc"
// move by the growth of the "meta" box, and the media data is not touched.
// nullopt when the file's boxes are not as expected (nothing is changed then).
std::optional<Data> attachAuxiliaryItems(const Data& heif, const std::vector<AuxiliaryItem>& items);

// An auxiliary image of the primary image of a HEIF file.
struct AuxiliaryImage {
    std::string type;  // its "auxC" urn
    int width = 0, height = 0;
    std::vector<std::uint8_t> grey;  // width × height, the first plane; empty when not decoded
    // Disparity images: the values that 0 and 255 stand for.
    std::optional<float> disparityMinimum, disparityMaximum;
};

struct AuxiliaryReadOptions {
    // Images of more pixels than this are left out (outside input).
    std::int64_t maxPixels = 64LL * 1024 * 1024;
    // The pixels of the images whose type this is (every type when empty);
    // the others are described without pixels.
    std::string decodeType;
    bool decodePixels = true;
};

// The auxiliary images of the primary image, in file order, at most 16.
// Outside input: never throws, a malformed file or image gives fewer or none.
std::vector<AuxiliaryImage> readAuxiliaryImages(const std::uint8_t* bytes, std::size_t size,
                                                const AuxiliaryReadOptions& options = {}) noexcept;
// The first one of `type`, decoded.
std::optional<AuxiliaryImage> readAuxiliaryImage(const std::uint8_t* bytes, std::size_t size,
                                                 const std::string& type,
                                                 std::int64_t maxPixels = 64LL * 1024 * 1024) noexcept;

}  // namespace platform::imageio
