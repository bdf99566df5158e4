/*
 * Turns device class, container size and orientation into plain layout numbers, without touching a
 * view. computeHomeGeometry comes first and fixes the row heights, the row count and the reference
 * width W. The row functions derive their places from that one result, so fields and buttons of a
 * row line up. An orientation outside 1 to 4 is neither portrait nor landscape and gives two rows,
 * except on iPad.
 */
#include "home/HomeLayout.h"

namespace vd {
namespace ui = platform::ui;

HomeGeometry computeHomeGeometry(const HomeDeviceClass& device, float inWidth, float inHeight,
                                 std::int64_t orientation) {
    HomeGeometry g;
    g.device = device;
    g.deviceOrientation = orientation;
    g.inWidth = inWidth;
    g.inHeight = inHeight;
    const bool portrait = isPortraitOrientation(orientation);
    const bool landscape = orientation == 3 || orientation == 4;
    g.heightOfRow[1] = portrait ? 100 : 50;
    // Builds on row 1 set just above: the centres are 100, 150, 200, 250 in portrait and 50, 100,
    // 150, 200 otherwise.
    for (int n = 2; n <= 4; ++n) g.heightOfRow[n] = g.heightOfRow[n - 1] + 50;
    g.vSpace = 50;
    g.iPhoneSegmentShiftUp = device.iPhone5s && portrait ? 20 : 0;
    g.deleteShareRightShift = device.iPhone6P ? 40.0f : 60.0f;
    if (device.iPad) {
        g.numOfRows = 4;
    } else if (device.iPhone6P || device.screenMaxLength == 667) {
        g.numOfRows = portrait ? 4 : (landscape ? 1 : 2);
    } else {
        g.numOfRows = landscape ? 1 : 2;
    }
    if (device.iPad) {
        g.ptrToDirTextFieldWidth = 600;
    } else if (device.iPhone6) {
        g.ptrToDirTextFieldWidth = portrait ? inWidth - 40 : 600;
    } else if (device.iPhone5s) {
        g.ptrToDirTextFieldWidth = portrait ? inWidth - 20 : inWidth - 30;
    } else {
        g.ptrToDirTextFieldWidth = portrait ? inWidth - 33 : 400;
    }
    return g;
}

RowLayout rowLayout(const HomeGeometry& g, int row) {
    RowLayout r;
    const auto& d = g.device;
    const double W = g.ptrToDirTextFieldWidth;
    const double D = g.deleteShareRightShift;
    const double Y = g.heightOfRow[row < 1 || row > 4 ? 1 : row];
    const bool smallPortrait = (d.iPhone5s || d.iPhone6) && g.portrait();
    if (smallPortrait) {
        r.nameFieldSize = {W - D - 72, 30};
    } else {
        const double B = W / 2 - D;
        r.nameFieldSize = d.iPhone6P ? ui::Size(B - 28, 20) : ui::Size(B - 42, 30);
    }
    r.nameFontSize = r.nameFieldSize.width > 105 ? 13 : 11.5;
    r.countFieldSize = (d.iPad || d.iPhone5s || d.iPhone6) ? ui::Size(60, 30) : ui::Size(40, 20);
    const double cw = r.countFieldSize.width;
    // In small portrait the count field ends 6 points inside the row's right edge. On an iPhone6
    // class screen 375 wide, W is 335 and cx = 187.5 + 167.5 - 6 - 30 = 319. The name field, 203
    // wide, is then centred at 319 - 30 - 12 - 101.5 = 175.5.
    const double cx = smallPortrait ? g.inWidth / 2.0 + W / 2 - 6 - cw / 2 : g.inWidth / 2.0;
    r.countFieldCenter = {cx, Y};
    const double gap = d.iPhone6P ? -8 : -12;
    r.nameFieldCenter = {cx - cw / 2 + gap - r.nameFieldSize.width / 2, Y};
    r.p3Center = {g.inWidth / 2.0 - W / 2 + D / 2, Y};
    r.orientationCenter = {cx + cw / 2 + 10 + 30, Y};
    r.segmentCenter = smallPortrait ? ui::Point(g.inWidth / 2.0, Y + g.vSpace - g.iPhoneSegmentShiftUp)
                                    : ui::Point(W / 3 + g.inWidth / 2.0, Y);
    r.showsSegment = !(d.iPhone6 && g.portrait());
    r.showsOrientationTag = !(d.iPhone6 && g.portrait()) && (row <= 2 || g.numOfRows == 4);
    return r;
}

ui::Point rowButtonCenter(const HomeGeometry& g, int row) {
    return {g.inWidth / 2.0 - g.ptrToDirTextFieldWidth / 2.0 + g.deleteShareRightShift / 2.0,
            static_cast<double>(g.heightOfRow[row < 1 || row > 4 ? 1 : row])};
}

bool rowButtonShown(const HomeGeometry& g, int row) {
    if (row <= 2) return true;
    const auto& d = g.device;
    return d.iPad || d.iPhone6P || d.iPhone6 ||
           (d.iPhone5s && (g.deviceOrientation == 3 || g.deviceOrientation == 4));
}

bool homeRowIsShown(int k, std::int32_t numOfRows, std::int32_t photoCount, std::int32_t setCount,
                    std::int32_t offset) {
    // Rows 3 and 4 need the full layout of four. With 5 sets at offset 3, rows 1 and 2 pass (5 >
    // 3, 4 > 3) and row 3 does not (3 > 3).
    const bool inLayout = k == 1 ? numOfRows >= 1 : (k == 2 ? numOfRows >= 2 : numOfRows == 4);
    return inLayout && photoCount > 0 && setCount - (k - 1) > offset;
}

}  // namespace vd
