// ScrollView: content larger than the view, moved by a pan, the wheel or code,
// with deceleration, paging and a delegate told of every move.
#pragma once

#include <memory>

#include "platform/dispatch/Dispatch.h"
#include "platform/ui/View.h"

namespace platform::ui {

class PanGestureRecognizer;

class ScrollView;

// One delegate may serve several scroll views: each callback names its view.
// The delegate is not owned; clear it (setDelegate(nullptr)) before it dies.
class ScrollViewDelegate {
  public:
    virtual ~ScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(ScrollView&) {}
    virtual void scrollViewWillBeginDragging(ScrollView&) {}
    virtual void scrollViewDidEndDragging(ScrollView&, bool willDecelerate) { (void)willDecelerate; }
    virtual void scrollViewWillBeginDecelerating(ScrollView&) {}
    virtual void scrollViewDidEndDecelerating(ScrollView&) {}
    virtual void scrollViewDidEndScrollingAnimation(ScrollView&) {}
};

class ScrollView : public View {
  public:
    explicit ScrollView(Rect frame = {});
    ~ScrollView() override;
    Size contentSize() const { return contentSize_; }
    void setContentSize(Size s);
    // The bounds' origin. Every change, from code or from the finger, calls
    // scrollViewDidScroll synchronously.
    Point contentOffset() const { return bounds().origin; }
    void setContentOffset(Point p);
    // Animated: moves over 0.3 s on main-loop timers, calling didScroll on
    // each step, then scrollViewDidEndScrollingAnimation.
    void setContentOffset(Point p, bool animated);
    EdgeInsets contentInset;
    ScrollViewDelegate* delegate() const { return delegate_; }
    void setDelegate(ScrollViewDelegate* d) { delegate_ = d; }
    bool isScrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool e);
    bool isPagingEnabled() const { return paging_; }
    void setPagingEnabled(bool p) { paging_ = p; }
    bool bounces = true;
    bool alwaysBounceVertical = false;
    bool alwaysBounceHorizontal = false;
    bool showsVerticalScrollIndicator = true;
    bool showsHorizontalScrollIndicator = true;
    double decelerationRate = 0.998;  // per millisecond, as UIKit's normal rate
    bool isDragging() const { return dragging_; }
    bool isDecelerating() const { return decelerating_; }
    bool isTracking() const { return tracking_; }
    // The largest offset in each axis.
    Point maximumContentOffset() const;
    const std::shared_ptr<PanGestureRecognizer>& panGestureRecognizer() const { return pan_; }
    // A wheel step (the window's scroll wheel) by `delta` points.
    void scrollByWheel(Point delta);
    void draw(Canvas& c, const Rect& r) override;

  private:
    void handlePan();
    void stopMotion();
    void startDeceleration(Point velocityPtsPerSec);
    void stepAnimation();
    void scheduleMotionSteps();  // stepAnimation at 60 Hz until stopped
    Point clampOffset(Point p) const;
    void notifyScroll();

    Size contentSize_;
    ScrollViewDelegate* delegate_ = nullptr;
    bool scrollEnabled_ = true, paging_ = false;
    bool dragging_ = false, decelerating_ = false, tracking_ = false, animating_ = false;
    std::shared_ptr<PanGestureRecognizer> pan_;
    Point dragStartOffset_;
    Point lastPanPoint_;
    double lastPanTime_ = 0;
    Point velocity_;
    Point animFrom_, animTo_;
    double animStart_ = 0, animDuration_ = 0.3;
    dispatch::Timer motion_;
    dispatch::Timer wheelIdle_;
    int scrollDepth_ = 0;
};

}  // namespace platform::ui
