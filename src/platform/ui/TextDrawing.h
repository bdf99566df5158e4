// The text of the toolkit's widgets: labels, text views and text fields draw
// their text through drawWidgetText, so a text sits, wraps and shrinks the same
// way in every widget. Where the widgets differ on screen (a label may shrink
// its one line to fit, a text view starts at the top of its box) the style says so.
#pragma once

#include <string>

#include "platform/ui/Canvas.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Geometry.h"

namespace platform::ui {

// How a widget's text is drawn in its box.
struct WidgetTextStyle {
    Font font;
    Color color;
    TextAlignment alignment = TextAlignment::Left;
    int lines = 1;  // 0 = any number
    // A single line wider than the box is drawn in a smaller face, down to
    // `minimumScaleFactor` of the font's size (0: a tenth).
    bool shrinkToFitWidth = false;
    double minimumScaleFactor = 0;
    // The text starts at the box's top and takes the height its lines need
    // (a text view); otherwise it is centred in the box's height.
    bool fromTop = false;
};

// The face a single line of `text` is drawn in to fit `width`, never below
// `minimumScaleFactor` of `font`'s size; `font` itself when the line fits.
Font fontShrunkToWidth(const std::string& text, const Font& font, double width, double minimumScaleFactor);

void drawWidgetText(Canvas& c, const std::string& text, const Rect& box, const WidgetTextStyle& style);

}  // namespace platform::ui
