// The view tree: UIView's semantics in points.
//
// Ownership: views are always held by std::shared_ptr (create them with
// std::make_shared<ui::Label>(frame) and the like). A superview owns its
// subviews (strong pointers, in order: the last is drawn on top); a subview
// knows its superview only through a non-owning link that the superview
// clears when it removes the subview or dies, so a tree never keeps itself
// alive and removing a view from its superview is all it takes to free it
// when nobody else holds it. Gesture recognisers are owned by the view they
// are attached to and point back to it weakly. Everything here is used on
// the main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"

namespace platform::ui {

class View;
class Window;
class Canvas;
class GestureRecognizer;
class ViewController;
using ViewPtr = std::shared_ptr<View>;
using WeakViewPtr = std::weak_ptr<View>;

// One finger (the mouse pointer stands in for it).
struct Touch {
    Point locationInWindow;  // in the root view's coordinates, points
    Point previousLocationInWindow;
    int tapCount = 1;
    double timestamp = 0;  // seconds on the main loop's clock
};

// Key codes of hardware keys (UIKeyboardHIDUsage values plus the offset the
// application compares against).
namespace keys {
inline constexpr int kUpArrow = 2082;
inline constexpr int kDownArrow = 2081;
inline constexpr int kLeftArrow = 2080;
inline constexpr int kRightArrow = 2079;
inline constexpr int kReturn = 2040;
inline constexpr int kEscape = 2041;
inline constexpr int kSpace = 2044;
}  // namespace keys

struct KeyPress {
    int keyCode = 0;  // keys::k... (the press's type)
    int type() const { return keyCode; }
    std::string characters;  // the text the key types, if any
    bool shift = false, control = false, alt = false, command = false;
};

// The responder chain: a view's next responder is its view controller when it
// is that controller's root view, else its superview.
class Responder {
  public:
    virtual ~Responder() = default;
    virtual Responder* nextResponder() const { return nullptr; }
    // Default: hand the press to the next responder. Returns true when some
    // responder in the chain handled it.
    virtual bool pressesBegan(const KeyPress& press);
    virtual bool pressesEnded(const KeyPress& press);
    // Touches not handled by a view go up the chain the same way (a view
    // controller may override them, e.g. to end editing).
    virtual void touchesBegan(const Touch& t);
    virtual void touchesMoved(const Touch& t);
    virtual void touchesEnded(const Touch& t);
    virtual void touchesCancelled(const Touch& t);
};

enum class ContentMode { ScaleToFill, ScaleAspectFit, ScaleAspectFill, Center, Top, Bottom, Left, Right };

class View : public Responder, public std::enable_shared_from_this<View> {
  public:
    explicit View(Rect frame = {});
    ~View() override;
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    // ---- geometry (points). The frame is the untransformed frame: with a
    // transform set, frame() still reports center +/- bounds/2 and the
    // transform is applied about the center, as for a rotated slider.
    Rect frame() const;
    virtual void setFrame(const Rect& f);
    Rect bounds() const { return bounds_; }
    void setBounds(const Rect& b);
    Point center() const { return center_; }
    void setCenter(Point c);  // after the size, as UIKit wants
    const AffineTransform& transform() const { return transform_; }
    void setTransform(const AffineTransform& t);
    // The frame as seen by the superview, transform included (bounding box).
    Rect transformedFrame() const;

    // ---- hierarchy
    ViewPtr superview() const { return superview_ ? superview_->weak_from_this().lock() : nullptr; }
    const std::vector<ViewPtr>& subviews() const { return subviews_; }
    // Adds `v` on top of its siblings; a view that is already a subview here
    // moves to the top; a view of another superview moves over.
    void addSubview(const ViewPtr& v);
    void insertSubview(const ViewPtr& v, size_t index);
    void insertSubviewAbove(const ViewPtr& v, const ViewPtr& sibling);
    void insertSubviewBelow(const ViewPtr& v, const ViewPtr& sibling);
    void bringSubviewToFront(const ViewPtr& v);
    void sendSubviewToBack(const ViewPtr& v);
    void removeFromSuperview();
    void removeAllSubviews();
    bool isDescendantOf(const View* ancestor) const;
    // This view and its superviews up to the root, held: the toolkit keeps
    // them while a view's own touch, action or gesture handler runs, so a
    // handler that removes its view (or an ancestor that owns the handler)
    // frees it only when the handler has returned.
    std::vector<ViewPtr> selfAndAncestors();
    // Subviews ordered for drawing: by zPosition, ties in subview order
    // (stable). Hit-testing walks this order backwards.
    std::vector<ViewPtr> subviewsInDrawingOrder() const;
    ViewPtr viewWithTag(int tag);
    // The window showing this tree (nullptr when not in one).
    Window* window() const;
    View* rootView();

    // ---- appearance (the layer's properties too)
    bool isHidden() const { return hidden_; }
    void setHidden(bool h);
    double alpha() const { return alpha_; }
    void setAlpha(double a);
    Color backgroundColor() const { return background_; }
    void setBackgroundColor(const Color& c);
    // The tint colour, inherited from the superview when not set (systemBlue
    // at the root).
    Color tintColor() const;
    void setTintColor(std::optional<Color> c);
    double zPosition() const { return zPosition_; }
    void setZPosition(double z);
    double borderWidth() const { return borderWidth_; }
    void setBorderWidth(double w);
    Color borderColor() const { return borderColor_; }
    void setBorderColor(const Color& c);
    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double r);
    bool clipsToBounds() const { return clips_; }
    void setClipsToBounds(bool c);
    void setMasksToBounds(bool c) { setClipsToBounds(c); }
    ContentMode contentMode() const { return contentMode_; }
    void setContentMode(ContentMode m);

