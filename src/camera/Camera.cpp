/*
 * Joins the application shell, the capture engine, the capture run and the camera screen, passing
 * calls and events between them. The engine is built with the camera; the run and the screen come
 * on first use through run() and screen(), so code that must not create them tests runner_ or
 * screen_ instead. Set-up flows from device facts and stored settings into the engine, whose
 * events then drive the shell and the screen. Frames reach the screen through tapScreen_ and, from
 * the video data output, go on to the engine. Many shell calls ask alive() first and otherwise
 * give a neutral answer.
 */
#include "camera/Camera.h"

#include <cstdio>
#include <cstdlib>
#include <tuple>

#include "camera/BackWide2xMode.h"
#include "camera/photo/AltCameraDialog.h"
#include "camera/photo/PhotoOutputPath.h"
#include "camera/sliders/CameraSliders.h"
#include "capture/CaptureEngine.h"
#include "capture/CaptureRunner.h"
#include "capture/post/PhotoMetadata.h"
#include "common/Palette.h"
#include "platform/av/AudioSession.h"
#include "platform/av/CaptureDevice.h"
#include "platform/av/MediaClock.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Image.h"

namespace vd {
namespace ui = platform::ui;
namespace av = platform::av;

namespace {

// Accepts null, because the screen's state holds null for a view that has not been configured or
// has been reset.
void takeOff(const ui::ViewPtr& v) {
    if (v) v->removeFromSuperview();
}

// Converts by integer value, so the two enums must keep the same numbering; a value inserted in
// one alone would silently change the answer.
AuthorizationStatus statusOf(av::AuthorizationStatus s) {
    return static_cast<AuthorizationStatus>(static_cast<int>(s));
}

// The torch of the capture device, each change under the device's configuration lock.
bool deviceHasTorch(const std::shared_ptr<av::CaptureDevice>& d) {
    return d && d->hasTorch();
}
bool setTorchOn(const std::shared_ptr<av::CaptureDevice>& d, float level) {
    // The torch test comes first, so a null device or one without a torch is never locked. A
    // refused lock also reports false, with nothing to unlock.
    if (!deviceHasTorch(d) || !d->lockForConfiguration()) return false;
    // The result is kept until after the unlock, so the lock is given back whether or not the
    // device took the level.
    const bool ok = d->setTorchModeOnWithLevel(level);
    d->unlockForConfiguration();
    return ok;
}
bool setTorchOff(const std::shared_ptr<av::CaptureDevice>& d) {
    // Same lock pairing as setTorchOn: false means no torch, a refused lock or a refused mode, and
    // the caller can't tell which.
    if (!deviceHasTorch(d) || !d->lockForConfiguration()) return false;
    const bool ok = d->setTorchMode(av::TorchMode::Off);
    d->unlockForConfiguration();
    return ok;
}

// The user's watermarks are PNG files, which the toolkit's image type reads.
std::optional<WatermarkImage> decodeWatermark(const platform::Data& bytes) {
    platform::ui::Image img = platform::ui::Image::fromEncoded(bytes);
    // Bytes the toolkit's image type can't read get a second try through the Image I/O decoder,
    // whose answer is returned as it is.
    if (img.isNull()) return decodeWatermarkWithImageIo(bytes);
    WatermarkImage w;
    w.width = img.pixelWidth();
    w.height = img.pixelHeight();
    w.rgba = img.rgbaBytes();
    // A picture whose size and pixel bytes fail valid() counts as no watermark, so callers get
    // either a usable image or nullopt.
    if (!w.valid()) return std::nullopt;
    return w;
}

}  // namespace

// ---------------------------------------------------------------- the camera screen's host

std::shared_ptr<ui::ScrollView> Camera::containerView2() {
    if (alive())
        if (auto c2 = shell_.containerView2()) return c2;
    // Views laid on a shell that is gone land on a container no one shows.
    if (!orphan_) orphan_ = std::make_shared<ui::ScrollView>(ui::Rect(0, 0, 1, 1));
    // The container is built once and kept, so repeated calls give the same 1 by 1 view and what
    // was added to it stays together.
    return orphan_;
}
ui::ViewPtr Camera::containerView() {
    // Unlike containerView2(), this one can return null, so its callers have to test the result.
    return alive() ? shell_.view() : nullptr;
}
ui::ViewController& Camera::presenter() {
    // The return type is a reference, so some controller must exist even after the shell has gone;
    // a spare one is then made on first need and owned here.
    if (alive()) return presenter_;
    if (!orphanPresenter_) orphanPresenter_ = std::make_shared<ui::ViewController>();
    return *orphanPresenter_;
}
const DeviceModelTable& Camera::deviceModelTable() const {
    return shell_.deviceFacts().deviceModels;
}
const CameraCapabilityFlags& Camera::cameraCapabilityFlags() const {
    return shell_.deviceFacts().capabilities;
}
std::int64_t Camera::getInterfaceOrientation() {
    // Answers 1 when the shell is gone, so rotation code still gets an orientation value.
    return alive() ? shell_.getInterfaceOrientation() : 1;
}
bool Camera::cameraUseIsAuthorized() const {
    return alive() && shell_.cameraUseIsAuthorized();
}
bool Camera::lockoutDueToDisplayVC() const {
    return alive() && shell_.lockoutDueToDisplayVC();
}
bool Camera::supportsHwHevcEncoding() const {
    return shell_.deviceFacts().supportsHwHevcEncoding;
}
bool Camera::deleteAllJpegHeicPhotos() const {
    return settings().get(settings::kDeleteAllJpegHeicPhotos);
}
std::uint64_t Camera::checkFlashStorage() {
    // A shell that is gone reads as 0 free storage, the cautious answer for code that compares it
    // with a minimum.
    return alive() ? shell_.checkFlashStorage() : 0;
}
std::int32_t Camera::cameraCaptureRegion() const {
    return shell_.cameraCaptureRegion();
}

void Camera::removeMainToolbar() {
    if (alive()) shell_.removeMainToolbar();
}
void Camera::configMainToolbar() {
    if (alive()) shell_.configMainToolbar();
}
void Camera::removeHomeSwipes() {
    if (alive()) shell_.removeHomeSwipes();
}
void Camera::configSwipeGestureRecognizers(ViewIndex viewIndex) {
    if (alive()) shell_.configSwipeGestureRecognizers(viewIndex);
}
// The camera screen has left the camera (the run's teardown and the home
// rebuild are done): the home screen's swipes.
void Camera::cameraSwipeRight() {
    if (alive()) shell_.configSwipeGestureRecognizers(ViewIndex::home);
}
void Camera::checkForDeleteAllSettingsChangeFromTheAppDelegate() {
    if (alive()) shell_.checkForDeleteAllSettingsChangeFromTheAppDelegate();
}

void Camera::configMultiViewControllerView(std::int32_t mode) {
    if (alive()) multiView_.configMultiViewControllerView(mode);
}
void Camera::configForMvcNetworking(std::int32_t unused) {
    if (alive()) multiView_.configForMvcNetworking(unused);
}
bool Camera::mvcMasterEn() const {
    return alive() && multiView_.multiViewState().mvcMasterEn;
}
void Camera::dismissWaitingForMvcMasterAC() {
    if (alive()) multiView_.dismissWaitingForMvcMasterAC();
}
void Camera::configExposureDurationIndicator() {
    if (alive()) screen().sliders().configExposureDurationIndicator();
}
void Camera::configCameraMvcButton() {
    if (alive()) multiView_.configCameraMvcButton();
}

bool Camera::microphoneUseIsAuthorized() const {
    // The permission is asked of the audio session each time and not cached, so a change is seen
    // at the next call. While the user has not decided, both this and microphoneUseIsDenied() are
    // false.
    return av::AudioSession::shared().recordPermission() == av::RecordPermission::Granted;
}
bool Camera::microphoneUseIsDenied() const {
    return av::AudioSession::shared().recordPermission() == av::RecordPermission::Denied;
}
void Camera::requestAccessForMicrophone(std::function<void(bool granted)> answer) {
    // The answer may come on any thread; it is taken on the main thread while the camera and its shell last.
    auto take = context_.wrap([this, answer](bool granted) {
        // A caller can't count on being answered: once the context has ended or the shell is gone,
        // the reply is dropped. An empty function is accepted too.
        if (alive() && answer) answer(granted);
    });
    av::AudioSession::shared().requestRecordPermission([take](bool granted) {
        // The wrapped reply is copied into the main-thread block, because the session's callback
        // may return before that block runs. The lambda is mutable so that the copy can be called.
        platform::dispatch::mainAsync([take, granted]() mutable { take(granted); });
    });
}
MicrophoneFacts Camera::microphoneFacts() const {
    // What the audio session reports of the device's microphones.
    auto& session = av::AudioSession::shared();
    MicrophoneFacts f;
    for (const auto& port : session.availableInputs()) {
        // A headset microphone is noted for its presence alone; the data sources below are read
        // from the built-in microphone and no other port.
        if (port.portType == av::kPortHeadsetMic) f.headsetInput = true;
        if (port.portType != av::kPortBuiltInMic) continue;
        for (const auto& d : port.dataSources) {
            // Each flag is joined with its earlier value, so a later data source or port can't
            // clear what an earlier one set.
            f.hasFront = f.hasFront || d == "Front";
            f.hasBack = f.hasBack || d == "Back";
            f.hasBottom = f.hasBottom || d == "Bottom";
        }
    }
    f.currentDataSource = session.preferredDataSource();
    // With no preferred source the choice falls to Back, then Bottom, then Front. A device that
    // lists Front and Bottom gets "Bottom"; one that lists none of the three keeps an empty name.
    if (f.currentDataSource.empty())
        f.currentDataSource = f.hasBack ? "Back" : f.hasBottom ? "Bottom" : f.hasFront ? "Front" : "";
    f.polarPattern = session.builtInPolarPattern();
    f.sampleRate = session.sampleRate();
    return f;
}
// The run's microphone, its buffers to the engine's audio path.
bool Camera::configForAudioCapture(std::int32_t mode) {
    const bool ok = audio_->configForAudioCapture(mode, engine_.get());
    // The shell is told the category mode after the set-up, since configForAudioCapture may change
    // it, and is told even when the set-up returned false.
    shell_.setAudioSessionCategoryMode(audio_->capture().audioSessionCategoryMode());
    return ok;
}

float Camera::outputVolume() const {
    return av::AudioSession::shared().outputVolume();
}
void Camera::activateAudioSession(std::int32_t categoryMode) {
    auto& a = av::AudioSession::shared();
    // Mode 1 records and mode 2 plays back; other values, 0 included, fall to Ambient. The
    // category is set before setActive, so that the session comes up already in the wanted one.
    a.setCategory(categoryMode == 1   ? av::AudioSessionCategory::Record
                  : categoryMode == 2 ? av::AudioSessionCategory::Playback
                                      : av::AudioSessionCategory::Ambient);
    a.setActive(true);
}

// ---------------------------------------------------------------- the camera screen's engine: the engine and
// its run

void Camera::setupCamera(SetupCameraCaller callerCode, const CaptureChoices& choices) {
    if (!alive()) return;
    // The engine's state gets the device facts first, because the engine's set-up further down
    // works from that state.
    applyDeviceFacts();
    // Tests screen_ and does not call screen(), so a set-up asked for without a camera screen does
    // not build one.
    if (screen_) screen_->sliders().cameraSetUp();
    run();  // the run's steps are in place before the first frame
    // The stored settings are laid over a copy, so the caller's choices, which may be the screen's
    // own state, stay as they were.
    CaptureChoices taken = choices;
    takeSetUpSettings(taken, settings());
    engine_->setupCamera(callerCode, taken);
    // The set-up that takes the intelligent start-up uses up this
    // activation: the next entry takes it only after the application has
    // become active anew. The mode of this visit is for the home rebuild
    // that follows it (it offers the lossless or RAW DNG manager).
    shell_.cameraIsSetUp(!engine_->state().run.applicationIsActive.load(),
                         engine_->state().choices.lastCameraMode.load());
}
void Camera::vizodCameraStartButtonAction() {
    // run() builds the run if there is none yet, so the button works before the first set-up. The
    // same holds for the other calls below that go through run().
    run().vizodCameraStartButtonAction();
}
void Camera::triggerDelayedCapture() {
    run().triggerDelayedCapture();
}
void Camera::setProCaptureDisabledCaptureEn(bool held) {
    run().setProCaptureDisabledCaptureEn(held);
}
bool Camera::proCaptureDisabledCaptureEn() const {
    // Read from the engine's run state and not from the run, so asking does not create a run.
    return engine_->runState().proCaptureDisabledCaptureEn;
}
void Camera::abortVizodCaptureRun() {
    run().abortVizodCaptureRun();
}
void Camera::vizodCameraCancelButtonAction() {
    run().vizodCameraCancelButtonAction();
}
CaptureRunState Camera::runState() const {
    return engine_->runState();
}
std::pair<std::int32_t, std::int32_t> Camera::setVizodCaptureRunLimitv2(std::int32_t mode) {
    // The engine works out the limits and stores them in its choices; they are read back from
    // there afterwards. The pair holds the capture limit first and the prime-the-pump threshold
    // second.
    engine_->setVizodCaptureRunLimitv2(mode);
    const CaptureState& s = engine_->state();
    return {s.choices.userDefinedVizodCaptureLimit.load(), s.choices.customPrimeThePumpThreshold.load()};
}
bool Camera::hasTorch() const {
    return deviceHasTorch(engine_->device());
}
bool Camera::setTorchModeOnWithLevel(float level) {
    return setTorchOn(engine_->device(), level);
}
bool Camera::setTorchModeOff() {
    return setTorchOff(engine_->device());
}
std::int32_t Camera::activeVideoStabilizationMode() const {
    auto out = engine_->videoDataOutput();
    // 99 stands for "no video data output", as when the session feeds another kind of output, and
    // keeps that case apart from the modes the connection reports.
    if (!out) return 99;
    // This is the mode that was asked for on the connection, not a measure of what the device is
    // applying.
    return static_cast<std::int32_t>(out->connection().preferredVideoStabilizationMode());
}
void Camera::restartCameraIdleClock() {
    engine_->restartCameraIdleClock();
}
bool Camera::dismissCameraFailSafeCountdown() {
    return engine_->dismissCameraFailSafeCountdown();
}
void Camera::updateNumOfPhotosPerVududadorOtatus(std::int32_t mode) {
    engine_->updateNumOfPhotosPerVududadorOtatus(mode);
}
void Camera::stopFrameStallMonitor() {
    engine_->stopFrameStallMonitor();
}
// Before the first camera start there is no run: its first frame takes the baseline.
void Camera::resetVolumeShutter(float volume, bool endHold) {
    if (runner_) runner_->resetVolumeShutter(volume, endHold);
}
std::shared_ptr<av::CaptureDevice> Camera::captureDevice() const {
    return engine_->device();
}

// ---------------------------------------------------------------- the engine's host

// The engine leaves the camera (too little memory or storage, the fail-safe, ...).
void Camera::leaveTheCamera() {
    leaveTheCameraForHome();
}
void Camera::exitTheCamera(std::int32_t code) {
    // The run takes the exit code and ends its part before the screen leaves. The screen takes
    // part only if it has been built.
    run().exitTheCamera(code);
    if (screen_) screen_->exitTheCamera();
}
void Camera::updateUI(UpdateUIMode mode) {
    if (alive()) shell_.updateUI(mode);
}
bool Camera::shutterDelayStep() {
    // False also stands for "no shell" and "no screen", so the engine's countdown gets an answer
    // without a screen being created.
    return alive() && screen_ && screen_->shutterDelayStep();
}
void Camera::configCameraSwipes() {
    if (alive()) shell_.configSwipeGestureRecognizers(ViewIndex::camera);
    // The camera view's taps (sliders) come and go with the camera's swipes.
    if (alive()) screen().sliders().configCameraGestureRecognizers();
}
std::uint64_t Camera::getBytesOfFreeMemory() {
    // Without the shell the system's own figure is used, so the engine can still judge memory
    // while the shell goes away.
    if (!alive()) return platform::SystemMemory::availableBytes();
    const std::int64_t free = shell_.getBytesOfFreeMemory(0);
    // The shell's figure is signed. Casting a negative one would give a huge amount of free
    // memory, for example -1 would become 18446744073709551615, so zero and below are reported as
    // 0.
    return free > 0 ? static_cast<std::uint64_t>(free) : 0;
}
void Camera::logBenchmarkTimingLine(const BenchmarkLineFields& line) {
    if (alive()) tools_.logBenchmarkTimingLine(line);
}
void Camera::writeBenchmarkTimingReport(std::int32_t startButtonCntr, std::int32_t imageCaptureWidth) {
    if (alive()) tools_.writeBenchmarkTimingReport(startButtonCntr, imageCaptureWidth);
}
void Camera::resetBenchmarkTimingReport() {
    if (alive()) tools_.resetBenchmarkTimingReport();
}
MultiViewState Camera::multiViewState() const {
    // Without the shell the caller gets a default-built state, not a stale copy of the last one.
    return alive() ? multiView_.multiViewState() : MultiViewState{};
}
void Camera::clearMvcLiveStreamEn() {
    if (alive()) multiView_.clearMvcLiveStreamEn();
}
void Camera::configBackWide2xMode() {
    // The vd:: prefix is needed: inside the class the plain name finds this member, which takes no
    // argument, and not the free function. A null device is handled there.
    if (alive()) vd::configBackWide2xMode(engine_->device().get());
}
bool Camera::livePreviewStep(const av::SampleBufferRef& frame) {
    return alive() && multiView_.livePreviewStep(frame);
}
PhotoStreamPort* Camera::photoStreamPort() {
    // The port belongs to the multi-view side and may be null, so it should be fetched when needed
    // and tested before use.
    return alive() ? multiView_.photoStreamPort() : nullptr;
}
float Camera::audioSessionOutputVolume() {
    return av::AudioSession::shared().outputVolume();
}

// ---------------------------------------------------------------- the frame hook

void Camera::previewFrame(const av::SampleBufferRef& sb) {
    // The pointer is loaded once and used from the local variable, so a store of null between the
    // test and the call can't turn into a null call. This path feeds the screen alone; the engine
    // is not called here.
    if (CameraScreen* screen = tapScreen_.load()) {
        FrameArrival f;
        f.frame = sb;
        screen->captureOutputHook(f);
    }
}

void Camera::captureOutputDidOutputSampleBuffer(const av::SampleBufferRef& sb, const av::CaptureConnection& c) {
    if (CameraScreen* screen = tapScreen_.load()) {
        FrameArrival f;
        // An empty buffer counts as video; only a buffer marked as audio clears the flag. An audio
        // buffer therefore skips the planar test below but still reaches the hook.
        f.video = !sb || sb->mediaType != av::MediaType::Audio;
        // The original frame is set first, so if no preview picture can be made below, the screen
        // still gets the frame as it came.
        f.frame = sb;
        // The 10-bit 4:2:2 frames of the lossless 4K mode reach the engine as they are;
        // the preview shows a BGRA picture of them.
        if (f.video && sb && sb->imageBuffer && sb->imageBuffer->isPlanar())
            if (auto shown = av::previewFrameOf(sb, av::CaptureSession::kPreviewMaxSide)) f.frame = shown;
        screen->captureOutputHook(f);
    }
    // The engine gets sb and not f.frame: the reduced preview picture is for the screen, and
    // passing it on would cost the capture its full-size frame.
    engine_->captureOutputDidOutputSampleBuffer(sb, c);
}
void Camera::captureOutputDidDropSampleBuffer(const av::SampleBufferRef& sb, const av::CaptureConnection& c) {
    // The camera stands in as the output's delegate, so drops have to be forwarded as well or the
    // engine would not hear of them.
    engine_->captureOutputDidDropSampleBuffer(sb, c);
}

// ---------------------------------------------------------------- the movie's host

ui::Size Camera::cameraScreenSize() const {
    // A default size is returned until the screen exists; asking for the size does not build it.
    if (!screen_) return {};
    return {screen_->state().inWidth, screen_->state().inHeight};
}
ui::Color Camera::customColorAppIcon() const {
    return CustomColors::customColorAppIcon();
}
std::shared_ptr<av::MovieFileOutput> Camera::movieFileOutput() {
    // engine_ can be null here: movie_ is constructed before engine_ is assigned and destroyed
    // after the destructor has reset it.
    return engine_ ? engine_->movieFileOutput() : nullptr;
}
bool Camera::inTheCamera() const {
    // Tests engine_ for the same reason as movieFileOutput(), and alive() so that a camera without
    // its shell counts as left.
    return alive() && engine_ && engine_->runState().inTheCamera;
}
void Camera::restoreVizodCameraStartButton() {
    if (!alive()) return;
    CameraScreen& cs = screen();
    // The button is configured before it is added, because removeVizodCameraStartButton() drops
    // the view itself and there may be nothing left to add.
    cs.configVizodCameraStartButton();
    cs.addVizodCameraStartButton();
    cs.configCameraUiEnableButton();
}

// ---------------------------------------------------------------- construction

Camera::Camera(const CameraShellPorts& ports, platform::UserDefaults& store)
    : shell_(ports.shell),
      multiView_(ports.multiView),
      tools_(ports.developerTools),
      presenter_(ports.presenter),
      runServices_(ports.runServices),
      store_(store),
      alive_(ports.shellAlive),
      movie_(std::make_unique<ProResMovieCapture>(static_cast<ProResMovieHost&>(*this))) {
    // Built in the constructor's body, after the references to the shell, its services and the
    // store are bound, because the engine gets this object as its host.
    engine_ = std::make_unique<CaptureEngine>(static_cast<CaptureHost&>(*this), store_);
    // The shell's part first: the camera screen's handlers find the way cleared.
    engine_->events().subscribe([this](const CaptureEvent& e) { shellEvent(e); });
}

Camera::~Camera() {
    // Ended first, so an answer still queued for the main thread finds the context closed and does
    // not touch a camera that is being destroyed.
    context_.end();
    // No frame or sound buffer may reach the camera screen or the engine once they go.
    audio_->stopMicrophone();
    // Cleared well before screen_ is reset, since frames arrive through this plain pointer, which
    // does not keep the screen alive.
    tapScreen_.store(nullptr);
    // The screen's event handler captured a raw screen pointer, so it has to be unsubscribed while
    // both the engine and the screen exist. The id is zero if no screen was built.
    if (screenEvents_) engine_->events().unsubscribe(screenEvents_);
    // No frame reaches the engine once it goes; a worker still writing finishes first.
    auto out = engine_->videoDataOutput();
    // Both taps set by tapVideoOutput() are undone, whichever was in use: the session's preview
    // handler here and the output's delegate below. Each of them leads back to this object.
    if (auto session = engine_->session()) session->setPreviewHandler(nullptr);
    engine_->stopCaptureSession();
    if (out) out->setSampleBufferDelegate(nullptr, nullptr);
    // The engine holds a plain pointer to the photo path, so it is cleared before the path is
    // destroyed.
    engine_->setPhotoOutputSteps(nullptr);
    photoPath_.reset();  // its capture queue finishes first
    // The dialog was built on a reference to the screen, and the run on a reference to the engine.
    // Each user goes before what it uses, so these resets must keep their order.
    altCameraDialog_.reset();
    screen_.reset();
    runner_.reset();  // waits for a worker still writing
    engine_.reset();
}

CaptureRunner& Camera::run() {
    // One run serves the camera's whole life. Later calls return it unchanged, so options such as
    // the documents directory are taken once, at the first call.
    if (runner_) return *runner_;
    CaptureRunner::Options o;
    o.services = runServices_;
    o.audio = audio_.get();
    // An empty documents path leaves the run's directories and the engine's watermark directory at
    // their defaults. Otherwise a path such as /Docs gives /Docs/Misc/Watermarks for the
    // watermarks.
    if (const std::filesystem::path docs = shell_.documentsDirectory(); !docs.empty()) {
        o.dirs.documents = docs;
        engine_->setWatermarksDirectory(docs / "Misc" / "Watermarks");
    }
    o.watermarkDecoder = decodeWatermark;
    // The run keeps working on *engine_, which is why the destructor resets the run first.
    runner_ = std::make_unique<CaptureRunner>(*engine_, std::move(o));
    // The photo-output path feeds the same engine and run.
    photoPath_ = std::make_unique<PhotoOutputPath>(*engine_, *runner_);
    engine_->setPhotoOutputSteps(photoPath_.get());
    return *runner_;
}

void Camera::releaseRunServices() {
    // With no run there are no services in use, and making a run just to release them would defeat
    // the call.
    if (runner_) runner_->releaseServices();
}

void Camera::didReceiveMemoryWarning() {
    run().didReceiveMemoryWarning();
}

CameraScreen& Camera::screen() {
    // Everything in this block happens once. It also builds the "Alt. Camera" dialog, so after a
    // call to screen() altCameraDialog_ is set.
    if (!screen_) {
        screen_ = std::make_unique<CameraScreen>(static_cast<CameraScreenHost&>(*this),
                                               static_cast<CameraEngineLink&>(*this), settings());
        // Launch and delay settings are loaded before tapScreen_ is set below, so a frame arriving
        // on another thread can't meet a screen without its settings.
        screen_->loadLaunchSettings();
        screen_->readDelaySettings();
        tapScreen_.store(screen_.get());
        altCameraDialog_ = std::make_unique<AltCameraDialog>(*screen_);
        // The screen presents what the engine publishes: its state at the
        // display's refresh, its events as they come.
        CameraScreen* cs = screen_.get();
        // This handler is subscribed after the shell's one from the constructor. The id is kept
        // because the lambda holds a raw pointer that the destructor must detach before the screen
        // goes.
        screenEvents_ = engine_->events().subscribe([cs](const CaptureEvent& e) { cs->captureEvent(e); });
        screen_->startPresenting();
    }
    return *screen_;
}

void Camera::applyDeviceFacts() {
    CaptureState& s = engine_->state();
    // The format probes of the launch; the engine's own defaults for the rest.
    const CameraDeviceFacts& known = shell_.deviceFacts();
    const CameraCapabilityFlags& p = known.capabilities;
    // Starts from the engine's defaults and replaces the eight flags copied below. A capability
    // newly probed by the shell has no effect on the engine until a line for it is added here.
    CameraCapabilityFlags f = kDefaultFormatCapabilityFlags;
    f.k8Mpx30IsSupportedOnTheBackWideCam = p.k8Mpx30IsSupportedOnTheBackWideCam;
    f.k12Mpx30IsSupportedOnTheBackWideCam = p.k12Mpx30IsSupportedOnTheBackWideCam;
    f.k8Mpx30IsSupportedOnTheFrontCam = p.k8Mpx30IsSupportedOnTheFrontCam;
    f.k12Mpx30IsSupportedOnTheFrontCam = p.k12Mpx30IsSupportedOnTheFrontCam;
    f.k4K30IsSupportedOnTheFrontCam = p.k4K30IsSupportedOnTheFrontCam;
    f.k4K60IsSupportedOnTheFrontCam = p.k4K60IsSupportedOnTheFrontCam;
    f.k4K60IsSupportedOnTheBackWideCam = p.k4K60IsSupportedOnTheBackWideCam;
    f.k4K60IsSupportedOnTheBackTeleCam = p.k4K60IsSupportedOnTheBackTeleCam;
    s.device.capabilities = f;
    // The device and the controller's facts.
    const DeviceModelTable& device = known.deviceModels;
    s.device.phyMemInMB = device.phyMemInMB;
    s.device.iPhoneX = device.iPhoneX;
    s.device.supportsVideoHDR = device.supportsVideoHDR;
    const CameraSetUpFacts now = shell_.setUpFacts();
    s.run.applicationIsActive = now.applicationIsActive;
    // The flag is only raised here. If the shell says the camera is not authorized, the engine
    // keeps the value it already had.
    if (shell_.cameraUseIsAuthorized()) s.device.cameraUseIsAuthorized = true;
    s.choices.benchmarkModeEn = now.benchmarkModeEn;
    s.choices.benchmarkModeSegMode = now.benchmarkModeSegMode;
}

void Camera::tapVideoOutput() {
    // The session of this output starts after this call (on the high-priority queue).
    if (auto out = engine_->videoDataOutput()) {
        // The camera takes the delegate's place on the output's existing callback queue, so frames
        // keep their queue and order. It then passes each one on to the engine itself.
        out->setSampleBufferDelegate(static_cast<av::VideoDataOutputDelegate*>(this), out->sampleBufferCallbackQueue());
        // Just one of the two taps is used: with both in place a frame could reach the screen's
        // hook twice.
        return;
    }
    // The photo output and the movie output: the session's own preview frames.
    if (auto session = engine_->session())
        session->setPreviewHandler([this](const av::SampleBufferRef& sb) { previewFrame(sb); });
}

// ---------------------------------------------------------------- the engine's events: the shell's part

void Camera::shellEvent(const CaptureEvent& e) {
    // Without the shell the events are ignored here; the screen has its own subscription and is
    // not affected by this return.
    if (!alive()) return;
    switch (e.kind) {
        case CaptureEventKind::cameraStarting:
            shell_.homeMakesWayForCamera();
            break;
        case CaptureEventKind::cameraOpened: {
            // Every frame reaches the camera screen's hook before the engine.
            tapVideoOutput();
            // "ALog" without a 10-bit 4:2:2 format: the camera takes bursts, and says so.
            const CaptureState& st = engine_->state();
            // All three tests must hold. Segment mode 3 with the photo output and the ProRes match
            // both off brings the notice; mode 3 with either one on does not.
            if (st.choices.onTheFlyVideoMakerSegMode.load() == 3 && !st.choices.avCapturePhotoOutputEn.load() &&
                !st.choices.proResMatchEn.load())
                movie_->presentProResNotAvailableAC();
            break;
        }
        case CaptureEventKind::runArmed:
            // A swipe toward another home page would interrupt the armed run, so the home gestures
            // are taken off until they are configured again.
            shell_.removeHomeSwipes();
            break;
        case CaptureEventKind::movieShutter:
            // The "ALog" shutter: the movie records instead of a run (its connection's orientation set).
            movie_->startProResRecording(e.movie);
            break;
        case CaptureEventKind::runWritten: {
            // The set the run made; a run stopped while written keeps a set of
            // the photos it had on disk, an aborted one without any keeps none.
            const CaptureRunState rs = engine_->runState();
            // A run aborted with 5 photos on disk records its directory. One aborted with 0 photos
            // leaves lastSet_ at the earlier set, while one that was not aborted is recorded even
            // with 0. An empty directory is ignored.
            if (!e.setDirectory.empty() && (rs.photosOnDisk > 0 || !rs.runAborted)) lastSet_ = e.setDirectory;
            break;
        }
        case CaptureEventKind::cameraLeft:
            // Leaving stops the microphone before the movie objects are cleaned up, so no new
            // sound buffers come in while they are taken apart.
            audio_->stopMicrophone();
            movie_->cleanupProResMovieObjects();
            // The home screen shows the newest sets when it comes back.
            shell_.setHomeWindowOffset(0);
            break;
        default:
            break;
    }
}

// ---------------------------------------------------------------- the shell's capture-engine service

CaptureRunState Camera::captureActivity() const {
    return engine_->runState();
}

void Camera::stopWarmUp() {
    engine_->stopWarmUp();
}

void Camera::clearRunAndPerformanceFlags() {
    engine_->clearRunAndPerformanceFlags();
}

void Camera::stopCaptureSession() {
    engine_->stopCaptureSession();
}

void Camera::cleanupPrimeThePumpObjects(bool keepFirstTen) {
    engine_->cleanupPrimeThePumpObjects(keepFirstTen);
}

bool Camera::supportsHEIC() {
    return vd::supportsHEIC();
}

std::optional<platform::Array> Camera::readInitCaptureRunInfoFromUserDefaults() {
    return engine_->readInitCaptureRunInfoFromUserDefaults();
}

void Camera::removeVizodCameraStartButton() {
    // Without a screen there is no button, so none is built just to be removed.
    if (!screen_) return;
    auto& s = screen_->state();
    // The view is taken off its superview before the pointer is dropped; the superview would
    // otherwise keep showing a button that the state no longer knows.
    takeOff(s.vizodCameraStartButton);
    s.vizodCameraStartButton.reset();
    s.vizodCameraStartButtonIsPresented = false;
}

void Camera::setupCamera(SetupCameraCaller callerCode) {
    // This is the shell's way in. It adds the developer-tool check and the screen's own choices,
    // then calls the two-argument setupCamera().
    if (!alive()) return;
    // A developer tool that works the post-capture worker keeps the camera off meanwhile.
    if (tools_.developerToolHoldsTheCamera()) {
        VD_LOG(platform::log::kLogCapture, Info, "the camera is not started while a developer tool runs");
        return;
    }
    CameraScreen& cs = screen();
    // The frame flags are brought up to date before the state's choices are handed over on the
    // next line.
    cs.syncFrameFlags();
    setupCamera(callerCode, cs.state().choices);
}

void Camera::leaveTheCameraForHome() {
    if (alive()) screen().cameraSwipeRight();
}

void Camera::leaveTheCameraForPlayer(std::function<void()> openPlayer) {
    if (!alive()) return;
    // The torch test comes first and covers a null device, so torchMode() is asked only of a
    // device that has a torch. The torch is put out before the screen starts leaving.
    if (const auto d = engine_->device(); deviceHasTorch(d) && d->torchMode() == av::TorchMode::On) setTorchOff(d);
    // The screen gets the callback and decides when the player opens, so a caller should not open
    // the player itself after this call.
    screen().leaveTheCamera(std::move(openPlayer));
}

void Camera::setupCameraForNextCaptureRun() {
    engine_->setupCameraForNextCaptureRun();
}

void Camera::clearPrimeThePumpAndEnableVizodCapture() {
    engine_->clearPrimeThePumpAndEnableVizodCapture();
}

void Camera::stopAppleCameraFrameworkBugMonitor() {
    engine_->stopFrameStallMonitor();
}

std::optional<std::filesystem::path> Camera::pathToVududadorOubDir() const {
    // Empty until a first set has been recorded by shellEvent(). Leaving the camera does not clear
    // it, so the player can still find the last set.
    return lastSet_;
}

void Camera::restartCameraFailSafeCountdown() {
    engine_->restartCameraFailSafeCountdown();
}

// ---------------------------------------------------------------- the shell's camera-screen service

AuthorizationStatus Camera::videoAuthorizationStatus() {
    return statusOf(av::authorizationStatusForVideo());
}

AuthorizationStatus Camera::audioAuthorizationStatus() {
    switch (av::AudioSession::shared().recordPermission()) {
        case av::RecordPermission::Granted:
            return AuthorizationStatus::Authorized;
        case av::RecordPermission::Denied:
            return AuthorizationStatus::Denied;
        // Undetermined leaves the switch and shares the final return, which also covers a value
        // the switch does not list.
        case av::RecordPermission::Undetermined:
            break;
    }
    return AuthorizationStatus::NotDetermined;
}

void Camera::requestAccessForVideo(std::function<void(bool granted)> answer) {
    av::requestAccessForVideo(std::move(answer));
}

float Camera::configAmbientAudioSession() {
    auto& a = av::AudioSession::shared();
    a.setCategory(av::AudioSessionCategory::Ambient);
    a.setActive(true);
    // The volume is read after the session has been activated, so the figure belongs to the
    // session as it now stands.
    return a.outputVolume();
}

void Camera::restartTheAudioSessionFromTheAppDelegate() {
    if (screen_) screen_->restartTheAudioSessionFromTheAppDelegate();
}

CameraScreenServices::Flags Camera::cameraScreenFlags() const {
    Flags f;
    // One copy of the run state serves both fields below, so they describe the same moment.
    const CaptureRunState es = engine_->runState();
    f.cameraShutterAngle = es.cameraShutterAngle;
    f.vizodCameraUserInterfaceIsPresented = es.inTheCamera;
    // Asking for the flags does not build the screen. Without one, the dialog and choice fields
    // keep the defaults of Flags.
    if (screen_) {
        const CameraScreenState& s = screen_->state();
        // Either side is enough: the interface counts as presented if the engine is in the camera
        // or the screen already shows its controls, so the short spans where the two differ still
        // read as true.
        f.vizodCameraUserInterfaceIsPresented =
            f.vizodCameraUserInterfaceIsPresented || s.vizodCameraUserInterfaceIsPresented;
        f.cameraSettingsDialogIsActive = s.cameraSettingsDialogIsActive;
        f.scaledDownCameraSettingsDialogIsActive = s.scaledDownCameraSettingsDialogIsActive;
        f.rawCameraSettingsDialogIsActive = altCameraDialog_ && altCameraDialog_->rawCameraSettingsDialogIsActive();
        f.cameraColorMode = s.choices.cameraColorMode;
        f.cameraIntMicEn = s.choices.cameraIntMicEn;
    }
    const auto device = engine_->device();
    // A missing device gives false for both the exposure and the torch flag, so this can be called
    // while no camera is set up.
    f.exposureModeIsCustom = device && device->exposureMode() == av::ExposureMode::Custom;
    f.torchIsOn = deviceHasTorch(device) && device->torchMode() == av::TorchMode::On;
    return f;
}

void Camera::takeTheWayIntoTheCamera() {
    if (!alive()) return;
    // Nothing opens the camera while a developer tool works the post-capture worker.
    if (tools_.developerToolHoldsTheCamera()) return;
    screen().takeTheWayIntoTheCamera();
}

void Camera::triggerCameraAtStartup(std::int32_t startupCamera, std::int32_t backResolution) {
    if (!alive()) return;
    if (tools_.developerToolHoldsTheCamera()) return;
    screen().triggerCameraAtStartup(startupCamera, backResolution);
}

void Camera::presentCameraSettingsDialogAC(std::int32_t code) {
    screen().presentCameraSettingsDialogAC(code);
}

void Camera::presentScaledDownCameraSettingsAC() {
    screen().presentScaledDownCameraSettingsAC();
}

void Camera::presentRawCameraSettingsDialog() {
    if (!alive()) return;
    // Called for its side effect: it makes sure altCameraDialog_ exists, and without it the next
    // line could use a null pointer.
    screen();
    altCameraDialog_->presentRawCameraSettingsDialog();
}

void Camera::configCameraUsingStickyVars() {
    screen().configCameraUsingStickyVars();
}

void Camera::setDisplayP3CaptureSticky() {
    screen().state().displayP3CaptureSticky = true;
}

void Camera::invalidateTorchOffAndShutterDelayTimers() {
    // The timers belong to the screen, so where none was built there is nothing to stop.
    if (screen_) screen_->invalidateTorchOffAndShutterDelayTimers();
}

void Camera::updateCameraToSizePostRotate(ui::Size size) {
    screen().updateCameraToSizePostRotate(size);
}

ui::ViewPtr Camera::configTopShotCountdownPV() {
    // Configured before the state is read, so the returned view is the one just prepared and not
    // an earlier one.
    screen().configTopShotCountdownPV();
    return screen().state().topShotCountdownPV;
}

void Camera::addImageStabilizationLabelToTheCameraUI() {
    screen().addImageStabilizationLabelToTheCameraUI();
}

void Camera::addAudioIndicatorsToCameraUI(std::int32_t) {
    // The argument from the shell's interface is not used; the screen is always passed false.
    screen().addAudioIndicatorsToCameraUI(false);
}

// The rotation applies the shutter-angle rule again.
void Camera::makeShutterAngleChangesIfNecessary() {
    // The angle comes from the engine's run state at the time of the call, so the rule is applied
    // to the current value and not to one from before the rotation.
    if (screen_) screen_->sliders().makeShutterAngleChangesIfNecessary(engine_->runState().cameraShutterAngle);
}

// The rotation takes the sliders away; the segment stays.
void Camera::removeTheCameraSliders() {
    if (screen_) screen_->sliders().removeTheCameraSliders();
}

void Camera::dismissDialogsForRotation() {
    if (screen_) screen_->dismissDialogsForRotation();
    // The "Alt. Camera" dialog goes through its presenter (with whatever was
    // presented over it); its flag brings it back after the transition.
    if (altCameraDialog_) {
        if (const auto& ac = altCameraDialog_->rawCameraSettingsAC(); ac && ac->isPresented()) {
            // The presenter is asked first because it takes down the dialog together with whatever
            // lies over it. Calling the dialog itself could remove only the alert on top; that is
            // the fallback when no presenter is known.
            if (ui::ViewController* presenter = ac->presentingViewController())
                presenter->dismissViewControllerAnimated(false);
            else
                ac->dismissViewControllerAnimated(false);
        }
    }
}

void Camera::resetPreviewZoom() {
    // A factor of 1.0 shows the preview unmagnified. Only the state's value is set here; the
    // capture device's own zoom is not touched.
    if (screen_) screen_->state().previewZoomFactor = 1.0f;
}

// ---------------------------------------------------------------- the camera screen's views for other screens

ui::ViewPtr Camera::vizodCameraStartButton() {
    // Can be null, for example after removeVizodCameraStartButton(), so callers have to test it.
    return screen().state().vizodCameraStartButton;
}

ui::ViewPtr Camera::capturePreviewLayer() {
    return screen().state().capturePreviewLayer;
}

std::vector<ui::ViewPtr> Camera::cameraButtons() {
    const CameraScreenState& cs = screen().state();
    // The list has the start button first, when it is included, then the WYSIWYG and home buttons.
    // It holds three entries, or two with the remote shutter on, so callers should not rely on
    // fixed positions. An entry can be null.
    std::vector<ui::ViewPtr> out;
    // With the external (volume-button) shutter the camera shows no start button, so none comes back.
    if (!cs.choices.remoteCameraShutterEn) out.push_back(cs.vizodCameraStartButton);
    out.push_back(cs.cameraWysiwygButton);
    out.push_back(cs.cameraHomeButton);
    return out;
}

void Camera::removeCameraHomeAndWysiwygButtons() {
    const CameraScreenState& st = screen().state();
    // Only the views are taken off; the state keeps its pointers, so cameraButtons() can still
    // hand the same buttons back.
    takeOff(st.cameraHomeButton);
    takeOff(st.cameraWysiwygButton);
}

namespace {
ui::ViewPtr firstSubviewOf(ui::View& dialog) {
    // An empty dialog gives null, so the index 0 is used only when there is a subview to read.
    return dialog.subviews().empty() ? nullptr : dialog.subviews()[0];
}
}  // namespace

void Camera::addFireworksModeSwitch(ui::View& dialog) {
    CameraScreen& cs = screen();
    // Noted before anything is added. In an empty dialog a later reading would return the new
    // switch itself as the first subview.
    cs.state().inAppSettingsDialogFirstSubview = firstSubviewOf(dialog);
    // Configured before the two addSubview calls, which take the switch and its label from the
    // screen's state.
    cs.configFireworksModeSwitch();
    dialog.addSubview(cs.state().fireworksModeSwitch);
    dialog.addSubview(cs.state().fireworksModeSwitchLabel);
}

void Camera::addSrgbP3d65HlgApplelogSegment(ui::View& dialog) {
    CameraScreen& cs = screen();
    // Same order as in addFireworksModeSwitch(): note the first subview, configure, then add the
    // segment and its label.
    cs.state().inAppSettingsDialogFirstSubview = firstSubviewOf(dialog);
    cs.configSrgbP3d65HlgApplelogSegment();
    dialog.addSubview(cs.state().srgbP3d65HlgApplelogSeg);
    dialog.addSubview(cs.state().k10Bit4kCaptureXferFunctionLabel);
}

void Camera::addJpegHeicRawProRawSegment(ui::View& dialog) {
    CameraScreen& cs = screen();
    // The field is shared by the four add methods, so it describes the dialog that was filled
    // last.
    cs.state().inAppSettingsDialogFirstSubview = firstSubviewOf(dialog);
    cs.configPhotoFormatInUseSegment();
    dialog.addSubview(cs.state().jpegHeicRawProRawSeg);
}

void Camera::addRgb2Rgb3Segment(ui::View& dialog) {
    CameraScreen& cs = screen();
    cs.state().inAppSettingsDialogFirstSubview = firstSubviewOf(dialog);
    // The segment is configured anew at each call, so it must come before the state's pointer is
    // read for the dialog.
    cs.configRgb2Rgb3Segment();
    dialog.addSubview(cs.state().rgb2Rgb3Seg);
}

}  // namespace vd
