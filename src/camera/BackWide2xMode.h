// The back wide camera's 2x mode: the consumer side of the lossless-2x probes.
#pragma once

namespace platform::av {
class CaptureDevice;
}

namespace vd {

// Locks the capture device for configuration and sets its video zoom factor to 2.0; when the lock is
// refused (or there is no device) nothing changes. No zoom ramp, no check of the zoom range beyond the
// device's own.
void configBackWide2xMode(platform::av::CaptureDevice* captureDevice);

}  // namespace vd
