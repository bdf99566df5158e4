// UIKit-like controls: label, button, image view, segmented control,
// slider, switch, progress view, scroll view, text view and text field.
// Create them with std::make_shared (or ui::make) like any view.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dispatch/Dispatch.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/Target.h"
#include "platform/ui/View.h"

namespace platform::ui {

class PanGestureRecognizer;

// A string with one font and colour (NSAttributedString with one run).
struct AttributedString {
    std::string text;
    std::optional<Font> font;
    std::optional<Color> color;
    AttributedString() = default;
    AttributedString(std::string t) : text(std::move(t)) {}
    AttributedString(const char* t) : text(t) {}
    AttributedString(std::string t, Font f, Color c) : text(std::move(t)), font(std::move(f)), color(c) {}
};

// Title text attributes (NSFontAttributeName, NSForegroundColorAttributeName).
struct TextAttributes {
    std::optional<Font> font;
    std::optional<Color> color;
};

// ---------------------------------------------------------------- Label

class Label : public View {
  public:
    explicit Label(Rect frame = {});
    const std::string& text() const { return text_; }
    void setText(std::string t);
    const Font& font() const { return font_; }
    void setFont(Font f);
    Color textColor() const { return textColor_; }
    void setTextColor(const Color& c);
    TextAlignment textAlignment() const { return align_; }
    void setTextAlignment(TextAlignment a);
    int numberOfLines() const { return lines_; }  // 0 = any number
    void setNumberOfLines(int n);
    void setAttributedText(const AttributedString& s);
    bool adjustsFontSizeToFitWidth() const { return adjustsFont_; }
    void setAdjustsFontSizeToFitWidth(bool a);
    double minimumScaleFactor() const { return minScale_; }
    void setMinimumScaleFactor(double s) { minScale_ = s; }
    Size sizeThatFits(Size s) const override;
    void draw(Canvas& c, const Rect& r) override;
    std::string accessibilityText() const override;

  private:
    std::string text_;
    Font font_ = Font::systemFont(17);
    Color textColor_ = Color::black();
    TextAlignment align_ = TextAlignment::Left;
    int lines_ = 1;
    bool adjustsFont_ = false;
    double minScale_ = 0;
};

// ---------------------------------------------------------------- Control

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
    AllTouchEvents = 0x0FFFu,
    AllEvents = 0xFFFFFFFFu,
};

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
    virtual bool continueTracking(Point p) {
        (void)p;
        return true;
    }
    virtual void endTracking(Point p, bool inside) { (void)p, (void)inside; }
    virtual void cancelTracking() {}
    bool touchInside(Point p) const;  // with the usual 70-point slop

  private:
    struct Entry {
        const void* owner;
        std::string action;
        unsigned events;
        Action fn;
    };
    std::vector<Entry> targets_;
    bool enabled_ = true, selected_ = false, highlighted_ = false, tracking_ = false, wasInside_ = false;
};

// ---------------------------------------------------------------- ImageView

class ImageView : public View {
  public:
    explicit ImageView(Rect frame = {});
    explicit ImageView(Image img);
    const Image& image() const { return image_; }
    void setImage(Image img);
    void draw(Canvas& c, const Rect& r) override;
    Size sizeThatFits(Size s) const override;

  private:
    Image image_;
};

// ---------------------------------------------------------------- Button

enum class ButtonType { Custom, System, DetailDisclosure, InfoLight, InfoDark, ContactAdd, Close };

class Button : public Control {
  public:
    explicit Button(Rect frame = {}, ButtonType type = ButtonType::Custom);
    static std::shared_ptr<Button> buttonWithType(ButtonType type) {
        return std::make_shared<Button>(Rect{}, type);
    }
    ButtonType buttonType() const { return type_; }

