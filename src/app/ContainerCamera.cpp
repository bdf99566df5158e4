/*
 * Joins the controller, the camera screen, the capture engine and its run through small adapters
 * that each keep a reference to one ContainerCamera. A camera start goes from the controller or
 * the screen to the engine link, which copies the settings into the engine's state, builds the run
 * if needed and then starts the engine. Frames come back through the tap, which shows them to the
 * screen before the engine gets them; events reach the controller's handler before the screen's.
 * The screen and the run are built at first use, so many methods test for them first. The
 * destructor's order matters, because the parts hold plain references and pointers to each other.
 */
#include "app/ContainerCamera.h"

#include <cstdio>
#include <cstdlib>
#include <tuple>

#include "app/ContainerVC.h"
#include "common/Palette.h"
#include "camera/BackWide2xMode.h"
#include "camera/photo/AltCameraDialog.h"
#include "camera/photo/PhotoOutputPath.h"
#include "camera/sliders/CameraSliders.h"
#include "capture/CaptureEngine.h"
#include "capture/CaptureRunner.h"
#include "platform/av/AudioSession.h"
#include "platform/av/CaptureDevice.h"
#include "platform/av/MediaClock.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Image.h"
#include "store/SetLists.h"

namespace vd {
namespace ui = platform::ui;
namespace av = platform::av;

namespace {

void takeOff(const ui::ViewPtr& v) {
    if (v) v->removeFromSuperview();
}

// Called once, while the screen host is built; the host then hands out this one copy through
// colors(), so the palette is not asked again for each view.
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

// The cast goes by number, so both enumerations must give the same state the same value. A state
// added or moved in one of them has to be matched in the other, as the compiler will not notice a
// difference.
AuthorizationStatus statusOf(av::AuthorizationStatus s) {
    return static_cast<AuthorizationStatus>(static_cast<int>(s));
}

// The torch of the capture device, each change under the device's configuration lock.
bool hasTorch(const std::shared_ptr<av::CaptureDevice>& d) {
    return d && d->hasTorch();
}
bool setTorchOn(const std::shared_ptr<av::CaptureDevice>& d, float level) {
    // A missing device, a device without a torch and a refused lock all end here with no lock
    // held, so the unlock below pairs only with a lock that was taken. The result is kept in a
    // local so that the unlock runs whether or not the torch obeyed.
    if (!hasTorch(d) || !d->lockForConfiguration()) return false;
    const bool ok = d->setTorchModeOnWithLevel(level);
    d->unlockForConfiguration();
    return ok;
}
bool setTorchOff(const std::shared_ptr<av::CaptureDevice>& d) {
    if (!hasTorch(d) || !d->lockForConfiguration()) return false;
    const bool ok = d->setTorchMode(av::TorchMode::Off);
    d->unlockForConfiguration();
    return ok;
}

// The user's watermarks are PNG files, which the toolkit's image type reads.
std::optional<WatermarkImage> decodeWatermark(const platform::Data& bytes) {
    platform::ui::Image img = platform::ui::Image::fromEncoded(bytes);
    // Bytes the toolkit cannot read get a second try with the other decoder, whose answer is
    // returned as it is, whether a picture or none.
    if (img.isNull()) return decodeWatermarkWithImageIo(bytes);
    WatermarkImage w;
    w.width = img.pixelWidth();
    w.height = img.pixelHeight();
    w.rgba = img.rgbaBytes();
    // Checked after the copy because an image that decoded may still give a size and pixels that
    // valid() turns down; the caller then gets no watermark instead of an unusable one.
    if (!w.valid()) return std::nullopt;
    return w;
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
    std::int32_t cameraCaptureRegion() const override { return c_.vc_.lifecycle.cameraCaptureRegion; }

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
        if (c_.alive()) c_.presentRawCameraSettingsDialog();
    }
    void configForMvcNetworking(std::int32_t unused) override {
        if (c_.alive()) c_.ports_.multiview->configForMvcNetworking(unused);
    }
    bool mvcMasterEn() const override { return c_.vc_.settings.mvcMasterEn; }
    bool mvcNetworkingSwitchEn() const override { return c_.vc_.settings.mvcNetworkingSwitchEn; }
    bool mvcCCReady() const override { return c_.alive() && c_.ports_.multiview->mvcCCReady(); }
    void dismissWaitingForMvcMasterAC() override {
        if (c_.alive()) c_.ports_.multiview->dismissWaitingForMvcMasterAC();
    }
    void configExposureDurationIndicator() override {
        if (c_.alive()) c_.screen().sliders().configExposureDurationIndicator();
    }
    void configCameraMvcButton() override {
        if (c_.alive()) c_.ports_.multiview->configCameraMvcButton();
    }

