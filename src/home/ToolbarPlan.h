// Which buttons the main toolbar holds, in which slot, and where the toolbar
// sits; the toolbar builder makes its views from this plan.
#pragma once

#include <array>
#include <cstdint>

#include "home/HomeLayout.h"
#include "platform/ui/Geometry.h"

namespace vd {

enum ToolbarSlot : int {
    kToolbarDeleteSlot = 1,
    kToolbarShareSlot = 2,
    kToolbarMenuSlot = 3,
    kToolbarVideoMakerSlot = 4,
    kToolbarCameraSlot = 5,
    kToolbarSettingsSlot = 6,  // the settings page's button, after the camera
};

struct ToolbarInputs {
    bool imageButtonsLoadedWithVududadoro = false;
    bool lockoutDueToEditRows = false;
    bool lockoutDueToPublish = false;
    std::int32_t setCount = 0;       // listOfFilesInDocsDir
    std::int32_t rgbEntryCount = 0;  // listOfFilesInRgbDirPlusSubs
    double contentOffsetY = 0;       // of the home container
    bool settingsButton = false;     // the settings page is built
};

struct ToolbarPlan {
    std::array<bool, 7> slotShown{};                  // 1..6
    std::array<platform::ui::Point, 7> slotCenter{};  // in the toolbar, for every slot
    bool deleteInMode = false, shareInMode = false;
    double side = 66;                   // toolbar height and button side
    platform::ui::Rect toolbarFrame;    // before centring
    platform::ui::Point toolbarCenter;  // in the home container
    float mainToolbarCustomHeightOffset = 0;
};

ToolbarPlan planMainToolbar(const HomeGeometry& g, const ToolbarInputs& in);

}  // namespace vd
