// Camera capability probes: which formats each camera really offers, asked of
// the camera catalogue once at launch and kept in CameraCapabilityFlags.
//
// A format probe discovers the devices of one type at one position; unless
// there is exactly one, the answer is NO. Otherwise it walks every format and
// every frame-rate range: a pair matches when the format is W pixels wide (the
// height is not tested), its pixel format is "420f", and the range's minimum
// is at most R while its maximum is exactly R.
#pragma once

#include "common/CameraCapabilityFlags.h"
#include "common/DeviceModelTable.h"
#include "platform/av/CameraCatalogue.h"

namespace vd {

// Existence probes: a camera of that kind exists exactly once.
bool checkForBackTeleCam(const platform::av::CameraCatalogue& c);
bool checkForFrontTrueDepthCam(const platform::av::CameraCatalogue& c);
bool checkForFrontUltraWideNotTrueDepth(const platform::av::CameraCatalogue& c);

// Format probes. The front probes use the front TrueDepth discovery, or the front ultra-wide one
// when the TrueDepth discovery lists no device at all.
bool checkFor12MpxAt30fpsOnTheBackWideCam(const platform::av::CameraCatalogue& c);
bool checkFor8MpxAt30fpsOnTheBackWideCam(const platform::av::CameraCatalogue& c);
bool checkFor12MpxAt30fpsOnTheBackTeleCam(const platform::av::CameraCatalogue& c);
bool checkFor12MpxAt30fpsOnTheFrontCam(const platform::av::CameraCatalogue& c);
bool checkFor8MpxAt30fpsOnTheFrontCam(const platform::av::CameraCatalogue& c);
// 3840-wide formats at `frameRate` (called with 60 and with 30).
bool checkFor4K60OnTheBackWideCam(const platform::av::CameraCatalogue& c, int frameRate);
bool checkFor4K60OnTheBackTeleCam(const platform::av::CameraCatalogue& c, int frameRate);
bool checkFor4K60OnTheFrontCam(const platform::av::CameraCatalogue& c, int frameRate);

// Lossless-2x probes of the back wide camera: a matching pair also needs a format whose
// secondary native-resolution zoom factors are non-empty and whose last factor has integer part 2.
bool checkForLossless2xAt12Mpx30OnTheBackWideCam(const platform::av::CameraCatalogue& c);
bool checkForLossless2xAt4K60OnTheBackWideCam(const platform::av::CameraCatalogue& c);
bool checkForLossless2xAt4K30OnTheBackWideCam(const platform::av::CameraCatalogue& c);
bool checkForLossless2xAt8Mpx30OnTheBackWideCam(const platform::av::CameraCatalogue& c);

// The launch's probe pass, in its order: the four lossless-2x probes; the back wide probes
// (12 Mpx 30, 4K 60, 4K 30, 8 Mpx 30); the tele probes only when `backTeleCam`; the front
// existence probes, then the front format probes only when either front camera exists.
CameraCapabilityFlags runCameraCapabilityProbes(const platform::av::CameraCatalogue& c, bool backTeleCam);
inline CameraCapabilityFlags runCameraCapabilityProbes(const platform::av::CameraCatalogue& c,
                                                       const DeviceModelTable& table) {
    return runCameraCapabilityProbes(c, table.backTeleCam);
}

// Resolution mode a fresh installation starts with: 2 (12 Mpx) when both the back wide and the front
// camera offer 12 Mpx at 30 fps, else 0 (8 Mpx).
int getFreshInstallationVizodMode(const CameraCapabilityFlags& flags);
// A fresh installation's capture defaults: stores getFreshInstallationVizodMode under `7PlusVizodMode`
// and the catalogue's kFreshInstallationCaptureLimitSegMode (20 photos per run) under
// `captureLimitSegMode` in `defaults`, then synchronises.
// Returns the resolution mode stored.
int storeFreshInstallationCaptureDefaults(const CameraCapabilityFlags& flags, Settings defaults);

}  // namespace vd