    bool microphoneUseIsAuthorized() const override {
        return av::AudioSession::shared().recordPermission() == av::RecordPermission::Granted;
    }
    bool microphoneUseIsDenied() const override {
        return av::AudioSession::shared().recordPermission() == av::RecordPermission::Denied;
    }
    void requestAccessForMicrophone(std::function<void(bool granted)> answer) override {
        // The token is held weakly, so a pending permission question does not prolong the life it
        // stands for. It is tested inside the main-queue block and not before queueing, because
        // the controller may go away between the two; the answer is then dropped.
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
        // A headset only sets its flag, while the data sources are read from built-in microphone
        // ports alone. The flags are or-ed together, so a later source or a second built-in port
        // cannot clear one that was found before.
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
        // With no preferred source set, the choice falls on the first one present in the order
        // back, bottom, front. A device with front and bottom microphones gives "Bottom"; with
        // none of the three the name stays empty.
        if (f.currentDataSource.empty())
            f.currentDataSource = f.hasBack ? "Back" : f.hasBottom ? "Bottom" : f.hasFront ? "Front" : "";
        f.polarPattern = session.builtInPolarPattern();
        f.sampleRate = session.sampleRate();
        return f;
    }
    // The run's microphone, its buffers to the engine's audio path.
    bool configForAudioCapture(std::int32_t mode) override {
        const bool ok = c_.audio_->configForAudioCapture(mode, c_.engine_.get());
        // Read back after the set-up and also when that failed, so the controller's category mode
        // follows what the capture reports and not what was asked for.
        vc().audio.audioSessionCategoryMode = c_.audio_->capture().audioSessionCategoryMode();
        return ok;
    }

