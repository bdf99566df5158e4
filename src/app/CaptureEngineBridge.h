// The capture engine and its capture run behind a narrow face for the
// controller's camera; the engine's own headers stay in CaptureEngineBridge.cpp.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "camera/screen/CameraScreenHost.h"
#include "capture/CaptureHost.h"
#include "capture/CaptureState.h"
#include "platform/av/CaptureSession.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Value.h"

namespace vd {
class PhotoFiles;

class CaptureEngine;
class CaptureRunner;
class CaptureRunServices;
class RunAudioSource;

class CaptureEngineBridge {
  public:
    // The camera choices and device facts a camera start reads.
    struct Settings {
        // Format probes of the launch.
        bool k8Mpx30IsSupportedOnTheBackWideCam = false, k12Mpx30IsSupportedOnTheBackWideCam = false,
             k8Mpx30IsSupportedOnTheFrontCam = false, k12Mpx30IsSupportedOnTheFrontCam = false,
             k4K30IsSupportedOnTheFrontCam = false, k4K60IsSupportedOnTheFrontCam = false,
             k4K60IsSupportedOnTheBackWideCam = false, k4K60IsSupportedOnTheBackTeleCam = false;
        std::int32_t phyMemInMB = 8192;
        bool iPhoneX = false;
        bool applicationIsActive = false;
        bool cameraUseIsAuthorized = false;
        bool benchmarkModeEn = false;
        std::int32_t benchmarkModeSegMode = 0;
        bool supportsVideoHDR = false;
        std::int32_t cameraShutterCaptureDelay = 0;
        std::int32_t numOfCameraBackToBackCaptureRuns = 0;
        bool customB2BEn = false;
        // The camera screen's choices.
        CameraSettings choices;
    };

    // `defaults`: the settings store of the application instance.
    CaptureEngineBridge(CaptureHost& host, platform::UserDefaults& defaults);
    ~CaptureEngineBridge();
    CaptureEngineBridge(const CaptureEngineBridge&) = delete;
    CaptureEngineBridge& operator=(const CaptureEngineBridge&) = delete;

    // The capture run, writing sets into `documents`/"Vududadoro"; `writingEnded`
    // runs at the end of every worker (any thread). Once; before the first start.
    void makeRunner(const std::filesystem::path& documents, std::function<void(bool aborted)> writingEnded,
                    CaptureRunServices* services = nullptr, RunAudioSource* audio = nullptr);
    // The photo writing's file operations for the runs that start from now on (tests: a
    // disk that fills up or a write held back); none: the real file system.
    void setPhotoFiles(PhotoFiles* files);
    bool hasRunner() const { return runner_ != nullptr; }

    void apply(const Settings& s);
    void setupCamera(SetupCameraCaller callerCode);
    void setupCameraForNextCaptureRun();
    void stopCaptureSession();
    void cleanupPrimeThePumpObjects(bool keepFirstTen);
    std::optional<platform::Array> readInitCaptureRunInfoFromUserDefaults() const;
    // {userDefinedVizodCaptureLimit, customPrimeThePumpThreshold} after the large-limit table.
    std::pair<std::int32_t, std::int32_t> setVizodCaptureRunLimitv2(std::int32_t mode);

    // The run (main thread).
    void vizodCameraStartButtonAction();
    void triggerDelayedCapture();
    void setProCaptureDisabledCaptureEn(bool held);
    void abortVizodCaptureRun();
    void exitTheCamera(std::int32_t code);
    void vizodCameraCancelButtonAction();
    std::int64_t runsWritten() const;
    bool waitForRunsWritten(std::int64_t count, double realSeconds) const;

    // Flags the controller sets.
    void stopWarmUp();
    void clearRunAndPerformanceFlags();
    void clearPrimeThePumpAndEnableVizodCapture();
    void stopFrameStallMonitor();
    void updateNumOfPhotosPerVududadorOtatus(std::int32_t mode);
    void restartCameraFailSafeCountdown();

    // What the engine publishes: the run's state (any thread) and its events (main thread).
    CaptureRunState snapshot() const;
    CaptureEvents& events();
    // The engine's shared state, for the frame tap's per-frame counters (no lock).
    const CaptureState& state() const;

    // The capture device.
    bool hasTorch() const;
    bool setTorchModeOnWithLevel(float level);
    bool setTorchModeOff();
    bool torchIsOn() const;
    bool exposureModeIsCustom() const;
    std::int32_t activeVideoStabilizationMode() const;  // 99: no video output

    // The video output of the current session (nullptr when none) and the
    // engine as the output's delegate.
    std::shared_ptr<platform::av::VideoDataOutput> videoDataOutput() const;
    platform::av::VideoDataOutputDelegate& frameHandler();
    std::shared_ptr<platform::av::CaptureSession> captureSession() const;
    // The capture device of the current session (nullptr when none).
    std::shared_ptr<platform::av::CaptureDevice> device() const;
    // The engine's part of a memory warning: the run being written leaves its watermark off.
    void didReceiveMemoryWarning();

  private:
    std::unique_ptr<CaptureEngine> engine_;
    std::unique_ptr<CaptureRunner> runner_;
};

}  // namespace vd
