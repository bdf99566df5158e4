// Text with its font and colour: an attributed string of one run, and the title
// attributes of a control.
#pragma once

#include <optional>
#include <string>

#include "platform/ui/Color.h"
#include "platform/ui/Font.h"

namespace platform::ui {

// A string with one font and colour (NSAttributedString with one run).
struct AttributedString {
    std::string text;
    std::optional<Font> font;
    std::optional<Color> color;
    AttributedString() = default;
    AttributedString(std::string t) : text(std::move(t)) {}
    AttributedString(const char* t) : text(t) {}
    AttributedString(std::string t, Font f, Color c) : text(std::move(t)), font(std::move(f)), color(c) {}
};

// Title text attributes (NSFontAttributeName, NSForegroundColorAttributeName).
struct TextAttributes {
    std::optional<Font> font;
    std::optional<Color> color;
};

}  // namespace platform::ui
