/*
 * Turns the engine's state into what the rest of the program sees: names for the log, events and a
 * snapshot. Events emitted on the main thread reach the subscribers at once; those of other
 * threads wait in a locked queue that a timer drains on the main thread. The subscriber list has
 * no lock and belongs to the main thread. The snapshot starts from the published values, overlays
 * the live counters and flags, and derives the run's phase last.
 */
#include "capture/CaptureRunState.h"

#include <algorithm>

#include "capture/CaptureState.h"
#include "platform/dispatch/Dispatch.h"

namespace vd {
namespace dispatch = platform::dispatch;

// The switch has no default, so a compiler can warn when a new phase lacks a name. A value outside
// the enumeration yields "?", and callers can always print the result.
const char* runPhaseName(RunPhase p) {
    switch (p) {
        case RunPhase::idle:
            return "idle";
        case RunPhase::warmingUp:
            return "warmingUp";
        case RunPhase::ready:
            return "ready";
        case RunPhase::armed:
            return "armed";
        case RunPhase::counting:
            return "counting";
        case RunPhase::writing:
            return "writing";
        case RunPhase::written:
            return "written";
        case RunPhase::failed:
            return "failed";
    }
    return "?";
}

const char* cameraNotStartedName(CameraNotStarted why) {
    switch (why) {
        case CameraNotStarted::none:
            return "none";
        case CameraNotStarted::noCamera:
            return "noCamera";
        case CameraNotStarted::cameraUnusable:
            return "cameraUnusable";
        case CameraNotStarted::noPhotoOutput:
            return "noPhotoOutput";
        case CameraNotStarted::photoOutputNotAdded:
            return "photoOutputNotAdded";
        case CameraNotStarted::noBgraPhotos:
            return "noBgraPhotos";
        case CameraNotStarted::noRawPhotos:
            return "noRawPhotos";
        case CameraNotStarted::noPortraitMatte:
            return "noPortraitMatte";
    }
    return "?";
}

const char* captureEventName(CaptureEventKind k) {
    switch (k) {
        case CaptureEventKind::cameraStarting:
            return "cameraStarting";
        case CaptureEventKind::cameraOpened:
            return "cameraOpened";
        case CaptureEventKind::cameraReady:
            return "cameraReady";
        case CaptureEventKind::runArmed:
            return "runArmed";
        case CaptureEventKind::runWriting:
            return "runWriting";
        case CaptureEventKind::cameraRearmed:
            return "cameraRearmed";
        case CaptureEventKind::photoCaptured:
            return "photoCaptured";
        case CaptureEventKind::progress:
            return "progress";
        case CaptureEventKind::photoWritten:
            return "photoWritten";
        case CaptureEventKind::photoFailed:
            return "photoFailed";
        case CaptureEventKind::runWritten:
            return "runWritten";
        case CaptureEventKind::cameraLeft:
            return "cameraLeft";
        case CaptureEventKind::stall:
            return "stall";
        case CaptureEventKind::failure:
            return "failure";
        case CaptureEventKind::cameraNotStarted:
            return "cameraNotStarted";
        case CaptureEventKind::movieShutter:
            return "movieShutter";
    }
    return "?";
}

// Held by shared_ptr apart from CaptureEvents, so that a timer firing after the destructor still
// has something valid to test. The mutex guards pending and scheduled.
struct CaptureEvents::Shared {
    std::mutex mu;
    std::vector<CaptureEvent> pending;
    // Set while queued events have a timer coming. Each drain clears it, so an older timer may
    // still fire and find the queue empty.
    bool scheduled = false;
    CaptureEvents* owner = nullptr;  // main thread only
};

CaptureEvents::CaptureEvents() : shared_(std::make_shared<Shared>()) {
    shared_->owner = this;
}

// Must run on the main thread, where the timer reads owner without a lock.
CaptureEvents::~CaptureEvents() {
    // A delivery still scheduled finds no owner.
    shared_->owner = nullptr;
}

// Numbers count up from 1 and are not handed out again, so a stale number passed to unsubscribe
// removes nobody.
int CaptureEvents::subscribe(Subscriber s) {
    const int id = nextId_++;
    subscribers_.emplace_back(id, std::move(s));
    return id;
}

void CaptureEvents::unsubscribe(int id) {
    std::erase_if(subscribers_, [id](const auto& p) { return p.first == id; });
}

void CaptureEvents::emit(const CaptureEvent& e) {
    if (dispatch::isMainThread()) {
        // Earlier events from other threads go out first; otherwise this one would overtake them.
        deliverPending();
        deliver(e);
        return;
    }
    std::lock_guard lock(shared_->mu);
    auto& q = shared_->pending;
    // Only the last queue entry can be replaced, which keeps the order of different kinds. Photos
    // 3, 4 and 5 in a row leave just 5, but with a progress event between 4 and 5, both 4 and 5
    // are delivered.
    const bool coalesces = e.kind == CaptureEventKind::photoCaptured || e.kind == CaptureEventKind::progress;
    if (coalesces && !q.empty() && q.back().kind == e.kind) {
        q.back() = e;
    } else {
        q.push_back(e);
    }
    // A timer is already due and will take this event along.
    if (shared_->scheduled) return;
    shared_->scheduled = true;
    // One delivery per display refresh, however many frames arrive meanwhile.
    std::weak_ptr<Shared> weak = shared_;
    // The task holds only a weak reference, so a pending timer does not keep the queue alive once
    // its CaptureEvents is gone.
    dispatch::mainAfter(1.0 / 60.0, [weak] {
        auto sh = weak.lock();
        if (!sh) return;
        if (sh->owner) sh->owner->deliverPending();
    });
}

// The queue is swapped out under the lock and delivered after it is released. A subscriber may
// therefore emit again without deadlocking, and other threads are not held up by slow subscribers.
void CaptureEvents::deliverPending() {
    std::vector<CaptureEvent> batch;
    {
        std::lock_guard lock(shared_->mu);
        batch.swap(shared_->pending);
        // Cleared in the same locked step as the swap, so an event queued right afterwards
        // schedules its own timer instead of being stranded.
        shared_->scheduled = false;
    }
    for (const CaptureEvent& e : batch) deliver(e);
}

void CaptureEvents::deliver(const CaptureEvent& e) {
    // Iterates over a copy because a subscriber may subscribe or unsubscribe during the call,
    // which would invalidate iterators of the live list. Somebody added meanwhile gets the next
    // event, not this one.
    const auto subscribers = subscribers_;
    for (const auto& [id, s] : subscribers) {
        // The copy may still hold someone an earlier subscriber has just removed; checking the
        // live list keeps a removed callback from being called.
        const bool still = std::any_of(subscribers_.begin(), subscribers_.end(),
                                       [id = id](const auto& p) { return p.first == id; });
        if (still && s) s(e);
    }
}

CaptureRunState CaptureState::snapshot() const {
    // The lock covers the published values. The counters and flags below are loaded one at a time,
    // so two of them may stem from slightly different moments.
    std::lock_guard lock(displayMutex);
    // Fields overwritten below take their value from the live state, so publishing them into
    // display has no effect on a snapshot. The others, such as iso or the progress fractions,
    // appear as last published.
    CaptureRunState r = display;
    r.inTheCamera = run.inTheCamera.load();
    r.primeThePump = run.primeThePump.load();
    r.enableVizodCapture = run.enableVizodCapture.load();
    r.captureCntr = counters.captureCntr.load();
    r.numWritten = counters.numWritten.load();
    r.processCapturedPhotosIsActive = run.processCapturedPhotosIsActive.load();
    r.rgbToBgraLoopIsActive = run.rgb2bgraInProgress.load();
    r.numOfCapturedPhotos = counters.numOfCapturedPhotos.load();
    r.rgbToBgraLoopCntr = counters.rgbToBgraLoopCntr.load();
    r.vizodCaptureOpInProgress = r.enableVizodCapture || r.processCapturedPhotosIsActive;
    r.captureInProgress = run.captureInProgress.load();
    r.triggerEfficientCameraRestartIsActive = run.triggerEfficientCameraRestartIsActive.load();
    r.captureTimingViolation = run.captureTimingViolation.load();
    r.proResMatchEn = choices.proResMatchEn.load();
    r.proCaptureDisabledCaptureEn = run.proCaptureDisabledCaptureEn.load();
    r.cameraIdleCntr = counters.cameraIdleCntr.load();
    r.longPressCaptureCntr = counters.longPressCaptureCntr.load();
    r.maxVizodCaptureLimit = counters.maxVizodCaptureLimit.load();
    r.varDelay = choices.varDelay.load();
    r.numOfBackToBackCaptureRunsAct = counters.numOfBackToBackCaptureRunsAct.load();
    r.numOfBackToBackCaptureRunsExp = counters.numOfBackToBackCaptureRunsExp.load();
    r.cameraShutterAngle = choices.cameraShutterAngle.load();
    r.rawCaptureCntr = counters.rawCaptureCntr.load();
    r.singleTapShutterEn = choices.singleTapShutterEn.load();
    r.remoteCameraShutterEn = choices.remoteCameraShutterEn.load();
    r.cameraIntMicEn = choices.cameraIntMicEn.load();
    r.customWatermarkEn = choices.customWatermarkEn.load();
    r.frameStallMonitorActive = run.monitorForAppleCameraFrameworkBug.load();
    r.frameStallMonitorCycles = counters.aaplBugMonCntr.load();
    // Built from the copies already loaded, not from fresh reads, so this flag and the phase below
    // agree within one snapshot.
    r.followOnRun = counters.numOfBackToBackCaptureRunsAct.load() > 0;
    // The order of the tests decides when several flags are set: writing beats an armed run, which
    // beats the warm-up. An armed run with captureCntr 0 is armed, and from the first photo on it
    // is counting.
    if (r.processCapturedPhotosIsActive) {
        r.phase = RunPhase::writing;
    } else if (r.enableVizodCapture) {
        r.phase = r.captureCntr > 0 ? RunPhase::counting : RunPhase::armed;
    } else if (r.primeThePump) {
        r.phase = RunPhase::warmingUp;
    } else if (r.phase != RunPhase::written && r.phase != RunPhase::failed) {
        // The outcome of the last run stays until the next one is armed.
        r.phase = r.inTheCamera ? RunPhase::ready : RunPhase::idle;
    }
    return r;
}

}  // namespace vd
