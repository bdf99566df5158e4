// Slider: a value between a minimum and a maximum, set by dragging the thumb.
#pragma once

#include <map>
#include <optional>

#include "platform/ui/Control.h"
#include "platform/ui/Image.h"

namespace platform::ui {

// Keeps min_ <= value_ <= max_: each setter that moves a bound or the value clamps again. Setting
// a bound can thus change the value, and does so without an event.
class Slider : public Control {
  public:
    explicit Slider(Rect frame = {});
    float minimumValue() const { return min_; }
    void setMinimumValue(float v);
    float maximumValue() const { return max_; }
    void setMaximumValue(float v);
    float value() const { return value_; }
    // From code: clamped, no event.
    void setValue(float v, bool animated = false);
    bool isContinuous() const { return continuous_; }
    // Takes effect at the next value change or release, since both read the flag when they happen.
    void setContinuous(bool c) { continuous_ = c; }
    void setThumbImage(Image img, unsigned state = StateNormal);
    Image thumbImageForState(unsigned state) const;
    void setMinimumTrackTintColor(const Color& c);
    void setMaximumTrackTintColor(const Color& c);
    void setThumbTintColor(const Color& c);
    // Until a colour is set the filled part follows tintColor(), looked up at each call, so a
    // later tint change shows on the next draw.
    Color minimumTrackTintColor() const { return minTrack_.value_or(tintColor()); }
    Color maximumTrackTintColor() const { return maxTrack_; }
    // Where the thumb's centre is, in own coordinates.
    Point thumbCenter() const;
    void draw(Canvas& c, const Rect& r) override;

  protected:
    bool beginTracking(Point p) override;
    bool continueTracking(Point p) override;
    void endTracking(Point p, bool inside) override;

  private:
    float valueAt(Point p) const;
    void setUserValue(float v);
    float min_ = 0, max_ = 1, value_ = 0;
    bool continuous_ = true;
    // Set by setUserValue, cleared when tracking begins and ends; endTracking reads it to decide
    // on the single event of a non-continuous slider.
    bool changedWhileTracking_ = false;
    // Keyed by the whole state number, with StateNormal as the fallback entry.
    std::map<unsigned, Image> thumbs_;
    std::optional<Color> minTrack_;
    Color maxTrack_ = Color::rgb255(120, 120, 128, 0.2);
    Color thumbTint_ = Color::white();
};

}  // namespace platform::ui
