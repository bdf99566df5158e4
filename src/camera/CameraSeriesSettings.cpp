/*
 * Reads the stored shutter delay, delay indicator and back-to-back run count, which a custom
 * series replaces with fixed values.
 */
#include "camera/CameraSeriesSettings.h"

namespace vd {

CameraSeriesSettings readCameraSeriesSettings(const Settings& d) {
    CameraSeriesSettings s;
    s.cameraShutterCaptureDelay = static_cast<std::int32_t>(d.get(settings::kCameraShutterCaptureDelay));
    s.cameraDelayIndicatorEn = d.get(settings::kCameraDelayIndicatorEn);
    s.numOfCameraBackToBackCaptureRuns =
        static_cast<std::int32_t>(d.get(settings::kNumOfCameraBackToBackCaptureRuns));
    s.customB2BEn = d.get(settings::kCustomB2BEn);
    // Comes after the reads because it overwrites them: a stored delay of 5 with 10 runs returns
    // as 1 and 3.
    if (s.customB2BEn) {
        s.numOfCameraBackToBackCaptureRuns = 3;
        s.cameraShutterCaptureDelay = 1;
        s.cameraDelayIndicatorEn = false;
    }
    return s;
}

}  // namespace vd
