// View controllers, presentation and alert controllers.
//
// Presentation is non-modal: presentViewController() puts the presented
// view over the window's content and returns at once (the completion runs
// before it returns), so tests need no nested event loop. Presented and
// dismissed without animation.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Controls.h"
#include "platform/ui/View.h"

namespace platform::ui {

// Hands out the blocks of a size transition: `alongside` runs during the
// change (after the window took the new size), `completion` after it.
class TransitionCoordinator {
  public:
    void animateAlongsideTransition(std::function<void()> alongside, std::function<void()> completion) {
        if (alongside) alongside_.push_back(std::move(alongside));
        if (completion) completions_.push_back(std::move(completion));
    }
    double transitionDuration() const { return 0; }

  private:
    friend class Window;
    std::vector<std::function<void()>> alongside_, completions_;
};

class ViewController : public Responder, public std::enable_shared_from_this<ViewController> {
  public:
    ViewController();
    ~ViewController() override;
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    // The root view, made by loadView() (then viewDidLoad()) on first use.
    const ViewPtr& view();
    void setView(ViewPtr v);
    bool isViewLoaded() const { return view_ != nullptr; }
    virtual void loadView();
    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool animated) { (void)animated; }
    virtual void viewDidAppear(bool animated) { (void)animated; }
    virtual void viewWillDisappear(bool animated) { (void)animated; }
    virtual void viewDidDisappear(bool animated) { (void)animated; }
    // Before a size change of the window; the default passes it to the
    // children. Hand blocks to the coordinator for during and after.
    virtual void viewWillTransitionToSize(Size size, TransitionCoordinator& coordinator);
    virtual void didReceiveMemoryWarning() {}

    // ---- presentation
    // Presents `vc` over the window's content; when this controller already
    // presents one, over the topmost. The completion runs before it returns.
    void presentViewController(std::shared_ptr<ViewController> vc, bool animated,
                               std::function<void()> completion = {});
    // Dismisses what this controller presented (with everything above it), or
    // this controller when it is itself presented. A no-op when nothing is.
    void dismissViewControllerAnimated(bool animated, std::function<void()> completion = {});
    std::shared_ptr<ViewController> presentedViewController() const;
    ViewController* presentingViewController() const { return presenting_; }
    bool isPresented() const { return presenting_ != nullptr || presentedInWindow_ != nullptr; }

    // ---- containment
    void addChildViewController(const std::shared_ptr<ViewController>& child);
    void removeFromParentViewController();
    const std::vector<std::shared_ptr<ViewController>>& childViewControllers() const { return children_; }
    ViewController* parentViewController() const { return parent_; }
    virtual void willMoveToParentViewController(ViewController* parent) { (void)parent; }
    virtual void didMoveToParentViewController(ViewController* parent) { (void)parent; }

    Window* window() const;
    Responder* nextResponder() const override;

    // Views of presented controllers go into a full-window container the
    // window makes; alerts override this to centre their panel.
    virtual void layoutForPresentation(View& container);

  protected:
    friend class Window;
    Window* presentedInWindow_ = nullptr;
    ViewController* presenting_ = nullptr;

  private:
    ViewPtr view_;
    ViewController* parent_ = nullptr;
    std::vector<std::shared_ptr<ViewController>> children_;
};

// ---------------------------------------------------------------- alerts

enum class AlertControllerStyle { Alert, ActionSheet };
enum class AlertActionStyle { Default, Cancel, Destructive };

class AlertAction {
  public:
    using Handler = std::function<void(AlertAction&)>;
    AlertAction(std::string title, AlertActionStyle style, Handler h);
    static std::shared_ptr<AlertAction> actionWithTitle(std::string title, AlertActionStyle style,
                                                        Handler h = {}) {
        return std::make_shared<AlertAction>(std::move(title), style, std::move(h));
    }
    const std::string& title() const { return title_; }
    AlertActionStyle style() const { return style_; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool e) { enabled_ = e; }
    // The "titleTextColor" key.
    void setTitleTextColor(const Color& c) { titleColor_ = c; }
    std::optional<Color> titleTextColor() const { return titleColor_; }
    void invoke() {
        if (handler_) handler_(*this);
    }

