// The capture engine: the warm-up cycles of the frame handler, the end of the warm-up and the re-arm between runs.
#include "capture/CaptureEngine.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <thread>

#include "capture/CaptureEngineInternal.h"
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

void CaptureEngine::scheduleNextPrimeThePumpCycle() {
    nextPrimeThePumpCycleTimer_.schedule(0.5, context_.wrap([this] { triggerNextPrimeThePumpCycle(); }));
}

void CaptureEngine::triggerNextPrimeThePumpCycle() {
    CaptureState& s = *state_;
    if (!s.run.primeThePump.load() && !s.run.enableVizodCapture.load() && s.counters.captureCntr.load() == 0) {
        while (s.run.bgra2rgbInProgress.load()) std::this_thread::yield();
        freeRgbBuffer();
        s.counters.cameraIdleCntr.store(0);
        s.run.primeThePump.store(true);
    }
    nextPrimeThePumpCycleTimer_.invalidate();
}

namespace {

// A custom exposure of the last run goes back to the automatic one the camera offers.
void restoreAutomaticExposure(av::CaptureDevice* dev) {
    if (dev && dev->exposureMode() == av::ExposureMode::Custom && dev->lockForConfiguration()) {
        if (dev->isExposureModeSupported(av::ExposureMode::ContinuousAutoExposure))
            dev->setExposureMode(av::ExposureMode::ContinuousAutoExposure);
        else if (dev->isExposureModeSupported(av::ExposureMode::AutoExpose))
            dev->setExposureMode(av::ExposureMode::AutoExpose);
        dev->unlockForConfiguration();
    }
}

// The frame buffer of an aborted run that was not freed yet goes now.
void freeAbortedRunBgraBuffer(CaptureState& s) {
    if (s.run.abortVizodCaptureRun_1.load() && s.run.bgraBufferNotYetFreed.load()) {
        {
            std::lock_guard lock(s.buffers.bgraBufferMutex);
            std::vector<std::uint8_t>().swap(s.buffers.bgraBuffer);
        }
        s.run.bgraBufferNotYetFreed.store(false);
        av::MediaClock::sleepFor(0.1);
    }
}

// Exposure-bias steps of a back-to-back series: the next run's bias, 0 once the series is done.
void stepBackToBackExposureBias(CaptureState& s, av::CaptureDevice* dev) {
    if (s.choices.customB2BEn.load() && dev && dev->lockForConfiguration()) {
        const std::int32_t act = s.counters.numOfBackToBackCaptureRunsAct.load();
        const std::int32_t exp = s.counters.numOfBackToBackCaptureRunsExp.load();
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
}

// Arm the warm-up: the counters and flags of a new run, the countdown emptied.
void armWarmUpForNextRun(CaptureState& s) {
    s.counters.cameraIdleCntr.store(0);
    s.run.enableVizodCapture.store(false);
    s.counters.captureCntr.store(0);
    s.counters.longPressCaptureCntr.store(0);
    s.run.primeThePump.store(true);
    if (s.choices.remoteCameraShutterEn.load() && !s.choices.singleTapShutterEn.load()) {
        s.counters.topShotCountdownCntr.store(0);
        s.publish([](CaptureRunState& d) { d.topShotCountdownProgress = 0.0f; });
    }
    s.run.ptpTimingViolationDidOccur.store(false);
    s.run.captureTimingViolationDidOccur.store(false);
    s.run.abortVizodCaptureRun.store(false);
    s.run.vizodCameraUserInterfaceIsPresented.store(true);
}

// A finished back-to-back series starts again, with the shutter mode it began with.
void endFinishedBackToBackSeries(CaptureState& s) {
    if (s.choices.customB2BEn.load() &&
        s.counters.numOfBackToBackCaptureRunsAct.load() >= s.counters.numOfBackToBackCaptureRunsExp.load()) {
        s.counters.numOfBackToBackCaptureRunsAct.store(0);
        s.choices.singleTapShutterEn.store(s.choices.singleTapShutterEn_orig.load());
    }
}

// The RAW slots empty.
void releaseRunRawSlots(CaptureState& s) {
    {
        std::lock_guard lock(s.buffers.slotsMutex);
        s.buffers.slots.releaseRawDngData();
    }
    s.counters.rawCaptureCntr.store(0);
}

}  // namespace

// After an intelligent start-up's run of 30, the stored run-limit mode takes over.
void CaptureEngine::applyRunLimitAfterIntelligentStartup() {
    CaptureState& s = *state_;
    if (s.run.intelligentCameraStartupWasActiveAtTransitionIntoCamera.load() &&
        s.counters.numOfCapturedPhotos.load() == 30) {
        const auto mode = clampToInt(settings().get(settings::kCaptureLimitSegMode));
        if (mode >= 3) {
            s.run.intelligentCameraStartupWasActiveAtTransitionIntoCamera.store(false);
            setVizodCaptureRunLimitv2(mode);
        }
    }
}

void CaptureEngine::triggerEfficientCameraRestart() {
    CaptureState& s = *state_;
    // The last run's reports reach the screens before the camera warms up again.
    events_.deliverPending();
    auto dev = device();
    restoreAutomaticExposure(dev.get());
    s.run.primeThePump_1.store(false);
    host_.clearMvcLiveStreamEn();
    s.run.didReceiveMemoryWarningDuringProcessCapturedPhotos.store(false);
    s.run.triggerEfficientCameraRestartIsActive.store(true);
    // Benchmark timing report.
    if (s.choices.benchmarkModeEn.load())
        host_.writeBenchmarkTimingReport(s.counters.startButtonCntr.load(),
                                         s.device.imageCaptureWidth.load());
    else
        host_.resetBenchmarkTimingReport();
    freeAbortedRunBgraBuffer(s);
    cleanupPrimeThePumpObjects(false);
    applyRunLimitAfterIntelligentStartup();
    setVizodCaptureRunLimit(false);
    // A raised limit gets its further blocks now, away from the frames.
    primeSlotPoolAsync();
    cleanupPrimeThePumpObjects(false);
    s.run.captureTimingViolation.store(false);
    stepBackToBackExposureBias(s, dev.get());
    armWarmUpForNextRun(s);
    host_.configCameraSwipes();
    endFinishedBackToBackSeries(s);
    // The photo-output path starts its session again if needed, renews its
    // settings template and kicks its warm-up off.
    releaseRunRawSlots(s);
    if (s.choices.avCapturePhotoOutputEn.load())
        if (PhotoOutputSteps* photo = photoSteps_.load()) photo->rearmed();
    s.run.triggerEfficientCameraRestartIsActive.store(false);
    // The camera screen puts its warm-up controls back (start button, indicators);
    // the last run's counter is not shown again.
    s.publish([](CaptureRunState& d) { d.runCounter = RunCounter::hidden; });
    events_.emit({CaptureEventKind::cameraRearmed});
}

void CaptureEngine::setupCameraForNextCaptureRun() {
    while (state_->run.bgra2rgbInProgress.load()) std::this_thread::yield();
    while (state_->run.rgb2bgraInProgress.load()) std::this_thread::yield();
    triggerEfficientCameraRestart();
}

void CaptureEngine::triggerDelayedCapture() {
    CaptureState& s = *state_;
    if (!s.choices.customB2BEn.load()) updateNumOfPhotosPerVududadorOtatus(1);
    if (s.counters.maxVizodCaptureLimit.load() < 1) {
        // No photo fits: the run is not armed and the camera is left, as after a warm-up without memory.
        VD_LOG(platform::log::kLogCapture, Warning, "capture run not armed: its photo limit is below 1");
        stopCaptureSession();
        releaseSlotReserve();
        s.counters.cameraStartupRetryCntr.fetch_add(1);
        s.counters.cameraStartupRetryBegin.store(now());
        host_.leaveTheCamera();
        return;
    }
    s.counters.enableVizodCaptureStartTimestamp.store(now());
    s.counters.numWritten.store(0);
    s.counters.numOutstanding.store(0);
    s.run.enableVizodCapture.store(true);
    events_.emit({CaptureEventKind::runArmed});
}


// ---------------------------------------------------------------------------
// The warm-up steps of the frame handler

void CaptureEngine::warmUpSteps(const av::SampleBufferRef& sb, double cycleMs, bool armed) {
    CaptureState& s = *state_;
    const std::int32_t n = s.counters.cameraIdleCntr.fetch_add(1) + 1;
    auto measure = [&] {
        const auto free = static_cast<std::int64_t>(
            std::min<std::uint64_t>(host_.getBytesOfFreeMemory(), INT64_MAX));
        s.counters.freeMemInBytes.store(free);
        s.counters.freeMemInMB.store(clampToInt(free / kBytesPerMB));
    };
    measure();
    // Benchmark window.
    if (s.choices.benchmarkModeEn.load()) {
        const auto window = benchmarkCycleWindow(s.choices.benchmarkModeSegMode.load());
        if (window && !window->contains(cycleMs))
            host_.logBenchmarkTimingLine(benchmarkLineFields(s, std::min(cycleMs, 10000.0)));
    }
    // Late warm-up frame.
    if (n >= 11 && cycleMs > (s.choices.k4K60En.load() ? 166.67 : 333.33)) {
        s.run.ptpTimingViolationDidOccur.store(true);
        s.run.terminatePrimeThePumpEarlyBecauseOfTimingViolation.store(true);
    }
    // The warm-up clock.
    if (n == 1) {
        s.run.terminatePrimeThePumpEarlyBecauseOfTimingViolation.store(false);
        allocateRgbBuffer(sb);
        s.publish([](CaptureRunState& d) { d.cameraPrepProgress = 0.0f; });
        s.counters.cameraIdleTimeoutBegin.store(now());
    }
    if (n >= 2 && n <= 5 && cycleMs > 100.0) s.counters.cameraIdleTimeoutBegin.store(now());
    const double elapsedMs = (now() - s.counters.cameraIdleTimeoutBegin.load()) * 1000.0;
    {
        const std::int32_t delay = s.choices.varDelay.load();
        const float progress = delay > 0 ? static_cast<float>(elapsedMs / delay) : 1.0f;
        s.publish([progress](CaptureRunState& d) { d.cameraPrepProgress = progress; });
    }
    const bool early = s.run.terminatePrimeThePumpEarlyBecauseOfTimingViolation.load();
    s.counters.maxCaptureLimitDueToMemPressure.store(early ? n : 999);
    bool lowMemory = false;
    if (n >= 21) {
        measure();
        lowMemory = s.counters.freeMemInMB.load() < 150;
    }
    if (elapsedMs > s.choices.varDelay.load() || early || lowMemory) {
        endOfWarmUp();
        return;
    }
    // The register.
    if (armed || !(s.counters.captureCntr.load() == 0 ||
                   s.counters.captureCntr.load() == s.counters.maxVizodCaptureLimit.load()))
        return;
    // The register holds blocks of the slot pool only: once the pool is made
    // resident it never grows for the register, which keeps the frames it can
    // (a frame finding no free block leaves the register as it is).
    bool registerFrame = true;
    if (!(s.counters.numOfBackToBackCaptureRunsExp.load() >= 1 && cycleMs > 1000.0)) {
        const std::size_t frameBytes =
            sb->imageBuffer ? static_cast<std::size_t>(sb->imageBuffer->width()) * sb->imageBuffer->height() * 3 : 0;
        const bool poolReady = s.buffers.slotPool.primedFor(frameBytes);
        SlotData frame = getRgbImageDataFromBgraSampleBuffer(n, sb, !poolReady);
        registerFrame = frame != nullptr || !poolReady;
        std::lock_guard lock(s.buffers.slotsMutex);
        if (registerFrame) s.buffers.slots.rgbImageData = std::move(frame);
    }
    if (n == 1) primeSlotPoolAsync();
    if (n == 1 && s.counters.cameraStartupRetryCntr.load() == 0 &&
        (s.choices.prepForMaxPerfEn.load() || s.choices.nuclearOptionEn.load())) {
        s.choices.customPrimeThePumpThreshold.store(50);
    }
    if (!s.choices.topShotEn.load() && registerFrame) {
        const std::int32_t margin = 3;
        const std::int32_t photos = s.counters.numOfPhotosBasedUponAvailMem.load();
        std::lock_guard lock(s.buffers.slotsMutex);
        for (int j = 75; j >= 2; --j)
            if (photos >= j + margin) s.buffers.slots[j].rgbImageData = s.buffers.slots[j - 1].rgbImageData;
        if (photos > margin) s.buffers.slots[1].rgbImageData = s.buffers.slots.rgbImageData;
    }
}

void CaptureEngine::endOfWarmUp() {
    CaptureState& s = *state_;
    s.run.primeThePump_1.store(true);
    s.run.primeThePump.store(false);
    cleanupPrimeThePumpObjects(false);
    updateNumOfPhotosPerVududadorOtatus(0);
    if (s.choices.cameraFailSafeEn.load()) {
        s.counters.cameraFailSafeBegin.store(now());
        s.choices.cameraFailSafeProgressIsPresented.store(true);
        s.publish([](CaptureRunState& d) {
            if (d.topShotCountdownProgress == kNoProgress) d.topShotCountdownProgress = 0.0f;
        });
    }
    s.publish([](CaptureRunState& d) { d.cameraPrepProgress = kNoProgress; });
    s.run.topShotStartEn.store(true);
    s.counters.primeThePumpOffCntr.fetch_add(1);
    onMain([](CaptureEngine& e) { e.nextPrimeThePumpCycleTimer_.invalidate(); });
    settlePause();
    const bool maxPerf = s.choices.prepForMaxPerfEn.load() || s.choices.nuclearOptionEn.load();
    if (!s.choices.topShotEn.load() && !maxPerf &&
        (s.counters.numOfPhotosBasedUponAvailMem.load() <= 9 || s.counters.maxVizodCaptureLimit.load() < 1)) {
        // The camera cannot be used: too little memory for a useful run.
        if (auto sess = session()) sess->stopRunning();
        releaseSlotReserve();
        s.counters.cameraStartupRetryCntr.fetch_add(1);
        s.counters.cameraStartupRetryBegin.store(now());
        onMain([](CaptureEngine& e) { e.host_.leaveTheCamera(); });
    } else {
        onMain([](CaptureEngine& e) { e.readyBlock(); });
    }
    settlePause();
}

void CaptureEngine::readyBlock() {
    CaptureState& s = *state_;
    const std::int32_t act = s.counters.numOfBackToBackCaptureRunsAct.load();
    if (s.choices.cameraShutterCaptureDelay.load() >= 1 && act >= 1 &&
        act < s.counters.numOfBackToBackCaptureRunsExp.load()) {
        host_.vizodCameraStartButtonAction();
        return;
    }
    if (s.choices.prepForMaxPerfEn.load() || s.choices.nuclearOptionEn.load()) {
        s.counters.cameraStartupRetryBegin.store(now());
        s.counters.cameraStartupRetryCntr.fetch_add(1);
        s.choices.k7PlusVizodMode.store(s.choices.k7PlusVizodModeOrig.load());
        stopCaptureSession();
        releaseSlotReserve();
        host_.leaveTheCamera();
    } else if (s.run.vizodCameraUserInterfaceIsPresented.load() && !s.choices.remoteCameraShutterEn.load()) {
        s.counters.diskFreeSpaceSnapshot.store(host_.checkFlashStorage());
        if (s.counters.diskFreeSpaceSnapshot.load() <= 511) {
            stopCaptureSession();
            releaseSlotReserve();
            host_.leaveTheCamera();
        } else {
            s.counters.cameraStartupRetryCntr.store(0);
            // An intelligent start-up shoots its one run at once; the worker
            // ends the start-up at that run's first photo, so every later run
            // comes from a shutter.
            if (s.run.intelligentCameraStartupEn.load() && !s.choices.avCapturePhotoOutputEn.load()) {
                s.counters.numOfBackToBackCaptureRunsAct.store(0);
                host_.vizodCameraStartButtonAction();
                return;
            }
            s.run.vizodCameraStartButtonIsPresented.store(true);
            const MultiViewState mvc = host_.multiViewState();
            // A multi-view slave shoots on its master's word: no start button.
            const bool offered = !(mvc.mvcSlaveEn && mvc.mvcNetworkingSwitchEn);
            s.publish([offered](CaptureRunState& d) { d.startButtonOffered = offered; });
            events_.emit({CaptureEventKind::cameraReady});
        }
    }
    s.counters.numOfBackToBackCaptureRunsAct.store(0);
}

}  // namespace vd
