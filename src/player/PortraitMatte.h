// The portrait effects matte of a HEIC photo: an auxiliary image item of
// the photo's file ("urn:com:apple:photo:2018:aux:portraiteffectsmatte")
// that refers to the primary image.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "platform/imageio/AuxiliaryImages.h"
#include "platform/ui/Image.h"

namespace vd::player {

// One grey matte, one byte a pixel.
struct PortraitMatte {
    int width = 0, height = 0;
    std::vector<std::uint8_t> gray;
};

inline constexpr const char* kPortraitEffectsMatteUrn = platform::imageio::kPortraitEffectsMatteUrn;

// The matte of image 0 of the file; nullopt when the file cannot be read,
// is no HEIF file, has no such auxiliary item, or its coding cannot be read.
// Outside input: never throws. A JPEG-coded matte costs the file's head
// through its meta box (at most 16 MB) and the matte's own bytes (32 MB); an
// HEVC-coded one (the camera's) is decoded from the whole file (256 MB).
std::optional<PortraitMatte> readPortraitEffectsMatte(const std::filesystem::path& file) noexcept;
std::optional<PortraitMatte> readPortraitEffectsMatte(const std::uint8_t* bytes, std::size_t size) noexcept;

// The matte as an image, turned by an EXIF orientation (1 .. 8).
platform::ui::Image orientedMatteImage(const PortraitMatte& matte, int orientation);

}  // namespace vd::player
