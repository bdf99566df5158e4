/*
 * Implements the view tree: geometry, hierarchy, hit testing, coordinate conversion, responder
 * forwarding, gesture ownership and layout. A parent owns its subviews through shared pointers,
 * while each child keeps a plain pointer back to its parent and to the window, so every move in
 * the tree has to update both. Changes to appearance or geometry go through invalidate(), which
 * asks the window for a refresh. Layout is deferred behind a flag that layoutIfNeeded() consumes.
 */
#include "platform/ui/View.h"

#include <algorithm>

#include "platform/dispatch/Dispatch.h"
#include "platform/ui/Gesture.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace platform::ui {

// Unhandled presses climb the responder chain; false means that nobody took the press.
bool Responder::pressesBegan(const KeyPress& press) {
    if (auto* n = nextResponder()) return n->pressesBegan(press);
    return false;
}

bool Responder::pressesEnded(const KeyPress& press) {
    if (auto* n = nextResponder()) return n->pressesEnded(press);
    return false;
}

// Position is stored as a centre and a size, and frame() is derived from them.
View::View(Rect frame) {
    bounds_ = Rect(0, 0, frame.size.width, frame.size.height);
    center_ = Point(frame.origin.x + frame.size.width / 2, frame.origin.y + frame.size.height / 2);
}

View::~View() {
    // Subviews may outlive this view if someone else holds them, so their plain back pointers are
    // cleared here.
    for (auto& s : subviews_) {
        s->superview_ = nullptr;
        s->setWindowRecursive(nullptr);
    }
    for (auto& g : recognizers_) g->attachTo(nullptr);
}

// Leaves the transform out; transformedFrame() includes it. A centre of (60, 45) and a size of 100
// by 50 give the origin (10, 20).
Rect View::frame() const {
    return Rect(center_.x - bounds_.size.width / 2, center_.y - bounds_.size.height / 2, bounds_.size.width,
                bounds_.size.height);
}

void View::setFrame(const Rect& f) {
    Rect old = bounds_;
    Point oldCenter = center_;
    // Only the size of the bounds is replaced, so their origin, and with it any scroll offset,
    // survives. Negative sizes are made positive.
    bounds_.size = Size(std::fabs(f.size.width), std::fabs(f.size.height));
    center_ = Point(f.minX() + bounds_.size.width / 2, f.minY() + bounds_.size.height / 2);
    // A pure move needs a refresh but no layout; a new size needs both and is reported through
    // boundsDidChange().
    if (old.size != bounds_.size) {
        needsLayout_ = true;
        boundsDidChange(old);
    } else if (oldCenter == center_) {
        return;  // unchanged
    }
    invalidate();
}

void View::setBounds(const Rect& b) {
    Rect old = bounds_;
    if (old == b) return;
    bounds_ = b;
    // A change of origin alone, as in scrolling, is reported and redrawn without a new layout.
    if (old.size != b.size) needsLayout_ = true;
    if (old != b) boundsDidChange(old);
    invalidate();
}

void View::setCenter(Point c) {
    if (center_ == c) return;
    center_ = c;
    invalidate();
}

void View::setTransform(const AffineTransform& t) {
    transform_ = t;
    invalidate();
}

// With bounds of 100 by 50 at the origin, centre (60, 45) and no transform, the point (0, 0) goes
// to (-50, -25) and then to (10, 20). If the bounds origin is at y 30, it is the point at y 30
// that lands on y 20, which is how scrolling shifts the subviews.
AffineTransform View::transformToSuperview() const {
    // Bounds origin -> centre-relative -> transform -> superview position.
    AffineTransform m = AffineTransform::makeTranslation(-bounds_.origin.x - bounds_.size.width / 2,
                                                         -bounds_.origin.y - bounds_.size.height / 2);
    m = m.concat(transform_);
    m = m.concat(AffineTransform::makeTranslation(center_.x, center_.y));
    return m;
}

Rect View::transformedFrame() const {
    return transformToSuperview().applyToRect(bounds_);
}

// ---- hierarchy

void View::detachChild(View* v) {
    auto it =
        std::find_if(subviews_.begin(), subviews_.end(), [&](const ViewPtr& p) { return p.get() == v; });
    if (it != subviews_.end()) {
        // The hook runs while the child is still in the list. The child's superview and window
        // pointers are left alone, so the caller must update them.
        willRemoveSubview(v);
        subviews_.erase(it);
    }
}