    float outputVolume() const override { return av::AudioSession::shared().outputVolume(); }
    void activateAudioSession(std::int32_t categoryMode) override {
        auto& a = av::AudioSession::shared();
        // 1 records, 2 plays back, and any other mode gives the ambient category. The category is
        // set before the activation, so the session does not first become active in the one it had
        // before.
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
        // The delay settings must be read before this call, because applySettings() copies the
        // delay and the number of runs out of the screen's state. In the other order a camera
        // start would use the values of an earlier read.
        c_.applySettings(settings);
        if (c_.screen_) c_.screen_->sliders().cameraSetUp();
        c_.run();  // the run's steps are in place before the first frame
        // The start comes after the settings and the run, and the two steps below stay behind it
        // because they read values that this call may change in the engine's state.
        c_.engine_->setupCamera(callerCode);
        // The set-up that takes the intelligent start-up uses up this
        // activation: the next entry takes it only after the application has
        // become active anew.
        if (!c_.engine_->state().applicationIsActive.load()) c_.vc_.lifecycle.applicationIsActive = false;
        // The mode of this visit, for the home rebuild that follows it (it
        // offers the lossless or RAW DNG manager).
        c_.vc_.root.lastCameraMode = c_.engine_->state().lastCameraMode.load();
    }
    // Commands to the run go through run(), which builds it if no camera start has done so.
    // Questions about its state go to the engine instead and build nothing.
    void vizodCameraStartButtonAction() override { c_.run().vizodCameraStartButtonAction(); }
    void triggerDelayedCapture() override { c_.run().triggerDelayedCapture(); }
    void setProCaptureDisabledCaptureEn(bool held) override { c_.run().setProCaptureDisabledCaptureEn(held); }
    bool proCaptureDisabledCaptureEn() const override {
        return c_.engine_->runState().proCaptureDisabledCaptureEn;
    }
    void abortVizodCaptureRun() override { c_.run().abortVizodCaptureRun(); }
    void vizodCameraCancelButtonAction() override { c_.run().vizodCameraCancelButtonAction(); }
    CaptureRunState runState() const override { return c_.engine_->runState(); }
    std::pair<std::int32_t, std::int32_t> setVizodCaptureRunLimitv2(std::int32_t mode) override {
        // The engine stores its result in the shared state instead of returning it, so both
        // numbers are read back afterwards: first the capture limit, then the threshold.
        c_.engine_->setVizodCaptureRunLimitv2(mode);
        const CaptureState& s = c_.engine_->state();
        return {s.userDefinedVizodCaptureLimit.load(), s.customPrimeThePumpThreshold.load()};
    }
    void stopCaptureSession() override { c_.engine_->stopCaptureSession(); }
    // The namespace has to be written out: inside this class the plain name means the member
    // function, which takes no device.
    bool hasTorch() const override { return vd::hasTorch(c_.engine_->device()); }
    bool setTorchModeOnWithLevel(float level) override { return setTorchOn(c_.engine_->device(), level); }
    bool setTorchModeOff() override { return setTorchOff(c_.engine_->device()); }
    std::int32_t activeVideoStabilizationMode() const override {
        auto out = c_.engine_->videoDataOutput();
        // 99 tells the caller that there is no video data output to ask. It is a value of this
        // interface and not one read from a connection.
        if (!out) return 99;
        return static_cast<std::int32_t>(out->connection().preferredVideoStabilizationMode());
    }
    void restartCameraFailSafeCountdown() override { c_.engine_->restartCameraFailSafeCountdown(); }
    void restartCameraIdleClock() override { c_.engine_->restartCameraIdleClock(); }
    bool dismissCameraFailSafeCountdown() override { return c_.engine_->dismissCameraFailSafeCountdown(); }
    void updateNumOfPhotosPerVududadorOtatus(std::int32_t mode) override {
        c_.engine_->updateNumOfPhotosPerVududadorOtatus(mode);
    }
    void stopFrameStallMonitor() override { c_.engine_->stopFrameStallMonitor(); }
    // Before the first camera start there is no run: its first frame takes the baseline.
    void resetVolumeShutter(float volume, bool endHold) override {
        if (c_.runner_) c_.runner_->resetVolumeShutter(volume, endHold);
    }
    std::shared_ptr<av::CaptureDevice> captureDevice() const override { return c_.engine_->device(); }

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
        // The run leaves first and the screen follows. The screen is reached through the pointer
        // and not through screen(), so an exit with no screen does not build one just to close it.
        c_.run().exitTheCamera(code);
        if (c_.screen_) c_.screen_->exitTheCamera();
    }
    void updateUI(UpdateUIMode mode) override {
        if (c_.alive()) c_.vc_.updateUI(mode);
    }
    void vizodCameraStartButtonAction() override { c_.run().vizodCameraStartButtonAction(); }
    void startProResRecording(const std::filesystem::path& path) override {
        if (c_.alive()) c_.movie().startProResRecording(path);
    }
    // False without a controller or a screen; the delay is counted by the screen, so there is no
    // step to take without one.
    bool shutterDelayStep() override { return c_.alive() && c_.screen_ && c_.screen_->shutterDelayStep(); }
    void configSwipeGestureRecognizers(ViewIndex viewIndex) override {
        if (c_.alive()) c_.vc_.configSwipeGestureRecognizers(viewIndex);
        // The camera view's taps (sliders) come and go with the camera's swipes.
        if (c_.alive() && viewIndex == ViewIndex::camera) c_.screen().sliders().configCameraGestureRecognizers();
    }
    std::uint64_t checkFlashStorage() override { return c_.alive() ? c_.vc_.checkFlashStorage() : 0; }
    std::uint64_t getBytesOfFreeMemory() override {
        // Without a controller the figure comes straight from the system, so the engine still gets
        // a real number and does not read a missing controller as a device with no memory left.
        if (!c_.alive()) return platform::SystemMemory::availableBytes();
        const std::int64_t free = c_.vc_.getBytesOfFreeMemory(0);
        // The controller's figure is signed, the engine's is not. A negative value has to become 0
        // before the cast: -1 would turn into 18446744073709551615 bytes and pass any test for
        // enough memory.
        return free > 0 ? static_cast<std::uint64_t>(free) : 0;
    }
    void logBenchmarkTimingLine(const BenchmarkLineFields& line) override {
        if (c_.alive()) c_.ports_.diagnostics->logBenchmarkTimingLine(line);
    }
    void writeBenchmarkTimingReport(std::int32_t startButtonCntr, std::int32_t imageCaptureWidth) override {
        if (c_.alive()) c_.ports_.diagnostics->writeBenchmarkTimingReport(startButtonCntr, imageCaptureWidth);
    }
    void resetBenchmarkTimingReport() override {
        if (c_.alive()) c_.ports_.diagnostics->resetBenchmarkTimingReport();
    }
    MultiViewState multiViewState() const override {
        MultiViewState m;
        m.mvcMasterEn = c_.vc_.settings.mvcMasterEn;
        m.mvcSlaveEn = c_.vc_.settings.mvcSlaveEn;
        m.mvcNetworkingSwitchEn = c_.vc_.settings.mvcNetworkingSwitchEn;
        m.mvcScaleDownFactorSliderValue = c_.vc_.settings.mvcScaleDownFactorSliderValue;
        // The switches above come from the controller's settings and are filled in any case.
        // Without a multi-view port the stream and readiness fields keep their defaults, and the
        // engine still gets a complete value.
        if (!c_.ports_.multiview) return m;
        m.mvcLiveStreamEn = c_.ports_.multiview->mvcLiveStreamEn();
        std::tie(m.mvcLiveStreamWidth, m.mvcLiveStreamHeight) = c_.ports_.multiview->mvcLiveStreamSize();
        m.mvcCCReady = c_.ports_.multiview->mvcCCReady();
        return m;
    }
    void clearMvcLiveStreamEn() override {
        if (c_.alive()) c_.vc_.settings.mvcLiveStreamEn = false;
    }
    void configBackWide2xMode() override {
        if (c_.alive()) vd::configBackWide2xMode(c_.engine_->device().get());
    }
    bool livePreviewStep(const av::SampleBufferRef& frame) override {
        return c_.ports_.multiview && c_.ports_.multiview->livePreviewStep(frame);
    }
    PhotoStreamPort* photoStreamPort() override {
        return c_.ports_.multiview ? c_.ports_.multiview->photoStreamPort() : nullptr;
    }
    std::int64_t getInterfaceOrientation() override {
        return c_.alive() ? c_.vc_.getInterfaceOrientation() : 1;
    }
    float audioSessionOutputVolume() override { return av::AudioSession::shared().outputVolume(); }

  private:
    ContainerCamera& c_;
};

// ---------------------------------------------------------------- the frame tap