    void setTitle(const std::string& t, unsigned state = StateNormal);
    std::string titleForState(unsigned state) const;
    std::string currentTitle() const { return titleForState(this->state()); }
    void setTitleColor(const Color& c, unsigned state = StateNormal);
    Color titleColorForState(unsigned state) const;
    void setImage(Image img, unsigned state = StateNormal);
    Image imageForState(unsigned state) const;
    void setBackgroundImage(Image img, unsigned state = StateNormal);
    void setAttributedTitle(const AttributedString& s, unsigned state = StateNormal);
    // The title's label (font, alignment, lines) and the image's view.
    const std::shared_ptr<Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<ImageView>& imageView() const { return imageView_; }
    EdgeInsets contentEdgeInsets;

    void layoutSubviews() override;
    void draw(Canvas& c, const Rect& r) override;
    Size sizeThatFits(Size s) const override;
    std::string accessibilityText() const override;
    void setHighlighted(bool h) override;
    void setEnabled(bool e) override;
    void setSelected(bool s) override;
    void tintColorDidChange() override { refreshContent(); }

  private:
    void refreshContent();
    ButtonType type_;
    std::map<unsigned, std::string> titles_;
    std::map<unsigned, Color> titleColors_;
    std::map<unsigned, Image> images_, backgrounds_;
    std::shared_ptr<Label> titleLabel_;
    std::shared_ptr<ImageView> imageView_;
    std::optional<Font> attributedFont_;
};

// ---------------------------------------------------------------- SegmentedControl

class SegmentedControl : public Control {
  public:
    static constexpr int kNoSegment = -1;
    struct Item {
        std::string title;
        Image image;  // a symbol or picture instead of the title
    };
    explicit SegmentedControl(Rect frame = {});
    // initWithItems: the control sizes itself to its segments until a frame
    // is set.
    explicit SegmentedControl(const std::vector<std::string>& titles);
    explicit SegmentedControl(const std::vector<Item>& items);

    int numberOfSegments() const { return int(items_.size()); }
    void insertSegment(const std::string& title, int index);
    void insertSegment(Image image, int index);
    void removeSegment(int index);
    void removeAllSegments();
    void setTitle(const std::string& t, int index);
    std::string titleForSegment(int index) const;
    void setImage(Image img, int index);
    Image imageForSegment(int index) const;
    void setEnabled(bool e, int index);
    bool isEnabledForSegment(int index) const;
    using Control::setEnabled;
    void setWidth(double w, int index);  // 0 = automatic
    double widthForSegment(int index) const;

    // The selection; -1 for none. Setting it from code sends no event.
    int selectedSegmentIndex() const { return selected_; }
    void setSelectedSegmentIndex(int i);
    bool isMomentary() const { return momentary_; }
    void setMomentary(bool m) { momentary_ = m; }
    Color selectedSegmentTintColor() const { return selectedTint_; }
    void setSelectedSegmentTintColor(const Color& c);
    void setTitleTextAttributes(const TextAttributes& a, unsigned state = StateNormal);
    TextAttributes titleTextAttributes(unsigned state) const;
    // The rectangle of segment `i` in the control's coordinates.
    Rect segmentRect(int i) const;
    int segmentAt(Point p) const;

    void setFrame(const Rect& f) override;
    void layoutSubviews() override;
    void draw(Canvas& c, const Rect& r) override;
    Size sizeThatFits(Size s) const override;
    std::string accessibilityText() const override;

  protected:
    bool beginTracking(Point p) override;
    void endTracking(Point p, bool inside) override;

  private:
    struct Segment {
        Item item;
        bool enabled = true;
        double width = 0;
    };
    void rebuildSubviews();
    void autoSize();
    std::vector<Segment> items_;
    std::vector<ViewPtr> segmentViews_;
    int selected_ = kNoSegment;
    int pressed_ = kNoSegment;
    bool momentary_ = false;
    bool frameSet_ = false;
    Color selectedTint_ = Color::white();
    std::map<unsigned, TextAttributes> attrs_;
};

// ---------------------------------------------------------------- Slider

