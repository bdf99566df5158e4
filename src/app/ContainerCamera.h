// The camera as the central controller runs it: it owns the capture engine,
// the engine's capture run and the camera screen, and wires them to each
// other and to the controller.
//
// - The controller's capture-engine and camera-screen services are answered
//   by the engine, the run and the camera screen.
// - The camera screen's host is the controller (root view, home container,
//   rebuild, swipes, dialogs); its engine link is the engine and the run.
// - The engine's host is the controller (rebuild, swipes, leaving the
//   camera); the camera screen presents what the engine publishes (its run
//   state at the display's refresh, its events).
// - The engine's frames reach the camera screen's frame hook (the preview)
//   first, on the frame queue.
//
// The engine is made with the controller; the camera screen and the run once
// the controller has read the device and the Documents tree (the first call
// that needs them). Main thread, except captureActivity and the frame tap.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "app/CameraAudioPath.h"
#include "app/Services.h"
#include "camera/screen/CameraScreen.h"
#include "camera/movie/ProResMovieCapture.h"
#include "camera/screen/CameraScreenHost.h"
#include "capture/CaptureHost.h"
#include "capture/post/PhotoMetadata.h"

namespace vd {

class CaptureEngine;
class CaptureRunner;
class ContainerVC;
class PhotoOutputPath;
class AltCameraDialog;

class ContainerCamera : public CaptureEngineServices, public CameraScreenServices {
  public:
    // `alive` expires with the controller; after that nothing reaches it.
    ContainerCamera(ContainerVC& vc, std::weak_ptr<void> alive);
    ~ContainerCamera() override;
    ContainerCamera(const ContainerCamera&) = delete;
    ContainerCamera& operator=(const ContainerCamera&) = delete;

    // The capture engine; its capture run (writing into the Documents tree,
    // made on first use); the camera screen, made on first use.
    CaptureEngine& engine() { return *engine_; }
    CaptureRunner& run();
    CameraScreen& screen();
    // The photo-output path (made with the run).
    PhotoOutputPath* photoPath() { return photoPath_.get(); }
    // The "Alt. Camera" dialog (made with the camera screen).
    AltCameraDialog* altCameraDialog() { return altCameraDialog_.get(); }
    // The ProRes movie of "ALog" mode.
    ProResMovieCapture& movie() { return *movie_; }
    // The run's audio: audio capture and the microphone.
    CameraAudioPath& audio() { return *audio_; }

    // ---- CaptureEngineServices
    CaptureRunState captureActivity() const override;
    void stopWarmUp() override;
    void clearRunAndPerformanceFlags() override;
    void stopCaptureSession() override;
    void cleanupPrimeThePumpObjects(bool keepFirstTen) override;
    std::optional<platform::Array> readInitCaptureRunInfoFromUserDefaults() override;
    bool supportsHEIC() override { return vd::supportsHEIC(); }
    void removeVizodCameraStartButton() override;
    void didReceiveMemoryWarning() override;
    void setupCamera(SetupCameraCaller callerCode) override;
    void vizodCameraCancelButtonAction(std::int32_t unused) override;
    void setupCameraForNextCaptureRun() override;
    void clearPrimeThePumpAndEnableVizodCapture() override;
    void stopAppleCameraFrameworkBugMonitor() override;
    std::optional<std::filesystem::path> pathToVududadorOubDir() const override;
    void restartCameraFailSafeCountdown() override;

    // ---- CameraScreenServices
    AuthorizationStatus videoAuthorizationStatus() override;
    AuthorizationStatus audioAuthorizationStatus() override;
    void requestAccessForVideo(std::function<void(bool granted)> answer) override;
    float configAmbientAudioSession() override;
    void restartTheAudioSessionFromTheAppDelegate() override;
    Flags cameraScreenFlags() const override;
    void takeTheWayIntoTheCamera() override;
    void triggerCameraAtStartup(std::int32_t startupCamera, std::int32_t backResolution) override;
    void presentCameraSettingsDialogAC(std::int32_t code) override;
    void presentScaledDownCameraSettingsAC() override;
    void presentRawCameraSettingsDialog() override;
    void updateCameraStickyVars() override;
    void configCameraUsingStickyVars() override;
    void setDisplayP3CaptureSticky() override;
    void setCameraTorchOff() override;
    void invalidateTorchOffAndShutterDelayTimers() override;
    void removeTheCameraSliders() override;
    void dismissDialogsForRotation() override;
    void updateCameraToSizePostRotate(platform::ui::Size size) override;
    platform::ui::ViewPtr configTopShotCountdownPV() override;
    void addImageStabilizationLabelToTheCameraUI() override;
    void addAudioIndicatorsToCameraUI(std::int32_t mode) override;
    void makeShutterAngleChangesIfNecessary() override;
    void resetPreviewZoom() override;

    // The other screens' ports, connected once by the controller at start.
    struct Ports {
        HomeToolbarPort* toolbar = nullptr;
        HomeScreenServices* home = nullptr;  // the orientation labels
        PlayerServices* player = nullptr;
        MultiViewServices* multiview = nullptr;
        DiagnosticsServices* diagnostics = nullptr;
    };
    void connect(const Ports& ports) { ports_ = ports; }

  private:
    class ScreenHost;
    class EngineLink;
    class EngineHost;
    class FrameTap;
    class MovieHost;

    bool alive() const { return !alive_.expired(); }
    // Copies the camera screen's choices and the controller's device facts into the engine.
    void applySettings(const CameraSettings& settings);
    // Puts the frame tap between the video output and the engine.
    void tapVideoOutput();
    // Leaves the camera: the run's teardown, then the camera screen's controls.
    void leaveCamera();
    void shellEvent(const CaptureEvent& e);

    ContainerVC& vc_;
    std::weak_ptr<void> alive_;
    Ports ports_;
    std::unique_ptr<ScreenHost> screenHost_;
    std::unique_ptr<EngineLink> link_;
    std::unique_ptr<EngineHost> engineHost_;
    std::unique_ptr<FrameTap> tap_;
    std::unique_ptr<MovieHost> movieHost_;
    std::unique_ptr<ProResMovieCapture> movie_;
    std::unique_ptr<CameraAudioPath> audio_ = std::make_unique<CameraAudioPath>();  // outlives the run
    std::unique_ptr<CaptureEngine> engine_;
    std::unique_ptr<CaptureRunner> runner_;
    std::unique_ptr<PhotoOutputPath> photoPath_;
    std::unique_ptr<CameraScreen> screen_;
    std::unique_ptr<AltCameraDialog> altCameraDialog_;  // the "Alt. Camera" dialog, on the camera screen
    int screenEvents_ = 0;
    // A set was written since launch (the worker's callback, any thread).
    std::shared_ptr<std::atomic<bool>> setWritten_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace vd
