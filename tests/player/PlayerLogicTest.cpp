/*
 * Checks the player's pure calculations with tables of inputs and expected results: speeds, layout
 * widths, trim rules, renumbering, timeline places and the favorites label. No view, loop or file
 * is involved. Photo numbers count from 1 in the trim rules, while the timeline and the favorites
 * label take indexes from 0. kNone and kNotChosen stand for absent values and must not be treated
 * as photo numbers.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "player/PlayerLogic.h"

using namespace vd;
using namespace vd::player;

TEST(PlayerLogic, SliderValuesChooseSpeeds) {
    const std::pair<float, int> cases[] = {{0.0f, 2},    {0.029f, 2},  {0.049f, 4}, {0.05f, 5},
                                           {0.119f, 10}, {0.199f, 15}, {0.3f, 30},  {0.03f, 3},
                                           {0.06f, 6},   {0.12f, 12},  {0.2f, 20}};
    for (auto [v, fps] : cases) EXPECT_EQ(speedForSliderValue(v), fps) << v;
}

// Both the name's prefix and the count matter. One photo more takes a zlt_ set from 5 to 30 photos
// a second (14 against 15), and 20 photos start at 15 under zltx_.
TEST(PlayerLogic, InitialSpeedByNameAndCount) {
    struct Case {
        const char* name;
        int n;
        int fps;
        bool slider;
    } cases[] = {
        {"zlt_07_001.jpg", 5, 2, false},
        {"zlt_07_001.jpg", 14, 5, true},
        {"zlt_07_001.jpg", 15, 30, true},
        {"zltx_007_001.jpg", 20, 15, true},
        {"zltx_007_001.jpg", 30, 30, true},
        {"zltx_007_001.jpg", 6, 5, true},
        {"a.jpg", 6, 30, true},
    };
    for (const Case& c : cases) {
        InitialSpeed s = initialSpeedFor(c.name, c.n);
        EXPECT_EQ(s.initSpeedSel, c.fps) << c.name << " " << c.n;
        EXPECT_EQ(s.showSlider, c.slider) << c.name << " " << c.n;
        // The slider's starting position must map back to the starting speed, or the label and
        // slider would disagree before the first touch. Without a slider its value is of no
        // interest.
        if (c.slider) {
            EXPECT_EQ(speedForSliderValue(s.sliderValue), c.fps);
        }
    }
}

// The argument is milliseconds per photo: 1000 / 100.4 = 9.96 gives 9, and 1000 / 600 = 1.67 gives
// 1.
TEST(PlayerLogic, MeasuredRateTruncates) {
    EXPECT_EQ(measuredFps(100.0f), 10);
    EXPECT_EQ(measuredFps(100.4f), 9);
    EXPECT_EQ(measuredFps(600.0f), 1);
    EXPECT_EQ(nominalFpsForInterval(6), 10);
    // 60 / 7 would be 8, but 7 is not an interval with a nominal rate, so the result falls back to
    // 1.
    EXPECT_EQ(nominalFpsForInterval(7), 1);
}

// Scaled bars are 100 narrower than the view (390 gives 290), unscaled ones 60 narrower (414 gives
// 354) up to a limit of 362. The shift at creation differs from the one after a rebuild for widths
// 316 and 371 only, so both are listed.
TEST(PlayerLogic, TransportBarByViewWidth) {
    struct Case {
        double inWidth, barWidth;
        bool scaled;
        double atCreation, rebuilt;
    } cases[] = {
        {316, 216, true, 51.125, 58.56}, {320, 260, false, 69.4, 69.4},  {371, 271, true, 52.78, 60.47},
        {390, 290, true, 60.99, 60.99},  {412, 312, true, 61.51, 61.51}, {414, 354, false, 69.4, 69.4},
        {428, 362, false, 69.4, 69.4},   {1024, 362, false, 69.4, 69.4},
    };
    for (const Case& c : cases) {
        TransportBarLayout l = transportBarLayout(c.inWidth);
        EXPECT_NEAR(l.width, c.barWidth, 0.01) << c.inWidth;
        EXPECT_EQ(l.scaleDownNeeded, c.scaled) << c.inWidth;
        EXPECT_NEAR(l.shiftAdjustAtCreation, c.atCreation, 0.01) << c.inWidth;
        EXPECT_NEAR(l.shiftAdjustWhenRebuilt, c.rebuilt, 0.01) << c.inWidth;
    }
    // At a width of exactly 316 the usual 60 is scaled: 60 * 216 / 256 = 50.625. The next two
    // widths ignore the scale they are given.
    EXPECT_NEAR(transportButtonWidth(316, 216.0 / 256), 50.625, 1e-9);
    EXPECT_EQ(transportButtonWidth(316.5, 0.8), 60);
    EXPECT_EQ(transportButtonWidth(375, 0.8), 60);
}

// Both widths shrink on narrow views and have an upper bound in these cases, 150 for the matte
// control and 60 for the trim control.
TEST(PlayerLogic, SegmentItemWidths) {
    EXPECT_EQ(matteSegmentItemWidth(600), 150);
    EXPECT_EQ(matteSegmentItemWidth(390), 102);
    EXPECT_EQ(matteSegmentItemWidth(375), 97);
    EXPECT_EQ(matteSegmentItemWidth(550), 150);
    EXPECT_EQ(trimSegmentItemWidth(390), 55);
    EXPECT_EQ(trimSegmentItemWidth(600), 60);
}

// The result is indexed by segment: 0 begin, 1 MIP, 2 end, 3 to 5 the commands. ChosenValues holds
// begin, MIP and end in that order.
TEST(PlayerLogic, TrimControlEnables) {
    auto en = [](int p, int n, ChosenValues c) { return segmentEnables(p, n, c); };
    // n = 20, nothing chosen: begin on 1..10, end on 10..20, MIP everywhere, commands off.
    for (int p = 1; p <= 20; ++p) {
        auto e = en(p, 20, {});
        EXPECT_EQ(e[0], p <= 10);
        EXPECT_TRUE(e[1]);
        EXPECT_EQ(e[2], p >= 10);
        EXPECT_FALSE(e[3] || e[4] || e[5]);
    }
    // For an odd count the half is rounded down: 7 / 2 = 3, so photo 3 can be begin or end, and
    // photo 4 can no longer be begin.
    EXPECT_TRUE(en(3, 7, {})[0]);
    EXPECT_FALSE(en(4, 7, {})[0]);
    EXPECT_TRUE(en(3, 7, {})[2]);
    // MIP at 6: begin up to 6, end from 6.
    EXPECT_TRUE(en(6, 20, {kNotChosen, 6, kNotChosen})[0]);
    EXPECT_FALSE(en(7, 20, {kNotChosen, 6, kNotChosen})[0]);
    EXPECT_TRUE(en(6, 20, {kNotChosen, 6, kNotChosen})[2]);
    EXPECT_FALSE(en(5, 20, {kNotChosen, 6, kNotChosen})[2]);
    // A single chosen value is enough to enable command 5.
    EXPECT_TRUE(en(5, 20, {kNotChosen, 6, kNotChosen})[5]);
    // Begin 3, end 9: MIP only inside.
    EXPECT_FALSE(en(2, 20, {3, kNotChosen, 9})[1]);
    EXPECT_TRUE(en(3, 20, {3, kNotChosen, 9})[1]);
    EXPECT_TRUE(en(9, 20, {3, kNotChosen, 9})[1]);
    EXPECT_FALSE(en(10, 20, {3, kNotChosen, 9})[1]);
}

// The flags are derived values, so refreshFlags must run after each change of usBegin or usEnd.
// Only a begin moves the replay start; with an end alone, replay starts from 0.
TEST(PlayerLogic, AppliedTrimFlagsAndReplayStart) {
    AppliedTrim a;
    a.usBegin = 3;
    a.refreshFlags();
    EXPECT_TRUE(a.onlyBeginUpdated && a.usePostTrimNums && !a.bothBeginAndEndUpdated);
    EXPECT_EQ(a.replayStart(), 3);
    a.usBegin = kNone;
    a.usEnd = 8;
    a.refreshFlags();
    EXPECT_TRUE(a.onlyEndUpdated && a.usePostTrimNums);
    EXPECT_EQ(a.replayStart(), 0);
}

// Both ends are kept, so 3 to 8 leaves 8 - 3 + 1 = 6. A missing begin counts as photo 1 and a
// missing end as the last photo.
TEST(PlayerLogic, TrimsKeepingFewerThanTwoPhotosAreRefused) {
    EXPECT_EQ(keptPhotoCount(10, 3, 8), 6);
    EXPECT_EQ(keptPhotoCount(10, kNone, 8), 8);
    EXPECT_EQ(keptPhotoCount(10, 3, kNone), 8);
    EXPECT_TRUE(trimKeepsEnough(10, kNone, kNone));
    EXPECT_TRUE(trimKeepsEnough(10, 4, 5));
    EXPECT_FALSE(trimKeepsEnough(10, 5, 5));
    EXPECT_FALSE(trimKeepsEnough(10, 10, kNone));
    EXPECT_FALSE(trimKeepsEnough(10, kNone, 1));
    // A begin after the end is refused as well.
    EXPECT_FALSE(trimKeepsEnough(10, 8, 3));
}

// The new number is old - begin + 1, so photo 5 becomes 3 after a trim to 3..8.
TEST(PlayerLogic, MarkFollowsItsPhotoThroughATrim) {
    EXPECT_EQ(renumberAfterTrim(5, 3, 8, kNone), 3);
    EXPECT_EQ(renumberAfterTrim(3, 3, 8, kNone), 1);
    EXPECT_EQ(renumberAfterTrim(8, 3, 8, kNone), 6);
    EXPECT_EQ(renumberAfterTrim(2, 3, 8, kNone), kNone);
    // A mark outside the kept range gives the last argument, so the caller decides which absent
    // value it gets.
    EXPECT_EQ(renumberAfterTrim(9, 3, 8, kNotChosen), kNotChosen);
    EXPECT_EQ(renumberAfterTrim(9, kNone, 10, kNone), 9);
    EXPECT_EQ(renumberAfterTrim(5, 4, kNone, kNone), 2);
}

// The usable width is 362 - 2 * 10 = 342 over nine gaps, 38 each, which puts index 3 at 10 + 114 =
// 124.
TEST(PlayerLogic, TimelinePlacesWithoutDividingByZero) {
    EXPECT_DOUBLE_EQ(timelineX(3, 10, 362, 10), 124);
    EXPECT_DOUBLE_EQ(timelineX(0, 10, 362, 10), 10);
    EXPECT_DOUBLE_EQ(timelineX(9, 10, 362, 10), 352);
    // One photo would make the number of gaps zero. For none or one the result is the left margin.
    for (int n : {0, 1}) {
        double x = timelineX(0, n, 362, 10);
        EXPECT_TRUE(std::isfinite(x));
        EXPECT_DOUBLE_EQ(x, 10);
    }
}

// Index 2 is shown as #3. Unset entries add neither text nor a comma.
TEST(PlayerLogic, FavoritesLabel) {
    EXPECT_EQ(favoritesLabelText({kNotChosen, kNotChosen, kNotChosen, kNotChosen, kNotChosen}), "");
    EXPECT_EQ(favoritesLabelText({2, kNotChosen, kNotChosen, kNotChosen, kNotChosen}), "#3");
    EXPECT_EQ(favoritesLabelText({0, 3, 4, 8, 9}), "#1, #4, #5, #9, #10");
}
