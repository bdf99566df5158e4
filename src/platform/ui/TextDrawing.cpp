#include "platform/ui/TextDrawing.h"

#include <algorithm>

namespace platform::ui {

Font fontShrunkToWidth(const std::string& text, const Font& font, double width, double minimumScaleFactor) {
    Font f = font;
    double w = measureText(text, f).width;
    if (w > width && w > 0) {
        // A point of slack: the line breaker measures the scaled face a little wider than w x k.
        const double smallest =
            std::max(1.0, font.pointSize * (minimumScaleFactor > 0 ? minimumScaleFactor : 0.1));
        double k = std::max(minimumScaleFactor > 0 ? minimumScaleFactor : 0.1, std::max(0.0, width - 1) / w);
        f.pointSize = std::max(smallest, f.pointSize * k);
        // Faces come in whole pixel sizes: step down until the text fits or the smallest size is
        // reached (below that the drawing ends the line in an ellipsis).
        while (f.pointSize > smallest && measureText(text, f).width > width)
            f.pointSize = std::max(smallest, f.pointSize - 0.5);
    }
    return f;
}

void drawWidgetText(Canvas& c, const std::string& text, const Rect& box, const WidgetTextStyle& style) {
    if (style.fromTop) {
        Size s = measureText(text, style.font, box.width(), style.lines);
        c.drawText(text, Rect(box.minX(), box.minY(), box.width(), s.height), style.font, style.color,
                   style.alignment, style.lines);
        return;
    }
    if (style.shrinkToFitWidth && style.lines == 1 && !text.empty()) {
        c.drawText(text, box, fontShrunkToWidth(text, style.font, box.width(), style.minimumScaleFactor),
                   style.color, style.alignment, style.lines);
        return;
    }
    c.drawText(text, box, style.font, style.color, style.alignment, style.lines);
}

}  // namespace platform::ui
