// The home screen's geometry: the layout values the home container build lays
// down for the screen class and orientation, and the places of the row
// objects derived from them.
#pragma once

#include <array>
#include <cstdint>

#include "platform/ui/Geometry.h"

namespace vd {

// Interface orientation: 1 and 2 portrait, 3 and 4 landscape, 0 unknown.
inline bool isPortraitOrientation(std::int64_t o) {
    return o == 1 || o == 2;
}

// Screen classes and device facts the home builders read.
struct HomeDeviceClass {
    bool iPad = false;
    bool iPhone = true;
    bool iPhone6P = false;
    bool iPhone6 = false;
    bool iPhone5s = false;
    bool iPhoneX = false;
    bool appleSiMacEn = false;
    double screenScale = 3.0;
    std::int32_t screenMaxLength = 852;
    std::int32_t phyMemInMB = 8192;
};

// The values the home container build computes before the rows are built.
struct HomeGeometry {
    HomeDeviceClass device;
    std::int64_t deviceOrientation = 1;
    float inWidth = 393, inHeight = 852;
    std::array<std::int32_t, 5> heightOfRow{};  // 1..4: the rows' centre y
    float vSpace = 50;
    std::int32_t numOfRows = 4;
    float deleteShareRightShift = 40;
    std::int32_t iPhoneSegmentShiftUp = 0;
    float ptrToDirTextFieldWidth = 360;  // the rows' reference width W
    bool enDarkModeUI = false;

    bool portrait() const { return isPortraitOrientation(deviceOrientation); }
};

// The layout rules of the home container build for a container of the given
// size and orientation.
HomeGeometry computeHomeGeometry(const HomeDeviceClass& device, float inWidth, float inHeight,
                                 std::int64_t orientation);

// Where row n's objects go (container coordinates, points).
struct RowLayout {
    platform::ui::Size nameFieldSize, countFieldSize;
    platform::ui::Point nameFieldCenter, countFieldCenter;
    double nameFontSize = 13;
    platform::ui::Point p3Center, orientationCenter, segmentCenter;
    bool showsSegment = true;         // the layout has room for the segment
    bool showsOrientationTag = true;  // the layout shows the orientation tag
};
RowLayout rowLayout(const HomeGeometry& g, int row);

// The centre of row n's trash or share button.
platform::ui::Point rowButtonCenter(const HomeGeometry& g, int row);
// Rows 3 and 4 show their trash and share buttons only on some screens.
bool rowButtonShown(const HomeGeometry& g, int row);

// Whether home row k (1..4) is shown: the layout has it, it holds photos, and
// the set list reaches it from the offset.
bool homeRowIsShown(int k, std::int32_t numOfRows, std::int32_t photoCount, std::int32_t setCount,
                    std::int32_t offset);

}  // namespace vd
