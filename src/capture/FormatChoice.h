// The choice of the capture device's format and frame rate for a camera
// start: capture targets by camera and resolution mode, and the search of
// the device's formats for the last matching (format, frame-rate range) pair.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "common/CameraCapabilityFlags.h"
#include "platform/av/CameraCatalogue.h"

namespace vd {

// wideTeleNoneFrontCameraMode values.
inline constexpr std::int32_t kCameraModeBackWide = 0;
inline constexpr std::int32_t kCameraModeBackTele = 1;
inline constexpr std::int32_t kCameraModeBackDual = 2;
inline constexpr std::int32_t kCameraModeFront = 3;

// The flags a request starts with: the back wide camera offers 8 and 12 Mpx at 30 fps.
inline constexpr CameraCapabilityFlags kDefaultFormatCapabilityFlags{
    .k12Mpx30IsSupportedOnTheBackWideCam = true, .k8Mpx30IsSupportedOnTheBackWideCam = true};

struct FormatRequest {
    std::int32_t wideTeleNoneFrontCameraMode = kCameraModeBackWide;
    std::int32_t k7PlusVizodMode = 2;  // 0 8 Mpx, 1 4K, 2 12 Mpx
    bool k4K60En = false;
    bool k4kWithx422En = false;
    bool proResMode = false;  // onTheFlyVideoMakerSegMode == 3
    bool avCapturePhotoOutputEn = false;
    std::int64_t phyMemInMB = 8192;
    CameraCapabilityFlags flags = kDefaultFormatCapabilityFlags;
};

struct FormatChoice {
    std::int32_t k7PlusVizodMode = 2;  // after the fall-backs and the photo-output forcing
    platform::av::Dimensions target;   // the capture target
    bool frontTarget = false;          // the front camera's own 3088 x 2316 target
    platform::av::FourCC pixelFormat = platform::av::kPixelFormat420f;
    // The pair used; nullopt when nothing matched.
    std::optional<int> formatIndex;
    std::optional<platform::av::FrameRateRange> frameRateRange;
    std::int32_t frameRate = 30;  // 60 for a 60 match
    bool proResMatchEn = false;
    std::int64_t sizeOfYpCbCrPhotos = 0;  // 33,177,600 for a 10-bit 4:2:2 4K match
};

inline constexpr std::int64_t kSizeOfYpCbCr422Photos = 33177600;
// The length of a ProRes mode movie.
inline constexpr double kProResMovieSeconds = 3.0;

// The capture target of a camera mode and resolution mode (before the search).
platform::av::Dimensions captureTargetFor(const FormatRequest& r, std::int32_t resolutionMode,
                                          bool* frontTarget = nullptr);

// Runs the fall-backs, the target choice and the search over `formats`.
FormatChoice chooseFormat(const FormatRequest& r, const std::vector<platform::av::CameraFormat>& formats);

}  // namespace vd
