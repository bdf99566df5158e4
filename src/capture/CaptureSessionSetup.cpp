// The capture engine: camera set-up, the session start, device and format choice, colour.
#include "capture/CaptureEngine.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <thread>

#include "capture/CaptureEngineInternal.h"
#include "platform/av/AudioSession.h"
#include "platform/av/MediaClock.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/pixels/Pixels.h"

namespace vd {

namespace av = platform::av;
namespace px = platform::pixels;
namespace dispatch = platform::dispatch;
namespace str = platform::str;
using namespace engine_detail;

// ---------------------------------------------------------------------------
// Camera set-up

void CaptureEngine::refreshWatermarkFiles() {
    CaptureState& s = *state_;
    WatermarkFiles files;
    // With no watermark directory set, the default-constructed list is stored, so the files of an
    // earlier directory do not linger.
    if (!options_.watermarksDir.empty()) files = findWatermarkFiles(options_.watermarksDir);
    s.choices.customWatermarkEn.store(files.customWatermarkEn);
    std::lock_guard lock(s.choices.watermarkMutex);
    s.choices.watermarkFiles = std::move(files);
}

// Copies the choices into the shared state as they come, without checking them against the device.
// Later set-up steps may change what is stored here: the 4K60 limit, the intelligent start-up, the
// camera search and the format choice all write some of these fields again.
void CaptureEngine::takeChoices(const CaptureChoices& c) {
    CaptureState& s = *state_;
    s.choices.wideTeleNoneFrontCameraMode = c.wideTeleNoneFrontCameraMode;
    s.choices.backWide2xModeEn = c.backWide2xModeEn;
    s.choices.iPhone7PlusTelephotoEn = c.iPhone7PlusTelephotoEn;
    s.choices.iPhoneXTrueDepthCameraEn = c.iPhoneXTrueDepthCameraEn;
    s.choices.k7PlusVizodMode = c.k7PlusVizodMode;
    // The requested value is kept apart because configCamera overwrites k7PlusVizodMode with the
    // one that belongs to the chosen format.
    s.choices.k7PlusVizodModeOrig = c.k7PlusVizodMode;
    s.choices.userEnablesHeicPhotoCapture = c.userEnablesHeicPhotoCapture;
    s.choices.k4kWithx422En = c.k4kWithx422En;
    s.choices.k4K60En = c.k4K60En;
    s.choices.userEnablesRgbInZltxCaptureAndLocalStore = c.userEnablesRgbInZltxCaptureAndLocalStore;
    s.choices.fireworksModeEn = c.fireworksModeEn;
    s.choices.captureLimitSegMode = c.captureLimitSegMode;
    s.choices.userDefinedVizodCaptureLimit = c.userDefinedVizodCaptureLimit;
    s.choices.customPrimeThePumpThreshold = c.customPrimeThePumpThreshold;
    s.choices.cameraIntMicEn = c.cameraIntMicEn;
    s.choices.cameraExtMicEn = c.cameraExtMicEn;
    s.choices.onTheFlyVideoMakerSegMode = c.onTheFlyVideoMakerSegMode;
    // This switch goes to the run state, not to the choices; applyIntelligentStartup reads it
    // there.
    s.run.intelligentCameraStartupSwitchEn = c.intelligentCameraStartupSwitchEn;
    s.choices.singleTapShutterEn = c.singleTapShutterEn;
    s.choices.remoteCameraShutterEn = c.remoteCameraShutterEn;
    s.choices.userEnablesVideoHDR = c.userEnablesVideoHDR;
    s.choices.cameraColorMode = c.cameraColorMode;
    s.choices.srgbP3d65HlgApplelogSegMode = c.srgbP3d65HlgApplelogSegMode;
    s.choices.avCapturePhotoOutputEn = c.avCapturePhotoOutputEn;
    s.choices.jpegHeicRawProRawSegMode = c.jpegHeicRawProRawSegMode;
    s.choices.portRawMultiExpSegMode = c.portRawMultiExpSegMode;
    s.choices.cameraShutterCaptureDelay = c.series.cameraShutterCaptureDelay;
    s.choices.numOfCameraBackToBackCaptureRuns = c.series.numOfCameraBackToBackCaptureRuns;
    s.choices.customB2BEn = c.series.customB2BEn;
}

// The choices must be stored before the other overload runs, because its first step already
// derives the last camera mode from them. Calling the other overload alone sets the camera up with
// whatever choices the state holds.
void CaptureEngine::setupCamera(SetupCameraCaller callerCode, const CaptureChoices& choices) {
    takeChoices(choices);
    setupCamera(callerCode);
}

namespace {

// The choices and flags every set-up starts from.
void resetForCameraSetup(CaptureState& s, const Settings& defaults) {
    // The 4:2:2 choice wins over the photo output: with both on the mode is 2, with the photo
    // output alone 3, with neither 1.
    s.choices.lastCameraMode.store(s.choices.k4kWithx422En.load() ? 2 : (s.choices.avCapturePhotoOutputEn.load() ? 3 : 1));
    s.choices.cameraFailSafeThreshold.store(defaults.getFloat(settings::kCameraFailSafeThreshold));
    // A threshold of zero or below means that the fail-safe is off.
    s.choices.cameraFailSafeEn.store(s.choices.cameraFailSafeThreshold.load() > 0);
    s.run.monitorForAppleCameraFrameworkBug.store(false);
    s.counters.aaplBugMonCntr.store(0);
    s.run.primeThePump_1.store(false);
    s.run.didReceiveMemoryWarningDuringProcessCapturedPhotos.store(false);
    // Cleared here and set again by refreshWatermarkFiles, which therefore has to run after this
    // reset.
    s.choices.customWatermarkEn.store(false);
}

// 4K60 only where the selected camera offers it.
void limitK4K60ToSelectedCamera(CaptureState& s) {
    // This step can only take 4K60 away, never add it. It tests the camera mode held in the
    // choices at this point; getCameraWithPosition stores the mode of the camera it really finds
    // later on.
    if (!s.choices.k4K60En.load()) return;
    const auto& f = s.device.capabilities;
    switch (s.choices.wideTeleNoneFrontCameraMode.load()) {
        case kCameraModeBackWide:
            s.choices.k4K60En.store(f.k4K60IsSupportedOnTheBackWideCam);
            break;
        case kCameraModeBackTele:
            s.choices.k4K60En.store(f.k4K60IsSupportedOnTheBackTeleCam);
            break;
        case kCameraModeFront:
            s.choices.k4K60En.store(f.k4K60IsSupportedOnTheFrontCam);
            break;
        // Other modes, the dual camera among them, keep the choice as it is.
        default:
            break;
    }
}

// The intelligent start-up, decided from the last good run and the device.
void applyIntelligentStartup(CaptureState& s, const Settings& defaults) {
    // Both flags are cleared first, so a decision against the intelligent start-up needs no
    // further work to undo the previous visit's.
    s.run.intelligentCameraStartupEn.store(false);
    s.run.intelligentCameraStartupWasActiveAtTransitionIntoCamera.store(false);
    s.counters.timestampAtLastGoodCaptureRun.store(
        dateOrNone(defaults, settings::kTimestampAtLastGoodCaptureRun));
    s.counters.timestampAtLastGoodCaptureRun_1.store(
        dateOrNone(defaults, settings::kTimestampAtLastGoodCaptureRun_1));
    s.counters.timestampAtLastGreatCaptureRun.store(
        dateOrNone(defaults, settings::kTimestampAtLastGreatCaptureRun));
    s.counters.timestampAtLastGreatCaptureRun_1.store(
        dateOrNone(defaults, settings::kTimestampAtLastGreatCaptureRun_1));
    IntelligentStartupInputs in;
    in.applicationIsActive = s.run.applicationIsActive.load();
    in.intelligentCameraStartupSwitchEn = s.run.intelligentCameraStartupSwitchEn.load();
    in.userEnablesRgbInZltxCaptureAndLocalStore = s.choices.userEnablesRgbInZltxCaptureAndLocalStore.load();
    in.phyMemInMB = s.device.phyMemInMB.load();
    // The age of the last good run is measured against the top of this set-up, so setupCamera must
    // store that timestamp before it calls here. Otherwise the age would refer to the previous
    // visit.
    in.msSinceLastGoodRun =
        msSince(s.counters.topOfSetupCameraTimestamp.load(), s.counters.timestampAtLastGoodCaptureRun.load());
    in.captureLimitSegMode = s.choices.captureLimitSegMode.load();
    const IntelligentStartupDecision d = decideIntelligentStartup(in);
    // Clearing the active flag is independent of the start-up itself: the decision may ask for
    // either one without the other.
    if (d.clearApplicationIsActive) s.run.applicationIsActive.store(false);
    if (d.intelligentCameraStartupEn) {
        s.run.intelligentCameraStartupEn.store(true);
        s.run.intelligentCameraStartupWasActiveAtTransitionIntoCamera.store(true);
        // This overrides the user's choice of shutter. It happens before
        // continueSetupCameraAfterAuthorization, which zeroes the shutter delay only while single
        // tap is off, so a chosen delay survives an intelligent start-up.
        s.choices.singleTapShutterEn.store(true);
    }
    if (d.resetLimit) {
        // The selected item, the photo limit and the warm-up threshold belong together. All three
        // are set from item 2, so the state never pairs the new selection with the numbers of the
        // old one.
        const PhotoLimit limit = captureLimitOfItem(2);
        s.choices.captureLimitSegMode.store(2);
        s.choices.userDefinedVizodCaptureLimit.store(limit.userDefinedVizodCaptureLimit);
        s.choices.customPrimeThePumpThreshold.store(limit.customPrimeThePumpThreshold);
    }
}

// No RAW photo of an earlier stay is kept; the run counters start again.
void releaseEarlierStay(CaptureState& s, const Settings& defaults) {
    {
        // The lock covers only the release of the slots' RAW data; the counters below are set
        // outside it.
        std::lock_guard lock(s.buffers.slotsMutex);
        s.buffers.slots.releaseRawDngData();
    }
    s.counters.rawCaptureCntr.store(0);
    s.counters.numOfBackToBackCaptureRunsExp.store(s.choices.numOfCameraBackToBackCaptureRuns.load());
    s.counters.startButtonCntr.store(clampToInt(defaults.get(settings::kStartButtonCntr)));
    s.counters.totalNumOfCameraIdleCycles.store(0);
    s.counters.primeThePumpOnCntr.store(0);
    s.counters.primeThePumpOffCntr.store(0);
}

}  // namespace

// Runs the part of the set-up that needs no camera access, then looks at the authorisation. When
// it is already given, the start continues within this call. When it is undecided, this returns
// early and the authorisation timer continues the work, so callers cannot take a return to mean
// that the camera has started.
void CaptureEngine::setupCamera(SetupCameraCaller /*callerCode*/) {
    CaptureState& s = *state_;
    Settings defaults = settings();
    resetForCameraSetup(s, defaults);
    refreshWatermarkFiles();
    limitK4K60ToSelectedCamera(s);
    // Must precede applyIntelligentStartup, which measures the age of the last good run from this
    // time.
    s.counters.topOfSetupCameraTimestamp.store(wallNow());
    host_.resetBenchmarkTimingReport();
    applyIntelligentStartup(s, defaults);
    releaseEarlierStay(s, defaults);
    // Camera authorisation.
    if (!s.device.cameraUseIsAuthorized.load()) {
        // The system is asked only while the cached flag is off. Once the flag is set, later
        // set-ups with the same state skip this query.
        switch (av::authorizationStatusForVideo()) {
            case av::AuthorizationStatus::Denied:
                leaveCameraForAuthorization();
                return;
            case av::AuthorizationStatus::Authorized:
                s.device.cameraUseIsAuthorized.store(true);
                break;
            // Every status other than denied and authorised comes here and leads to a request. The
            // answer may arrive after the engine's state is gone, so the handler holds it weakly
            // and then does nothing.
            default: {
                std::weak_ptr<CaptureState> weak = state_;
                av::requestAccessForVideo([weak](bool granted) {
                    if (auto st = weak.lock(); st && granted) st->device.cameraUseIsAuthorized.store(true);
                });
                break;
            }
        }
        // A refusal is not signalled by the handler: the flag simply stays off and the polling
        // runs out. If the answer has already arrived and is positive, the wait is skipped.
        if (!s.device.cameraUseIsAuthorized.load()) {
            // Polled every 0.1 s on the main loop, 300 times, without blocking it.
            waitForCameraAuthorization(300);
            return;
        }
    }
    continueSetupCameraAfterAuthorization();
}

// The single exit for a start that fails once the session has been created. It drops the stored
// session, publishes the reason and only then sends the event, so that whoever reacts to the event
// finds the reason in place.
void CaptureEngine::cameraNotStarted(CameraNotStarted why) {
    CaptureState& s = *state_;
    VD_LOG(platform::log::kLogCapture, Error, "camera start abandoned: %s", cameraNotStartedName(why));
    {
        // The lock ends before the publishing and the event, so a listener that asks for the
        // session does not meet a mutex held by this call.
        std::lock_guard lock(s.device.sessionMutex);
        s.device.captureSession.reset();
    }
    s.publish([why](CaptureRunState& d) { d.cameraNotStartedReason = why; });
    events_.emit({CaptureEventKind::cameraNotStarted});
}

// Shared by the two ways of doing without access: a status that is already denied, and a wait that
// ended without permission.
void CaptureEngine::leaveCameraForAuthorization() {
    host_.exitTheCamera(0);
    host_.updateUI(UpdateUIMode::rebuild);
}

void CaptureEngine::waitForCameraAuthorization(int pollsLeft) {
    // Each firing checks once and schedules the next with one poll fewer. Starting at 300, the
    // check with pollsLeft 1 is the last, so the camera is left after 300 checks at 0.1 s, about
    // 30 seconds. A start value of 0 or less still gives one check.
    authorizationTimer_.schedule(0.1, context_.wrap([this, pollsLeft] {
        if (state_->device.cameraUseIsAuthorized.load()) {
            continueSetupCameraAfterAuthorization();
        } else if (pollsLeft <= 1) {
            leaveCameraForAuthorization();
        } else {
            waitForCameraAuthorization(pollsLeft - 1);
        }
    }));
}

void CaptureEngine::continueSetupCameraAfterAuthorization() {
    CaptureState& s = *state_;
    // The delay belongs to the single-tap shutter, so without it a stored delay is dropped. The
    // intelligent start-up has already had its say on the shutter by now.
    if (!s.choices.singleTapShutterEn.load()) s.choices.cameraShutterCaptureDelay.store(0);
    s.counters.numOfCameraSliderSingleTaps.store(0);
    // A starting value only: configCamera replaces it with the frame rate of the chosen format
    // once it has locked the camera.
    s.choices.vizodCameraPhotoCaptureRate.store(30);
    s.run.enableCameraPipelineStatistics.store(true);
    s.run.bgra2rgbInProgress.store(false);
    s.run.rgb2bgraInProgress.store(false);
    // Set before the start because the ProRes ready callback tests it and sends no cameraReady
    // event while it is off.
    s.run.inTheCamera.store(true);
    s.counters.cameraIdleCntr.store(0);
    s.counters.freeMemInBytes.store(static_cast<std::int64_t>(host_.getBytesOfFreeMemory()));
    // The camera screen takes the home screen's place.
    events_.emit({CaptureEventKind::cameraStarting});
    startCameraWithCompletionHandler([] {});
}

// ---------------------------------------------------------------------------
// Camera start

void CaptureEngine::startCameraWithCompletionHandler(std::function<void()> /*completion*/) {
    // The order below matters: the old session is stopped before a new one exists, the input and
    // format are settled before the outputs, and the configuration is committed before the session
    // runs. The flags of the warm-up and the controls are set before the start, so the first
    // frames meet the new state.
    resetForCameraStart();
    const CameraSession opened = openCameraSession();
    // openCameraSession has already published the reason, so there is nothing left to report.
    if (!opened.session) return;
    const std::shared_ptr<av::CaptureSession>& newSession = opened.session;
    const std::shared_ptr<av::CaptureDevice>& cam = opened.camera;
    // Without a 10-bit 4:2:2 format the camera starts as a burst camera (the screen says so).
    const bool movieMode = opened.proResMode && state_->choices.proResMatchEn.load();
    // ProRes asked for the preset that leaves the format to the device. Without a matching format
    // that preset is replaced here. The match flag is written by configCamera inside
    // openCameraSession, so it can be read only after that call.
    if (opened.proResMode && !movieMode) newSession->setSessionPreset(av::SessionPreset::High);
    applyVideoHDRChoice(cam);
    setVizodCaptureRunLimit(false);
    // The output of the capture path.
    std::shared_ptr<av::VideoDataOutput> vdo;
    // The photo output is tested first, so it takes precedence when the movie mode is chosen as
    // well. Just one of the three outputs is set up per start.
    const bool photoOutputMode = state_->choices.avCapturePhotoOutputEn.load();
    if (photoOutputMode) {
        if (!addPhotoOutput(*newSession)) return;
    } else if (movieMode) {
        addMovieOutput(*newSession);
    } else {
        vdo = addVideoDataOutput(*newSession);
    }
    // Only the burst camera has a frame output; in the photo and movie modes vdo stays null and
    // the published videoOutput flag is false.
    commitSessionConfiguration(*newSession, vdo != nullptr);
    // The camera screen lays out its controls before the session starts.
    events_.emit({CaptureEventKind::cameraOpened});
    armWarmUp(movieMode);
    if (vdo) applyVideoStabilization(*vdo, cam);
    prepareCameraControls(cam);
    startSessionRunning(newSession, photoOutputMode);
}

// The state of the previous visit goes, and the previous session stops before it is replaced.
void CaptureEngine::resetForCameraStart() {
    CaptureState& s = *state_;
    // The previous start time must be moved aside before the new one overwrites it.
    s.counters.topOfStartCameraTimestamp_1.store(s.counters.topOfStartCameraTimestamp.load());
    s.counters.topOfStartCameraTimestamp.store(now());
    s.run.vizodCameraStartButtonIsPresented.store(false);
    s.run.captureInProgress.store(false);
    s.run.primeThePump.store(false);
    s.counters.primeThePumpOnCntr.store(0);
    s.counters.primeThePumpOffCntr.store(0);
    s.counters.postPrimeThePumpCntr.store(0);
    // The session is stopped before the photo steps are told and the RGB buffer is freed, since a
    // running session could still deliver frames that need them.
    stopSession(true);
    if (PhotoOutputSteps* photo = photoSteps_.load()) photo->cameraLeft();
    if (s.run.rgbBufferNotYetFreed.load()) freeRgbBuffer();
}

// A new session in configuration with the back camera as its input; no session when the
// camera cannot be its input (the camera screen says why).
CaptureEngine::CameraSession CaptureEngine::openCameraSession() {
    CaptureState& s = *state_;
    auto newSession = std::make_shared<av::CaptureSession>();
    // Opens a batch of changes that takes effect together at the commit in
    // commitSessionConfiguration; inputs and outputs are added in between.
    newSession->beginConfiguration();
    const bool proResMode = s.choices.onTheFlyVideoMakerSegMode.load() == 3;
    // With this preset the session leaves the active format of the device alone, which lets
    // configCamera pick a ProRes format itself.
    if (proResMode) newSession->setSessionPreset(av::SessionPreset::InputPriority);
    // The position is only a preference: with the TrueDepth choice on, the search may return a
    // front camera. It may also return null, which the input check below turns into a reason.
    auto cam = getCameraWithPosition(av::Position::Back);
    auto input = av::CaptureDeviceInput::create(cam);
    {
        // The session, its device and its input are replaced under one lock, so a reader never
        // pairs a new session with an old camera. The outputs of the last visit are cleared too,
        // as the new mode may fill in a different one or none.
        std::lock_guard lock(s.device.sessionMutex);
        s.device.captureSession = newSession;
        s.device.captureDevice = cam;
        s.device.deviceInput = input;
        s.device.videoDataOutput.reset();
        s.device.videoDataOutputQueue.reset();
        s.device.movieFileOutput.reset();
    }
    // The old reason is cleared before the check that may set a new one.
    s.publish([](CaptureRunState& d) { d.cameraNotStartedReason = CameraNotStarted::none; });
    if (!newSession->canAddInput(input)) {
        // No camera at all and a camera the session refuses are told apart by whether the search
        // found a device.
        cameraNotStarted(cam ? CameraNotStarted::cameraUnusable : CameraNotStarted::noCamera);
        return {};
    }
    newSession->addInput(input);
    // Runs after the session is stored, because configCamera fetches it from the state to switch
    // off its automatic wide colour.
    configCamera(cam);
    return {newSession, cam, proResMode};
}

// Video HDR as the user chose it, where the camera has it.
void CaptureEngine::applyVideoHDRChoice(const std::shared_ptr<av::CaptureDevice>& cam) {
    CaptureState& s = *state_;
    // The camera is locked only if it supports video HDR and its setting differs from the choice.
    // When the lock is not granted, the setting stays as it was.
    if (s.device.supportsVideoHDR.load() && cam->isVideoHDREnabled() != s.choices.userEnablesVideoHDR.load()) {
        if (cam->lockForConfiguration()) {
            // The automatic adjustment has to go first: the platform rejects a manual HDR setting
            // while it is on.
            cam->setAutomaticallyAdjustsVideoHDREnabled(false);
            cam->setVideoHDREnabled(s.choices.userEnablesVideoHDR.load());
            cam->unlockForConfiguration();
        }
    }
}

// False when the photo output cannot be configured (the camera screen says why).
bool CaptureEngine::addPhotoOutput(av::CaptureSession& session) {
    PhotoOutputSteps* photo = photoSteps_.load();
    // Missing photo steps count as a failure with a reason of their own, so the caller has a
    // single result to test.
    const CameraNotStarted why = photo ? photo->configurePhotoOutput(session) : CameraNotStarted::noPhotoOutput;
    if (why != CameraNotStarted::none) {
        cameraNotStarted(why);
        return false;
    }
    return true;
}

void CaptureEngine::addMovieOutput(av::CaptureSession& session) {
    CaptureState& s = *state_;
    // The movie mode forces the single-tap shutter. This happens before prepareCameraControls,
    // which therefore skips the countdown of the remote shutter and, with custom back-to-back
    // runs, saves the forced value.
    s.choices.singleTapShutterEn.store(true);
    auto mfo = std::make_shared<av::MovieFileOutput>();
    mfo->setOutputSettings(av::VideoCodec::AppleProRes422HQ, mfo->connection());
    mfo->setMaxRecordedDuration(kProResMovieSeconds);
    // The movie carries sound when the microphone may be used.
    if (av::AudioSession::shared().recordPermission() == av::RecordPermission::Granted)
        mfo->setAudioInput(std::make_shared<av::SimulatedMicrophone>());
    // An output the session does not take stays known, so that its recordings fail with a reason.
    if (session.canAddOutput(mfo))
        session.addOutput(mfo);
    else
        VD_LOG(platform::log::kLogCapture, Error, "the session does not take the movie output");
    std::lock_guard lock(s.device.sessionMutex);
    s.device.movieFileOutput = mfo;
}

// The frame output of the burst camera, fed on its own queue.
std::shared_ptr<av::VideoDataOutput> CaptureEngine::addVideoDataOutput(av::CaptureSession& session) {
    CaptureState& s = *state_;
    auto vdo = std::make_shared<av::VideoDataOutput>();
    // Frames that arrive while the delegate is still busy are dropped, so a slow handler does not
    // build up a backlog of large buffers.
    vdo->setAlwaysDiscardsLateVideoFrames(true);
    // Raw two-plane frames only where the lossless store keeps them; BGRA otherwise.
    const bool rawPlanes = s.choices.k4kWithx422En.load() && s.device.imageCaptureWidth.load() == 3840 &&
                           s.choices.userEnablesRgbInZltxCaptureAndLocalStore.load();
    // No format means the camera's native one. All three conditions must hold: with 4:2:2 and the
    // local store on but a width of 1920, frames come as BGRA. The width was stored by
    // configCamera, so the format must be chosen before this runs.
    vdo->setVideoSettingsPixelFormat(rawPlanes ? std::nullopt : std::optional<av::FourCC>(av::kPixelFormatBGRA));
    auto queue = std::make_shared<dispatch::SerialQueue>("VideoDataOutputQueue");
    vdo->setSampleBufferDelegate(this, queue);
    if (session.canAddOutput(vdo)) {
        session.addOutput(vdo);
        // The output and its queue are recorded together, and only once the session has accepted
        // the output.
        std::lock_guard lock(s.device.sessionMutex);
        s.device.videoDataOutput = vdo;
        s.device.videoDataOutputQueue = queue;
    }
    return vdo;
}

void CaptureEngine::commitSessionConfiguration(av::CaptureSession& session, bool videoOutput) {
    CaptureState& s = *state_;
    cleanupPrimeThePumpObjects(false);
    session.commitConfiguration();
    // The stall monitor is for devices below the small-memory limit, and never for the photo
    // output.
    const bool stallMonitor =
        s.device.phyMemInMB.load() < kSmallMemoryDeviceMB && !s.choices.avCapturePhotoOutputEn.load();
    // One publish carries all three values, so an observer does not see the new output flag beside
    // the stall mark of the last session.
    s.publish([&](CaptureRunState& d) {
        d.videoOutput = videoOutput;
        d.frameStallMonitorEn = stallMonitor;
        d.frameStall = FrameStallMark::none;
    });
}

// Puts the capture flags and counters at the start of a warm-up. The warm-up flag is stored last,
// after the counters it goes with, and capture stays disabled here in every mode.
void CaptureEngine::armWarmUp(bool movieMode) {
    CaptureState& s = *state_;
    s.counters.cameraIdleCntr.store(0);
    s.run.captureTimingViolation.store(false);
    s.run.enableVizodCapture.store(false);
    s.counters.captureCntr.store(0);
    s.counters.longPressCaptureCntr.store(0);
    // Counting starts at 1 here, replacing the 0 from resetForCameraStart.
    s.counters.primeThePumpOnCntr.store(1);
    // The movie mode has no warm-up: its frames go to the movie output alone.
    s.run.primeThePump.store(!movieMode);
}

// Video stabilisation: the first mode of the list that the active format supports; none, nothing.
void CaptureEngine::applyVideoStabilization(av::VideoDataOutput& vdo, const std::shared_ptr<av::CaptureDevice>& cam) {
    CaptureState& s = *state_;
    if (!vdo.connection().isVideoStabilizationSupported()) return;
    using M = av::VideoStabilizationMode;
    // Sound matters only at a width of 3840. There the choice is limited to standard or off; at
    // any other size the microphone makes no difference.
    const bool micAt4K = (s.choices.cameraExtMicEn.load() || s.choices.cameraIntMicEn.load()) &&
                         s.device.imageCaptureWidth.load() == 3840;
    // The order is the preference. For a format that supports cinematic and standard, the first
    // list gives cinematic, while the list for sound at 4K gives standard.
    static constexpr M kNoMic[] = {M::CinematicExtended, M::Cinematic, M::Standard, M::Auto};
    static constexpr M kMicAt4K[] = {M::Standard, M::Off};
    std::optional<av::CameraFormat> fmt;
    // Without a camera or an active format no mode passes the test, and the connection keeps the
    // mode it has.
    if (cam) fmt = cam->activeFormat();
    // The parameter is generic because the two lists differ in length and so in type; a reference
    // to one array type would not accept both.
    auto pick = [&](auto& list) {
        for (M m : list)
            if (fmt && fmt->supportsVideoStabilizationMode(static_cast<int>(m))) {
                vdo.connection().setPreferredVideoStabilizationMode(m);
                return;
            }
    };
    if (micAt4K)
        pick(kMicAt4K);
    else
        pick(kNoMic);
}

// Focus and exposure, the shutter modes, wide colour and the run flags of the new session.
void CaptureEngine::prepareCameraControls(const std::shared_ptr<av::CaptureDevice>& cam) {
    CaptureState& s = *state_;
    // The minimum starts high and the maximum at 0, the opposite ends from which a range is
    // tracked. configForWideColor sets the same pair again when it changes the colour space.
    s.counters.numOfPhotosBasedUponAvailMem_min.store(999);
    s.counters.numOfPhotosBasedUponAvailMem_max.store(0);
    setCameraFocusAndExposure(2);
    if (s.choices.remoteCameraShutterEn.load() && !s.choices.singleTapShutterEn.load()) {
        s.counters.topShotCountdownCntr.store(0);
        s.publish([](CaptureRunState& d) { d.topShotCountdownProgress = 0.0f; });
    }
    // This saves the shutter setting in force now, which the intelligent start-up or the movie
    // mode may already have changed from the user's choice.
    if (s.choices.customB2BEn.load()) s.choices.singleTapShutterEn_orig.store(s.choices.singleTapShutterEn.load());
    // Wide colour.
    auto fmt = cam->activeFormat();
    // Two or more colour spaces are taken to mean that the format offers something wider than
    // sRGB.
    if (fmt && fmt->supportedColorSpaces.size() >= 2) {
        s.choices.wideColorEn.store(true);
        configForWideColor();
    } else {
        s.choices.wideColorEn.store(false);
    }
    s.run.ptpTimingViolationDidOccur.store(false);
    s.run.captureTimingViolationDidOccur.store(false);
    if (s.choices.backWide2xModeEn.load()) host_.configBackWide2xMode();
    s.run.abortVizodCaptureRun.store(false);
    // A new generation cancels the callbacks of earlier starts. It must be raised before
    // startSessionRunning reads it: raised afterwards, it would also cancel the callbacks of this
    // start.
    s.counters.cameraSessionGeneration.fetch_add(1);
}

// The session starts on the high-priority queue; what waits for it runs on the main queue,
// only while the session it was made for is the current one.
void CaptureEngine::startSessionRunning(std::shared_ptr<av::CaptureSession> newSession, bool photoOutputMode) {
    CaptureState& s = *state_;
    std::weak_ptr<CaptureState> weak = state_;
    // The memory pre-conditioning makes the slot blocks of this visit resident
    // beside the session's start: the first frames come at once, and the
    // blocks are there long before the warm-up ends.
    primeSlotPoolAsync();
    // Both callbacks keep this number. If they were made at generation 5 and the camera is started
    // again, the counter reads 6 when they run and they return without effect.
    const std::int64_t generation = s.counters.cameraSessionGeneration.load();
    // ProRes mode has no warm-up: its shutter is offered once the session
    // runs, so the first tap finds the movie output fed.
    auto proResReady = context_.wrap([this, generation] {
        if (state_->counters.cameraSessionGeneration.load() != generation) return;
        // The match and the stay in the camera are tested when the callback runs, not when it is
        // made, so leaving the camera in between suppresses the event.
        if (state_->choices.proResMatchEn.load() && state_->run.inTheCamera.load())
            events_.emit({CaptureEventKind::cameraReady});
    });
    // The photo output feeds the warm-up itself, once the session runs.
    auto photoOutputStarted = context_.wrap([this, generation] {
        if (state_->counters.cameraSessionGeneration.load() != generation) return;
        if (PhotoOutputSteps* photo = photoSteps_.load()) photo->sessionStarted();
    });
    // Starting a session blocks until it runs or fails, so it is kept off the main thread. The
    // block owns the session to keep it alive for the call, but holds the state weakly so that a
    // slow start does not prolong its life.
    dispatch::globalHighAsync([newSession, weak, photoOutputMode, proResReady, photoOutputStarted] {
        newSession->startRunning();
        if (auto st = weak.lock()) st->run.vizodCameraUserInterfaceIsPresented.store(true);
        // Posted after startRunning has returned, so neither callback can run ahead of the start
        // it waits for.
        if (auto st = weak.lock(); st && st->choices.proResMatchEn.load()) dispatch::mainAsync(proResReady);
        if (photoOutputMode) dispatch::mainAsync(photoOutputStarted);
    });
    host_.configCameraSwipes();
}

// ---------------------------------------------------------------------------
// Device selection, format and colour

std::shared_ptr<av::CaptureDevice> CaptureEngine::getCameraWithPosition(av::Position position) {
    CaptureState& s = *state_;
    // The dual camera flag is derived anew on each search, so a value from an earlier mode cannot
    // leak into this one.
    s.choices.iPhone7PlusDualCameraEn.store(false);
    if (s.choices.avCapturePhotoOutputEn.load()) {
        // Within the photo output, segment 2 switches off the telephoto and TrueDepth choices,
        // which leaves the wide-angle search. Segment 0 prefers the dual camera unless TrueDepth
        // is chosen. Other segments change nothing.
        if (s.choices.portRawMultiExpSegMode.load() == 2) {
            s.choices.iPhone7PlusTelephotoEn.store(false);
            s.choices.iPhoneXTrueDepthCameraEn.store(false);
        } else if (s.choices.portRawMultiExpSegMode.load() == 0 && !s.choices.iPhoneXTrueDepthCameraEn.load()) {
            s.choices.iPhone7PlusDualCameraEn.store(true);
        }
    }
    // A search counts only when the discovery lists exactly one device.
    auto search = [&](av::DeviceType type, av::Position pos,
                      std::int32_t mode) -> std::shared_ptr<av::CaptureDevice> {
        auto list = av::discoverDevices(type, pos);
        if (list.size() != 1) return nullptr;
        for (auto& d : list)
            if (d->position() == pos) {
                // The mode is stored only on a hit, so it describes the camera that was found and
                // not the one that was asked for.
                s.choices.wideTeleNoneFrontCameraMode.store(mode);
                return d;
            }
        return nullptr;
    };
    // The searches run from the most specific choice to the wide-angle camera, and a miss falls
    // through to the next. With telephoto chosen on a device without one, the wide camera is
    // returned and its mode stored.
    if (s.choices.iPhone7PlusDualCameraEn.load())
        if (auto d = search(av::DeviceType::Dual, position, kCameraModeBackDual)) return d;
    if (s.choices.iPhone7PlusTelephotoEn.load())
        if (auto d = search(av::DeviceType::Telephoto, position, kCameraModeBackTele)) return d;
    // These two searches always look at the front, whatever position was passed in.
    if (s.choices.iPhoneXTrueDepthCameraEn.load()) {
        if (auto d = search(av::DeviceType::TrueDepth, av::Position::Front, kCameraModeFront)) return d;
        if (auto d = search(av::DeviceType::UltraWide, av::Position::Front, kCameraModeFront)) return d;
    }
    // The last resort; when this misses too, the caller gets null.
    return search(av::DeviceType::WideAngle, position, kCameraModeBackWide);
}

// Chooses a format from the current choices and applies it, together with the frame rate and
// colour space, under one device lock. It also writes back what the choice implies, such as the
// capture size and the ProRes match, for the later steps of the start. A null device leaves the
// state untouched.
void CaptureEngine::configCamera(const std::shared_ptr<av::CaptureDevice>& dev) {
    CaptureState& s = *state_;
    if (!dev) return;
    FormatRequest r;
    r.wideTeleNoneFrontCameraMode = s.choices.wideTeleNoneFrontCameraMode.load();
    r.k7PlusVizodMode = s.choices.k7PlusVizodMode.load();
    r.k4K60En = s.choices.k4K60En.load();
    r.k4kWithx422En = s.choices.k4kWithx422En.load();
    r.proResMode = s.choices.onTheFlyVideoMakerSegMode.load() == 3;
    r.avCapturePhotoOutputEn = s.choices.avCapturePhotoOutputEn.load();
    r.phyMemInMB = s.device.phyMemInMB.load();
    r.flags = s.device.capabilities;
    FormatChoice c = chooseFormat(r, dev->formats());
    // ProRes is tried first. Without a match the choice is made once more with ProRes off in the
    // request only; the user's segment stays at 3, and proResMatchEn tells the rest of the start
    // which case applies.
    if (r.proResMode && !c.proResMatchEn) {
        VD_LOG(platform::log::kLogCapture, Warning, "no 10-bit 4:2:2 format for ProRes: a burst camera instead");
        r.proResMode = false;
        c = chooseFormat(r, dev->formats());
    }
    s.choices.k7PlusVizodMode.store(c.k7PlusVizodMode);
    // Zeroed first, so that without a usable format the range reads 0 to 0 rather than that of the
    // previous camera.
    s.device.frameRateRangeMin.store(0);
    s.device.frameRateRangeMax.store(0);
    // The photo output and the lossless RGB store exclude each other; the photo output wins.
    if (s.choices.avCapturePhotoOutputEn.load()) s.choices.userEnablesRgbInZltxCaptureAndLocalStore.store(false);
    s.choices.proResMatchEn.store(c.proResMatchEn);
    // A size of 0 means the choice gave none, and the former size is kept.
    if (c.sizeOfYpCbCrPhotos) s.device.sizeOfYpCbCrPhotos.store(c.sizeOfYpCbCrPhotos);
    // A format index comes with a frame rate range: the range is read here without a check of its
    // own, so chooseFormat has to fill in both.
    if (c.formatIndex) {
        s.device.frameRateRangeMin.store(c.frameRateRange->minFrameRate);
        s.device.frameRateRangeMax.store(c.frameRateRange->maxFrameRate);
        // The requested target stands in as the capture size if the camera cannot be locked.
        av::Dimensions dims = c.target;
        if (dev->lockForConfiguration()) {
            // The format goes first, since changing it resets the frame durations to the defaults
            // of the new format.
            dev->setActiveFormat(*c.formatIndex);
            // Equal minimum and maximum durations pin the frame rate: at 30 frames per second both
            // are 1/30 s, about 0.033 s.
            const double dur = 1.0 / c.frameRate;
            s.choices.vizodCameraPhotoCaptureRate.store(c.frameRate);
            dev->setActiveVideoMinFrameDuration(dur);
            dev->setActiveVideoMaxFrameDuration(dur);
            const auto fmt = dev->activeFormat();
            const std::size_t spaces = fmt ? fmt->supportedColorSpaces.size() : 0;
            // The explicit this is needed because the local variable of the same name already
            // hides the method in its own initialiser.
            auto session = this->session();
            // Left on, the automatic choice could replace the colour space set below. Without a
            // session there is nothing to switch off.
            auto autoOff = [&] {
                if (session) session->setAutomaticallyConfiguresCaptureDeviceForWideColor(false);
            };
            if (c.proResMatchEn) {
                if (spaces >= 3) {
                    autoOff();
                    dev->setActiveColorSpace(av::ColorSpace::AppleLog);
                }
            } else if (s.choices.k4kWithx422En.load() && c.target == av::Dimensions{3840, 2160}) {
                // With fewer than three spaces the colour stays as the format has it; the P3
                // branch further down is not tried for 4:2:2 at this size.
                if (spaces >= 3) {
                    autoOff();
                    switch (s.choices.srgbP3d65HlgApplelogSegMode.load()) {
                        // Keeps the format's current colour space, but the automatic choice has
                        // been switched off all the same.
                        case 1:
                            break;
                        case 2:
                            dev->setActiveColorSpace(av::ColorSpace::HLG_BT2020);
                            break;
                        case 3:
                            dev->setActiveColorSpace(av::ColorSpace::AppleLog);
                            break;
                        default:
                            dev->setActiveColorSpace(av::ColorSpace::sRGB);
                            break;
                    }
                }
            } else if (spaces >= 2) {
                autoOff();
                dev->setActiveColorSpace(av::ColorSpace::P3_D65);
            }
            dev->unlockForConfiguration();
            // The capture size is the chosen format's own (a 3088 x 2320 format for the front target).
            dims = (*fmt).dimensions;
        }
        // Later steps compare this width with 3840 to choose the frame format, the stabilisation
        // list and the wide colour handling.
        s.device.imageCaptureWidth.store(dims.width);
        s.device.imageCaptureHeight.store(dims.height);
    }
    s.choices.cameraShutterAngle.store(settings().getFloat(settings::kCameraShutterAngle));
    // Cleared so that setCameraFocusAndExposure, which runs later in the start, may turn automatic
    // exposure on again.
    s.choices.exposureDurationWasUpdatedDueToTheCameraShutterAngleSetting.store(false);
}

void CaptureEngine::configForWideColor() {
    CaptureState& s = *state_;
    // At this size configCamera has already set the colour space for 4:2:2, and moving it to P3
    // here would undo the user's choice.
    if (s.choices.k4kWithx422En.load() && s.device.imageCaptureWidth.load() == 3840) return;
    auto dev = device();
    auto sess = session();
    if (!dev || !sess) return;
    const av::ColorSpace cs = dev->activeColorSpace();
    // Colour mode 1 is satisfied by either wide space, so the session is left undisturbed.
    if (s.choices.cameraColorMode.load() == 1 && (cs == av::ColorSpace::P3_D65 || cs == av::ColorSpace::HLG_BT2020))
        return;
    if (sess->automaticallyConfiguresCaptureDeviceForWideColor())
        sess->setAutomaticallyConfiguresCaptureDeviceForWideColor(false);
    const auto fmt = dev->activeFormat();
    // Only a camera still in sRGB is moved, and only if its format has a second space to offer.
    // Every other case ends here without a restart.
    if (cs == av::ColorSpace::sRGB && fmt && fmt->supportedColorSpaces.size() >= 2) {
        // The colour space is changed while the session is stopped.
        if (sess->isRunning()) sess->stopRunning();
        if (dev->lockForConfiguration()) {
            dev->setActiveColorSpace(av::ColorSpace::P3_D65);
            dev->unlockForConfiguration();
        }
        s.counters.numOfPhotosBasedUponAvailMem_min.store(999);
        s.counters.numOfPhotosBasedUponAvailMem_max.store(0);
        if (!sess->isRunning()) {
            std::weak_ptr<CaptureState> weak = state_;
            // The restart is handed to the high-priority queue because it blocks. The interface
            // flag is set once the call returns, and only if the state still exists.
            dispatch::globalHighAsync([sess, weak] {
                sess->startRunning();
                if (auto st = weak.lock()) st->run.vizodCameraUserInterfaceIsPresented.store(true);
            });
        } else {
            s.run.vizodCameraUserInterfaceIsPresented.store(true);
        }
        s.run.abortVizodCaptureRun.store(false);
    }
}

void CaptureEngine::setCameraFocusAndExposure(std::int32_t mode) {
    CaptureState& s = *state_;
    auto dev = device();
    if (!dev) return;
    // Mode 0 sets the focus, 1 the exposure and 2 both; any other value locks and unlocks the
    // camera without a change.
    const bool focus = mode == 0 || mode == 2;
    const bool exposure = mode == 1 || mode == 2;
    if (!dev->lockForConfiguration()) return;
    if (focus) {
        // Continuous focus is preferred, a single automatic focus is the fallback, and a camera
        // with neither keeps its mode. The exposure below follows the same pattern.
        if (dev->isFocusModeSupported(av::FocusMode::ContinuousAutoFocus))
            dev->setFocusMode(av::FocusMode::ContinuousAutoFocus);
        else if (dev->isFocusModeSupported(av::FocusMode::AutoFocus))
            dev->setFocusMode(av::FocusMode::AutoFocus);
    }
    // Once the shutter angle has set an exposure duration, automatic exposure is not switched on,
    // as it would take over that duration.
    if (exposure && !s.choices.exposureDurationWasUpdatedDueToTheCameraShutterAngleSetting.load()) {
        if (dev->isExposureModeSupported(av::ExposureMode::ContinuousAutoExposure))
            dev->setExposureMode(av::ExposureMode::ContinuousAutoExposure);
        else if (dev->isExposureModeSupported(av::ExposureMode::AutoExpose))
            dev->setExposureMode(av::ExposureMode::AutoExpose);
    }
    dev->unlockForConfiguration();
}

}  // namespace vd
