// Control: the base of the interactive widgets, with target-action for control
// events, the normal/highlighted/disabled/selected state and touch tracking.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/View.h"

namespace platform::ui {

// Each event is one bit, so a registration or a send can name several at once, as in TouchUpInside
// | PrimaryActionTriggered.
enum ControlEvent : unsigned {
    TouchDown = 1u << 0,
    TouchDownRepeat = 1u << 1,
    TouchDragInside = 1u << 2,
    TouchDragOutside = 1u << 3,
    TouchDragEnter = 1u << 4,
    TouchDragExit = 1u << 5,
    TouchUpInside = 1u << 6,
    TouchUpOutside = 1u << 7,
    TouchCancel = 1u << 8,
    ValueChanged = 1u << 12,
    PrimaryActionTriggered = 1u << 13,
    EditingDidBegin = 1u << 16,
    EditingChanged = 1u << 17,
    EditingDidEnd = 1u << 18,
    EditingDidEndOnExit = 1u << 19,
    // Covers bits 0 to 11. ValueChanged is bit 12, so neither it nor the editing events match this
    // mask.
    AllTouchEvents = 0x0FFFu,
    AllEvents = 0xFFFFFFFFu,
};

// Flags to be combined: a selected control that is also highlighted has state 5. Normal is the
// absence of the other three, so it cannot be tested with &.
enum ControlState : unsigned { StateNormal = 0, StateHighlighted = 1, StateDisabled = 2, StateSelected = 4 };

class Control : public View {
  public:
    using Action = std::function<void(Control& sender)>;
    explicit Control(Rect frame = {});

    // addTarget:action:forControlEvents: — (owner, action) identifies the
    // target; adding it again for the same events is a no-op.
    void addTarget(const void* owner, const std::string& action, Action a, unsigned events);
    void removeTarget(const void* owner, const std::string& action, unsigned events = AllEvents);
    bool hasTarget(const void* owner, const std::string& action, unsigned events) const;
    size_t targetCount(unsigned events) const;
    void sendActionsForControlEvents(unsigned events);

    bool isEnabled() const { return enabled_; }
    virtual void setEnabled(bool e);
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool s);
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool h);
    unsigned state() const;
    bool isTracking() const { return tracking_; }

    ViewPtr hitTest(Point p) override;
    void touchesBegan(const Touch& t) override;
    void touchesMoved(const Touch& t) override;
    void touchesEnded(const Touch& t) override;
    void touchesCancelled(const Touch& t) override;

  protected:
    // Tracking hooks for subclasses (points in own coordinates).
    virtual bool beginTracking(Point p) {
        (void)p;
        return true;
    }
    // Called on each move while tracking_ is true. Returning false stops further calls for this
    // touch, but the drag events and the final endTracking still come.
    virtual bool continueTracking(Point p) {
        (void)p;
        return true;
    }
    virtual void endTracking(Point p, bool inside) { (void)p, (void)inside; }
    virtual void cancelTracking() {}
    bool touchInside(Point p) const;  // with the usual 70-point slop

  private:
    // One registration. Its events mask is never left at 0, since removeTarget erases such
    // entries; an empty fn is stored but skipped when sending.
    struct Entry {
        const void* owner;
        std::string action;
        unsigned events;
        Action fn;
    };
    std::vector<Entry> targets_;
    // wasInside_ holds the result for the previous touch position and means something only during
    // a touch.
    bool enabled_ = true, selected_ = false, highlighted_ = false, tracking_ = false, wasInside_ = false;
};

}  // namespace platform::ui
