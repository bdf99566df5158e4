/*
 * Builds the named colours and the title attributes of segmented controls. Most colours come from
 * 0 to 255 channel values through rgb255, while the border colour goes through the hue, saturation
 * and brightness conversion. The accessors hand out references to shared constants, whereas
 * colorWithHSB and getUserInterfaceAttributes return fresh values.
 */
#include "app/Palette.h"

#include <cmath>

namespace vd {
using platform::ui::Color;

namespace {
// Only the three channels are divided by 255; alpha is already a fraction from 0 to 1.
Color rgb255(double r, double g, double b, double alpha) {
    return Color::colorWithRed(r / 255.0, g / 255.0, b / 255.0, alpha);
}
}  // namespace

// Splits the hue circle into six sectors and blends within one. For hue 0.5 with full saturation
// and brightness, sector is 3.0, so i = 3, f = 0, p = 0 and q = 1, which gives red 0, green 1,
// blue 1.
Color colorWithHSB(double hue, double saturation, double brightness, double alpha) {
    auto clamp01 = [](double v) { return v < 0 ? 0.0 : (v > 1 ? 1.0 : v); };
    // Subtracting the floor also handles negatives: 1.25 becomes 0.25 and -0.25 becomes 0.75.
    double h = hue - std::floor(hue);  // hue wraps around
    double s = clamp01(saturation), v = clamp01(brightness);
    double sector = h * 6.0;
    // A tiny negative hue can round to h = 1.0 and so to sector 6; the modulo brings it back to 0,
    // which is the same red.
    int i = static_cast<int>(std::floor(sector)) % 6;
    double f = sector - std::floor(sector);
    // p is the lowest channel, q falls from v to p across a sector, and t rises from p to v.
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
    return Color::colorWithRed(r, g, b, clamp01(alpha));
}

// Function-local statics: the first caller builds the colour, concurrent
// first callers wait for it, and the object is never released.
const Color& CustomColors::customColorAppIcon() {
    static const Color c = rgb255(197, 52, 87, 1.0);
    return c;
}
const Color& CustomColors::customColorVududadoro() {
    static const Color c = rgb255(210, 77, 87, 1.0);
    return c;
}
const Color& CustomColors::customColorVizodAlbums() {
    static const Color c = rgb255(100, 149, 237, 1.0);
    return c;
}
const Color& CustomColors::customColorBorders() {
    // With saturation 0, p, q and t all equal v, so each channel is 0.97 and the hue has no
    // effect.
    static const Color c = colorWithHSB(0.0, 0.0, 0.97, 0.99);
    return c;
}
const Color& CustomColors::customColorDarkModeDark() {
    static const Color c = rgb255(37, 39, 50, 1.0);
    return c;
}
const Color& CustomColors::customColorDarkModeLight() {
    static const Color c = rgb255(44, 46, 57, 1.0);
    return c;
}
const Color& CustomColors::customColorText() {
    static const Color c = rgb255(192, 192, 192, 1.0);
    return c;
}
const Color& CustomColors::customColorDarkModeLighter() {
    // The same channels as customColorDarkModeLight at half the alpha, so what lies behind shows
    // through.
    static const Color c = rgb255(44, 46, 57, 0.5);
    return c;
}
const Color& CustomColors::customColorCamera() {
    static const Color c = rgb255(192, 192, 192, 0.67);
    return c;
}
const Color& CustomColors::customColorCameraLight() {
    static const Color c = rgb255(192, 192, 192, 0.5);
    return c;
}
const Color& CustomColors::customColorDuVo() {
    // Equal in value to customColorVizodAlbums but a separate object, so either can change without
    // the other.
    static const Color c = rgb255(100, 149, 237, 1.0);
    return c;
}
const Color& CustomColors::customColorTextLight() {
    static const Color c = rgb255(224, 224, 224, 1.0);
    return c;
}
const Color& CustomColors::customColorSilver() {
    static const Color c = rgb255(239, 239, 239, 1.0);
    return c;
}

SegmentTitleAttributes getUserInterfaceAttributes(int mode) {
    platform::ui::Font font;
    font.name = "system-Bold";  // the bold system font
    font.pointSize = 13;
    font.bold = true;
    return {font, mode == 1 ? Color::black() : Color::white()};
}

}  // namespace vd
