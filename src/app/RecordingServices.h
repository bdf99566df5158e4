// Stand-ins for the other subsystems: each records the calls it receives
// (thread-safe) and answers with settable values. The central controller
// uses them until a subsystem plugs in its own implementation, and the tests
// use them to see what the shell asked for.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/Services.h"

namespace vd {

class CallLog {
  public:
    void add(std::string call);
    std::vector<std::string> calls() const;
    // Calls equal to `call`, or starting with it followed by a space.
    size_t count(std::string_view call) const;
    void clear();

  private:
    mutable std::mutex mu_;
    std::vector<std::string> calls_;
};

class RecordingCaptureEngine : public CaptureEngineServices {
  public:
    CallLog log;
    void setActivity(const CaptureActivity& a);

    CaptureActivity captureActivity() const override;
    void stopWarmUp() override;
    void clearRunAndPerformanceFlags() override;
    void stopCaptureSession() override;
    void cleanupPrimeThePumpObjects(bool keepFirstTen) override;
    std::optional<platform::Array> readInitCaptureRunInfoFromUserDefaults() override;
    bool supportsHEIC() override;
    void removeVizodCameraStartButton() override;

  private:
    mutable std::mutex mu_;
    CaptureActivity activity_;
};

class RecordingCameraScreen : public CameraScreenServices {
  public:
    CallLog log;
    std::atomic<AuthorizationStatus> videoStatus{AuthorizationStatus::Authorized};
    std::atomic<AuthorizationStatus> audioStatus{AuthorizationStatus::Authorized};
    std::atomic<float> outputVolume{0.5f};

    AuthorizationStatus videoAuthorizationStatus() override;
    AuthorizationStatus audioAuthorizationStatus() override;
    void requestAccessForVideo(std::function<void(bool granted)> answer) override;
    float configAmbientAudioSession() override;
    void restartTheAudioSessionFromTheAppDelegate() override;

    // Gives the pending access request its answer (as the user's tap would);
    // false when no request is pending.
    bool answerAccessRequest(bool granted);

  private:
    std::mutex mu_;
    std::function<void(bool)> pendingAnswer_;
};

class RecordingHomeScreen : public HomeScreenServices {
  public:
    CallLog log;
    void configP3LabelTags() override;
    void processDocsDir(int mode, std::int32_t offset) override;
    void configMainToolbar() override;
    void invalidateGuidedTourTimer() override;
};

class RecordingVideoMaker : public VideoMakerServices {
  public:
    std::atomic<bool> active{false};
    bool videoMakerIsActive() const override { return active; }
};

class RecordingReceive : public ReceiveServices {
  public:
    CallLog log;
    void processZltxRxFiles(const std::filesystem::path& receiveDir) override;
};

class RecordingMenu : public MenuServices {
  public:
    void setUserOkTimestamp(std::optional<double> t);
    std::optional<double> userOkTimestamp() const override;

  private:
    mutable std::mutex mu_;
    std::optional<double> userOk_;
};

class RecordingDiagnostics : public DiagnosticsServices {
  public:
    CallLog log;
    void updateBenchmarkModeTimingInfo(std::int32_t kind, double cycleTime) override;
};

class RecordingSetStore : public SetStoreServices {
  public:
    CallLog log;
    void deleteOneOrAllVududadoroInDocsDir(int mode, std::int32_t setNum,
                                           const std::filesystem::path& dir) override;
    void checkForDeleteAllSettingsChangeFromTheAppDelegate() override;
};

class RecordingNavigation : public NavigationServices {
  public:
    CallLog log;
    void configSwipeGestureRecognizers(std::int32_t viewIndex) override;
    void cameraSwipeRight() override;
};

}  // namespace vd
