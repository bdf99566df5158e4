#include "app/ContainerCamera.h"

#include <cstdio>
#include <cstdlib>

#include "app/ContainerVC.h"
#include "common/Palette.h"
#include "camera/BackWide2xMode.h"
#include "platform/av/AudioSession.h"
#include "platform/av/CaptureDevice.h"
#include "platform/foundation/Log.h"
#include "store/SetLists.h"

namespace vd {
namespace ui = platform::ui;
namespace av = platform::av;

namespace {

void notAvailable(const char* what) {
    VD_LOG(platform::log::kLogApp, Warning, "%s is not available in this build", what);
}

void takeOff(const ui::ViewPtr& v) {
    if (v) v->removeFromSuperview();
}

CameraColors paletteCameraColors() {
    CameraColors c;
    c.customColorAppIcon = CustomColors::customColorAppIcon();
    c.customColorBorders = CustomColors::customColorBorders();
    c.customColorDarkModeDark = CustomColors::customColorDarkModeDark();
    c.customColorDarkModeLight = CustomColors::customColorDarkModeLight();
    c.customColorDarkModeLighter = CustomColors::customColorDarkModeLighter();
    c.customColorText = CustomColors::customColorText();
    c.customColorTextLight = CustomColors::customColorTextLight();
    c.customColorSilver = CustomColors::customColorSilver();
    c.customColorDuVo = CustomColors::customColorDuVo();
    c.customColorVizodAlbums = CustomColors::customColorVizodAlbums();
    const SegmentTitleAttributes a0 = getUserInterfaceAttributes(0), a1 = getUserInterfaceAttributes(1);
    c.segmentNormal = {a0.font, a0.foregroundColor};
    c.segmentSelected = {a1.font, a1.foregroundColor};
    return c;
}

AuthorizationStatus statusOf(av::AuthorizationStatus s) {
    return static_cast<AuthorizationStatus>(static_cast<int>(s));
}

}  // namespace

// ---------------------------------------------------------------- the camera screen's host: the controller

class ContainerCamera::ScreenHost : public CameraScreenHost {
  public:
    explicit ScreenHost(ContainerCamera& c) : c_(c), colors_(paletteCameraColors()) {}

    std::shared_ptr<ui::ScrollView> containerView2() override {
        if (c_.alive() && vc().root.containerView2) return vc().root.containerView2;
        // Views laid on a controller that is gone land on a container no one shows.
        if (!orphan_) orphan_ = std::make_shared<ui::ScrollView>(ui::Rect(0, 0, 1, 1));
        return orphan_;
    }
    ui::ViewPtr containerView() override { return c_.alive() ? vc().view() : nullptr; }
    ui::ViewController& presenter() override {
        if (c_.alive())
            if (auto p = vc().viewController()) return *p;
        if (!orphanPresenter_) orphanPresenter_ = std::make_shared<ui::ViewController>();
        return *orphanPresenter_;
    }
    const DeviceModelTable& deviceModelTable() const override { return c_.vc_.deviceModelTable; }
    const CameraCapabilityFlags& cameraCapabilityFlags() const override {
        return c_.vc_.cameraCapabilityFlags;
    }
    const CameraColors& colors() const override { return colors_; }
    std::int64_t getInterfaceOrientation() override {
        return c_.alive() ? vc().getInterfaceOrientation() : 1;
    }
    bool cameraUseIsAuthorized() const override {
        return c_.alive() && c_.vc_.lifecycle.cameraUseIsAuthorized;
    }
    bool lockoutDueToDisplayVC() const override {
        return c_.alive() && c_.ports_.player->lockoutDueToDisplayVC();
    }
    bool supportsHwHevcEncoding() const override { return c_.vc_.lifecycle.supportsHwHevcEncoding; }
    bool deleteAllJpegHeicPhotos() const override {
        return c_.vc_.userSettings().get(settings::kDeleteAllJpegHeicPhotos);
    }
    std::uint64_t checkFlashStorage() override { return c_.alive() ? vc().checkFlashStorage() : 0; }

