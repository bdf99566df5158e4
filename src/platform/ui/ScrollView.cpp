/*
 * Keeps a visible window over larger content by moving the bounds' origin, from a pan, wheel steps
 * or code. These sources end in the one-argument setContentOffset, which tells the delegate. Timed
 * movement is one timer calling stepAnimation, where animating_ or decelerating_ picks the kind of
 * step; stopMotion clears both and comes before any new drag, wheel step or animation. A pan
 * records its start offset and speed, and on release hands over to deceleration, a page snap or
 * nothing.
 */
#include "platform/ui/ScrollView.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/Gesture.h"

namespace platform::ui {

ScrollView::ScrollView(Rect frame) : View(frame) {
    setClipsToBounds(true);
    pan_ = std::make_shared<PanGestureRecognizer>();
    pan_->debugName = "scroll pan";
    pan_->setCancelsTouchesInView(true);
    // The recogniser may outlive this view briefly (a touch in progress); it
    // only acts while it is still attached here.
    pan_->addTarget(this, "handlePan", [this](GestureRecognizer& g) {
        if (g.view() == this) handlePan();
    });
    // The axis the finger moved along most decides, a tie counting as horizontal. With content
    // that only overflows vertically, a translation of (3, -8) begins the pan and (8, 3) does not,
    // which leaves sideways drags to others.
    pan_->shouldBegin = [this](GestureRecognizer& g) {
        if (g.view() != this || !scrollEnabled_) return false;
        auto& p = static_cast<PanGestureRecognizer&>(g);
        Point t = p.translationInView(nullptr);
        Point m = maximumContentOffset();
        bool canX = m.x > 0 || alwaysBounceHorizontal;
        bool canY = m.y > 0 || alwaysBounceVertical;
        if (std::fabs(t.x) >= std::fabs(t.y)) return canX;
        return canY;
    };
    addGestureRecognizer(pan_);
}

ScrollView::~ScrollView() {
    motion_.invalidate();
    wheelIdle_.invalidate();
}

void ScrollView::setContentSize(Size s) {
    contentSize_ = s;
    setNeedsDisplay();
}

Point ScrollView::maximumContentOffset() const {
    // Content 1000 high in a 600 high view with insets 20 and 30 gives max(-20, 430) = 430.
    // Content only 300 high gives max(-20, -270) = -20, the top position itself, so the axis has
    // no room to move.
    return Point(std::max(-contentInset.left, contentSize_.width + contentInset.right - bounds().width()),
                 std::max(-contentInset.top, contentSize_.height + contentInset.bottom - bounds().height()));
}

Point ScrollView::clampOffset(Point p) const {
    Point m = maximumContentOffset();
    // std::clamp needs low <= high; the max() in maximumContentOffset guarantees it even for
    // content smaller than the view.
    return Point(std::clamp(p.x, -contentInset.left, m.x), std::clamp(p.y, -contentInset.top, m.y));
}

void ScrollView::notifyScroll() {
    if (!delegate_) return;
    // Past this depth the offset still changes, but without a callback, which ends the recursion.
    if (scrollDepth_ > 32) return;  // a delegate that keeps moving the offset from didScroll
    ++scrollDepth_;
    // Holds the view through the callback, so that a delegate dropping its last owner does not
    // destroy it before scrollDepth_ is restored.
    auto keep = weak_from_this().lock();
    delegate_->scrollViewDidScroll(*this);
    --scrollDepth_;
}

// Neither clamps nor stops a running motion: stepAnimation moves the view through this overload
// and would otherwise cancel itself. An unchanged offset returns without telling the delegate.
void ScrollView::setContentOffset(Point p) {
    Rect b = bounds();
    if (b.origin == p) return;
    b.origin = p;
    setBounds(b);
    notifyScroll();
}

void ScrollView::setContentOffset(Point p, bool animated) {
    if (!animated) {
        stopMotion();
        setContentOffset(p);
        return;
    }
    // An animation cut short here gets no scrollViewDidEndScrollingAnimation; only one that
    // reaches its end does.
    stopMotion();
    animFrom_ = contentOffset();
    animTo_ = p;
    animStart_ = dispatch::mainNow();
    animating_ = true;
    scheduleMotionSteps();
}

void ScrollView::scheduleMotionSteps() {
    std::weak_ptr<View> self = weak_from_this();
    motion_.schedule(
        1.0 / 60,
        [self] {
            if (auto s = std::static_pointer_cast<ScrollView>(self.lock())) s->stepAnimation();
        },
        true);
}

void ScrollView::stepAnimation() {
    auto keep = weak_from_this().lock();
    double now = dispatch::mainNow();
    if (animating_) {
        // Progress comes from the clock, so a late tick catches up instead of lengthening the
        // animation. The curve is a cubic ease-out: 0.15 s into 0.3 s, f = 0.5 and e = 0.875, so a
        // move from 0 to 200 stands at 175.
        double f = std::clamp((now - animStart_) / animDuration_, 0.0, 1.0);
        double e = 1 - (1 - f) * (1 - f) * (1 - f);
        setContentOffset(
            Point(animFrom_.x + (animTo_.x - animFrom_.x) * e, animFrom_.y + (animTo_.y - animFrom_.y) * e));
        if (f >= 1) {
            // State and timer are cleared before the callback, so the delegate can start another
            // animation from inside it.
            animating_ = false;
            motion_.invalidate();
            if (delegate_) delegate_->scrollViewDidEndScrollingAnimation(*this);
        }
        return;
    }
    if (decelerating_) {
        double dt = 1.0 / 60;
        // The rate is per millisecond, so one step of 1/60 s multiplies the speed by 0.998^16.7,
        // about 0.967: 1000 points per second drops to 967 and moves the content about 16 points.
        double k = std::pow(decelerationRate, dt * 1000);
        velocity_ = Point(velocity_.x * k, velocity_.y * k);
        Point next = contentOffset() + Point(velocity_.x * dt, velocity_.y * dt);
        Point clamped = clampOffset(next);
        // An axis that hit its limit loses its speed, while the other one glides on.
        if (clamped.x != next.x) velocity_.x = 0;
        if (clamped.y != next.y) velocity_.y = 0;
        setContentOffset(clamped);
        if (std::hypot(velocity_.x, velocity_.y) < 10) {
            decelerating_ = false;
            motion_.invalidate();
            if (paging_) {
                // Snaps to the nearest page before the end callback, so the delegate reads the
                // final offset there: at width 320, offset 500 is 1.56 pages, rounds to 2 and
                // lands on 640, if the content reaches that far.
                Point m = clampOffset(contentOffset());
                double pw = bounds().width(), ph = bounds().height();
                setContentOffset(clampOffset(
                    Point(pw > 0 ? std::round(m.x / pw) * pw : 0, ph > 0 ? std::round(m.y / ph) * ph : 0)));
            }
            if (delegate_) delegate_->scrollViewDidEndDecelerating(*this);
        }
    }
}

void ScrollView::stopMotion() {
    motion_.invalidate();
    animating_ = false;
    decelerating_ = false;
}

void ScrollView::startDeceleration(Point v) {
    velocity_ = v;
    decelerating_ = true;
    if (delegate_) delegate_->scrollViewWillBeginDecelerating(*this);
    scheduleMotionSteps();
}

void ScrollView::handlePan() {
    auto keep = weak_from_this().lock();
    Point m = maximumContentOffset();
    bool canX = m.x > 0 || alwaysBounceHorizontal, canY = m.y > 0 || alwaysBounceVertical;
    Point t = pan_->translationInView(nullptr);
    double now = dispatch::mainNow();
    Point here = pan_->locationInView(nullptr);
    switch (pan_->state()) {
        case GestureState::Began: {
            bool wasMoving = decelerating_ || animating_;
            // Touching moving content halts it, so the drag starts from the offset shown at that
            // moment.
            stopMotion();
            (void)wasMoving;
            dragging_ = tracking_ = true;
            dragStartOffset_ = contentOffset();
            lastPanPoint_ = here;
            lastPanTime_ = now;
            velocity_ = Point();
            if (delegate_) delegate_->scrollViewWillBeginDragging(*this);
            // The translation gathered before recognition is applied at once. lastPanTime_ equals
            // now on this pass, so dt is 0 and the speed stays zero.
            [[fallthrough]];
        }
        case GestureState::Changed: {
            // Measured from the start of the drag, not the last event. Starting at 100, a pull of
            // 150 gives -50, held at 0 without insets; the content moves again only once the pull
            // is back under 100.
            Point target(dragStartOffset_.x - (canX ? t.x : 0), dragStartOffset_.y - (canY ? t.y : 0));
            double dt = now - lastPanTime_;
            if (dt > 0) {
                // The offset runs against the finger: 6 points up in 0.01 s is +600 points per
                // second.
                velocity_ = Point(-(here.x - lastPanPoint_.x) / dt, -(here.y - lastPanPoint_.y) / dt);
                if (!canX) velocity_.x = 0;
                if (!canY) velocity_.y = 0;
            }
            lastPanPoint_ = here;
            lastPanTime_ = now;
            setContentOffset(clampOffset(target));
            break;
        }
        case GestureState::Ended:
        case GestureState::Cancelled: {
            dragging_ = tracking_ = false;
            // Glides only after a real release, faster than 100 points per second and with the
            // last movement under 0.1 s old; a finger that rests before lifting leaves the content
            // where it is.
            bool decel = pan_->state() == GestureState::Ended && std::hypot(velocity_.x, velocity_.y) > 100 &&
                         now - lastPanTime_ < 0.1;
            if (delegate_) delegate_->scrollViewDidEndDragging(*this, decel);
            if (decel)
                startDeceleration(velocity_);
            else if (paging_) {
                Point o = contentOffset();
                double pw = bounds().width(), ph = bounds().height();
                setContentOffset(clampOffset(Point(pw > 0 ? std::round(o.x / pw) * pw : 0,
                                                   ph > 0 ? std::round(o.y / ph) * ph : 0)),
                                 true);
            }
            break;
        }
        default:
            break;
    }
}

void ScrollView::scrollByWheel(Point delta) {
    if (!scrollEnabled_) return;
    auto keep = weak_from_this().lock();
    stopMotion();
    // A run of wheel steps is reported as one drag: the first step opens it and the idle timer
    // closes it.
    if (!dragging_) {
        dragging_ = true;
        if (delegate_) delegate_->scrollViewWillBeginDragging(*this);
    }
    setContentOffset(clampOffset(contentOffset() + delta));
    std::weak_ptr<View> self = weak_from_this();
    wheelIdle_.schedule(0.25, [self] {
        auto s = std::static_pointer_cast<ScrollView>(self.lock());
        // A pan may have ended the drag already; this keeps the delegate from hearing of the end
        // twice.
        if (!s || !s->dragging_) return;
        s->dragging_ = false;
        if (s->delegate_) s->delegate_->scrollViewDidEndDragging(*s, false);
    });
}

void ScrollView::setScrollEnabled(bool e) {
    scrollEnabled_ = e;
    pan_->setEnabled(e);
}

void ScrollView::draw(Canvas&, const Rect&) {}

}  // namespace platform::ui
