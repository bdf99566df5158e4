/*
 * Moves stored settings into a CaptureChoices value without writing any setting back.
 * readCaptureChoices builds a fresh value; the two take functions overwrite a few fields of an
 * existing one and leave its other fields alone. Where they read the same key, the later call
 * wins.
 */
#include "capture/CaptureChoices.h"

namespace vd {

CaptureChoices readCaptureChoices(const Settings& d) {
    CaptureChoices c;
    c.avCapturePhotoOutputEn = d.get(settings::kAvCapturePhotoOutputEn);
    c.singleTapShutterEn = d.get(settings::kProCaptureEn);
    c.k4kWithx422En = d.get(settings::kAppleLog4KCaptureEn);
    c.k4K60En = d.get(settings::k4K60En);
    c.remoteCameraShutterEn = d.get(settings::kRemoteCameraShutterEn);
    c.fireworksModeEn = d.get(settings::kFireworksModeEn);
    c.captureLimitSegMode = d.get32(settings::kCaptureLimitSegMode);
    c.intelligentCameraStartupSwitchEn = d.get(settings::kIntelligentCameraStartupSwitchEn);
    c.cameraExtMicEn = d.get(settings::kCameraExtMicEn);
    c.audioCaptureIntMicSegMode = d.get32(settings::kAudioCaptureIntMicSegMode);

    CaptureSeries& s = c.series;
    s.cameraShutterCaptureDelay = d.get32(settings::kCameraShutterCaptureDelay);
    s.cameraDelayIndicatorEn = d.get(settings::kCameraDelayIndicatorEn);
    s.numOfCameraBackToBackCaptureRuns = d.get32(settings::kNumOfCameraBackToBackCaptureRuns);
    s.customB2BEn = d.get(settings::kCustomB2BEn);
    // Comes after the three reads so that it overrides them: stored values of 5 runs, delay 10 and
    // indicator on become 3, 1 and off.
    if (s.customB2BEn) {
        s.numOfCameraBackToBackCaptureRuns = 3;
        s.cameraShutterCaptureDelay = 1;
        s.cameraDelayIndicatorEn = false;
    }
    return c;
}

void takeInAppSettings(CaptureChoices& c, const Settings& d, bool supportsVideoHDR,
                       bool microphoneUseIsAuthorized) {
    // Returns before the reads below, so the single-tap shutter and internal microphone keep the
    // values they already had.
    if (c.avCapturePhotoOutputEn) {
        c.remoteCameraShutterEn = false;
        c.userEnablesVideoHDR = false;
        return;
    }
    c.singleTapShutterEn = d.get(settings::kProCaptureEn);
    c.remoteCameraShutterEn = d.get(settings::kRemoteCameraShutterEn);
    // The stored wish alone is not enough; without device support the choice is false and the
    // setting stays as it was.
    c.userEnablesVideoHDR = d.get(settings::kUserEnablesVideoHDR) && supportsVideoHDR;
    c.cameraIntMicEn = d.get(settings::kCameraIntMicEn) && microphoneUseIsAuthorized;
}

void takeSetUpSettings(CaptureChoices& c, const Settings& d) {
    c.k4K60En = d.get(settings::k4K60En);
    c.remoteCameraShutterEn = d.get(settings::kRemoteCameraShutterEn);
}

// Compares by name. A key added to the series in readCaptureChoices has to be added here too.
bool isCaptureSeriesKey(std::string_view key) {
    return key == settings::kCameraShutterCaptureDelay.name ||
           key == settings::kCameraDelayIndicatorEn.name ||
           key == settings::kNumOfCameraBackToBackCaptureRuns.name || key == settings::kCustomB2BEn.name;
}

}  // namespace vd
