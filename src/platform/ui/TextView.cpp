/*
 * Shows wrapped text inside a scroll view by measuring it during layout and making the content as
 * tall as the result. Changes of text or font ask for layout and drawing, while colour and
 * alignment ask for drawing only.
 */
#include "platform/ui/TextView.h"

#include "platform/ui/TextDrawing.h"

namespace platform::ui {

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
void TextView::layoutSubviews() {
    double w = bounds().width() - textContainerInset.left - textContainerInset.right;
    Size s = measureText(text_, font_, w, 0);
    setContentSize(Size(bounds().width(), s.height + textContainerInset.top + textContainerInset.bottom));
}
void TextView::draw(Canvas& c, const Rect&) {
    // Must be the same width as in layoutSubviews(), or the lines would wrap differently from the
    // height that was measured.
    double w = bounds().width() - textContainerInset.left - textContainerInset.right;
    drawWidgetText(c, text_, Rect(textContainerInset.left, textContainerInset.top, w, 0),
                   {.font = font_, .color = textColor_, .alignment = align_, .lines = 0, .fromTop = true});
}

}  // namespace platform::ui
