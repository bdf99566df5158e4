// The capture engine: camera set-up and session start, device and format
// choice, the frame handler's warm-up, the memory budget and the re-arm of the
// camera between runs. The central controller owns one engine and gives it a
// CaptureHost for what the engine asks of the controller and the camera
// screen. Operations keep the application's names.
//
// Threads: the set-up, the start, the re-arm and the limit operations run on
// the main thread; the frame handler on the video data output's serial queue
// (and on the audio and photo-output threads); the session starts on the
// high-priority global queue. Shared fields live in CaptureState.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "capture/CaptureChoices.h"
#include "capture/CaptureHost.h"
#include "capture/CaptureLimits.h"
#include "capture/CaptureRunSteps.h"
#include "capture/CaptureState.h"
#include "capture/PhotoOutputSteps.h"
#include "common/SettingsCatalogue.h"
#include "platform/av/CaptureSession.h"
#include "platform/dispatch/Context.h"
#include "platform/dispatch/Dispatch.h"

namespace vd {

// The intelligent camera start-up decision of a camera set-up.
struct IntelligentStartupInputs {
    bool applicationIsActive = false;
    bool intelligentCameraStartupSwitchEn = false;
    bool userEnablesRgbInZltxCaptureAndLocalStore = false;
    std::int32_t phyMemInMB = 8192;
    std::optional<double> msSinceLastGoodRun;  // nullopt: no good run recorded
    std::int32_t captureLimitSegMode = static_cast<std::int32_t>(settings::kCaptureLimitSegMode.def);
};
struct IntelligentStartupDecision {
    bool clearApplicationIsActive = false;
    bool intelligentCameraStartupEn =
        false;                // also ...WasActiveAtTransitionIntoCamera and singleTapShutterEn
    bool resetLimit = false;  // captureLimitSegMode 2, user limit 30, threshold 35
};
IntelligentStartupDecision decideIntelligentStartup(const IntelligentStartupInputs& in);

class CaptureEngine : public platform::av::VideoDataOutputDelegate {
  public:
    struct Options {
        // Upper bound of the blocks prepForHigherPerf makes resident up front
        // (every slot of a run in the application; tests of tiny frames pass 0).
        int maxPrepFrames = 93;
        // Wall clock, seconds since 1970 (run dates and set-up times).
        std::function<double()> wallClock;
        // Documents/Misc/"Watermarks": where each camera set-up looks for the
        // user's watermark files (none looked for when empty).
        std::filesystem::path watermarksDir;
    };

    // `defaults`: the settings store of the application instance, which the
    // engine and its runner read and write.
    CaptureEngine(CaptureHost& host, platform::UserDefaults& defaults);
    CaptureEngine(CaptureHost& host, platform::UserDefaults& defaults, Options options);
    Settings settings() const { return Settings(defaults_); }
    ~CaptureEngine() override;
    CaptureEngine(const CaptureEngine&) = delete;
    CaptureEngine& operator=(const CaptureEngine&) = delete;

    CaptureState& state() { return *state_; }
    const CaptureState& state() const { return *state_; }
    CaptureHost& host() { return host_; }
    // What the engine publishes: the run's state (a snapshot, any thread) and its events.
    CaptureRunState runState() const { return state_->snapshot(); }
    CaptureEvents& events() { return events_; }
    void setRunSteps(CaptureRunSteps* steps);
    // The photo-output path (none: a camera with the photo output on does not start).
    void setPhotoOutputSteps(PhotoOutputSteps* steps) { photoSteps_.store(steps); }
    PhotoOutputSteps* photoOutputSteps() const { return photoSteps_.load(); }

    // The capture device, session and video output of the current session (nullptr when none; any thread).
    std::shared_ptr<platform::av::CaptureDevice> device() const;
    std::shared_ptr<platform::av::CaptureSession> session() const;
    std::shared_ptr<platform::av::VideoDataOutput> videoDataOutput() const;
    // ProRes mode's movie output, also when the session would not take it (nullptr in other modes).
    std::shared_ptr<platform::av::MovieFileOutput> movieFileOutput() const;

