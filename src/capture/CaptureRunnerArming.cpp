// The capture engine's run: arming the shutter (the start button, the delayed capture, the long press, the
// abort and the memory warning).
#include "capture/CaptureRunner.h"

#include "capture/CaptureRunnerInternal.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Strings.h"

namespace vd {

namespace str = platform::str;
namespace fs = std::filesystem;

using namespace runner_detail;

// ---------------------------------------------------------------------------
// Shutter and arming

void CaptureRunner::vizodCameraStartButtonAction() {
    CaptureState& s = s_;
    // A run that is armed, being written or re-armed takes no second shutter.
    if (s.run.enableVizodCapture.load() || s.run.processCapturedPhotosIsActive.load() ||
        s.run.triggerEfficientCameraRestartIsActive.load())
        return;
    s.counters.cameraFailSafeBegin.store(nowMedia());
    const std::int64_t o = host_.getInterfaceOrientation();
    static constexpr std::int32_t kOrientation[4] = {0, 0, 1, 2};
    if (o >= 1 && o <= 4) s.run.vizodCaptureOrientation.store(kOrientation[o - 1]);
    // ProRes mode records a movie instead of a run.
    if (s.choices.proResMatchEn.load()) {
        Settings d = engine_.settings();
        const std::int64_t n = d.get(settings::kMovieNameCntr) + 1;
        d.set(settings::kMovieNameCntr, n);
        d.synchronize();
        const fs::path movie =
            options_.dirs.documents / "Videos_ALog" / str::format("pr_%0d.MOV", static_cast<int>(n));
        // The interface orientation is the video orientation (the numberings agree); unknown: portrait.
        if (auto mfo = engine_.movieFileOutput(); mfo && mfo->connection().isVideoOrientationSupported())
            mfo->connection().setVideoOrientation(o >= 2 && o <= 4 ? static_cast<int>(o) : 1);
        engine_.events().emit({CaptureEventKind::movieShutter, 0, WriteFailure::none, movie});
        return;
    }
    s.counters.startButtonActionBegin.store(nowMedia());
    s.run.primeThePump_1.store(false);
    s.run.didReceiveMemoryWarningDuringProcessCapturedPhotos.store(false);
    s.publish([](CaptureRunState& d) {
        d.captureProgress = 0.0f;
        d.postOpsProgress = 0.0;
        d.writeProgress = 0.0f;
        d.photosOnDisk = 0;
        d.photosNotWritten = 0;
        d.writeFailure = WriteFailure::none;
        d.runAborted = false;
        d.conversionFailed = false;
        d.iccStep = false;
        d.phase = RunPhase::armed;
    });
    s.counters.longPressCaptureCntr.store(0);
    if (!(s.choices.remoteCameraShutterEn.load() && !s.choices.singleTapShutterEn.load()))
        s.publish([](CaptureRunState& d) { d.topShotCountdownProgress = kNoProgress; });
    s.run.captureInProgress.store(true);
    s.counters.totalNumOfCameraIdleCycles.store(0);
    vizodCameraStartButtonActionv2();
}

void CaptureRunner::vizodCameraStartButtonActionv2() {
    CaptureState& s = s_;
    if (s.counters.startButtonCntr.load() < 255) s.counters.startButtonCntr.fetch_add(1);
    // A top-shot run keeps the frames of its window (slots 1 to 10).
    const bool topShotWaiting =
        s.choices.topShotEn.load() && (s.counters.captureCntr.load() == 5 || s.counters.captureCntr.load() == 10);
    engine_.cleanupPrimeThePumpObjects(topShotWaiting);
    // The storage guard: a run is limited to the photos that fit the free storage.
    engine_.setVizodCaptureRunLimit(false, host_.checkFlashStorage());
    if (topShotWaiting) s.counters.maxVizodCaptureLimit.store(s.choices.maxNumOfTopShotPhotos.load());
    // No photo fits the memory: the low-memory state (a full storage leaves the camera, below).
    if (s.counters.maxVizodCaptureLimit.load() < 1 && s.counters.numOfPhotosBasedUponAvailMem.load() < 1) {
        refuseRunForLowMemory();
        return;
    }
    engine_.updateNumOfPhotosPerVududadorOtatus(1);
    // The shutter delay of a follow-on run of a back-to-back series.
    const std::int32_t act = s.counters.numOfBackToBackCaptureRunsAct.load();
    const std::int32_t delay = s.choices.cameraShutterCaptureDelay.load();
    // The camera screen owns the delay's timers, which every way out of the
    // camera cancels; without the indicator or a torch the run is armed now.
    if (delay >= 1 && act >= 1 && act < s.counters.numOfBackToBackCaptureRunsExp.load() &&
        host_.shutterDelayStep())
        return;
    // Arm at once; the arming flag goes last. A run with no photo that fits
    // (memory or storage) is not armed: the camera is left, as after a
    // warm-up without room.
    if (s.counters.maxVizodCaptureLimit.load() < 1) {
        VD_LOG(platform::log::kLogCapture, Warning, "run not armed: no photo fits the free memory and storage");
        engine_.stopCaptureSession();
        engine_.releaseSlotReserve();
        host_.leaveTheCamera();
        return;
    }
    s.counters.enableVizodCaptureStartTimestamp.store(nowMedia());
    s.counters.numWritten.store(0);
    s.counters.lostCameraFramesInRun.store(0);
    armedGeneration_.store(s.counters.cameraSessionGeneration.load());
    s.run.enableVizodCapture.store(true);
    engine_.events().emit({CaptureEventKind::runArmed});
    // The photo output's first request follows the arming.
    if (s.choices.avCapturePhotoOutputEn.load()) {
        if (s.choices.portRawMultiExpSegMode.load() != 0) {
            s.counters.rawCaptureCntr.store(0);
            s.counters.captureCntr2.store(0);
        }
        if (PhotoOutputSteps* photo = engine_.photoOutputSteps()) photo->runArmed();
    }
}

void CaptureRunner::triggerDelayedCapture() {
    // A delay that outlived the camera arms nothing.
    if (!s_.run.inTheCamera.load() || !s_.run.vizodCameraUserInterfaceIsPresented.load()) {
        VD_LOG(platform::log::kLogCapture, Info, "delayed run not armed: the camera was left");
        return;
    }
    if (s_.counters.maxVizodCaptureLimit.load() < 1 && s_.counters.numOfPhotosBasedUponAvailMem.load() < 1) {
        refuseRunForLowMemory();
        return;
    }
    armedGeneration_.store(s_.counters.cameraSessionGeneration.load());
    engine_.triggerDelayedCapture();
}

// No photo fits in memory: the run is not armed (a limit below 1 would never
// be reached). The photos-per-set indicator shows 0 in red and the camera
// warms up again, which brings the start button back, or leaves the camera
// when memory stays short.
void CaptureRunner::refuseRunForLowMemory() {
    CaptureState& s = s_;
    VD_LOG(platform::log::kLogCapture, Warning, "no photo fits in the free memory; the run is not armed");
    s.run.captureInProgress.store(false);
    s.counters.numOfBackToBackCaptureRunsAct.store(0);
    postRearm(s.counters.cameraSessionGeneration.load());
    // Over the re-armed screen.
    onMain([](CaptureRunner& r) {
        r.s_.publish([](CaptureRunState& d) {
            d.numOfPhotos = 0;
            d.numOfPhotosBasis = PhotosPerSet::noneFit;
        });
    });
}

void CaptureRunner::handleLongPress(LongPressState state) {
    switch (state) {
        case LongPressState::began:
            if (s_.run.enableVizodCapture.load() || s_.run.processCapturedPhotosIsActive.load()) return;
            s_.run.proCaptureDisabledCaptureEn.store(true);
            vizodCameraStartButtonAction();
            break;
        case LongPressState::changed:
            break;
        case LongPressState::ended:
        case LongPressState::cancelled:
        case LongPressState::failed:
            // However the press ends, the hold ends and the run is written.
            s_.run.proCaptureDisabledCaptureEn.store(false);
            break;
    }
}

void CaptureRunner::setProCaptureDisabledCaptureEn(bool held) {
    s_.run.proCaptureDisabledCaptureEn.store(held);
}

bool CaptureRunner::proCaptureDisabledCaptureEn() const {
    return s_.run.proCaptureDisabledCaptureEn.load();
}

void CaptureRunner::abortVizodCaptureRun() {
    s_.run.abortVizodCaptureRun.store(true);
    s_.counters.numOfBackToBackCaptureRunsAct.store(0);
    std::lock_guard lock(workerMutex_);
    if (workerJob_) workerJob_->photos.abortVizodCaptureRun.store(true);
}

void CaptureRunner::didReceiveMemoryWarning() {
    // The spare slot blocks kept for the next photos go back to the system.
    engine_.releaseSlotReserve();
    if (!s_.run.processCapturedPhotosIsActive.load()) return;
    s_.run.didReceiveMemoryWarningDuringProcessCapturedPhotos.store(true);
    std::lock_guard lock(workerMutex_);
    if (workerJob_) workerJob_->photos.didReceiveMemoryWarningDuringProcessCapturedPhotos.store(true);
}

}  // namespace vd
