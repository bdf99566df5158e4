// ImageView: an image laid out by the view's content mode, template images
// drawn in the tint colour.
#pragma once

#include "platform/ui/Image.h"
#include "platform/ui/View.h"

namespace platform::ui {

class ImageView : public View {
  public:
    explicit ImageView(Rect frame = {});
    explicit ImageView(Image img);
    const Image& image() const { return image_; }
    void setImage(Image img);
    void draw(Canvas& c, const Rect& r) override;
    Size sizeThatFits(Size s) const override;

  private:
    Image image_;
};

}  // namespace platform::ui