// Sits between the video output and the engine: every buffer reaches the
// camera screen's frame hook (the preview) first. Runs on the frame queue.
class ContainerCamera::FrameTap : public av::VideoDataOutputDelegate {
  public:
    explicit FrameTap(ContainerCamera& c) : c_(c) {}
    void setScreen(CameraScreen* s) { screen_.store(s); }
    // A frame of the session's preview (a session without a video data output) for the camera screen.
    void preview(const av::SampleBufferRef& sb) {
        // The pointer is loaded once and the copy is used, so the test and the call see the same
        // value even if setScreen(nullptr) comes between them. The copy does not keep the screen
        // alive; the destructor stops the frames before it frees the screen. Frames on this path
        // do not go on to the engine.
        if (CameraScreen* screen = screen_.load()) {
            FrameArrival f;
            f.frame = sb;
            screen->captureOutputHook(f);
        }
    }

    void captureOutputDidOutputSampleBuffer(const av::SampleBufferRef& sb,
                                            const av::CaptureConnection& c) override {
        if (CameraScreen* screen = screen_.load()) {
            FrameArrival f;
            // A buffer counts as video unless it says that it is audio, so an empty buffer also
            // reaches the hook as video. That is why the planar test below checks the buffer again
            // before it looks inside.
            f.video = !sb || sb->mediaType != av::MediaType::Audio;
            f.frame = sb;
            // The 10-bit 4:2:2 frames of the lossless 4K mode reach the engine as they are;
            // the preview shows a BGRA picture of them.
            if (f.video && sb && sb->imageBuffer && sb->imageBuffer->isPlanar())
                if (auto shown = av::previewFrameOf(sb, av::CaptureSession::kPreviewMaxSide)) f.frame = shown;
            // If no preview picture could be made, f.frame is still the original buffer, so the
            // hook is called for this frame all the same.
            screen->captureOutputHook(f);
        }
        // Outside the screen test, so the engine gets the buffer with or without a screen. It is
        // passed the original and not the picture made for the preview.
        c_.engine_->captureOutputDidOutputSampleBuffer(sb, c);
    }
    void captureOutputDidDropSampleBuffer(const av::SampleBufferRef& sb,
                                          const av::CaptureConnection& c) override {
        // Dropped buffers go to the engine alone; the screen's hook sees only those that were
        // delivered.
        c_.engine_->captureOutputDidDropSampleBuffer(sb, c);
    }

  private:
    ContainerCamera& c_;
    std::atomic<CameraScreen*> screen_{nullptr};
};

// ---------------------------------------------------------------- the movie capture's host

class ContainerCamera::MovieHost : public ProResMovieHost {
  public:
    explicit MovieHost(ContainerCamera& c) : c_(c) {}
    std::shared_ptr<ui::ScrollView> containerView2() override { return c_.screenHost_->containerView2(); }
    ui::Size cameraScreenSize() const override {
        if (!c_.screen_) return {};
        return {c_.screen_->state().inWidth, c_.screen_->state().inHeight};
    }
    ui::Color customColorAppIcon() const override { return CustomColors::customColorAppIcon(); }
    ui::ViewController& presenter() override { return c_.screenHost_->presenter(); }
    std::shared_ptr<av::MovieFileOutput> movieFileOutput() override {
        // The movie capture is built before the engine and is still there when the destructor
        // releases it, so a call may find no engine.
        return c_.engine_ ? c_.engine_->movieFileOutput() : nullptr;
    }
    bool inTheCamera() const override { return c_.alive() && c_.engine_ && c_.engine_->runState().inTheCamera; }
    void removeVizodCameraStartButton() override { c_.removeVizodCameraStartButton(); }
    void restoreVizodCameraStartButton() override {
        if (!c_.alive()) return;
        CameraScreen& cs = c_.screen();
        // removeVizodCameraStartButton() lets go of the button itself and not just of its place on
        // the screen, so it has to be configured anew before it can be added. The enable button is
        // configured after both.
        cs.configVizodCameraStartButton();
        cs.addVizodCameraStartButton();
        cs.configCameraUiEnableButton();
    }

  private:
    ContainerCamera& c_;
};

// ---------------------------------------------------------------- construction

ContainerCamera::ContainerCamera(ContainerVC& vc, std::weak_ptr<void> alive)
    : vc_(vc),
      alive_(std::move(alive)),
      screenHost_(std::make_unique<ScreenHost>(*this)),
      link_(std::make_unique<EngineLink>(*this)),
      engineHost_(std::make_unique<EngineHost>(*this)),
      tap_(std::make_unique<FrameTap>(*this)),
      movieHost_(std::make_unique<MovieHost>(*this)),
      movie_(std::make_unique<ProResMovieCapture>(*movieHost_)) {
    // The engine takes its host by reference, so it is built once the adapters exist. They do no
    // more with this object in their constructors than keep a reference, since engine_ is still
    // empty at that point.
    engine_ = std::make_unique<CaptureEngine>(*engineHost_, vc.userSettings().store());
    // The shell's part first: the camera screen's handlers find the way cleared.
    engine_->events().subscribe([this](const CaptureEvent& e) { shellEvent(e); });
}

