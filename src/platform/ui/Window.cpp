/*
 * Keeps one view tree under a screen view and feeds it touches, pointer moves, wheel steps and
 * keys. A touch is hit-tested once in touchDown, and the view and recognisers found there receive
 * the moves and the end that follow. Recognisers call back into recognizerDidRecognize, which
 * fails their rivals and takes the touch away from the view. Presented controllers form a stack of
 * containers above the root view, and dismissing one takes down those above it too. Changes call
 * setNeedsRefresh, which merges requests until refreshIfNeeded lays out and, without a repaint
 * handler, draws into an offscreen image.
 */
#include "platform/ui/Window.h"

#include <algorithm>
#include <cmath>

#include "platform/dispatch/Context.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Gesture.h"
#include "platform/ui/QtSupport.h"
#include "platform/ui/ViewController.h"

namespace platform::ui {

void renderViewTree(View& v, Canvas& c);

namespace {
// The list is built on first use, so a window made during static initialisation finds it ready. It
// holds plain pointers in order of construction: the constructor adds each window and the
// destructor must take it out.
std::vector<Window*>& liveWindows() {
    static std::vector<Window*> w;
    return w;
}
}  // namespace

// State behind the public class. The touch fields are meaningful between touchDown and touchUp or
// touchCancel, while the last-up fields outlive a touch so the next one can count taps.
struct Window::Impl {
    Size size;
    ViewPtr screen;  // holds the root view, the presented containers and the input accessory
    std::shared_ptr<ViewController> rootVC;
    ViewPtr rootView;
    struct Presented {
        std::shared_ptr<ViewController> vc;
        ViewPtr container;
    };
    // A stack, bottom first: presentController pushes at the back, and dismissController pops from
    // the back down to the requested controller.
    std::vector<Presented> presented;
    ViewPtr accessory;

    // the touch in progress
    bool touching = false;
    // Chosen once at touch down and kept until the touch ends, so moves go to this view even when
    // the finger has left it.
    ViewPtr hitView;
    // True once a recogniser has taken the touch from the view. From then on the view gets no
    // further began, moved, ended or cancelled call for this touch.
    bool viewCancelled = false;
    // Ordered from the hit view outwards to its ancestors, so the inner recognisers see each touch
    // event first.
    std::vector<std::shared_ptr<GestureRecognizer>> active;
    Touch touch;
    // A negative value means that no touch has ended yet, so the first touch cannot count as a
    // repeat.
    double lastUpTime = -1;
    Point lastUpPoint;
    int tapCount = 0;

