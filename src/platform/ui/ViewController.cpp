/*
 * Links controllers to their views, parents and windows, and builds the alert panel as an ordinary
 * view tree. Root views are made on first use, and presenting or dismissing is handed to the
 * Window, whose list of presented controllers is searched to learn who presented whom. For alerts,
 * setters store their value and call relayout(), which does nothing until the panel exists; after
 * that it measures into a PanelLayout, places texts, rebuilds the action buttons, sizes the panel
 * and positions it in its container. A tap on an action travels from its button through
 * triggerAction(), which dismisses first and runs the handler afterwards.
 */
#include "platform/ui/ViewController.h"

#include <algorithm>

#include "platform/ui/Canvas.h"
#include "platform/ui/Window.h"

namespace platform::ui {

ViewController::ViewController() = default;

ViewController::~ViewController() {
    // The view can outlive its controller and may since have been given to another one, so the raw
    // back link is cleared only while it still names this controller. Children held elsewhere lose
    // their parent link for the same reason: it does not own.
    if (view_ && view_->controller_ == this) view_->controller_ = nullptr;
    for (auto& c : children_) c->parent_ = nullptr;
}

// The first call runs loadView(), falls back to an empty view if an override set none, and then
// runs viewDidLoad(). A view installed beforehand with setView() skips all of this, viewDidLoad()
// included.
const ViewPtr& ViewController::view() {
    if (!view_) {
        loadView();
        if (!view_) setView(std::make_shared<View>());
        viewDidLoad();
    }
    return view_;
}

// Keeps the link between controller and view in step on both sides. A view taken from another
// controller now points here while that controller still holds it, hence the ownership test before
// a back link is cleared.
void ViewController::setView(ViewPtr v) {
    if (view_ && view_->controller_ == this) view_->controller_ = nullptr;
    view_ = std::move(v);
    if (view_) view_->controller_ = this;
}

void ViewController::loadView() {
    Window* w = Window::mainWindow();
    // Without a main window the root view starts at size 0 by 0 and gets its size from a later
    // setFrame().
    Size s = w ? w->size() : Size(0, 0);
    setView(std::make_shared<View>(Rect(Point(), s)));
}

void ViewController::viewWillTransitionToSize(Size size, TransitionCoordinator& c) {
    // Iterates over a copy, so a child whose override adds or removes controllers cannot
    // invalidate the loop, and each child stays alive while it is called.
    auto kids = children_;
    for (auto& k : kids) k->viewWillTransitionToSize(size, c);
}

// Looks from the most direct link to the least: the window presenting this controller, the window
// its view is in, then the parent's answer. It reads view_ rather than view(), so asking for the
// window never loads a view.
Window* ViewController::window() const {
    if (presentedInWindow_) return presentedInWindow_;
    if (view_ && view_->window()) return view_->window();
    if (parent_) return parent_->window();
    return nullptr;
}

// The root view hands events to its controller, so the controller continues at that view's
// superview; going back to the view would loop. With no superview, the chain goes on to the
// presenter.
Responder* ViewController::nextResponder() const {
    if (view_) {
        if (auto s = view_->superview()) return s.get();
    }
    if (presenting_) return presenting_;
    return nullptr;
}

void ViewController::presentViewController(std::shared_ptr<ViewController> vc, bool,
                                           std::function<void()> completion) {
    // A controller can be presented once at a time. On this and the other early returns the
    // completion does not run.
    if (!vc || vc.get() == this || vc->isPresented()) return;
    Window* w = window();
    if (!w) w = Window::mainWindow();
    if (!w) return;
    // Present over the topmost controller this one (indirectly) presents.
    ViewController* presenter = this;
    // If A presented B and B presented C, a further call on A climbs to C and makes C the
    // presenter, so the chain stays a single line.
    for (auto p = presentedViewController(); p; p = p->presentedViewController()) presenter = p.get();
    w->presentController(vc, presenter);
    if (completion) completion();
}

std::shared_ptr<ViewController> ViewController::presentedViewController() const {
    Window* w = window();
    if (!w) return nullptr;
    for (auto& p : w->presentedViewControllers()) {
        if (p->presenting_ == this) return p;
    }
    return nullptr;
}

// What this controller presented takes precedence over the controller itself: with A, B and C
// stacked, B dismisses C, while C, with nothing above it, dismisses itself. The completion is
// skipped when there is no target.
void ViewController::dismissViewControllerAnimated(bool, std::function<void()> completion) {
    Window* w = window();
    if (!w) return;
    ViewController* target = nullptr;
    if (auto p = presentedViewController())
        target = p.get();
    else if (presentedInWindow_)
        target = this;
    if (!target) return;  // nothing shown: a no-op
    // Dismissal may release the last other owner of this controller, so it is held until the call
    // returns. weak_from_this().lock() gives null instead of throwing when no shared_ptr owns the
    // object.
    auto keep = weak_from_this().lock();
    w->dismissController(target);
    if (completion) completion();
}

// Adding a child already held here changes nothing, and a child of another parent leaves that one
// first, so it sees didMove(nullptr) before willMove(this). As in UIKit, didMove for the new
// parent is left to the caller, and the child's view is not added to any view.
void ViewController::addChildViewController(const std::shared_ptr<ViewController>& child) {
    if (!child || child.get() == this) return;
    if (child->parent_ == this) return;
    if (child->parent_) child->removeFromParentViewController();
    child->willMoveToParentViewController(this);
    children_.push_back(child);
    child->parent_ = this;
}

void ViewController::removeFromParentViewController() {
    if (!parent_) return;
    // The parent's list may hold the last strong pointer; without this one the erase could destroy
    // the object before the hook below runs. parent_ is cleared first, so the hook already sees a
    // controller without a parent.
    auto keep = weak_from_this().lock();
    ViewController* p = parent_;
    parent_ = nullptr;
    std::erase_if(p->children_, [&](const std::shared_ptr<ViewController>& c) { return c.get() == this; });
    didMoveToParentViewController(nullptr);
}

void ViewController::layoutForPresentation(View& container) {
    const ViewPtr& v = view();
    v->setFrame(container.bounds());
    if (v->superview().get() != &container) container.addSubview(v);
}

// ---------------------------------------------------------------- alerts

AlertAction::AlertAction(std::string title, AlertActionStyle style, Handler h)
    : title_(std::move(title)), style_(style), handler_(std::move(h)) {}

AlertController::AlertController(std::string title, std::string message, AlertControllerStyle style)
    : title_(std::move(title)), message_(std::move(message)), style_(style) {}

void AlertController::setTitle(std::string t) {
    // Only the text is replaced; a font or colour given through setAttributedTitle() stays in
    // force. The message setter works alike.
    title_.text = std::move(t);
    relayout();
}
void AlertController::setMessage(std::string m) {
    message_.text = std::move(m);
    relayout();
}
void AlertController::setAttributedTitle(const AttributedString& s) {
    title_ = s;
    relayout();
}
void AlertController::setAttributedMessage(const AttributedString& s) {
    message_ = s;
    relayout();
}
void AlertController::addAction(const std::shared_ptr<AlertAction>& a) {
    if (!a) return;
    actions_.push_back(a);
    relayout();
}
void AlertController::setMaximumHeight(double h) {
    // Negative limits become 0, which measurePanel() reads as no limit.
    maxHeight_ = std::max(0.0, h);
    relayout();
}
void AlertController::setPanelWidth(double w) {
    // The floor of 100 leaves 68 points for text after the 16 point padding on both sides.
    width_ = std::max(100.0, w);
    relayout();
}

ViewPtr AlertController::backgroundView() {
    view();
    return background_;
}

// Relies on buttons_ and actions_ sharing indices, which layoutActions() keeps by adding one
// button per action in order. With duplicate titles the first wins. The returned button is
// replaced at the next relayout, so do not keep it across changes.
std::shared_ptr<Button> AlertController::buttonForAction(const std::string& title) {
    view();
    for (size_t i = 0; i < actions_.size() && i < buttons_.size(); ++i) {
        if (actions_[i]->title() == title) return buttons_[i];
    }
    return nullptr;
}

// A disabled action neither dismisses nor runs. Dismissing before the handler lets the handler
// present another controller once this alert is down; both the alert and the action are held
// because the dismissal may drop their other owners.
void AlertController::triggerAction(const std::shared_ptr<AlertAction>& a) {
    if (!a || !a->isEnabled()) return;
    auto keep = weak_from_this().lock();
    auto keepAction = a;
    dismissViewControllerAnimated(false);
    keepAction->invoke();
}

namespace {

// The room kept on each side of an action's title.
constexpr double kActionTitleInset = 8;

// The layer under an alert's background, as the platform's blurred backdrop: opaque, so a
// background styled with a translucent colour still hides what lies behind the alert. It
// follows the rounded corners of the background it carries.
class AlertBackdrop : public View {
  public:
    void draw(Canvas& c, const Rect& r) override {
        double radius = 14;
        // The first subview is the alert's background, so a corner radius set on it by the
        // application is picked up at the next draw; 14 serves only while there is no subview.
        if (!subviews().empty()) radius = subviews()[0]->cornerRadius();
        c.fillRoundedRect(r, radius, Color::rgb255(242, 242, 247, 1.0));
    }
};

}  // namespace

void AlertController::loadView() {
    // The height of 100 is provisional; the relayout() at the end replaces it.
    auto panel = std::make_shared<View>(Rect(0, 0, width_, 100));
    panel->setTintColor(Color::systemBlue());
    panel->setAccessibilityIdentifier("alert");
    canvas_ = std::make_shared<View>();
    backdrop_ = std::make_shared<AlertBackdrop>();
    background_ = std::make_shared<View>();
    background_->setBackgroundColor(Color::rgb255(242, 242, 247, 0.97));
    background_->setCornerRadius(14);
    background_->setClipsToBounds(true);
    content_ = std::make_shared<View>();
    titleLabel_ = std::make_shared<Label>();
    messageLabel_ = std::make_shared<Label>();
    messageClip_ = std::make_shared<View>();
    messageClip_->setClipsToBounds(true);
    for (auto& l : {titleLabel_, messageLabel_}) {
        l->setNumberOfLines(0);
        l->setTextAlignment(TextAlignment::Center);
    }
    content_->addSubview(titleLabel_);
    content_->addSubview(messageClip_);
    messageClip_->addSubview(messageLabel_);
    // The order of these additions is a contract: callers reach the canvas, backdrop, background
    // and content by index. The content is a sibling of the backdrop, not a child of the
    // background, so the background's clipping does not cut it.
    panel->addSubview(canvas_);
    canvas_->addSubview(backdrop_);
    backdrop_->addSubview(background_);
    canvas_->addSubview(content_);
    // Must come before relayout(), which returns at once while no view is set.
    setView(panel);
    relayout();
}

// Two actions sit side by side only while both titles fit their half; otherwise they are
// stacked, each the alert's width, so no title is cut.
bool AlertController::actionsFitSideBySide() const {
    if (actions_.size() != 2 || style_ != AlertControllerStyle::Alert) return false;
    for (const auto& a : actions_) {
        const Font f =
            a->style() == AlertActionStyle::Cancel ? Font::boldSystemFont(17) : Font::systemFont(17);
        // At the default width of 270 each title may take 135 - 16 = 119 points. The fonts must
        // match those in makeActionButton(), or the measured width would not be the drawn one.
        if (measureText(a->title(), f).width > width_ / 2 - 2 * kActionTitleInset) return false;
    }
    return true;
}

// Where the parts of the panel go: the text's heights and the actions' block,
// with the panel's height after the height constraint and the screen have had
// their say.
struct AlertController::PanelLayout {
    double width = 0, padX = 16, textW = 0;
    bool hasTitle = false, hasMessage = false;
    Font titleFont, messageFont;
    double titleH = 0, messageH = 0, fullMessageH = 0;
    double textTop = 0, gap = 0, textBottom = 0;
    bool sideBySide = false;
    double actionsH = 0, visibleActionsH = 0;
    double total = 0;
};

// Computes sizes only and touches no view. A null container means the panel is not in a superview
// yet, so the screen limit is left out.
AlertController::PanelLayout AlertController::measurePanel(const View* container) const {
    PanelLayout l;
    l.width = width_;
    l.textW = l.width - 2 * l.padX;
    l.hasTitle = !title_.text.empty();
    l.hasMessage = !message_.text.empty();
    l.titleFont = title_.font.value_or(Font::boldSystemFont(17));
    l.messageFont = message_.font.value_or(Font::systemFont(13));
    l.titleH = l.hasTitle ? measureText(title_.text, l.titleFont, l.textW, 0).height : 0;
    l.messageH = l.hasMessage ? measureText(message_.text, l.messageFont, l.textW, 0).height : 0;
    l.textTop = (l.hasTitle || l.hasMessage) ? 20 : 0;
    l.gap = l.hasTitle && l.hasMessage ? 4 : 0;
    l.textBottom = (l.hasTitle || l.hasMessage) ? 20 : 0;

    l.sideBySide = actionsFitSideBySide();
    l.actionsH = actions_.empty() ? 0 : (l.sideBySide ? 44 : 44.0 * double(actions_.size()));
    l.total = l.textTop + l.titleH + l.gap + l.messageH + l.textBottom + l.actionsH;
    l.fullMessageH = l.messageH;
    // With a title of 20, a message of 100 and one 44 point row, the total is 20+20+4+100+20+44 =
    // 208. A limit of 150 takes 58 off the message, leaving 42; fullMessageH keeps the 100 for the
    // label inside the clip.
    if (maxHeight_ > 0 && l.total > maxHeight_) {
        // The height constraint wins: the message area gives way.
        double over = l.total - maxHeight_;
        l.messageH = std::max(0.0, l.messageH - over);
        l.total = maxHeight_;
    }
    // Taller than the screen: the action list scrolls (at least one action stays visible).
    l.visibleActionsH = l.actionsH;
    // In a container 400 high, 360 is available. Ten stacked actions (440) under 60 points of text
    // total 500, so 140 is cut: 300 points of actions stay visible and the panel is 360 high. The
    // cut never exceeds actionsH - 44.
    if (container && !l.sideBySide && l.actionsH > 44) {
        const double avail = container->bounds().height() - 40;
        if (avail > 0 && l.total > avail) {
            const double cut = std::min(l.total - avail, l.actionsH - 44);
            l.visibleActionsH = l.actionsH - cut;
            l.total -= cut;
        }
    }
    return l;
}

void AlertController::layoutTexts(const PanelLayout& l) {
    double y = l.textTop;
    titleLabel_->setHidden(!l.hasTitle);
    titleLabel_->setText(title_.text);
    titleLabel_->setFont(l.titleFont);
    titleLabel_->setTextColor(title_.color.value_or(Color::black()));
    titleLabel_->setFrame(Rect(l.padX, y, l.textW, l.titleH));
    y += l.titleH + l.gap;
    messageClip_->setHidden(!l.hasMessage);
    messageClip_->setFrame(Rect(l.padX, y, l.textW, l.messageH));
    messageLabel_->setHidden(!l.hasMessage);
    messageLabel_->setText(message_.text);
    messageLabel_->setFont(l.messageFont);
    messageLabel_->setTextColor(message_.color.value_or(Color::black()));
    // Placed in the clip view's coordinates at the uncut height, so a shortened clip hides the
    // lower lines without the text being laid out anew.
    messageLabel_->setFrame(Rect(0, 0, l.textW, l.fullMessageH));
}

// actionsTop is read and written: it comes in as the block's top within the content, positions the
// scroll view, and becomes 0 because the buttons then count from the scroll view's own top. A new
// scroll view is made each time, so the scroll position is not carried over.
View* AlertController::resetActionsParent(const PanelLayout& l, double& actionsTop) {
    for (auto& b : buttons_) b->removeFromSuperview();
    for (auto& s : separators_) s->removeFromSuperview();
    buttons_.clear();
    separators_.clear();
    if (actionsScroll_) actionsScroll_->removeFromSuperview();
    actionsScroll_.reset();
    if (l.visibleActionsH >= l.actionsH) return content_.get();
    actionsScroll_ = std::make_shared<ScrollView>(Rect(0, actionsTop, l.width, l.visibleActionsH));
    actionsScroll_->setContentSize(Size(l.width, l.actionsH));
    actionsScroll_->setClipsToBounds(true);
    actionsScroll_->setAccessibilityIdentifier("alertActions");
    content_->addSubview(actionsScroll_);
    actionsTop = 0;
    return actionsScroll_.get();
}

std::shared_ptr<Button> AlertController::makeActionButton(const std::shared_ptr<AlertAction>& a,
                                                          const Rect& r) {
    auto b = std::make_shared<Button>(r, ButtonType::System);
    b->setTitle(a->title());
    b->titleLabel()->setFont(a->style() == AlertActionStyle::Cancel ? Font::boldSystemFont(17)
                                                                    : Font::systemFont(17));
    // An explicit colour beats the destructive red; with neither, the button keeps its own
    // default.
    if (a->titleTextColor())
        b->setTitleColor(*a->titleTextColor());
    else if (a->style() == AlertActionStyle::Destructive)
        b->setTitleColor(Color::systemRed());
    // The enabled state is copied when the button is made. AlertAction::setEnabled() starts no
    // relayout, so a later change shows on the button after the next one, while triggerAction()
    // asks the action itself.
    b->setEnabled(a->isEnabled());
    b->setAccessibilityIdentifier(a->title());
    std::weak_ptr<AlertAction> wa = a;
    // The alert owns its buttons, so a strong pointer in the callback would form a cycle and keep
    // the alert alive. The alert must already be owned by a shared_ptr here; otherwise this
    // pointer is empty and taps do nothing.
    std::weak_ptr<ViewController> wself = weak_from_this();
    b->addTarget(
        this, "alertAction",
        [wself, wa](Control&) {
            auto self = std::static_pointer_cast<AlertController>(wself.lock());
            auto act = wa.lock();
            if (self && act) self->triggerAction(act);
        },
        TouchUpInside);
    return b;
}

void AlertController::layoutActions(const PanelLayout& l) {
    const double w = l.width;
    // The action block is anchored to the panel's bottom edge.
    double actionsTop = l.total - l.visibleActionsH;
    View* actionsParent = resetActionsParent(l, actionsTop);
    Color sepColor = Color::rgb255(60, 60, 67, 0.29);
    auto addSep = [&](Rect r) {
        auto s = std::make_shared<View>(r);
        s->setBackgroundColor(sepColor);
        // Separators lie on top of the buttons; with interaction off, hit-testing passes over them
        // and the button beneath gets the tap.
        s->setUserInteractionEnabled(false);
        actionsParent->addSubview(s);
        separators_.push_back(s);
    };
    for (size_t i = 0; i < actions_.size(); ++i) {
        // At width 270 a pair sits at x 0 and 135; stacked, the third button starts 88 points
        // below actionsTop.
        Rect r = l.sideBySide ? Rect(i == 0 ? 0 : w / 2, actionsTop, w / 2, 44)
                              : Rect(0, actionsTop + 44.0 * double(i), w, 44);
        auto b = makeActionButton(actions_[i], r);
        actionsParent->addSubview(b);
        buttons_.push_back(b);
        if (l.sideBySide) {
            if (i == 0)
                addSep(Rect(0, actionsTop, w, 0.5));
            else
                addSep(Rect(w / 2, actionsTop, 0.5, 44));
        } else {
            addSep(Rect(0, r.y(), w, 0.5));
        }
    }
}

// The centre is read before setFrame(), which moves it, and restored for a panel that already has
// a superview, so it grows or shrinks around its middle. The four inner layers share the panel's
// size at origin 0, which keeps canvas and panel coordinates equal.
void AlertController::placePanel(const PanelLayout& l) {
    const ViewPtr& panel = view();
    Point c = panel->center();
    bool placed = panel->frame().size.width > 0 && panel->superview();
    panel->setFrame(Rect(0, 0, l.width, l.total));
    if (placed) panel->setCenter(c);
    for (auto& v : {canvas_, backdrop_, background_, content_}) v->setFrame(Rect(0, 0, l.width, l.total));
}

void AlertController::relayout() {
    if (!isViewLoaded()) return;
    const ViewPtr& panel = view();
    const PanelLayout l = measurePanel(panel->superview().get());
    layoutTexts(l);
    layoutActions(l);
    placePanel(l);
    // The panel is already in this container, so the call goes straight to positioning and does
    // not come back here.
    if (auto s = panel->superview()) layoutForPresentation(*s);
}

void AlertController::layoutForPresentation(View& container) {
    const ViewPtr& panel = view();
    container.setBackgroundColor(Color(0, 0, 0, 0.2f));
    // On first presentation the panel is added before relayout(), so that measuring can see the
    // container's height. relayout() then calls this method again, and that inner call does the
    // positioning.
    if (panel->superview().get() != &container) {
        container.addSubview(panel);
        relayout();
        return;
    }
    Rect b = container.bounds();
    Size s = panel->bounds().size;
    if (style_ == AlertControllerStyle::ActionSheet && popoverSource_) {
        // Turns the wanted top-left corner into a centre: origin (10, 50) with a panel of 270 by
        // 200 gives (145, 150).
        panel->setCenter(Point(popoverSource_->x + s.width / 2, popoverSource_->y + s.height / 2));
    } else if (style_ == AlertControllerStyle::ActionSheet) {
        // Leaves 20 points below the sheet: in a container 800 high, a 200 point panel is centred
        // at y 680 and ends at 780.
        panel->setCenter(Point(b.midX(), b.maxY() - 20 - s.height / 2));
    } else {
        panel->setCenter(Point(b.midX(), b.midY()));
    }
}

}  // namespace platform::ui
