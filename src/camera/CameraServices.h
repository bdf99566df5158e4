// What the shell asks of the camera: the capture engine's side (the run's
// facts, the way into and out of the camera) and the camera screen's side
// (authorisation, the audio session, what navigation and the size
// transitions read and call). The camera answers both; a test may hand in
// recording stand-ins instead (tests/support/app/).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "capture/CaptureRunState.h"
#include "common/ModeCodes.h"
#include "platform/foundation/Value.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/View.h"

namespace vd {

// The capture engine.
class CaptureEngineServices {
  public:
    virtual ~CaptureEngineServices() = default;
    // A consistent snapshot; any thread.
    virtual CaptureRunState captureActivity() const = 0;
    // Resign-active during the warm-up: primeThePump := NO.
    virtual void stopWarmUp() = 0;
    // Resign-active with nothing left to lose: primeThePump, enableVizodCapture,
    // prepForMaxPerfEn and nuclearOptionEn := NO.
    virtual void clearRunAndPerformanceFlags() = 0;
    virtual void stopCaptureSession() = 0;
    // Frees the warm-up frames and capture slots (the first ten too unless keepFirstTen).
    virtual void cleanupPrimeThePumpObjects(bool keepFirstTen) = 0;
    // The CaptureRunInfo records stored under `initCaptureRunInfoArray`; nullopt when no array.
    virtual std::optional<platform::Array> readInitCaptureRunInfoFromUserDefaults() = 0;
    // HEIC encoding is available.
    virtual bool supportsHEIC() = 0;
    // Removes the camera's start button from the screen and releases it.
    virtual void removeVizodCameraStartButton() = 0;
    // A memory warning reached the controller (main thread).
    virtual void didReceiveMemoryWarning() {}

    // ---- the way into and out of the camera
    // Sets the camera up and starts it (0 from the home screen, 4 from the player).
    virtual void setupCamera(SetupCameraCaller callerCode) = 0;
    // Leaves the camera for the home screen: the camera screen's timers and
    // the frame-stall monitor stop at once; then, on the main queue, the
    // sticky choices are kept, the run is torn down (the home screen is
    // rebuilt from its first set), the camera screen's controls come off and
    // the home screen's swipes are put on.
    virtual void leaveTheCameraForHome() = 0;
    // Leaves the camera for the player the same way, the torch off first;
    // `openPlayer` runs in place of the home screen's swipes.
    virtual void leaveTheCameraForPlayer(std::function<void()> openPlayer) = 0;
    // Re-arms the camera for the next run.
    virtual void setupCameraForNextCaptureRun() = 0;
    // primeThePump and enableVizodCapture := NO.
    virtual void clearPrimeThePumpAndEnableVizodCapture() = 0;
    // The frame-stall monitor stops watching: its flag NO, its timer invalidated.
    virtual void stopAppleCameraFrameworkBugMonitor() = 0;
    // The set directory of the last run of this launch that kept a set, as the run's end
    // published it (pathToVududadorOubDir); nullopt before the first.
    virtual std::optional<std::filesystem::path> pathToVududadorOubDir() const = 0;
    // The fail-safe's countdown starts again: cameraFailSafeBegin := now, shown.
    virtual void restartCameraFailSafeCountdown() = 0;
};

enum class AuthorizationStatus { NotDetermined = 0, Restricted = 1, Denied = 2, Authorized = 3 };

// The camera screen's side of launch: authorisation, the audio session.
class CameraScreenServices {
  public:
    virtual ~CameraScreenServices() = default;
    virtual AuthorizationStatus videoAuthorizationStatus() = 0;
    virtual AuthorizationStatus audioAuthorizationStatus() = 0;
    // Asks the user for camera access; `answer` may run on any thread, at most once.
    virtual void requestAccessForVideo(std::function<void(bool granted)> answer) = 0;
    // Sets the audio session up in the ambient category and activates it; returns
    // its output volume (0..1), the baseline of the volume-button shutter.
    virtual float configAmbientAudioSession() = 0;
    virtual void restartTheAudioSessionFromTheAppDelegate() = 0;

    // ---- what navigation and the size transitions read and call
    struct Flags {
        bool vizodCameraUserInterfaceIsPresented = false;  // the camera screen is shown
        bool cameraSettingsDialogIsActive = false;
        bool scaledDownCameraSettingsDialogIsActive = false;
        bool rawCameraSettingsDialogIsActive = false;
        std::int32_t cameraColorMode = 0;  // 0 sRGB, 1 Display P3
        bool cameraIntMicEn = false;
        float cameraShutterAngle = 0;
        bool exposureModeIsCustom = false;  // the capture device's exposure mode
        bool torchIsOn = false;             // the capture device exists, has a torch and it is on
    };
    virtual Flags cameraScreenFlags() const = 0;
    // The way into the camera from the home screen: the camera screen decides
    // between its settings dialogs and the direct start.
    virtual void takeTheWayIntoTheCamera() = 0;
    // The launch straight into the camera with the start-up camera and back resolution chosen in
    // "More Settings" (the values their two segments store).
    virtual void triggerCameraAtStartup(std::int32_t startupCamera, std::int32_t backResolution) = 0;
    virtual void presentCameraSettingsDialogAC(std::int32_t code) = 0;
    virtual void presentScaledDownCameraSettingsAC() = 0;
    // The "Alt. Camera" dialog of the photo-output path.
    virtual void presentRawCameraSettingsDialog() = 0;
    virtual void configCameraUsingStickyVars() = 0;
    // displayP3CaptureSticky := YES.
    virtual void setDisplayP3CaptureSticky() = 0;
    // Invalidates cameraTorchOffTimer and cameraShutterCaptureDelayTimer.
    virtual void invalidateTorchOffAndShutterDelayTimers() = 0;
    virtual void removeTheCameraSliders() = 0;
    // Before a size transition: closes the camera settings dialogs and the
    // camera-stall dialog that the camera screen has open. The dialogs' flags
    // stay, so the one that was open is presented again for the new size.
    virtual void dismissDialogsForRotation() = 0;
    // Re-lays the camera screen for the new size (the writes of a run are already done).
    virtual void updateCameraToSizePostRotate(platform::ui::Size size) = 0;
    // Builds the fail-safe countdown bar (topShotCountdownPV) and returns it.
    virtual platform::ui::ViewPtr configTopShotCountdownPV() = 0;
    virtual void addImageStabilizationLabelToTheCameraUI() = 0;
    virtual void addAudioIndicatorsToCameraUI(std::int32_t mode) = 0;
    virtual void makeShutterAngleChangesIfNecessary() = 0;
    // zoomInAndDlcMode := 0, previewZoomFactor := 1.0.
    virtual void resetPreviewZoom() = 0;
};

}  // namespace vd