void View::insertSubview(const ViewPtr& v, size_t index) {
    // Refuses null, the view itself and any of its ancestors, which would make the tree a cycle.
    if (!v || v.get() == this || isDescendantOf(v.get())) return;
    ViewPtr keep = v;  // keeps it alive while it moves
    View* oldSuper = v->superview_;
    if (oldSuper) oldSuper->detachChild(v.get());
    // Clamped only after the detach, because taking the view out of this same parent shortens the
    // list.
    index = std::min(index, subviews_.size());
    subviews_.insert(subviews_.begin() + long(index), v);
    v->superview_ = this;
    if (v->window_ != window_) v->setWindowRecursive(window_);
    // A mere reorder within the same parent skips these notifications, though didAddSubview()
    // still runs. A view with its own tint is not told of a tint change, as its colour does not
    // depend on the parent.
    if (oldSuper != this) {
        if (!v->tint_) v->propagateTintChange();
        v->didMoveToSuperview();
    }
    didAddSubview(v.get());
    invalidate();
}

void View::addSubview(const ViewPtr& v) {
    if (!v) return;
    size_t n = subviews_.size();
    // With three children, re-adding the first uses index 2, which is the end once it has been
    // taken out.
    if (v->superview_ == this) n -= 1;  // it is taken out first
    insertSubview(v, n);
}

void View::insertSubviewAbove(const ViewPtr& v, const ViewPtr& sibling) {
    if (!v) return;
    // Detached before the search so that the index fits the shortened list: in A, B, C, moving A
    // above B finds B at 0 and inserts at 1, giving B, A, C. The superview pointer stays set, so
    // insertSubview() still sees a reorder.
    if (v->superview_ == this) detachChild(v.get());
    auto it = std::find(subviews_.begin(), subviews_.end(), sibling);
    insertSubview(v, it == subviews_.end() ? subviews_.size() : size_t(it - subviews_.begin()) + 1);
}

void View::insertSubviewBelow(const ViewPtr& v, const ViewPtr& sibling) {
    if (!v) return;
    if (v->superview_ == this) detachChild(v.get());
    auto it = std::find(subviews_.begin(), subviews_.end(), sibling);
    // An unknown sibling puts the view at the back, whereas insertSubviewAbove() puts it at the
    // front.
    insertSubview(v, it == subviews_.end() ? 0 : size_t(it - subviews_.begin()));
}

void View::bringSubviewToFront(const ViewPtr& v) {
    if (v && v->superview_ == this) addSubview(v);
}

void View::sendSubviewToBack(const ViewPtr& v) {
    if (v && v->superview_ == this) insertSubview(v, 0);
}

void removeView(const ViewPtr& v) {
    if (v) v->removeFromSuperview();
}

void View::removeFromSuperview() {
    View* s = superview_;
    if (!s) return;
    // The parent's list may hold the last reference, and the steps after the detach still use this
    // object.
    ViewPtr self = weak_from_this().lock();  // keeps this alive to the end
    s->detachChild(this);
    superview_ = nullptr;
    setWindowRecursive(nullptr);
    didMoveToSuperview();
    // Goes through the old parent, since this view no longer has a window to refresh.
    s->invalidate();
}

void View::removeAllSubviews() {
    // Iterates over a copy because each removal changes the list.
    auto copy = subviews_;
    for (auto& v : copy) v->removeFromSuperview();
}

// A view counts as its own descendant; insertSubview() and endEditing() depend on that.
bool View::isDescendantOf(const View* ancestor) const {
    for (const View* v = this; v; v = v->superview_) {
        if (v == ancestor) return true;
    }
    return false;
}

std::vector<ViewPtr> View::selfAndAncestors() {
    std::vector<ViewPtr> out;
    for (View* v = this; v; v = v->superview_) {
        // Holds strong references, nearest view first, and passes over a view that no shared
        // pointer owns.
        if (auto p = v->weak_from_this().lock()) out.push_back(std::move(p));
    }
    return out;
}

std::vector<ViewPtr> View::subviewsInDrawingOrder() const {
    std::vector<ViewPtr> out = subviews_;
    // The sort is stable, so views with equal z positions keep their order in the list.
    std::stable_sort(out.begin(), out.end(),
                     [](const ViewPtr& a, const ViewPtr& b) { return a->zPosition_ < b->zPosition_; });
    return out;
}

