/*
 * Turns touches, pinch steps and hover moves into gesture states and reports them to the
 * registered targets. The base class keeps the state machine: touch methods record the touch
 * through it, then call transition(), which asks shouldBegin, holds a recognition back while a
 * required recogniser has not failed, tells the window, runs the handlers and then wakes the
 * dependents. A finished recogniser returns to Possible once no touch is down. Timers and
 * dependency links use weak references to the recogniser, so it must be owned by a shared_ptr for
 * them to reach it.
 */
#include "platform/ui/Gesture.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/Window.h"

namespace platform::ui {

GestureRecognizer::GestureRecognizer(Action a) {
    // The recogniser itself is the owner key here, so removing this action takes the recogniser's
    // own address and "action".
    if (a) targets_.add(this, "action", std::move(a));
}

GestureRecognizer::~GestureRecognizer() = default;

void GestureRecognizer::addTarget(const void* owner, const std::string& action, Action a) {
    targets_.add(owner, action, std::move(a));
}

void GestureRecognizer::removeTarget(const void* owner, const std::string& action) {
    targets_.remove(owner, action);
}

void GestureRecognizer::attachTo(View* v) {
    if (view_ == v) return;
    // Taken off (or put on) a view: back to Possible without a report, so
    // no handler runs from a view's destruction.
    view_ = v;
    touching_ = false;
    reset();
}

void GestureRecognizer::setEnabled(bool e) {
    if (enabled_ == e) return;
    enabled_ = e;
    if (!e) {
        // A gesture under way is reported as Cancelled so that its handlers can wind up; one still
        // in Possible is dropped silently.
        if (state_ == GestureState::Began || state_ == GestureState::Changed) {
            transition(GestureState::Cancelled);
        }
        touching_ = false;
        reset();
    }
}

void GestureRecognizer::requireGestureRecognizerToFail(const std::shared_ptr<GestureRecognizer>& other) {
    if (!other || other.get() == this) return;
    // The link is kept on both sides through weak pointers, so neither recogniser keeps the other
    // alive. Self is refused above because it would wait for its own failure and never fire.
    requiredToFail_.push_back(other);
    other->dependents_.push_back(weak_from_this());
}

Point GestureRecognizer::locationInView(const View* v) const {
    // Without a view the point stays in window coordinates.
    if (!v) return lastWindowPoint_;
    return v->convertPointFromView(lastWindowPoint_, nullptr);
}

void GestureRecognizer::sendActions() {
    // The recogniser and its view's tree stay alive while the handlers run.
    const auto keep = weak_from_this().lock();
    const auto keepViews = view_ ? view_->selfAndAncestors() : std::vector<ViewPtr>{};
    targets_.send(*this);
}

bool GestureRecognizer::waitingForFailure() const {
    for (auto& w : requiredToFail_) {
        auto r = w.lock();
        // A required recogniser that is gone or on no view can't be expected to fail, so it
        // doesn't block.
        if (!r || !r->view_) continue;
        if (r->state_ != GestureState::Failed) return true;
    }
    return false;
}

void GestureRecognizer::setState(GestureState s) {
    // From code: no dependency waiting, but the window still resolves
    // exclusivity so a code-begun long press behaves as a real one.
    auto keep = weak_from_this().lock();
    GestureState old = state_;
    state_ = s;
    if ((s == GestureState::Began || s == GestureState::Ended) && old == GestureState::Possible && view_ &&
        view_->window()) {
        view_->window()->recognizerDidRecognize(this);
    }
    if (s == GestureState::Began || s == GestureState::Changed || s == GestureState::Ended ||
        s == GestureState::Cancelled) {
        sendActions();
    }
    // While a finger is down the finished state is kept, so later moves of the same touch don't
    // start a second recognition.
    if (isFinished() && !touching_) reset();
}

void GestureRecognizer::transition(GestureState s) {
    auto keep = weak_from_this().lock();
    bool recognizing =
        (s == GestureState::Began || s == GestureState::Ended) && state_ == GestureState::Possible;
    if (recognizing) {
        // Already held back: shouldBegin isn't asked again and the held state stays as it is.
        if (pendingRecognition_) return;
        if (shouldBegin && !shouldBegin(*this)) s = GestureState::Failed;
        // The state stays Possible while held. For example, a single tap that requires a double
        // tap to fail stops here on the first lift and goes on when the double tap's wait runs
        // out.
        if (s != GestureState::Failed && waitingForFailure()) {
            pendingRecognition_ = true;
            pendingState_ = s;
            return;
        }
    }
    // Failure is possible only from Possible; a gesture that has begun ends or is cancelled
    // instead.
    if (s == GestureState::Failed && state_ != GestureState::Possible) return;
    state_ = s;
    if (recognizing && s != GestureState::Failed && view_ && view_->window()) {
        view_->window()->recognizerDidRecognize(this);
    }
    if (s == GestureState::Began || s == GestureState::Changed || s == GestureState::Ended ||
        s == GestureState::Cancelled) {
        sendActions();
    }
    if (s == GestureState::Failed || (recognizing && s != GestureState::Failed)) {
        // Loops over a copy, because a dependent may run handlers that add further dependencies to
        // this recogniser.
        auto deps = dependents_;
        for (auto& w : deps) {
            if (auto d = w.lock()) d->dependencyResolved();
        }
    }
    // Must follow the loop above: dependents look for the state Failed, and an earlier reset would
    // show them Possible and keep them waiting.
    if (isFinished() && !touching_) reset();
}

// Called by a required recogniser when it fails or recognises. One that recognised makes the held
// gesture fail; otherwise the held state is delivered once nothing is left to wait for.
void GestureRecognizer::dependencyResolved() {
    if (!pendingRecognition_) return;
    bool anyRecognized = false;
    for (auto& w : requiredToFail_) {
        auto r = w.lock();
        if (!r || !r->view_) continue;
        if (r->state_ == GestureState::Began || r->state_ == GestureState::Changed ||
            r->state_ == GestureState::Ended) {
            anyRecognized = true;
        }
    }
    if (anyRecognized) {
        pendingRecognition_ = false;
        transition(GestureState::Failed);
        return;
    }
    if (waitingForFailure()) return;
    // Cleared first, since transition() returns at once while the flag is set. The held state runs
    // through all its checks anew, so shouldBegin is asked a second time.
    pendingRecognition_ = false;
    transition(pendingState_);
}

// Sets the state directly, so no handler hears of it. Dropping the held recognition stops a later
// dependencyResolved() from delivering it.
void GestureRecognizer::reset() {
    state_ = GestureState::Possible;
    pendingRecognition_ = false;
}

void GestureRecognizer::touchBegan(const Touch& t) {
    touching_ = true;
    lastWindowPoint_ = t.locationInWindow;
}

void GestureRecognizer::touchMoved(const Touch& t) {
    lastWindowPoint_ = t.locationInWindow;
}

void GestureRecognizer::touchEnded(const Touch& t) {
    // Cleared before a subclass calls transition(), which can then reset a finished recogniser
    // right after its handlers have run.
    touching_ = false;
    lastWindowPoint_ = t.locationInWindow;
}

void GestureRecognizer::touchCancelled(const Touch& t) {
    touching_ = false;
    lastWindowPoint_ = t.locationInWindow;
    if (state_ == GestureState::Began || state_ == GestureState::Changed) {
        transition(GestureState::Cancelled);
    } else if (state_ == GestureState::Possible) {
        // A held recognition must not be delivered after its touch was cancelled.
        pendingRecognition_ = false;
        transition(GestureState::Failed);
    }
}

static double dist(Point a, Point b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

// ---- tap

void TapGestureRecognizer::touchBegan(const Touch& t) {
    GestureRecognizer::touchBegan(t);
    if (state_ != GestureState::Possible || pendingRecognition_) return;
    // The finger is down again in time, so the wait between taps no longer applies.
    wait_.invalidate();
    // start_ stays at the first tap. With an allowableMovement of 10, a later tap may land up to
    // 40 points from it.
    if (taps_ == 0)
        start_ = t.locationInWindow;
    else if (dist(start_, t.locationInWindow) > allowableMovement * 4) {
        fail();
    }
}

void TapGestureRecognizer::touchMoved(const Touch& t) {
    GestureRecognizer::touchMoved(t);
    // Movement no longer matters once the tap is complete and merely waits for another recogniser.
    if (state_ == GestureState::Possible && !pendingRecognition_ &&
        dist(start_, t.locationInWindow) > allowableMovement) {
        fail();
    }
}

void TapGestureRecognizer::touchEnded(const Touch& t) {
    GestureRecognizer::touchEnded(t);
    if (state_ != GestureState::Possible || pendingRecognition_) return;
    taps_ += 1;
    if (taps_ >= numberOfTapsRequired) {
        transition(GestureState::Ended);
        return;
    }
    // More taps are needed: fail unless the next touch arrives within maximumTapInterval. The weak
    // pointer keeps the timer from prolonging the recogniser's life.
    std::weak_ptr<GestureRecognizer> self = weak_from_this();
    wait_.schedule(maximumTapInterval, [self] {
        if (auto s = std::static_pointer_cast<TapGestureRecognizer>(self.lock())) {
            if (s->state_ == GestureState::Possible && !s->touching_) s->fail();
        }
    });
}

void TapGestureRecognizer::touchCancelled(const Touch& t) {
    wait_.invalidate();
    GestureRecognizer::touchCancelled(t);
}

void TapGestureRecognizer::reset() {
    GestureRecognizer::reset();
    // The next sequence counts from zero and takes a new start_.
    taps_ = 0;
    wait_.invalidate();
}

// ---- swipe

void SwipeGestureRecognizer::touchBegan(const Touch& t) {
    GestureRecognizer::touchBegan(t);
    start_ = t.locationInWindow;
}

void SwipeGestureRecognizer::touchMoved(const Touch& t) {
    GestureRecognizer::touchMoved(t);
    if (state_ != GestureState::Possible || pendingRecognition_) return;
    double dx = t.locationInWindow.x - start_.x, dy = t.locationInWindow.y - start_.y;
    // Undecided until one axis has covered minimumDistance; after that the swipe is settled at
    // once, without waiting for the lift.
    if (std::max(std::fabs(dx), std::fabs(dy)) < minimumDistance) return;
    unsigned dir;
    // The longer axis wins and a tie counts as horizontal: (-40, 10) is SwipeLeft, (30, -30) is
    // SwipeRight. y grows downwards.
    if (std::fabs(dx) >= std::fabs(dy))
        dir = dx > 0 ? SwipeRight : SwipeLeft;
    else
        dir = dy > 0 ? SwipeDown : SwipeUp;
    // direction is a bit mask, so one recogniser can accept several directions.
    if (direction & dir)
        transition(GestureState::Ended);
    else
        fail();
}

void SwipeGestureRecognizer::touchEnded(const Touch& t) {
    GestureRecognizer::touchEnded(t);
    // Lifted before travelling far enough. A swipe held for another recogniser survives the lift.
    if (state_ == GestureState::Possible && !pendingRecognition_) fail();
}

// ---- long press

void LongPressGestureRecognizer::touchBegan(const Touch& t) {
    GestureRecognizer::touchBegan(t);
    if (state_ != GestureState::Possible) return;
    start_ = t.locationInWindow;
    std::weak_ptr<GestureRecognizer> self = weak_from_this();
    // A finger at rest may send no moves, so the timer starts the press. It rechecks the state and
    // the touch when it fires.
    timer_.schedule(minimumPressDuration, [self] {
        auto s = self.lock();
        if (s && s->state() == GestureState::Possible && s->numberOfTouches() > 0) {
            static_cast<LongPressGestureRecognizer*>(s.get())->transition(GestureState::Began);
        }
    });
}

void LongPressGestureRecognizer::touchMoved(const Touch& t) {
    GestureRecognizer::touchMoved(t);
    if (state_ == GestureState::Possible) {
        // The movement limit applies before the press begins; afterwards the finger may go
        // anywhere and its moves report Changed.
        if (dist(start_, t.locationInWindow) > allowableMovement) {
            timer_.invalidate();
            fail();
        }
    } else if (state_ == GestureState::Began || state_ == GestureState::Changed) {
        transition(GestureState::Changed);
    }
}

void LongPressGestureRecognizer::touchEnded(const Touch& t) {
    GestureRecognizer::touchEnded(t);
    timer_.invalidate();
    if (state_ == GestureState::Began || state_ == GestureState::Changed) {
        transition(GestureState::Ended);
    } else if (state_ == GestureState::Possible) {
        fail();
    } else if (isFinished()) {
        // A press that failed while the finger was down was left unreset by transition(), so the
        // lift does it.
        reset();
    }
}

void LongPressGestureRecognizer::touchCancelled(const Touch& t) {
    timer_.invalidate();
    GestureRecognizer::touchCancelled(t);
}

void LongPressGestureRecognizer::reset() {
    GestureRecognizer::reset();
    timer_.invalidate();
}

// ---- pinch

void PinchGestureRecognizer::pinch(double factor, Point windowPoint) {
    lastWindowPoint_ = windowPoint;
    if (isFinished()) reset();
    if (state_ == GestureState::Possible) {
        // Set before transition() because handlers read scale. It accumulates over the gesture:
        // factors 1.1 and then 1.2 give 1.32.
        scale = factor;
        transition(GestureState::Began);
    } else if (state_ == GestureState::Began || state_ == GestureState::Changed) {
        scale *= factor;
        transition(GestureState::Changed);
    } else {
        return;
    }
    std::weak_ptr<GestureRecognizer> self = weak_from_this();
    // No lift is delivered to this method, so a gap of idleEnd stands for the end of the pinch.
    idle_.schedule(idleEnd, [self] {
        auto s = self.lock();
        if (s && (s->state() == GestureState::Began || s->state() == GestureState::Changed)) {
            static_cast<PinchGestureRecognizer*>(s.get())->transition(GestureState::Ended);
        }
    });
}

void PinchGestureRecognizer::reset() {
    GestureRecognizer::reset();
    idle_.invalidate();
}

// ---- pan

Point PanGestureRecognizer::translationInView(const View* v) const {
    Point d = lastWindowPoint_ - start_;
    if (!v || !v->superview()) return d;
    // Measured in the superview, so moving the view along with the drag doesn't distort the
    // result. In a superview scaled by 2, a window drag of 20 points gives 10.
    Point a = v->superview()->convertPointFromView(start_, nullptr);
    Point b = v->superview()->convertPointFromView(lastWindowPoint_, nullptr);
    return b - a;
}

Point PanGestureRecognizer::velocityInView(const View* v) const {
    if (samples_.size() < 2) return Point(0, 0);
    const Sample& last = samples_.back();
    const Sample& first = samples_.front();
    const double dt = last.time - first.time;
    // Samples with equal timestamps would divide by zero.
    if (dt <= 0) return Point(0, 0);
    Point a = first.point, b = last.point;
    if (v) {
        a = v->convertPointFromView(a, nullptr);
        b = v->convertPointFromView(b, nullptr);
    }
    // Points per second: 30 points in 0.1 s give 300.
    return Point((b.x - a.x) / dt, (b.y - a.y) / dt);
}

// For samples at 0, 0.05, 0.12 and 0.2 s the first is dropped, leaving 0.05 s as the base. Two
// samples are kept however old they are.
void PanGestureRecognizer::addSample(const Touch& t) {
    samples_.push_back({t.timestamp, t.locationInWindow});
    // The speed is taken over the last 0.1 s (from the newest sample at least that old), so a
    // drag that stopped before the lift has no speed left.
    while (samples_.size() > 2 && samples_.back().time - samples_[1].time >= 0.1)
        samples_.erase(samples_.begin());
}

void PanGestureRecognizer::touchBegan(const Touch& t) {
    GestureRecognizer::touchBegan(t);
    start_ = t.locationInWindow;
    // Samples of an earlier drag would falsify the new speed.
    samples_.clear();
    addSample(t);
}

void PanGestureRecognizer::touchMoved(const Touch& t) {
    GestureRecognizer::touchMoved(t);
    // Added before transition() so that a handler asking for the velocity sees this move.
    addSample(t);
    if (state_ == GestureState::Possible && !pendingRecognition_) {
        // start_ isn't moved here, so the first reported translation already includes
        // minimumDistance.
        if (dist(start_, t.locationInWindow) >= minimumDistance) transition(GestureState::Began);
    } else if (state_ == GestureState::Began || state_ == GestureState::Changed) {
        transition(GestureState::Changed);
    }
}

void PanGestureRecognizer::touchEnded(const Touch& t) {
    GestureRecognizer::touchEnded(t);
    // The lift counts as a sample too: after a pause at one spot, first and last point agree and
    // the speed is zero.
    addSample(t);
    if (state_ == GestureState::Began || state_ == GestureState::Changed)
        transition(GestureState::Ended);
    else if (state_ == GestureState::Possible)
        fail();
    else if (isFinished())
        reset();
}

// ---- hover

void HoverGestureRecognizer::hover(Point windowPoint, bool inside) {
    lastWindowPoint_ = windowPoint;
    // A vetoed or held Began leaves this false, so the next move inside tries again.
    bool active = state_ == GestureState::Began || state_ == GestureState::Changed;
    if (inside && !active) {
        if (isFinished()) reset();
        transition(GestureState::Began);
    } else if (inside && active) {
        transition(GestureState::Changed);
    } else if (!inside && active) {
        transition(GestureState::Ended);
    }
}

}  // namespace platform::ui
