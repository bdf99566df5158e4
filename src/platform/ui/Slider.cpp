/*
 * Maps a float range onto a horizontal thumb position, for drawing and for touch. The tracking
 * methods turn a point into a value with valueAt and store it through setUserValue, which can send
 * ValueChanged; the setters called from code just store, clamp and redraw. Drawing goes the other
 * way, from value to point, through thumbCenter.
 */
#include "platform/ui/Slider.h"

#include <algorithm>

#include "platform/ui/Canvas.h"

namespace platform::ui {

Slider::Slider(Rect frame) : Control(frame) {}

void Slider::setMinimumValue(float v) {
    min_ = v;
    // std::clamp needs min_ <= max_, so the other bound gives way: in 0..1, a minimum of 5 makes
    // the range 5..5 and the value 5.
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
    // The lookup is by the exact state number; failing that the normal image serves, and a null
    // Image makes draw paint the round thumb.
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

static constexpr double kThumb = 28;

Point Slider::thumbCenter() const {
    Rect b = bounds();
    // An empty range would divide by zero, so the thumb then rests at the left. With bounds from 0
    // to 228, x0 is 14 and x1 is 214, so a quarter of the range lands at 64.
    double f = max_ > min_ ? (value_ - min_) / (max_ - min_) : 0;
    double x0 = b.minX() + kThumb / 2, x1 = b.maxX() - kThumb / 2;
    return Point(x0 + (x1 - x0) * f, b.midY());
}

// Inverse of thumbCenter with the same end points: x = 64 in those bounds gives a quarter of the
// range again. Points beyond the ends give min_ or max_, and bounds no wider than the thumb give
// min_.
float Slider::valueAt(Point p) const {
    Rect b = bounds();
    double x0 = b.minX() + kThumb / 2, x1 = b.maxX() - kThumb / 2;
    double f = x1 > x0 ? (p.x - x0) / (x1 - x0) : 0;
    f = std::clamp(f, 0.0, 1.0);
    return float(min_ + (max_ - min_) * f);
}

void Slider::setUserValue(float v) {
    v = std::clamp(v, min_, max_);
    // A move that leaves the value as it was must not send an event or mark the drag as a change.
    if (v == value_) return;
    value_ = v;
    setNeedsDisplay();
    changedWhileTracking_ = true;
    if (continuous_) sendActionsForControlEvents(ValueChanged);
}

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
    // Without continuous events the drag reports once, on release, if the value changed at any
    // moment, even if it came back to where it began.
    if (!continuous_ && changedWhileTracking_) sendActionsForControlEvents(ValueChanged);
    changedWhileTracking_ = false;
}

void Slider::draw(Canvas& c, const Rect& r) {
    Point tc = thumbCenter();
    double th = 4;
    Rect track(r.minX() + 2, r.midY() - th / 2, r.width() - 4, th);
    c.fillRoundedRect(track, th / 2, maxTrack_);
    // On a very narrow slider the thumb centre can fall left of the track, hence the floor of 0
    // for the width.
    c.fillRoundedRect(Rect(track.minX(), track.minY(), std::max(0.0, tc.x - track.minX()), th), th / 2,
                      minimumTrackTintColor());
    Image img = thumbImageForState(state());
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

}  // namespace platform::ui
