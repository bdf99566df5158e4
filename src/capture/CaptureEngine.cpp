/*
 * Holds the engine's construction and teardown, the intelligent start-up decision, and the small
 * operations that stop or restart parts of a camera visit. Run flags and clocks are atomics in
 * CaptureState, so the stop operations only store a value that other threads read later. The
 * session objects are shared pointers guarded by sessionMutex and are handed out as copies.
 * Stopping goes through stopSession, which both the destructor and stopCaptureSession use.
 */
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

namespace {

double systemWallNow() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

// A missing last run counts as older than both limits. With a run 240000 ms ago, start-up may be
// enabled but the limit is kept; at 400000 ms a captureLimitSegMode of 3 or more is reset as well.
IntelligentStartupDecision decideIntelligentStartup(const IntelligentStartupInputs& in) {
    IntelligentStartupDecision d;
    const bool past180 = !in.msSinceLastGoodRun || *in.msSinceLastGoodRun > 180000.0;
    const bool past300 = !in.msSinceLastGoodRun || *in.msSinceLastGoodRun > 300000.0;
    if (in.applicationIsActive && in.intelligentCameraStartupSwitchEn &&
        !in.userEnablesRgbInZltxCaptureAndLocalStore && in.phyMemInMB >= kSmallMemoryDeviceMB) {
        // Set even when the last run is recent, so the active flag is used up whether or not
        // start-up is enabled.
        d.clearApplicationIsActive = true;
        d.intelligentCameraStartupEn = past180;
    }
    // Independent of the conditions above: the limit can be reset with the start-up switch off.
    d.resetLimit = past300 && in.captureLimitSegMode >= 3;
    return d;
}

CaptureEngine::CaptureEngine(CaptureHost& host, platform::UserDefaults& defaults)
    : CaptureEngine(host, defaults, Options{}) {}

CaptureEngine::CaptureEngine(CaptureHost& host, platform::UserDefaults& defaults, Options options)
    : host_(host),
      options_(std::move(options)),
      defaults_(defaults),
      state_(std::make_shared<CaptureState>()),
      steps_(&defaultSteps_) {
    // wallNow calls this function unchecked, and calling an empty std::function throws.
    if (!options_.wallClock) options_.wallClock = systemWallNow;
    state_->device.phyMemInMB.store(platform::SystemMemory::physicalMB());
}

// The order matters: posted blocks hold a bare pointer to the engine, so the context ends first,
// then the timers, then the session. The slot reserve is released last, after stopSession has
// dealt with frames still queued.
CaptureEngine::~CaptureEngine() {
    context_.end();
    nextPrimeThePumpCycleTimer_.invalidate();
    authorizationTimer_.invalidate();
    stallMonitorTimer_.invalidate();
    stopSession(true);
    releaseSlotReserve();
}

void CaptureEngine::setRunSteps(CaptureRunSteps* steps) {
    // Null selects the built-in steps, so the stored pointer is never null. The engine does not
    // own the steps passed in; they must outlive their use.
    steps_.store(steps ? steps : &defaultSteps_);
}

double CaptureEngine::now() {
    return av::MediaClock::now();
}

double CaptureEngine::wallNow() const {
    return options_.wallClock();
}

void CaptureEngine::onMain(std::function<void(CaptureEngine&)> f) {
    context_.post([this, f = std::move(f)] { f(*this); });
}

std::shared_ptr<av::CaptureDevice> CaptureEngine::device() const {
    // The lock covers only the copy of the pointer. The caller's copy keeps the device alive even
    // if a new set-up replaces it.
    std::lock_guard lock(state_->device.sessionMutex);
    return state_->device.captureDevice;
}

std::shared_ptr<av::CaptureSession> CaptureEngine::session() const {
    std::lock_guard lock(state_->device.sessionMutex);
    return state_->device.captureSession;
}

std::shared_ptr<av::VideoDataOutput> CaptureEngine::videoDataOutput() const {
    std::lock_guard lock(state_->device.sessionMutex);
    return state_->device.videoDataOutput;
}

std::shared_ptr<av::MovieFileOutput> CaptureEngine::movieFileOutput() const {
    std::lock_guard lock(state_->device.sessionMutex);
    return state_->device.movieFileOutput;
}

void CaptureEngine::stopWarmUp() {
    state_->run.primeThePump.store(false);
}

void CaptureEngine::clearRunAndPerformanceFlags() {
    CaptureState& s = *state_;
    s.run.primeThePump.store(false);
    s.run.enableVizodCapture.store(false);
    s.choices.prepForMaxPerfEn.store(false);
    s.choices.nuclearOptionEn.store(false);
}

// Unlike clearRunAndPerformanceFlags, leaves prepForMaxPerfEn and nuclearOptionEn as they are.
void CaptureEngine::clearPrimeThePumpAndEnableVizodCapture() {
    state_->run.primeThePump.store(false);
    state_->run.enableVizodCapture.store(false);
}

void CaptureEngine::stopFrameStallMonitor() {
    state_->run.monitorForAppleCameraFrameworkBug.store(false);
    stallMonitorTimer_.invalidate();
}

void CaptureEngine::restartCameraFailSafeCountdown() {
    state_->counters.cameraFailSafeBegin.store(av::MediaClock::now());
    state_->choices.cameraFailSafeProgressIsPresented.store(true);
    state_->publish([](CaptureRunState& d) {
        // Only a hidden bar is put at 0; one already shown at 0.4 keeps that value here.
        if (d.topShotCountdownProgress == kNoProgress) d.topShotCountdownProgress = 0.0f;
    });
}

void CaptureEngine::restartCameraIdleClock() {
    state_->counters.cameraFailSafeBegin.store(av::MediaClock::now());
}

bool CaptureEngine::dismissCameraFailSafeCountdown() {
    CaptureState& s = *state_;
    // Reads and clears in one step, so of two concurrent callers only one goes on. The flag is
    // cleared even when the check below then returns false.
    if (!s.choices.cameraFailSafeProgressIsPresented.exchange(false)) return false;
    // The volume-button hold shares the bar: its countdown stays.
    if (s.choices.remoteCameraShutterEn.load() && !s.choices.singleTapShutterEn.load()) return false;
    s.publish([](CaptureRunState& d) { d.topShotCountdownProgress = kNoProgress; });
    return true;
}

void CaptureEngine::stopCaptureSession() {
    stopSession(false);
}

void CaptureEngine::stopSession(bool detach) {
    std::shared_ptr<av::CaptureSession> s;
    std::shared_ptr<av::VideoDataOutput> out;
    std::shared_ptr<dispatch::SerialQueue> q;
    {
        // Copies the pointers and lets the lock go before stopping and waiting. Draining with the
        // mutex held would deadlock with a frame handler that calls device() or session().
        std::lock_guard lock(state_->device.sessionMutex);
        s = state_->device.captureSession;
        out = state_->device.videoDataOutput;
        q = state_->device.videoDataOutputQueue;
    }
    // A detached output hands no more frames to this engine, even if a queued start runs later.
    if (detach && out) out->setSampleBufferDelegate(nullptr, nullptr);
    if (s) s->stopRunning();
    // Drained after the stop, so frames already queued are finished on return. On the queue itself
    // the wait is skipped, as it would wait for itself.
    if (q && !q->isCurrent()) q->drain();
}

}  // namespace vd
