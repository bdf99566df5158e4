// How the camera screen words and colours what the capture engine publishes
// (`CaptureRunState` holds numbers and states only): the run's counter, the
// ISO and exposure-time labels, the photos-per-set figure, the frame-stall
// monitor's dot, why the camera did not start and the reason in the run's
// failure alert. Numbers are worded
// in the C locale.
#pragma once

#include <optional>
#include <string>

#include "capture/CaptureRunState.h"
#include "platform/ui/Color.h"

namespace vd {

// The run's status line: photos ("12"), the top-shot window's frames and the
// last frame's cycle time ("5:  33.3 ms"), a lossless run's storing time
// ("2.4  SEC"); "" while hidden.
std::string runCounterText(const CaptureRunState& rs);

// The ISO label ("80"; "" before a frame carried one), green at ISO 100 or
// below, else yellow.
std::string isoText(const CaptureRunState& rs);
platform::ui::Color isoColor(const CaptureRunState& rs);

// The exposure-time label ("1/120"; "" before a frame carried one).
std::string exposureTimeText(const CaptureRunState& rs);

// The photos-per-set figure above the shutter ("" before one was published):
// the limit in green, fewer that fit in memory in yellow, the photos captured
// after a late frame in white, none fitting in red.
std::string numOfPhotosText(const CaptureRunState& rs);
platform::ui::Color numOfPhotosColor(const CaptureRunState& rs);

// The stall monitor's dot: blue while monitored, yellow otherwise; no colour
// before the first buffer.
std::optional<platform::ui::Color> frameStallColor(FrameStallMark mark);

// The message of the "Camera Not Started" alert ("This camera takes no RAW photos.").
const char* cameraNotStartedText(CameraNotStarted why);

// A short phrase for the run's failure alert ("the storage is full"; "" for none).
const char* writeFailureReason(WriteFailure f);

}  // namespace vd
