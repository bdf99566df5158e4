/*
 * Pins the palette down to exact values: colour components, the conversion from hue, saturation
 * and brightness, and the text attributes for two states. Colour accessors hand out a shared
 * object, so the first test compares addresses while the later ones compare components. Tables
 * drive the two larger tests, and a failing row reports its name or its hue.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "common/Palette.h"

namespace {
using platform::ui::Color;
using vd::CustomColors;

TEST(Palette, EachColourIsBuiltOnceAndSharedAcrossThreads) {
    std::vector<const Color*> seen(8);
    // The threads write to separate elements of a vector that is already at full size, so no lock
    // is needed. Growing it while they run would move the elements under them.
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = &CustomColors::customColorTextLight(); });
    // The joins must come before the comparison, since they make the threads' writes visible here.
    for (auto& t : threads) t.join();
    for (const Color* c : seen) EXPECT_EQ(c, seen.front());
    EXPECT_EQ(&CustomColors::customColorAppIcon(), &CustomColors::customColorAppIcon());
}

TEST(Palette, ComponentsAndAlphas) {
    const struct {
        const char* name;
        const Color& c;
        int r, g, b;
        float a;
    } cases[] = {
        {"AppIcon", CustomColors::customColorAppIcon(), 197, 52, 87, 1.0f},
        {"Vududadoro", CustomColors::customColorVududadoro(), 210, 77, 87, 1.0f},
        {"VizodAlbums", CustomColors::customColorVizodAlbums(), 100, 149, 237, 1.0f},
        {"DuVo", CustomColors::customColorDuVo(), 100, 149, 237, 1.0f},
        {"DarkModeDark", CustomColors::customColorDarkModeDark(), 37, 39, 50, 1.0f},
        {"DarkModeLight", CustomColors::customColorDarkModeLight(), 44, 46, 57, 1.0f},
        {"DarkModeLighter", CustomColors::customColorDarkModeLighter(), 44, 46, 57, 0.5f},
        {"Text", CustomColors::customColorText(), 192, 192, 192, 1.0f},
        {"Camera", CustomColors::customColorCamera(), 192, 192, 192, 0.67f},
        {"CameraLight", CustomColors::customColorCameraLight(), 192, 192, 192, 0.5f},
        {"TextLight", CustomColors::customColorTextLight(), 224, 224, 224, 1.0f},
        {"Silver", CustomColors::customColorSilver(), 239, 239, 239, 1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The division is done in double and rounded once to float, so 197 becomes about 0.77255.
        // Components are held on a 0 to 1 scale, not as bytes.
        EXPECT_FLOAT_EQ(c.c.r, float(c.r / 255.0));
        EXPECT_FLOAT_EQ(c.c.g, float(c.g / 255.0));
        EXPECT_FLOAT_EQ(c.c.b, float(c.b / 255.0));
        EXPECT_FLOAT_EQ(c.c.a, c.a);
    }
}

TEST(Palette, BordersIsANearWhiteGreyThatIsNotFullyOpaque) {
    const Color& c = CustomColors::customColorBorders();
    EXPECT_FLOAT_EQ(c.r, 0.97f);
    EXPECT_FLOAT_EQ(c.g, 0.97f);
    EXPECT_FLOAT_EQ(c.b, 0.97f);
    EXPECT_FLOAT_EQ(c.a, 0.99f);
    // Alpha sits in the top byte of the packed value. 0.99 * 255 is 252.45, which stays below 255
    // whether it is rounded or cut.
    EXPECT_LT(c.argb32() >> 24, 255u);
}

TEST(Palette, HueSaturationBrightness) {
    const struct {
        double h, s, v;
        Color expected;
    } cases[] = {{0, 1, 1, Color(1, 0, 0)},
                 {1.0 / 3, 1, 1, Color(0, 1, 0)},
                 {2.0 / 3, 1, 1, Color(0, 0, 1)},
                 {0.5, 1, 0.5, Color(0, 0.5, 0.5)},
                 {0.75, 0, 0.25, Color(0.25, 0.25, 0.25)}};
    for (const auto& c : cases) {
        // Hue is a fraction of a full turn: 1/3 is green and 2/3 is blue. With saturation 0 the
        // hue has no effect, so the last row gives a grey equal to its brightness, 0.25.
        Color got = vd::colorWithHSB(c.h, c.s, c.v, 1.0);
        EXPECT_NEAR(got.r, c.expected.r, 1e-6) << c.h;
        EXPECT_NEAR(got.g, c.expected.g, 1e-6) << c.h;
        EXPECT_NEAR(got.b, c.expected.b, 1e-6) << c.h;
    }
}

TEST(SegmentAttributes, NormalAndSelectedDifferOnlyInTextColour) {
    auto normal = vd::getUserInterfaceAttributes(0);
    auto selected = vd::getUserInterfaceAttributes(1);
    EXPECT_EQ(normal.font, selected.font);
    EXPECT_EQ(normal.font.pointSize, 13);
    EXPECT_TRUE(normal.font.bold);
    EXPECT_EQ(normal.foregroundColor, Color::white());
    EXPECT_EQ(selected.foregroundColor, Color::black());
}

}  // namespace
