// The application's palette and the title look of its segmented controls.
//
// Every screen, control and dialog draws its colours from these named
// colours. Each one is built on first use and the same object is handed out
// ever after; the first use may come from any thread.
#pragma once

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

}  // namespace vd