    void removeMainToolbar() override {
        if (c_.alive()) c_.ports_.toolbar->removeMainToolbar();
    }
    void configMainToolbar() override {
        if (c_.alive()) c_.ports_.toolbar->configMainToolbar();
    }
    void removeHomeSwipes() override {
        if (c_.alive()) vc().removeHomeSwipes();
    }
    void configSwipeGestureRecognizers(ViewIndex viewIndex) override {
        if (c_.alive()) vc().configSwipeGestureRecognizers(viewIndex);
    }
    // The camera screen has left the camera (the run's teardown and the home
    // rebuild are done): the home screen's swipes.
    void cameraSwipeRight() override {
        if (c_.alive()) vc().configSwipeGestureRecognizers(ViewIndex::home);
    }
    void updateUI(UpdateUIMode mode) override {
        if (c_.alive()) vc().updateUI(mode);
    }
    void checkForDeleteAllSettingsChangeFromTheAppDelegate() override {
        if (c_.alive()) vc().checkForDeleteAllSettingsChangeFromTheAppDelegate();
    }

    void configMultiViewControllerView(std::int32_t mode) override {
        if (c_.alive()) c_.ports_.multiview->configMultiViewControllerView(mode);
    }
    void presentRawCameraSettingsDialog() override {
        if (c_.alive()) vc().presentFeatureNotAvailableAC("The photo-output camera");
    }
    void configForMvcNetworking(std::int32_t) override { notAvailable("multi-view networking"); }
    bool mvcMasterEn() const override { return c_.vc_.settings.mvcMasterEn; }
    bool mvcNetworkingSwitchEn() const override { return c_.vc_.settings.mvcNetworkingSwitchEn; }
    bool mvcCCReady() const override { return false; }
    void dismissWaitingForMvcMasterAC() override {}
    void configExposureDurationIndicator() override {}
    void configCameraMvcButton() override {}

    bool microphoneUseIsAuthorized() const override {
        return av::AudioSession::shared().recordPermission() == av::RecordPermission::Granted;
    }
    bool microphoneUseIsDenied() const override {
        return av::AudioSession::shared().recordPermission() == av::RecordPermission::Denied;
    }
    void requestAccessForMicrophone(std::function<void(bool granted)> answer) override {
        std::weak_ptr<void> alive = c_.alive_;
        av::AudioSession::shared().requestRecordPermission([alive, answer](bool granted) {
            platform::dispatch::mainAsync([alive, answer, granted] {
                if (alive.lock() && answer) answer(granted);
            });
        });
    }
    MicrophoneFacts microphoneFacts() const override {
        // What the audio session reports of the device's microphones.
        auto& session = av::AudioSession::shared();
        MicrophoneFacts f;
        for (const auto& port : session.availableInputs()) {
            if (port.portType == av::kPortHeadsetMic) f.headsetInput = true;
            if (port.portType != av::kPortBuiltInMic) continue;
            for (const auto& d : port.dataSources) {
                f.hasFront = f.hasFront || d == "Front";
                f.hasBack = f.hasBack || d == "Back";
                f.hasBottom = f.hasBottom || d == "Bottom";
            }
        }
        f.currentDataSource = session.preferredDataSource();
        if (f.currentDataSource.empty())
            f.currentDataSource = f.hasBack ? "Back" : f.hasBottom ? "Bottom" : f.hasFront ? "Front" : "";
        f.polarPattern = session.builtInPolarPattern();
        f.sampleRate = session.sampleRate();
        return f;
    }
    // The run's audio path is not part of this build: runs are captured without sound.
    bool configForAudioCapture(std::int32_t) override { return false; }

    float outputVolume() const override { return av::AudioSession::shared().outputVolume(); }
    void activateAudioSession(std::int32_t categoryMode) override {
        auto& a = av::AudioSession::shared();
        a.setCategory(categoryMode == 1   ? av::AudioSessionCategory::Record
                      : categoryMode == 2 ? av::AudioSessionCategory::Playback
                                          : av::AudioSessionCategory::Ambient);
        a.setActive(true);
    }

