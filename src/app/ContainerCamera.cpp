#include "app/ContainerCamera.h"

#include <cstdio>
#include <cstdlib>

#include "app/ContainerVC.h"
#include "common/Palette.h"
#include "camera/BackWide2xMode.h"
#include "platform/av/AudioSession.h"
#include "platform/av/CaptureDevice.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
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

ui::Color colorOf(IndicatorColor c) {
    switch (c) {
        case IndicatorColor::clear:
            return ui::Color::clear();
        case IndicatorColor::blue:
            return ui::Color::blue();
        case IndicatorColor::yellow:
            return ui::Color::yellow();
        case IndicatorColor::green:
            return ui::Color::green();
        case IndicatorColor::red:
            return ui::Color::red();
        case IndicatorColor::white:
            return ui::Color::white();
        case IndicatorColor::customColorDarkModeLighter:
            return CustomColors::customColorDarkModeLighter();
    }
    return ui::Color::white();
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
        return c_.alive() && c_.vc_.services().player->lockoutDueToDisplayVC();
    }
    bool supportsHwHevcEncoding() const override { return c_.vc_.lifecycle.supportsHwHevcEncoding; }
    bool deleteAllJpegHeicPhotos() const override {
        return platform::UserDefaults::standard().boolForKey("deleteAllJpegHeicPhotos");
    }
    std::uint64_t checkFlashStorage() override { return c_.alive() ? vc().checkFlashStorage() : 0; }

    void removeMainToolbar() override {
        if (c_.alive()) vc().services().home->removeMainToolbar();
    }
    void configMainToolbar() override {
        if (c_.alive()) vc().services().home->configMainToolbar();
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
        if (c_.alive()) vc().services().multiview->configMultiViewControllerView(mode);
    }
    void presentRawCameraSettingsDialog() override { notAvailable("the photo-output camera"); }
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
    CameraRunState runState() const override {
        const CaptureEngineBridge::Snapshot s = c_.engine_->snapshot();
        CameraRunState r;
        r.primeThePump = s.primeThePump;
        r.enableVizodCapture = s.enableVizodCapture;
        r.vizodCaptureOpInProgress = s.enableVizodCapture || s.processCapturedPhotosIsActive;
        r.captureInProgress = s.captureInProgress;
        r.processCapturedPhotosIsActive = s.processCapturedPhotosIsActive;
        r.triggerEfficientCameraRestartIsActive = s.triggerEfficientCameraRestartIsActive;
        r.captureTimingViolation = s.captureTimingViolation;
        r.proResMatchEn = s.proResMatchEn;
        r.cameraIdleCntr = s.cameraIdleCntr;
        r.captureCntr = s.captureCntr;
        r.longPressCaptureCntr = s.longPressCaptureCntr;
        r.maxVizodCaptureLimit = s.maxVizodCaptureLimit;
        r.numWritten = s.numWritten;
        r.varDelay = s.varDelay;
        r.numOfBackToBackCaptureRunsAct = s.numOfBackToBackCaptureRunsAct;
        r.numOfBackToBackCaptureRunsExp = s.numOfBackToBackCaptureRunsExp;
        r.postOpsProgress =
            s.numOfCapturedPhotos > 0 ? double(s.numWritten) / double(s.numOfCapturedPhotos) : 0.0;
        return r;
    }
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

  private:
    ContainerCamera& c_;
};

// ---------------------------------------------------------------- the engine's host: the camera screen and
// the controller

class ContainerCamera::EngineHost : public CaptureHost {
  public:
    explicit EngineHost(ContainerCamera& c) : c_(c) {}

    void cameraUi(CameraUi call) override { c_.cameraUi(call); }

