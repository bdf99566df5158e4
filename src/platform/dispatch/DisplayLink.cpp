/*
 * Turns one-shot main-loop timers into a steady tick. Each refresh books the next one, then
 * decides from the pause flag and the frame interval whether to call the target. start() takes
 * effect once, and invalidate() ends the chain for good. The pending timer refers to the state
 * weakly, so it does not keep a destroyed link ticking.
 */
#include "platform/dispatch/DisplayLink.h"

#include <algorithm>
#include <atomic>

#include "platform/dispatch/Dispatch.h"

namespace platform::dispatch {

struct DisplayLink::State {
    Target target;
    double period = 1.0 / 60.0;
    std::atomic<int> interval{1};
    std::atomic<bool> paused{false};
    std::atomic<bool> valid{true};
    std::atomic<bool> started{false};
    int refreshesSinceCall = 0;
    TimerId timer = 0;
    double nextDue = 0;
};

DisplayLink::DisplayLink(Target target, double refreshRate) : state_(std::make_shared<State>()) {
    state_->target = std::move(target);
    if (refreshRate > 0) state_->period = 1.0 / refreshRate;
}

DisplayLink::~DisplayLink() {
    invalidate();
}

// One refresh of the screen: counts towards the frame interval and calls the
// target when it is due. Refreshes are scheduled against absolute due times so
// that the period does not drift.
void DisplayLink::arm(const std::shared_ptr<State>& s) {
    std::weak_ptr<State> weak = s;
    double now = mainNow();
    // A late loop drops missed refreshes instead of catching up: with a period of 0.1, a due time
    // of 1.0 seen at 1.25 becomes 1.35. The 0 set by start() puts the first refresh one period
    // from now.
    if (s->nextDue <= now) s->nextDue = now + s->period;
    s->timer = mainAfter(s->nextDue - now, [weak] {
        auto st = weak.lock();
        if (!st || !st->valid) return;
        // Saved before arm(), which may move nextDue.
        double ts = st->nextDue;
        st->nextDue += st->period;
        arm(st);
        if (st->paused) {
            // Refreshes go on during a pause with the count held at 0, so after resuming a full
            // interval passes before the next call.
            st->refreshesSinceCall = 0;
            return;
        }
        int n = std::max(1, st->interval.load());
        if (++st->refreshesSinceCall < n) return;
        st->refreshesSinceCall = 0;
        // At 60 Hz with n = 2, the first refresh counts to 1 and returns; the second calls the
        // target with a duration of 2/60 s.
        double dur = st->period * n;
        if (st->target) st->target(Tick{ts, ts + dur, dur});
    });
}

void DisplayLink::start() {
    if (!state_->valid || state_->started.exchange(true)) return;
    state_->nextDue = 0;
    arm(state_);
}

void DisplayLink::setFrameInterval(int n) {
    state_->interval = n < 1 ? 1 : n;
}
int DisplayLink::frameInterval() const {
    return state_->interval;
}
void DisplayLink::setPaused(bool paused) {
    state_->paused = paused;
}
bool DisplayLink::isPaused() const {
    return state_->paused;
}

void DisplayLink::invalidate() {
    if (!state_->valid.exchange(false)) return;
    // A link that was not started still has id 0, which the loops here do not hand out, as their
    // ids begin at 1.
    mainCancel(state_->timer);
}

bool DisplayLink::isValid() const {
    return state_->valid;
}
double DisplayLink::refreshRate() const {
    return 1.0 / state_->period;
}

}  // namespace platform::dispatch