    // ---- what the controller stops or restarts (main thread) ----
    // The warm-up ends where it is.
    void stopWarmUp();
    // No warm-up, no armed run, no performance preparation.
    void clearRunAndPerformanceFlags();
    void clearPrimeThePumpAndEnableVizodCapture();
    // The frame-stall monitor stops watching.
    void stopFrameStallMonitor();
    // The idle camera's fail-safe countdown starts again from now and is shown
    // (its bar at 0 until the frame handler fills it).
    void restartCameraFailSafeCountdown();
    // The idle clock alone starts again (cameraFailSafeBegin := now).
    void restartCameraIdleClock();
    // The fail-safe's countdown is no longer shown and the idle camera is not left; true when it
    // was shown and its bar goes.
    bool dismissCameraFailSafeCountdown();

    // ---- session set-up and start ----
    // Takes the camera choices of this set-up, then sets the camera up.
    void setupCamera(SetupCameraCaller callerCode, const CaptureChoices& choices);
    // Sets the camera up with the choices it holds.
    void setupCamera(SetupCameraCaller callerCode);
    // The camera choices of the next set-up (main thread, before it).
    void takeChoices(const CaptureChoices& choices);
    // Looks for the user's watermark files (part of every camera set-up).
    void refreshWatermarkFiles();
    // Where the watermark files are looked for (main thread, before a camera set-up).
    void setWatermarksDirectory(std::filesystem::path dir) { options_.watermarksDir = std::move(dir); }
    void startCameraWithCompletionHandler(std::function<void()> completion);
    std::shared_ptr<platform::av::CaptureDevice> getCameraWithPosition(platform::av::Position position);
    void configCamera(const std::shared_ptr<platform::av::CaptureDevice>& device);
    void configForWideColor();
    void setCameraFocusAndExposure(std::int32_t mode);
    // Stops the session and waits for the frame handler to finish its frames (not from the frame queue).
    void stopCaptureSession();

    // ---- memory budget and limits ----
    void checkAvailableMemory(std::int32_t unused = 0);
    // With `freeStorageMB` (the arming of a run) the limit also keeps the
    // run's photos within the free storage (the storage guard).
    void setVizodCaptureRunLimit(bool keep, std::optional<std::uint64_t> freeStorageMB = std::nullopt);
    void setVizodCaptureRunLimitv2(std::int32_t mode);
    void updateNumOfPhotosPerVududadorOtatus(std::int32_t mode);
    // The memory pre-conditioning: makes the pixel blocks of the camera visit
    // resident now (the run's limit plus the working frame and one conversion)
    // so that the runs of the visit write only into memory that is already there.
    void prepForHigherPerf(std::int32_t frameMode);
    // prepForHigherPerf's work on a state of the engine; any thread. Returns the blocks made.
    static std::size_t preconditionMemory(CaptureState& s, std::size_t blockBytes, std::size_t blocks);
    // The block size and count the camera visit needs now (0, 0 before a format is chosen).
    std::pair<std::size_t, std::size_t> slotPoolNeed() const;
    // Makes the missing blocks of slotPoolNeed() on the high-priority queue.
    void primeSlotPoolAsync();
    const SlotPool& slotPool() const;
    std::optional<platform::Array> readInitCaptureRunInfoFromUserDefaults() const;

    // ---- warm-up buffers and re-arm ----
    void cleanupPrimeThePumpObjects(bool keepFirstTen);
    // Frees the frame-sized blocks kept for reuse (leaving the camera, memory warnings).
    void releaseSlotReserve();
    void scheduleNextPrimeThePumpCycle();  // the 0.5 s timer
    void triggerNextPrimeThePumpCycle();
    void triggerEfficientCameraRestart();
    void setupCameraForNextCaptureRun();
    void triggerDelayedCapture();

    // ---- slots and conversions ----
    void shiftCameraCapture(std::int32_t reason);
    // The frame as packed RGB888 in a block of the slot pool; without
    // `mayAllocate` only a free block of the pool is used (null when none is free).
    SlotData getRgbImageDataFromBgraSampleBuffer(std::int32_t n, const platform::av::SampleBufferRef& frame,
                                                 bool mayAllocate = true);

