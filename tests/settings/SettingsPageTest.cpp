// The settings page's geometry by orientation and device.
#include <gtest/gtest.h>

#include "settings/SettingsPage.h"

// Expected values keep fixed ratios: base is three eighths of multiView, so 466 gives 174.75, and
// multiView is the full height in the rows that set reset but half the height in the others.
// Orientations 0, 5 and 6 must give the same landscape result for a 932 by 430 screen.
TEST(SettingsPageGeometry, WidthAndContentByOrientation) {
    const struct {
        double w, h;
        std::int64_t orientation;
        bool iPad;
        float width, content, base, multiView;
        bool reset;
    } cases[] = {
        {430, 932, 1, false, 412, 1398, 174.75f, 466, false},
        {393, 852, 2, false, 393, 1278, 159.75f, 426, false},
        {1366, 1024, 3, true, 966, 2048, 384, 1024, true},
        {932, 430, 0, false, 734, 860, 161.25f, 430, true},  // no orientation reported
        {932, 430, 5, false, 734, 860, 161.25f, 430, true},  // face up
        {932, 430, 6, false, 734, 860, 161.25f, 430, true},  // face down
        {1024, 1366, 1, true, 824, 1366, 256.125f, 683, false},
    };
    for (const auto& c : cases) {
        // The size and the orientation vary apart from each other, so a failing row is labelled
        // with both.
        const auto g = vd::menu::settingsPageGeometry(c.w, c.h, c.orientation, c.iPad);
        EXPECT_FLOAT_EQ(g.width, c.width) << c.w << " " << c.orientation;
        EXPECT_FLOAT_EQ(g.contentHeight, c.content) << c.w << " " << c.orientation;
        EXPECT_FLOAT_EQ(g.heightOfVududadoroTv, c.base) << c.w << " " << c.orientation;
        EXPECT_FLOAT_EQ(g.heightOfMultiViewCapture, c.multiView) << c.w << " " << c.orientation;
        EXPECT_EQ(g.resetHomeContentSize, c.reset);
    }
}
