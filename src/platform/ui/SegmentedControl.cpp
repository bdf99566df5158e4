/*
 * Shows a row of segments and lets a touch pick one. The segment list is the source of truth:
 * edits to content, enabling or selection throw away the segment views and build new ones from it,
 * so selected_ must be right before rebuildSubviews runs. Layout, drawing and hit testing share
 * segmentRect, which keeps labels, pill and touches aligned. The selected pill and the separators
 * are painted by the control itself, not by the segment views.
 */
#include "platform/ui/SegmentedControl.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/Canvas.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace platform::ui {

// A frame with a positive width counts as chosen by the caller and switches automatic sizing off.
// The list constructors pass an empty one, so they size themselves.
SegmentedControl::SegmentedControl(Rect frame) : Control(frame), frameSet_(frame.size.width > 0) {
    setBackgroundColor(Color::rgb255(118, 118, 128, 0.12));
    setCornerRadius(8);
}

SegmentedControl::SegmentedControl(const std::vector<std::string>& titles) : SegmentedControl(Rect{}) {
    for (auto& t : titles) items_.push_back({Item{t, {}}, true, 0});
    rebuildSubviews();
    autoSize();
}

SegmentedControl::SegmentedControl(const std::vector<Item>& items) : SegmentedControl(Rect{}) {
    for (auto& t : items) items_.push_back({t, true, 0});
    rebuildSubviews();
    autoSize();
}

// Any frame set from outside ends automatic sizing for good. autoSize calls View::setFrame
// directly to avoid setting this flag itself.
void SegmentedControl::setFrame(const Rect& f) {
    frameSet_ = true;
    View::setFrame(f);
}

void SegmentedControl::autoSize() {
    if (frameSet_) return;
    Size s = sizeThatFits(Size());
    Point c = center();
    Rect f = frame();
    View::setFrame(Rect(f.origin, s));
    // A control that already had a width grows around its centre: 100 wide at x = 50, growing to
    // 140, moves to x = 30. On first sizing the origin is kept instead.
    if (f.size.width > 0) setCenter(c);
}

// A set width wins; otherwise the image or title gets 24 points of padding and at least 44 in all.
// A title measuring 51.3 beside a very short one gives 75.3 + 44 = 119.3, rounded up to 120. The
// proposed size is ignored and the height is fixed.
Size SegmentedControl::sizeThatFits(Size) const {
    double w = 0;
    Font f = titleTextAttributes(StateNormal).font.value_or(Font::systemFont(13));
    for (auto& s : items_) {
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
    // An index out of range inserts at the nearer end instead of failing.
    index = std::clamp(index, 0, numberOfSegments());
    items_.insert(items_.begin() + index, Segment{Item{title, {}}, true, 0});
    // Keeps the same segment selected: inserting at or before it pushes it one to the right. With
    // no selection, -1 is below every valid index and stays.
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
    // Removing the selected segment leaves none selected. Removing an earlier one shifts the
    // index: selection 3 becomes 2 when segment 1 goes.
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
    // An image takes precedence over the title when the views are built, so it has to go for the
    // new title to show. setImage, by contrast, keeps the title, which titleForSegment and
    // accessibilityText still report.
    items_[size_t(i)].item.image = Image();
    rebuildSubviews();
}
std::string SegmentedControl::titleForSegment(int i) const {
    return (i >= 0 && i < numberOfSegments()) ? items_[size_t(i)].item.title : std::string();
}
void SegmentedControl::setImage(Image img, int i) {
    if (i < 0 || i >= numberOfSegments()) return;
    items_[size_t(i)].item.image = std::move(img);
    rebuildSubviews();
}
Image SegmentedControl::imageForSegment(int i) const {
    return (i >= 0 && i < numberOfSegments()) ? items_[size_t(i)].item.image : Image();
}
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
    // Negative widths become 0, which means automatic.
    items_[size_t(i)].width = std::max(0.0, w);
    autoSize();
    // Needed even when the frame stays fixed, since the automatic segments share what the set
    // widths leave over.
    setNeedsLayout();
}
double SegmentedControl::widthForSegment(int i) const {
    return (i >= 0 && i < numberOfSegments()) ? items_[size_t(i)].width : 0;
}
void SegmentedControl::setSelectedSegmentIndex(int i) {
    // Anything out of range clears the selection.
    if (i < kNoSegment || i >= numberOfSegments()) i = kNoSegment;
    selected_ = i;
    rebuildSubviews();
}
void SegmentedControl::setSelectedSegmentTintColor(const Color& c) {
    selectedTint_ = c;
    // The tint is used only in draw, so the segment views need no rebuild.
    setNeedsDisplay();
}
void SegmentedControl::setTitleTextAttributes(const TextAttributes& a, unsigned st) {
    attrs_[st] = a;
    rebuildSubviews();
    autoSize();
}
// Looks up exactly this state, with no fallback to the normal one; rebuildSubviews does its own
// merging.
TextAttributes SegmentedControl::titleTextAttributes(unsigned st) const {
    auto it = attrs_.find(st);
    if (it != attrs_.end()) return it->second;
    return {};
}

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
    // Automatic segments split the remainder evenly: in a control 320 wide with widths 100, 0 and
    // 0, each gets 110 and the last starts at x = 210. If the set widths use up everything, they
    // shrink to 0.
    double autoW = autoCount ? std::max(0.0, bounds().width() - fixed) / autoCount : 0;
    double x = 0;
    for (int k = 0; k < i; ++k) x += items_[size_t(k)].width > 0 ? items_[size_t(k)].width : autoW;
    double w = items_[size_t(i)].width > 0 ? items_[size_t(i)].width : autoW;
    return Rect(x, 0, w, bounds().height());
}