    // ---- identity
    int tag() const { return tag_; }
    void setTag(int t) { tag_ = t; }
    const std::string& accessibilityIdentifier() const { return accessibilityId_; }
    void setAccessibilityIdentifier(std::string s) { accessibilityId_ = std::move(s); }
    // A text that describes the view (labels and buttons report their text).
    virtual std::string accessibilityText() const { return accessibilityId_; }

    // ---- interaction
    bool isUserInteractionEnabled() const { return userInteraction_; }
    void setUserInteractionEnabled(bool e) { userInteraction_ = e; }
    bool isMultipleTouchEnabled() const { return multipleTouch_; }
    void setMultipleTouchEnabled(bool e) { multipleTouch_ = e; }
    bool isExclusiveTouch() const { return exclusiveTouch_; }
    void setExclusiveTouch(bool e) { exclusiveTouch_ = e; }
    // The deepest visible, interactive view under `p` (own coordinates);
    // skips hidden views, alpha < 0.01 and userInteractionEnabled == false.
    virtual ViewPtr hitTest(Point p);
    virtual bool pointInside(Point p) const;

    Point convertPointToView(Point p, const View* to) const;  // to == nullptr: the window
    Point convertPointFromView(Point p, const View* from) const;
    Rect convertRectToView(const Rect& r, const View* to) const;
    Rect convertRectFromView(const Rect& r, const View* from) const;
    // The transform from this view's coordinates to the superview's.
    AffineTransform transformToSuperview() const;

    // Touches go to the hit view (after its recognisers saw them); the
    // default hands them to the next responder (Responder::touchesBegan...).
    Point locationOfTouch(const Touch& t) const { return convertPointFromView(t.locationInWindow, nullptr); }

    void addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& g);
    void removeGestureRecognizer(const std::shared_ptr<GestureRecognizer>& g);
    const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const { return recognizers_; }

    Responder* nextResponder() const override;

    // Makes the first responder inside this view resign (endEditing:).
    bool endEditing(bool force);
    virtual bool canBecomeFirstResponder() const { return false; }
    virtual bool becomeFirstResponder();
    virtual bool resignFirstResponder();
    bool isFirstResponder() const;

    // ---- drawing and layout
    // Marks the view for redrawing; several calls before the next refresh
    // cause one draw.
    void setNeedsDisplay();
    bool needsDisplay() const { return needsDisplay_; }
    // Custom drawing in the view's bounds, after the background and before
    // the subviews. The default draws nothing.
    virtual void draw(Canvas& canvas, const Rect& rect);
    void setNeedsLayout();
    void layoutIfNeeded();
    virtual void layoutSubviews() {}
    virtual Size sizeThatFits(Size s) const {
        (void)s;
        return bounds_.size;
    }
    void sizeToFit();

    // Hooks around moves in the tree.
    virtual void didMoveToSuperview() {}
    virtual void didMoveToWindow() {}
    virtual void willRemoveSubview(View*) {}
    virtual void didAddSubview(View*) {}
    // The effective tint changed (set here or on an ancestor, or moved).
    virtual void tintColorDidChange() {}

    // The controller whose root view this is (set by ViewController).
    ViewController* viewController() const { return controller_; }

    // UIView animations run at once here: `animations` is applied now and
    // `completion(true)` runs on the main loop after `duration`.
    static void animate(double duration, const std::function<void()>& animations,
                        std::function<void(bool)> completion = {});
    static void animate(double duration, double delay, const std::function<void()>& animations,
                        std::function<void(bool)> completion = {});

    // Number of times draw() ran (tests check that redraws are merged).
    int drawCount() const { return drawCount_; }

  protected:
    // Called on every visual change; marks the window for a refresh.
    void invalidate();
    virtual void boundsDidChange(const Rect& oldBounds) { (void)oldBounds; }

  private:
    friend class ViewController;
    friend class Window;
    friend void renderViewTree(View& v, Canvas& c);
    void setWindowRecursive(Window* w);
    void propagateTintChange();
    void detachChild(View* v);

    Rect bounds_;
    Point center_;
    AffineTransform transform_;
    View* superview_ = nullptr;  // cleared by the superview when it lets go or dies
    std::vector<ViewPtr> subviews_;
    Window* window_ = nullptr;
    ViewController* controller_ = nullptr;
    std::vector<std::shared_ptr<GestureRecognizer>> recognizers_;

    bool hidden_ = false;
    double alpha_ = 1.0;
    Color background_ = Color::clear();
    std::optional<Color> tint_;
    double zPosition_ = 0;
    double borderWidth_ = 0;
    Color borderColor_ = Color::black();
    double cornerRadius_ = 0;
    bool clips_ = false;
    ContentMode contentMode_ = ContentMode::ScaleToFill;
    int tag_ = 0;
    std::string accessibilityId_;
    bool userInteraction_ = true;
    bool multipleTouch_ = false;
    bool exclusiveTouch_ = false;
    bool needsDisplay_ = true;
    bool needsLayout_ = true;
    int drawCount_ = 0;
};

// Takes `v` off its superview; nothing happens for an empty pointer.
void removeView(const ViewPtr& v);

// std::make_shared with a shorter name: auto b = ui::make<ui::Button>(rect).
template <class T, class... A>
std::shared_ptr<T> make(A&&... args) {
    return std::make_shared<T>(std::forward<A>(args)...);
}

}  // namespace platform::ui
