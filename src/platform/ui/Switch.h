// Switch: an on/off control of a fixed size (51 x 31 points).
#pragma once

#include "platform/ui/Control.h"

namespace platform::ui {

class Switch : public Control {
  public:
    explicit Switch(Rect frame = {});
    bool isOn() const { return on_; }
    // From code: no event.
    void setOn(bool on, bool animated = false);
    void setOnTintColor(const Color& c);
    Color onTintColor() const { return onTint_; }
    void setThumbTintColor(const Color& c);
    void draw(Canvas& c, const Rect& r) override;
    void setFrame(const Rect& f) override;

  protected:
    void endTracking(Point p, bool inside) override;

  private:
    bool on_ = false;
    Color onTint_ = Color::systemGreen();
    Color thumbTint_ = Color::white();
};

}  // namespace platform::ui
