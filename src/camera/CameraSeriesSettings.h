// The shutter delay and back-to-back series as the shell keeps them for the
// settings menu: the series of the camera choices (capture/CaptureChoices.h).
#pragma once

#include "capture/CaptureChoices.h"

namespace vd {

using CameraSeriesSettings = CaptureSeries;

}  // namespace vd