ViewPtr View::viewWithTag(int tag) {
    // The view itself is tested before its subviews, depth first, so the first match in that order
    // wins.
    if (tag_ == tag) return weak_from_this().lock();
    for (auto& s : subviews_) {
        if (auto v = s->viewWithTag(tag)) return v;
    }
    return nullptr;
}

Window* View::window() const {
    return window_;
}

View* View::rootView() {
    View* v = this;
    while (v->superview_) v = v->superview_;
    return v;
}

void View::setWindowRecursive(Window* w) {
    // Stops early on the assumption that a subtree shares one window. Otherwise subviews are
    // updated first, so when didMoveToWindow() runs here everything below already has the new
    // window.
    if (window_ == w) return;
    window_ = w;
    for (auto& s : subviews_) s->setWindowRecursive(w);
    didMoveToWindow();
}

// ---- appearance

void View::setHidden(bool h) {
    if (hidden_ == h) return;
    hidden_ = h;
    invalidate();
}

void View::setAlpha(double a) {
    alpha_ = std::clamp(a, 0.0, 1.0);
    invalidate();
}

void View::setBackgroundColor(const Color& c) {
    background_ = c;
    invalidate();
}

// The nearest tint set on the view or an ancestor wins, with system blue when none is set.
Color View::tintColor() const {
    for (const View* v = this; v; v = v->superview_) {
        if (v->tint_) return *v->tint_;
    }
    return Color::systemBlue();
}

void View::setTintColor(std::optional<Color> c) {
    tint_ = c;
    propagateTintChange();
    invalidate();
}

void View::propagateTintChange() {
    tintColorDidChange();
    for (auto& s : subviews_) {
        // A subview with its own tint shields its whole subtree from the change.
        if (!s->tint_) s->propagateTintChange();
    }
}

void View::setZPosition(double z) {
    zPosition_ = z;
    invalidate();
}

void View::setBorderWidth(double w) {
    borderWidth_ = w;
    invalidate();
}

void View::setBorderColor(const Color& c) {
    borderColor_ = c;
    invalidate();
}

void View::setCornerRadius(double r) {
    cornerRadius_ = r;
    invalidate();
}

void View::setClipsToBounds(bool c) {
    clips_ = c;
    invalidate();
}

void View::setContentMode(ContentMode m) {
    contentMode_ = m;
    invalidate();
}

// ---- interaction

bool View::pointInside(Point p) const {
    return bounds_.contains(p);
}

// The point is in this view's own coordinates. Front-most subviews are asked first, and the view
// itself is the answer when none of them accepts.
ViewPtr View::hitTest(Point p) {
    if (hidden_ || !userInteraction_ || alpha_ < 0.01) return nullptr;
    // Checked before the subviews, so a part of a subview that sticks out of its parent cannot be
    // hit, even when it is drawn.
    if (!pointInside(p)) return nullptr;
    auto order = subviewsInDrawingOrder();
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        auto& s = *it;
        AffineTransform m = s->transformToSuperview();
        // A transform such as a scale of zero has no inverse, so the point cannot be mapped into
        // that subview.
        if (!m.isInvertible()) continue;
        Point q = m.inverted().apply(p);
        if (auto hit = s->hitTest(q)) return hit;
    }
    return weak_from_this().lock();
}

// Chains the steps from the view up to the root. For a view without a parent the result is the
// identity.
static AffineTransform toWindow(const View* v) {
    AffineTransform m;
    for (const View* c = v; c; c = c->superview().get()) {
        if (!c->superview()) break;  // the root's own coordinates are the window's
        m = m.concat(c->transformToSuperview());
    }
    return m;
}

Point View::convertPointToView(Point p, const View* to) const {
    Point w = toWindow(this).apply(p);
    // A null view stands for the window here and in the other three conversions. Two views must
    // share a root for the result to mean anything.
    if (!to) return w;
    return toWindow(to).inverted().apply(w);
}

Point View::convertPointFromView(Point p, const View* from) const {
    Point w = from ? toWindow(from).apply(p) : p;
    return toWindow(this).inverted().apply(w);
}

Rect View::convertRectToView(const Rect& r, const View* to) const {
    AffineTransform m = toWindow(this);
    if (to) m = m.concat(toWindow(to).inverted());
    return m.applyToRect(r);
}

Rect View::convertRectFromView(const Rect& r, const View* from) const {
    AffineTransform m = from ? toWindow(from) : AffineTransform();
    m = m.concat(toWindow(this).inverted());
    return m.applyToRect(r);
}

