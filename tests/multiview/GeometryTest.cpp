// The multi-view view's layout arithmetic, the layout segment's width, the
// scale-down slider's stored factor and the code field's stored digit.
#include <gtest/gtest.h>

#include "multiview/LivePreviewStep.h"
#include "multiview/MultiViewGeometry.h"

using namespace vd::mvc;

// Checks the pure arithmetic behind the multi-view screen against expected values, with no views
// or devices involved. The first test compares the size and centre of both sub-views for four
// layouts in portrait and landscape. The second covers the small conversions: segment width,
// slider factor, code digit and preview size.
TEST(MultiViewGeometry, FourLayoutsInBothOrientations) {
    const double W = 390, H = 844;  // portrait: the home container
    struct Case {
        int layout;
        long orientation;
        SubViewFrame first, second;
    };
    // With H = 844 this is 316.5 by 422, a 3:4 portrait frame half as high as the container.
    const double pw = 0.375 * H, ph = 0.5 * H;
    const double lw = 0.375 * H, lh = 0.375 * H * 9 / 16;  // landscape: W and H swap below
    // In landscape the widths 0.375 and 0.625 of H add up to the full width, so the centres lie at
    // 0.1875 and 0.375 + 0.3125 = 0.6875. In portrait layout 3 the second frame is about 750 wide,
    // more than the container's 390.
    const std::vector<Case> cases = {
        {0, 1, {pw, ph, {W / 2, H / 4}}, {pw, ph, {W / 2, 3 * H / 4}}},
        {1, 1, {pw, ph, {W / 2, H / 4}}, {pw, ph, {W / 2, 3 * H / 4}}},
        {2, 2, {pw, ph, {W / 2, H / 4}}, {pw, ph, {W / 2, 3 * H / 4}}},
        {3, 1, {pw, ph, {W / 2, H / 4}}, {0.5 * H * 16 / 9, ph, {W / 2, 3 * H / 4}}},
        // Landscape: the container is H wide and W high.
        {0, 3, {lw, lh, {0.1875 * H, W / 2}}, {0.625 * H, 0.625 * H * 9 / 16, {0.6875 * H, W / 2}}},
        {1, 4, {lw, lh, {0.1875 * H, W / 2}}, {0.625 * H, 0.625 * H * 4 / 3, {0.6875 * H, W / 2}}},
        {2, 3, {lw, lh, {0.1875 * H, W / 2}}, {0.625 * H, 0.625 * H * 9 / 16, {0.6875 * H, W / 2}}},
        {3, 0, {lw, lh, {0.1875 * H, W / 2}}, {0.625 * H, 0.625 * H * 9 / 16, {0.6875 * H, W / 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "layout " << c.layout << " orientation " << c.orientation);
        // Only 1 and 2 count as portrait. Any other value, 0 included, is expected to give the
        // landscape frames.
        const bool portrait = c.orientation == 1 || c.orientation == 2;
        const MultiViewGeometry g = multiViewGeometry(c.layout, portrait ? W : H, portrait ? H : W, c.orientation);
        for (const auto& [got, want] : {std::pair{g.first, c.first}, std::pair{g.second, c.second}}) {
            EXPECT_DOUBLE_EQ(got.width, want.width);
            EXPECT_DOUBLE_EQ(got.height, want.height);
            EXPECT_DOUBLE_EQ(got.center.x, want.center.x);
            EXPECT_DOUBLE_EQ(got.center.y, want.center.y);
        }
    }
}

TEST(MultiViewGeometry, SegmentSliderAndCodeDigit) {
    EXPECT_EQ(layoutSegmentWidth(390), 87);
    EXPECT_EQ(layoutSegmentWidth(430), 90);
    // The factor is the slider value rounded up, so 2.01 already gives 3, and it is never less
    // than 1, so 0 gives 1.
    const std::vector<std::pair<float, int>> slider = {{1.0f, 1}, {1.5f, 2}, {2.0f, 2}, {2.01f, 3}, {3.0f, 3},
                                                       {3.5f, 4}, {4.0f, 4}, {0.0f, 1}};
    for (auto [v, f] : slider) EXPECT_EQ(scaleDownFactorForSlider(v), f) << v;
    EXPECT_EQ(codeDigitForText(""), std::nullopt);  // an emptied field keeps the stored digit
    EXPECT_EQ(codeDigitForText("7"), 7);
    EXPECT_EQ(codeDigitForText("12"), std::nullopt);
    EXPECT_EQ(codeDigitForText("x"), std::nullopt);
    // Both sizes are scaled to a long side of 1920 with the aspect ratio kept: 3024 * 1920 / 4032
    // = 1440.
    EXPECT_EQ(previewSizeFor(4032, 3024), (std::pair<int, int>{1920, 1440}));
    EXPECT_EQ(previewSizeFor(3840, 2160), (std::pair<int, int>{1920, 1080}));
}
