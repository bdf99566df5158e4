// Only the engine's headers (and no camera-screen or controller header) here.
#include "app/CaptureEngineBridge.h"

#include "capture/CaptureEngine.h"
#include "capture/CaptureRunner.h"
#include "platform/av/CaptureDevice.h"
#include "platform/av/MediaClock.h"
#include "platform/ui/Image.h"

namespace vd {
namespace av = platform::av;

namespace {
// Lets the constructor's initializer list pass options in which only the settings store differs
// from the defaults. The engine is handed a pointer to the caller's store, not a copy.
CaptureEngine::Options withStore(platform::UserDefaults& defaults) {
    CaptureEngine::Options o;
    o.defaults = &defaults;
    return o;
}
}  // namespace

CaptureEngineBridge::CaptureEngineBridge(CaptureHost& host, platform::UserDefaults& defaults)
    : engine_(std::make_unique<CaptureEngine>(host, withStore(defaults))) {}

CaptureEngineBridge::~CaptureEngineBridge() {
    // No frame reaches the engine once it goes; a worker still writing finishes first.
    auto out = videoDataOutput();
    // The output was fetched beforehand, so its delegate can be detached whatever stopping the
    // session does to the state.
    engine_->stopCaptureSession();
    if (out) out->setSampleBufferDelegate(nullptr, nullptr);
    // The runner was built on a reference to the engine, so it has to go first.
    runner_.reset();
    engine_.reset();
}

void CaptureEngineBridge::makeRunner(const std::filesystem::path& documents,
                                     std::function<void(bool aborted)> writingEnded,
                                     CaptureRunServices* services, RunAudioSource* audio) {
    // The first call wins and the arguments of later ones are ignored. A caller with its own
    // documents directory, callback, services or audio must therefore call this before setupCamera
    // or a run command, which would otherwise make a runner with default options.
    if (runner_) return;
    CaptureRunner::Options o;
    o.services = services;
    o.audio = audio;
    // An empty path keeps the runner's default directories and leaves the engine's watermark
    // directory as it is.
    if (!documents.empty()) {
        o.dirs.documents = documents;
        engine_->setWatermarksDirectory(documents / "Misc" / "Watermarks");
    }
    // The user's watermarks are PNG files, which the toolkit's image type reads.
    o.watermarkDecoder = [](const platform::Data& bytes) -> std::optional<WatermarkImage> {
        platform::ui::Image img = platform::ui::Image::fromEncoded(bytes);
        // Data the toolkit cannot read gets a second try with the other decoder; only an image
        // that was read but fails valid() is turned down here.
        if (img.isNull()) return decodeWatermarkWithImageIo(bytes);
        WatermarkImage w;
        w.width = img.pixelWidth();
        w.height = img.pixelHeight();
        w.rgba = img.rgbaBytes();
        if (!w.valid()) return std::nullopt;
        return w;
    };
    o.observer.writingEnded = std::move(writingEnded);
    runner_ = std::make_unique<CaptureRunner>(*engine_, std::move(o));
}

// Copies the controller's settings field by field into the state the engine works from. Nothing is
// started or stopped here, and a field missing from this list does not reach the engine by this
// way, so a new setting needs its own line.
void CaptureEngineBridge::apply(const Settings& st) {
    CaptureState& s = engine_->state();
    // Starting from the default set gives the flags not copied below a defined value. The set is
    // completed locally and then stored in one assignment.
    CameraCapabilityFlags f = kDefaultFormatCapabilityFlags;
    f.k8Mpx30IsSupportedOnTheBackWideCam = st.k8Mpx30IsSupportedOnTheBackWideCam;
    f.k12Mpx30IsSupportedOnTheBackWideCam = st.k12Mpx30IsSupportedOnTheBackWideCam;
    f.k8Mpx30IsSupportedOnTheFrontCam = st.k8Mpx30IsSupportedOnTheFrontCam;
    f.k12Mpx30IsSupportedOnTheFrontCam = st.k12Mpx30IsSupportedOnTheFrontCam;
    f.k4K30IsSupportedOnTheFrontCam = st.k4K30IsSupportedOnTheFrontCam;
    f.k4K60IsSupportedOnTheFrontCam = st.k4K60IsSupportedOnTheFrontCam;
    f.k4K60IsSupportedOnTheBackWideCam = st.k4K60IsSupportedOnTheBackWideCam;
    f.k4K60IsSupportedOnTheBackTeleCam = st.k4K60IsSupportedOnTheBackTeleCam;
    s.capabilities = f;
    s.phyMemInMB = st.phyMemInMB;
    s.iPhoneX = st.iPhoneX;
    s.applicationIsActive = st.applicationIsActive;
    // Goes one way only: a true value grants the use, while a false one leaves an earlier grant
    // standing.
    if (st.cameraUseIsAuthorized) s.cameraUseIsAuthorized = true;
    s.benchmarkModeEn = st.benchmarkModeEn;
    s.benchmarkModeSegMode = st.benchmarkModeSegMode;
    s.supportsVideoHDR = st.supportsVideoHDR;
    s.cameraShutterCaptureDelay = st.cameraShutterCaptureDelay;
    s.numOfCameraBackToBackCaptureRuns = st.numOfCameraBackToBackCaptureRuns;
    s.customB2BEn = st.customB2BEn;
    s.wideTeleNoneFrontCameraMode = st.choices.wideTeleNoneFrontCameraMode;
    s.backWide2xModeEn = st.choices.backWide2xModeEn;
    s.iPhone7PlusTelephotoEn = st.choices.iPhone7PlusTelephotoEn;
    s.iPhoneXTrueDepthCameraEn = st.choices.iPhoneXTrueDepthCameraEn;
    s.k7PlusVizodMode = st.choices.k7PlusVizodMode;
    // Both fields take the same choice, so a fresh apply also overwrites whatever the second one
    // held.
    s.k7PlusVizodModeOrig = st.choices.k7PlusVizodMode;
    s.userEnablesHeicPhotoCapture = st.choices.userEnablesHeicPhotoCapture;
    s.k4kWithx422En = st.choices.k4kWithx422En;
    s.userEnablesRgbInZltxCaptureAndLocalStore = st.choices.userEnablesRgbInZltxCaptureAndLocalStore;
    s.fireworksModeEn = st.choices.fireworksModeEn;
    s.captureLimitSegMode = st.choices.captureLimitSegMode;
    s.userDefinedVizodCaptureLimit = st.choices.userDefinedVizodCaptureLimit;
    s.customPrimeThePumpThreshold = st.choices.customPrimeThePumpThreshold;
    s.cameraIntMicEn = st.choices.cameraIntMicEn;
    s.cameraExtMicEn = st.choices.cameraExtMicEn;
    s.onTheFlyVideoMakerSegMode = st.choices.onTheFlyVideoMakerSegMode;
    s.intelligentCameraStartupSwitchEn = st.choices.intelligentCameraStartupSwitchEn;
    s.singleTapShutterEn = st.choices.singleTapShutterEn;
    s.userEnablesVideoHDR = st.choices.userEnablesVideoHDR;
    s.cameraColorMode = st.choices.cameraColorMode;
    s.srgbP3d65HlgApplelogSegMode = st.choices.srgbP3d65HlgApplelogSegMode;
    s.avCapturePhotoOutputEn = st.choices.avCapturePhotoOutputEn;
    s.jpegHeicRawProRawSegMode = st.choices.jpegHeicRawProRawSegMode;
    s.portRawMultiExpSegMode = st.choices.portRawMultiExpSegMode;
}

void CaptureEngineBridge::setupCamera(SetupCameraCaller callerCode) {
    makeRunner({}, {});  // the run's steps are in place before the first frame
    engine_->setupCamera(callerCode);
}

void CaptureEngineBridge::setupCameraForNextCaptureRun() {
    engine_->setupCameraForNextCaptureRun();
}

void CaptureEngineBridge::stopCaptureSession() {
    engine_->stopCaptureSession();
}

void CaptureEngineBridge::cleanupPrimeThePumpObjects(bool keepFirstTen) {
    engine_->cleanupPrimeThePumpObjects(keepFirstTen);
}

std::optional<platform::Array> CaptureEngineBridge::readInitCaptureRunInfoFromUserDefaults() const {
    return engine_->readInitCaptureRunInfoFromUserDefaults();
}

std::pair<std::int32_t, std::int32_t> CaptureEngineBridge::setVizodCaptureRunLimitv2(std::int32_t mode) {
    engine_->setVizodCaptureRunLimitv2(mode);
    // The engine puts its results into the state, so they are read back after the call: first the
    // capture limit, then the warm-up threshold.
    const CaptureState& s = engine_->state();
    return {s.userDefinedVizodCaptureLimit.load(), s.customPrimeThePumpThreshold.load()};
}

void CaptureEngineBridge::vizodCameraStartButtonAction() {
    // This and the other run commands make the runner on demand, so they also work before
    // setupCamera; if a runner exists the line does nothing.
    makeRunner({}, {});
    runner_->vizodCameraStartButtonAction();
}

void CaptureEngineBridge::didReceiveMemoryWarning() {
    makeRunner({}, {});
    runner_->didReceiveMemoryWarning();
}

void CaptureEngineBridge::triggerDelayedCapture() {
    makeRunner({}, {});
    runner_->triggerDelayedCapture();
}

void CaptureEngineBridge::setProCaptureDisabledCaptureEn(bool held) {
    makeRunner({}, {});
    runner_->setProCaptureDisabledCaptureEn(held);
}

void CaptureEngineBridge::abortVizodCaptureRun() {
    makeRunner({}, {});
    runner_->abortVizodCaptureRun();
}

void CaptureEngineBridge::exitTheCamera(std::int32_t code) {
    makeRunner({}, {});
    runner_->exitTheCamera(code);
}

void CaptureEngineBridge::vizodCameraCancelButtonAction() {
    makeRunner({}, {});
    runner_->vizodCameraCancelButtonAction();
}

std::int64_t CaptureEngineBridge::runsWritten() const {
    // Asking does not make a runner, and without one no run can have been written.
    return runner_ ? runner_->runsWritten() : 0;
}

bool CaptureEngineBridge::waitForRunsWritten(std::int64_t count, double realSeconds) const {
    // Without a runner the answer is false at once, with no waiting, even for a count of 0.
    return runner_ && runner_->waitForRunsWritten(count, realSeconds);
}

void CaptureEngineBridge::stopWarmUp() {
    // Only the flag is cleared; the session itself runs on until stopCaptureSession is called.
    engine_->state().primeThePump = false;
}

// Goes further than clearPrimeThePumpAndEnableVizodCapture, which leaves the two performance flags
// as they are.
void CaptureEngineBridge::clearRunAndPerformanceFlags() {
    CaptureState& s = engine_->state();
    s.primeThePump = false;
    s.enableVizodCapture = false;
    s.prepForMaxPerfEn = false;
    s.nuclearOptionEn = false;
}

void CaptureEngineBridge::clearPrimeThePumpAndEnableVizodCapture() {
    engine_->state().primeThePump = false;
    engine_->state().enableVizodCapture = false;
}

void CaptureEngineBridge::stopFrameStallMonitor() {
    engine_->state().monitorForAppleCameraFrameworkBug = false;
}

void CaptureEngineBridge::setPhotoFiles(PhotoFiles* files) {
    // The pointer is not remembered when there is no runner yet, so makeRunner has to come first
    // for it to take effect.
    if (runner_) runner_->setPhotoFiles(files);
}

void CaptureEngineBridge::updateNumOfPhotosPerVududadorOtatus(std::int32_t mode) {
    engine_->updateNumOfPhotosPerVududadorOtatus(mode);
}

void CaptureEngineBridge::restartCameraFailSafeCountdown() {
    // The new start time is written before the flag is raised, so the countdown is not announced
    // with an old start.
    engine_->state().cameraFailSafeBegin = av::MediaClock::now();
    engine_->state().cameraFailSafeProgressIsPresented = true;
}

CaptureRunState CaptureEngineBridge::snapshot() const {
    return engine_->runState();
}

const CaptureState& CaptureEngineBridge::state() const {
    return engine_->state();
}

CaptureEvents& CaptureEngineBridge::events() {
    return engine_->events();
}

std::shared_ptr<av::CaptureDevice> CaptureEngineBridge::device() const {
    const CaptureState& s = engine_->state();
    // The lock covers only the copying of the pointer. The caller's copy keeps the device alive
    // after the lock is released, even if the session moves on to another one, but two calls may
    // return different devices.
    std::lock_guard lock(s.sessionMutex);
    return s.captureDevice;
}

bool CaptureEngineBridge::hasTorch() const {
    auto d = device();
    return d && d->hasTorch();
}

bool CaptureEngineBridge::setTorchModeOnWithLevel(float level) {
    auto d = device();
    // The tests run from left to right, so the configuration lock is taken last and no failing
    // test leaves it held.
    if (!d || !d->hasTorch() || !d->lockForConfiguration()) return false;
    // The result is kept in a variable so that the device is unlocked on success and failure
    // alike.
    const bool ok = d->setTorchModeOnWithLevel(level);
    d->unlockForConfiguration();
    return ok;
}

bool CaptureEngineBridge::setTorchModeOff() {
    auto d = device();
    // Follows the same pattern as switching on: false means no device, no torch or no
    // configuration lock, and the unlock comes before the return.
    if (!d || !d->hasTorch() || !d->lockForConfiguration()) return false;
    const bool ok = d->setTorchMode(av::TorchMode::Off);
    d->unlockForConfiguration();
    return ok;
}

bool CaptureEngineBridge::torchIsOn() const {
    auto d = device();
    // One copy of the device serves all three tests, so they cannot mix two cameras when the
    // session changes in between.
    return d && d->hasTorch() && d->torchMode() == av::TorchMode::On;
}

bool CaptureEngineBridge::exposureModeIsCustom() const {
    auto d = device();
    return d && d->exposureMode() == av::ExposureMode::Custom;
}

std::int32_t CaptureEngineBridge::activeVideoStabilizationMode() const {
    auto out = videoDataOutput();
    // 99 is the answer when there is no video output to ask, so callers must not take it for a
    // mode read from a connection.
    if (!out) return 99;
    return static_cast<std::int32_t>(out->connection().preferredVideoStabilizationMode());
}

std::shared_ptr<av::VideoDataOutput> CaptureEngineBridge::videoDataOutput() const {
    const CaptureState& s = engine_->state();
    // Guarded like device(): the shared pointer is copied under the session mutex and may be null.
    std::lock_guard lock(s.sessionMutex);
    return s.videoDataOutput;
}

std::shared_ptr<av::CaptureSession> CaptureEngineBridge::captureSession() const {
    const CaptureState& s = engine_->state();
    std::lock_guard lock(s.sessionMutex);
    return s.captureSession;
}

av::VideoDataOutputDelegate& CaptureEngineBridge::frameHandler() {
    // The engine itself receives the frames, so the reference holds only as long as this bridge,
    // which owns the engine.
    return *engine_;
}

}  // namespace vd
