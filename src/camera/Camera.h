// The camera: it owns the capture engine, the engine's capture run, the
// camera screen, the ProRes movie of "ALog" mode, the "Alt. Camera" dialog
// and the run's audio, and wires them to each other.
//
// - The shell's capture-engine and camera-screen services are answered by
//   the engine, the run and the camera screen.
// - The camera screen's host and engine link, the engine's host and the
//   movie's host are the camera itself; what they need of the application
//   shell goes through the shell's ports (CameraShellPorts), handed in once.
// - The camera screen presents what the engine publishes (its run state at
//   the display's refresh, its events).
// - The engine's frames reach the camera screen's frame hook (the preview)
//   first, on the frame queue.
//
// The engine is made with the camera; the camera screen and the run once the
// shell has read the device and the Documents tree (the first call that
// needs them). Main thread, except captureActivity and the frame hook.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "camera/CameraServices.h"
#include "camera/CameraShell.h"
#include "camera/audio/CameraAudioPath.h"
#include "camera/movie/ProResMovieCapture.h"
#include "camera/screen/CameraScreen.h"
#include "camera/screen/CameraScreenHost.h"
#include "capture/CaptureHost.h"
#include "platform/av/CaptureSession.h"
#include "platform/dispatch/Context.h"
#include "platform/foundation/UserDefaults.h"

