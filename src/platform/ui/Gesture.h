// Gesture recognisers: tap (single/double, with "require to fail"), swipe,
// long press, pinch, pan and hover. The window feeds them the touches of the
// views they are attached to; timing (the double tap's wait, the long press's
// minimum duration) runs on platform::dispatch timers, so tests drive it with
// the manual main loop's virtual time.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/dispatch/Dispatch.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Target.h"
#include "platform/ui/View.h"

namespace platform::ui {

enum class GestureState { Possible, Began, Changed, Ended, Cancelled, Failed };
inline constexpr GestureState kGestureRecognized = GestureState::Ended;

class GestureRecognizer : public std::enable_shared_from_this<GestureRecognizer> {
  public:
    using Action = std::function<void(GestureRecognizer&)>;
    GestureRecognizer() = default;
    // A recogniser with one anonymous target.
    explicit GestureRecognizer(Action a);
    virtual ~GestureRecognizer();
    GestureRecognizer(const GestureRecognizer&) = delete;
    GestureRecognizer& operator=(const GestureRecognizer&) = delete;

    // addTarget:action: — the same (owner, action) twice is a no-op.
    void addTarget(const void* owner, const std::string& action, Action a);
    void removeTarget(const void* owner, const std::string& action = {});
    size_t targetCount() const { return targets_.size(); }

    View* view() const { return view_; }
    GestureState state() const { return state_; }
    // Sets the state from code as UIKit subclasses do; Began, Changed, Ended
    // and Cancelled send the actions (e.g. a long press set to Began by the
    // volume-button shutter runs its handler as a real press would).
    void setState(GestureState s);

    bool isEnabled() const { return enabled_; }
    void setEnabled(bool e);  // disabling a recogniser in progress cancels it
    bool cancelsTouchesInView() const { return cancelsTouches_; }
    void setCancelsTouchesInView(bool c) { cancelsTouches_ = c; }
    // This recogniser waits until `other` fails and fails if `other` succeeds.
    void requireGestureRecognizerToFail(const std::shared_ptr<GestureRecognizer>& other);
    // Delegate-like hooks (optional).
    std::function<bool(GestureRecognizer&)> shouldBegin;
    std::function<bool(GestureRecognizer&, GestureRecognizer&)> shouldRecognizeSimultaneously;

    // Where the (last) touch is, in `v`'s coordinates (nullptr: the window).
    Point locationInView(const View* v) const;
    int numberOfTouches() const { return touching_ ? 1 : 0; }
    std::string debugName;

    // ---- fed by the window (tests may call them through the window only)
    virtual void touchBegan(const Touch& t);
    virtual void touchMoved(const Touch& t);
    virtual void touchEnded(const Touch& t);
    virtual void touchCancelled(const Touch& t);
    virtual void hover(Point windowPoint, bool inside) { (void)windowPoint, (void)inside; }
    virtual void pinch(double scaleFactor, Point windowPoint) { (void)scaleFactor, (void)windowPoint; }
    virtual bool isHover() const { return false; }
    virtual bool isTap() const { return false; }
    // Back to Possible after a gesture ended, failed or was cancelled.
    virtual void reset();
    bool isFinished() const {
        return state_ == GestureState::Ended || state_ == GestureState::Cancelled ||
               state_ == GestureState::Failed;
    }

  protected:
    // A recogniser's own state change: checks dependencies, resolves against
    // other recognisers of the touch and sends the actions.
    void transition(GestureState s);
    void fail() { transition(GestureState::Failed); }
    Point lastWindowPoint_;
    bool touching_ = false;
    GestureState state_ = GestureState::Possible;
    bool pendingRecognition_ = false;  // recognised but waiting for a required failure

  private:
    friend class View;
    friend class Window;
    friend struct WindowImpl;
    void attachTo(View* v);
    void sendActions();
    bool waitingForFailure() const;
    void dependencyResolved();

