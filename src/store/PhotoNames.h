// Photo file names of a set: set number, photo kind and photo number, so that
// name order is capture order and the set number can be read back.
#pragma once

#include <cstdint>
#include <string>

namespace vd {

enum class PhotoKind : std::int32_t {
    Burst = 0,        // a burst run of the frame handler
    Portrait = 1,     // a portrait HEIC photo of the photo-output path
    PhotoOutput = 2,  // any other photo-output photo
    Raw = 3,          // a RAW photo-output run
    ProRaw = 5,       // a ProRAW photo-output run
};

// The kind of a run's photos. photoOutputMode is `portRawMultiExpSegMode`
// (0 portrait, 1 exposure bracket, 2 RAW), photoFormat is
// `jpegHeicRawProRawSegMode` (2 RAW, 3 ProRAW).
PhotoKind photoKindForRun(bool photoOutputRun, bool heic, std::int32_t photoOutputMode,
                          std::int32_t photoFormat);

// "zlt_%02d_<kind>%02d.heic" or ".jpg": zlt_07_001.jpg, zlt_123_005.jpg.
std::string photoFileName(std::int32_t setNumber, PhotoKind kind, std::int32_t photoNumber, bool heic);
// The RAW DNG companion: "zlt_%02d_<kind>%02d.dng".
std::string rawDngFileName(std::int32_t setNumber, PhotoKind kind, std::int32_t photoNumber);

}  // namespace vd
