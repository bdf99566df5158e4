// The home container's geometry (rows, image-button block, navigation row, layout reference,
// number of rows) for one layout class, orientation, container size and number of sets, and
// the home side's state the controller lays down: the start state and the current layout.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Controls.h"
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

// The home screen's start state, set by the view build (numbered families
// indexed by their number; index 0 unused).
struct HomeLaunchState {
    std::array<std::int32_t, 7> indexNumForRow{};         // 1..6; 999 = empty row
    std::array<std::string, 7> nameOfSubDirForIB;         // 1..6; "" = no set
    std::int32_t usBegin = 0, usEnd = 0, usMIP = 0;       // 999 = unset
    std::array<platform::ui::Rect, 5> editRectForSet{};   // 1..4
    std::array<platform::ui::Rect, 5> shareRectForRow{};  // 1..4
    std::array<platform::ui::Rect, 7> editRectForIB{};    // 1..6
    float iPhonePlusFontSize = 0;
    std::string thumbnailMakerSfSymbolsImage, trashSfSymbolsImage, shareSfSymbolsImage,
        gearshapeSfSymbolsImage,
        cameraSfSymbolsImage;  // system symbol names
    float dialogVertAdjust = 0;
};

// The number formatter of the home rows: decimal, at most 2 fraction digits, rounding up.
struct NumberFormatterSettings {
    bool decimalStyle = true;
    int maximumFractionDigits = 2;
    bool roundingModeUp = true;
};

// What updateUI lays down on the current home container for the home
// screen's builders: the sets, the geometry and the rows' working objects.
struct HomeContainerLayout {
    std::vector<std::string> listOfFilesInDocsDir;  // set directories, newest first
    std::array<std::int32_t, 5> heightOfRow{};      // 1..4
    std::int32_t heightOfWebRow = 0;
    float vSpace = 50.0f;
    std::int32_t iPhoneSegmentShiftUp = 0;
    std::int32_t yPos = 0;
    std::int32_t heightOfNavCtlRow = 0;
    std::shared_ptr<platform::ui::TextField> ptrToDirTextField;  // the rows' layout reference, not shown
    float deleteShareRightShift = 60.0f;
    std::int32_t numOfRows = 2;
    NumberFormatterSettings numberFormatter;
    std::vector<std::int32_t> indexNumsArray, ueNumOfPhotosArray;
    std::shared_ptr<platform::ui::ImageView> homeViewIV;  // the icon of the empty home screen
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
