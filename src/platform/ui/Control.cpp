/*
 * Turns a touch sequence into control events and calls the actions registered for them. Each touch
 * method updates the tracking and highlight flags first, then calls sendActionsForControlEvents,
 * which picks the matching entries of targets_. Subclasses join in through the tracking hooks,
 * whose result is kept in tracking_. The flags enabled_, selected_ and highlighted_ are stored
 * apart and combined into one bit mask by state(). Began, moved and ended touches are ignored
 * while the control is disabled.
 */
#include "platform/ui/Control.h"

#include <algorithm>

namespace platform::ui {

Control::Control(Rect frame) : View(frame) {}

// If the pair is already registered, the new callable is dropped and the first one stays in use;
// remove the target first to replace its action.
void Control::addTarget(const void* owner, const std::string& action, Action a, unsigned events) {
    for (auto& e : targets_) {
        if (e.owner == owner && e.action == action) {
            e.events |= events;  // the same target: only the events are merged
            return;
        }
    }
    targets_.push_back({owner, action, events, std::move(a)});
}

// A null owner or an empty action matches every entry, so passing both strips the given events
// from all targets.
void Control::removeTarget(const void* owner, const std::string& action, unsigned events) {
    for (auto& e : targets_) {
        if ((!owner || e.owner == owner) && (action.empty() || e.action == action)) e.events &= ~events;
    }
    std::erase_if(targets_, [](const Entry& e) { return e.events == 0; });
}

bool Control::hasTarget(const void* owner, const std::string& action, unsigned events) const {
    for (auto& e : targets_) {
        if (e.owner == owner && e.action == action && (e.events & events)) return true;
    }
    return false;
}

size_t Control::targetCount(unsigned events) const {
    size_t n = 0;
    for (auto& e : targets_) n += (e.events & events) ? 1 : 0;
    return n;
}

void Control::sendActionsForControlEvents(unsigned events) {
    const auto keep = selfAndAncestors();
    // Actions may add or remove targets, which would invalidate an iterator over targets_. An
    // entry removed by an earlier action in this loop still runs, because the copy holds it.
    auto copy = targets_;
    for (auto& e : copy) {
        if ((e.events & events) && e.fn) e.fn(*this);
    }
}

void Control::setEnabled(bool e) {
    enabled_ = e;
    setNeedsDisplay();
}
void Control::setSelected(bool s) {
    selected_ = s;
    setNeedsDisplay();
}
void Control::setHighlighted(bool h) {
    highlighted_ = h;
    setNeedsDisplay();
}
unsigned Control::state() const {
    unsigned s = StateNormal;
    if (highlighted_) s |= StateHighlighted;
    if (!enabled_) s |= StateDisabled;
    if (selected_) s |= StateSelected;
    return s;
}

ViewPtr Control::hitTest(Point p) {
    if (!enabled_) {
        // A disabled control takes the touch (as UIKit's does) but does nothing.
        return View::hitTest(p);
    }
    return View::hitTest(p);
}

bool Control::touchInside(Point p) const {
    return bounds().insetBy(-70, -70).contains(p);
}

void Control::touchesBegan(const Touch& t) {
    if (!enabled_) return;
    Point p = locationOfTouch(t);
    tracking_ = beginTracking(p);
    wasInside_ = true;
    setHighlighted(true);
    sendActionsForControlEvents(t.tapCount > 1 ? (TouchDown | TouchDownRepeat) : TouchDown);
}

void Control::touchesMoved(const Touch& t) {
    if (!enabled_) return;
    Point p = locationOfTouch(t);
    bool inside = touchInside(p);
    if (tracking_) tracking_ = continueTracking(p);
    // Enter and exit are sent only when the touch crosses the slop boundary, and always before the
    // matching drag event.
    if (inside != wasInside_) {
        setHighlighted(inside);
        sendActionsForControlEvents(inside ? TouchDragEnter : TouchDragExit);
        wasInside_ = inside;
    }
    sendActionsForControlEvents(inside ? TouchDragInside : TouchDragOutside);
}

void Control::touchesEnded(const Touch& t) {
    if (!enabled_) return;
    Point p = locationOfTouch(t);
    bool inside = touchInside(p);
    tracking_ = false;
    setHighlighted(false);
    auto keep = weak_from_this().lock();
    endTracking(p, inside);
    sendActionsForControlEvents(inside ? (TouchUpInside | PrimaryActionTriggered) : TouchUpOutside);
}

void Control::touchesCancelled(const Touch&) {
    if (!tracking_ && !isHighlighted()) return;
    tracking_ = false;
    setHighlighted(false);
    cancelTracking();
    sendActionsForControlEvents(TouchCancel);
}

}  // namespace platform::ui
