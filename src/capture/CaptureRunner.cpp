// The capture engine's run: its construction, the small accessors, and leaving the camera.
#include "capture/CaptureRunner.h"

#include <chrono>
#include <thread>

#include "platform/foundation/Log.h"

namespace vd {

namespace dispatch = platform::dispatch;

namespace {

// Waits, yielding, until `busy` is clear or `realSeconds` have passed; true when it cleared.
bool waitWhile(const std::atomic<bool>& busy, double realSeconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(realSeconds);
    while (busy.load()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::yield();
    }
    return true;
}

}  // namespace

CaptureRunner::CaptureRunner(CaptureEngine& engine) : CaptureRunner(engine, Options{}) {}

CaptureRunner::CaptureRunner(CaptureEngine& engine, Options options)
    : engine_(engine),
      s_(engine.state()),
      host_(engine.host()),
      options_(std::move(options)) {
    if (options_.dirs.documents.empty()) options_.dirs = StoreDirs::standard();
    engine_.setRunSteps(this);
}

CaptureRunner::~CaptureRunner() {
    engine_.setRunSteps(nullptr);
    context_.end();
    // A worker still writing finishes before the runner goes.
    std::unique_lock lock(writtenMutex_);
    writtenCv_.wait_for(lock, std::chrono::duration<double>(options_.workerWaitSeconds),
                        [&] { return jobsEnded_ >= jobsStarted_; });
}

void CaptureRunner::onMain(std::function<void(CaptureRunner&)> f) {
    context_.post([this, f = std::move(f)] { f(*this); });
}

platform::Data CaptureRunner::iccProfile() const {
    std::lock_guard lock(iccMutex_);
    return iccProfile_;
}

std::int64_t CaptureRunner::runsWritten() const {
    std::lock_guard lock(writtenMutex_);
    return runsWritten_;
}

bool CaptureRunner::waitForRunsWritten(std::int64_t count, double realSeconds) const {
    std::unique_lock lock(writtenMutex_);
    return writtenCv_.wait_for(lock, std::chrono::duration<double>(realSeconds),
                               [&] { return runsWritten_ > count; });
}

void CaptureRunner::freeRgbBuffer() {
    std::lock_guard lock(s_.buffers.rgbBufferMutex);
    s_.buffers.rgbBuffer.reset();
    s_.run.rgbBufferNotYetFreed.store(false);
}

std::vector<std::int32_t> CaptureRunner::photoCountsOfThisLaunch() const {
    std::lock_guard lock(launchRunsMutex_);
    return launchRuns_;
}

// ---------------------------------------------------------------------------
// Leaving the camera

void CaptureRunner::stopCaptureSession() {
    engine_.stopCaptureSession();
}

void CaptureRunner::exitTheCamera(std::int32_t) {
    CaptureState& s = s_;
    // A re-arm still queued belongs to the camera being left.
    s.counters.cameraSessionGeneration.fetch_add(1);
    s.publish([](CaptureRunState& d) {
        d.topShotCountdownProgress = kNoProgress;
        d.cameraPrepProgress = kNoProgress;
        d.runCounter = RunCounter::hidden;
        d.photosStatusTopShot = false;
    });
    s.run.vizodCameraUserInterfaceIsPresented.store(false);
    s.run.enableVizodCapture.store(false);
    s.run.primeThePump.store(false);
    // A conversion in progress finishes first.
    waitWhile(s.run.bgra2rgbInProgress, options_.workerWaitSeconds);
    waitWhile(s.run.rgb2bgraInProgress, options_.workerWaitSeconds);
    // Stop the session (the frame handler finishes its frame) and release it.
    engine_.stopCaptureSession();
    {
        std::lock_guard lock(s.device.sessionMutex);
        s.device.captureSession.reset();
    }
    s.counters.cameraIdleCntr.store(0);
    s.counters.captureCntr.store(0);
    s.counters.longPressCaptureCntr.store(0);
    engine_.cleanupPrimeThePumpObjects(false);
    {
        std::lock_guard lock(s.buffers.slotsMutex);
        s.buffers.slots.releaseAllPixels();
        s.buffers.slots.releaseRawDngData();
    }
    s.counters.rawCaptureCntr.store(0);
    if (PhotoOutputSteps* photo = engine_.photoOutputSteps()) photo->cameraLeft();
    engine_.releaseSlotReserve();
    if (s.run.rgbBufferNotYetFreed.load()) freeRgbBuffer();
    s.run.inTheCamera.store(false);
    // The camera screen takes its controls off; the home screen starts at its newest sets.
    engine_.events().emit({CaptureEventKind::cameraLeft});
    {
        std::lock_guard lock(s.device.sessionMutex);
        s.device.videoDataOutput.reset();
        s.device.videoDataOutputQueue.reset();
        s.device.deviceInput.reset();
    }
}

void CaptureRunner::vizodCameraCancelButtonAction() {
    // A live-preview frame being scaled on the frame queue: wait for it, checking every 0.2 s,
    // for at most 1 s (the session's stop then waits for the frame handler to finish its frame).
    for (int i = 0; i < kPreviewScalingChecks && s_.run.divideResBy4InProgress.load(); ++i)
        dispatch::pauseMain(kPreviewScalingCheckSeconds);
    if (s_.run.divideResBy4InProgress.load())
        VD_LOG(platform::log::kLogCapture, Warning, "leaving the camera while a preview frame is still being scaled");
    exitTheCamera(0);
    host_.updateUI(UpdateUIMode::rebuild);
    s_.counters.cameraStartupRetryCntr.store(0);
}

}  // namespace vd
