// Memory and storage guards of the central controller.
//
// A memory warning may have to wait for the post-capture worker (its photo
// conversion, or the writing of the run). The waits check every 40 ms on
// main-loop timers instead of sleeping, so the window keeps running while
// the worker finishes.
#include "app/ContainerVC.h"

namespace vd {
namespace {
constexpr double kMemoryWarningCheckInterval = 0.04;
constexpr double kMemPressureFollowUpDelay = 0.1;
// How often the memory pressure is looked at.
constexpr double kMemoryPressurePollInterval = 0.25;
}  // namespace

void ContainerVC::startMemoryPressureWatch() {
    memoryPressureTimer_.schedule(
        kMemoryPressurePollInterval,
        [this] {
            if (memoryPressure_.poll()) didReceiveMemoryWarning();
        },
        true);
}

std::int64_t ContainerVC::getBytesOfFreeMemory(std::int32_t mode) {
    DiagnosticsServices* diagnostics = services_.diagnostics.get();
    return vd::getBytesOfFreeMemory(memory_, userSettings(), mode, [this, diagnostics] {
        if (settings_.benchmarkModeEn) diagnostics->updateBenchmarkModeTimingInfo(2, 0.0);
    });
}

void ContainerVC::updateMemInUseStatus() {
    if (vd::updateMemInUseStatus(memory_, userSettings()) && settings_.benchmarkModeEn)
        services_.diagnostics->updateBenchmarkModeTimingInfo(2, 0.0);
}

std::uint64_t ContainerVC::checkFlashStorage() {
    const auto docs = paths_.pathToDocsDir.empty() ? container_.documents() : paths_.pathToDocsDir;
    return vd::checkFlashStorage(docs);
}

void ContainerVC::didReceiveMemoryWarning() {
    memoryWarningWaitTimer_.invalidate();  // a new warning starts over
    // The run being written leaves its watermark off.
    services_.capture->didReceiveMemoryWarning();
    CaptureRunState a = services_.capture->captureActivity();
    memory_.didReceiveMemoryWarningDuringProcessCapturedPhotos = a.processCapturedPhotosIsActive;
    std::int64_t free = getBytesOfFreeMemory(0);
    memory_.freeMemInBytes = free;
    memory_.freeMemInMB = bytesToMB(free);
    if (a.processCapturedPhotosIsActive && a.rgbToBgraLoopIsActive &&
        a.rgbToBgraLoopCntr < a.numOfCapturedPhotos)
        return continueMemoryWarningAfterConversionWait(0);
    continueMemoryWarningAfterWriteWait();
}

// While the worker converts the run's photos and memory stays under 128 MB,
// check again every 40 ms. More than 128 MB free: nothing is freed.
void ContainerVC::continueMemoryWarningAfterConversionWait(int step) {
    std::int64_t freeMB = bytesToMB(getBytesOfFreeMemory(0));
    CaptureRunState a = services_.capture->captureActivity();
    if (a.rgbToBgraLoopCntr < a.numOfCapturedPhotos && freeMB < kMemPressureExitThresholdMB) {
        memoryWarningWaitTimer_.schedule(kMemoryWarningCheckInterval, [this, step] {
            continueMemoryWarningAfterConversionWait(step + 1);
        });
        return;
    }
    if (freeMB > kMemPressureExitThresholdMB) return;
    continueMemoryWarningAfterWriteWait();
}

// While the worker has begun writing the run and is not done, check again
// every 40 ms; then free the slots.
void ContainerVC::continueMemoryWarningAfterWriteWait() {
    CaptureRunState a = services_.capture->captureActivity();
    if (a.numWritten >= 1 && a.numWritten < a.captureCntr) {
        memoryWarningWaitTimer_.schedule(kMemoryWarningCheckInterval,
                                         [this] { continueMemoryWarningAfterWriteWait(); });
        return;
    }
    finishMemoryWarning();
}

void ContainerVC::finishMemoryWarning() {
    // The warm-up frames go; the photos of a run being captured stay with it.
    if (!services_.capture->captureActivity().enableVizodCapture)
        services_.capture->cleanupPrimeThePumpObjects(false);
    memPressureBuildupTimer_.invalidate();
    memPressureBuildupTimer_.schedule(kMemPressureFollowUpDelay, [this] { processMemPressureBuildup(); });
}

void ContainerVC::processMemPressureBuildup() {
    std::int64_t freeMB = bytesToMB(getBytesOfFreeMemory(0));
    if (freeMB > kMemPressureExitThresholdMB) return;
    // Leave the camera for the home screen, whatever screen is shown.
    postToMain([this] {
        services_.capture->removeVizodCameraStartButton();
        services_.navigation->cameraSwipeRight();
    });
}

}  // namespace vd
