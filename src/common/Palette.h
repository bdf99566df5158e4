// The application's palette and the title look of its segmented controls.
//
// Every screen, control and dialog draws its colours from these named
// colours. Each one is built on first use and the same object is handed out
// ever after; the first use may come from any thread. Header-only.
#pragma once

#include <cmath>

#include "platform/ui/Color.h"
#include "platform/ui/Font.h"

namespace vd {

class CustomColors {
  public:
    // The accent colour: dialog, button and view borders, progress bars, the window's background.
    static const platform::ui::Color& customColorAppIcon();
    static const platform::ui::Color& customColorVududadoro();
    static const platform::ui::Color& customColorVizodAlbums();
    // A near-white grey given in hue/saturation/brightness, alpha 0.99.
    static const platform::ui::Color& customColorBorders();
    static const platform::ui::Color& customColorDarkModeDark();
    static const platform::ui::Color& customColorDarkModeLight();
    static const platform::ui::Color& customColorText();
    static const platform::ui::Color& customColorDarkModeLighter();
    static const platform::ui::Color& customColorCamera();
    static const platform::ui::Color& customColorCameraLight();
    static const platform::ui::Color& customColorDuVo();
    static const platform::ui::Color& customColorTextLight();
    static const platform::ui::Color& customColorSilver();
};

// colorWithHue:saturation:brightness:alpha: (all 0..1).
platform::ui::Color colorWithHSB(double hue, double saturation, double brightness, double alpha);

// Title text attributes of a segmented control: the font and the text colour.
struct SegmentTitleAttributes {
    platform::ui::Font font;
    platform::ui::Color foregroundColor;
    bool operator==(const SegmentTitleAttributes&) const = default;
};

// Mode 0 (normal state): bold system font 13, white text. Mode 1 (selected
// state): bold system font 13, black text. Other modes give mode 0's look.
SegmentTitleAttributes getUserInterfaceAttributes(int mode);

// ---- definitions

namespace palette_detail {
inline platform::ui::Color rgb255(double r, double g, double b, double alpha) {
    return platform::ui::Color::colorWithRed(r / 255.0, g / 255.0, b / 255.0, alpha);
}
}  // namespace palette_detail

inline platform::ui::Color colorWithHSB(double hue, double saturation, double brightness, double alpha) {
    auto clamp01 = [](double v) { return v < 0 ? 0.0 : (v > 1 ? 1.0 : v); };
    double h = hue - std::floor(hue);  // hue wraps around
    double s = clamp01(saturation), v = clamp01(brightness);
    double sector = h * 6.0;
    int i = static_cast<int>(std::floor(sector)) % 6;
    double f = sector - std::floor(sector);
    double p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
    double r = v, g = t, b = p;
    switch (i) {
        case 0:
            r = v, g = t, b = p;
            break;
        case 1:
            r = q, g = v, b = p;
            break;
        case 2:
            r = p, g = v, b = t;
            break;
        case 3:
            r = p, g = q, b = v;
            break;
        case 4:
            r = t, g = p, b = v;
            break;
        default:
            r = v, g = p, b = q;
            break;
    }
    return platform::ui::Color::colorWithRed(r, g, b, clamp01(alpha));
}

// Function-local statics: the first caller builds the colour, concurrent
// first callers wait for it, and the object is never released.
inline const platform::ui::Color& CustomColors::customColorAppIcon() {
    static const platform::ui::Color c = palette_detail::rgb255(197, 52, 87, 1.0);
    return c;
}
inline const platform::ui::Color& CustomColors::customColorVududadoro() {
    static const platform::ui::Color c = palette_detail::rgb255(210, 77, 87, 1.0);
    return c;
}
inline const platform::ui::Color& CustomColors::customColorVizodAlbums() {
    static const platform::ui::Color c = palette_detail::rgb255(100, 149, 237, 1.0);
    return c;
}
inline const platform::ui::Color& CustomColors::customColorBorders() {
    static const platform::ui::Color c = colorWithHSB(0.0, 0.0, 0.97, 0.99);
    return c;
}
inline const platform::ui::Color& CustomColors::customColorDarkModeDark() {
    static const platform::ui::Color c = palette_detail::rgb255(37, 39, 50, 1.0);
    return c;
}
inline const platform::ui::Color& CustomColors::customColorDarkModeLight() {
    static const platform::ui::Color c = palette_detail::rgb255(44, 46, 57, 1.0);
    return c;
}
inline const platform::ui::Color& CustomColors::customColorText() {
    static const platform::ui::Color c = palette_detail::rgb255(192, 192, 192, 1.0);
    return c;
}
inline const platform::ui::Color& CustomColors::customColorDarkModeLighter() {
    static const platform::ui::Color c = palette_detail::rgb255(44, 46, 57, 0.5);
    return c;
}
inline const platform::ui::Color& CustomColors::customColorCamera() {
    static const platform::ui::Color c = palette_detail::rgb255(192, 192, 192, 0.67);
    return c;
}
inline const platform::ui::Color& CustomColors::customColorCameraLight() {
    static const platform::ui::Color c = palette_detail::rgb255(192, 192, 192, 0.5);
    return c;
}
inline const platform::ui::Color& CustomColors::customColorDuVo() {
    static const platform::ui::Color c = palette_detail::rgb255(100, 149, 237, 1.0);
    return c;
}
inline const platform::ui::Color& CustomColors::customColorTextLight() {
    static const platform::ui::Color c = palette_detail::rgb255(224, 224, 224, 1.0);
    return c;
}
inline const platform::ui::Color& CustomColors::customColorSilver() {
    static const platform::ui::Color c = palette_detail::rgb255(239, 239, 239, 1.0);
    return c;
}

inline SegmentTitleAttributes getUserInterfaceAttributes(int mode) {
    return {platform::ui::Font::boldSystemFont(13),
            mode == 1 ? platform::ui::Color::black() : platform::ui::Color::white()};
}

}  // namespace vd
