/*
 * Sets a capture device's zoom factor to 2.0 between taking and giving back its configuration
 * lock.
 */
#include "camera/BackWide2xMode.h"

#include "platform/av/CaptureDevice.h"

namespace vd {

void configBackWide2xMode(platform::av::CaptureDevice* captureDevice) {
    if (!captureDevice || !captureDevice->lockForConfiguration()) return;
    captureDevice->setVideoZoomFactor(2.0);
    captureDevice->unlockForConfiguration();
}

}  // namespace vd
