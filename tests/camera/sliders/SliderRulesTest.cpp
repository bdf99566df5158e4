/*
 * Checks the arithmetic behind the camera's sliders: their geometry, the steps of the exposure
 * duration slider, which sliders a group shows, and the limits put on white balance gains and ISO.
 * The functions are called directly with plain numbers and need no camera, screen or event loop.
 * Most tests walk a table whose rows sit on or next to the points where a rule changes, so a
 * shifted threshold shows up as a failing row.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "camera/sliders/SliderRules.h"

using namespace vd::sliders;

TEST(SliderRules, GeometryOfTheSlidersAndTheSegment) {
    struct Case {
        const char* what;
        double w, h;
        int maxLength;
        double scale;
        bool portrait;
        double length, left, right, itemWidth, segmentY;
    };
    // The portrait columns lie at 1/8 and 7/8 of the width: 390 gives 48.75 and 341.25. The first
    // and third rows are the same phone turned round, so the longer side stays 844 while width and
    // height swap. In landscape the columns follow the buttons instead: 100 + 90 = 190 and 750 -
    // 90 = 660.
    const Case cases[] = {
        // iPhone14,2 in portrait: 390 x 844 at scale 3.
        {"iPhone14,2 portrait", 390, 844, 844, 3.0, true, 400, 48.75, 341.25, 50, 90},
        {"667-point phone portrait", 375, 667, 667, 2.0, true, 400 * 0.8, 46.875, 328.125, 50, 60},
        {"iPhone14,2 landscape", 844, 390, 844, 3.0, false, 315, 190, 660, 50, 45},
        {"320-point phone", 320, 568, 568, 2.0, true, 400, 40, 280, 42, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_DOUBLE_EQ(cameraSliderLength(c.h, c.maxLength, c.portrait), c.length);
        // Landscape columns sit 90 points inside the preview-size (100) and home (750) buttons.
        const SliderColumns cols = cameraSliderColumns(c.w, c.portrait, 100, 750);
        EXPECT_DOUBLE_EQ(cols.leftX, c.left);
        EXPECT_DOUBLE_EQ(cols.rightX, c.right);
        EXPECT_DOUBLE_EQ(slidersSegmentItemWidth(c.w), c.itemWidth);
        EXPECT_DOUBLE_EQ(slidersSegmentCenterY(c.scale, c.portrait), c.segmentY);
    }
}

TEST(SliderRules, ExposureDurationSteps) {
    struct Pos {
        double seconds;
        float position;
    };
    // Durations between two steps take the step of the longer one: 1/300 lies between 1/480 and
    // 1/240 and lands on 0.6. Anything shorter than 1/480, including a duration of zero, stays at
    // the top step 0.8.
    for (const Pos p : {Pos{1.0 / 1000, 0.8f}, Pos{1.0 / 480, 0.8f}, Pos{1.0 / 300, 0.6f}, Pos{1.0 / 120, 0.4f},
                        Pos{1.0 / 60, 0.2f}, Pos{1.0 / 50, 0.0f}, Pos{0.0, 0.8f}})
        EXPECT_FLOAT_EQ(exposureDurationSliderPosition(p.seconds), p.position) << p.seconds;
    struct Dur {
        float position;
        int timescale;
    };
    // The way back from position to duration. A position between steps falls to the step below, so
    // 0.79 gives 1/240 and 0.1 gives 1/30. The step values themselves return to their own
    // duration: 0.8 gives 480.
    for (const Dur d : {Dur{1.0f, 480}, Dur{0.9f, 480}, Dur{0.8f, 480}, Dur{0.79f, 240}, Dur{0.6f, 240},
                        Dur{0.4f, 120}, Dur{0.2f, 60}, Dur{0.1f, 30}, Dur{0.0f, 30}})
        EXPECT_EQ(exposureDurationTimescaleForPosition(d.position), d.timescale) << d.position;
}

TEST(SliderRules, GroupsAndResets) {
    using K = SliderKind;
    struct Case {
        int group;
        bool photo, fixed;
        std::vector<K> sliders;
    };
    const Case cases[] = {
        {0, false, false, {K::zoom, K::exposureBias}},
        {0, true, false, {K::exposureBias}},  // the photo-output path has no zoom slider
        {1, false, false, {K::exposureDuration, K::exposureIso}},
        {1, false, true, {K::exposureIso}},  // the shutter angle has fixed the duration
        {2, false, false, {K::whiteBalanceTemp, K::whiteBalanceTint}},
        {3, false, false, {K::focus}},
        {4, false, false, {}},
        {5, false, false, {}},
        {-1, false, false, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(slidersOfGroup(c.group, c.photo, c.fixed), c.sliders) << c.group;
    EXPECT_EQ(groupsToReset(2), std::vector<std::int32_t>{2});
    // Group 4 shows no sliders of its own, yet as a reset it stands for groups 0 to 3. The order
    // of the list is part of the result.
    EXPECT_EQ(groupsToReset(4), (std::vector<std::int32_t>{0, 1, 2, 3}));  // zoom and bias first, focus last
    EXPECT_TRUE(groupsToReset(5).empty());
}

TEST(SliderRules, WhiteBalanceGainsAreBroughtIntoTheDevicesRange) {
    // Comparisons with NaN are false, so a clamp built on them can let it through. The expected
    // result is the lower bound 1, and a NaN left in the output would fail the float comparison.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        Gains in;
        float max;
        Gains out;
    };
    const Case cases[] = {
        {{0.9999999f, 1.2f, 2.0f}, 4.0f, {1.0f, 1.2f, 2.0f}},  // round-off under 1
        {{0.5f, 1.0f, 1.0f}, 4.0f, {1.0f, 1.0f, 1.0f}},
        {{5.0f, 1.0f, 4.5f}, 4.0f, {4.0f, 1.0f, 4.0f}},
        {{nan, 1.5f, 1.0f}, 4.0f, {1.0f, 1.5f, 1.0f}},
    };
    for (const Case& c : cases) {
        const Gains g = clampWhiteBalanceGains(c.in, c.max);
        EXPECT_FLOAT_EQ(g.red, c.out.red);
        EXPECT_FLOAT_EQ(g.green, c.out.green);
        EXPECT_FLOAT_EQ(g.blue, c.out.blue);
    }
}

TEST(SliderRules, PlusIsoCarriesTheMeteredExposureOverToTheFixedDuration) {
    struct Case {
        float iso;
        double metered, fixed;
        std::optional<float> out;
    };
    // The ISO scales with metered / fixed duration. 100 at 1/60 carried to 1/240 gives 100 x 4 =
    // 400; carried to 1/30 it gives 50. 40 would become 20 and is lifted to the minimum 32, while
    // 1000 would become 4000, past the maximum 3200, and yields nothing. A fixed duration of zero
    // cannot be divided by and yields nothing either.
    const Case cases[] = {
        {100, 1.0 / 60, 1.0 / 240, 400.0f},   // A = 8 at 30 frames/s
        {100, 1.0 / 60, 1.0 / 30, 50.0f},
        {40, 1.0 / 60, 1.0 / 30, 32.0f},      // below the minimum: the minimum
        {1000, 1.0 / 60, 1.0 / 240, std::nullopt},  // at or above the maximum: no change
        {100, 1.0 / 60, 0.0, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto got = carriedOverIso(c.iso, c.metered, c.fixed, 32, 3200);
        ASSERT_EQ(got.has_value(), c.out.has_value()) << c.iso;
        if (got) {
            EXPECT_NEAR(*got, *c.out, 1e-3f);
        }
    }
}
