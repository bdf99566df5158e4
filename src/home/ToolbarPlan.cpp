/*
 * Decides from the device, the layout and the current modes which toolbar slots are shown and
 * where the bar and its slot centres lie. It is a pure calculation that changes nothing outside
 * the returned plan.
 */
#include "home/ToolbarPlan.h"

#include "common/DeviceModelTable.h"

namespace vd {

ToolbarPlan planMainToolbar(const HomeGeometry& g, const ToolbarInputs& in) {
    ToolbarPlan p;
    const auto& d = g.device;
    p.side = d.iPhone6P ? 44 : 66;
    p.toolbarFrame = platform::ui::Rect(0, 0, g.inWidth, p.side);
    p.slotShown[kToolbarDeleteSlot] = in.imageButtonsLoadedWithVududadoro;
    p.slotShown[kToolbarShareSlot] = in.imageButtonsLoadedWithVududadoro;
    p.deleteInMode = in.lockoutDueToEditRows;
    p.shareInMode = in.lockoutDueToPublish;
    p.slotShown[kToolbarMenuSlot] = d.iPad || g.portrait();
    p.slotShown[kToolbarVideoMakerSlot] =
        d.phyMemInMB >= kSmallMemoryDeviceThresholdMB && (in.setCount > 0 || in.rgbEntryCount > 0);
    p.slotShown[kToolbarCameraSlot] = !d.appleSiMacEn;
    p.slotShown[kToolbarSettingsSlot] = in.settingsButton;
    // Five slots share the width in sixths; with the settings button, six in sevenths.
    const int slots = in.settingsButton ? 6 : 5;
    // At width 420, five slots are centred at 70, 140, 210, 280 and 350; hidden slots keep their
    // place.
    for (int k = 1; k <= slots; ++k) p.slotCenter[k] = {g.inWidth * k / (slots + 1.0), p.side / 2};
    double gap = 0;
    if (d.iPhone6P)
        gap = d.iPhoneX ? 20 : 5;
    else
        gap = (d.iPhoneX || d.iPad) ? 30 : 7.5;
    const double cy = g.inHeight - gap - p.side / 2;
    p.mainToolbarCustomHeightOffset = static_cast<float>(g.inHeight - cy);
    // Adding a positive scroll offset keeps the bar still on screen while the container scrolls; a
    // pull above the top is not followed.
    p.toolbarCenter = {g.inWidth / 2.0, cy + (in.contentOffsetY > 0 ? in.contentOffsetY : 0)};
    return p;
}

}  // namespace vd
