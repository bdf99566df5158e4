// A stand-in for the central controller and the capture engine, for tests,
// screenshots and a camera screen without an engine: a headless window of the
// device's screen with a root view and the home scroll view, the device's
// model table and probes, and a record of every call ("setupCamera 0",
// "vizodCameraStartButtonAction", ...). Main thread, except outputVolume and
// the engine's hold flag, which any thread may use.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "camera/screen/CameraScreenHost.h"
#include "platform/foundation/Device.h"
#include "platform/ui/Window.h"

namespace vd {

// One object plays both roles, so calls to the screen's host and to the engine link land in a
// single list and a test can check their order relative to each other. Plain queries answer from
// the public fields and add no line.
class RecordingCameraHost : public CameraScreenHost, public CameraEngineLink {
  public:
    explicit RecordingCameraHost(const platform::DeviceProfile& profile);
    ~RecordingCameraHost() override;

    // ---- CameraScreenHost
    std::shared_ptr<platform::ui::ScrollView> containerView2() override { return containerView2_; }
    platform::ui::ViewPtr containerView() override { return containerView_; }
    // Valid for the host's whole life, since the constructor creates root_ and nothing replaces
    // it.
    platform::ui::ViewController& presenter() override { return *root_; }
    const DeviceModelTable& deviceModelTable() const override { return table_; }
    const CameraCapabilityFlags& cameraCapabilityFlags() const override { return flags_; }
    std::int64_t getInterfaceOrientation() override { return orientation; }
    bool cameraUseIsAuthorized() const override { return cameraAuthorized; }
    bool lockoutDueToDisplayVC() const override { return lockout; }
    bool supportsHwHevcEncoding() const override { return hevc; }
    bool deleteAllJpegHeicPhotos() const override { return deleteAll; }
    // Answers without a log line, unlike checkFlashStorage() of RecordingCaptureHost.
    std::uint64_t checkFlashStorage() override { return freeFlashMB; }
    void removeMainToolbar() override { add("removeMainToolbar"); }
    void configMainToolbar() override { add("configMainToolbar"); }
    void removeHomeSwipes() override { add("removeHomeSwipes"); }
    void configSwipeGestureRecognizers(ViewIndex viewIndex) override;
    void cameraSwipeRight() override { add("cameraSwipeRight"); }
    // Logged under a shorter name than the method's. contains() and count() compare whole lines,
    // so look for "checkForDeleteAll".
    void checkForDeleteAllSettingsChangeFromTheAppDelegate() override { add("checkForDeleteAll"); }
    void configMultiViewControllerView(std::int32_t mode) override;
    void presentRawCameraSettingsDialog() override { add("presentRawCameraSettingsDialog"); }
    // The argument is not logged, so calls with different values give the same line.
    void configForMvcNetworking(std::int32_t) override { add("configForMvcNetworking"); }
    bool mvcMasterEn() const override { return mvcMaster; }
    // Neither logged nor acted on, so a test cannot observe this call.
    void dismissWaitingForMvcMasterAC() override {}
    void configExposureDurationIndicator() override { add("configExposureDurationIndicator"); }
    void configCameraMvcButton() override { add("configCameraMvcButton"); }
    bool microphoneUseIsAuthorized() const override { return micAuthorized; }
    bool microphoneUseIsDenied() const override { return micDenied; }
    void requestAccessForMicrophone(std::function<void(bool)> answer) override;
    // A copy of `mic`, including the data source that the last successful configForAudioCapture()
    // selected.
    MicrophoneFacts microphoneFacts() const override { return mic; }
    bool configForAudioCapture(std::int32_t mode) override;
    // Reads the same atomic that the window's volume buttons move, so a simulated press shows up
    // here at once.
    float outputVolume() const override { return volume.load(); }
    void activateAudioSession(std::int32_t categoryMode) override;

    // ---- CameraEngineLink
    void setupCamera(SetupCameraCaller callerCode, const CaptureChoices& choices) override;
    // Only logged. Neither this nor the abort and cancel calls touch `run`, so a test that needs a
    // run in progress has to set that field itself.
    void vizodCameraStartButtonAction() override { add("vizodCameraStartButtonAction"); }
    void triggerDelayedCapture() override { add("triggerDelayedCapture"); }
    // Changes the flag without a log line; check it through proCaptureDisabledCaptureEn().
    void setProCaptureDisabledCaptureEn(bool held) override { hold_.store(held); }
    bool proCaptureDisabledCaptureEn() const override { return hold_.load(); }
    void abortVizodCaptureRun() override { add("abortVizodCaptureRun"); }
    void vizodCameraCancelButtonAction() override { add("vizodCameraCancelButtonAction"); }
    CaptureRunState runState() const override { return run; }
    std::pair<std::int32_t, std::int32_t> setVizodCaptureRunLimitv2(std::int32_t mode) override;
    void stopCaptureSession() override { add("stopCaptureSession"); }
    bool hasTorch() const override { return torch; }
    bool setTorchModeOnWithLevel(float level) override;
    bool setTorchModeOff() override;
    std::int32_t activeVideoStabilizationMode() const override { return stabilizationMode; }
    void stopFrameStallMonitor() override { add("stopFrameStallMonitor"); }
    void resetVolumeShutter(float v, bool endHold) override {
        // Two different lines, and since lookups compare whole lines, count("resetVolumeShutter")
        // leaves out the calls that ended a hold. The value `v` is not logged, and `volume` stays
        // as it was.
        add(endHold ? "resetVolumeShutter ending the hold" : "resetVolumeShutter");
        (void)v;
    }

    // ---- the stand-in's settings and record
    platform::ui::Window& window() { return *window_; }
    std::int64_t orientation = 1;
    // The defaults describe a device where everything is permitted and nothing is locked out; a
    // test changes just the fact it is about.
    bool cameraAuthorized = true, lockout = false, hevc = true, deleteAll = false, mvcMaster = false,
         micAuthorized = true, micDenied = false, headset = false, torch = true;
    std::uint64_t freeFlashMB = 100000;
    // The constructor fills this in from the device profile, so change it after construction.
    MicrophoneFacts mic;
    CaptureRunState run;
    // Atomic because outputVolume() may be called from any thread, while a volume button or the
    // test changes it.
    std::atomic<float> volume{0.5f};
    std::int32_t stabilizationMode = 1;
    // The level of the last accepted torch call. A refused call, with `torch` false, does not
    // reset it.
    float torchLevel = 0;  // 0 off
    // What the latest setupCamera() was given. Its log line carries only the caller code, so the
    // choices have to be checked here, and an earlier call's choices are overwritten.
    CaptureChoices lastChoices;
    // A pending microphone request's answer (nullptr when none is open).
    std::function<void(bool)> pendingMicrophoneAnswer;

    std::vector<std::string> calls() const;
    bool contains(const std::string& line) const;
    int count(const std::string& line) const;
    void clear();
    void add(std::string line);

  private:
    DeviceModelTable table_;
    CameraCapabilityFlags flags_;
    // Its volume handler captures `this`, so the window must not outlive the host; sole ownership
    // here ensures that.
    std::unique_ptr<platform::ui::Window> window_;
    std::shared_ptr<platform::ui::ViewController> root_;
    platform::ui::ViewPtr containerView_;
    std::shared_ptr<platform::ui::ScrollView> containerView2_;
    std::atomic<bool> hold_{false};
    // Guards calls_ alone. The public settings above are plain fields for the main thread, apart
    // from the atomic volume.
    mutable std::mutex mu_;
    std::vector<std::string> calls_;
};

}  // namespace vd
