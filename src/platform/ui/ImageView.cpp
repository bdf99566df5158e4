/*
 * Draws one image inside a view. Changing the image only stores it and asks for a redraw; the
 * frame stays as it was. At draw time contentRect() turns the view's content mode, the image's
 * size in points and the given rectangle into a destination, and the canvas draws the image there.
 */
#include "platform/ui/ImageView.h"

#include <algorithm>

#include "platform/ui/Canvas.h"

namespace platform::ui {

ImageView::ImageView(Rect frame) : View(frame) {
    setUserInteractionEnabled(false);
}
// The base is built before image_, so the frame takes its size from `img` before the image is
// moved out.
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

// For a 200 x 100 image in a 100 x 100 box, sx is 0.5 and sy is 1. Aspect fit takes 0.5, giving
// 100 x 50 at y 25; aspect fill takes 1, giving 200 x 100 at x -50, past both sides of the box.
static Rect contentRect(ContentMode m, Size content, const Rect& box) {
    // Guards the divisions below against an empty size.
    if (content.width <= 0 || content.height <= 0) return box;
    double sx = box.width() / content.width, sy = box.height() / content.height;
    switch (m) {
        case ContentMode::ScaleToFill:
            return box;
        case ContentMode::ScaleAspectFit:
        case ContentMode::ScaleAspectFill: {
            double s = m == ContentMode::ScaleAspectFit ? std::min(sx, sy) : std::max(sx, sy);
            double w = content.width * s, h = content.height * s;
            return Rect(box.midX() - w / 2, box.midY() - h / 2, w, h);
        }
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
    c.drawImage(image_, dest, image_.isTemplate() ? &tint : nullptr);
}

}  // namespace platform::ui
