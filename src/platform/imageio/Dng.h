// RAW DNG files: a writer of 16-bit RGGB CFA DNGs (DNG 1.4, on libtiff; the capture's
// exposure, ISO and time in an EXIF directory) and a
// renderer that develops a DNG at half size into Display P3 BGRX (LibRaw's
// default development, then lcms2).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/imageio/Image.h"

namespace platform::imageio {

struct DngRaw {
    int width = 0;   // CFA samples a row
    int height = 0;  // rows
    std::vector<std::uint16_t> cfa;  // width x height, RGGB from the top-left sample
    std::uint16_t blackLevel = 0;
    std::uint16_t whiteLevel = 65535;
    // XYZ (D65) to camera, row-major.
    std::array<float, 9> colorMatrix1{1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::array<float, 3> asShotNeutral{1, 1, 1};
    std::string make;
    std::string model;
    // The capture's EXIF: exposure time in seconds and ISO (each 0 when not known) and
    // when it was taken, "YYYY:MM:DD HH:MM:SS" (empty when not known).
    double exposureTime = 0;
    int isoSpeed = 0;
    std::string dateTimeOriginal;
};

// The DNG file of `raw`; nothing when the raw is not whole (sizes, sample count).
std::optional<std::vector<std::uint8_t>> encodeDng(const DngRaw& raw);

// Develops RAW files into thumbnails.
class RawRenderer {
  public:
    virtual ~RawRenderer() = default;
    // The file developed at half its width and height, 8-bit Display P3 BGRX;
    // nothing when the file cannot be read or developed. Thread-safe.
    virtual std::optional<Image> renderHalfSize(const std::filesystem::path& file) = 0;
};

// LibRaw's default development at half size, converted into Display P3.
std::shared_ptr<RawRenderer> makeLibRawRenderer();

}  // namespace platform::imageio