  private:
    ContainerVC& vc() { return c_.vc_; }
    ContainerCamera& c_;
    CameraColors colors_;
    std::shared_ptr<ui::ScrollView> orphan_;
    std::shared_ptr<ui::ViewController> orphanPresenter_;
};

// ---------------------------------------------------------------- the camera screen's engine: the engine and
// its run

class ContainerCamera::EngineLink : public CameraEngineLink {
  public:
    explicit EngineLink(ContainerCamera& c) : c_(c) {}

    void setupCamera(SetupCameraCaller callerCode, const CameraSettings& settings) override {
        if (!c_.alive()) return;
        // The shutter delay and back-to-back runs as the settings hold them now.
        if (c_.screen_) c_.screen_->readDelaySettings();
        c_.applySettings(settings);
        c_.engine().setupCamera(callerCode);
    }
    void vizodCameraStartButtonAction() override { c_.engine().vizodCameraStartButtonAction(); }
    void triggerDelayedCapture() override { c_.engine().triggerDelayedCapture(); }
    void setProCaptureDisabledCaptureEn(bool held) override {
        c_.engine().setProCaptureDisabledCaptureEn(held);
    }
    bool proCaptureDisabledCaptureEn() const override {
        return c_.engine_->snapshot().proCaptureDisabledCaptureEn;
    }
    void abortVizodCaptureRun() override { c_.engine().abortVizodCaptureRun(); }
    void vizodCameraCancelButtonAction() override { c_.engine().vizodCameraCancelButtonAction(); }
    CaptureRunState runState() const override { return c_.engine_->snapshot(); }
    std::pair<std::int32_t, std::int32_t> setVizodCaptureRunLimitv2(std::int32_t mode) override {
        return c_.engine_->setVizodCaptureRunLimitv2(mode);
    }
    void stopCaptureSession() override { c_.engine_->stopCaptureSession(); }
    bool hasTorch() const override { return c_.engine_->hasTorch(); }
    bool setTorchModeOnWithLevel(float level) override { return c_.engine_->setTorchModeOnWithLevel(level); }
    bool setTorchModeOff() override { return c_.engine_->setTorchModeOff(); }
    std::int32_t activeVideoStabilizationMode() const override {
        return c_.engine_->activeVideoStabilizationMode();
    }
    void restartCameraFailSafeCountdown() override { c_.engine_->restartCameraFailSafeCountdown(); }
    void updateNumOfPhotosPerVududadorOtatus(std::int32_t mode) override {
        c_.engine_->updateNumOfPhotosPerVududadorOtatus(mode);
    }

  private:
    ContainerCamera& c_;
};

// ---------------------------------------------------------------- the engine's host: the camera screen and
// the controller

class ContainerCamera::EngineHost : public CaptureHost {
  public:
    explicit EngineHost(ContainerCamera& c) : c_(c) {}

