// ProgressView: a thin bar filled to the progress.
#pragma once

#include <optional>

#include "platform/ui/View.h"

namespace platform::ui {

enum class ProgressViewStyle { Default, Bar };

class ProgressView : public View {
  public:
    explicit ProgressView(ProgressViewStyle style = ProgressViewStyle::Default);
    explicit ProgressView(Rect frame);
    float progress() const { return progress_; }
    void setProgress(float p, bool animated = false);
    void setProgressTintColor(const Color& c);
    void setTrackTintColor(const Color& c);
    Color progressTintColor() const { return progressTint_.value_or(tintColor()); }
    Color trackTintColor() const { return trackTint_; }
    // The bar is this many points high, centred in the bounds, whatever the frame's height (as the
    // platform's progress view): a transform, not the frame, makes it thicker.
    static constexpr double kBarHeight = 4.0;
    // The bar's rectangle within `bounds`.
    static Rect barRect(const Rect& bounds);
    void draw(Canvas& c, const Rect& r) override;

  private:
    float progress_ = 0;
    std::optional<Color> progressTint_;
    Color trackTint_ = Color::rgb255(120, 120, 128, 0.2);
};

}  // namespace platform::ui
