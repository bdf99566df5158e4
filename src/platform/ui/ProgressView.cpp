/*
 * Keeps a fraction between 0 and 1 with two colours and draws them as two rounded bars, the track
 * first and the filled part over it. Each setter stores its value and asks for a redraw; draw
 * takes its geometry from barRect.
 */
#include "platform/ui/ProgressView.h"

#include <algorithm>

#include "platform/ui/Canvas.h"

namespace platform::ui {

ProgressView::ProgressView(ProgressViewStyle) : View(Rect(0, 0, 100, 4)) {
    setUserInteractionEnabled(false);
}
ProgressView::ProgressView(Rect frame) : View(frame) {
    setUserInteractionEnabled(false);
}
void ProgressView::setProgress(float p, bool) {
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
Rect ProgressView::barRect(const Rect& bounds) {
    // Bounds 20 high give h = 4 and a top offset of 8.
    const double h = std::min(bounds.height(), kBarHeight);
    return Rect(bounds.minX(), bounds.minY() + (bounds.height() - h) / 2, bounds.width(), h);
}
void ProgressView::draw(Canvas& c, const Rect& bounds) {
    const Rect r = barRect(bounds);
    double rad = std::min(r.height() / 2, 2.0);
    c.fillRoundedRect(r, rad, trackTint_);
    c.fillRoundedRect(Rect(r.minX(), r.minY(), r.width() * progress_, r.height()), rad, progressTintColor());
}

}  // namespace platform::ui
