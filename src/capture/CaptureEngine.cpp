#include "capture/CaptureEngine.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <thread>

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

namespace {

double systemWallNow() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

double dateOrNone(const platform::UserDefaults& d, const char* key) {
    auto v = d.objectForKey(key);
    if (v && v->date()) return v->date()->secondsSince1970;
    return kNoTime;
}

std::optional<double> msSince(double nowSeconds, double then) {
    if (!hasTime(then)) return std::nullopt;
    return (nowSeconds - then) * 1000.0;
}

std::int32_t clampToInt(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

}  // namespace

IntelligentStartupDecision decideIntelligentStartup(const IntelligentStartupInputs& in) {
    IntelligentStartupDecision d;
    const bool past180 = !in.msSinceLastGoodRun || *in.msSinceLastGoodRun > 180000.0;
    const bool past300 = !in.msSinceLastGoodRun || *in.msSinceLastGoodRun > 300000.0;
    if (in.applicationIsActive && in.intelligentCameraStartupSwitchEn &&
        !in.userEnablesRgbInZltxCaptureAndLocalStore && in.phyMemInMB >= kSmallMemoryDeviceMB) {
        d.clearApplicationIsActive = true;
        d.intelligentCameraStartupEn = past180;
    }
    d.resetLimit = past300 && in.captureLimitSegMode >= 3;
    return d;
}

CaptureEngine::CaptureEngine(CaptureHost& host) : CaptureEngine(host, Options{}) {}

CaptureEngine::CaptureEngine(CaptureHost& host, Options options)
    : host_(host),
      options_(std::move(options)),
      state_(std::make_shared<CaptureState>()),
      alive_(std::make_shared<int>(0)),
      steps_(&defaultSteps_) {
    if (!options_.wallClock) options_.wallClock = systemWallNow;
    state_->phyMemInMB.store(clampToInt(platform::Device::current().physicalMemoryMB));
}

CaptureEngine::~CaptureEngine() {
    alive_.reset();
    nextPrimeThePumpCycleTimer_.invalidate();
    authorizationTimer_.invalidate();
    stopSession(true);
    releaseSlotReserve();
}

void CaptureEngine::setRunSteps(CaptureRunSteps* steps) {
    steps_.store(steps ? steps : &defaultSteps_);
}

double CaptureEngine::now() {
    return av::MediaClock::now();
}

double CaptureEngine::wallNow() const {
    return options_.wallClock();
}

void CaptureEngine::onMain(std::function<void(CaptureEngine&)> f) {
    std::weak_ptr<int> token = alive_;
    dispatch::mainAsync([token, this, f = std::move(f)] {
        if (token.lock()) f(*this);
    });
}

std::shared_ptr<av::CaptureDevice> CaptureEngine::device() const {
    std::lock_guard lock(state_->sessionMutex);
    return state_->captureDevice;
}

std::shared_ptr<av::CaptureSession> CaptureEngine::session() const {
    std::lock_guard lock(state_->sessionMutex);
    return state_->captureSession;
}

void CaptureEngine::stopCaptureSession() {
    stopSession(false);
}

void CaptureEngine::stopSession(bool detach) {
    std::shared_ptr<av::CaptureSession> s;
    std::shared_ptr<av::VideoDataOutput> out;
    std::shared_ptr<dispatch::SerialQueue> q;
    {
        std::lock_guard lock(state_->sessionMutex);
        s = state_->captureSession;
        out = state_->videoDataOutput;
        q = state_->videoDataOutputQueue;
    }
    // A detached output hands no more frames to this engine, even if a queued start runs later.
    if (detach && out) out->setSampleBufferDelegate(nullptr, nullptr);
    if (s) s->stopRunning();
    if (q && !q->isCurrent()) q->drain();
}

// ---------------------------------------------------------------------------
// Camera set-up

void CaptureEngine::refreshWatermarkFiles() {
    CaptureState& s = *state_;
    WatermarkFiles files;
    if (!options_.watermarksDir.empty()) files = findWatermarkFiles(options_.watermarksDir);
    s.customWatermarkEn.store(files.customWatermarkEn);
    std::lock_guard lock(s.watermarkMutex);
    s.watermarkFiles = std::move(files);
}

void CaptureEngine::setupCamera(SetupCameraCaller /*callerCode*/) {
    CaptureState& s = *state_;
    auto& defaults = platform::UserDefaults::standard();
    s.lastCameraMode.store(s.k4kWithx422En.load() ? 2 : (s.avCapturePhotoOutputEn.load() ? 3 : 1));
    s.cameraFailSafeThreshold.store(defaults.floatForKey("cameraFailSafeThreshold"));
    s.cameraFailSafeEn.store(s.cameraFailSafeThreshold.load() > 0);
    host_.cameraUi(CameraUi::releaseVideoMakerFilterArrays);
    s.monitorForAppleCameraFrameworkBug.store(false);
    s.aaplBugMonCntr.store(0);
    s.primeThePump_1.store(false);
    s.didReceiveMemoryWarningDuringProcessCapturedPhotos.store(false);
    s.customWatermarkEn.store(false);
    refreshWatermarkFiles();
    if (!s.defaultWatermarkEn.load()) host_.cameraUi(CameraUi::pickCustomWatermark);
    // 4K60 only where the selected camera offers it.
    s.k4K60En.store(defaults.boolForKey("4K60En"));
    if (s.k4K60En.load()) {
        const auto& f = s.capabilities;
        switch (s.wideTeleNoneFrontCameraMode.load()) {
            case kCameraModeBackWide:
                s.k4K60En.store(f.k4K60IsSupportedOnTheBackWideCam);
                break;
            case kCameraModeBackTele:
                s.k4K60En.store(f.k4K60IsSupportedOnTheBackTeleCam);
                break;
            case kCameraModeFront:
                s.k4K60En.store(f.k4K60IsSupportedOnTheFrontCam);
                break;
            default:
                break;
        }
    }
    host_.cameraUi(CameraUi::cleanupAllTheNonCameraObjects);
    s.topOfSetupCameraTimestamp.store(wallNow());
    s.timingInfoCntr.store(0);
    s.intelligentCameraStartupEn.store(false);
    s.intelligentCameraStartupWasActiveAtTransitionIntoCamera.store(false);
    s.timestampAtLastGoodCaptureRun.store(dateOrNone(defaults, "timestampAtLastGoodCaptureRun"));
    s.timestampAtLastGoodCaptureRun_1.store(dateOrNone(defaults, "timestampAtLastGoodCaptureRun_1"));
    s.timestampAtLastGreatCaptureRun.store(dateOrNone(defaults, "timestampAtLastGreatCaptureRun"));
    s.timestampAtLastGreatCaptureRun_1.store(dateOrNone(defaults, "timestampAtLastGreatCaptureRun_1"));
    IntelligentStartupInputs in;
    in.applicationIsActive = s.applicationIsActive.load();
    in.intelligentCameraStartupSwitchEn = s.intelligentCameraStartupSwitchEn.load();
    in.userEnablesRgbInZltxCaptureAndLocalStore = s.userEnablesRgbInZltxCaptureAndLocalStore.load();
    in.phyMemInMB = s.phyMemInMB.load();
    in.msSinceLastGoodRun =
        msSince(s.topOfSetupCameraTimestamp.load(), s.timestampAtLastGoodCaptureRun.load());
    in.captureLimitSegMode = s.captureLimitSegMode.load();
    const IntelligentStartupDecision d = decideIntelligentStartup(in);
    if (d.clearApplicationIsActive) s.applicationIsActive.store(false);
    if (d.intelligentCameraStartupEn) {
        s.intelligentCameraStartupEn.store(true);
        s.intelligentCameraStartupWasActiveAtTransitionIntoCamera.store(true);
        s.singleTapShutterEn.store(true);
    }
    if (d.resetLimit) {
        s.captureLimitSegMode.store(2);
        s.userDefinedVizodCaptureLimit.store(30);
        s.customPrimeThePumpThreshold.store(35);
    }
    host_.cameraUi(CameraUi::cleanupRawDngDataObjects);
    host_.cameraUi(CameraUi::removeFreeMemLabel);
    s.didReceiveMemoryWarningFlag.store(false);
    s.numOfBackToBackCaptureRunsExp.store(s.numOfCameraBackToBackCaptureRuns.load());
    s.startButtonCntr.store(clampToInt(defaults.integerForKey("startButtonCntr")));
    s.totalNumOfCameraIdleCycles.store(0);
    s.captureOutputPhaseOneIsActive.store(false);
    s.primeThePumpOnCntr.store(0);
    s.primeThePumpOffCntr.store(0);
    // Camera authorisation.
    if (!s.cameraUseIsAuthorized.load()) {
        switch (av::authorizationStatusForVideo()) {
            case av::AuthorizationStatus::Denied:
                leaveCameraForAuthorization();
                return;
            case av::AuthorizationStatus::Authorized:
                s.cameraUseIsAuthorized.store(true);
                break;
            default: {
                std::weak_ptr<CaptureState> weak = state_;
                av::requestAccessForVideo([weak](bool granted) {
                    if (auto st = weak.lock(); st && granted) st->cameraUseIsAuthorized.store(true);
                });
                break;
            }
        }
        if (!s.cameraUseIsAuthorized.load()) {
            // Polled every 0.1 s on the main loop, 300 times, without blocking it.
            waitForCameraAuthorization(300);
            return;
        }
    }
    continueSetupCameraAfterAuthorization();
}

void CaptureEngine::leaveCameraForAuthorization() {
    host_.exitTheCamera(0);
    host_.updateUI(UpdateUIMode::rebuild);
}

void CaptureEngine::waitForCameraAuthorization(int pollsLeft) {
    std::weak_ptr<int> token = alive_;
    authorizationTimer_.schedule(0.1, [this, token, pollsLeft] {
        if (!token.lock()) return;
        if (state_->cameraUseIsAuthorized.load()) {
            continueSetupCameraAfterAuthorization();
        } else if (pollsLeft <= 1) {
            leaveCameraForAuthorization();
        } else {
            waitForCameraAuthorization(pollsLeft - 1);
        }
    });
}

void CaptureEngine::continueSetupCameraAfterAuthorization() {
    CaptureState& s = *state_;
    auto& defaults = platform::UserDefaults::standard();
    if (!s.singleTapShutterEn.load()) s.cameraShutterCaptureDelay.store(0);
    s.cameraSlidersHaveBeenPresented.store(false);
    s.cameraSlidersArePresented.store(false);
    s.whiteBalanceTempIsLocked.store(false);
    s.whiteBalanceTintIsLocked.store(false);
    s.whiteBalanceModeUpdatedToContAutoWB.store(false);
    s.numOfCameraSliderSingleTaps.store(0);
    s.vizodCameraPhotoCaptureRate.store(30);
    s.enableCameraPipelineStatistics.store(true);
    s.bgra2rgbInProgress.store(false);
    s.rgb2bgraInProgress.store(false);
    host_.cameraUi(CameraUi::configCameraGestureRecognizers);
    host_.cameraUi(CameraUi::releaseSetStoreListings);
    s.inTheCamera.store(true);
    s.cameraIdleCntr.store(0);
    host_.cameraUi(CameraUi::prepareForCamera);
    s.freeMemInBytes.store(static_cast<std::int64_t>(platform::SystemMemory::availableBytes()));
    host_.cameraUi(CameraUi::configCameraBackingImageView);
    s.remoteCameraShutterEn.store(defaults.boolForKey("remoteCameraShutterEn"));
    if (s.remoteCameraShutterEn.load()) host_.cameraUi(CameraUi::configRemoteCameraShutter);
    startCameraWithCompletionHandler([] {});
    if (s.proResMatchEn.load()) {
        host_.cameraUi(CameraUi::addVizodCameraStartButton);
        host_.cameraUi(CameraUi::configCameraUiEnableButton);
    }
}

// ---------------------------------------------------------------------------
// Camera start

void CaptureEngine::startCameraWithCompletionHandler(std::function<void()> /*completion*/) {
    CaptureState& s = *state_;
    s.topOfStartCameraTimestamp_1.store(s.topOfStartCameraTimestamp.load());
    s.topOfStartCameraTimestamp.store(now());
    host_.cameraUi(CameraUi::removeFreeMemLabel);
    host_.cameraUi(CameraUi::removeVizodPhotosStatusView);
    s.vizodCameraStartButtonIsPresented.store(false);
    s.captureInProgress.store(false);
    s.primeThePump.store(false);
    s.stopButtonAction.store(false);
    s.primeThePumpOnCntr.store(0);
    s.primeThePumpOffCntr.store(0);
    s.postPrimeThePumpCntr.store(0);
    // The previous session stops before it is replaced.
    stopSession(true);
    if (s.rgbBufferNotYetFreed.load()) freeRgbBuffer();

    auto newSession = std::make_shared<av::CaptureSession>();
    newSession->beginConfiguration();
    const bool proResMode = s.onTheFlyVideoMakerSegMode.load() == 3;
    if (proResMode) newSession->setSessionPreset(av::SessionPreset::InputPriority);
    auto cam = getCameraWithPosition(av::Position::Back);
    auto input = av::CaptureDeviceInput::create(cam);
    {
        std::lock_guard lock(s.sessionMutex);
        s.captureSession = newSession;
        s.captureDevice = cam;
        s.deviceInput = input;
        s.videoDataOutput.reset();
        s.videoDataOutputQueue.reset();
    }
    if (!newSession->canAddInput(input)) {
        VD_LOG(platform::log::kLogCapture, Error, "camera start abandoned: no camera input");
        return;
    }
    newSession->addInput(input);
    configCamera(cam);
    // Video HDR.
    if (s.supportsVideoHDR.load() && cam->isVideoHDREnabled() != s.userEnablesVideoHDR.load()) {
        if (cam->lockForConfiguration()) {
            cam->setAutomaticallyAdjustsVideoHDREnabled(false);
            cam->setVideoHDREnabled(s.userEnablesVideoHDR.load());
            cam->unlockForConfiguration();
        }
    }
    const double prev = s.topOfStartCameraTimestamp_1.load();
    // The pre-conditioning takes seconds: it runs on the session's start queue, before the session
    // starts, so that the main loop goes on at once.
    const bool precondition =
        (!hasTime(prev) || (s.topOfStartCameraTimestamp.load() - prev) * 1000.0 >= 180000.0) &&
        s.phyMemInMB.load() >= kSmallMemoryDeviceMB;
    setVizodCaptureRunLimit(false);
    // The output of the capture path.
    std::shared_ptr<av::VideoDataOutput> vdo;
    if (s.avCapturePhotoOutputEn.load()) {
        VD_LOG(platform::log::kLogCapture, Error,
               "camera start abandoned: the photo output is not available");
        return;
    } else if (proResMode) {
        // The movie output is not available here: the start goes on without it.
        s.singleTapShutterEn.store(true);
    } else {
        vdo = std::make_shared<av::VideoDataOutput>();
        vdo->setAlwaysDiscardsLateVideoFrames(true);
        // Raw two-plane frames only where the lossless store keeps them; BGRA otherwise.
        const bool rawPlanes = s.k4kWithx422En.load() && s.imageCaptureWidth.load() == 3840 &&
                               s.userEnablesRgbInZltxCaptureAndLocalStore.load();
        vdo->setVideoSettingsPixelFormat(rawPlanes ? std::nullopt
                                                   : std::optional<av::FourCC>(av::kPixelFormatBGRA));
        auto queue = std::make_shared<dispatch::SerialQueue>("VideoDataOutputQueue");
        vdo->setSampleBufferDelegate(this, queue);
        if (newSession->canAddOutput(vdo)) {
            newSession->addOutput(vdo);
            std::lock_guard lock(s.sessionMutex);
            s.videoDataOutput = vdo;
            s.videoDataOutputQueue = queue;
        }
        host_.cameraUi(CameraUi::configMic);
    }
    cleanupPrimeThePumpObjects(false);
    newSession->commitConfiguration();
    host_.cameraUi(CameraUi::configCameraUserInterfaceControls);
    setPrimeThePumpCntrLimit();
    // Arm the warm-up.
    s.cameraIdleCntr.store(0);
    s.captureTimingViolation.store(false);
    s.enableVizodCapture.store(false);
    s.captureCntr.store(0);
    s.longPressCaptureCntr.store(0);
    s.primeThePumpOnCntr.store(1);
    s.skipThisPrimeThePumpCycle.store(s.perfCtrlBugFixEn.load());
    s.primeThePump.store(true);
    // Video stabilisation: the first mode of the list that the active format supports; none, nothing.
    if (vdo && vdo->connection().isVideoStabilizationSupported()) {
        using M = av::VideoStabilizationMode;
        const bool micAt4K =
            (s.cameraExtMicEn.load() || s.cameraIntMicEn.load()) && s.imageCaptureWidth.load() == 3840;
        static constexpr M kNoMic[] = {M::CinematicExtended, M::Cinematic, M::Standard, M::Auto};
        static constexpr M kMicAt4K[] = {M::Standard, M::Off};
        std::optional<av::CameraFormat> fmt;
        if (cam) fmt = cam->activeFormat();
        auto pick = [&](auto& list) {
            for (M m : list)
                if (fmt && fmt->supportsVideoStabilizationMode(static_cast<int>(m))) {
                    vdo->connection().setPreferredVideoStabilizationMode(m);
                    return;
                }
        };
        if (micAt4K)
            pick(kMicAt4K);
        else
            pick(kNoMic);
    }
    s.numOfPhotosBasedUponAvailMem_min.store(999);
    s.numOfPhotosBasedUponAvailMem_max.store(0);
    setCameraFocusAndExposure(2);
    if (s.remoteCameraShutterEn.load() && !s.singleTapShutterEn.load()) {
        host_.cameraUi(CameraUi::configTopShotCountdownPV);
        s.topShotCountdownCntr.store(0);
        host_.setProgress(ProgressView::topShotCountdownPV, 0.0f);
        host_.cameraUi(CameraUi::addTopShotCountdownPV);
    }
    if (s.customB2BEn.load()) s.singleTapShutterEn_orig.store(s.singleTapShutterEn.load());
    // Wide colour.
    auto fmt = cam->activeFormat();
    if (fmt && fmt->supportedColorSpaces.size() >= 2) {
        s.wideColorEn.store(true);
        configForWideColor();
    } else {
        s.wideColorEn.store(false);
    }
    s.ptpTimingViolationDidOccur.store(false);
    s.captureTimingViolationDidOccur.store(false);
    if (s.backWide2xModeEn.load()) host_.cameraUi(CameraUi::configBackWide2xMode);
    s.abortVizodCaptureRun.store(false);
    s.cameraSessionGeneration.fetch_add(1);
    // Start on the high-priority queue.
    std::weak_ptr<CaptureState> weak = state_;
    std::shared_ptr<CaptureState> prepState = precondition ? state_ : nullptr;
    const std::int64_t maxPrepFrames = options_.maxPrepFrames;
    dispatch::globalHighAsync([newSession, weak, prepState, maxPrepFrames] {
        if (prepState) preconditionMemory(*prepState, 0, maxPrepFrames);
        newSession->startRunning();
        if (auto st = weak.lock()) st->vizodCameraUserInterfaceIsPresented.store(true);
    });
    if (!s.proResMatchEn.load()) host_.cameraUi(CameraUi::configPrimeThePumpIndicatorView);
    host_.cameraUi(CameraUi::configDramAvailabilityStatusLabel);
    s.cancelCurrentVizodCaptureRun.store(false);
    host_.cameraUi(CameraUi::addSingleTapAndDoubleTapRecognizers);
    host_.configSwipeGestureRecognizers(ViewIndex::camera);
    if (s.phyMemInMB.load() < kSmallMemoryDeviceMB && !s.avCapturePhotoOutputEn.load())
        host_.cameraUi(CameraUi::configAppleBugMonitorIndicatorView);
}

// ---------------------------------------------------------------------------
// Device selection, format and colour

std::shared_ptr<av::CaptureDevice> CaptureEngine::getCameraWithPosition(av::Position position) {
    CaptureState& s = *state_;
    s.iPhone7PlusDualCameraEn.store(false);
    if (s.avCapturePhotoOutputEn.load()) {
        if (s.portRawMultiExpSegMode.load() == 2) {
            s.iPhone7PlusTelephotoEn.store(false);
            s.iPhoneXTrueDepthCameraEn.store(false);
        } else if (s.portRawMultiExpSegMode.load() == 0 && !s.iPhoneXTrueDepthCameraEn.load()) {
            s.iPhone7PlusDualCameraEn.store(true);
        }
    }
    // A search counts only when the discovery lists exactly one device.
    auto search = [&](av::DeviceType type, av::Position pos,
                      std::int32_t mode) -> std::shared_ptr<av::CaptureDevice> {
        auto list = av::discoverDevices(type, pos);
        if (list.size() != 1) return nullptr;
        for (auto& d : list)
            if (d->position() == pos) {
                s.wideTeleNoneFrontCameraMode.store(mode);
                return d;
            }
        return nullptr;
    };
    if (s.iPhone7PlusDualCameraEn.load())
        if (auto d = search(av::DeviceType::Dual, position, kCameraModeBackDual)) return d;
    if (s.iPhone7PlusTelephotoEn.load())
        if (auto d = search(av::DeviceType::Telephoto, position, kCameraModeBackTele)) return d;
    if (s.iPhoneXTrueDepthCameraEn.load()) {
        if (auto d = search(av::DeviceType::TrueDepth, av::Position::Front, kCameraModeFront)) return d;
        if (auto d = search(av::DeviceType::UltraWide, av::Position::Front, kCameraModeFront)) return d;
    }
    return search(av::DeviceType::WideAngle, position, kCameraModeBackWide);
}

void CaptureEngine::configCamera(const std::shared_ptr<av::CaptureDevice>& dev) {
    CaptureState& s = *state_;
    if (!dev) return;
    FormatRequest r;
    r.wideTeleNoneFrontCameraMode = s.wideTeleNoneFrontCameraMode.load();
    r.k7PlusVizodMode = s.k7PlusVizodMode.load();
    r.k4K60En = s.k4K60En.load();
    r.k4kWithx422En = s.k4kWithx422En.load();
    r.proResMode = s.onTheFlyVideoMakerSegMode.load() == 3;
    r.avCapturePhotoOutputEn = s.avCapturePhotoOutputEn.load();
    r.phyMemInMB = s.phyMemInMB.load();
    r.flags = s.capabilities;
    const FormatChoice c = chooseFormat(r, dev->formats());
    s.k7PlusVizodMode.store(c.k7PlusVizodMode);
    s.frameRateRangeMin.store(0);
    s.frameRateRangeMax.store(0);
    if (s.avCapturePhotoOutputEn.load()) s.userEnablesRgbInZltxCaptureAndLocalStore.store(false);
    s.proResMatchEn.store(c.proResMatchEn);
    if (c.sizeOfYpCbCrPhotos) s.sizeOfYpCbCrPhotos.store(c.sizeOfYpCbCrPhotos);
    if (c.formatIndex) {
        s.frameRateRangeMin.store(c.frameRateRange->minFrameRate);
        s.frameRateRangeMax.store(c.frameRateRange->maxFrameRate);
        av::Dimensions dims = c.target;
        if (dev->lockForConfiguration()) {
            dev->setActiveFormat(*c.formatIndex);
            const double dur = 1.0 / c.frameRate;
            s.vizodCameraPhotoCaptureRate.store(c.frameRate);
            dev->setActiveVideoMinFrameDuration(dur);
            dev->setActiveVideoMaxFrameDuration(dur);
            const auto fmt = dev->activeFormat();
            const std::size_t spaces = fmt ? fmt->supportedColorSpaces.size() : 0;
            auto session = this->session();
            auto autoOff = [&] {
                if (session) session->setAutomaticallyConfiguresCaptureDeviceForWideColor(false);
            };
            if (c.proResMatchEn) {
                if (spaces >= 3) {
                    autoOff();
                    dev->setActiveColorSpace(av::ColorSpace::AppleLog);
                }
            } else if (s.k4kWithx422En.load() && c.target == av::Dimensions{3840, 2160}) {
                if (spaces >= 3) {
                    autoOff();
                    switch (s.srgbP3d65HlgApplelogSegMode.load()) {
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
        s.imageCaptureWidth.store(dims.width);
        s.imageCaptureHeight.store(dims.height);
    }
    s.cameraShutterAngle.store(platform::UserDefaults::standard().floatForKey("cameraShutterAngle"));
    s.exposureDurationWasUpdatedDueToTheCameraShutterAngleSetting.store(false);
}

void CaptureEngine::configForWideColor() {
    CaptureState& s = *state_;
    if (s.k4kWithx422En.load() && s.imageCaptureWidth.load() == 3840) return;
    auto dev = device();
    auto sess = session();
    if (!dev || !sess) return;
    const av::ColorSpace cs = dev->activeColorSpace();
    if (s.cameraColorMode.load() == 1 && (cs == av::ColorSpace::P3_D65 || cs == av::ColorSpace::HLG_BT2020))
        return;
    if (sess->automaticallyConfiguresCaptureDeviceForWideColor())
        sess->setAutomaticallyConfiguresCaptureDeviceForWideColor(false);
    const auto fmt = dev->activeFormat();
    if (cs == av::ColorSpace::sRGB && fmt && fmt->supportedColorSpaces.size() >= 2) {
        if (sess->isRunning()) sess->stopRunning();
        if (dev->lockForConfiguration()) {
            dev->setActiveColorSpace(av::ColorSpace::P3_D65);
            dev->unlockForConfiguration();
        }
        s.numOfPhotosBasedUponAvailMem_min.store(999);
        s.numOfPhotosBasedUponAvailMem_max.store(0);
        if (!sess->isRunning()) {
            std::weak_ptr<CaptureState> weak = state_;
            dispatch::globalHighAsync([sess, weak] {
                sess->startRunning();
                if (auto st = weak.lock()) st->vizodCameraUserInterfaceIsPresented.store(true);
            });
        } else {
            s.vizodCameraUserInterfaceIsPresented.store(true);
        }
        s.abortVizodCaptureRun.store(false);
    }
}

void CaptureEngine::setCameraFocusAndExposure(std::int32_t mode) {
    CaptureState& s = *state_;
    auto dev = device();
    if (!dev) return;
    const bool focus = mode == 0 || mode == 2;
    const bool exposure = mode == 1 || mode == 2;
    if (focus) {
        s.autoFocusSystemMode.store(0);
        if (auto f = dev->activeFormat()) {
            if (f->autoFocusSystem == av::AutoFocusSystem::ContrastDetection) s.autoFocusSystemMode.store(1);
            if (f->autoFocusSystem == av::AutoFocusSystem::PhaseDetection) s.autoFocusSystemMode.store(2);
        }
    }
    if (!dev->lockForConfiguration()) return;
    if (focus) {
        if (dev->isFocusModeSupported(av::FocusMode::ContinuousAutoFocus))
            dev->setFocusMode(av::FocusMode::ContinuousAutoFocus);
        else if (dev->isFocusModeSupported(av::FocusMode::AutoFocus))
            dev->setFocusMode(av::FocusMode::AutoFocus);
    }
    if (exposure && !s.exposureDurationWasUpdatedDueToTheCameraShutterAngleSetting.load()) {
        if (dev->isExposureModeSupported(av::ExposureMode::ContinuousAutoExposure))
            dev->setExposureMode(av::ExposureMode::ContinuousAutoExposure);
        else if (dev->isExposureModeSupported(av::ExposureMode::AutoExpose))
            dev->setExposureMode(av::ExposureMode::AutoExpose);
    }
    dev->unlockForConfiguration();
}

// ---------------------------------------------------------------------------
// Memory budget and limits

void CaptureEngine::checkAvailableMemory(std::int32_t) {
    CaptureState& s = *state_;
    // Blocks kept in the slot reserve are memory the next photos can have.
    const auto free = static_cast<std::int64_t>(
                          std::min<std::uint64_t>(platform::SystemMemory::availableBytes(), INT64_MAX)) +
                      s.slotReserveBytes.load();
    s.freeMemInBytes.store(free);
    s.freeMemInMB.store(clampToInt(free / kBytesPerMB));
    const bool raw = s.avCapturePhotoOutputEn.load() && s.jpegHeicRawProRawSegMode.load() == 2;
    const std::int64_t bytes = bytesPerCapturedPhoto(s.imageCaptureWidth.load(), s.imageCaptureHeight.load(),
                                                     raw, s.numOfBytesPerCapturedPhoto.load());
    s.numOfBytesPerCapturedPhoto.store(bytes);
    const std::int32_t n = photosThatFit(free, bytes);
    s.numOfPhotosBasedUponAvailMem.store(n);
    if (n < s.numOfPhotosBasedUponAvailMem_min.load()) s.numOfPhotosBasedUponAvailMem_min.store(n);
    if (n > s.numOfPhotosBasedUponAvailMem_max.load()) s.numOfPhotosBasedUponAvailMem_max.store(n);
    if (!s.topShotEn.load() && !s.captureInProgress.load() && !s.processCapturedPhotosIsActive.load())
        onMain([](CaptureEngine& e) { e.host_.cameraUi(CameraUi::updateDramAvailabilityStatusLabel); });
}

void CaptureEngine::setVizodCaptureRunLimit(bool keep, std::optional<std::uint64_t> freeStorageMB) {
    CaptureState& s = *state_;
    if (!keep) checkAvailableMemory(0);
    RunLimitInputs in;
    in.keep = keep;
    in.currentLimit = s.maxVizodCaptureLimit.load();
    in.photosThatFit = s.numOfPhotosBasedUponAvailMem.load();
    in.userDefinedVizodCaptureLimit = s.userDefinedVizodCaptureLimit.load();
    in.captureLimitSegMode = s.captureLimitSegMode.load();
    in.resolutionMode = s.k7PlusVizodMode.load();
    in.photoOutputPath = s.avCapturePhotoOutputEn.load();
    in.photoOutputMode = s.portRawMultiExpSegMode.load();
    in.fileFormatMode = s.jpegHeicRawProRawSegMode.load();
    in.dualCameraPortrait = s.iPhone7PlusDualCameraEn.load();
    in.lastRunAborted = s.abortVizodCaptureRun_1.load();
    in.phyMemInMB = s.phyMemInMB.load();
    in.freeStorageMB = freeStorageMB;
    in.bytesPerPhotoFile = bytesPerPhotoFileEstimate(s.numOfBytesPerCapturedPhoto.load(),
                                                     s.avCapturePhotoOutputEn.load() &&
                                                         s.jpegHeicRawProRawSegMode.load() >= 2);
    const RunLimitResult r = computeRunLimit(in);
    if (r.largeLimit) setVizodCaptureRunLimitv2(s.captureLimitSegMode.load());
    s.numOfPhotosBasedUponAvailMem.store(r.photosThatFit);
    s.maxVizodCaptureLimit.store(r.limit);
    if (!keep) {
        WarmUpInputs w;
        w.limit = r.limit;
        w.smallMemoryDevice = s.phyMemInMB.load() < kSmallMemoryDeviceMB;
        w.intelligentCameraStartupEn = s.intelligentCameraStartupEn.load();
        w.captureLimitSegMode = s.captureLimitSegMode.load();
        w.fireworksModeEn = s.fireworksModeEn.load();
        const double t = wallNow();
        w.msSinceLastGreatRun = msSince(t, s.timestampAtLastGreatCaptureRun.load());
        w.msSincePreviousGreatRun = msSince(t, s.timestampAtLastGreatCaptureRun_1.load());
        w.msSinceLastGoodRun = msSince(t, s.timestampAtLastGoodCaptureRun.load());
        w.msSincePreviousGoodRun = msSince(t, s.timestampAtLastGoodCaptureRun_1.load());
        s.varDelay.store(warmUpDelayMs(w));
    }
}

void CaptureEngine::setVizodCaptureRunLimitv2(std::int32_t mode) {
    CaptureState& s = *state_;
    const LargeLimit l = largeLimitFor(mode, s.phyMemInMB.load(), s.k7PlusVizodMode.load());
    s.userDefinedVizodCaptureLimit.store(l.userDefinedVizodCaptureLimit);
    s.customPrimeThePumpThreshold.store(l.customPrimeThePumpThreshold);
    if (l.newCaptureLimitSegMode) s.captureLimitSegMode.store(*l.newCaptureLimitSegMode);
    const std::int32_t seg = l.segmentShown;
    onMain([seg](CaptureEngine& e) { e.host_.setCaptureLimitSegmentIndex(seg); });
}

void CaptureEngine::updateNumOfPhotosPerVududadorOtatus(std::int32_t mode) {
    CaptureState& s = *state_;
    if (mode == 0) checkAvailableMemory(0);
    if (mode != 0 && mode != 1) return;
    const std::int32_t limit = s.maxVizodCaptureLimit.load();
    std::int32_t value = limit;
    IndicatorColor color = IndicatorColor::green;
    if (mode == 0) {
        if (s.captureTimingViolationDidOccur.load()) {
            const std::int32_t cntr = s.captureCntr.load();
            if (cntr >= limit) return;
            value = cntr;
            color = IndicatorColor::white;
        } else if (s.numOfPhotosBasedUponAvailMem.load() < limit) {
            value = s.numOfPhotosBasedUponAvailMem.load();
            color = IndicatorColor::yellow;
        }
    }
    const std::string text = str::format("%0d", value);
    onMain(
        [text, color](CaptureEngine& e) { e.host_.setLabel(Label::numOfPhotosIndicatorLabel, text, color); });
}

void CaptureEngine::prepForHigherPerf(std::int32_t frameMode) {
    preconditionMemory(*state_, frameMode, options_.maxPrepFrames);
}

void CaptureEngine::preconditionMemory(CaptureState& s, std::int32_t frameMode, std::int64_t maxPrepFrames) {
    const auto free = static_cast<std::int64_t>(
        std::min<std::uint64_t>(platform::SystemMemory::availableBytes(), INT64_MAX));
    s.freeMemInBytes.store(free);
    s.freeMemInMB.store(clampToInt(free / kBytesPerMB));
    if (s.freeMemInMB.load() < 512) return;
    int h = 6944, w = 9248;
    if (frameMode == 0)
        h = 3024, w = 4032;
    else if (frameMode == 1)
        h = 3472, w = 4624;
    else if (frameMode == 2)
        h = 6048, w = 8064;
    const std::size_t bgraBytes = static_cast<std::size_t>(w) * h * 4;
    const std::int64_t frameMB = static_cast<std::int64_t>(bgraBytes) / kBytesPerMB;
    const std::int64_t r = frameMB > 0 ? s.freeMemInMB.load() / frameMB : 0;
    std::int64_t n = (r > 48 && s.phyMemInMB.load() > 5000) ? 45 : std::min<std::int64_t>(r, 33) - 3;
    n = std::min<std::int64_t>(n, maxPrepFrames);
    if (n < 1) return;
    try {
        std::vector<std::uint8_t> bgra(bgraBytes, 0xFF);
        std::vector<std::uint8_t> dst(static_cast<std::size_t>(w) * h * 3);
        std::vector<SlotData> copies;
        for (std::int64_t i = 0; i < n; ++i) {
            px::bgraToRgb888(px::ConstPlane{bgra.data(), bgra.size(), static_cast<std::size_t>(w) * 4}, w, h,
                             px::MutableBuffer{dst.data(), dst.size()});
            auto c = ByteBuffer::copyOf(dst.data(), dst.size());
            if (!c) break;
            copies.push_back(std::move(c));
        }
    } catch (const std::bad_alloc&) {
        // Pre-conditioning is best effort.
    }
}

std::optional<platform::Array> CaptureEngine::readInitCaptureRunInfoFromUserDefaults() const {
    auto v = platform::UserDefaults::standard().objectForKey("initCaptureRunInfoArray");
    if (!v || !v->array()) return std::nullopt;
    return *v->array();
}

// ---------------------------------------------------------------------------
// Warm-up buffers and re-arm

void CaptureEngine::cleanupPrimeThePumpObjects(bool keepFirstTen) {
    CaptureState& s = *state_;
    auto measure = [&] {
        const auto free = static_cast<std::int64_t>(
            std::min<std::uint64_t>(platform::SystemMemory::availableBytes(), INT64_MAX));
        s.freeMemInBytes.store(free);
        s.freeMemInMB.store(clampToInt(free / kBytesPerMB));
    };
    measure();
    std::vector<SlotData> released;
    {
        std::lock_guard lock(s.slotsMutex);
        released = s.slots.releasePixels(keepFirstTen);
    }
    recycleSlotData(std::move(released));
    measure();
}

void CaptureEngine::recycleSlotData(std::vector<SlotData> released) {
    CaptureState& s = *state_;
    const std::size_t frameBytes = static_cast<std::size_t>(std::max(0, s.captureFrameWidth.load())) *
                                   static_cast<std::size_t>(std::max(0, s.captureFrameHeight.load())) * 3;
    // Sort out the blocks nobody else holds; a block is freed here unless the reserve keeps it.
    // A block can stand in two slots (the working frame and slot 1, slots 90 and 91): one reference each.
    std::sort(released.begin(), released.end());
    released.erase(std::unique(released.begin(), released.end()), released.end());
    std::vector<SlotData> unique;
    for (auto& d : released) {
        if (d.use_count() == 1) unique.push_back(std::move(d));
    }
    released.clear();
    std::lock_guard lock(s.slotsMutex);
    for (auto& d : unique) {
        if (frameBytes && d->size() == frameBytes && s.slots.reserve.size() < CaptureSlots::kReserveMax &&
            d.use_count() == 1)
            s.slots.reserve.push_back(std::const_pointer_cast<ByteBuffer>(d));
    }
    s.slotReserveBytes.store(static_cast<std::int64_t>(s.slots.reserveBytes()));
}

void CaptureEngine::releaseSlotReserve() {
    CaptureState& s = *state_;
    std::vector<std::shared_ptr<ByteBuffer>> gone;
    {
        std::lock_guard lock(s.slotsMutex);
        gone.swap(s.slots.reserve);
        s.slotReserveBytes.store(0);
    }
}

SlotData CaptureEngine::takeSlotBuffer(std::size_t bytes) {
    CaptureState& s = *state_;
    {
        std::lock_guard lock(s.slotsMutex);
        auto& r = s.slots.reserve;
        for (std::size_t i = r.size(); i-- > 0;) {
            if (r[i]->size() != bytes) continue;
            std::shared_ptr<ByteBuffer> b = std::move(r[i]);
            r.erase(r.begin() + static_cast<std::ptrdiff_t>(i));
            s.slotReserveBytes.store(static_cast<std::int64_t>(s.slots.reserveBytes()));
            return b;
        }
    }
    return ByteBuffer::allocate(bytes);
}

void CaptureEngine::setPrimeThePumpCntrLimit() {
    state_->primeThePumpCntrLimit.store(100);
}

void CaptureEngine::scheduleNextPrimeThePumpCycle() {
    std::weak_ptr<int> token = alive_;
    nextPrimeThePumpCycleTimer_.schedule(0.5, [this, token] {
        if (token.lock()) triggerNextPrimeThePumpCycle();
    });
}

void CaptureEngine::triggerNextPrimeThePumpCycle() {
    CaptureState& s = *state_;
    if (!s.primeThePump.load() && !s.enableVizodCapture.load() && s.captureCntr.load() == 0) {
        while (s.bgra2rgbInProgress.load()) std::this_thread::yield();
        freeRgbBuffer();
        s.cameraIdleCntr.store(0);
        s.primeThePump.store(true);
    }
    nextPrimeThePumpCycleTimer_.invalidate();
}

void CaptureEngine::triggerEfficientCameraRestart() {
    CaptureState& s = *state_;
    auto dev = device();
    if (dev && dev->exposureMode() == av::ExposureMode::Custom && dev->lockForConfiguration()) {
        if (dev->isExposureModeSupported(av::ExposureMode::ContinuousAutoExposure))
            dev->setExposureMode(av::ExposureMode::ContinuousAutoExposure);
        else if (dev->isExposureModeSupported(av::ExposureMode::AutoExpose))
            dev->setExposureMode(av::ExposureMode::AutoExpose);
        dev->unlockForConfiguration();
    }
    host_.cameraUi(CameraUi::removeCameraSlidersSeg);
    if (s.cameraIntMicEn.load()) host_.cameraUi(CameraUi::addAudioIndicatorsToCameraUI);
    s.primeThePump_1.store(false);
    host_.clearMvcLiveStreamEn();
    s.didReceiveMemoryWarningDuringProcessCapturedPhotos.store(false);
    s.triggerEfficientCameraRestartIsActive.store(true);
    // Benchmark timing report.
    if (s.timingInfoCntr.load() >= 1 && (s.benchmarkModeEn.load() || s.cameraIntMicEn.load())) {
        host_.writeBenchmarkTimingReport(s.startButtonCntr.load());
        host_.cameraUi(CameraUi::releaseBenchmarkTimingReport);
    }
    s.timingInfoCntr.store(0);
    host_.cameraUi(CameraUi::cleanupRawDngDataObjects);
    onMain([](CaptureEngine& e) { e.host_.cameraUi(CameraUi::removeVizodCameraAbortButton); });
    if (s.abortVizodCaptureRun_1.load() && s.bgraBufferNotYetFreed.load()) {
        {
            std::lock_guard lock(s.bgraBufferMutex);
            std::vector<std::uint8_t>().swap(s.bgraBuffer);
        }
        s.bgraBufferNotYetFreed.store(false);
        av::MediaClock::sleepFor(0.1);
    }
    cleanupPrimeThePumpObjects(false);
    host_.cameraUi(CameraUi::cleanupCpuBenchmarkTestRunObjects);
    if (s.intelligentCameraStartupWasActiveAtTransitionIntoCamera.load() &&
        s.numOfCapturedPhotos.load() == 30) {
        const auto mode = clampToInt(platform::UserDefaults::standard().integerForKey("captureLimitSegMode"));
        if (mode >= 3) {
            s.intelligentCameraStartupWasActiveAtTransitionIntoCamera.store(false);
            setVizodCaptureRunLimitv2(mode);
        }
    }
    setVizodCaptureRunLimit(false);
    cleanupPrimeThePumpObjects(false);
    s.captureTimingViolation.store(false);
    host_.cameraUi(CameraUi::configPrimeThePumpIndicatorView);
    host_.cameraUi(CameraUi::configVizodCameraStartButton);
    if (s.customWatermarkEn.load()) host_.cameraUi(CameraUi::configCustomWatermarkButton);
    // Exposure-bias steps of a back-to-back series.
    if (s.customB2BEn.load() && dev && dev->lockForConfiguration()) {
        const std::int32_t act = s.numOfBackToBackCaptureRunsAct.load();
        const std::int32_t exp = s.numOfBackToBackCaptureRunsExp.load();
        float bias = dev->exposureTargetBias();
        if (act >= exp) {
            bias = 0.0f;
        } else {
            static constexpr float kSteps[5] = {0.0f, -0.5f, 0.5f, -1.0f, 1.0f};
            if (act >= 1 && act <= 4) bias = kSteps[act];
        }
        dev->setExposureTargetBias(bias);
        dev->unlockForConfiguration();
    }
    // Arm the warm-up.
    s.cameraIdleCntr.store(0);
    s.enableVizodCapture.store(false);
    s.captureCntr.store(0);
    s.longPressCaptureCntr.store(0);
    s.primeThePump.store(true);
    if (s.remoteCameraShutterEn.load() && !s.singleTapShutterEn.load()) {
        host_.cameraUi(CameraUi::configTopShotCountdownPV);
        s.topShotCountdownCntr.store(0);
        host_.setProgress(ProgressView::topShotCountdownPV, 0.0f);
        host_.cameraUi(CameraUi::addTopShotCountdownPV);
    }
    s.ptpTimingViolationDidOccur.store(false);
    s.captureTimingViolationDidOccur.store(false);
    s.abortVizodCaptureRun.store(false);
    s.vizodCameraUserInterfaceIsPresented.store(true);
    host_.cameraUi(CameraUi::addSingleTapAndDoubleTapRecognizers);
    host_.cameraUi(CameraUi::addCameraSwipeRecognizers);
    if (s.customB2BEn.load() &&
        s.numOfBackToBackCaptureRunsAct.load() >= s.numOfBackToBackCaptureRunsExp.load()) {
        s.numOfBackToBackCaptureRunsAct.store(0);
        s.singleTapShutterEn.store(s.singleTapShutterEn_orig.load());
        host_.cameraUi(CameraUi::configVizodCameraStartButton);
    }
    // The photo-output path restarts its session and kick-off timer here.
    s.triggerEfficientCameraRestartIsActive.store(false);
}

void CaptureEngine::setupCameraForNextCaptureRun() {
    while (state_->bgra2rgbInProgress.load()) std::this_thread::yield();
    while (state_->rgb2bgraInProgress.load()) std::this_thread::yield();
    host_.cameraUi(CameraUi::removeWriteOpsView);
    host_.cameraUi(CameraUi::removeVizodPhotosStatusLabel);
    host_.cameraUi(CameraUi::removeVizodPhotosStatusView);
    triggerEfficientCameraRestart();
}

void CaptureEngine::triggerDelayedCapture() {
    CaptureState& s = *state_;
    host_.cameraUi(CameraUi::configVizodCameraAbortButton);
    if (!s.customB2BEn.load()) {
        host_.cameraUi(CameraUi::configVizodCaptureProgressView);
        updateNumOfPhotosPerVududadorOtatus(1);
    }
    if (s.maxVizodCaptureLimit.load() < 1) {
        // No photo fits: the run is not armed and the camera is left, as after a warm-up without memory.
        VD_LOG(platform::log::kLogCapture, Warning, "capture run not armed: its photo limit is below 1");
        stopCaptureSession();
        releaseSlotReserve();
        s.cameraStartupRetryCntr.fetch_add(1);
        s.cameraStartupRetryBegin.store(now());
        host_.cameraSwipeRight();
        return;
    }
    s.enableVizodCaptureStartTimestamp.store(now());
    s.numWritten.store(0);
    s.numOutstanding.store(0);
    s.enableVizodCapture.store(true);
}

// ---------------------------------------------------------------------------
// Slots and conversions

void CaptureEngine::shiftCameraCapture(std::int32_t) {
    std::lock_guard lock(state_->slotsMutex);
    state_->slots.shift();
}

void CaptureEngine::freeRgbBuffer() {
    CaptureState& s = *state_;
    std::lock_guard lock(s.rgbBufferMutex);
    std::vector<std::uint8_t>().swap(s.rgbBuffer);
    s.rgbBufferNotYetFreed.store(false);
}

void CaptureEngine::allocateRgbBuffer(const av::SampleBufferRef& first) {
    CaptureState& s = *state_;
    std::size_t need = static_cast<std::size_t>(std::max(0, s.imageCaptureWidth.load())) *
                       static_cast<std::size_t>(std::max(0, s.imageCaptureHeight.load())) * 3;
    if (first && first->imageBuffer) {
        const av::PixelBuffer& pb = *first->imageBuffer;
        std::size_t frameBytes = 0;
        if (pb.isPlanar()) {
            need = std::max<std::size_t>(
                need, static_cast<std::size_t>(std::max<std::int64_t>(0, s.sizeOfYpCbCrPhotos.load())));
            frameBytes = static_cast<std::size_t>(pb.plane(0).width) * 2 * pb.plane(0).height +
                         static_cast<std::size_t>(pb.plane(1).width) * 4 * pb.plane(1).height;
        } else {
            frameBytes = static_cast<std::size_t>(pb.width()) * pb.height() * 3;
        }
        need = std::max(need, frameBytes);
    }
    std::lock_guard lock(s.rgbBufferMutex);
    std::vector<std::uint8_t>().swap(s.rgbBuffer);
    s.rgbBufferNotYetFreed.store(false);
    if (need == 0) return;
    try {
        s.rgbBuffer.resize(need);
        s.rgbBufferNotYetFreed.store(true);
    } catch (const std::bad_alloc&) {
        std::vector<std::uint8_t>().swap(s.rgbBuffer);
    }
}

SlotData CaptureEngine::getRgbImageDataFromBgraSampleBuffer(std::int32_t n,
                                                            const av::SampleBufferRef& frame) {
    CaptureState& s = *state_;
    if (!frame || !frame->imageBuffer) return nullptr;
    const av::PixelBuffer& pb = *frame->imageBuffer;
    s.bgra2rgbInProgress.store(true);
    SlotData result;
    {
        std::lock_guard lock(s.rgbBufferMutex);
        px::MutableBuffer dst{s.rgbBuffer.data(), s.rgbBuffer.size()};
        const bool rawMode = s.k4kWithx422En.load() && s.imageCaptureWidth.load() == 3840 &&
                             s.userEnablesRgbInZltxCaptureAndLocalStore.load();
        if (rawMode && pb.isPlanar()) {
            if (!s.rgbBuffer.empty()) {
                // Both planes, row by row without their padding, bounded by the buffer.
                const av::PlaneInfo& p0 = pb.plane(0);
                const av::PlaneInfo& p1 = pb.plane(1);
                const std::size_t n0 = px::copyPlanePacked(
                    px::ConstPlane{pb.baseAddress(0), pb.bytesAvailable(0), p0.bytesPerRow},
                    static_cast<std::size_t>(p0.width) * 2, p0.height, dst, 0);
                const std::size_t n1 =
                    n0 ? px::copyPlanePacked(
                             px::ConstPlane{pb.baseAddress(1), pb.bytesAvailable(1), p1.bytesPerRow},
                             static_cast<std::size_t>(p1.width) * 4, p1.height, dst, n0)
                       : 0;
                if (n1)
                    result = ByteBuffer::copyOf(s.rgbBuffer.data(), n0 + n1);
                else
                    s.framesDroppedForSize.fetch_add(1);
            }
        } else if (pb.pixelFormat() == av::kPixelFormatBGRA) {
            const int w = pb.width(), h = pb.height();
            if (n == 1 && s.imageCaptureWidth.load() == 3088) s.imageCaptureHeight.store(h);
            if (!s.rgbBuffer.empty()) {
                // Converted straight into the slot's new buffer; the conversion
                // buffer only bounds the frame size the warm-up allowed for.
                const std::size_t need = static_cast<std::size_t>(w) * h * 3;
                std::shared_ptr<ByteBuffer> out;
                if (need <= s.rgbBuffer.size()) out = std::const_pointer_cast<ByteBuffer>(takeSlotBuffer(need));
                if (need > s.rgbBuffer.size() ||
                    (out && !px::bgraToRgb888(px::ConstPlane{pb.baseAddress(0), pb.bytesAvailable(0),
                                                             pb.bytesPerRow(0)},
                                              w, h, px::MutableBuffer{out->mutableData(), out->size()}))) {
                    s.framesDroppedForSize.fetch_add(1);
                } else {
                    s.captureFrameWidth.store(w);
                    s.captureFrameHeight.store(h);
                    result = std::move(out);
                }
            }
        }
    }
    s.bgra2rgbInProgress.store(false);
    return result;
}

SlotData CaptureEngine::getBgraImageDataFromRgbImageData(std::int32_t n, const SlotData& rgb) {
    CaptureState& s = *state_;
    auto measure = [&] {
        const auto free = static_cast<std::int64_t>(
            std::min<std::uint64_t>(platform::SystemMemory::availableBytes(), INT64_MAX));
        s.freeMemInBytes.store(free);
        s.freeMemInMB.store(clampToInt(free / kBytesPerMB));
    };
    measure();
    for (int i = 0; i < 30 && s.freeMemInMB.load() <= 149; ++i) {
        av::MediaClock::sleepFor(0.01);
        measure();
    }
    std::int32_t w = s.captureFrameWidth.load() > 0 ? s.captureFrameWidth.load() : s.imageCaptureWidth.load();
    std::int32_t h =
        s.captureFrameHeight.load() > 0 ? s.captureFrameHeight.load() : s.imageCaptureHeight.load();
    const MultiViewState mvc = host_.multiViewState();
    if (mvc.mvcLiveStreamEn) {
        w = mvc.mvcLiveStreamWidth;
        h = mvc.mvcLiveStreamHeight;
        n = 999;
    }
    const std::size_t expect =
        static_cast<std::size_t>(std::max(0, w)) * static_cast<std::size_t>(std::max(0, h)) * 3;
    // Slot data of another size than the frame size is never read as that size.
    const bool error =
        s.freeMemInMB.load() < 150 || !rgb || rgb->size() == 0 || expect == 0 || rgb->size() != expect;
    s.rgb2bgraInputErrorDetected.store(error);
    s.rgb2bgraInProgress.store(true);
    SlotData result;
    {
        std::lock_guard lock(s.bgraBufferMutex);
        const std::size_t bytes = expect / 3 * 4;
        const bool worker = s.processCapturedPhotosIsActive.load() && !mvc.mvcLiveStreamEn;
        try {
            if (!worker || n == 1 || s.bgraBuffer.size() != bytes) {
                std::vector<std::uint8_t>().swap(s.bgraBuffer);
                s.bgraBuffer.resize(bytes);
                s.bgraBufferNotYetFreed.store(true);
            }
        } catch (const std::bad_alloc&) {
            std::vector<std::uint8_t>().swap(s.bgraBuffer);
            s.bgraBufferNotYetFreed.store(false);
            s.rgb2bgraInProgress.store(false);
            return nullptr;
        }
        if (!error &&
            px::rgb888ToBgra(px::ConstPlane{rgb->data(), rgb->size(), static_cast<std::size_t>(w) * 3}, w, h,
                             px::MutableBuffer{s.bgraBuffer.data(), s.bgraBuffer.size()}))
            result = ByteBuffer::copyOf(s.bgraBuffer.data(), bytes);
        if (!worker || n == s.captureCntr.load()) {
            std::vector<std::uint8_t>().swap(s.bgraBuffer);
            s.bgraBufferNotYetFreed.store(false);
        }
    }
    s.rgb2bgraInProgress.store(false);
    return result;
}

SlotData CaptureEngine::getRgbImageDataFromBgraImageData(std::int32_t sizeMode, const BgraImage& frame) {
    const CaptureState& s = *state_;
    std::int32_t w = s.imageCaptureWidth.load(), h = s.imageCaptureHeight.load();
    if (sizeMode == 888) {
        w = 4032;
        h = 3024;
    } else if (sizeMode == 999) {
        const MultiViewState mvc = host_.multiViewState();
        if (mvc.mvcLiveStreamEn) {
            const int f = std::max(1, static_cast<int>(mvc.mvcScaleDownFactorSliderValue == 0.0f
                                                           ? 2.0f
                                                           : mvc.mvcScaleDownFactorSliderValue));
            w = mvc.mvcLiveStreamWidth / f;
            h = mvc.mvcLiveStreamHeight / f;
        }
    }
    // The frame describes itself; a frame of another size than expected gives nothing.
    if (frame.width != w || frame.height != h || w <= 0 || h <= 0) return nullptr;
    auto out = ByteBuffer::allocate(static_cast<std::size_t>(w) * h * 3);
    if (!out) return nullptr;
    if (!px::bgraToRgb888(px::ConstPlane{frame.data, frame.size, frame.bytesPerRow}, w, h,
                          px::MutableBuffer{out->mutableData(), out->size()}))
        return nullptr;
    return out;
}

SlotData CaptureEngine::getDownscaledImageFromImageRef(std::int32_t, std::int32_t, const BgraImage& image) {
    const int w = image.width / 2, h = image.height / 2;
    if (w <= 0 || h <= 0) return nullptr;
    auto out = ByteBuffer::allocate(static_cast<std::size_t>(w) * h * 4);
    if (!out) return nullptr;
    if (!px::halveBgra(px::ConstPlane{image.data, image.size, image.bytesPerRow}, image.width, image.height,
                       px::MutableBuffer{out->mutableData(), out->size()}))
        return nullptr;
    return out;
}

// ---------------------------------------------------------------------------
// The frame handler

void CaptureEngine::captureOutputDidOutputSampleBuffer(const av::SampleBufferRef& sb,
                                                       const av::CaptureConnection& c) {
    captureOutput(sb, &c);
}

void CaptureEngine::captureOutputDidDropSampleBuffer(const av::SampleBufferRef&,
                                                     const av::CaptureConnection&) {
    dropped_.fetch_add(1);
}

void CaptureEngine::settlePause() {
    const CaptureState& s = *state_;
    if (s.phyMemInMB.load() >= kSmallMemoryDeviceMB && s.numOfPhotosBasedUponAvailMem.load() <= 29)
        for (int i = 0; i < 30; ++i) av::MediaClock::sleepFor(0.01);
}

void CaptureEngine::captureOutput(const av::SampleBufferRef& sb, const av::CaptureConnection* connection) {
    if (!sb) return;
    CaptureState& s = *state_;
    CaptureRunSteps& steps = *steps_.load();
    const bool audio = sb->mediaType == av::MediaType::Audio ||
                       (connection && connection->mediaType() == av::MediaType::Audio);
    // Output switch delay.
    if (s.cameraShutterWasTriggeredRemotely.load() && s.remoteCameraShutterCaptureDelayCntr.fetch_add(1) < 10)
        return;
    // Stall monitor of a small-memory device.
    if (s.phyMemInMB.load() < kSmallMemoryDeviceMB && s.primeThePump.load() && s.cameraIdleCntr.load() == 1 &&
        !s.avCapturePhotoOutputEn.load() && !s.monitorForAppleCameraFrameworkBug.exchange(true))
        onMain([](CaptureEngine& e) { e.host_.cameraUi(CameraUi::monitorForAppleCameraFrameworkBugTimer); });
    if (s.monitorForAppleCameraFrameworkBug.load()) {
        s.aaplBugMonCntr.fetch_add(1);
        onMain([](CaptureEngine& e) {
            e.host_.setIndicatorColor(Indicator::appleBugMonIndicatorView, IndicatorColor::blue);
        });
    } else {
        onMain([](CaptureEngine& e) {
            e.host_.setIndicatorColor(Indicator::appleBugMonIndicatorView, IndicatorColor::yellow);
        });
    }
    // Live-preview step of a multi-view slave.
    if (!audio && host_.livePreviewStep(sb)) return;
    if (s.processCapturedPhotosIsActive.load() || s.triggerEfficientCameraRestartIsActive.load()) return;
    const bool armed = s.enableVizodCapture.load();
    auto dev = device();
    const double exposure = dev ? dev->exposureDuration() : 0.0;
    s.exposureDurationInSecs.store(exposure);
    {
        const std::string text = str::format("%0.1f", exposure * 1000.0);
        onMain([text](CaptureEngine& e) {
            e.host_.setLabel(Label::exposureDurationLabel, text, IndicatorColor::white);
        });
    }
    if (s.primeThePump.load()) {
        s.intCameraCaptureShiftCntr.store(0);
        s.extCameraCaptureShiftCntr.store(0);
    }
    if (audio) {
        steps.audioPath(*this, sb);
        return;
    }
    // Cycle time.
    const double t = now();
    const double prev = s.captureTimestamp.exchange(t);
    const double cycleMs = hasTime(prev) ? (t - prev) * 1000.0 : 0.0;
    if (steps.volumeShutterStep(*this, sb, cycleMs)) return;
    s.initialLaunchDidOccur.store(false);
    if (s.divideResBy4InProgress.load()) return;
    if (steps.topShotWindowStep(*this, sb)) return;
    s.totalNumOfCameraIdleCycles.fetch_add(1);
    {
        const IndicatorColor c =
            s.primeThePump.load() ? IndicatorColor::green : IndicatorColor::customColorDarkModeLighter;
        onMain([c](CaptureEngine& e) { e.host_.setIndicatorColor(Indicator::primeThePumpIndicatorView, c); });
    }
    if (s.cameraSlidersHaveBeenPresented.load() && s.cameraSlidersArePresented.load()) {
        onMain([](CaptureEngine& e) {
            CaptureState& st = *e.state_;
            if (!st.whiteBalanceTempIsLocked.load()) e.host_.cameraUi(CameraUi::updateWhiteBalanceTempSlider);
            if (!st.whiteBalanceTintIsLocked.load()) e.host_.cameraUi(CameraUi::updateWhiteBalanceTintSlider);
        });
    }
    // Carry-over of an aborted run, then the warm-up.
    if (s.abortVizodCaptureRun_1.load() && !s.primeThePump.load() && s.cameraIdleCntr.load() >= 1 && !armed) {
        s.abortVizodCaptureRun_1.store(false);
        setVizodCaptureRunLimit(false);
        updateNumOfPhotosPerVududadorOtatus(0);
    }
    if (s.primeThePump.load()) warmUpSteps(sb, cycleMs, armed);
    steps.captureSteps(*this, sb, cycleMs, armed);
    steps.failSafeCheck(*this);
}

void CaptureEngine::warmUpSteps(const av::SampleBufferRef& sb, double cycleMs, bool armed) {
    CaptureState& s = *state_;
    const std::int32_t n = s.cameraIdleCntr.fetch_add(1) + 1;
    auto measure = [&] {
        const auto free = static_cast<std::int64_t>(
            std::min<std::uint64_t>(platform::SystemMemory::availableBytes(), INT64_MAX));
        s.freeMemInBytes.store(free);
        s.freeMemInMB.store(clampToInt(free / kBytesPerMB));
    };
    measure();
    // Benchmark window.
    if (s.benchmarkModeEn.load()) {
        const auto window = benchmarkCycleWindow(s.benchmarkModeSegMode.load());
        if (window && !window->contains(cycleMs)) {
            s.timingInfoCntr.fetch_add(1);
            const double ms = std::min(cycleMs, 10000.0);
            onMain([ms](CaptureEngine& e) { e.host_.updateBenchmarkModeTimingInfo(1, ms); });
        }
    }
    // Late warm-up frame.
    if (n >= 11 && cycleMs > (s.k4K60En.load() ? 166.67 : 333.33)) {
        s.ptpTimingViolationDidOccur.store(true);
        s.terminatePrimeThePumpEarlyBecauseOfTimingViolation.store(true);
    }
    {
        const IndicatorColor c =
            s.ptpTimingViolationDidOccur.load() ? IndicatorColor::yellow : IndicatorColor::clear;
        onMain(
            [c](CaptureEngine& e) { e.host_.setIndicatorColor(Indicator::adjustingFocusIndicatorView, c); });
    }
    // The warm-up clock.
    if (n == 1) {
        s.terminatePrimeThePumpEarlyBecauseOfTimingViolation.store(false);
        allocateRgbBuffer(sb);
        onMain([](CaptureEngine& e) { e.host_.cameraUi(CameraUi::configCameraPrepPV2); });
        s.cameraIdleTimeoutBegin.store(now());
    }
    if (n >= 2 && n <= 5 && cycleMs > 100.0) s.cameraIdleTimeoutBegin.store(now());
    const double elapsedMs = (now() - s.cameraIdleTimeoutBegin.load()) * 1000.0;
    {
        const std::int32_t delay = s.varDelay.load();
        const float progress = delay > 0 ? static_cast<float>(elapsedMs / delay) : 1.0f;
        onMain([progress](CaptureEngine& e) { e.host_.setProgress(ProgressView::cameraPrepPV2, progress); });
    }
    const bool early = s.terminatePrimeThePumpEarlyBecauseOfTimingViolation.load();
    s.maxCaptureLimitDueToMemPressure.store(early ? n : 999);
    bool lowMemory = false;
    if (n >= 21) {
        measure();
        lowMemory = s.freeMemInMB.load() < 150;
    }
    if (elapsedMs > s.varDelay.load() || early || lowMemory) {
        endOfWarmUp();
        return;
    }
    // The register.
    if (armed || !(s.captureCntr.load() == 0 || s.captureCntr.load() == s.maxVizodCaptureLimit.load()))
        return;
    if (!(s.numOfBackToBackCaptureRunsExp.load() >= 1 && cycleMs > 1000.0)) {
        SlotData frame = getRgbImageDataFromBgraSampleBuffer(n, sb);
        std::lock_guard lock(s.slotsMutex);
        s.slots.rgbImageData = std::move(frame);
    }
    if (n == 1 && s.cameraStartupRetryCntr.load() == 0 &&
        (s.prepForMaxPerfEn.load() || s.nuclearOptionEn.load())) {
        s.customPrimeThePumpThresholdOrig.store(s.customPrimeThePumpThreshold.load());
        s.customPrimeThePumpThreshold.store(50);
    }
    if (!s.topShotEn.load()) {
        s.ptpMargin.store(3);
        const std::int32_t margin = 3;
        const std::int32_t photos = s.numOfPhotosBasedUponAvailMem.load();
        std::lock_guard lock(s.slotsMutex);
        for (int j = 75; j >= 2; --j)
            if (photos >= j + margin) s.slots[j].rgbImageData = s.slots[j - 1].rgbImageData;
        if (photos > margin) s.slots[1].rgbImageData = s.slots.rgbImageData;
    }
}

void CaptureEngine::endOfWarmUp() {
    CaptureState& s = *state_;
    s.primeThePump_1.store(true);
    s.primeThePump.store(false);
    cleanupPrimeThePumpObjects(false);
    updateNumOfPhotosPerVududadorOtatus(0);
    if (s.cameraFailSafeEn.load()) {
        s.cameraFailSafeBegin.store(now());
        s.cameraFailSafeProgressIsPresented.store(true);
        onMain([](CaptureEngine& e) {
            e.host_.cameraUi(CameraUi::configTopShotCountdownPV);
            e.host_.cameraUi(CameraUi::addTopShotCountdownPV);
        });
    }
    onMain([](CaptureEngine& e) { e.host_.cameraUi(CameraUi::addImageStabilizationLabelToTheCameraUI); });
    onMain([](CaptureEngine& e) { e.host_.cameraUi(CameraUi::removeCameraPrepPV2); });
    s.topShotStartEn.store(true);
    s.primeThePumpOffCntr.fetch_add(1);
    onMain([](CaptureEngine& e) { e.nextPrimeThePumpCycleTimer_.invalidate(); });
    settlePause();
    const bool maxPerf = s.prepForMaxPerfEn.load() || s.nuclearOptionEn.load();
    if (!s.topShotEn.load() && !maxPerf &&
        (s.numOfPhotosBasedUponAvailMem.load() <= 9 || s.maxVizodCaptureLimit.load() < 1)) {
        // The camera cannot be used: too little memory for a useful run.
        if (auto sess = session()) sess->stopRunning();
        releaseSlotReserve();
        s.cameraStartupRetryCntr.fetch_add(1);
        s.cameraStartupRetryBegin.store(now());
        onMain([](CaptureEngine& e) { e.host_.cameraSwipeRight(); });
    } else {
        onMain([](CaptureEngine& e) { e.readyBlock(); });
    }
    settlePause();
}

void CaptureEngine::readyBlock() {
    CaptureState& s = *state_;
    const std::int32_t act = s.numOfBackToBackCaptureRunsAct.load();
    if (s.cameraShutterCaptureDelay.load() >= 1 && act >= 1 && act < s.numOfBackToBackCaptureRunsExp.load()) {
        host_.vizodCameraStartButtonAction();
        return;
    }
    if (s.prepForMaxPerfEn.load() || s.nuclearOptionEn.load()) {
        s.cameraStartupRetryBegin.store(now());
        s.cameraStartupRetryCntr.fetch_add(1);
        s.k7PlusVizodMode.store(s.k7PlusVizodModeOrig.load());
        if (s.k7PlusVizodMode.load() == 2) s.fullRes12MpxUpTo45PhotosPerSetEn.store(true);
        stopCaptureSession();
        releaseSlotReserve();
        host_.cameraSwipeRight();
    } else if (s.vizodCameraUserInterfaceIsPresented.load() && !s.remoteCameraShutterEn.load()) {
        s.diskFreeSpaceSnapshot.store(host_.checkFlashStorage());
        if (s.diskFreeSpaceSnapshot.load() <= 511) {
            stopCaptureSession();
            releaseSlotReserve();
            host_.cameraSwipeRight();
        } else {
            s.cameraStartupRetryCntr.store(0);
            host_.cameraUi(CameraUi::removeCameraPrepCancelButton);
            host_.cameraUi(CameraUi::removeFreeMemLabel);
            // A run starts only from a shutter, in an intelligent start-up too (its
            // shorter warm-up and plain first run are all it changes).
            s.vizodCameraStartButtonIsPresented.store(true);
            const MultiViewState mvc = host_.multiViewState();
            if (!(mvc.mvcSlaveEn && mvc.mvcNetworkingSwitchEn)) {
                auto dev = device();
                if (static_cast<int>(s.cameraShutterAngle.load()) >= 1 ||
                    (dev && dev->exposureMode() == av::ExposureMode::Custom))
                    host_.cameraUi(CameraUi::makeShutterAngleChangesIfNecessary);
                host_.cameraUi(CameraUi::addVizodCameraStartButton);
            }
            host_.cameraUi(CameraUi::configCameraUiEnableButton);
            if (mvc.mvcMasterEn) host_.cameraUi(CameraUi::configCameraMvcButton);
        }
    }
    s.numOfBackToBackCaptureRunsAct.store(0);
}

}  // namespace vd