    View* view_ = nullptr;
    bool enabled_ = true;
    bool cancelsTouches_ = true;
    GestureState pendingState_ = GestureState::Ended;
    TargetList<GestureRecognizer&> targets_;
    std::vector<std::weak_ptr<GestureRecognizer>> requiredToFail_;
    std::vector<std::weak_ptr<GestureRecognizer>> dependents_;
};

// Discrete: recognised after `numberOfTapsRequired` taps; successive taps
// must start within `maximumTapInterval` seconds of the last lift and move
// less than `allowableMovement` points.
class TapGestureRecognizer : public GestureRecognizer {
  public:
    using GestureRecognizer::GestureRecognizer;
    int numberOfTapsRequired = 1;
    int numberOfTouchesRequired = 1;
    double maximumTapInterval = 0.35;
    double allowableMovement = 10;

    void touchBegan(const Touch& t) override;
    void touchMoved(const Touch& t) override;
    void touchEnded(const Touch& t) override;
    void touchCancelled(const Touch& t) override;
    bool isTap() const override { return true; }
    void reset() override;

  private:
    int taps_ = 0;
    Point start_;
    dispatch::Timer wait_;
};

enum SwipeDirection : unsigned { SwipeRight = 1, SwipeLeft = 2, SwipeUp = 4, SwipeDown = 8 };

// Discrete: a drag of at least `minimumDistance` points along one axis, in
// one of `direction`'s directions.
class SwipeGestureRecognizer : public GestureRecognizer {
  public:
    using GestureRecognizer::GestureRecognizer;
    unsigned direction = SwipeRight;
    int numberOfTouchesRequired = 1;
    double minimumDistance = 50;

    void touchBegan(const Touch& t) override;
    void touchMoved(const Touch& t) override;
    void touchEnded(const Touch& t) override;

  private:
    Point start_;
};

// Continuous: Began once held `minimumPressDuration` seconds without moving
// more than `allowableMovement` points; Changed on moves; Ended on lift.
// Moving too far before it began makes it fail.
class LongPressGestureRecognizer : public GestureRecognizer {
  public:
    using GestureRecognizer::GestureRecognizer;
    double minimumPressDuration = 0.5;
    double allowableMovement = 10;
    int numberOfTouchesRequired = 1;

    void touchBegan(const Touch& t) override;
    void touchMoved(const Touch& t) override;
    void touchEnded(const Touch& t) override;
    void touchCancelled(const Touch& t) override;
    void reset() override;

  private:
    Point start_;
    dispatch::Timer timer_;
};

// Continuous: the window's pinch events (Ctrl+wheel) make `scale` grow or
// shrink; one gesture begins with the first event and ends after
// `idleEnd` seconds without one.
class PinchGestureRecognizer : public GestureRecognizer {
  public:
    using GestureRecognizer::GestureRecognizer;
    double scale = 1.0;
    double velocity = 0;
    double idleEnd = 0.3;
    void pinch(double scaleFactor, Point windowPoint) override;
    void reset() override;

  private:
    dispatch::Timer idle_;
};

// Continuous: a one-finger drag; translation in the view's superview.
class PanGestureRecognizer : public GestureRecognizer {
  public:
    using GestureRecognizer::GestureRecognizer;
    double minimumDistance = 10;
    Point translationInView(const View* v) const;
    void setTranslation(Point t) { start_ = lastWindowPoint_ - t; }
    // Points a second over the touch's last 0.1 s (0 when it held still),
    // in `v`'s coordinates (nullptr: the window's).
    Point velocityInView(const View* v) const;
    void touchBegan(const Touch& t) override;
    void touchMoved(const Touch& t) override;
    void touchEnded(const Touch& t) override;

  private:
    struct Sample {
        double time;
        Point point;
    };
    void addSample(const Touch& t);
    Point start_;
    std::vector<Sample> samples_;
};

// Continuous: Began when the pointer enters the view, Changed while it moves
// over it, Ended when it leaves.
class HoverGestureRecognizer : public GestureRecognizer {
  public:
    using GestureRecognizer::GestureRecognizer;
    void hover(Point windowPoint, bool inside) override;
    bool isHover() const override { return true; }
};

}  // namespace platform::ui