int SegmentedControl::segmentAt(Point p) const {
    for (int i = 0; i < numberOfSegments(); ++i) {
        Rect r = segmentRect(i);
        // Only x counts. The right edge is excluded, so a shared border belongs to the segment on
        // its right and a segment of zero width is never hit.
        if (p.x >= r.minX() && p.x < r.maxX()) return i;
    }
    return kNoSegment;
}

void SegmentedControl::rebuildSubviews() {
    for (auto& v : segmentViews_) v->removeFromSuperview();
    segmentViews_.clear();
    TextAttributes normal = titleTextAttributes(StateNormal);
    TextAttributes sel = titleTextAttributes(StateSelected);
    for (int i = 0; i < numberOfSegments(); ++i) {
        auto seg = std::make_shared<View>();
        // Touches must reach the control, which does the tracking.
        seg->setUserInteractionEnabled(false);
        auto& it = items_[size_t(i)];
        bool isSel = i == selected_;
        // Selected attributes replace the normal ones as a whole once they hold a font or colour.
        // With only a colour set, the font is bold system 13, not the normal font; with only a
        // font set, the colour is taken from the normal attributes below.
        TextAttributes a = isSel && (sel.font || sel.color) ? sel : normal;
        Color color = a.color.value_or(Color::black());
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
                // The image gets a centred square of 60% of the shorter side: in a 100 by 32
                // segment that is 19.2, placed at (40.4, 6.4).
                double side = std::min(r.width(), r.height()) * 0.6;
                s->setFrame(Rect(r.width() / 2 - side / 2, r.height() / 2 - side / 2, side, side));
            } else {
                s->setFrame(Rect(4, 0, std::max(0.0, r.width() - 8), r.height()));
            }
        }
    }
}

void SegmentedControl::draw(Canvas& c, const Rect& r) {
    (void)r;
    // Separators between unselected neighbours, then the selected pill.
    for (int i = 1; i < numberOfSegments(); ++i) {
        // No line touches the selected segment: with four segments and the second selected, only
        // the line between the third and fourth remains.
        if (i == selected_ || i - 1 == selected_) continue;
        Rect s = segmentRect(i);
        c.drawLine(Point(s.minX(), s.height() * 0.25), Point(s.minX(), s.height() * 0.75),
                   Color::rgb255(142, 142, 147, 0.5), 1);
    }
    // Only a momentary control shows the pill under the finger; otherwise it stays on the
    // selection until the touch ends.
    int shown = pressed_ != kNoSegment && momentary_ ? pressed_ : selected_;
    if (shown >= 0 && shown < numberOfSegments()) {
        Rect s = segmentRect(shown).insetBy(2, 2);
        // The radius shrinks by the same 2 points as the inset, so the pill's corners run parallel
        // to the control's.
        c.fillRoundedRect(s, std::max(0.0, cornerRadius() - 2), selectedTint_);
    }
}

bool SegmentedControl::beginTracking(Point p) {
    pressed_ = segmentAt(p);
    setNeedsDisplay();
    return true;
}

void SegmentedControl::endTracking(Point p, bool inside) {
    int i = segmentAt(p);
    int was = pressed_;
    // Cleared before the checks, so a rejected touch leaves no pressed state behind.
    pressed_ = kNoSegment;
    setNeedsDisplay();
    // The touch has to end inside, on the segment it began on, and that segment has to be enabled.
    if (!inside || i == kNoSegment || i != was || !isEnabledForSegment(i)) return;
    if (momentary_) {
        // The index is set just for the length of the event, so handlers can read which segment
        // was tapped.
        selected_ = i;
        sendActionsForControlEvents(ValueChanged);
        selected_ = kNoSegment;
        rebuildSubviews();
        return;
    }
    if (i == selected_) return;  // no change, no event
    selected_ = i;
    // Selection and views are updated before the event, so a handler sees the new state and may
    // change it again.
    rebuildSubviews();
    sendActionsForControlEvents(ValueChanged);
}

std::string SegmentedControl::accessibilityText() const {
    if (!accessibilityIdentifier().empty()) return accessibilityIdentifier();
    std::string s;
    // Titles "A" and "B" give "A|B". A segment without a title adds only its separator, and not
    // even that while the text is still empty.
    for (auto& i : items_) s += (s.empty() ? "" : "|") + i.item.title;
    return s;
}

}  // namespace platform::ui
