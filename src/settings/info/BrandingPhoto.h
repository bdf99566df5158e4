// The branding photo: a photo of one colour (the accent colour, 197, 52, 87)
// in the size and format of the first photo of a home row, its EXIF maker
// note "Vududadoro Branding Photo", written to Misc/ScreenShots.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vd::menu {

inline constexpr const char* kBrandingMakerNote = "Vududadoro Branding Photo";

struct BrandingPhotoResult {
    bool written = false;
    std::filesystem::path file;  // brandingPhoto.jpg or .heic
    std::string error;           // why nothing was written
};

// `rowPhotos` are the photos of home row `row` in name order. Nothing is
// written unless the whole photo was made; a failure names its cause.
BrandingPhotoResult craftVududadoroBrandingPhoto(int row, const std::vector<std::filesystem::path>& rowPhotos,
                                                 const std::filesystem::path& screenShotsDir);

}  // namespace vd::menu