// Takes the parts down from the sources of buffers to their receivers, and releases each part
// before the one it was built on: the photo path before the run and the engine, the dialog before
// the screen, the run before the engine. Moving a reset up would leave a later one with a
// reference to something already gone.
ContainerCamera::~ContainerCamera() {
    // No frame or sound buffer may reach the camera screen or the engine once they go.
    audio_->stopMicrophone();
    tap_->setScreen(nullptr);
    // The screen's handler holds a plain pointer to the screen, so it must leave the event list
    // before the screen is released. The number is set when the screen is built; without a screen
    // there is nothing to take off.
    if (screenEvents_) engine_->events().unsubscribe(screenEvents_);
    // No frame reaches the engine once it goes; a worker still writing finishes first.
    auto out = engine_->videoDataOutput();
    // The preview handler holds a plain pointer to the tap, so it is removed while the session can
    // still be reached through the engine.
    if (auto session = engine_->session()) session->setPreviewHandler(nullptr);
    engine_->stopCaptureSession();
    // The output was fetched before the session stopped, because the engine need not hand it out
    // afterwards. The local shared pointer keeps it for this step, which makes it forget the tap.
    if (out) out->setSampleBufferDelegate(nullptr, nullptr);
    // The engine was given a plain pointer to the photo path, so it is cleared before the path is
    // released in the next step.
    engine_->setPhotoOutputSteps(nullptr);
    photoPath_.reset();  // its capture queue finishes first
    altCameraDialog_.reset();
    screen_.reset();
    runner_.reset();  // waits for a worker still writing
    engine_.reset();
}

// Builds the run at the first call and returns the same one afterwards. The services, the audio
// source and the directories are read at that moment, so the controller must have its paths by
// then; a later change to them does not reach the run.
CaptureRunner& ContainerCamera::run() {
    if (runner_) return *runner_;
    CaptureRunner::Options o;
    o.services = vc_.captureRunServices();
    o.audio = audio_.get();
    // With no documents path both the run's directory and the engine's watermark directory are
    // left as they were, instead of being pointed at a relative path made from an empty one.
    if (!vc_.paths.pathToDocsDir.empty()) {
        o.dirs.documents = vc_.paths.pathToDocsDir;
        engine_->setWatermarksDirectory(vc_.paths.pathToDocsDir / "Misc" / "Watermarks");
    }
    o.watermarkDecoder = decodeWatermark;
    // The observer may run on a worker's thread and at a time when this object is going away. It
    // therefore holds the flag itself, weakly, and not this object; the flag is atomic because the
    // main code reads it.
    std::weak_ptr<std::atomic<bool>> written = setWritten_;
    o.observer.writingEnded = [written](bool aborted) {
        // An aborted run does not count here. The runWritten event decides that case by the number
        // of photos on disk.
        if (auto w = written.lock(); w && !aborted) w->store(true);
    };
    // The run must exist before the photo path, which is given references to both the engine and
    // the run.
    runner_ = std::make_unique<CaptureRunner>(*engine_, std::move(o));
    // The photo-output path feeds the same engine and run.
    photoPath_ = std::make_unique<PhotoOutputPath>(*engine_, *runner_);
    engine_->setPhotoOutputSteps(photoPath_.get());
    return *runner_;
}

void ContainerCamera::didReceiveMemoryWarning() {
    run().didReceiveMemoryWarning();
}

CameraScreen& ContainerCamera::screen() {
    // Calling this method builds the screen, so code that should leave a camera never opened
    // untouched tests screen_ instead.
    if (!screen_) {
        screen_ = std::make_unique<CameraScreen>(*screenHost_, *link_, vc_.userSettings());
        // The settings are loaded before the tap and the event list learn of the screen, so the
        // first frame or event does not find it with unread settings.
        screen_->loadLaunchSettings();
        screen_->readDelaySettings();
        tap_->setScreen(screen_.get());
        // Built together with the screen and on top of it, so the dialog exists whenever the
        // screen does; presentRawCameraSettingsDialog() relies on that.
        altCameraDialog_ = std::make_unique<AltCameraDialog>(*screen_);
        // The screen presents what the engine publishes: its state at the
        // display's refresh, its events as they come.
        CameraScreen* cs = screen_.get();
        // The controller's handler was subscribed in the constructor, ahead of this one. The
        // number returned is kept so that the destructor can end the subscription.
        screenEvents_ = engine_->events().subscribe([cs](const CaptureEvent& e) { cs->captureEvent(e); });
        screen_->startPresenting();
    }
    return *screen_;
}

