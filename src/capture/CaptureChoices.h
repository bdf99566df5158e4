// The camera choices of one camera set-up: the camera, resolution, format,
// photo limit, video, colour and audio the camera settings dialogs leave, and
// the shutter delay and back-to-back series. The camera screen keeps one value
// (read from the settings when it is made, then changed by its dialogs) and
// hands it to the capture engine's set-up, which takes it whole.
//
// The stored choices come from the settings by the functions below, the photo
// limits of the capture-limit row from CaptureLimits; nothing else copies
// settings keys into these fields.
#pragma once

#include <cstdint>
#include <string_view>

#include "capture/CaptureLimits.h"
#include "common/SettingsCatalogue.h"

namespace vd {

// The shutter delay and back-to-back series as the settings give them.
struct CaptureSeries {
    std::int32_t cameraShutterCaptureDelay =
        static_cast<std::int32_t>(settings::kCameraShutterCaptureDelay.def);
    bool cameraDelayIndicatorEn = settings::kCameraDelayIndicatorEn.def;
    std::int32_t numOfCameraBackToBackCaptureRuns =
        static_cast<std::int32_t>(settings::kNumOfCameraBackToBackCaptureRuns.def);
    bool customB2BEn = settings::kCustomB2BEn.def;
    bool operator==(const CaptureSeries&) const = default;
};

struct CaptureChoices {
    std::int32_t wideTeleNoneFrontCameraMode = 0;  // 0 back wide, 1 back tele, 3 front
    bool backWide2xModeEn = false;
    bool iPhone7PlusTelephotoEn = false;
    bool iPhone7PlusEn = false;
    bool iPhoneXTrueDepthCameraEn = false;
    std::int32_t k7PlusVizodMode = 2;  // 0 8 Mpx, 1 4K, 2 12 Mpx (12 Mpx until the resolution row reads it)
    bool k4K60En = settings::k4K60En.def;
    bool userEnablesHeicPhotoCapture = false;
    bool k4kWithx422En = settings::kAppleLog4KCaptureEn.def;
    bool userEnablesRgbInZltxCaptureAndLocalStore = false;
    std::int32_t rgb2Rgb3AvifSegMode = 0;
    bool fireworksModeEn = settings::kFireworksModeEn.def;
    // "Power User" (with 12 Mpx at 30 fps on the back wide camera and 2900 MB or more): the
    // capture-limit row also offers the large limits of the 45, 60 and 75 photo modes.
    bool powerUserEn = settings::kPowerUserEn.def;
    std::int32_t captureLimitSegMode = static_cast<std::int32_t>(settings::kCaptureLimitSegMode.def);
    // 30 photos until the capture-limit row or the start-up sets the limit.
    std::int32_t userDefinedVizodCaptureLimit = captureLimitOfItem(2).userDefinedVizodCaptureLimit;
    std::int32_t customPrimeThePumpThreshold = captureLimitOfItem(2).customPrimeThePumpThreshold;
    bool cameraIntMicEn = settings::kCameraIntMicEn.def;
    bool cameraExtMicEn = settings::kCameraExtMicEn.def;
    std::int32_t audioCaptureIntMicSegMode =
        static_cast<std::int32_t>(settings::kAudioCaptureIntMicSegMode.def);
    std::int32_t onTheFlyVideoMakerSegMode =
        static_cast<std::int32_t>(settings::kOnTheFlyVideoMakerSegMode.def);
    bool intelligentCameraStartupSwitchEn = settings::kIntelligentCameraStartupSwitchEn.def;
    bool singleTapShutterEn = settings::kProCaptureEn.def;
    bool remoteCameraShutterEn = settings::kRemoteCameraShutterEn.def;
    bool userEnablesVideoHDR = settings::kUserEnablesVideoHDR.def;
    std::int32_t cameraColorMode = 0;  // 0 sRGB, 1 Display P3
    std::int32_t srgbP3d65HlgApplelogSegMode =
        static_cast<std::int32_t>(settings::kSrgbP3d65HlgApplelogSegMode.def);
    bool avCapturePhotoOutputEn = settings::kAvCapturePhotoOutputEn.def;
    std::int32_t jpegHeicRawProRawSegMode = 0;
    std::int32_t portRawMultiExpSegMode = 0;
    CaptureSeries series;
    bool operator==(const CaptureChoices&) const = default;
};

// The choices a camera visit starts from: the photo-output path, the
// single-tap shutter, the 10-bit 4K format, 4K60, fireworks mode, the
// capture-limit mode, the intelligent start-up switch, the volume-button
// shutter, the external microphone and the internal microphone's mode as
// stored, and the series. The choices the dialogs make keep their defaults.
// The custom series (settings::kCustomB2BEn) stands for 3 runs 1 s apart
// without the delay indicator, whatever the other three keys hold.
CaptureChoices readCaptureChoices(const Settings& settings);

// The in-app settings a camera start takes as they stand at its Proceed: the
// single-tap and remote shutters, video HDR (where the device has it) and the
// internal microphone (when its use is authorised). The photo-output path
// takes neither the remote shutter nor video HDR and keeps the rest.
void takeInAppSettings(CaptureChoices& choices, const Settings& settings, bool supportsVideoHDR,
                       bool microphoneUseIsAuthorized);

// The settings every camera set-up takes as they stand at the set-up, over
// what the camera screen's value holds: 4K60 (which the set-up then clears
// where the selected camera does not offer it) and the volume-button shutter.
void takeSetUpSettings(CaptureChoices& choices, const Settings& settings);

// True for the keys readCaptureChoices reads into the series.
bool isCaptureSeriesKey(std::string_view key);

}  // namespace vd
