// The look of the on/off switches in the application's dialogs and pages:
// dark track, near-white border and tint, white thumb, green when on.
#pragma once

#include "common/Palette.h"
#include "platform/ui/Controls.h"

namespace vd {

inline void styleDialogSwitch(platform::ui::Switch& sw, double cornerRadius = 15) {
    sw.setBackgroundColor(CustomColors::customColorDarkModeLight());
    sw.setTintColor(CustomColors::customColorBorders());
    sw.setThumbTintColor(platform::ui::Color::white());
    sw.setOnTintColor(platform::ui::Color::green());
    sw.setBorderColor(CustomColors::customColorBorders());
    sw.setBorderWidth(1);
    sw.setCornerRadius(cornerRadius);
    sw.setClipsToBounds(true);
}

}  // namespace vd