// Runs at each camera start, before the engine's set-up reads the state, and writes the fields one
// by one. A new camera choice has to be added here as well, or the engine keeps the value it had.
void ContainerCamera::applySettings(const CameraSettings& st) {
    CaptureState& s = engine_->state();
    // The format probes of the launch; the engine's own defaults for the rest.
    const CameraCapabilityFlags& p = vc_.cameraCapabilityFlags;
    // A complete set is made up in a local first: the defaults, with the probed formats written
    // over them. It goes into the state in one assignment, so the defaults are not stored there in
    // between.
    CameraCapabilityFlags f = kDefaultFormatCapabilityFlags;
    f.k8Mpx30IsSupportedOnTheBackWideCam = p.k8Mpx30IsSupportedOnTheBackWideCam;
    f.k12Mpx30IsSupportedOnTheBackWideCam = p.k12Mpx30IsSupportedOnTheBackWideCam;
    f.k8Mpx30IsSupportedOnTheFrontCam = p.k8Mpx30IsSupportedOnTheFrontCam;
    f.k12Mpx30IsSupportedOnTheFrontCam = p.k12Mpx30IsSupportedOnTheFrontCam;
    f.k4K30IsSupportedOnTheFrontCam = p.k4K30IsSupportedOnTheFrontCam;
    f.k4K60IsSupportedOnTheFrontCam = p.k4K60IsSupportedOnTheFrontCam;
    f.k4K60IsSupportedOnTheBackWideCam = p.k4K60IsSupportedOnTheBackWideCam;
    f.k4K60IsSupportedOnTheBackTeleCam = p.k4K60IsSupportedOnTheBackTeleCam;
    s.capabilities = f;
    // The device and the controller's facts.
    s.phyMemInMB = vc_.deviceModelTable.phyMemInMB;
    s.iPhoneX = vc_.deviceModelTable.iPhoneX;
    s.supportsVideoHDR = vc_.deviceModelTable.supportsVideoHDR;
    // A copy of the activation. The set-up may use it up by clearing the engine's copy, and
    // EngineLink::setupCamera() then carries that back to the controller's flag.
    s.applicationIsActive = vc_.lifecycle.applicationIsActive.load();
    // This can only raise the engine's flag. If the engine already holds the permission, a
    // controller flag that is still false does not take it away.
    if (vc_.lifecycle.cameraUseIsAuthorized.load()) s.cameraUseIsAuthorized = true;
    s.benchmarkModeEn = vc_.settings.benchmarkModeEn.load();
    s.benchmarkModeSegMode = vc_.settings.benchmarkModeSegMode;
    // The camera screen's shutter delay and back-to-back series.
    const CameraScreenState* cs = screen_ ? &screen_->state() : nullptr;
    // Without a screen the delay and the series are switched off, not left at the values of an
    // earlier start.
    s.cameraShutterCaptureDelay = cs ? cs->cameraShutterCaptureDelay : 0;
    s.numOfCameraBackToBackCaptureRuns = cs ? cs->numOfCameraBackToBackCaptureRuns : 0;
    s.customB2BEn = cs && cs->customB2BEn;
    // The camera choices of the dialogs.
    s.wideTeleNoneFrontCameraMode = st.wideTeleNoneFrontCameraMode;
    s.backWide2xModeEn = st.backWide2xModeEn;
    s.iPhone7PlusTelephotoEn = st.iPhone7PlusTelephotoEn;
    s.iPhoneXTrueDepthCameraEn = st.iPhoneXTrueDepthCameraEn;
    s.k7PlusVizodMode = st.k7PlusVizodMode;
    // Both fields start equal at each set-up, so a change to one of them during the visit leaves
    // the chosen mode readable in the other.
    s.k7PlusVizodModeOrig = st.k7PlusVizodMode;
    s.userEnablesHeicPhotoCapture = st.userEnablesHeicPhotoCapture;
    s.k4kWithx422En = st.k4kWithx422En;
    s.userEnablesRgbInZltxCaptureAndLocalStore = st.userEnablesRgbInZltxCaptureAndLocalStore;
    s.fireworksModeEn = st.fireworksModeEn;
    s.captureLimitSegMode = st.captureLimitSegMode;
    s.userDefinedVizodCaptureLimit = st.userDefinedVizodCaptureLimit;
    s.customPrimeThePumpThreshold = st.customPrimeThePumpThreshold;
    s.cameraIntMicEn = st.cameraIntMicEn;
    s.cameraExtMicEn = st.cameraExtMicEn;
    s.onTheFlyVideoMakerSegMode = st.onTheFlyVideoMakerSegMode;
    s.intelligentCameraStartupSwitchEn = st.intelligentCameraStartupSwitchEn;
    s.singleTapShutterEn = st.singleTapShutterEn;
    s.userEnablesVideoHDR = st.userEnablesVideoHDR;
    s.cameraColorMode = st.cameraColorMode;
    s.srgbP3d65HlgApplelogSegMode = st.srgbP3d65HlgApplelogSegMode;
    s.avCapturePhotoOutputEn = st.avCapturePhotoOutputEn;
    s.jpegHeicRawProRawSegMode = st.jpegHeicRawProRawSegMode;
    s.portRawMultiExpSegMode = st.portRawMultiExpSegMode;
}

void ContainerCamera::tapVideoOutput() {
    // The session of this output starts after this call (on the high-priority queue).
    if (auto out = engine_->videoDataOutput()) {
        // Only the delegate changes. The output's own callback queue is passed back in, so frames
        // keep arriving on the queue set up for them, and the tap hands them on to the engine.
        out->setSampleBufferDelegate(tap_.get(), out->sampleBufferCallbackQueue());
        // A session with a data output gets no preview handler as well, since the screen would
        // then be given its pictures by two ways.
        return;
    }
    // The photo output and the movie output: the session's own preview frames.
    if (auto session = engine_->session())
        session->setPreviewHandler([tap = tap_.get()](const av::SampleBufferRef& sb) { tap->preview(sb); });
}

void ContainerCamera::leaveCamera() {
    // The run is cancelled before the screen closes, the same order as in
    // EngineHost::exitTheCamera(). This call builds a run if there is none, while the screen is
    // closed only if it exists.
    run().vizodCameraCancelButtonAction();
    if (screen_) screen_->exitTheCamera();
}