namespace vd {

class CaptureEngine;
class CaptureRunner;
class PhotoOutputPath;
class AltCameraDialog;

class Camera : public CaptureEngineServices,
               public CameraScreenServices,
               private CameraScreenHost,
               private CameraEngineLink,
               private CaptureHost,
               private ProResMovieHost,
               private platform::av::VideoDataOutputDelegate {
  public:
    // Once `ports.shellAlive` has expired nothing reaches the shell's ports:
    // the shell's parts go before the camera (the screens that point at the
    // camera go first), while the camera's engine and the run's worker may
    // still call them.
    Camera(const CameraShellPorts& ports, platform::UserDefaults& store);
    ~Camera() override;
    Camera(const Camera&) = delete;
    Camera& operator=(const Camera&) = delete;

    // The capture engine; its capture run (writing into the Documents tree,
    // made on first use); the camera screen, made on first use.
    CaptureEngine& engine() { return *engine_; }
    CaptureRunner& run();
    // The video maker and the lossless store are going: a run's worker still
    // going no longer calls them.
    void releaseRunServices();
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
    bool supportsHEIC() override;
    void removeVizodCameraStartButton() override;
    void didReceiveMemoryWarning() override;
    void setupCamera(SetupCameraCaller callerCode) override;
    void leaveTheCameraForHome() override;
    void leaveTheCameraForPlayer(std::function<void()> openPlayer) override;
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
    void configCameraUsingStickyVars() override;
    void setDisplayP3CaptureSticky() override;
    void invalidateTorchOffAndShutterDelayTimers() override;
    void removeTheCameraSliders() override;
    void dismissDialogsForRotation() override;
    void updateCameraToSizePostRotate(platform::ui::Size size) override;
    platform::ui::ViewPtr configTopShotCountdownPV() override;
    void addImageStabilizationLabelToTheCameraUI() override;
    void addAudioIndicatorsToCameraUI(std::int32_t mode) override;
    void makeShutterAngleChangesIfNecessary() override;
    void resetPreviewZoom() override;

    // ---- the camera screen's views that other screens show or hide (the camera screen is made on first use)
    // The start button (nullptr while there is none).
    platform::ui::ViewPtr vizodCameraStartButton();
    // The live preview (nullptr while there is none).
    platform::ui::ViewPtr capturePreviewLayer();
    // The camera's buttons that a screen shot leaves out: the start button
    // (none with the external shutter), the WYSIWYG button and the home button.
    std::vector<platform::ui::ViewPtr> cameraButtons();
    // Takes the home and WYSIWYG buttons off the camera screen.
    void removeCameraHomeAndWysiwygButtons();
    // The camera's controls of the in-app settings dialogs, added to `dialog`
    // (the camera screen lays them out relative to its first subview).
    void addFireworksModeSwitch(platform::ui::View& dialog);
    void addSrgbP3d65HlgApplelogSegment(platform::ui::View& dialog);
    void addJpegHeicRawProRawSegment(platform::ui::View& dialog);
    void addRgb2Rgb3Segment(platform::ui::View& dialog);

  private:
    // ---- CameraScreenHost: the camera screen's host
    std::shared_ptr<platform::ui::ScrollView> containerView2() override;
    platform::ui::ViewPtr containerView() override;
    platform::ui::ViewController& presenter() override;
    const DeviceModelTable& deviceModelTable() const override;
    const CameraCapabilityFlags& cameraCapabilityFlags() const override;
    std::int64_t getInterfaceOrientation() override;
    bool cameraUseIsAuthorized() const override;
    bool lockoutDueToDisplayVC() const override;
    bool supportsHwHevcEncoding() const override;
    bool deleteAllJpegHeicPhotos() const override;
    std::uint64_t checkFlashStorage() override;
    std::int32_t cameraCaptureRegion() const override;
    void removeMainToolbar() override;
    void configMainToolbar() override;
    void removeHomeSwipes() override;
    void configSwipeGestureRecognizers(ViewIndex viewIndex) override;
    void cameraSwipeRight() override;
    void checkForDeleteAllSettingsChangeFromTheAppDelegate() override;
    void configMultiViewControllerView(std::int32_t mode) override;
    void configForMvcNetworking(std::int32_t unused) override;
    bool mvcMasterEn() const override;
    void dismissWaitingForMvcMasterAC() override;
    void configExposureDurationIndicator() override;
    void configCameraMvcButton() override;
    bool microphoneUseIsAuthorized() const override;
    bool microphoneUseIsDenied() const override;
    void requestAccessForMicrophone(std::function<void(bool granted)> answer) override;
    MicrophoneFacts microphoneFacts() const override;
    bool configForAudioCapture(std::int32_t mode) override;
    float outputVolume() const override;
    void activateAudioSession(std::int32_t categoryMode) override;

    // ---- CameraEngineLink: the camera screen's engine (the engine and its run)
    void setupCamera(SetupCameraCaller callerCode, const CaptureChoices& choices) override;
    void vizodCameraStartButtonAction() override;
    void triggerDelayedCapture() override;
    void setProCaptureDisabledCaptureEn(bool held) override;
    bool proCaptureDisabledCaptureEn() const override;
    void abortVizodCaptureRun() override;
    void vizodCameraCancelButtonAction() override;
    CaptureRunState runState() const override;
    std::pair<std::int32_t, std::int32_t> setVizodCaptureRunLimitv2(std::int32_t mode) override;
    bool hasTorch() const override;
    bool setTorchModeOnWithLevel(float level) override;
    bool setTorchModeOff() override;
    std::int32_t activeVideoStabilizationMode() const override;
    void restartCameraIdleClock() override;
    bool dismissCameraFailSafeCountdown() override;
    void updateNumOfPhotosPerVududadorOtatus(std::int32_t mode) override;
    void stopFrameStallMonitor() override;
    void resetVolumeShutter(float volume, bool endHold) override;
    std::shared_ptr<platform::av::CaptureDevice> captureDevice() const override;

    // ---- CaptureHost: the engine's host
    void leaveTheCamera() override;
    void exitTheCamera(std::int32_t code) override;
    void updateUI(UpdateUIMode mode) override;
    bool shutterDelayStep() override;
    void configCameraSwipes() override;
    std::uint64_t getBytesOfFreeMemory() override;
    void logBenchmarkTimingLine(const BenchmarkLineFields& line) override;
    void writeBenchmarkTimingReport(std::int32_t startButtonCntr, std::int32_t imageCaptureWidth) override;
    void resetBenchmarkTimingReport() override;
    MultiViewState multiViewState() const override;
    void clearMvcLiveStreamEn() override;
    void configBackWide2xMode() override;
    bool livePreviewStep(const platform::av::SampleBufferRef& frame) override;
    PhotoStreamPort* photoStreamPort() override;
    float audioSessionOutputVolume() override;

    // ---- ProResMovieHost: the movie's host
    platform::ui::Size cameraScreenSize() const override;
    platform::ui::Color customColorAppIcon() const override;
    std::shared_ptr<platform::av::MovieFileOutput> movieFileOutput() override;
    bool inTheCamera() const override;
    void restoreVizodCameraStartButton() override;

    // ---- VideoDataOutputDelegate: every frame reaches the camera screen's
    // frame hook (the preview) first, then the engine. The frame queue.
    void captureOutputDidOutputSampleBuffer(const platform::av::SampleBufferRef& sb,
                                            const platform::av::CaptureConnection& c) override;
    void captureOutputDidDropSampleBuffer(const platform::av::SampleBufferRef& sb,
                                          const platform::av::CaptureConnection& c) override;
    // A frame of the session's preview (a session without a video data output) for the camera screen.
    void previewFrame(const platform::av::SampleBufferRef& sb);

    bool alive() const { return !alive_.expired(); }
    Settings settings() const { return Settings(store_); }
    // Copies the format probes of the launch and the shell's device facts into the engine.
    void applyDeviceFacts();
    // Puts the camera between the video output and the engine.
    void tapVideoOutput();
    // The shell's part of the engine's events; the camera screen handles its own.
    void shellEvent(const CaptureEvent& e);

    CameraShell& shell_;
    CameraMultiViewLink& multiView_;
    CameraDeveloperTools& tools_;
    platform::ui::ViewController& presenter_;
    CaptureRunServices* runServices_;
    platform::UserDefaults& store_;
    std::weak_ptr<const void> alive_;
    // What the camera itself posts to the main loop.
    platform::dispatch::Context context_;
    // Views laid on a shell that is gone land on a container no one shows.
    std::shared_ptr<platform::ui::ScrollView> orphan_;
    std::shared_ptr<platform::ui::ViewController> orphanPresenter_;
    // The camera screen the frame hook reaches (the frame queue reads it).
    std::atomic<CameraScreen*> tapScreen_{nullptr};
    std::unique_ptr<ProResMovieCapture> movie_;
    std::unique_ptr<CameraAudioPath> audio_ = std::make_unique<CameraAudioPath>();  // outlives the run
    std::unique_ptr<CaptureEngine> engine_;
    std::unique_ptr<CaptureRunner> runner_;
    std::unique_ptr<PhotoOutputPath> photoPath_;
    std::unique_ptr<CameraScreen> screen_;
    std::unique_ptr<AltCameraDialog> altCameraDialog_;  // the "Alt. Camera" dialog, on the camera screen
    int screenEvents_ = 0;
    // The set directory of the last run of this launch that kept a set, as the
    // run's end published it (main thread).
    std::optional<std::filesystem::path> lastSet_;
};

}  // namespace vd