// Touches that a responder does not override are passed up the chain, and dropped at its end.
void Responder::touchesBegan(const Touch& t) {
    if (auto* n = nextResponder()) n->touchesBegan(t);
}
void Responder::touchesMoved(const Touch& t) {
    if (auto* n = nextResponder()) n->touchesMoved(t);
}
void Responder::touchesEnded(const Touch& t) {
    if (auto* n = nextResponder()) n->touchesEnded(t);
}
void Responder::touchesCancelled(const Touch& t) {
    if (auto* n = nextResponder()) n->touchesCancelled(t);
}

bool View::isFirstResponder() const {
    return window_ && window_->firstResponder() == this;
}

bool View::becomeFirstResponder() {
    if (!canBecomeFirstResponder() || !window_) return false;
    return window_->makeFirstResponder(this);
}

bool View::resignFirstResponder() {
    if (window_ && window_->firstResponder() == this) window_->makeFirstResponder(nullptr);
    // True also when the view was not first responder, as there is nothing to give up.
    return true;
}

bool View::endEditing(bool force) {
    (void)force;
    if (!window_) return true;
    auto* fr = dynamic_cast<View*>(window_->firstResponder());
    // Calls the responder's own method so that an override can refuse, and its answer is returned.
    if (fr && fr->isDescendantOf(this)) return fr->resignFirstResponder();
    return true;
}

void View::addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& g) {
    if (!g) return;
    if (std::find(recognizers_.begin(), recognizers_.end(), g) != recognizers_.end()) return;
    // A recognizer belongs to one view at a time, so it leaves the old one before it joins this
    // one.
    if (auto old = g->view()) old->removeGestureRecognizer(g);
    recognizers_.push_back(g);
    g->attachTo(this);
}

void View::removeGestureRecognizer(const std::shared_ptr<GestureRecognizer>& g) {
    auto it = std::find(recognizers_.begin(), recognizers_.end(), g);
    if (it == recognizers_.end()) return;
    // Erasing may drop the last reference, or g may refer to the erased element itself, so a copy
    // keeps the recognizer alive for the detach.
    auto keep = *it;
    recognizers_.erase(it);
    keep->attachTo(nullptr);
}

Responder* View::nextResponder() const {
    // The controller comes before the superview, which gives it the first chance at events its
    // view did not handle.
    if (controller_) return controller_;
    if (superview_) return superview_;
    return nullptr;
}

// ---- drawing and layout

void View::invalidate() {
    if (window_) window_->setNeedsRefresh();
}

void View::setNeedsDisplay() {
    needsDisplay_ = true;
    invalidate();
}

void View::draw(Canvas&, const Rect&) {}

void View::setNeedsLayout() {
    needsLayout_ = true;
    invalidate();
}

void View::layoutIfNeeded() {
    if (needsLayout_) {
        // Cleared before the call, so a request made during layoutSubviews() is kept for the next
        // pass.
        needsLayout_ = false;
        layoutSubviews();
    }
    // Subviews are visited even when this view is clean, since they carry their own flags. The
    // copy guards against a layout that adds or removes views.
    auto copy = subviews_;
    for (auto& s : copy) s->layoutIfNeeded();
}

void View::sizeToFit() {
    Size s = sizeThatFits(Size(0, 0));
    Rect f = frame();
    // Keeps the top-left corner in place, so the centre moves when the size changes.
    setFrame(Rect(f.origin, s));
}

void View::animate(double duration, const std::function<void()>& animations,
                   std::function<void(bool)> completion) {
    animate(duration, 0, animations, std::move(completion));
}

// Nothing is interpolated: the changes are applied in one go after the delay, and the completion
// follows once the duration has passed. A delay of 0.2 and a duration of 0.3 seconds complete
// after about 0.5.
void View::animate(double duration, double delay, const std::function<void()>& animations,
                   std::function<void(bool)> completion) {
    // Captures copies, because the caller's function may be gone when a delayed start runs.
    auto finish = [animations, completion = std::move(completion), duration]() {
        if (animations) animations();
        if (completion) {
            if (duration <= 0) {
                // Queued even for a zero duration, so the completion does not run inside the call
                // that applies the changes.
                dispatch::mainAsync([completion] { completion(true); });
            } else {
                dispatch::mainAfter(duration, [completion] { completion(true); });
            }
        }
    };
    if (delay > 0) {
        dispatch::mainAfter(delay, finish);
    } else {
        finish();
    }
}

}  // namespace platform::ui
