/*
 * Finds views by identifier or text and plays touches and keys into the window as input. Gestures
 * space their events with advance() and finish with settle(), so work queued by a handler has run
 * and the window has been refreshed before the call returns. With a ManualMainLoop the pauses are
 * virtual time; with another loop advance() only settles.
 */
#include "platform/ui/UiDriver.h"

#include <functional>

#include "platform/dispatch/Dispatch.h"
#include "platform/ui/Controls.h"
#include "platform/ui/ViewController.h"

namespace platform::ui {

namespace {

// The identifier is tried first, and an empty one is skipped. After that the view's type decides
// which text counts; a field's placeholder matches only while its text is empty.
bool matches(const View& v, const std::string& s) {
    if (!v.accessibilityIdentifier().empty() && v.accessibilityIdentifier() == s) return true;
    if (auto* l = dynamic_cast<const Label*>(&v)) return l->text() == s;
    if (auto* b = dynamic_cast<const Button*>(&v))
        return b->titleForState(StateNormal) == s || b->accessibilityText() == s;
    if (auto* t = dynamic_cast<const TextField*>(&v))
        return t->text() == s || (t->text().empty() && t->placeholder() == s);
    if (auto* t = dynamic_cast<const TextView*>(&v)) return t->text() == s;
    return false;
}

// One hidden or nearly transparent ancestor hides the whole subtree. Alphas are tested one by one,
// not multiplied, with the same 0.01 limit as View::hitTest().
bool visible(const View& v) {
    for (const View* c = &v; c; c = c->superview().get()) {
        if (c->isHidden() || c->alpha() < 0.01) return false;
    }
    return true;
}

// Front-most first: later siblings (in drawing order) before earlier ones.
void collect(const ViewPtr& v, const std::string& s, std::vector<ViewPtr>& out) {
    // Children are collected before their parent because they are drawn on top of it.
    auto order = v->subviewsInDrawingOrder();
    for (auto it = order.rbegin(); it != order.rend(); ++it) collect(*it, s, out);
    if (matches(*v, s) && visible(*v)) out.push_back(v);
}

// Null when the main loop is of another kind; callers then do without a virtual clock.
dispatch::ManualMainLoop* manual() {
    return dynamic_cast<dispatch::ManualMainLoop*>(&dispatch::mainLoop());
}

}  // namespace

std::vector<ViewPtr> UiDriver::findAll(const std::string& s) const {
    std::vector<ViewPtr> out;
    // The window's screen holds the root view, the presented controllers and
    // the input accessory, front-most last.
    if (auto r = w_.rootView()) {
        if (auto screen = r->superview())
            collect(screen, s, out);
        else
            collect(r, s, out);
    } else {
        auto pres = w_.presentedViewControllers();
        for (auto it = pres.rbegin(); it != pres.rend(); ++it) collect((*it)->view(), s, out);
    }
    // A label inside a button stands for the button.
    for (auto& v : out) {
        if (dynamic_cast<Label*>(v.get())) {
            if (auto sup = v->superview(); sup && dynamic_cast<Button*>(sup.get())) v = sup;
        }
    }
    // A button and its title label can both match and now be the same pointer. Keeping the first
    // occurrence preserves the front-most order that find() relies on.
    std::vector<ViewPtr> uniq;
    for (auto& v : out) {
        if (std::find(uniq.begin(), uniq.end(), v) == uniq.end()) uniq.push_back(v);
    }
    return uniq;
}

ViewPtr UiDriver::find(const std::string& s) const {
    auto all = findAll(s);
    return all.empty() ? nullptr : all.front();
}

Point UiDriver::centerOf(const View& v) {
    Rect b = v.bounds();
    // A null target view means window coordinates, which is what the touch calls take.
    return v.convertPointToView(Point(b.midX(), b.midY()), nullptr);
}

bool UiDriver::tap(const std::string& s) {
    auto v = find(s);
    if (!v) return false;
    tap(*v);
    return true;
}

void UiDriver::tapAt(Point p) {
    w_.touchDown(p);
    advance(0.05);
    w_.touchUp(p);
    settle();
}

void UiDriver::doubleTapAt(Point p) {
    w_.touchDown(p);
    advance(0.05);
    w_.touchUp(p);
    advance(0.1);
    w_.touchDown(p);
    advance(0.05);
    w_.touchUp(p);
    settle();
}

void UiDriver::drag(Point from, Point to, int steps, double seconds) {
    // At least one step, since the count is a divisor below.
    steps = std::max(1, steps);
    w_.touchDown(from);
    for (int i = 1; i <= steps; ++i) {
        advance(seconds / steps);
        // The fraction ends at exactly 1, so the last move lands on the point where the finger
        // lifts. From x 0 to 100 in 4 steps the moves are at 25, 50, 75 and 100.
        double f = double(i) / steps;
        w_.touchMove(Point(from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f));
    }
    w_.touchUp(to);
    settle();
}

// The path is centred on the view: with its centre at x 200 and a distance of 120, a left swipe
// runs from 260 to 140.
void UiDriver::swipe(const View& v, SwipeDirection d, double distance) {
    Point c = centerOf(v);
    Point to = c;
    if (d == SwipeLeft) c.x += distance / 2, to.x -= distance / 2;
    if (d == SwipeRight) c.x -= distance / 2, to.x += distance / 2;
    if (d == SwipeUp) c.y += distance / 2, to.y -= distance / 2;
    if (d == SwipeDown) c.y -= distance / 2, to.y += distance / 2;
    drag(c, to, 8, 0.12);
}

void UiDriver::longPressAt(Point p, double seconds, bool release) {
    w_.touchDown(p);
    advance(seconds);
    // Without release the touch stays down, and the caller has to end it through the window.
    if (release) w_.touchUp(p);
    settle();
}

bool UiDriver::pressKey(int keyCode, const std::string& characters) {
    KeyPress k;
    k.keyCode = keyCode;
    k.characters = characters;
    bool handled = w_.keyDown(k);
    w_.keyUp(k);
    settle();
    return handled;
}

void UiDriver::typeText(const std::string& s) {
    for (char c : s) {
        KeyPress k;
        k.characters = std::string(1, c);
        w_.keyDown(k);
        w_.keyUp(k);
    }
    settle();
}

void UiDriver::settle() {
    // Pending work runs before the refresh so that the changes it makes are included.
    if (auto* m = manual()) m->runPending();
    w_.refreshIfNeeded();
}

void UiDriver::advance(double seconds) {
    if (auto* m = manual()) {
        m->advance(seconds);
    } else {
        settle();
    }
}

bool UiDriver::savePng(const std::string& path, double scale) {
    // Lets queued work finish first, so the picture shows its results.
    settle();
    return w_.snapshot(scale).savePng(path);
}

}  // namespace platform::ui