    // ---- the frame handler ----
    void captureOutput(const platform::av::SampleBufferRef& sb,
                       const platform::av::CaptureConnection* connection);
    void captureOutputDidOutputSampleBuffer(const platform::av::SampleBufferRef& sb,
                                            const platform::av::CaptureConnection& c) override;
    void captureOutputDidDropSampleBuffer(const platform::av::SampleBufferRef& sb,
                                          const platform::av::CaptureConnection& c) override;
    // One check of the frame-stall monitor (main thread; the monitor's 0.1 s timer):
    // a video frame older than 500 ms ends monitoring with the stall event.
    void monitorForAppleCameraFrameworkBugTimer();

    // Milliseconds the frame handler took for each camera frame of a run (armed
    // when it arrived), the oldest first, at most the last kFrameTimesKept.
    static constexpr std::size_t kFrameTimesKept = 8192;
    std::vector<double> armedFrameHandlerMs() const;
    // The processor time of the same frames on the frame queue's thread, in
    // milliseconds: the rest of each frame's time the thread waited (for a
    // core, a lock or the disk).
    std::vector<double> armedFrameHandlerCpuMs() const;

    // Media-clock seconds and wall-clock seconds as the engine reads them.
    static double now();
    double wallNow() const;

  private:
    void continueSetupCameraAfterAuthorization();
    // The camera start, in its order (on the session queue).
    struct CameraSession {
        std::shared_ptr<platform::av::CaptureSession> session;  // none: the camera did not start
        std::shared_ptr<platform::av::CaptureDevice> camera;
        bool proResMode = false;
    };
    void resetForCameraStart();
    CameraSession openCameraSession();
    void applyVideoHDRChoice(const std::shared_ptr<platform::av::CaptureDevice>& cam);
    bool addPhotoOutput(platform::av::CaptureSession& session);
    void addMovieOutput(platform::av::CaptureSession& session);
    std::shared_ptr<platform::av::VideoDataOutput> addVideoDataOutput(platform::av::CaptureSession& session);
    void commitSessionConfiguration(platform::av::CaptureSession& session, bool videoOutput);
    void armWarmUp(bool movieMode);
    void applyVideoStabilization(platform::av::VideoDataOutput& vdo,
                                 const std::shared_ptr<platform::av::CaptureDevice>& cam);
    void prepareCameraControls(const std::shared_ptr<platform::av::CaptureDevice>& cam);
    void startSessionRunning(std::shared_ptr<platform::av::CaptureSession> newSession, bool photoOutputMode);
    // The set-up stops before the session starts: the camera screen says why.
    void cameraNotStarted(CameraNotStarted why);
    void waitForCameraAuthorization(int pollsLeft);
    void leaveCameraForAuthorization();
    void warmUpSteps(const platform::av::SampleBufferRef& sb, double cycleMs, bool armed);
    void endOfWarmUp();
    void applyRunLimitAfterIntelligentStartup();
    void readyBlock();
    void allocateRgbBuffer(const platform::av::SampleBufferRef& firstFrame);
    void freeRgbBuffer();
    // Posts `f` to the main queue; it does not run once the engine is gone.
    void onMain(std::function<void(CaptureEngine&)> f);
    void settlePause();
    void stopSession(bool detach);
    std::shared_ptr<ByteBuffer> takeSlotBuffer(std::size_t bytes, bool mayAllocate);

    CaptureHost& host_;
    Options options_;
    CaptureEvents events_;
    platform::UserDefaults& defaults_;
    std::shared_ptr<CaptureState> state_;
    platform::dispatch::Context context_;
    CaptureRunSteps defaultSteps_;
    std::atomic<CaptureRunSteps*> steps_;
    std::atomic<PhotoOutputSteps*> photoSteps_{nullptr};
    platform::dispatch::Timer nextPrimeThePumpCycleTimer_;
    platform::dispatch::Timer authorizationTimer_;
    platform::dispatch::Timer stallMonitorTimer_;
    mutable std::mutex frameTimesMutex_;
    std::vector<double> frameTimes_;
    std::vector<double> frameCpuTimes_;  // frameTimesMutex_
};

}  // namespace vd