// ---------------------------------------------------------------- the engine's events, as the shell wires them

// The controller's part of the engine's events; the camera screen handles its own.
void ContainerCamera::shellEvent(const CaptureEvent& e) {
    // The engine can still publish while the controller is going away, and the cases below use its
    // views and ports.
    if (!alive()) return;
    switch (e.kind) {
        case CaptureEventKind::cameraStarting:
            ports_.home->removeOrientationLabels();
            vc_.prepareForCamera(0);
            break;
        case CaptureEventKind::cameraOpened: {
            // Every frame reaches the camera screen's hook before the engine.
            tapVideoOutput();
            // "ALog" without a 10-bit 4:2:2 format: the camera takes bursts, and says so.
            const CaptureState& st = engine_->state();
            // All three conditions must hold: video mode 3 chosen, the photo output off and no
            // matching ProRes format. With the photo output on, mode 3 brings no message. The
            // camera stays open in each case.
            if (st.onTheFlyVideoMakerSegMode.load() == 3 && !st.avCapturePhotoOutputEn.load() &&
                !st.proResMatchEn.load())
                movie_->presentProResNotAvailableAC();
            break;
        }
        case CaptureEventKind::runArmed:
            vc_.removeHomeSwipes();
            break;
        // Covers what the writingEnded observer leaves out: a run that was aborted. With 12 photos
        // on disk the flag is set; with 0 it keeps its value, so a set written earlier still
        // counts.
        case CaptureEventKind::runWritten:
            // A run stopped while written keeps a set of its photos on disk.
            if (engine_->runState().photosOnDisk > 0) setWritten_->store(true);
            break;
        case CaptureEventKind::cameraLeft:
            // The microphone stops before the movie objects are cleaned up, and the home screen's
            // offset comes last.
            audio_->stopMicrophone();
            movie_->cleanupProResMovieObjects();
            // The home screen shows the newest sets when it comes back.
            vc_.setHomeWindowOffset(0);
            break;
        default:
            break;
    }
}

// ---------------------------------------------------------------- the controller's capture-engine service

CaptureRunState ContainerCamera::captureActivity() const {
    return engine_->runState();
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
    // The view, the pointer and the presented flag are cleared together, so the state does not
    // report a button that is no longer shown. takeOff() accepts a missing view, so a second
    // removal does no harm.
    takeOff(s.vizodCameraStartButton);
    s.vizodCameraStartButton.reset();
    s.vizodCameraStartButtonIsPresented = false;
}

void ContainerCamera::setupCamera(SetupCameraCaller callerCode) {
    if (!alive()) return;
    // A developer tool that works the post-capture worker keeps the camera off meanwhile.
    if (ports_.diagnostics && ports_.diagnostics->holdsTheCamera()) {
        // The request is dropped and not remembered: when the tool is done, the camera stays off
        // until something asks for it again.
        VD_LOG(platform::log::kLogCapture, Info, "the camera is not started while a developer tool runs");
        return;
    }
    CameraScreen& cs = screen();
    cs.syncFrameFlags();
    // Goes through the link and not straight to the engine, so a start by the controller copies
    // the settings and prepares the run just as one by the screen does.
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
    // The same monitor that the camera screen stops through EngineLink::stopFrameStallMonitor().
    engine_->stopFrameStallMonitor();
}

std::optional<std::filesystem::path> ContainerCamera::pathToVududadorOubDir() const {
    // Sets left on disk by an earlier launch do not count: until a run of this object has written
    // one, there is no path to give.
    if (!setWritten_->load()) return std::nullopt;
    const auto sets = getSortedListOfFilesInVududadoroDir(vc_.paths.pathToVududadoroDir);
    // The flag is not lowered when sets are deleted, so the directory may be empty by now although
    // a run was written.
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
            // Leaves the switch for the shared return below, which also answers for a value that
            // none of the cases names.
            break;
    }
    return AuthorizationStatus::NotDetermined;
}

void ContainerCamera::requestAccessForVideo(std::function<void(bool granted)> answer) {
    // The answer is passed on as it is. Unlike requestAccessForMicrophone(), nothing here moves it
    // to the main thread or checks that the controller still exists, so the caller's function has
    // to see to both.
    av::requestAccessForVideo(std::move(answer));
}

float ContainerCamera::configAmbientAudioSession() {
    auto& a = av::AudioSession::shared();
    a.setCategory(av::AudioSessionCategory::Ambient);
    a.setActive(true);
    // Read after the category and the activation, so the value belongs to the ambient session and
    // not to the one before it.
    return a.outputVolume();
}

void ContainerCamera::restartTheAudioSessionFromTheAppDelegate() {
    // With no screen there is no camera audio to restart, and a call from the application should
    // not build a screen for it.
    if (screen_) screen_->restartTheAudioSessionFromTheAppDelegate();
}