    void setIndicatorColor(Indicator view, IndicatorColor color) override {
        if (!c_.screen_) return;
        CameraScreenState& s = c_.screen_->state();
        const ui::ViewPtr v = view == Indicator::appleBugMonIndicatorView    ? s.appleBugMonIndicatorView
                              : view == Indicator::primeThePumpIndicatorView ? s.primeThePumpIndicatorView
                                                                             : nullptr;
        if (v) v->setBackgroundColor(colorOf(color));
    }
    void setLabel(Label label, const std::string& text, IndicatorColor color) override {
        if (!c_.screen_) return;
        CameraScreenState& s = c_.screen_->state();
        std::shared_ptr<ui::Label> l;
        switch (label) {
            case Label::numOfPhotosIndicatorLabel:
                c_.screen_->setNumOfPhotosIndicator(std::atoi(text.c_str()), colorOf(color));
                return;
            case Label::isoLabel:
                l = s.isoLabel;
                break;
            case Label::exposureTimeLabel:
                l = s.exposureTimeLabel;
                break;
            case Label::vizodPhotosStatusLabel:
                l = s.vizodPhotosStatusLabel;
                if (l && s.vizodPhotosStatusView && !l->superview()) s.vizodPhotosStatusView->addSubview(l);
                break;
            case Label::exposureDurationLabel:
                return;  // no exposure-duration indicator on this camera screen
        }
        if (!l) return;
        l->setText(text);
        l->setTextColor(colorOf(color));
    }
    void setProgress(ProgressView view, float progress) override {
        if (!c_.screen_) return;
        CameraScreenState& s = c_.screen_->state();
        std::shared_ptr<ui::ProgressView> pv;
        switch (view) {
            case ProgressView::cameraPrepPV2:
                pv = s.cameraPrepPV2;
                break;
            case ProgressView::topShotCountdownPV:
                pv = s.topShotCountdownPV;
                break;
            case ProgressView::captureOpsPV:
                pv = s.captureOpsPV;
                break;
            case ProgressView::postOpsPV:
                pv = s.postOpsPV;
                break;
            case ProgressView::writeOpsPV:
                pv = s.writeOpsPV;
                break;
        }
        if (pv) pv->setProgress(progress);
    }
    void setCaptureLimitSegmentIndex(std::int32_t index) override {
        if (c_.screen_)
            if (auto& seg = c_.screen_->state().captureLimitSeg) seg->setSelectedSegmentIndex(index);
    }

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
    void configSwipeGestureRecognizers(ViewIndex viewIndex) override {
        if (c_.alive()) c_.vc_.configSwipeGestureRecognizers(viewIndex);
    }
    std::uint64_t checkFlashStorage() override { return c_.alive() ? c_.vc_.checkFlashStorage() : 0; }
    void updateBenchmarkModeTimingInfo(std::int32_t kind, double cycleTimeMs) override {
        if (c_.alive()) c_.vc_.services().diagnostics->updateBenchmarkModeTimingInfo(kind, cycleTimeMs);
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
    bool livePreviewStep(const av::SampleBufferRef&) override { return false; }
    std::int64_t getInterfaceOrientation() override {
        return c_.alive() ? c_.vc_.getInterfaceOrientation() : 1;
    }
    float audioSessionOutputVolume() override { return av::AudioSession::shared().outputVolume(); }
    void photoWriteFailed(std::int32_t photoNumber) override {
        if (photoNumber > 0)
            VD_LOG(platform::log::kLogCapture, Error, "photo %d of the run could not be written",
                   photoNumber);
        else
            VD_LOG(platform::log::kLogCapture, Error, "the run could not be written");
    }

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
            const CaptureEngineBridge::Snapshot s = c_.engine_->snapshot();
            FrameArrival f;
            f.video = !sb || sb->mediaType != av::MediaType::Audio;
            f.frame = sb;
            f.primeThePump = s.primeThePump;
            // The hook sees the count the warm-up is about to give this frame.
            f.cameraIdleCntr = s.cameraIdleCntr + (f.primeThePump ? 1 : 0);
            f.captureCntr = s.captureCntr;
            f.longPressCaptureCntr = s.longPressCaptureCntr;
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
    engine_ = std::make_unique<CaptureEngineBridge>(*engineHost_);
}

ContainerCamera::~ContainerCamera() {
    // No frame may reach the camera screen once it goes.
    tap_->setScreen(nullptr);
    auto out = engine_->videoDataOutput();
    engine_->stopCaptureSession();
    if (out) out->setSampleBufferDelegate(nullptr, nullptr);
    screen_.reset();
    engine_.reset();  // waits for a worker still writing
}

CaptureEngineBridge& ContainerCamera::engine() {
    if (!engine_->hasRunner() && !vc_.paths.pathToDocsDir.empty()) {
        std::weak_ptr<std::atomic<bool>> written = setWritten_;
        engine_->makeRunner(vc_.paths.pathToDocsDir, [written](bool aborted) {
            if (auto w = written.lock(); w && !aborted) w->store(true);
        });
    }
    return *engine_;
}

CameraScreen& ContainerCamera::screen() {
    if (!screen_) {
        screen_ = std::make_unique<CameraScreen>(*screenHost_, *link_);
        screen_->loadLaunchSettings();
        screen_->readDelaySettings();
        tap_->setScreen(screen_.get());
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

// ---------------------------------------------------------------- the engine's calls to the camera screen

void ContainerCamera::cameraUi(CameraUi call) {
    if (!alive()) return;
    CameraScreen& cs = screen();
    CameraScreenState& s = cs.state();
    auto c2 = vc_.root.containerView2;
    auto addToContainer = [&](const ui::ViewPtr& v) {
        if (v && c2 && v->superview().get() != c2.get()) c2->addSubview(v);
    };
    switch (call) {
        case CameraUi::prepareForCamera:
            vc_.prepareForCamera(0);
            break;
        case CameraUi::cleanupAllTheNonCameraObjects:
            vc_.services().home->removeOrientationLabels();
            break;
        case CameraUi::configCameraBackingImageView:
            cs.configCameraBackingImageView(false);
            break;
        case CameraUi::configRemoteCameraShutter:
            cs.configRemoteCameraShutter();
            break;
        case CameraUi::configMic:
            cs.configMic();
            break;
        case CameraUi::configCameraUserInterfaceControls:
            tapVideoOutput();
            cs.configCameraUserInterfaceControls(0);
            break;
        case CameraUi::configTopShotCountdownPV:
            cs.configTopShotCountdownPV();
            break;
        case CameraUi::addTopShotCountdownPV:
            addToContainer(s.topShotCountdownPV);
            break;
        case CameraUi::removeTopShotCountdownPV:
            takeOff(s.topShotCountdownPV);
            break;
        case CameraUi::configPrimeThePumpIndicatorView:
            cs.configPrimeThePumpIndicatorView();
            break;
        case CameraUi::removePrimeThePumpIndicatorView:
            takeOff(s.primeThePumpIndicatorView);
            break;
        case CameraUi::configAppleBugMonitorIndicatorView:
            cs.configAppleBugMonitorIndicatorView();
            break;
        case CameraUi::removeAppleBugMonitorIndicatorView:
            takeOff(s.appleBugMonIndicatorView);
            break;
        case CameraUi::monitorForAppleCameraFrameworkBugTimer:
            cs.monitorForAppleCameraFrameworkBugTimer();
            break;
        case CameraUi::configCameraPrepPV2:
            if (!s.cameraPrepPV2) cs.configCameraPrepPV2();
            break;
        case CameraUi::removeCameraPrepPV2:
            takeOff(s.cameraPrepPV2);
            s.cameraPrepPV2.reset();
            break;
        case CameraUi::addImageStabilizationLabelToTheCameraUI:  // at the end of each warm-up
            cs.addImageStabilizationLabelToTheCameraUI();
            cs.endOfWarmUpLayout();
            break;
        case CameraUi::configVizodCameraStartButton:
            cs.configVizodCameraStartButton();
            break;
        case CameraUi::addVizodCameraStartButton:
            if (!s.vizodCameraStartButton) cs.configVizodCameraStartButton();
            if (s.vizodCameraStartButton && !s.vizodCameraStartButton->superview())
                cs.addVizodCameraStartButton();
            break;
        case CameraUi::removeVizodCameraStartButton:
            takeOff(s.vizodCameraStartButton);
            s.vizodCameraStartButtonIsPresented = false;
            break;
        case CameraUi::configCameraUiEnableButton:
            cs.configCameraUiEnableButton();
            break;
        case CameraUi::configCustomWatermarkButton:
            cs.configCustomWatermarkButton();
            break;
        case CameraUi::configVizodCameraAbortButton:
            cs.configVizodCameraAbortButton();
            break;
        case CameraUi::removeVizodCameraAbortButton:
            takeOff(s.vizodCameraAbortButton);
            break;
        case CameraUi::configVizodCaptureProgressView:
            cs.configVizodCaptureProgressView();
            break;
        case CameraUi::configVizodPhotosStatusView:
            cs.configVizodPhotosStatusView();
            break;
        case CameraUi::removeVizodPhotosStatusView:
            takeOff(s.vizodPhotosStatusView);
            break;
        case CameraUi::removeVizodPhotosStatusLabel:
            takeOff(s.vizodPhotosStatusLabel);
            break;
        case CameraUi::removeWriteOpsView:
            takeOff(s.writeOpsView);
            break;
        case CameraUi::removeCameraWysiwygButton:
            takeOff(s.cameraWysiwygButton);
            break;
        case CameraUi::removeCameraHomeButton:
            takeOff(s.cameraHomeButton);
            break;
        case CameraUi::removeCameraBackingIV:
            takeOff(s.cameraBackingIV);
            break;
        case CameraUi::removeCapturePreviewLayer:
            takeOff(s.capturePreviewLayer);
            break;
        case CameraUi::removeIsoButton:
            // The ISO "+" button, which this camera screen does not have: the ISO and
            // exposure readouts stay through the run.
            break;
        case CameraUi::removeCameraScreenControls:
            cs.exitTheCamera();
            break;
        case CameraUi::addAudioIndicatorsToCameraUI:
            cs.addAudioIndicatorsToCameraUI(false);
            break;
        case CameraUi::addCameraSwipeRecognizers:
            vc_.configSwipeGestureRecognizers(ViewIndex::camera);
            break;
        case CameraUi::removeHomeGestureRecognizers:
            vc_.removeHomeSwipes();
            break;
        case CameraUi::configImageButtonsStructure:
            // The home screen shows the newest sets when it comes back.
            vc_.setHomeWindowOffset(0);
            break;
        case CameraUi::configBackWide2xMode:
            configBackWide2xMode(engine().device().get());
            break;
        default:
            // Sliders, multi-view, benchmarks, RAW data, the DRAM label and the
            // video maker's filters are not part of this camera screen.
            break;
    }
}

// ---------------------------------------------------------------- the controller's capture-engine service

CaptureActivity ContainerCamera::captureActivity() const {
    const CaptureEngineBridge::Snapshot s = engine_->snapshot();
    CaptureActivity a;
    a.inTheCamera = s.inTheCamera;
    a.primeThePump = s.primeThePump;
    a.enableVizodCapture = s.enableVizodCapture;
    a.captureCntr = s.captureCntr;
    a.numWritten = s.numWritten;
    a.processCapturedPhotosIsActive = s.processCapturedPhotosIsActive;
    a.rgbToBgraLoopIsActive = s.rgbToBgraLoopIsActive;
    a.rgbToBgraLoopCntr = s.rgbToBgraLoopCntr;
    a.numOfCapturedPhotos = s.numOfCapturedPhotos;
    return a;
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
    const CaptureEngineBridge::Snapshot es = engine_->snapshot();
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
    notAvailable("the photo-output camera");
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
