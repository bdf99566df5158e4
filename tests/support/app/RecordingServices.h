// Stand-ins for the subsystems behind the shell's ports: each records the
// calls it receives (thread-safe) and answers with settable values, so that
// the tests see what the shell asked for.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/Services.h"

namespace vd {

// One string per call, with any logged arguments after a space, as in "presentThumbnailMakerAC 2".
// count() depends on that form: asked for the bare name it finds the call for any row, asked for
// "presentThumbnailMakerAC 2" it finds row 2 but not row 21, since the match must end there or go
// on with a space.
class CallLog {
  public:
    void add(std::string call);
    // Returns a copy, so a test can walk through the result while other threads go on adding
    // calls.
    std::vector<std::string> calls() const;
    // Calls equal to `call`, or starting with it followed by a space.
    size_t count(std::string_view call) const;
    void clear();

  private:
    // Mutable because calls() and count() are const and still have to lock. A mutex can be neither
    // copied nor moved, so the same holds for CallLog and for each class here that has one as a
    // member: pass those by reference or pointer.
    mutable std::mutex mu_;
    std::vector<std::string> calls_;
};

class RecordingCaptureEngine : public CaptureEngineServices {
  public:
    // Public, so a test reads and clears it directly. It has a mutex of its own, separate from mu_
    // below.
    CallLog log;
    void setActivity(const CaptureRunState& a);

    // Answers by value: the caller holds a snapshot that a later setActivity() does not change
    // under it.
    CaptureRunState captureActivity() const override;
    void stopWarmUp() override;
    void clearRunAndPerformanceFlags() override;
    void stopCaptureSession() override;
    void cleanupPrimeThePumpObjects(bool keepFirstTen) override;
    std::optional<platform::Array> readInitCaptureRunInfoFromUserDefaults() override;
    bool supportsHEIC() override;
    void removeVizodCameraStartButton() override;
    void setupCamera(SetupCameraCaller callerCode) override;
    void leaveTheCameraForHome() override;
    void leaveTheCameraForPlayer(std::function<void()> openPlayer) override;
    void setupCameraForNextCaptureRun() override;
    void clearPrimeThePumpAndEnableVizodCapture() override;
    void stopAppleCameraFrameworkBugMonitor() override;
    std::optional<std::filesystem::path> pathToVududadorOubDir() const override;
    void restartCameraFailSafeCountdown() override;

    // Takes an optional so that a test can also go back to having no directory, which is a
    // different answer from an empty path.
    void setPathToVududadorOubDir(std::optional<std::filesystem::path> p);
    // Runs when the camera is left, before what comes next (the real camera
    // rebuilds the home screen and, for home, puts the home screen's swipes on).
    std::function<void()> onLeave;

  private:
    mutable std::mutex mu_;
    CaptureRunState activity_;
    // Holds no value at first, so a test that needs a directory has to set one.
    std::optional<std::filesystem::path> lastSetDir_;
};

class RecordingCameraScreen : public CameraScreenServices {
  public:
    CallLog log;
    // The two statuses and the volume are atomics, so a test can change them while another thread
    // reads them, without taking mu_. Each is independent: changing two of them is not one step
    // for a reader.
    std::atomic<AuthorizationStatus> videoStatus{AuthorizationStatus::Authorized};
    std::atomic<AuthorizationStatus> audioStatus{AuthorizationStatus::Authorized};
    std::atomic<float> outputVolume{0.5f};

    AuthorizationStatus videoAuthorizationStatus() override;
    AuthorizationStatus audioAuthorizationStatus() override;
    // The request stays open until answerAccessRequest() delivers the user's choice, which lets a
    // test look at the shell between the question and the tap.
    void requestAccessForVideo(std::function<void(bool granted)> answer) override;
    float configAmbientAudioSession() override;
    void restartTheAudioSessionFromTheAppDelegate() override;
    Flags cameraScreenFlags() const override;
    void takeTheWayIntoTheCamera() override { log.add("takeTheWayIntoTheCamera"); }
    // Both arguments are dropped and the log gets the bare name, so a test can count these calls
    // but cannot tell from the log which codes came with them.
    void triggerCameraAtStartup(std::int32_t, std::int32_t) override { log.add("triggerCameraAtStartup"); }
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

    void setFlags(const Flags& f);

    // Gives the pending access request its answer (as the user's tap would);
    // false when no request is pending.
    bool answerAccessRequest(bool granted);