class Slider : public Control {
  public:
    explicit Slider(Rect frame = {});
    float minimumValue() const { return min_; }
    void setMinimumValue(float v);
    float maximumValue() const { return max_; }
    void setMaximumValue(float v);
    float value() const { return value_; }
    // From code: clamped, no event.
    void setValue(float v, bool animated = false);
    bool isContinuous() const { return continuous_; }
    void setContinuous(bool c) { continuous_ = c; }
    void setThumbImage(Image img, unsigned state = StateNormal);
    Image thumbImageForState(unsigned state) const;
    void setMinimumTrackTintColor(const Color& c);
    void setMaximumTrackTintColor(const Color& c);
    void setThumbTintColor(const Color& c);
    Color minimumTrackTintColor() const { return minTrack_.value_or(tintColor()); }
    Color maximumTrackTintColor() const { return maxTrack_; }
    // Where the thumb's centre is, in own coordinates.
    Point thumbCenter() const;
    void draw(Canvas& c, const Rect& r) override;

  protected:
    bool beginTracking(Point p) override;
    bool continueTracking(Point p) override;
    void endTracking(Point p, bool inside) override;

  private:
    float valueAt(Point p) const;
    void setUserValue(float v);
    float min_ = 0, max_ = 1, value_ = 0;
    bool continuous_ = true;
    bool changedWhileTracking_ = false;
    std::map<unsigned, Image> thumbs_;
    std::optional<Color> minTrack_;
    Color maxTrack_ = Color::rgb255(120, 120, 128, 0.2);
    Color thumbTint_ = Color::white();
};

// ---------------------------------------------------------------- Switch

class Switch : public Control {
  public:
    explicit Switch(Rect frame = {});
    bool isOn() const { return on_; }
    // From code: no event.
    void setOn(bool on, bool animated = false);
    void setOnTintColor(const Color& c);
    Color onTintColor() const { return onTint_; }
    void setThumbTintColor(const Color& c);
    void draw(Canvas& c, const Rect& r) override;
    void setFrame(const Rect& f) override;

  protected:
    void endTracking(Point p, bool inside) override;

  private:
    bool on_ = false;
    Color onTint_ = Color::systemGreen();
    Color thumbTint_ = Color::white();
};

// ---------------------------------------------------------------- ProgressView

enum class ProgressViewStyle { Default, Bar };

class ProgressView : public View {
  public:
    explicit ProgressView(ProgressViewStyle style = ProgressViewStyle::Default);
    explicit ProgressView(Rect frame);
    float progress() const { return progress_; }
    void setProgress(float p, bool animated = false);
    void setProgressTintColor(const Color& c);
    void setTrackTintColor(const Color& c);
    Color progressTintColor() const { return progressTint_.value_or(tintColor()); }
    Color trackTintColor() const { return trackTint_; }
    // The bar is this many points high, centred in the bounds, whatever the frame's height (as the
    // platform's progress view): a transform, not the frame, makes it thicker.
    static constexpr double kBarHeight = 4.0;
    // The bar's rectangle within `bounds`.
    static Rect barRect(const Rect& bounds);
    void draw(Canvas& c, const Rect& r) override;

  private:
    float progress_ = 0;
    std::optional<Color> progressTint_;
    Color trackTint_ = Color::rgb255(120, 120, 128, 0.2);
};

// ---------------------------------------------------------------- ScrollView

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

// ---------------------------------------------------------------- TextView

class TextView : public ScrollView {
  public:
    explicit TextView(Rect frame = {});
    const std::string& text() const { return text_; }
    void setText(std::string t);
    const Font& font() const { return font_; }
    void setFont(Font f);
    Color textColor() const { return textColor_; }
    void setTextColor(const Color& c);
    TextAlignment textAlignment() const { return align_; }
    void setTextAlignment(TextAlignment a);
    bool isEditable() const { return editable_; }
    void setEditable(bool e) { editable_ = e; }
    bool isSelectable() const { return selectable_; }
    void setSelectable(bool s) { selectable_ = s; }
    EdgeInsets textContainerInset{8, 4, 8, 4};
    void draw(Canvas& c, const Rect& r) override;
    void layoutSubviews() override;
    std::string accessibilityText() const override { return text_; }

  private:
    std::string text_;
    Font font_ = Font::systemFont(12);
    Color textColor_ = Color::black();
    TextAlignment align_ = TextAlignment::Left;
    bool editable_ = true, selectable_ = true;
};

