// The camera's shutter delay and back-to-back series as the settings give
// them, read by the camera screen and by every settings pass of the controller.
#pragma once

#include <cstdint>

#include "common/SettingsCatalogue.h"

namespace vd {

struct CameraSeriesSettings {
    std::int32_t cameraShutterCaptureDelay = 0;
    bool cameraDelayIndicatorEn = false;
    std::int32_t numOfCameraBackToBackCaptureRuns = 0;
    bool customB2BEn = false;
};

// The custom series (settings::kCustomB2BEn) stands for 3 runs 1 s apart without the delay
// indicator, whatever the other three keys hold.
CameraSeriesSettings readCameraSeriesSettings(const Settings& settings);

}  // namespace vd
