// Fonts by the names the application uses ("helveticaNeue", "helveticaNeue-Bold",
// the system font and its bold form). One table maps them to the free sans
// family shipped with the system (DejaVu Sans from fonts-dejavu-core).
#pragma once

#include <string>

#include "platform/ui/Geometry.h"

namespace platform::ui {

enum class TextAlignment { Left, Center, Right, Justified, Natural };

struct Font {
    std::string name = "system";  // as the application names it
    double pointSize = 17;
    bool bold = false;

    Font() = default;
    Font(std::string n, double size);

    // fontWithName:size: ("helveticaNeue", "helveticaNeue-Bold", "HelveticaNeue-Bold", ...).
    static Font withName(const std::string& name, double size) { return Font(name, size); }
    static Font systemFont(double size) { return Font("system", size); }
    static Font boldSystemFont(double size) { return Font("system-Bold", size); }
    static constexpr double systemFontSize() { return 17; }
    static constexpr double labelFontSize() { return 17; }

    bool operator==(const Font& o) const {
        return name == o.name && pointSize == o.pointSize && bold == o.bold;
    }
};

// The family and weight a font name maps to (the one mapping table).
struct FontFace {
    std::string family;  // e.g. "DejaVu Sans"
    bool bold = false;
    bool known = false;  // the name is in the table
};
FontFace fontFaceFor(const std::string& name);

// The size `text` takes in `font`, wrapped at `maxWidth` (<= 0: no wrapping),
// at most `lines` lines (0: any number). Newlines always break, and an empty
// line takes a full line height.
Size measureText(const std::string& text, const Font& font, double maxWidth = 0, int lines = 0);
// One line's height for `font`.
double lineHeight(const Font& font);

}  // namespace platform::ui
