// An RGBA colour value with UIColor-like named constructors. Plain C++, no Qt:
// application code (palettes, screens) uses it freely.
#pragma once

#include <cstdint>

namespace platform::ui {

// A small value type that can be built at compile time. The default value is fully transparent
// black, equal to clear().
struct Color {
    float r = 0, g = 0, b = 0, a = 0;  // 0..1 each, not premultiplied

    constexpr Color() = default;
    // Components are stored as given, without clamping; argb32() limits them when it converts.
    constexpr Color(float red, float green, float blue, float alpha = 1.0f)
        : r(red), g(green), b(blue), a(alpha) {}

    // colorWithRed:green:blue:alpha: (components 0..1).
    static constexpr Color colorWithRed(double red, double green, double blue, double alpha = 1.0) {
        // Takes doubles so that callers can pass ordinary literals, and narrows them to float
        // once, here.
        return Color(float(red), float(green), float(blue), float(alpha));
    }
    static constexpr Color rgb(double red, double green, double blue, double alpha = 1.0) {
        return colorWithRed(red, green, blue, alpha);
    }
    // Components 0..255, alpha 0..1.
    static constexpr Color rgb255(int red, int green, int blue, double alpha = 1.0) {
        // Dividing by 255.0 keeps the fraction that integer division would lose: 122 becomes about
        // 0.478 and not 0.
        return Color(float(red / 255.0), float(green / 255.0), float(blue / 255.0), float(alpha));
    }
    // 0xRRGGBB.
    static constexpr Color hex(std::uint32_t rrggbb, double alpha = 1.0) {
        // Each shift and mask takes out one byte: 0x007AFF gives 0, 122 and 255, the same colour
        // as systemBlue(). Bits above the lowest 24 are ignored, so alpha has to come from the
        // second argument.
        return rgb255(int((rrggbb >> 16) & 0xff), int((rrggbb >> 8) & 0xff), int(rrggbb & 0xff), alpha);
    }
    // colorWithWhite:alpha:
    static constexpr Color withWhite(double white, double alpha = 1.0) {
        return Color(float(white), float(white), float(white), float(alpha));
    }

    // The fixed UIColor colours.
    static constexpr Color white() { return Color(1, 1, 1, 1); }
    static constexpr Color black() { return Color(0, 0, 0, 1); }
    static constexpr Color clear() { return Color(0, 0, 0, 0); }
    static constexpr Color red() { return Color(1, 0, 0, 1); }
    static constexpr Color green() { return Color(0, 1, 0, 1); }
    static constexpr Color blue() { return Color(0, 0, 1, 1); }
    static constexpr Color yellow() { return Color(1, 1, 0, 1); }
    static constexpr Color cyan() { return Color(0, 1, 1, 1); }
    static constexpr Color magenta() { return Color(1, 0, 1, 1); }
    static constexpr Color orange() { return Color(1, 0.5f, 0, 1); }
    static constexpr Color purple() { return Color(0.5f, 0, 0.5f, 1); }
    static constexpr Color brown() { return Color(0.6f, 0.4f, 0.2f, 1); }
    static constexpr Color gray() { return Color(0.5f, 0.5f, 0.5f, 1); }
    // The float literal avoids integer division, which would make 2 / 3 zero. In argb32() each
    // component becomes 170.
    static constexpr Color lightGray() { return Color(2.0f / 3, 2.0f / 3, 2.0f / 3, 1); }
    static constexpr Color darkGray() { return Color(1.0f / 3, 1.0f / 3, 1.0f / 3, 1); }

    // The system (dynamic) colours, in their light-appearance values.
    static constexpr Color systemBlue() { return rgb255(0, 122, 255); }
    static constexpr Color systemRed() { return rgb255(255, 59, 48); }
    static constexpr Color systemGreen() { return rgb255(52, 199, 89); }
    static constexpr Color systemOrange() { return rgb255(255, 149, 0); }
    static constexpr Color systemYellow() { return rgb255(255, 204, 0); }
    static constexpr Color systemPink() { return rgb255(255, 45, 85); }
    static constexpr Color systemPurple() { return rgb255(175, 82, 222); }
    static constexpr Color systemTeal() { return rgb255(48, 176, 199); }
    static constexpr Color systemIndigo() { return rgb255(88, 86, 214); }
    static constexpr Color systemGray() { return rgb255(142, 142, 147); }
    static constexpr Color systemGray2() { return rgb255(174, 174, 178); }
    static constexpr Color systemGray3() { return rgb255(199, 199, 204); }
    static constexpr Color systemGray4() { return rgb255(209, 209, 214); }
    static constexpr Color systemGray5() { return rgb255(229, 229, 234); }
    static constexpr Color systemGray6() { return rgb255(242, 242, 247); }
    static constexpr Color label() { return black(); }
    // Translucent, so the visible shade depends on what lies beneath it; separator() uses the same
    // base colour at a lower alpha.
    static constexpr Color secondaryLabel() { return rgb255(60, 60, 67, 0.6); }
    static constexpr Color systemBackground() { return white(); }
    static constexpr Color secondarySystemBackground() { return systemGray6(); }
    static constexpr Color separator() { return rgb255(60, 60, 67, 0.29); }

    // colorWithAlphaComponent:
    constexpr Color withAlpha(double alpha) const { return Color(r, g, b, float(alpha)); }
    // Looks at alpha alone, so a colour with any red, green or blue counts as clear once alpha is
    // 0 or less.
    constexpr bool isClear() const { return a <= 0.0f; }
    // 0xAARRGGBB, components rounded.
    constexpr std::uint32_t argb32() const {
        auto c = [](float v) -> std::uint32_t {
            // Clamping comes first, because a negative or too large value would not fit in one
            // byte and would spill into its neighbours.
            v = v < 0 ? 0 : (v > 1 ? 1 : v);
            // Adding 0.5 before the cast rounds to the nearest value: 0.5 becomes 127.5, then 128,
            // while 1 becomes 255.5 and is cut to 255.
            return std::uint32_t(v * 255.0f + 0.5f);
        };
        // The lambda returns an unsigned 32-bit value, so shifting alpha by 24 cannot overflow a
        // signed int. orange() packs to 0xFFFF8000.
        return (c(a) << 24) | (c(r) << 16) | (c(g) << 8) | c(b);
    }
    // Compares the floats exactly, not the packed bytes. gray() and rgb255(128, 128, 128) both
    // pack to 0xFF808080 but are unequal here, since 0.5 differs from 128 / 255.
    constexpr bool operator==(const Color& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
    constexpr bool operator!=(const Color& o) const { return !(*this == o); }
};

}  // namespace platform::ui
