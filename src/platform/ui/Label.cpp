/*
 * Keeps a text with its style and leaves measuring and drawing to the shared text functions.
 * Setters here store a value and ask for a redraw; the frame is not resized, so a caller who wants
 * it to follow the text uses sizeThatFits().
 */
#include "platform/ui/Label.h"

#include <algorithm>

#include "platform/ui/TextDrawing.h"

namespace platform::ui {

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
    // Negative counts become 0, which means any number of lines.
    lines_ = std::max(0, n);
    setNeedsDisplay();
}
void Label::setAdjustsFontSizeToFitWidth(bool a) {
    adjustsFont_ = a;
    setNeedsDisplay();
}
void Label::setAttributedText(const AttributedString& s) {
    text_ = s.text;
    // A font or colour missing from `s` leaves the label's current one in place.
    if (s.font) font_ = *s.font;
    if (s.color) textColor_ = *s.color;
    setNeedsDisplay();
}
Size Label::sizeThatFits(Size s) const {
    // A one-line label passes width 0 whatever width is offered; others pass the offered width,
    // with negatives turned to 0.
    return measureText(text_, font_, lines_ == 1 ? 0 : (s.width > 0 ? s.width : 0), lines_);
}
void Label::draw(Canvas& c, const Rect& r) {
    drawWidgetText(c, text_, r,
                   {.font = font_,
                    .color = textColor_,
                    .alignment = align_,
                    .lines = lines_,
                    .shrinkToFitWidth = adjustsFont_,
                    .minimumScaleFactor = minScale_});
}
std::string Label::accessibilityText() const {
    return accessibilityIdentifier().empty() ? text_ : accessibilityIdentifier();
}

}  // namespace platform::ui