    // Weak, so being first responder does not keep a view alive. When the view is gone, lock()
    // gives null and the window simply has no first responder.
    WeakViewPtr firstResponder;
    bool refreshScheduled = false;
    int refreshCount = 0;
    std::function<void()> repaint;
    // Ended first when the window goes: a refresh it posted does nothing then.
    dispatch::Context context;
    // Target of the refresh without a repaint handler, kept between refreshes so that it is
    // allocated again only when the size differs.
    QImage scratch;
};

Window::Window(Size s) : impl_(std::make_unique<Impl>()) {
    impl_->size = s;
    impl_->screen = std::make_shared<View>(Rect(Point(), s));
    impl_->screen->setBackgroundColor(Color::black());
    impl_->screen->setWindowRecursive(this);
    liveWindows().push_back(this);
}

Window::~Window() {
    // The order matters. Posted refreshes are ended before anything else, the presented
    // controllers get their disappear calls while the screen still exists, and the views lose
    // their window pointer before the tree is taken apart, so a view that outlives the window does
    // not point to it.
    impl_->context.end();
    std::erase(liveWindows(), this);
    dismissAllPresented();
    impl_->active.clear();
    impl_->screen->setWindowRecursive(nullptr);
    impl_->screen->removeAllSubviews();
}

Window* Window::mainWindow() {
    // The oldest window still alive. When it is destroyed, the next one constructed takes its
    // place.
    return liveWindows().empty() ? nullptr : liveWindows().front();
}

Size Window::size() const {
    return impl_->size;
}

int Window::interfaceOrientation() const {
    return impl_->size.height >= impl_->size.width ? 1 : 3;
}

void Window::setRootViewController(std::shared_ptr<ViewController> vc) {
    impl_->rootVC = std::move(vc);
    // A null controller leads to a null view, which makes setRootView clear the window's content.
    ViewPtr v = impl_->rootVC ? impl_->rootVC->view() : nullptr;
    if (v) v->setFrame(bounds());  // the root controller's view fills the window
    setRootView(v);
}

const std::shared_ptr<ViewController>& Window::rootViewController() const {
    return impl_->rootVC;
}

void Window::setRootView(ViewPtr v) {
    if (impl_->rootView) impl_->rootView->removeFromSuperview();
    impl_->rootView = std::move(v);
    if (impl_->rootView) {
        // Index 0 puts the root view beneath the presented containers and the accessory, so
        // changing the root does not cover them.
        impl_->screen->insertSubview(impl_->rootView, 0);
    }
    setNeedsRefresh();
}

ViewPtr Window::rootView() const {
    return impl_->rootView;
}

// Resizes the window in a fixed order. The controller hears of the new size while size() still
// gives the old one, and the blocks it registers in the coordinator run after the root and the
// presented views have been resized. Asking for the current size does nothing, so no callback
// runs.
void Window::transitionToSize(Size newSize) {
    if (newSize == impl_->size) return;
    TransitionCoordinator co;
    if (impl_->rootVC) impl_->rootVC->viewWillTransitionToSize(newSize, co);
    impl_->size = newSize;
    impl_->screen->setFrame(Rect(Point(), newSize));
    if (impl_->rootView && impl_->rootVC) impl_->rootView->setFrame(Rect(Point(), newSize));
    for (auto& p : presentedViewControllers()) (void)p;
    // Works on a copy, because layoutForPresentation runs controller code that could present or
    // dismiss and so change the list under the loop.
    auto pres = impl_->presented;
    for (auto& p : pres) {
        p.container->setFrame(Rect(Point(), newSize));
        p.vc->layoutForPresentation(*p.container);
    }
    for (auto& a : co.alongside_) a();
    for (auto& c : co.completions_) c();
    setNeedsRefresh();
}

// ---------------------------------------------------------------- presentation

void Window::presentController(const std::shared_ptr<ViewController>& vc, ViewController* presenter) {
    // Each presented controller gets its own container the size of the whole window. The
    // controller is linked to the window and pushed on the stack before its appear calls, so code
    // run from them already finds it as the top one.
    auto container = std::make_shared<View>(Rect(Point(), impl_->size));
    container->setAccessibilityIdentifier("presentation");
    vc->presentedInWindow_ = this;
    vc->presenting_ = presenter;
    impl_->presented.push_back({vc, container});
    vc->view();
    vc->viewWillAppear(false);
    // With an input accessory on screen, the container goes directly beneath it, so the bar stays
    // reachable above the new content.
    if (impl_->accessory && impl_->accessory->superview() == impl_->screen) {
        impl_->screen->insertSubviewBelow(container, impl_->accessory);
    } else {
        impl_->screen->addSubview(container);
    }
    vc->layoutForPresentation(*container);
    vc->viewDidAppear(false);
    setNeedsRefresh();
}

// Takes down the given controller and everything presented after it, topmost first. With A, B and
// C presented, dismissing B removes C and then B, and A stays. A controller that is not in the
// list is ignored.
void Window::dismissController(ViewController* vc) {
    auto& pres = impl_->presented;
    auto it =
        std::find_if(pres.begin(), pres.end(), [&](const Impl::Presented& p) { return p.vc.get() == vc; });
    if (it == pres.end()) return;
    size_t from = size_t(it - pres.begin());
    while (pres.size() > from) {
        // The copy keeps controller and container alive after pop_back, and the list is already
        // shorter when the disappear calls run.
        Impl::Presented p = pres.back();
        pres.pop_back();
        p.vc->viewWillDisappear(false);
        // This must come before the container is removed: firstResponder() gives null for a view
        // that has left the window, so its text editing would not be ended and its accessory would
        // stay on screen.
        if (auto* fr = dynamic_cast<View*>(firstResponder()); fr && fr->isDescendantOf(p.container.get())) {
            makeFirstResponder(nullptr);
        }
        p.container->removeFromSuperview();
        p.vc->view()->removeFromSuperview();
        p.vc->presentedInWindow_ = nullptr;
        p.vc->presenting_ = nullptr;
        p.vc->viewDidDisappear(false);
    }
    setNeedsRefresh();
}

std::vector<std::shared_ptr<ViewController>> Window::presentedViewControllers() const {
    std::vector<std::shared_ptr<ViewController>> out;
    for (auto& p : impl_->presented) out.push_back(p.vc);
    return out;
}

std::shared_ptr<ViewController> Window::topPresentedViewController() const {
    return impl_->presented.empty() ? nullptr : impl_->presented.back().vc;
}

void Window::dismissAllPresented() {
    if (impl_->presented.empty()) return;
    // Dismissing the bottom one brings down the whole stack, as dismissController works from the
    // top down to it.
    dismissController(impl_->presented.front().vc.get());
}

// ---------------------------------------------------------------- touches

static bool isSliderLike(View* v) {
    // These two controls follow a drag themselves, so touchDown leaves the recognisers of their
    // ancestors out of the touch.
    return dynamic_cast<Slider*>(v) || dynamic_cast<Switch*>(v);
}

void Window::touchDown(Point p) {
    auto& I = *impl_;
    // One touch at a time: a second press before the first is lifted or cancelled is ignored.
    if (I.touching) return;
    double now = dispatch::mainNow();
    // A press counts as a repeat within 0.35 seconds and 30 points of the last lift. Lifted at
    // 10.0 and pressed again at 10.2 five points away, the count goes from 1 to 2; pressed at
    // 10.4, it starts again at 1.
    bool repeat = I.lastUpTime >= 0 && now - I.lastUpTime < 0.35 &&
                  std::hypot(p.x - I.lastUpPoint.x, p.y - I.lastUpPoint.y) < 30;
    I.tapCount = repeat ? I.tapCount + 1 : 1;
    I.touching = true;
    I.viewCancelled = false;
    I.touch = Touch{p, p, I.tapCount, now};
    I.hitView = I.screen->hitTest(p);
    I.active.clear();
    View* hit = I.hitView.get();
    bool hitIsControl = dynamic_cast<Control*>(hit) != nullptr;
    // Collects recognisers from the hit view up to the screen. Those on the hit view itself pass
    // both control checks, since these concern ancestors alone.
    for (View* v = hit; v; v = v->superview().get()) {
        for (auto& g : v->gestureRecognizers()) {
            if (!g->isEnabled() || g->isHover()) continue;
            if (v != hit && hitIsControl && g->isTap()) continue;  // controls keep their taps
            if (v != hit && isSliderLike(hit)) continue;           // and sliders their drags
            I.active.push_back(g);
        }
    }
    // These strong references hold the hit view and its ancestors through the callbacks, which may
    // remove views from the tree or end the touch. The other touch methods do the same.
    auto keepHit = I.hitView;
    const auto keepTree = keepHit ? keepHit->selfAndAncestors() : std::vector<ViewPtr>{};
    // A copy, because a callback can lead to touchCancel, which clears the active list.
    auto recs = I.active;
    for (auto& g : recs) {
        // A finished recogniser, or one that code set to Began without a
        // touch (the volume-button shutter), starts afresh with a new touch.
        bool heldByCode =
            (g->state() == GestureState::Began || g->state() == GestureState::Changed) && !g->touching_;
        if (g->isFinished() || heldByCode) g->reset();
        g->touchBegan(I.touch);
    }
    // A recogniser may already have recognised in touchBegan above and cancelled the view, in
    // which case the view never hears of this touch.
    if (keepHit && !I.viewCancelled) keepHit->touchesBegan(I.touch);
}

void Window::touchMove(Point p) {
    auto& I = *impl_;
    if (!I.touching) return;
    I.touch.previousLocationInWindow = I.touch.locationInWindow;
    I.touch.locationInWindow = p;
    I.touch.timestamp = dispatch::mainNow();
    auto keepHit = I.hitView;
    const auto keepTree = keepHit ? keepHit->selfAndAncestors() : std::vector<ViewPtr>{};
    auto recs = I.active;
    for (auto& g : recs) {
        // Finished recognisers take no more moves, and one whose view is gone is passed over.
        if (!g->isFinished() && g->view()) g->touchMoved(I.touch);
    }
    if (keepHit && !I.viewCancelled) keepHit->touchesMoved(I.touch);
}

void Window::touchUp(Point p) {
    auto& I = *impl_;
    if (!I.touching) return;
    I.touch.previousLocationInWindow = I.touch.locationInWindow;
    I.touch.locationInWindow = p;
    I.touch.timestamp = dispatch::mainNow();
    // Cleared before the callbacks run, so isTouching() is already false in them and a nested
    // touchUp or touchCancel returns at once.
    I.touching = false;
    // Time and place of the lift feed the tap count of the next touchDown. touchCancel leaves them
    // unchanged.
    I.lastUpTime = I.touch.timestamp;
    I.lastUpPoint = p;
    auto keepHit = I.hitView;
    const auto keepTree = keepHit ? keepHit->selfAndAncestors() : std::vector<ViewPtr>{};
    auto recs = I.active;
    for (auto& g : recs) {
        if (!g->view()) continue;
        // One that finished during the touch, recognised or failed, is made ready for the next
        // touch without being told of this end.
        if (g->isFinished()) {
            g->touching_ = false;
            g->reset();
            continue;
        }
        g->touchEnded(I.touch);
        if (g->isFinished()) g->reset();
    }
    if (keepHit && !I.viewCancelled) keepHit->touchesEnded(I.touch);
    I.active.clear();
    I.hitView.reset();
}

// Ends the touch without a lift. Recognisers are cancelled first, then the view, unless a
// recogniser had already taken the touch from it.
void Window::touchCancel() {
    auto& I = *impl_;
    if (!I.touching) return;
    I.touching = false;
    auto keepHit = I.hitView;
    const auto keepTree = keepHit ? keepHit->selfAndAncestors() : std::vector<ViewPtr>{};
    auto recs = I.active;
    for (auto& g : recs) {
        if (g->view()) g->touchCancelled(I.touch);
        if (g->isFinished()) g->reset();
    }
    if (keepHit && !I.viewCancelled) keepHit->touchesCancelled(I.touch);
    I.active.clear();
    I.hitView.reset();
}

bool Window::isTouching() const {
    return impl_->touching;
}

// Called when a recogniser has recognised. Others in the touch that are still undecided fail,
// unless one of the two allows both together; those that have already begun carry on.
void Window::recognizerDidRecognize(GestureRecognizer* g) {
    auto& I = *impl_;
    if (!g || g->isHover()) return;
    auto recs = I.active;
    for (auto& o : recs) {
        if (o.get() == g || o->state() != GestureState::Possible || o->isHover()) continue;
        bool together = (g->shouldRecognizeSimultaneously && g->shouldRecognizeSimultaneously(*g, *o)) ||
                        (o->shouldRecognizeSimultaneously && o->shouldRecognizeSimultaneously(*o, *g));
        if (together) continue;
        // Cleared before the transition, so a recognition the loser was waiting to make is not
        // left pending.
        o->pendingRecognition_ = false;
        o->transition(GestureState::Failed);
    }
    // A recogniser outside the current touch, such as one started by code, must not take the touch
    // away from the view.
    bool involved = std::any_of(recs.begin(), recs.end(), [&](auto& r) { return r.get() == g; });
    if (involved && g->cancelsTouchesInView() && I.hitView && !I.viewCancelled) {
        // Set before the call, so a second recognition during touchesCancelled does not cancel the
        // view again.
        I.viewCancelled = true;
        auto keepHit = I.hitView;
        const auto keepTree = keepHit->selfAndAncestors();
        keepHit->touchesCancelled(I.touch);
    }
}

// ---------------------------------------------------------------- pointer, wheel, keys

static void collectHover(View* v, std::vector<std::pair<View*, std::shared_ptr<GestureRecognizer>>>& out) {
    // Walks hidden views as well: their recognisers must still be told that the pointer is not
    // inside.
    for (auto& g : v->gestureRecognizers()) {
        if (g->isHover() && g->isEnabled()) out.push_back({v, g});
    }
    for (auto& s : v->subviews()) collectHover(s.get(), out);
}

// Hidden or nearly transparent at any level, up to the top of the tree, counts as not visible. An
// opaque button in a panel of alpha 0 is not.
static bool visibleInTree(View* v) {
    for (View* c = v; c; c = c->superview().get()) {
        if (c->isHidden() || c->alpha() < 0.01) return false;
    }
    return true;
}

void Window::hoverMove(Point p) {
    std::vector<std::pair<View*, std::shared_ptr<GestureRecognizer>>> hs;
    collectHover(impl_->screen.get(), hs);
    for (auto& [v, g] : hs) {
        // Visibility is tested first, so hiding a view under a resting pointer gives inside as
        // false on the next move.
        bool inside = visibleInTree(v) && v->pointInside(v->convertPointFromView(p, nullptr));
        g->hover(p, inside);
    }
}

void Window::hoverLeave() {
    std::vector<std::pair<View*, std::shared_ptr<GestureRecognizer>>> hs;
    collectHover(impl_->screen.get(), hs);
    // A point far outside any view together with false ends the hover of every enabled hover
    // recogniser.
    for (auto& [v, g] : hs) g->hover(Point(-1e9, -1e9), false);
}

void Window::pinch(double factor, Point p) {
    ViewPtr hit = impl_->screen->hitTest(p);
    for (View* v = hit.get(); v; v = v->superview().get()) {
        // A copy, so a pinch handler may add or remove recognisers on this view. The event goes to
        // each enabled pinch recogniser on the path, not just the innermost.
        auto gs = v->gestureRecognizers();
        for (auto& g : gs) {
            if (g->isEnabled() && dynamic_cast<PinchGestureRecognizer*>(g.get())) g->pinch(factor, p);
        }
    }
}

// The innermost enabled scroll view with room to scroll takes the wheel. One whose content fits in
// both directions is passed over, so an outer list still scrolls when the pointer is on a small
// inner one.
void Window::wheel(Point p, Point delta) {
    ViewPtr hit = impl_->screen->hitTest(p);
    for (View* v = hit.get(); v; v = v->superview().get()) {
        auto* sv = dynamic_cast<ScrollView*>(v);
        if (!sv || !sv->isScrollEnabled()) continue;
        Point m = sv->maximumContentOffset();
        if (m.x <= 0 && m.y <= 0) continue;
        sv->scrollByWheel(delta);
        return;
    }
}

// The first responder comes first, then the topmost presented controller, the root controller and
// a bare root view. The result is null when there is none of these, and the key then counts as not
// handled.
static Responder* keyTarget(Window::Impl& I, Window& w) {
    if (auto* fr = w.firstResponder()) return fr;
    if (!I.presented.empty()) return I.presented.back().vc.get();
    if (I.rootVC) return I.rootVC.get();
    return I.rootView.get();
}

bool Window::keyDown(const KeyPress& k) {
    Responder* r = keyTarget(*impl_, *this);
    return r ? r->pressesBegan(k) : false;
}

bool Window::keyUp(const KeyPress& k) {
    Responder* r = keyTarget(*impl_, *this);
    return r ? r->pressesEnded(k) : false;
}

void Window::volumeButton(int direction) {
    if (onVolumeButton) onVolumeButton(direction);
}

Responder* Window::firstResponder() const {
    auto v = impl_->firstResponder.lock();
    // A view moved out of this window no longer counts, even if something else keeps it alive.
    if (v && v->window() != this) return nullptr;
    return v.get();
}

bool Window::makeFirstResponder(View* v) {
    auto& I = *impl_;
    auto old = I.firstResponder.lock();
    if (old.get() == v) return true;
    // Cleared before the old field is told that editing ended, so a firstResponder() call from
    // there no longer finds it.
    I.firstResponder.reset();
    if (I.accessory) {
        I.accessory->removeFromSuperview();
        I.accessory.reset();
    }
    if (auto* tf = dynamic_cast<TextField*>(old.get())) tf->editingEnded();
    if (v) {
        I.firstResponder = v->weak_from_this();
        if (auto* tf = dynamic_cast<TextField*>(v); tf && tf->inputAccessoryView()) {
            I.accessory = tf->inputAccessoryView();
            Size s = I.accessory->bounds().size;
            // An accessory without a height gets 44 points. In a window 800 high its frame then
            // starts at 756 and reaches the bottom edge.
            double h = s.height > 0 ? s.height : 44;
            I.accessory->setFrame(Rect(0, I.size.height - h, I.size.width, h));
            I.accessory->setNeedsLayout();
            // Keep the bar's buttons at its edges whatever its width.
            const auto& subs = I.accessory->subviews();
            if (subs.size() == 2) {
                // With exactly two subviews, the second is moved to 8 points from the right edge:
                // 60 wide in a window of 375, it starts at 307.
                Rect f = subs[1]->frame();
                subs[1]->setFrame(Rect(I.size.width - f.width() - 8, f.y(), f.width(), f.height()));
            }
            I.screen->addSubview(I.accessory);
        }
    }
    setNeedsRefresh();
    return true;
}

// ---------------------------------------------------------------- refresh

void Window::setRepaintHandler(std::function<void()> h) {
    impl_->repaint = std::move(h);
}

void Window::setNeedsRefresh() {
    auto& I = *impl_;
    // The flag stays set until refreshIfNeeded clears it, so ten changes in a row cause one
    // repaint call or one posted refresh.
    if (I.refreshScheduled) return;
    I.refreshScheduled = true;
    if (I.repaint) {
        I.repaint();
        return;
    }
    I.context.post([this] { refreshIfNeeded(); });
}

bool Window::needsRefresh() const {
    return impl_->refreshScheduled;
}

void Window::refreshIfNeeded() {
    auto& I = *impl_;
    if (!I.refreshScheduled) return;
    // Layout first: what it changes is drawn in this refresh, not the next.
    I.screen->layoutIfNeeded();
    // Cleared after the layout, so requests made by the layout itself find the flag set and fall
    // into this refresh.
    I.refreshScheduled = false;
    I.refreshCount += 1;
    if (I.repaint) return;  // the native window paints through render()
    ensureGui();
    if (I.scratch.size() != QSize(int(I.size.width), int(I.size.height))) {
        I.scratch = QImage(std::max(1, int(I.size.width)), std::max(1, int(I.size.height)),
                           QImage::Format_ARGB32_Premultiplied);
    }
    // The image still holds the previous refresh, so it is blackened before drawing.
    I.scratch.fill(Qt::black);
    QPainter p(&I.scratch);
    PainterCanvas c(p);
    renderViewTree(*I.screen, c);
}

int Window::refreshCount() const {
    return impl_->refreshCount;
}

Image Window::snapshot(double scale) {
    return renderToImage(*impl_->screen, scale);
}

void Window::render(Canvas& c) {
    // Lays out by itself, since a caller may draw without refreshIfNeeded. It leaves the pending
    // flag and the refresh count alone.
    impl_->screen->layoutIfNeeded();
    renderViewTree(*impl_->screen, c);
}

}  // namespace platform::ui
