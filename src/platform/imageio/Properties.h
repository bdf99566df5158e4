// The properties of image 0 of a photo file, read without decoding pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/imageio/Image.h"

namespace platform::imageio {

struct ImageProperties {
    ImageType type = ImageType::Unknown;
    // Stored size of the image, before the orientation is applied.
    int pixelWidth = 0;
    int pixelHeight = 0;
    // EXIF orientation 1 .. 8 (1 when the file records none).
    int orientation = 1;
    bool hasExif = false;
    // EXIF "UserComment" without its character-code prefix and without trailing NULs.
    std::optional<std::string> userComment;
    std::optional<std::string> dateTimeOriginal;
    std::optional<std::string> subsecTimeOriginal;
    std::optional<int> colorSpace;
    std::optional<Data> makerNote;
    // TIFF XResolution / YResolution (dots per inch for the camera's photos).
    std::optional<double> xResolution, yResolution;
};

// nullopt when the file cannot be read or is no JPEG/HEIC file that parses.
std::optional<ImageProperties> copyProperties(const std::filesystem::path& file);
std::optional<ImageProperties> copyProperties(const std::uint8_t* bytes, std::size_t size);

// The EXIF "UserComment" of image 0, or nullopt when the file has none.
std::optional<std::string> readUserComment(const std::filesystem::path& file);

}  // namespace platform::imageio
