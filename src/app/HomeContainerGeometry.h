// The home container's geometry: row positions, the image-button block, the
// navigation row, the rows' layout reference and how many rows are built,
// for one layout class, orientation, container size and number of sets.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/ui/Geometry.h"

namespace vd {

// The layout classes of the screen (filled at launch from the device).
struct HomeLayoutClass {
    bool iPad = false;
    bool iPhone6P = false;  // scale 3.0, or 896 points at scale 2.0
    bool iPhone6 = false;   // phone, scale 2.0, 667 points
    bool iPhone5s = false;  // phone, scale 2.0, 568 points
    double screenScale = 3.0;
    std::int32_t screenMaxLength = 0;
};

struct HomeContainerGeometry {
    std::int32_t heightOfRow[5] = {};  // 1..4: vertical positions of home rows 1 to 4
    std::int32_t heightOfWebRow = 0;   // the row layout reference's vertical position
    float vSpace = 50.0f;
    std::int32_t iPhoneSegmentShiftUp = 0;
    std::int32_t yPos = 0;  // the image-button block
    std::int32_t heightOfNavCtlRow = 0;
    platform::ui::Size ptrToDirTextFieldSize;  // centred at (inWidth / 2, heightOfWebRow)
    float deleteShareRightShift = 60.0f;
    std::int32_t numOfRows = 2;
    // Where the image buttons' header goes (vertical centre); nullopt: not moved.
    std::optional<double> hdr2ForTheImageButtonsLabelCenterY;
    // The empty home screen's application icon: side of the square, centred.
    double homeViewIVSide = 0;
};

// Interface orientation: 1 and 2 portrait, 3 and 4 landscape, 0 unknown.
inline bool isPortrait(std::int64_t o) {
    return o == 1 || o == 2;
}
inline bool isLandscape(std::int64_t o) {
    return o == 3 || o == 4;
}

// The geometry for `numberOfSets` sets. `previousHeightOfNavCtlRow` is kept
// when no layout class gives an offset or the orientation is unknown.
HomeContainerGeometry getHomeContainerGeometry(const HomeLayoutClass& c, std::int64_t orientation,
                                               float inWidth, float inHeight, std::size_t numberOfSets,
                                               std::int32_t previousHeightOfNavCtlRow);

}  // namespace vd
