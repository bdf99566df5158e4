// The way into the camera from the home screen (the left swipe and the
// toolbar's camera button): which camera settings dialog comes first, or
// whether the camera opens at once.
#pragma once

#include <cstdint>
#include <string>

#include "common/CameraCapabilityProbes.h"

namespace vd {

enum class CameraEntryRoute {
    AltCameraDialog,           // the photo-output path's "Alt. Camera" dialog
    FullSettingsDialog,        // the full camera settings dialog
    ScaledDownSettingsDialog,  // the compact camera settings dialog
    DirectStart,               // a small-memory device: the camera starts with no dialog
};

struct CameraEntryInputs {
    bool avCapturePhotoOutputEn = false;
    CameraCapabilityFlags flags;
    std::string firstSevenCharsOfThePlatformString;
    std::int32_t phyMemInMB = 0;
};

// The first rule that holds wins: the photo-output path; the full probe set
// (back wide 12 Mpx 30, 4K 60 and 4K 30, and the same on the front camera
// or an "iPad16," device) with at least 2900 MB; at least 2900 MB; else
// the direct start.
CameraEntryRoute getCameraEntryRoute(const CameraEntryInputs& in);

}  // namespace vd