CameraScreenServices::Flags ContainerCamera::cameraScreenFlags() const {
    Flags f;
    // One copy of the run's state serves both fields below, so the shutter angle and the in-camera
    // flag come from the same reading.
    const CaptureRunState es = engine_->runState();
    f.cameraShutterAngle = es.cameraShutterAngle;
    f.vizodCameraUserInterfaceIsPresented = es.inTheCamera;
    if (screen_) {
        const CameraScreenState& s = screen_->state();
        // Either side is enough: the engine's flag and the screen's need not change at the same
        // moment, and the camera counts as presented while one of them says so.
        f.vizodCameraUserInterfaceIsPresented =
            f.vizodCameraUserInterfaceIsPresented || s.vizodCameraUserInterfaceIsPresented;
        f.cameraSettingsDialogIsActive = s.cameraSettingsDialogIsActive;
        f.scaledDownCameraSettingsDialogIsActive = s.scaledDownCameraSettingsDialogIsActive;
        // The dialog is released before the screen in the destructor, so it is tested on its own.
        // Without a screen the dialog flags keep their defaults.
        f.rawCameraSettingsDialogIsActive = altCameraDialog_ && altCameraDialog_->rawCameraSettingsDialogIsActive();
        f.cameraColorMode = s.settings.cameraColorMode;
        f.cameraIntMicEn = s.settings.cameraIntMicEn;
    }
    const auto device = engine_->device();
    // The device is held in a local, so the exposure and the torch are read from the same one even
    // if the session changes meanwhile. With no device both flags are false.
    f.exposureModeIsCustom = device && device->exposureMode() == av::ExposureMode::Custom;
    f.torchIsOn = hasTorch(device) && device->torchMode() == av::TorchMode::On;
    return f;
}

void ContainerCamera::takeTheWayIntoTheCamera() {
    if (!alive()) return;
    // Nothing opens the camera while a developer tool works the post-capture worker.
    if (ports_.diagnostics && ports_.diagnostics->holdsTheCamera()) return;
    screen().takeTheWayIntoTheCamera();
}

void ContainerCamera::triggerCameraAtStartup(std::int32_t startupCamera, std::int32_t backResolution) {
    if (!alive()) return;
    // The same hold as in takeTheWayIntoTheCamera(): a start-up request that comes while the tool
    // runs is dropped and not made up for later.
    if (ports_.diagnostics && ports_.diagnostics->holdsTheCamera()) return;
    screen().triggerCameraAtStartup(startupCamera, backResolution);
}

void ContainerCamera::presentCameraSettingsDialogAC(std::int32_t code) {
    screen().presentCameraSettingsDialogAC(code);
}

void ContainerCamera::presentScaledDownCameraSettingsAC() {
    screen().presentScaledDownCameraSettingsAC();
}

void ContainerCamera::presentRawCameraSettingsDialog() {
    if (!alive()) return;
    // Called for its effect: it builds the dialog together with the screen, so the pointer used
    // next is not empty.
    screen();
    altCameraDialog_->presentRawCameraSettingsDialog();
    // A size transition closes it with the other dialogs and opens it again.
    vc_.dialogs.rawCameraSettingsAC = altCameraDialog_->rawCameraSettingsAC();
}

void ContainerCamera::updateCameraStickyVars() {
    screen().updateCameraStickyVars();
}

void ContainerCamera::configCameraUsingStickyVars() {
    screen().configCameraUsingStickyVars();
}

void ContainerCamera::setDisplayP3CaptureSticky() {
    // Uses screen() and not the bare pointer, so a choice made before the camera was first opened
    // has a state to be kept in.
    screen().state().displayP3CaptureSticky = true;
}

void ContainerCamera::setCameraTorchOff() {
    // The result is ignored on purpose of the call: with no device, no torch or a refused lock,
    // nothing is changed.
    setTorchOff(engine_->device());
}

void ContainerCamera::invalidateTorchOffAndShutterDelayTimers() {
    if (screen_) screen_->invalidateTorchOffAndShutterDelayTimers();
}

void ContainerCamera::updateCameraToSizePostRotate(ui::Size size) {
    screen().updateCameraToSizePostRotate(size);
}

ui::ViewPtr ContainerCamera::configTopShotCountdownPV() {
    // The first call puts the view into the screen's state, from where the next line hands it out.
    screen().configTopShotCountdownPV();
    return screen().state().topShotCountdownPV;
}

void ContainerCamera::addImageStabilizationLabelToTheCameraUI() {
    screen().addImageStabilizationLabelToTheCameraUI();
}

void ContainerCamera::addAudioIndicatorsToCameraUI(std::int32_t) {
    screen().addAudioIndicatorsToCameraUI(false);
}

// The rotation applies the shutter-angle rule again.
void ContainerCamera::makeShutterAngleChangesIfNecessary() {
    // The angle comes from the engine's published state at this moment, so the rule works with the
    // running camera's value and not with one the screen remembered.
    if (screen_) screen_->sliders().makeShutterAngleChangesIfNecessary(engine_->runState().cameraShutterAngle);
}

// The rotation takes the sliders away; the segment stays.
void ContainerCamera::removeTheCameraSliders() {
    if (screen_) screen_->sliders().removeTheCameraSliders();
}

void ContainerCamera::dismissDialogsForRotation() {
    if (screen_) screen_->dismissDialogsForRotation();
}

void ContainerCamera::resetPreviewZoom() {
    // 1.0 shows the preview at its plain size. Without a screen there is no zoom to undo.
    if (screen_) screen_->state().previewZoomFactor = 1.0f;
}

}  // namespace vd
