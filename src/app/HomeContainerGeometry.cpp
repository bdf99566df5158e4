/*
 * Computes the positions and sizes of the home screen's rows, image-button block and navigation
 * row from the device class, orientation, view size and number of sets. The values build on one
 * another: row heights give yPos, and yPos gives the navigation row and the header label. It keeps
 * no state; the caller passes in the previous navigation row height, which is returned unchanged
 * when no new one can be derived.
 */
#include "app/HomeContainerGeometry.h"

#include <algorithm>

namespace vd {

HomeContainerGeometry getHomeContainerGeometry(const HomeLayoutClass& c, std::int64_t orientation,
                                               float inWidth, float inHeight, std::size_t numberOfSets,
                                               std::int32_t previousHeightOfNavCtlRow) {
    HomeContainerGeometry g;
    const bool portrait = isPortrait(orientation);
    const bool landscape = isLandscape(orientation);

    // Rows, 50 points apart; the layout reference one step above the first.
    g.heightOfRow[1] = portrait ? 100 : 50;
    g.vSpace = 50.0f;
    // Portrait gives rows at 100, 150, 200 and 250 with the web row at 50; any other orientation
    // gives 50 to 200 with the web row at 0.
    g.heightOfRow[2] = g.heightOfRow[1] + 50;
    g.heightOfRow[3] = g.heightOfRow[2] + 50;
    g.heightOfRow[4] = g.heightOfRow[3] + 50;
    g.heightOfWebRow = g.heightOfRow[1] - 50;
    g.iPhoneSegmentShiftUp = c.iPhone5s && portrait ? 20 : 0;

    // The image-button block below the rows that hold sets.
    float y;
    if (numberOfSets == 0) {
        y = inHeight / 2;
    } else {
        // Past four sets the block stays below row 4. For example, 2 sets in portrait with height
        // 600 and scale 2 give 100 + 150 + 75 = 325.
        const std::size_t row = std::min<std::size_t>(numberOfSets, 4);
        const float above = c.screenScale == 3.0 ? 50.0f : 75.0f;
        y = inHeight / 6 + static_cast<float>(g.heightOfRow[row]) + above;
    }
    // Replaces the value above, so here the block sits below row 4 however many sets there are.
    if (c.iPad && portrait) y = inHeight / 6 + static_cast<float>(g.heightOfRow[4]) + 75.0f;
    g.yPos = static_cast<std::int32_t>(y);

    // The navigation segment's row.
    g.heightOfNavCtlRow = previousHeightOfNavCtlRow;
    // An orientation that is neither portrait nor landscape, or a device of no listed class, keeps
    // the previous height. With yPos 325, a portrait iPhone6P gets 418.3, cut to 418.
    if (portrait || landscape) {
        std::optional<float> offset;
        if (c.iPad)
            offset = landscape ? 130.0f : 140.0f;
        else if (c.iPhone5s)
            offset = landscape ? 110.0f : 120.0f;
        else if (c.iPhone6)
            offset = landscape ? 130.0f : 140.0f;
        else if (c.iPhone6P)
            offset = landscape ? 86.7f : 93.3f;
        if (offset) g.heightOfNavCtlRow = static_cast<std::int32_t>(static_cast<float>(g.yPos) + *offset);
    }

    // The rows' layout reference.
    if (c.iPad)
        g.ptrToDirTextFieldSize = platform::ui::Size(600, 30);
    else if (c.iPhone5s)
        g.ptrToDirTextFieldSize = platform::ui::Size(portrait ? inWidth - 20 : inWidth - 30, 30);
    else if (c.iPhone6)
        g.ptrToDirTextFieldSize =
            portrait ? platform::ui::Size(inWidth - 40, 30) : platform::ui::Size(600, 30);
    else
        g.ptrToDirTextFieldSize =
            portrait ? platform::ui::Size(inWidth - 33, 20) : platform::ui::Size(400, 20);

    g.deleteShareRightShift = c.iPhone6P ? 40.0f : 60.0f;

    if (c.iPad)
        g.numOfRows = 4;
    else if (c.iPhone6P || c.screenMaxLength == 667)
        g.numOfRows = portrait ? 4 : landscape ? 1 : 2;
    else
        g.numOfRows = landscape ? 1 : 2;

    // Devices outside these classes keep the struct's initial value.
    if (c.iPad || c.iPhone5s || c.iPhone6)
        g.hdr2ForTheImageButtonsLabelCenterY = g.yPos - 75;
    else if (c.iPhone6P)
        g.hdr2ForTheImageButtonsLabelCenterY = g.yPos - 50;

    g.homeViewIVSide = 0.6 * std::min(inWidth, inHeight);
    return g;
}

}  // namespace vd
