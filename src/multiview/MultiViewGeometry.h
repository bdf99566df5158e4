// The multi-view view's layout arithmetic.
//
// Layouts: 0 "L+L", 1 "L+P", 2 "P+P", 3 "P+L"; the first letter is the
// shape of the first sub-view (L 16:9, P 3:4), the second that of the
// second. The first sub-view always takes the orientation's shape; the
// second takes the layout's second letter only when its first letter
// matches the orientation. Orientation 1 and 2 are portrait, every other
// value landscape.
#pragma once

#include <optional>
#include <string>

#include "platform/ui/Geometry.h"

namespace vd::mvc {

struct SubViewFrame {
    double width = 0, height = 0;
    platform::ui::Point center;
};
struct MultiViewGeometry {
    SubViewFrame first, second;
};

MultiViewGeometry multiViewGeometry(int layout, double W, double H, long deviceOrientation);
// The width of each of the layout segment's four items.
double layoutSegmentWidth(double outWidth);
// The scale-down factor a slider value stores: the value taken up to the next whole number, 1 to 4.
int scaleDownFactorForSlider(float v);
// The integer a code field's text stores: one digit; an empty field 0; anything else nothing.
std::optional<int> codeDigitForText(const std::string& text);

}  // namespace vd::mvc
