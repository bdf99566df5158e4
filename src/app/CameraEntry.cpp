/*
 * Picks the way into the camera from capability flags, device name and memory, keeping no state.
 */
#include "app/CameraEntry.h"

#include "common/DeviceModelTable.h"

namespace vd {

CameraEntryRoute getCameraEntryRoute(const CameraEntryInputs& in) {
    if (in.avCapturePhotoOutputEn) return CameraEntryRoute::AltCameraDialog;
    const CameraCapabilityFlags& f = in.flags;
    const bool backWide = f.k12Mpx30IsSupportedOnTheBackWideCam && f.k4K60IsSupportedOnTheBackWideCam &&
                          f.k4K30IsSupportedOnTheBackWideCam;
    const bool front = f.k12Mpx30IsSupportedOnTheFrontCam && f.k4K60IsSupportedOnTheFrontCam &&
                       f.k4K30IsSupportedOnTheFrontCam;
    const bool enoughMemory = in.phyMemInMB >= kSmallMemoryDeviceThresholdMB;
    // "iPad16," stands in for the front formats only: with all three back formats, 4096 MB gives
    // the full dialog, but 2000 MB the direct start.
    if (backWide && (front || in.firstSevenCharsOfThePlatformString == "iPad16,") && enoughMemory)
        return CameraEntryRoute::FullSettingsDialog;
    if (enoughMemory) return CameraEntryRoute::ScaledDownSettingsDialog;
    return CameraEntryRoute::DirectStart;
}

}  // namespace vd