  private:
    std::string title_;
    AlertActionStyle style_;
    Handler handler_;
    bool enabled_ = true;
    std::optional<Color> titleColor_;
};

// The alert's view hierarchy, which the application styles by position:
//   view()                                 the alert panel (270 points wide)
//     subviews()[0]   canvas               covers the panel; custom controls
//                                           placed in the panel's coordinates
//       subviews()[0] backdrop group
//         subviews()[0] background         background colour, border, corner
//       subviews()[1] content              title, message, action buttons
// Custom controls added to view() (or the canvas) during the presentation's
// completion sit above the content. The message's newlines take real line
// heights, so a message padded with newlines reserves room for them.
class AlertController : public ViewController {
  public:
    AlertController(std::string title, std::string message, AlertControllerStyle style);
    static std::shared_ptr<AlertController> alertControllerWithTitle(
        std::string title, std::string message, AlertControllerStyle style = AlertControllerStyle::Alert) {
        return std::make_shared<AlertController>(std::move(title), std::move(message), style);
    }
    const std::string& title() const { return title_.text; }
    void setTitle(std::string t);
    const std::string& message() const { return message_.text; }
    void setMessage(std::string m);
    // The "attributedTitle" and "attributedMessage" keys.
    void setAttributedTitle(const AttributedString& s);
    void setAttributedMessage(const AttributedString& s);
    const AttributedString& attributedTitle() const { return title_; }
    const AttributedString& attributedMessage() const { return message_; }
    AlertControllerStyle preferredStyle() const { return style_; }

    void addAction(const std::shared_ptr<AlertAction>& a);
    const std::vector<std::shared_ptr<AlertAction>>& actions() const { return actions_; }
    // Limits the panel's height (a height constraint of at most `h`); 0: none.
    void setMaximumHeight(double h);
    double maximumHeight() const { return maxHeight_; }
    void setPanelWidth(double w);

    // The panel's background (the background view of the hierarchy above).
    ViewPtr backgroundView();
    // The button of the action titled `title` (tests, drivers).
    std::shared_ptr<Button> buttonForAction(const std::string& title);
    // What a tap on an action's button does: dismiss, then the handler.
    void triggerAction(const std::shared_ptr<AlertAction>& a);

    void loadView() override;
    void layoutForPresentation(View& container) override;
    // Lays the panel out again (after a change of title, message or actions).
    void relayout();
    // An action sheet shown as a popover: its panel's top-left corner at
    // `origin` of the presenting view (a zero-size source rectangle).
    void setPopoverSourcePoint(std::optional<Point> origin) { popoverSource_ = origin; }
    std::optional<Point> popoverSourcePoint() const { return popoverSource_; }

  private:
    bool actionsFitSideBySide() const;
    // The steps of relayout, in their order: measure, the texts, the actions,
    // the panel's frame.
    struct PanelLayout;
    PanelLayout measurePanel(const View* container) const;
    void layoutTexts(const PanelLayout& l);
    // Clears the action buttons; returns the view they go in (a scroll view
    // when the list scrolls, whose top `actionsTop` then becomes 0).
    View* resetActionsParent(const PanelLayout& l, double& actionsTop);
    std::shared_ptr<Button> makeActionButton(const std::shared_ptr<AlertAction>& a, const Rect& r);
    void layoutActions(const PanelLayout& l);
    void placePanel(const PanelLayout& l);
    std::optional<Point> popoverSource_;
    AttributedString title_, message_;
    AlertControllerStyle style_;
    std::vector<std::shared_ptr<AlertAction>> actions_;
    double maxHeight_ = 0;
    double width_ = 270;
    ViewPtr canvas_, backdrop_, background_, content_;
    std::shared_ptr<Label> titleLabel_, messageLabel_;
    // Holds the message: when a height constraint makes the message area
    // smaller than its text, the text keeps its top and is cut at the bottom.
    ViewPtr messageClip_;
    std::vector<std::shared_ptr<Button>> buttons_;
    std::vector<ViewPtr> separators_;
    std::shared_ptr<ScrollView> actionsScroll_;  // the action list when taller than the screen
};

}  // namespace platform::ui
