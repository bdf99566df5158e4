/*
 * Implements the widgets: labels, images, buttons, segments, sliders, switches, progress bars,
 * scrolling views and text input. Setters store a value and ask for a redraw or a new layout, and
 * the draw and layoutSubviews methods later work from the stored values. Interactive widgets build
 * on Control, whose touch methods call their tracking hooks, which change the value and send
 * ValueChanged. Values set by code send no such event. ScrollView keeps its position in the origin
 * of its bounds and moves it from a pan recogniser, a wheel or a timer, telling its delegate on
 * the way.
 */
#include "platform/ui/Controls.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/Canvas.h"
#include "platform/ui/Gesture.h"
#include "platform/ui/Window.h"

namespace platform::ui {

// ---------------------------------------------------------------- Label

Label::Label(Rect frame) : View(frame) {
    setUserInteractionEnabled(false);
}

void Label::setText(std::string t) {
    text_ = std::move(t);
    setNeedsDisplay();
}
void Label::setFont(Font f) {
    font_ = std::move(f);
    setNeedsDisplay();
}
void Label::setTextColor(const Color& c) {
    textColor_ = c;
    setNeedsDisplay();
}
void Label::setTextAlignment(TextAlignment a) {
    align_ = a;
    setNeedsDisplay();
}
void Label::setNumberOfLines(int n) {
    // A negative count is stored as 0.
    lines_ = std::max(0, n);
    setNeedsDisplay();
}
void Label::setAdjustsFontSizeToFitWidth(bool a) {
    adjustsFont_ = a;
    setNeedsDisplay();
}
// Font and colour are replaced only if the string carries them; otherwise the label keeps those
// set earlier.
void Label::setAttributedText(const AttributedString& s) {
    text_ = s.text;
    if (s.font) font_ = *s.font;
    if (s.color) textColor_ = *s.color;
    setNeedsDisplay();
}
// A one-line label is measured with width 0, so the given width does not limit it. Other line
// counts pass the width on, with a negative one turned into 0.
Size Label::sizeThatFits(Size s) const {
    return measureText(text_, font_, lines_ == 1 ? 0 : (s.width > 0 ? s.width : 0), lines_);
}
void Label::draw(Canvas& c, const Rect& r) {
    // The shrinking works on a copy, so font_ keeps its full size and the text can grow again when
    // the label gets wider.
    Font f = font_;
    if (adjustsFont_ && lines_ == 1 && !text_.empty()) {
        double w = measureText(text_, f).width;
        if (w > r.width() && w > 0) {
            // A point of slack: the line breaker measures the scaled face a little wider than w x k.
            const double smallest = std::max(1.0, font_.pointSize * (minScale_ > 0 ? minScale_ : 0.1));
            // With size 20, minimum scale 0.5, text 300 wide and a box of 200, k is 199 / 300,
            // about 0.66, and the first try is about 13.3 points. The result never drops below
            // smallest, here 10.
            double k = std::max(minScale_ > 0 ? minScale_ : 0.1, std::max(0.0, r.width() - 1) / w);
            f.pointSize = std::max(smallest, f.pointSize * k);
            // Faces come in whole pixel sizes: step down until the text fits or the smallest size is
            // reached (below that the drawing ends the line in an ellipsis).
            while (f.pointSize > smallest && measureText(text_, f).width > r.width())
                f.pointSize = std::max(smallest, f.pointSize - 0.5);
        }
    }
    c.drawText(text_, r, f, textColor_, align_, lines_);
}
// The identifier wins over the visible text when one is set.
std::string Label::accessibilityText() const {
    return accessibilityIdentifier().empty() ? text_ : accessibilityIdentifier();
}

// ---------------------------------------------------------------- Control

Control::Control(Rect frame) : View(frame) {}

// The search keeps each (owner, action) pair in the list at most once, which is why hasTarget can
// stop at the first match.
void Control::addTarget(const void* owner, const std::string& action, Action a, unsigned events) {
    for (auto& e : targets_) {
        if (e.owner == owner && e.action == action) {
            e.events |= events;  // the same target: only the events are merged
            return;
        }
    }
    targets_.push_back({owner, action, events, std::move(a)});
}

void Control::removeTarget(const void* owner, const std::string& action, unsigned events) {
    for (auto& e : targets_) {
        if ((!owner || e.owner == owner) && (action.empty() || e.action == action)) e.events &= ~events;
    }
    // Entries are erased after the loop, once their masks are final; one that still has some other
    // event stays registered.
    std::erase_if(targets_, [](const Entry& e) { return e.events == 0; });
}

bool Control::hasTarget(const void* owner, const std::string& action, unsigned events) const {
    for (auto& e : targets_) {
        if (e.owner == owner && e.action == action && (e.events & events)) return true;
    }
    return false;
}

// Counts entries, not events: a target registered for two of the given events adds 1.
size_t Control::targetCount(unsigned events) const {
    size_t n = 0;
    for (auto& e : targets_) n += (e.events & events) ? 1 : 0;
    return n;
}

void Control::sendActionsForControlEvents(unsigned events) {
    // Held until the loop ends, because an action may take this control out of its parent or drop
    // other references to the views above it.
    const auto keep = selfAndAncestors();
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
// A disabled and selected control gives 2 | 4 = 6. Button uses this value as the key into its
// titles, colours and images.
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
    // Negative insets enlarge the rectangle: a control 100 wide accepts x from -70 up to 170, so a
    // finger that slips a little off still counts as inside.
    return bounds().insetBy(-70, -70).contains(p);
}

void Control::touchesBegan(const Touch& t) {
    if (!enabled_) return;
    Point p = locationOfTouch(t);
    tracking_ = beginTracking(p);
    // Starting as inside makes a first move beyond the slop send TouchDragExit.
    wasInside_ = true;
    setHighlighted(true);
    sendActionsForControlEvents(t.tapCount > 1 ? (TouchDown | TouchDownRepeat) : TouchDown);
}

void Control::touchesMoved(const Touch& t) {
    if (!enabled_) return;
    Point p = locationOfTouch(t);
    bool inside = touchInside(p);
    // Once the hook returns false it is not asked again until the next touch begins.
    if (tracking_) tracking_ = continueTracking(p);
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
    // Keeps the control alive through the hook and the actions, either of which may release the
    // last other reference to it.
    auto keep = weak_from_this().lock();
    endTracking(p, inside);
    sendActionsForControlEvents(inside ? (TouchUpInside | PrimaryActionTriggered) : TouchUpOutside);
}

void Control::touchesCancelled(const Touch&) {
    // With neither tracking nor highlight there is nothing to undo, so no TouchCancel is sent.
    // enabled_ is not tested, so a control disabled during the touch still clears its flags here.
    if (!tracking_ && !isHighlighted()) return;
    tracking_ = false;
    setHighlighted(false);
    cancelTracking();
    sendActionsForControlEvents(TouchCancel);
}

// ---------------------------------------------------------------- ImageView

ImageView::ImageView(Rect frame) : View(frame) {
    setUserInteractionEnabled(false);
}
// The base class is initialised before image_, so the size is read before the image is moved away.
ImageView::ImageView(Image img) : View(Rect(Point(), img.size())), image_(std::move(img)) {
    setUserInteractionEnabled(false);
}
void ImageView::setImage(Image img) {
    image_ = std::move(img);
    setNeedsDisplay();
}
Size ImageView::sizeThatFits(Size) const {
    return image_.size();
}

// Computes where content of the given size lands in box for a content mode. The result may be
// larger than the box, and its origin may lie outside it.
static Rect contentRect(ContentMode m, Size content, const Rect& box) {
    // Without this an empty size would cause a division by zero in the scales below.
    if (content.width <= 0 || content.height <= 0) return box;
    double sx = box.width() / content.width, sy = box.height() / content.height;
    switch (m) {
        case ContentMode::ScaleToFill:
            return box;
        case ContentMode::ScaleAspectFit:
        case ContentMode::ScaleAspectFill: {
            // Content of 100 x 50 in a box of 200 x 200 has scales 2 and 4. Fit takes 2 and gives
            // 200 x 100 with bars above and below; fill takes 4 and gives 400 x 200, 100 over on
            // the left and right.
            double s = m == ContentMode::ScaleAspectFit ? std::min(sx, sy) : std::max(sx, sy);
            double w = content.width * s, h = content.height * s;
            return Rect(box.midX() - w / 2, box.midY() - h / 2, w, h);
        }
        // From here on the content keeps its own size and the mode only decides which edge or
        // centre it is aligned to.
        case ContentMode::Center:
            return Rect(box.midX() - content.width / 2, box.midY() - content.height / 2, content.width,
                        content.height);
        case ContentMode::Top:
            return Rect(box.midX() - content.width / 2, box.minY(), content.width, content.height);
        case ContentMode::Bottom:
            return Rect(box.midX() - content.width / 2, box.maxY() - content.height, content.width,
                        content.height);
        case ContentMode::Left:
            return Rect(box.minX(), box.midY() - content.height / 2, content.width, content.height);
        case ContentMode::Right:
            return Rect(box.maxX() - content.width, box.midY() - content.height / 2, content.width,
                        content.height);
    }
    return box;
}

void ImageView::draw(Canvas& c, const Rect& r) {
    if (image_.isNull()) return;
    Rect dest = contentRect(contentMode(), image_.size(), r);
    bool clip = contentMode() == ContentMode::ScaleAspectFill && !clipsToBounds();
    (void)clip;  // like UIKit, aspect fill overflows unless the view clips
    Color tint = tintColor();
    // Only template images are drawn with the tint; others get a null pointer and keep their own
    // colours.
    c.drawImage(image_, dest, image_.isTemplate() ? &tint : nullptr);
}

// ---------------------------------------------------------------- Button

Button::Button(Rect frame, ButtonType type) : Control(frame), type_(type) {
    titleLabel_ = std::make_shared<Label>();
    titleLabel_->setTextAlignment(TextAlignment::Center);
    titleLabel_->setFont(type == ButtonType::System ? Font::systemFont(15) : Font::systemFont(15));
    imageView_ = std::make_shared<ImageView>();
    imageView_->setContentMode(ContentMode::ScaleAspectFit);
    addSubview(imageView_);
    addSubview(titleLabel_);
    refreshContent();
}

// st is a combination of ControlState flags and is used as an exact key; a later call for the same
// combination replaces the title.
void Button::setTitle(const std::string& t, unsigned st) {
    titles_[st] = t;
    refreshContent();
}
std::string Button::titleForState(unsigned st) const {
    // The lookup goes from the exact state to ever plainer ones. Highlighted and selected (5)
    // tries 5, 4, 4, 0, and highlighted and disabled (3) tries 3, 2, 0, 0. An empty title stored
    // for a state is a hit and ends the search.
    for (unsigned s : {st, st & ~StateHighlighted, st & StateSelected, 0u}) {
        auto it = titles_.find(s);
        if (it != titles_.end()) return it->second;
    }
    return {};
}
void Button::setTitleColor(const Color& c, unsigned st) {
    titleColors_[st] = c;
    refreshContent();
}
Color Button::titleColorForState(unsigned st) const {
    for (unsigned s : {st, st & ~StateHighlighted, st & StateSelected, 0u}) {
        auto it = titleColors_.find(s);
        if (it != titleColors_.end()) return it->second;
    }
    // Reached only when no colour is set for any state tried above: system buttons then use grey
    // or the tint, the others white.
    if (type_ == ButtonType::System) {
        if (st & StateDisabled) return Color::systemGray();
        return tintColor();
    }
    return Color::white();
}
void Button::setImage(Image img, unsigned st) {
    images_[st] = std::move(img);
    refreshContent();
}
Image Button::imageForState(unsigned st) const {
    for (unsigned s : {st, st & ~StateHighlighted, st & StateSelected, 0u}) {
        auto it = images_.find(s);
        if (it != images_.end()) return it->second;
    }
    return {};
}
void Button::setBackgroundImage(Image img, unsigned st) {
    backgrounds_[st] = std::move(img);
    setNeedsDisplay();
}
void Button::setAttributedTitle(const AttributedString& s, unsigned st) {
    titles_[st] = s.text;
    if (s.color) titleColors_[st] = *s.color;
    // Text and colour are stored per state, but there is one label, so the font applies to every
    // state.
    if (s.font) titleLabel_->setFont(*s.font);
    refreshContent();
}

// Copies the texts, colours and images that fit the current state into the two subviews. Whatever
// changes a title, title colour, image or state flag has to call it, or the subviews go on showing
// the old content.
void Button::refreshContent() {
    unsigned st = state();
    titleLabel_->setText(titleForState(st));
    Color tc = titleColorForState(st);
    // A pressed system button fades its title to a quarter of its alpha, and the image below
    // likewise. Custom buttons get a dark overlay in draw instead.
    if (type_ == ButtonType::System && (st & StateHighlighted)) tc = tc.withAlpha(tc.a * 0.25);
    titleLabel_->setTextColor(tc);
    Image img = imageForState(st);
    imageView_->setImage(img);
    imageView_->setAlpha(type_ == ButtonType::System && (st & StateHighlighted) ? 0.25 : 1.0);
    if (type_ == ButtonType::Custom && !img.isNull() && img.isTemplate())
        imageView_->setTintColor(std::nullopt);
    setNeedsLayout();
    setNeedsDisplay();
}

// The base call comes first because refreshContent reads the new flag through state(). The other
// two state setters keep the same order.
void Button::setHighlighted(bool h) {
    Control::setHighlighted(h);
    refreshContent();
}
void Button::setEnabled(bool e) {
    Control::setEnabled(e);
    refreshContent();
}
void Button::setSelected(bool s) {
    Control::setSelected(s);
    refreshContent();
}

// Places image and title side by side as one group centred in the bounds less the content insets,
// and hides whichever is missing.
void Button::layoutSubviews() {
    Rect b = bounds().inset(contentEdgeInsets);
    bool hasTitle = !titleLabel_->text().empty();
    Image img = imageView_->image();
    bool hasImage = !img.isNull();
    Size ts = hasTitle ? titleLabel_->sizeThatFits(Size(b.width(), 0)) : Size();
    ts.width = std::min(ts.width, b.width());
    // A label that may wrap is measured again at the available width, so its height covers the
    // wrapped lines.
    if (titleLabel_->numberOfLines() != 1)
        ts = measureText(titleLabel_->text(), titleLabel_->font(), b.width(), titleLabel_->numberOfLines());
    Size is;
    if (hasImage) {
        is = img.size();
        double avail = std::max(0.0, b.width() - ts.width);
        // The image only shrinks, to fit both the height and the width the title leaves. In 200 x
        // 40 with a title 120 wide, an image of 100 x 50 has 80 available, so k is 0.8 and it
        // becomes 80 x 40. The max calls prevent division by zero.
        double k = std::min({1.0, b.height() / std::max(1.0, is.height), avail / std::max(1.0, is.width)});
        // Template images ignore their own size and the title: the longer side becomes half of the
        // smaller button dimension, which may enlarge them. A 24 x 24 symbol in 100 x 40 becomes
        // 20 x 20.
        if (img.isTemplate())
            k = std::min(b.height() * 0.5, b.width() * 0.5) / std::max(1.0, std::max(is.width, is.height));
        is = Size(is.width * k, is.height * k);
    }
    double total = ts.width + is.width;
    // With no image is.width is 0, so the title alone is centred, and the other way round.
    double x = b.midX() - total / 2;
    imageView_->setHidden(!hasImage);
    titleLabel_->setHidden(!hasTitle);
    if (hasImage) imageView_->setFrame(Rect(x, b.midY() - is.height / 2, is.width, is.height));
    if (hasTitle) titleLabel_->setFrame(Rect(x + is.width, b.midY() - ts.height / 2, ts.width, ts.height));
}

void Button::draw(Canvas& c, const Rect& r) {
    unsigned st = state();
    Image bg;
    // Backgrounds fall back straight from the exact state to normal, with none of the steps in
    // between that titles use.
    for (unsigned s : {st, 0u}) {
        auto it = backgrounds_.find(s);
        if (it != backgrounds_.end()) {
            bg = it->second;
            break;
        }
    }
    if (!bg.isNull()) c.drawImage(bg, r);
    if (type_ == ButtonType::Custom && (st & StateHighlighted))
        c.fillRoundedRect(r, cornerRadius(), Color(0, 0, 0, 0.15f));
}

// Ignores the proposed size. Title and image widths are added as in the layout, the image at its
// natural size, and the height is at least 30 before the insets.
Size Button::sizeThatFits(Size) const {
    Size ts = measureText(titleLabel_->text(), titleLabel_->font());
    Size is = imageView_->image().size();
    return Size(ts.width + is.width + contentEdgeInsets.left + contentEdgeInsets.right +
                    (type_ == ButtonType::System ? 0 : 0),
                std::max({ts.height, is.height, 30.0}) + contentEdgeInsets.top + contentEdgeInsets.bottom);
}

std::string Button::accessibilityText() const {
    if (!accessibilityIdentifier().empty()) return accessibilityIdentifier();
    // Uses the normal title whatever the current state, so the text stays the same while the
    // button is pressed or selected. A button without a title is known by its image's symbol name.
    std::string t = titleForState(StateNormal);
    if (t.empty()) return imageForState(StateNormal).symbolName();
    return t;
}

// ---------------------------------------------------------------- SegmentedControl

SegmentedControl::SegmentedControl(Rect frame) : Control(frame), frameSet_(frame.size.width > 0) {
    setBackgroundColor(Color::rgb255(118, 118, 128, 0.12));
    setCornerRadius(8);
}

SegmentedControl::SegmentedControl(const std::vector<std::string>& titles) : SegmentedControl(Rect{}) {
    // The last value is the segment width, where 0 means that it is worked out from the space
    // left.
    for (auto& t : titles) items_.push_back({Item{t, {}}, true, 0});
    rebuildSubviews();
    autoSize();
}

SegmentedControl::SegmentedControl(const std::vector<Item>& items) : SegmentedControl(Rect{}) {
    for (auto& t : items) items_.push_back({t, true, 0});
    rebuildSubviews();
    autoSize();
}

// A frame set from outside ends automatic sizing for good. autoSize itself calls View::setFrame so
// as not to trip this flag.
void SegmentedControl::setFrame(const Rect& f) {
    frameSet_ = true;
    View::setFrame(f);
}

void SegmentedControl::autoSize() {
    if (frameSet_) return;
    Size s = sizeThatFits(Size());
    // Read before the frame changes, as the new size moves the centre.
    Point c = center();
    Rect f = frame();
    View::setFrame(Rect(f.origin, s));
    // The first sizing grows from the origin; later ones keep the control centred where it was.
    if (f.size.width > 0) setCenter(c);
}

Size SegmentedControl::sizeThatFits(Size) const {
    double w = 0;
    Font f = titleTextAttributes(StateNormal).font.value_or(Font::systemFont(13));
    for (auto& s : items_) {
        // A fixed width of 80, an image 30 wide and a title 10 wide add 80, 54 and 44, so 178 in
        // all. The automatic ones get 24 points of padding and are at least 44 wide.
        if (s.width > 0)
            w += s.width;
        else if (!s.item.image.isNull())
            w += std::max(44.0, s.item.image.size().width + 24);
        else
            w += std::max(44.0, measureText(s.item.title, f).width + 24);
    }
    return Size(std::ceil(w), 32);
}

void SegmentedControl::insertSegment(const std::string& title, int index) {
    // An index out of range inserts at the nearest end instead of failing.
    index = std::clamp(index, 0, numberOfSegments());
    items_.insert(items_.begin() + index, Segment{Item{title, {}}, true, 0});
    // Keeps the same segment selected: with 1 selected, an insertion at 0 or 1 moves the selection
    // to 2.
    if (selected_ >= index) selected_ += 1;
    rebuildSubviews();
    autoSize();
}
void SegmentedControl::insertSegment(Image image, int index) {
    index = std::clamp(index, 0, numberOfSegments());
    items_.insert(items_.begin() + index, Segment{Item{{}, std::move(image)}, true, 0});
    if (selected_ >= index) selected_ += 1;
    rebuildSubviews();
    autoSize();
}
void SegmentedControl::removeSegment(int index) {
    if (index < 0 || index >= numberOfSegments()) return;
    items_.erase(items_.begin() + index);
    // Removing the selected segment leaves none selected. With 2 selected, removing 0 makes it 1,
    // so the selection stays on the same segment. No ValueChanged is sent.
    if (selected_ == index)
        selected_ = kNoSegment;
    else if (selected_ > index)
        selected_ -= 1;
    rebuildSubviews();
    autoSize();
}
void SegmentedControl::removeAllSegments() {
    items_.clear();
    selected_ = kNoSegment;
    rebuildSubviews();
}
void SegmentedControl::setTitle(const std::string& t, int i) {
    if (i < 0 || i >= numberOfSegments()) return;
    items_[size_t(i)].item.title = t;
    // rebuildSubviews prefers an image to a title, so a leftover image would hide the new title.
    items_[size_t(i)].item.image = Image();
    rebuildSubviews();
}
std::string SegmentedControl::titleForSegment(int i) const {
    return (i >= 0 && i < numberOfSegments()) ? items_[size_t(i)].item.title : std::string();
}
void SegmentedControl::setImage(Image img, int i) {
    if (i < 0 || i >= numberOfSegments()) return;
    // The title is kept, though hidden by the image, and still counts for titleForSegment and
    // accessibilityText.
    items_[size_t(i)].item.image = std::move(img);
    rebuildSubviews();
}
Image SegmentedControl::imageForSegment(int i) const {
    return (i >= 0 && i < numberOfSegments()) ? items_[size_t(i)].item.image : Image();
}
// Affects one segment only: it is drawn fainter and endTracking refuses to select it.
void SegmentedControl::setEnabled(bool e, int i) {
    if (i < 0 || i >= numberOfSegments()) return;
    items_[size_t(i)].enabled = e;
    rebuildSubviews();
}
bool SegmentedControl::isEnabledForSegment(int i) const {
    return i >= 0 && i < numberOfSegments() && items_[size_t(i)].enabled;
}
void SegmentedControl::setWidth(double w, int i) {
    if (i < 0 || i >= numberOfSegments()) return;
    // Zero or a negative width puts the segment back to automatic width.
    items_[size_t(i)].width = std::max(0.0, w);
    autoSize();
    setNeedsLayout();
}
double SegmentedControl::widthForSegment(int i) const {
    return (i >= 0 && i < numberOfSegments()) ? items_[size_t(i)].width : 0;
}
void SegmentedControl::setSelectedSegmentIndex(int i) {
    // An index out of range clears the selection rather than being ignored.
    if (i < kNoSegment || i >= numberOfSegments()) i = kNoSegment;
    selected_ = i;
    rebuildSubviews();
}
void SegmentedControl::setSelectedSegmentTintColor(const Color& c) {
    selectedTint_ = c;
    setNeedsDisplay();
}
// Any state can be stored, but the drawing reads just the normal and the selected entry. New sizes
// are needed because the normal font sets the measured widths.
void SegmentedControl::setTitleTextAttributes(const TextAttributes& a, unsigned st) {
    attrs_[st] = a;
    rebuildSubviews();
    autoSize();
}
TextAttributes SegmentedControl::titleTextAttributes(unsigned st) const {
    auto it = attrs_.find(st);
    if (it != attrs_.end()) return it->second;
    return {};
}

// Fixed widths are honoured first and the rest is shared equally. In bounds 300 wide with widths
// 100, 0 and 0, each automatic segment gets 100 and segment 2 starts at x = 200.
Rect SegmentedControl::segmentRect(int i) const {
    if (i < 0 || i >= numberOfSegments()) return {};
    double fixed = 0;
    int autoCount = 0;
    for (auto& s : items_) {
        if (s.width > 0)
            fixed += s.width;
        else
            autoCount += 1;
    }
    // If the fixed widths already exceed the bounds, automatic segments shrink to 0 rather than
    // going negative.
    double autoW = autoCount ? std::max(0.0, bounds().width() - fixed) / autoCount : 0;
    double x = 0;
    for (int k = 0; k < i; ++k) x += items_[size_t(k)].width > 0 ? items_[size_t(k)].width : autoW;
    double w = items_[size_t(i)].width > 0 ? items_[size_t(i)].width : autoW;
    return Rect(x, 0, w, bounds().height());
}

int SegmentedControl::segmentAt(Point p) const {
    for (int i = 0; i < numberOfSegments(); ++i) {
        Rect r = segmentRect(i);
        // The right edge is excluded, so a point on a border belongs to the segment on its right.
        // y is not checked; vertical limits come from the control's slop test.
        if (p.x >= r.minX() && p.x < r.maxX()) return i;
    }
    return kNoSegment;
}

// Throws away all segment views and creates them again from items_ and selected_, so view i stands
// for item i. Frames are set later by layoutSubviews.
void SegmentedControl::rebuildSubviews() {
    for (auto& v : segmentViews_) v->removeFromSuperview();
    segmentViews_.clear();
    TextAttributes normal = titleTextAttributes(StateNormal);
    TextAttributes sel = titleTextAttributes(StateSelected);
    for (int i = 0; i < numberOfSegments(); ++i) {
        auto seg = std::make_shared<View>();
        // Segments take no touches themselves; the control finds the touched one by position in
        // segmentAt.
        seg->setUserInteractionEnabled(false);
        auto& it = items_[size_t(i)];
        bool isSel = i == selected_;
        // The selected attributes replace the normal ones as a whole if they hold a font or a
        // colour.
        TextAttributes a = isSel && (sel.font || sel.color) ? sel : normal;
        Color color = a.color.value_or(Color::black());
        // Selected attributes that set only a font still use the normal colour, instead of falling
        // back to black.
        if (isSel && !sel.color && normal.color) color = *normal.color;
        if (!it.enabled) color = color.withAlpha(color.a * 0.35);
        if (!it.item.image.isNull()) {
            auto iv = std::make_shared<ImageView>(it.item.image);
            iv->setContentMode(ContentMode::ScaleAspectFit);
            iv->setTintColor(color);
            seg->addSubview(iv);
        } else {
            auto l = std::make_shared<Label>();
            l->setText(it.item.title);
            l->setTextAlignment(TextAlignment::Center);
            l->setFont(a.font.value_or(isSel ? Font::boldSystemFont(13) : Font::systemFont(13)));
            l->setTextColor(color);
            // Long titles shrink to as little as half their size before they are cut off.
            l->setAdjustsFontSizeToFitWidth(true);
            l->setMinimumScaleFactor(0.5);
            seg->addSubview(l);
        }
        addSubview(seg);
        segmentViews_.push_back(seg);
    }
    setNeedsLayout();
    setNeedsDisplay();
}

void SegmentedControl::layoutSubviews() {
    for (int i = 0; i < int(segmentViews_.size()); ++i) {
        Rect r = segmentRect(i);
        auto& seg = segmentViews_[size_t(i)];
        seg->setFrame(r);
        for (auto& s : seg->subviews()) {
            if (dynamic_cast<ImageView*>(s.get())) {
                // Images get a centred square of 60 percent of the shorter side: a segment of 100
                // x 32 gives 19.2 x 19.2.
                double side = std::min(r.width(), r.height()) * 0.6;
                s->setFrame(Rect(r.width() / 2 - side / 2, r.height() / 2 - side / 2, side, side));
            } else {
                // Leaves 4 points free on the left and right, and never a negative width in a very
                // narrow segment.
                s->setFrame(Rect(4, 0, std::max(0.0, r.width() - 8), r.height()));
            }
        }
    }
}

void SegmentedControl::draw(Canvas& c, const Rect& r) {
    (void)r;
    // Separators between unselected neighbours, then the selected pill.
    for (int i = 1; i < numberOfSegments(); ++i) {
        // Separator i stands between segments i - 1 and i and is left out on both sides of the
        // selected one, where it would touch the pill.
        if (i == selected_ || i - 1 == selected_) continue;
        Rect s = segmentRect(i);
        c.drawLine(Point(s.minX(), s.height() * 0.25), Point(s.minX(), s.height() * 0.75),
                   Color::rgb255(142, 142, 147, 0.5), 1);
    }
    // A momentary control shows the pill under the finger. Otherwise the pill stays on the old
    // selection until the touch ends.
    int shown = pressed_ != kNoSegment && momentary_ ? pressed_ : selected_;
    if (shown >= 0 && shown < numberOfSegments()) {
        Rect s = segmentRect(shown).insetBy(2, 2);
        // The pill lies 2 points inside the segment, so its radius is 2 smaller to run parallel to
        // the outer corner: 8 becomes 6.
        c.fillRoundedRect(s, std::max(0.0, cornerRadius() - 2), selectedTint_);
    }
}

bool SegmentedControl::beginTracking(Point p) {
    // Remembered so that endTracking can demand a release on the same segment.
    pressed_ = segmentAt(p);
    setNeedsDisplay();
    return true;
}

void SegmentedControl::endTracking(Point p, bool inside) {
    int i = segmentAt(p);
    int was = pressed_;
    pressed_ = kNoSegment;
    setNeedsDisplay();
    // pressed_ is already cleared at this point, so a rejected touch also removes the pressed
    // look. Sliding to another segment before lifting selects nothing.
    if (!inside || i == kNoSegment || i != was || !isEnabledForSegment(i)) return;
    if (momentary_) {
        // A momentary selection exists only while the actions run, so that they can read which
        // segment was tapped; afterwards it is cleared.
        selected_ = i;
        sendActionsForControlEvents(ValueChanged);
        selected_ = kNoSegment;
        rebuildSubviews();
        return;
    }
    if (i == selected_) return;  // no change, no event
    selected_ = i;
    // The views are rebuilt before the event, so an action that looks at the control finds it up
    // to date.
    rebuildSubviews();
    sendActionsForControlEvents(ValueChanged);
}

std::string SegmentedControl::accessibilityText() const {
    if (!accessibilityIdentifier().empty()) return accessibilityIdentifier();
    std::string s;
    // Joins the titles with a bar, so segments A and B give A|B.
    for (auto& i : items_) s += (s.empty() ? "" : "|") + i.item.title;
    return s;
}

// ---------------------------------------------------------------- Slider

Slider::Slider(Rect frame) : Control(frame) {}

void Slider::setMinimumValue(float v) {
    min_ = v;
    // A minimum above the maximum pulls the maximum up with it. In the range 0 to 1 a new minimum
    // of 5 makes both limits and the value 5. std::clamp requires that the lower limit not exceed
    // the upper.
    if (max_ < min_) max_ = min_;
    value_ = std::clamp(value_, min_, max_);
    setNeedsDisplay();
}
void Slider::setMaximumValue(float v) {
    max_ = v;
    if (min_ > max_) min_ = max_;
    value_ = std::clamp(value_, min_, max_);
    setNeedsDisplay();
}
// Clamps to the range, ignores the animation flag and sends no event; changes by touch go through
// setUserValue.
void Slider::setValue(float v, bool) {
    value_ = std::clamp(v, min_, max_);
    setNeedsDisplay();
}
void Slider::setThumbImage(Image img, unsigned st) {
    thumbs_[st] = std::move(img);
    setNeedsDisplay();
}
Image Slider::thumbImageForState(unsigned st) const {
    auto it = thumbs_.find(st);
    if (it != thumbs_.end()) return it->second;
    // A state without an image of its own uses the normal one. If that is missing too the result
    // is null and draw paints a round thumb.
    it = thumbs_.find(StateNormal);
    return it != thumbs_.end() ? it->second : Image();
}
void Slider::setMinimumTrackTintColor(const Color& c) {
    minTrack_ = c;
    setNeedsDisplay();
}
void Slider::setMaximumTrackTintColor(const Color& c) {
    maxTrack_ = c;
    setNeedsDisplay();
}
void Slider::setThumbTintColor(const Color& c) {
    thumbTint_ = c;
    setNeedsDisplay();
}

// Diameter of the thumb. Its centre travels from half of this inside one end to half inside the
// other, so that the thumb never hangs over an edge.
static constexpr double kThumb = 28;

Point Slider::thumbCenter() const {
    Rect b = bounds();
    // An empty range puts the thumb at the left end instead of dividing by zero. With bounds 228
    // wide the centre runs from 14 to 214, so half the range lies at 114.
    double f = max_ > min_ ? (value_ - min_) / (max_ - min_) : 0;
    double x0 = b.minX() + kThumb / 2, x1 = b.maxX() - kThumb / 2;
    return Point(x0 + (x1 - x0) * f, b.midY());
}

// The inverse of thumbCenter: with bounds 228 wide, x = 64 gives (64 - 14) / 200 = 0.25 of the
// range. Touches beyond the ends give the limits.
float Slider::valueAt(Point p) const {
    Rect b = bounds();
    double x0 = b.minX() + kThumb / 2, x1 = b.maxX() - kThumb / 2;
    double f = x1 > x0 ? (p.x - x0) / (x1 - x0) : 0;
    f = std::clamp(f, 0.0, 1.0);
    return float(min_ + (max_ - min_) * f);
}

void Slider::setUserValue(float v) {
    v = std::clamp(v, min_, max_);
    // Small moves that give the same value cause neither a redraw nor an event.
    if (v == value_) return;
    value_ = v;
    setNeedsDisplay();
    // Set before the event and kept for the whole touch, so going back to the starting value still
    // counts as a change.
    changedWhileTracking_ = true;
    if (continuous_) sendActionsForControlEvents(ValueChanged);
}

// The thumb jumps to the finger at once. This hook runs before touchesBegan sends TouchDown, so a
// continuous slider may send ValueChanged first.
bool Slider::beginTracking(Point p) {
    changedWhileTracking_ = false;
    setUserValue(valueAt(p));
    return true;
}
bool Slider::continueTracking(Point p) {
    setUserValue(valueAt(p));
    return true;
}
void Slider::endTracking(Point p, bool) {
    setUserValue(valueAt(p));
    // A slider that is not continuous reports once, on release, and only if the value moved during
    // the touch.
    if (!continuous_ && changedWhileTracking_) sendActionsForControlEvents(ValueChanged);
    changedWhileTracking_ = false;
}

void Slider::draw(Canvas& c, const Rect& r) {
    Point tc = thumbCenter();
    double th = 4;
    Rect track(r.minX() + 2, r.midY() - th / 2, r.width() - 4, th);
    c.fillRoundedRect(track, th / 2, maxTrack_);
    // The filled part ends at the thumb's centre, where the thumb painted on top hides the seam.
    c.fillRoundedRect(Rect(track.minX(), track.minY(), std::max(0.0, tc.x - track.minX()), th), th / 2,
                      minimumTrackTintColor());
    Image img = thumbImageForState(state());
    // A thumb image is drawn at its own size around the centre and replaces the shadow, disc and
    // outline below.
    if (!img.isNull()) {
        Size s = img.size();
        c.drawImage(img, Rect(tc.x - s.width / 2, tc.y - s.height / 2, s.width, s.height));
        return;
    }
    Rect thumb(tc.x - kThumb / 2, tc.y - kThumb / 2, kThumb, kThumb);
    c.fillEllipse(thumb.offsetBy(0, 1.5), Color(0, 0, 0, 0.15f));
    c.fillEllipse(thumb, thumbTint_);
    c.strokePath(Path().addEllipse(thumb), Color(0, 0, 0, 0.06f), 0.5);
}

// ---------------------------------------------------------------- Switch

Switch::Switch(Rect frame) : Control(Rect(frame.origin, Size(51, 31))) {}

void Switch::setFrame(const Rect& f) {
    View::setFrame(Rect(f.origin, Size(51, 31)));
}
// Sends no event and ignores the animation flag. Only endTracking reports a change.
void Switch::setOn(bool on, bool) {
    on_ = on;
    setNeedsDisplay();
}
void Switch::setOnTintColor(const Color& c) {
    onTint_ = c;
    setNeedsDisplay();
}
void Switch::setThumbTintColor(const Color& c) {
    thumbTint_ = c;
    setNeedsDisplay();
}
void Switch::endTracking(Point, bool inside) {
    // The switch flips on release, not on touch down, so dragging off beyond the slop leaves it as
    // it was.
    if (!inside) return;
    on_ = !on_;
    setNeedsDisplay();
    sendActionsForControlEvents(ValueChanged);
}
void Switch::draw(Canvas& c, const Rect& r) {
    Rect t(r.minX(), r.midY() - 15.5, 51, 31);
    c.fillRoundedRect(t, 15.5, on_ ? onTint_ : Color::rgb255(120, 120, 128, 0.32));
    // The thumb is 27 wide with 2 points of margin: in a track starting at 0 it begins at 2 when
    // off and at 22 when on, ending at 49 of 51.
    double x = on_ ? t.maxX() - 29 : t.minX() + 2;
    Rect thumb(x, t.minY() + 2, 27, 27);
    c.fillEllipse(thumb.offsetBy(0, 1), Color(0, 0, 0, 0.15f));
    c.fillEllipse(thumb, thumbTint_);
}

// ---------------------------------------------------------------- ProgressView

ProgressView::ProgressView(ProgressViewStyle) : View(Rect(0, 0, 100, 4)) {
    setUserInteractionEnabled(false);
}
ProgressView::ProgressView(Rect frame) : View(frame) {
    setUserInteractionEnabled(false);
}
void ProgressView::setProgress(float p, bool) {
    // Values outside 0 to 1 are clamped, so the filled bar in draw cannot be wider than its track.
    progress_ = std::clamp(p, 0.0f, 1.0f);
    setNeedsDisplay();
}
void ProgressView::setProgressTintColor(const Color& c) {
    progressTint_ = c;
    setNeedsDisplay();
}
void ProgressView::setTrackTintColor(const Color& c) {
    trackTint_ = c;
    setNeedsDisplay();
}
// A view higher than kBarHeight gets a bar of that height, centred vertically; a lower view is
// filled completely.
Rect ProgressView::barRect(const Rect& bounds) {
    const double h = std::min(bounds.height(), kBarHeight);
    return Rect(bounds.minX(), bounds.minY() + (bounds.height() - h) / 2, bounds.width(), h);
}
void ProgressView::draw(Canvas& c, const Rect& bounds) {
    const Rect r = barRect(bounds);
    double rad = std::min(r.height() / 2, 2.0);
    c.fillRoundedRect(r, rad, trackTint_);
    c.fillRoundedRect(Rect(r.minX(), r.minY(), r.width() * progress_, r.height()), rad, progressTintColor());
}

// ---------------------------------------------------------------- ScrollView

ScrollView::ScrollView(Rect frame) : View(frame) {
    setClipsToBounds(true);
    pan_ = std::make_shared<PanGestureRecognizer>();
    pan_->debugName = "scroll pan";
    pan_->setCancelsTouchesInView(true);
    // The recogniser may outlive this view briefly (a touch in progress); it
    // only acts while it is still attached here.
    pan_->addTarget(this, "handlePan", [this](GestureRecognizer& g) {
        if (g.view() == this) handlePan();
    });
    pan_->shouldBegin = [this](GestureRecognizer& g) {
        if (g.view() != this || !scrollEnabled_) return false;
        auto& p = static_cast<PanGestureRecognizer&>(g);
        Point t = p.translationInView(nullptr);
        // An axis can scroll if the content exceeds the bounds or its bounce flag is set. The
        // direction of the first movement decides which axis is asked, with a tie going to
        // horizontal, so a list that scrolls only vertically leaves sideways drags to other
        // recognisers.
        Point m = maximumContentOffset();
        bool canX = m.x > 0 || alwaysBounceHorizontal;
        bool canY = m.y > 0 || alwaysBounceVertical;
        if (std::fabs(t.x) >= std::fabs(t.y)) return canX;
        return canY;
    };
    addGestureRecognizer(pan_);
}

ScrollView::~ScrollView() {
    // Both timers belong to this view and have no purpose after it.
    motion_.invalidate();
    wheelIdle_.invalidate();
}

// The current offset is not clamped to the new size; the next drag, wheel step or deceleration
// step does that.
void ScrollView::setContentSize(Size s) {
    contentSize_ = s;
    setNeedsDisplay();
}

// The largest offset is the content's far edge less the visible size. With no insets, content 1000
// high in a view of 400 gives 600. Content of 300 would give -100, and max raises that to the
// smallest offset, so the limits in clampOffset never cross.
Point ScrollView::maximumContentOffset() const {
    return Point(std::max(-contentInset.left, contentSize_.width + contentInset.right - bounds().width()),
                 std::max(-contentInset.top, contentSize_.height + contentInset.bottom - bounds().height()));
}

Point ScrollView::clampOffset(Point p) const {
    Point m = maximumContentOffset();
    return Point(std::clamp(p.x, -contentInset.left, m.x), std::clamp(p.y, -contentInset.top, m.y));
}

void ScrollView::notifyScroll() {
    if (!delegate_) return;
    // A delegate that sets a new offset inside the callback gets here again, one level deeper. The
    // limit ends such a chain before it exhausts the stack; the offset itself is still set.
    if (scrollDepth_ > 32) return;  // a delegate that keeps moving the offset from didScroll
    ++scrollDepth_;
    // The delegate may release this view, and scrollDepth_ is written after the call.
    auto keep = weak_from_this().lock();
    delegate_->scrollViewDidScroll(*this);
    --scrollDepth_;
}

// The offset is the origin of the bounds. It is taken without clamping, so callers that need the
// limits apply clampOffset first. An unchanged offset returns early and does not notify the
// delegate.
void ScrollView::setContentOffset(Point p) {
    Rect b = bounds();
    if (b.origin == p) return;
    b.origin = p;
    setBounds(b);
    notifyScroll();
}

void ScrollView::setContentOffset(Point p, bool animated) {
    if (!animated) {
        stopMotion();
        setContentOffset(p);
        return;
    }
    // A running animation or deceleration uses the same timer and has to end before the new start
    // values are stored.
    stopMotion();
    animFrom_ = contentOffset();
    animTo_ = p;
    animStart_ = dispatch::mainNow();
    animating_ = true;
    // The timer holds the view weakly, so a scroll in progress does not keep a discarded view
    // alive.
    std::weak_ptr<View> self = weak_from_this();
    motion_.schedule(
        1.0 / 60,
        [self] {
            if (auto s = std::static_pointer_cast<ScrollView>(self.lock())) s->stepAnimation();
        },
        true);
}

// One timer tick, for an animation or for a deceleration; stopMotion clears both flags, so a new
// movement starts with just its own.
void ScrollView::stepAnimation() {
    auto keep = weak_from_this().lock();
    double now = dispatch::mainNow();
    if (animating_) {
        double f = std::clamp((now - animStart_) / animDuration_, 0.0, 1.0);
        // Fast at first and slow at the end: halfway in time, f = 0.5 gives e = 0.875, so a move
        // from 0 to 100 is already at 87.5. Position follows the clock, so late ticks do not
        // lengthen the animation.
        double e = 1 - (1 - f) * (1 - f) * (1 - f);
        setContentOffset(
            Point(animFrom_.x + (animTo_.x - animFrom_.x) * e, animFrom_.y + (animTo_.y - animFrom_.y) * e));
        if (f >= 1) {
            // State and timer are settled before the delegate is told, because it may start the
            // next animation from the callback; stopping the timer afterwards would end that one.
            animating_ = false;
            motion_.invalidate();
            if (delegate_) delegate_->scrollViewDidEndScrollingAnimation(*this);
        }
        return;
    }
    if (decelerating_) {
        double dt = 1.0 / 60;
        // decelerationRate is the factor per millisecond. At 0.998 one step of 1/60 second keeps
        // about 0.967 of the velocity.
        double k = std::pow(decelerationRate, dt * 1000);
        velocity_ = Point(velocity_.x * k, velocity_.y * k);
        Point next = contentOffset() + Point(velocity_.x * dt, velocity_.y * dt);
        Point clamped = clampOffset(next);
        // An axis that hits its limit stops there, while the other may go on.
        if (clamped.x != next.x) velocity_.x = 0;
        if (clamped.y != next.y) velocity_.y = 0;
        setContentOffset(clamped);
        // Below 10 points per second the movement counts as finished; waiting for zero would leave
        // the timer running for a long time.
        if (std::hypot(velocity_.x, velocity_.y) < 10) {
            decelerating_ = false;
            motion_.invalidate();
            // Snaps to the nearest page, without animation here: at offset 500 with pages of 320,
            // 1.56 rounds to 2 and gives 640. Clamping then keeps a partial last page within the
            // limits.
            if (paging_) {
                Point m = clampOffset(contentOffset());
                double pw = bounds().width(), ph = bounds().height();
                setContentOffset(clampOffset(
                    Point(pw > 0 ? std::round(m.x / pw) * pw : 0, ph > 0 ? std::round(m.y / ph) * ph : 0)));
            }
            if (delegate_) delegate_->scrollViewDidEndDecelerating(*this);
        }
    }
}

// Ends either movement without telling the delegate, so no end callback follows an interrupted
// one.
void ScrollView::stopMotion() {
    motion_.invalidate();
    animating_ = false;
    decelerating_ = false;
}

void ScrollView::startDeceleration(Point v) {
    // The velocity is in points per second in the direction of the offset, so positive y scrolls
    // further down.
    velocity_ = v;
    decelerating_ = true;
    if (delegate_) delegate_->scrollViewWillBeginDecelerating(*this);
    std::weak_ptr<View> self = weak_from_this();
    motion_.schedule(
        1.0 / 60,
        [self] {
            if (auto s = std::static_pointer_cast<ScrollView>(self.lock())) s->stepAnimation();
        },
        true);
}

void ScrollView::handlePan() {
    auto keep = weak_from_this().lock();
    Point m = maximumContentOffset();
    bool canX = m.x > 0 || alwaysBounceHorizontal, canY = m.y > 0 || alwaysBounceVertical;
    // Measured with nullptr rather than this view, whose own coordinates shift with every change
    // of the offset.
    Point t = pan_->translationInView(nullptr);
    double now = dispatch::mainNow();
    Point here = pan_->locationInView(nullptr);
    switch (pan_->state()) {
        case GestureState::Began: {
            bool wasMoving = decelerating_ || animating_;
            stopMotion();
            (void)wasMoving;
            // The starting offset is stored after stopMotion and before the delegate call, and
            // then serves as the base for the whole drag.
            dragging_ = tracking_ = true;
            dragStartOffset_ = contentOffset();
            lastPanPoint_ = here;
            lastPanTime_ = now;
            velocity_ = Point();
            if (delegate_) delegate_->scrollViewWillBeginDragging(*this);
            // Falling through applies the movement that was needed to recognise the pan. The time
            // was just stored, so dt is 0 and the velocity stays zero.
            [[fallthrough]];
        }
        case GestureState::Changed: {
            // The content follows the finger, so the offset moves the other way: starting at 100,
            // a drag 30 down gives 70. An axis that cannot scroll stays at its starting offset.
            Point target(dragStartOffset_.x - (canX ? t.x : 0), dragStartOffset_.y - (canY ? t.y : 0));
            double dt = now - lastPanTime_;
            // Two events at the same time would divide by zero; the earlier velocity is kept
            // instead.
            if (dt > 0) {
                velocity_ = Point(-(here.x - lastPanPoint_.x) / dt, -(here.y - lastPanPoint_.y) / dt);
                if (!canX) velocity_.x = 0;
                if (!canY) velocity_.y = 0;
            }
            lastPanPoint_ = here;
            lastPanTime_ = now;
            setContentOffset(clampOffset(target));
            break;
        }
        case GestureState::Ended:
        case GestureState::Cancelled: {
            dragging_ = tracking_ = false;
            // A fling needs a real release, more than 100 points per second and a last movement
            // under 0.1 seconds ago. A finger that rests before lifting leaves an old velocity
            // behind, which must not start a scroll.
            bool decel = pan_->state() == GestureState::Ended && std::hypot(velocity_.x, velocity_.y) > 100 &&
                         now - lastPanTime_ < 0.1;
            if (delegate_) delegate_->scrollViewDidEndDragging(*this, decel);
            if (decel)
                startDeceleration(velocity_);
            else if (paging_) {
                // Without a fling, paging glides to the nearest page: at offset 150 with pages of
                // 320, 0.47 rounds to 0 and the view goes back.
                Point o = contentOffset();
                double pw = bounds().width(), ph = bounds().height();
                setContentOffset(clampOffset(Point(pw > 0 ? std::round(o.x / pw) * pw : 0,
                                                   ph > 0 ? std::round(o.y / ph) * ph : 0)),
                                 true);
            }
            break;
        }
        default:
            break;
    }
}

void ScrollView::scrollByWheel(Point delta) {
    if (!scrollEnabled_) return;
    auto keep = weak_from_this().lock();
    stopMotion();
    // The first wheel step opens a drag for the delegate; later steps belong to the same one while
    // dragging_ stays set.
    if (!dragging_) {
        dragging_ = true;
        if (delegate_) delegate_->scrollViewWillBeginDragging(*this);
    }
    setContentOffset(clampOffset(contentOffset() + delta));
    std::weak_ptr<View> self = weak_from_this();
    // A wheel has no release, so a quarter of a second on the timer stands in for it and ends the
    // drag, without deceleration.
    wheelIdle_.schedule(0.25, [self] {
        auto s = std::static_pointer_cast<ScrollView>(self.lock());
        // The view may be gone by then, or a pan may have ended the drag already.
        if (!s || !s->dragging_) return;
        s->dragging_ = false;
        if (s->delegate_) s->delegate_->scrollViewDidEndDragging(*s, false);
    });
}

void ScrollView::setScrollEnabled(bool e) {
    scrollEnabled_ = e;
    // The recogniser covers touches only; scrollByWheel checks scrollEnabled_ itself.
    pan_->setEnabled(e);
}

void ScrollView::draw(Canvas&, const Rect&) {}

// ---------------------------------------------------------------- TextView

TextView::TextView(Rect frame) : ScrollView(frame) {
    setBackgroundColor(Color::white());
}
void TextView::setText(std::string t) {
    text_ = std::move(t);
    setNeedsLayout();
    setNeedsDisplay();
}
void TextView::setFont(Font f) {
    font_ = std::move(f);
    setNeedsLayout();
    setNeedsDisplay();
}
void TextView::setTextColor(const Color& c) {
    textColor_ = c;
    setNeedsDisplay();
}
void TextView::setTextAlignment(TextAlignment a) {
    align_ = a;
    setNeedsDisplay();
}
// The text height at the width between the insets sets the content size, and with it how far the
// view scrolls. This is why a new text or font asks for layout, while colour and alignment need
// only a redraw.
void TextView::layoutSubviews() {
    double w = bounds().width() - textContainerInset.left - textContainerInset.right;
    Size s = measureText(text_, font_, w, 0);
    setContentSize(Size(bounds().width(), s.height + textContainerInset.top + textContainerInset.bottom));
}
void TextView::draw(Canvas& c, const Rect&) {
    double w = bounds().width() - textContainerInset.left - textContainerInset.right;
    Size s = measureText(text_, font_, w, 0);
    // The text starts at the insets in content coordinates and ignores the offset, so moving the
    // bounds origin scrolls it. The width must match the one in layoutSubviews, or the lines would
    // wrap differently from the measured height.
    c.drawText(text_, Rect(textContainerInset.left, textContainerInset.top, w, s.height), font_, textColor_,
               align_, 0);
}

// ---------------------------------------------------------------- TextField

TextField::TextField(Rect frame) : Control(frame) {}

void TextField::setText(std::string t) {
    text_ = std::move(t);
    setNeedsDisplay();
}
void TextField::setPlaceholder(std::string p) {
    placeholder_ = std::move(p);
    setNeedsDisplay();
}
void TextField::setFont(Font f) {
    font_ = std::move(f);
    setNeedsDisplay();
}
void TextField::setTextColor(const Color& c) {
    textColor_ = c;
    setNeedsDisplay();
}
void TextField::setTextAlignment(TextAlignment a) {
    align_ = a;
    setNeedsDisplay();
}
void TextField::setBorderStyle(TextBorderStyle s) {
    borderStyle_ = s;
    setNeedsDisplay();
}

// Starts editing if the field is in a window and enabled, the delegate agrees and the base class
// accepts, in that order. A field already editing returns true without further callbacks.
bool TextField::becomeFirstResponder() {
    if (editing_) return true;
    if (!window() || !isEnabled()) return false;
    if (delegate_ && !delegate_->textFieldShouldBeginEditing(*this)) return false;
    if (!View::becomeFirstResponder()) return false;
    // Set before the callbacks, so that they see an editing field and a repeated call from inside
    // them ends at the first check.
    editing_ = true;
    setNeedsDisplay();
    if (delegate_) delegate_->textFieldDidBeginEditing(*this);
    sendActionsForControlEvents(EditingDidBegin);
    return true;
}

bool TextField::resignFirstResponder() {
    if (!editing_) return true;
    // The delegate can refuse, and then the field goes on editing.
    if (delegate_ && !delegate_->textFieldShouldEndEditing(*this)) return false;
    View::resignFirstResponder();  // the window calls editingEnded()
    return true;
}

void TextField::editingEnded() {
    // Makes a second call harmless: the delegate and the targets hear of the end once per editing
    // session.
    if (!editing_) return;
    editing_ = false;
    setNeedsDisplay();
    auto keep = weak_from_this().lock();
    if (delegate_) delegate_->textFieldDidEndEditing(*this);
    sendActionsForControlEvents(EditingDidEnd);
}

// Appends at the end of the text after filtering. On a number pad, a1, a newline and 2 add just
// 12. Control characters are dropped for all keyboards.
void TextField::insertText(const std::string& s) {
    bool digitsOnly = keyboardType == KeyboardType::NumberPad || keyboardType == KeyboardType::PhonePad;
    std::string add;
    for (char ch : s) {
        if (digitsOnly && !(ch >= '0' && ch <= '9')) continue;
        // The cast matters where char is signed: bytes of multi-byte UTF-8 characters would be
        // negative there and be dropped as control characters.
        if (static_cast<unsigned char>(ch) < 0x20) continue;
        add += ch;
    }
    // If the filter removes everything, the text is unchanged and no event is sent.
    if (add.empty()) return;
    text_ += add;
    setNeedsDisplay();
    sendActionsForControlEvents(EditingChanged);
}

void TextField::deleteBackward() {
    if (text_.empty()) return;
    // Remove one UTF-8 character.
    size_t i = text_.size() - 1;
    while (i > 0 && (static_cast<unsigned char>(text_[i]) & 0xC0) == 0x80) --i;
    // i now points at the lead byte, so the whole character goes: an e with acute accent is two
    // bytes, the loop steps back over the second and both are erased.
    text_.erase(i);
    setNeedsDisplay();
    sendActionsForControlEvents(EditingChanged);
}

void TextField::clearText() {
    if (delegate_ && !delegate_->textFieldShouldClear(*this)) return;
    text_.clear();
    setNeedsDisplay();
    sendActionsForControlEvents(EditingChanged);
}

// While editing, the field reports every key as handled, even those it does nothing with.
// Otherwise the press goes to the base class.
bool TextField::pressesBegan(const KeyPress& k) {
    if (!editing_) return Control::pressesBegan(k);
    if (k.keyCode == keys::kReturn) {
        auto keep = weak_from_this().lock();
        // Without a delegate the answer counts as yes. Return does not end editing by itself; a
        // delegate or target has to resign the field.
        bool ret = !delegate_ || delegate_->textFieldShouldReturn(*this);
        if (ret) sendActionsForControlEvents(EditingDidEndOnExit);
        return true;
    }
    if (k.keyCode == keys::kEscape) {
        resignFirstResponder();
        return true;
    }
    if (k.characters == "\b" || k.keyCode == 2042) {
        deleteBackward();
        return true;
    }
    if (!k.characters.empty()) {
        insertText(k.characters);
        return true;
    }
    return true;
}

void TextField::endTracking(Point, bool inside) {
    // Editing starts when the touch ends inside, so a touch dragged away does not start it.
    if (inside) becomeFirstResponder();
}

// Both drawing and caret measurement use this text, so the caret follows the bullets of a secure
// field and not the hidden characters.
std::string TextField::shownText() const {
    if (!secureTextEntry) return text_;
    std::string out;
    for (unsigned char ch : text_)
        if ((ch & 0xC0) != 0x80) out += "\u2022";  // one bullet a character, not a byte
    return out;
}

void TextField::draw(Canvas& c, const Rect& r) {
    if (borderStyle_ == TextBorderStyle::RoundedRect) {
        // A background colour set by the caller is kept; white is filled in only when there is
        // none.
        if (backgroundColor().isClear()) c.fillRoundedRect(r, 5, Color::white());
        c.strokeRoundedRect(r.insetBy(0.25, 0.25), 5, Color::rgb255(0, 0, 0, 0.2), 0.5);
    } else if (borderStyle_ == TextBorderStyle::Line || borderStyle_ == TextBorderStyle::Bezel) {
        c.strokeRoundedRect(r.insetBy(0.5, 0.5), 0, Color::darkGray(), 1);
    }
    Rect box = r.insetBy(7, 0);
    TextAlignment a = align_ == TextAlignment::Natural ? TextAlignment::Left : align_;
    if (text_.empty()) {
        c.drawText(placeholder_, box, font_, Color::rgb255(60, 60, 67, 0.3), a, 1);
    } else {
        c.drawText(shownText(), box, font_, textColor_, a, 1);
    }
    if (editing_) {
        // Limited to the box, so with long text the caret of a left-aligned field stops at the
        // right edge.
        double w = text_.empty() ? 0 : std::min(box.width(), measureText(shownText(), font_).width);
        // The caret stands at the end of the text. Centred text 60 wide reaches 30 past the
        // middle, right-aligned text always ends at the box edge, and left-aligned text ends at
        // its own width.
        double x = a == TextAlignment::Center ? box.midX() + w / 2
                                              : (a == TextAlignment::Right ? box.maxX() : box.minX() + w);
        double h = lineHeight(font_);
        c.fillRect(Rect(x + 1, r.midY() - h / 2, 2, h), tintColor());
    }
}

// Builds a bar 44 high with a button at each end. A width of zero or less becomes 320, and either
// callback may be empty.
ViewPtr makeCancelDoneAccessory(std::function<void()> cancel, std::function<void()> done, double width) {
    auto bar = std::make_shared<View>(Rect(0, 0, width > 0 ? width : 320, 44));
    bar->setBackgroundColor(Color::rgb255(209, 211, 217));
    bar->setAccessibilityIdentifier("inputAccessory");
    auto c = Button::buttonWithType(ButtonType::System);
    c->setTitle("Cancel");
    c->titleLabel()->setFont(Font::systemFont(17));
    c->setFrame(Rect(8, 0, 80, 44));
    // The bar's address only identifies the owner. The lambda captures the callback and not the
    // bar, so the button holds no reference back to its parent.
    c->addTarget(
        bar.get(), "cancel",
        [cancel](Control&) {
            if (cancel) cancel();
        },
        TouchUpInside);
    auto d = Button::buttonWithType(ButtonType::System);
    d->setTitle("Done");
    d->titleLabel()->setFont(Font::boldSystemFont(17));
    // 88 is the button width of 80 plus a margin of 8. The position is worked out once, from the
    // width the bar has now.
    d->setFrame(Rect(bar->bounds().width() - 88, 0, 80, 44));
    d->addTarget(
        bar.get(), "done",
        [done](Control&) {
            if (done) done();
        },
        TouchUpInside);
    bar->addSubview(c);
    bar->addSubview(d);
    return bar;
}

}  // namespace platform::ui