  private:
    mutable std::mutex mu_;
    // Room for one request: the answer of the access request that is still open.
    std::function<void(bool)> pendingAnswer_;
    Flags flags_;
};

// Unlike the fakes above, this one has no mutex for its own values. Only the log may be used from
// other threads; the plain fields, the offset included, belong to the main thread.
class RecordingHomeScreen : public HomeScreenServices {
  public:
    CallLog log;
    void configP3LabelTags() override;
    void processDocsDir(int mode, std::int32_t offset) override;
    void configMainToolbar() override;
    void invalidateGuidedTourTimer() override;
    void configRow(int n) override;
    void configOrientationLabels() override;
    void removeOrientationLabels() override;
    void reCenterMain() override;
    // Hands out whatever the test put into hdr2Label, which is null until then, and leaves no line
    // in the log.
    platform::ui::ViewPtr hdr2ForTheImageButtonsLabel() override { return hdr2Label; }
    void resetThumbwheelForTransition() override;
    void setCustomNavThumbwheelUpdate() override;
    void cleanupRowObjects() override;
    // Queries such as this one are not logged, so the number of times the shell asks does not
    // disturb a test that compares the whole log.
    bool lockoutDueToEditRows() const override { return editRows; }
    void enEditButtonAction(int unused) override;
    void editDoneButtonAction(int unused) override;
    std::filesystem::path pathToSubDir(int row) const override;
    std::string nameOfSubDirForSet1() const override;
    void cleanupImageButtons() override;
    void removeImageButton1Label() override;
    void setImageButtonsLoadedWithVududadoro(bool loaded) override;
    // Stored but not logged: to check that the shell set an offset, read it back through
    // blPtrOffset(), not through the log.
    void setBlPtrOffset(std::int32_t offset) override { offset_ = offset; }
    std::int32_t blPtrOffset() const override { return offset_; }
    void removeMainToolbar() override;
    void removeHomeViewsForCamera() override;

    // Main thread only (the home screen lives there).
    platform::ui::ViewPtr hdr2Label;
    bool editRows = false;
    // Five elements for four rows, so that a row number is the index itself: row 4 is rowPaths[4]
    // and element 0 is spare. The paths start out empty.
    std::filesystem::path rowPaths[5];  // 1..4
    std::string set1Name;

  private:
    std::int32_t offset_ = 0;
};

class RecordingVideoMaker : public VideoMakerServices {
  public:
    // Atomic, since videoMakerIsActive() reads it without a lock, on whichever thread asks.
    std::atomic<bool> active{false};
    CallLog log;
    bool videoMakerIsActive() const override { return active; }
    void setVideoMakerExitEarly() override;
    void cleanupVizodVideoMaker(std::int32_t mode) override;
    void removeVideoMakerBackingView() override;
    void vizodVideoMakerButtonAction() override { log.add("vizodVideoMakerButtonAction"); }
    // The row goes into the line: row 2 gives "presentThumbnailMakerAC 2". Keep the single space
    // before it, or log.count("presentThumbnailMakerAC") no longer finds the call.
    void presentThumbnailMakerAC(int row) override { log.add("presentThumbnailMakerAC " + std::to_string(row)); }
};

class RecordingShare : public ShareServices {
  public:
    CallLog log;
    void processZltxRxFiles(const std::filesystem::path& receiveDir) override;
    void openFile(const std::filesystem::path& file, bool zltxDecoderEn) override;
    void configShareSupportv3(int row) override;
    void setupArraysForAirDropByDate(const std::vector<std::filesystem::path>& firstPhotos,
                                     const std::vector<std::filesystem::path>& dayAudio) override;
    void removeAirDropByDateWithZltxView() override;
};

class RecordingMenu : public MenuServices {
  public:
    void setUserOkTimestamp(std::optional<double> t);
    std::optional<double> userOkTimestamp() const override;
    void cleanupInAppSettingsDialog() override;
    void menuButtonAction() override { log.add("menuButtonAction"); }
    void presentRatingsRequestAC() override { log.add("presentRatingsRequestAC"); }
    CallLog log;

  private:
    mutable std::mutex mu_;
    // No value until one is set, which a reader can tell apart from a timestamp of 0.0.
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

class RecordingPlayer : public PlayerServices {
  public:
    CallLog log;
    // Main thread only.
    bool open = false;
    // Null until the test assigns a view; displayView() passes it on as it is, whatever `open`
    // says.
    platform::ui::ViewPtr view;
    std::string playing;
    // The lockout and the open player are one state here: setting `open` to true is all a test
    // needs to make the shell see the lockout.
    bool lockoutDueToDisplayVC() const override { return open; }
    void startDisplayVC(std::int32_t unused, const std::string& nameOfSubDir) override;
    platform::ui::ViewPtr displayView() override { return view; }
    std::string nameOfSubDir() const override { return playing; }
    void playerViewDidChangeSize() override;
};

class RecordingManagers : public ManagerServices {
  public:
    CallLog log;
    bool rawDngOpen = false;  // main thread only
    void presentManageRawDngAC() override;
    void presentManageRgbPhotosAC() override;
    bool rawDngManagerIsOpen() const override { return rawDngOpen; }
    void transitionBackToHomeFromRawDngManager() override;
};

class RecordingMultiView : public MultiViewServices {
  public:
    CallLog log;
    // Atomic, unlike rawDngOpen above, so it may be read or changed away from the main thread.
    std::atomic<bool> presented{false};
    bool multiViewCaptureViewIsPresented() const override { return presented; }
    void clearForTransition() override;
    void configMultiViewControllerView(std::int32_t mode) override;
    void presentMultiViewCaptureSettingsDialog() override;
};

class RecordingNavigation : public NavigationServices {
  public:
    CallLog log;
    void configSwipeGestureRecognizers(ViewIndex viewIndex) override;
    void cameraSwipeRight() override;
};

}  // namespace vd
