/*
 * Draws an on/off control of fixed size and flips it when a touch ends inside. Only that touch
 * path sends ValueChanged; setOn stores and redraws.
 */
#include "platform/ui/Switch.h"

#include "platform/ui/Canvas.h"

namespace platform::ui {

Switch::Switch(Rect frame) : Control(Rect(frame.origin, Size(51, 31))) {}

// Keeps the origin but drops the requested size, because draw works with fixed measures.
void Switch::setFrame(const Rect& f) {
    View::setFrame(Rect(f.origin, Size(51, 31)));
}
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
    if (!inside) return;
    on_ = !on_;
    setNeedsDisplay();
    sendActionsForControlEvents(ValueChanged);
}
void Switch::draw(Canvas& c, const Rect& r) {
    Rect t(r.minX(), r.midY() - 15.5, 51, 31);
    c.fillRoundedRect(t, 15.5, on_ ? onTint_ : Color::rgb255(120, 120, 128, 0.32));
    // The 27-point thumb keeps 2 points from either end: when on, it spans maxX - 29 to maxX - 2.
    double x = on_ ? t.maxX() - 29 : t.minX() + 2;
    Rect thumb(x, t.minY() + 2, 27, 27);
    c.fillEllipse(thumb.offsetBy(0, 1), Color(0, 0, 0, 0.15f));
    c.fillEllipse(thumb, thumbTint_);
}

}  // namespace platform::ui