    // The engine leaves the camera (too little memory or storage, the fail-safe, ...).
    void cameraSwipeRight() override {
        if (c_.alive()) c_.screen().cameraSwipeRight();
    }
    void exitTheCamera(std::int32_t code) override {
        c_.engine().exitTheCamera(code);
        if (c_.screen_) c_.screen_->exitTheCamera();
    }
    void updateUI(UpdateUIMode mode) override {
        if (c_.alive()) c_.vc_.updateUI(mode);
    }
    void vizodCameraStartButtonAction() override { c_.engine().vizodCameraStartButtonAction(); }
    bool shutterDelayStep() override { return c_.alive() && c_.screen_ && c_.screen_->shutterDelayStep(); }
    void configSwipeGestureRecognizers(ViewIndex viewIndex) override {
        if (c_.alive()) c_.vc_.configSwipeGestureRecognizers(viewIndex);
    }
    std::uint64_t checkFlashStorage() override { return c_.alive() ? c_.vc_.checkFlashStorage() : 0; }
    void updateBenchmarkModeTimingInfo(std::int32_t kind, double cycleTimeMs) override {
        if (c_.alive()) c_.ports_.diagnostics->updateBenchmarkModeTimingInfo(kind, cycleTimeMs);
    }
    void writeBenchmarkTimingReport(std::int32_t) override {}
    MultiViewState multiViewState() const override {
        MultiViewState m;
        m.mvcMasterEn = c_.vc_.settings.mvcMasterEn;
        m.mvcSlaveEn = c_.vc_.settings.mvcSlaveEn;
        m.mvcNetworkingSwitchEn = c_.vc_.settings.mvcNetworkingSwitchEn;
        m.mvcScaleDownFactorSliderValue = c_.vc_.settings.mvcScaleDownFactorSliderValue;
        m.mvcLiveStreamEn = c_.vc_.settings.mvcLiveStreamEn.load();
        return m;
    }
    void clearMvcLiveStreamEn() override {
        if (c_.alive()) c_.vc_.settings.mvcLiveStreamEn = false;
    }
    void configBackWide2xMode() override {
        if (c_.alive()) vd::configBackWide2xMode(c_.engine().device().get());
    }
    bool livePreviewStep(const av::SampleBufferRef&) override { return false; }
    std::int64_t getInterfaceOrientation() override {
        return c_.alive() ? c_.vc_.getInterfaceOrientation() : 1;
    }
    float audioSessionOutputVolume() override { return av::AudioSession::shared().outputVolume(); }

  private:
    ContainerCamera& c_;
};

// ---------------------------------------------------------------- the frame tap

// Sits between the video output and the engine: every buffer reaches the
// camera screen's frame hook first (preview, stall monitor), every dropped
// buffer its stall monitor. Runs on the frame queue.
class ContainerCamera::FrameTap : public av::VideoDataOutputDelegate {
  public:
    explicit FrameTap(ContainerCamera& c) : c_(c) {}
    void setScreen(CameraScreen* s) { screen_.store(s); }

    void captureOutputDidOutputSampleBuffer(const av::SampleBufferRef& sb,
                                            const av::CaptureConnection& c) override {
        if (CameraScreen* screen = screen_.load()) {
            const CaptureState& s = c_.engine_->state();
            FrameArrival f;
            f.video = !sb || sb->mediaType != av::MediaType::Audio;
            f.frame = sb;
            f.primeThePump = s.primeThePump.load();
            // The hook sees the count the warm-up is about to give this frame.
            f.cameraIdleCntr = s.cameraIdleCntr.load() + (f.primeThePump ? 1 : 0);
            f.captureCntr = s.captureCntr.load();
            f.longPressCaptureCntr = s.longPressCaptureCntr.load();
            screen->captureOutputHook(f);
        }
        c_.engine_->frameHandler().captureOutputDidOutputSampleBuffer(sb, c);
    }
    void captureOutputDidDropSampleBuffer(const av::SampleBufferRef& sb,
                                          const av::CaptureConnection& c) override {
        if (CameraScreen* screen = screen_.load()) screen->captureOutputDidDropSampleBuffer();
        c_.engine_->frameHandler().captureOutputDidDropSampleBuffer(sb, c);
    }

