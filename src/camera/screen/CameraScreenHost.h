// What the camera screen takes from the central controller and from the
// capture engine. The controller implements CameraScreenHost; the engine is
// reached through CameraEngineLink. The tests' RecordingCameraHost
// (tests/support/camera/) stands in for both.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "capture/CaptureChoices.h"
#include "capture/CaptureRunState.h"
#include "common/CameraCapabilityProbes.h"
#include "common/DeviceModelTable.h"
#include "common/ModeCodes.h"
#include "common/SettingsCatalogue.h"
#include "platform/av/SampleBuffer.h"
#include "platform/ui/Color.h"
#include "platform/ui/Controls.h"
#include "platform/ui/ViewController.h"

namespace platform::av {
class CaptureDevice;
}

namespace vd {

// What the capture engine must provide to the camera screen.
class CameraEngineLink {
  public:
    virtual ~CameraEngineLink() = default;
    // Tears the home screen down and starts the camera with `choices` (setupCamera:).
    virtual void setupCamera(SetupCameraCaller callerCode, const CaptureChoices& choices) = 0;
    // The shutter (vizodCameraStartButtonAction:); arms a run through its own steps.
    virtual void vizodCameraStartButtonAction() = 0;
    // Arms a run whose arming the shutter delay deferred (triggerDelayedCapture).
    virtual void triggerDelayedCapture() = 0;
    // The hold flag of hold-to-capture (proCaptureDisabledCaptureEn).
    virtual void setProCaptureDisabledCaptureEn(bool held) = 0;
    virtual bool proCaptureDisabledCaptureEn() const = 0;
    // Abort: abortVizodCaptureRun set;
    // vizodCaptureOpInProgress cleared; numOfBackToBackCaptureRunsAct 0.
    virtual void abortVizodCaptureRun() = 0;
    // Cancels a pending run when the camera is left (vizodCameraCancelButtonAction:).
    virtual void vizodCameraCancelButtonAction() = 0;
    virtual CaptureRunState runState() const = 0;
    // setVizodCaptureRunLimitv2: for a stored capture-limit mode above 2: {limit, threshold}.
    virtual std::pair<std::int32_t, std::int32_t> setVizodCaptureRunLimitv2(std::int32_t mode) = 0;
    virtual void stopCaptureSession() = 0;
    // Torch of the capture device, each change under the device's configuration lock;
    // false when the device has no torch or refuses the lock.
    virtual bool hasTorch() const = 0;
    virtual bool setTorchModeOnWithLevel(float level) = 0;
    virtual bool setTorchModeOff() = 0;
    // Active video stabilisation mode of the video connection (-1 auto .. 3), or 99 for none.
    virtual std::int32_t activeVideoStabilizationMode() const = 0;
    // Starts the idle camera's fail-safe countdown again and shows it (cameraFailSafeBegin := now,
    // cameraFailSafeProgressIsPresented := YES); the frame handler fills its bar.
    virtual void restartCameraFailSafeCountdown() {}
    // Only the idle clock starts again (cameraFailSafeBegin := now).
    virtual void restartCameraIdleClock() {}
    // The fail-safe's countdown is no longer shown (cameraFailSafeProgressIsPresented := NO); true when it
    // was shown and its bar is to go.
    virtual bool dismissCameraFailSafeCountdown() { return false; }
    // The photos-per-set figure (updateNumOfPhotosPerVududadorOtatus:); 0 checks the free memory first.
    virtual void updateNumOfPhotosPerVududadorOtatus(std::int32_t /*mode*/) {}
    // The frame-stall monitor stops watching (its flag off, its timer invalidated).
    virtual void stopFrameStallMonitor() {}
    // The volume-button shutter's baseline is `volume`; with `endHold` no remote hold is in progress.
    virtual void resetVolumeShutter(float /*volume*/, bool /*endHold*/) {}
    // The capture device the camera sliders set (nullptr before a camera start).
    virtual std::shared_ptr<platform::av::CaptureDevice> captureDevice() const { return nullptr; }
};

// Microphone facts of the audio session (the built-in microphone's data sources).
struct MicrophoneFacts {
    bool hasFront = false, hasBack = false, hasBottom = false;
    bool headsetInput = false;
    std::string currentDataSource;  // "Front", "Back", "Bottom" or ""
    std::string polarPattern;       // "Stereo", "Cardioid", "Subcardioid", "Omni" or ""
    double sampleRate = 48000;
};

// What the camera screen takes from the central controller.
class CameraScreenHost {
  public:
    virtual ~CameraScreenHost() = default;
    // The home scroll view the camera screen is laid on, and the root view.
    virtual std::shared_ptr<platform::ui::ScrollView> containerView2() = 0;
    virtual platform::ui::ViewPtr containerView() = 0;
    // The controller that presents the dialogs.
    virtual platform::ui::ViewController& presenter() = 0;
    virtual const DeviceModelTable& deviceModelTable() const = 0;
    virtual const CameraCapabilityFlags& cameraCapabilityFlags() const = 0;
    // 1 portrait, 2 upside down, 3 landscape right, 4 landscape left, 0 none.
    virtual std::int64_t getInterfaceOrientation() = 0;
    virtual bool cameraUseIsAuthorized() const = 0;
    virtual bool lockoutDueToDisplayVC() const = 0;
    virtual bool supportsHwHevcEncoding() const = 0;
    virtual bool deleteAllJpegHeicPhotos() const = 0;
    virtual std::uint64_t checkFlashStorage() = 0;
    // The capture region chosen for this visit of the camera: 0 none, 1 (15 photos), 2 (30 photos).
    virtual std::int32_t cameraCaptureRegion() const { return 0; }

    virtual void removeMainToolbar() = 0;
    virtual void configMainToolbar() = 0;
    virtual void removeHomeSwipes() = 0;  // swipeLeft, swipeRight off containerView2
    virtual void configSwipeGestureRecognizers(ViewIndex viewIndex) = 0;
    virtual void cameraSwipeRight() = 0;  // the camera is left for home: the home screen's swipes
    virtual void checkForDeleteAllSettingsChangeFromTheAppDelegate() = 0;

    // Multi-view link and on-the-fly video maker (their own subsystems).
    virtual void configMultiViewControllerView(std::int32_t mode) = 0;
    virtual void presentRawCameraSettingsDialog() = 0;  // the "Alt. Camera" dialog
    virtual void configForMvcNetworking(std::int32_t unused) = 0;
    virtual bool mvcMasterEn() const = 0;
    virtual void dismissWaitingForMvcMasterAC() = 0;
    virtual void configExposureDurationIndicator() = 0;
    virtual void configCameraMvcButton() = 0;

    // Microphone permission: the answer arrives later on the main thread (nullopt: never asked
    // and status unknown). `answer` runs with true when access is granted.
    virtual bool microphoneUseIsAuthorized() const = 0;
    virtual bool microphoneUseIsDenied() const = 0;
    virtual void requestAccessForMicrophone(std::function<void(bool granted)> answer) = 0;
    virtual MicrophoneFacts microphoneFacts() const = 0;
    // configForAudioCapture: of the audio capture; true when the audio path is in place.
    virtual bool configForAudioCapture(std::int32_t mode) = 0;

    // The audio session's output volume (0..1), read on the frame queue; any thread.
    virtual float outputVolume() const = 0;
    // Re-fetches and activates the shared audio session in a category: 0 Ambient, 1 Record, 2 Playback.
    virtual void activateAudioSession(std::int32_t categoryMode) = 0;
};

}  // namespace vd