// ---------------------------------------------------------------- TextField

class TextField;

// UITextFieldDelegate; not owned.
class TextFieldDelegate {
  public:
    virtual ~TextFieldDelegate() = default;
    virtual bool textFieldShouldBeginEditing(TextField&) { return true; }
    virtual void textFieldDidBeginEditing(TextField&) {}
    virtual bool textFieldShouldEndEditing(TextField&) { return true; }
    virtual void textFieldDidEndEditing(TextField&) {}
    virtual bool textFieldShouldClear(TextField&) { return true; }
    virtual bool textFieldShouldReturn(TextField&) { return true; }
};

enum class TextBorderStyle { None, Line, Bezel, RoundedRect };
enum class TextFieldViewMode { Never, WhileEditing, UnlessEditing, Always };
enum class KeyboardType {
    Default,
    ASCIICapable,
    NumbersAndPunctuation,
    URL,
    NumberPad,
    PhonePad,
    DecimalPad,
    EmailAddress
};
enum class ReturnKeyType { Default, Go, Next, Done, Search, Send };
enum class ContentVerticalAlignment { Center, Top, Bottom, Fill };

class TextField : public Control {
  public:
    explicit TextField(Rect frame = {});
    const std::string& text() const { return text_; }
    void setText(std::string t);
    const std::string& placeholder() const { return placeholder_; }
    void setPlaceholder(std::string p);
    const Font& font() const { return font_; }
    void setFont(Font f);
    Color textColor() const { return textColor_; }
    void setTextColor(const Color& c);
    TextAlignment textAlignment() const { return align_; }
    void setTextAlignment(TextAlignment a);
    TextBorderStyle borderStyle() const { return borderStyle_; }
    void setBorderStyle(TextBorderStyle s);
    TextFieldViewMode clearButtonMode = TextFieldViewMode::Never;
    KeyboardType keyboardType = KeyboardType::Default;
    ReturnKeyType returnKeyType = ReturnKeyType::Default;
    bool autocapitalization = true;
    bool autocorrection = true;
    // Shows a bullet for each character instead of the text (a password).
    bool secureTextEntry = false;
    ContentVerticalAlignment contentVerticalAlignment = ContentVerticalAlignment::Center;
    TextFieldDelegate* delegate() const { return delegate_; }
    void setDelegate(TextFieldDelegate* d) { delegate_ = d; }
    // Shown along the bottom of the window while the field is being edited
    // (the number pad's bar of "Cancel" and "Done", see makeCancelDoneAccessory).
    const ViewPtr& inputAccessoryView() const { return accessory_; }
    void setInputAccessoryView(ViewPtr v) { accessory_ = std::move(v); }
    bool isEditing() const { return editing_; }

    bool canBecomeFirstResponder() const override { return isEnabled(); }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    // Typing (hardware keys while first responder): characters go in (only
    // digits for the number and phone pads); Backspace deletes; Return asks
    // textFieldShouldReturn.
    bool pressesBegan(const KeyPress& press) override;
    void insertText(const std::string& s);
    void deleteBackward();
    // The clear button's action (asks textFieldShouldClear).
    void clearText();
    void draw(Canvas& c, const Rect& r) override;
    std::string accessibilityText() const override { return text_.empty() ? placeholder_ : shownText(); }

  protected:
    void endTracking(Point p, bool inside) override;

  private:
    friend class Window;
    void editingEnded();
    std::string shownText() const;
    std::string text_, placeholder_;
    Font font_ = Font::systemFont(17);
    Color textColor_ = Color::black();
    TextAlignment align_ = TextAlignment::Natural;
    TextBorderStyle borderStyle_ = TextBorderStyle::None;
    TextFieldDelegate* delegate_ = nullptr;
    ViewPtr accessory_;
    bool editing_ = false;
};

// A 44-point bar with a "Cancel" button on the left and a "Done" button on
// the right (the number pad's input accessory).
ViewPtr makeCancelDoneAccessory(std::function<void()> cancel, std::function<void()> done, double width = 0);

}  // namespace platform::ui