  private:
    ContainerCamera& c_;
    std::atomic<CameraScreen*> screen_{nullptr};
};

// ---------------------------------------------------------------- construction

ContainerCamera::ContainerCamera(ContainerVC& vc, std::weak_ptr<void> alive)
    : vc_(vc),
      alive_(std::move(alive)),
      screenHost_(std::make_unique<ScreenHost>(*this)),
      link_(std::make_unique<EngineLink>(*this)),
      engineHost_(std::make_unique<EngineHost>(*this)),
      tap_(std::make_unique<FrameTap>(*this)) {
    engine_ = std::make_unique<CaptureEngineBridge>(*engineHost_, vc.userSettings().store());
    // The shell's part first: the camera screen's handlers find the way cleared.
    engine_->events().subscribe([this](const CaptureEvent& e) { shellEvent(e); });
}

ContainerCamera::~ContainerCamera() {
    // No frame may reach the camera screen once it goes.
    tap_->setScreen(nullptr);
    if (screenEvents_) engine_->events().unsubscribe(screenEvents_);
    auto out = engine_->videoDataOutput();
    engine_->stopCaptureSession();
    if (out) out->setSampleBufferDelegate(nullptr, nullptr);
    screen_.reset();
    engine_.reset();  // waits for a worker still writing
}

CaptureEngineBridge& ContainerCamera::engine() {
    if (!engine_->hasRunner() && !vc_.paths.pathToDocsDir.empty()) {
        std::weak_ptr<std::atomic<bool>> written = setWritten_;
        engine_->makeRunner(
            vc_.paths.pathToDocsDir,
            [written](bool aborted) {
                if (auto w = written.lock(); w && !aborted) w->store(true);
            },
            vc_.captureRunServices());
    }
    return *engine_;
}

CameraScreen& ContainerCamera::screen() {
    if (!screen_) {
        screen_ = std::make_unique<CameraScreen>(*screenHost_, *link_, vc_.userSettings());
        screen_->loadLaunchSettings();
        screen_->readDelaySettings();
        tap_->setScreen(screen_.get());
        // The screen presents what the engine publishes: its state at the
        // display's refresh, its events as they come.
        CameraScreen* cs = screen_.get();
        screenEvents_ = engine_->events().subscribe([cs](const CaptureEvent& e) { cs->captureEvent(e); });
        screen_->startPresenting();
    }
    return *screen_;
}

void ContainerCamera::applySettings(const CameraSettings& st) {
    CaptureEngineBridge::Settings s;
    const CameraCapabilityFlags& f = vc_.cameraCapabilityFlags;
    s.k8Mpx30IsSupportedOnTheBackWideCam = f.k8Mpx30IsSupportedOnTheBackWideCam;
    s.k12Mpx30IsSupportedOnTheBackWideCam = f.k12Mpx30IsSupportedOnTheBackWideCam;
    s.k8Mpx30IsSupportedOnTheFrontCam = f.k8Mpx30IsSupportedOnTheFrontCam;
    s.k12Mpx30IsSupportedOnTheFrontCam = f.k12Mpx30IsSupportedOnTheFrontCam;
    s.k4K30IsSupportedOnTheFrontCam = f.k4K30IsSupportedOnTheFrontCam;
    s.k4K60IsSupportedOnTheFrontCam = f.k4K60IsSupportedOnTheFrontCam;
    s.k4K60IsSupportedOnTheBackWideCam = f.k4K60IsSupportedOnTheBackWideCam;
    s.k4K60IsSupportedOnTheBackTeleCam = f.k4K60IsSupportedOnTheBackTeleCam;
    s.phyMemInMB = vc_.deviceModelTable.phyMemInMB;
    s.iPhoneX = vc_.deviceModelTable.iPhoneX;
    s.applicationIsActive = vc_.lifecycle.applicationIsActive.load();
    s.cameraUseIsAuthorized = vc_.lifecycle.cameraUseIsAuthorized.load();
    s.benchmarkModeEn = vc_.settings.benchmarkModeEn.load();
    s.benchmarkModeSegMode = vc_.settings.benchmarkModeSegMode;
    s.supportsVideoHDR = vc_.deviceModelTable.supportsVideoHDR;
    if (screen_) {
        const CameraScreenState& cs = screen_->state();
        s.cameraShutterCaptureDelay = cs.cameraShutterCaptureDelay;
        s.numOfCameraBackToBackCaptureRuns = cs.numOfCameraBackToBackCaptureRuns;
        s.customB2BEn = cs.customB2BEn;
    }
    s.choices = st;
    engine_->apply(s);
}

void ContainerCamera::tapVideoOutput() {
    // The session of this output starts after this call (on the high-priority queue).
    if (auto out = engine_->videoDataOutput())
        out->setSampleBufferDelegate(tap_.get(), out->sampleBufferCallbackQueue());
}

void ContainerCamera::leaveCamera() {
    engine().vizodCameraCancelButtonAction();
    if (screen_) screen_->exitTheCamera();
}

// ---------------------------------------------------------------- the engine's events, as the shell wires them

// The controller's part of the engine's events; the camera screen handles its own.
void ContainerCamera::shellEvent(const CaptureEvent& e) {
    if (!alive()) return;
    switch (e.kind) {
        case CaptureEventKind::cameraStarting:
            ports_.home->removeOrientationLabels();
            vc_.prepareForCamera(0);
            break;
        case CaptureEventKind::cameraOpened:
            // Every frame reaches the camera screen's hook before the engine.
            tapVideoOutput();
            break;
        case CaptureEventKind::runArmed:
            vc_.removeHomeSwipes();
            break;
        case CaptureEventKind::runWritten:
            // A run stopped while written keeps a set of its photos on disk.
            if (engine_->snapshot().photosOnDisk > 0) setWritten_->store(true);
            break;
        case CaptureEventKind::cameraLeft:
            // The home screen shows the newest sets when it comes back.
            vc_.setHomeWindowOffset(0);
            break;
        default:
            break;
    }
}

// ---------------------------------------------------------------- the controller's capture-engine service

CaptureRunState ContainerCamera::captureActivity() const {
    return engine_->snapshot();
}

void ContainerCamera::stopWarmUp() {
    engine_->stopWarmUp();
}

void ContainerCamera::clearRunAndPerformanceFlags() {
    engine_->clearRunAndPerformanceFlags();
}

void ContainerCamera::stopCaptureSession() {
    engine_->stopCaptureSession();
}

void ContainerCamera::cleanupPrimeThePumpObjects(bool keepFirstTen) {
    engine_->cleanupPrimeThePumpObjects(keepFirstTen);
}

std::optional<platform::Array> ContainerCamera::readInitCaptureRunInfoFromUserDefaults() {
    return engine_->readInitCaptureRunInfoFromUserDefaults();
}

void ContainerCamera::removeVizodCameraStartButton() {
    if (!screen_) return;
    auto& s = screen_->state();
    takeOff(s.vizodCameraStartButton);
    s.vizodCameraStartButton.reset();
    s.vizodCameraStartButtonIsPresented = false;
}

void ContainerCamera::setupCamera(SetupCameraCaller callerCode) {
    if (!alive()) return;
    CameraScreen& cs = screen();
    cs.syncFrameFlags();
    link_->setupCamera(callerCode, cs.state().settings);
}

void ContainerCamera::vizodCameraCancelButtonAction(std::int32_t) {
    if (alive()) leaveCamera();
}

void ContainerCamera::setupCameraForNextCaptureRun() {
    engine_->setupCameraForNextCaptureRun();
}

void ContainerCamera::clearPrimeThePumpAndEnableVizodCapture() {
    engine_->clearPrimeThePumpAndEnableVizodCapture();
}

void ContainerCamera::stopAppleCameraFrameworkBugMonitor() {
    engine_->stopFrameStallMonitor();
    if (screen_) screen_->stopStallMonitor();
}

std::optional<std::filesystem::path> ContainerCamera::pathToVududadorOubDir() const {
    if (!setWritten_->load()) return std::nullopt;
    const auto sets = getSortedListOfFilesInVududadoroDir(vc_.paths.pathToVududadoroDir);
    if (sets.empty()) return std::nullopt;
    return vc_.paths.pathToVududadoroDir / sets.front();
}

void ContainerCamera::restartCameraFailSafeCountdown() {
    engine_->restartCameraFailSafeCountdown();
}

// ---------------------------------------------------------------- the controller's camera-screen service

AuthorizationStatus ContainerCamera::videoAuthorizationStatus() {
    return statusOf(av::authorizationStatusForVideo());
}

AuthorizationStatus ContainerCamera::audioAuthorizationStatus() {
    switch (av::AudioSession::shared().recordPermission()) {
        case av::RecordPermission::Granted:
            return AuthorizationStatus::Authorized;
        case av::RecordPermission::Denied:
            return AuthorizationStatus::Denied;
        case av::RecordPermission::Undetermined:
            break;
    }
    return AuthorizationStatus::NotDetermined;
}

void ContainerCamera::requestAccessForVideo(std::function<void(bool granted)> answer) {
    av::requestAccessForVideo(std::move(answer));
}

float ContainerCamera::configAmbientAudioSession() {
    auto& a = av::AudioSession::shared();
    a.setCategory(av::AudioSessionCategory::Ambient);
    a.setActive(true);
    return a.outputVolume();
}

void ContainerCamera::restartTheAudioSessionFromTheAppDelegate() {
    if (screen_) screen_->restartTheAudioSessionFromTheAppDelegate();
}

CameraScreenServices::Flags ContainerCamera::cameraScreenFlags() const {
    Flags f;
    const CaptureRunState es = engine_->snapshot();
    f.cameraShutterAngle = es.cameraShutterAngle;
    f.vizodCameraUserInterfaceIsPresented = es.inTheCamera;
    if (screen_) {
        const CameraScreenState& s = screen_->state();
        f.vizodCameraUserInterfaceIsPresented =
            f.vizodCameraUserInterfaceIsPresented || s.vizodCameraUserInterfaceIsPresented;
        f.cameraSettingsDialogIsActive = s.cameraSettingsDialogIsActive;
        f.scaledDownCameraSettingsDialogIsActive = s.scaledDownCameraSettingsDialogIsActive;
        f.cameraColorMode = s.settings.cameraColorMode;
        f.cameraIntMicEn = s.settings.cameraIntMicEn;
    }
    f.exposureModeIsCustom = engine_->exposureModeIsCustom();
    f.torchIsOn = engine_->torchIsOn();
    return f;
}

bool ContainerCamera::takeTheWayIntoTheCamera() {
    if (!alive()) return true;
    screen().takeTheWayIntoTheCamera();
    return true;
}

void ContainerCamera::presentCameraSettingsDialogAC(std::int32_t code) {
    screen().presentCameraSettingsDialogAC(code);
}

void ContainerCamera::presentScaledDownCameraSettingsAC() {
    screen().presentScaledDownCameraSettingsAC();
}

void ContainerCamera::presentRawCameraSettingsDialog() {
    if (alive()) vc_.presentFeatureNotAvailableAC("The photo-output camera");
}

void ContainerCamera::updateCameraStickyVars() {
    screen().updateCameraStickyVars();
}

void ContainerCamera::configCameraUsingStickyVars() {
    screen().configCameraUsingStickyVars();
}

void ContainerCamera::setDisplayP3CaptureSticky() {
    screen().state().displayP3CaptureSticky = true;
}

void ContainerCamera::setCameraTorchOff() {
    engine_->setTorchModeOff();
}

void ContainerCamera::invalidateTorchOffAndShutterDelayTimers() {
    if (screen_) screen_->invalidateTorchOffAndShutterDelayTimers();
}

void ContainerCamera::updateCameraToSizePostRotate(ui::Size size) {
    screen().updateCameraToSizePostRotate(size);
}

ui::ViewPtr ContainerCamera::configTopShotCountdownPV() {
    screen().configTopShotCountdownPV();
    return screen().state().topShotCountdownPV;
}

void ContainerCamera::addImageStabilizationLabelToTheCameraUI() {
    screen().addImageStabilizationLabelToTheCameraUI();
}

void ContainerCamera::addAudioIndicatorsToCameraUI(std::int32_t) {
    screen().addAudioIndicatorsToCameraUI(false);
}

void ContainerCamera::resetPreviewZoom() {
    if (screen_) screen_->state().previewZoomFactor = 1.0f;
}

}  // namespace vd
