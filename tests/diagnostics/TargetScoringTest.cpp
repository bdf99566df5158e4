// Target scoring's pixel classes, passes, centre and marker image.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "diagnostics/bench/TargetScoring.h"

namespace {
using namespace vd::diag;
using Px = std::array<std::uint8_t, 3>;

// An RGBA picture held in memory, four bytes a pixel, row after row with no gap. The tests pass
// its bytes, width and height straight to analyseTarget.
struct Picture {
    std::int32_t w, h;
    std::vector<std::uint8_t> rgba;
    Picture(std::int32_t w_, std::int32_t h_, Px fill)
        : w(w_), h(h_), rgba(std::size_t(w_) * std::size_t(h_) * 4) {
        for (std::int32_t r = 0; r < h; ++r)
            for (std::int32_t c = 0; c < w; ++c) set(r, c, fill);
    }
    // The row comes before the column, as in the pairs the analysis returns. Nothing checks the
    // bounds, so callers must stay inside w and h. On a picture 20 wide, row 4 and column 10 start
    // at byte (4 * 20 + 10) * 4 = 360.
    void set(std::int32_t r, std::int32_t c, Px p) {
        std::uint8_t* q = rgba.data() + (std::size_t(r) * std::size_t(w) + std::size_t(c)) * 4;
        q[0] = p[0], q[1] = p[1], q[2] = p[2], q[3] = 255;
    }
};
// Uses the analysis's own width as the row length and drops the fourth byte. The marker must hold
// pixels, so this must not be called on the result of an empty picture.
Px markerAt(const TargetAnalysis& a, std::int32_t r, std::int32_t c) {
    const std::uint8_t* q = a.marker.data() + (std::size_t(r) * std::size_t(a.width) + std::size_t(c)) * 4;
    return {q[0], q[1], q[2]};
}
constexpr Px kRed{255, 0, 0}, kBlack{0, 0, 0}, kYellow{255, 255, 0}, kWhite{255, 255, 255}, kGreen{0, 255, 0},
    kGrey{128, 128, 128};

TEST(TargetScoringTest, PixelClasses) {
    struct Case {
        Px p;
        TargetClass want;
    };
    // A channel at 128 is neither dark nor bright: three channels of 127 are black and a red of
    // 129 is red, but 128 with two zeros has no class. For the same reason (200, 128, 0) is
    // neither red nor yellow.
    for (const Case& c : {Case{{0, 0, 0}, TargetClass::Black}, Case{{127, 127, 127}, TargetClass::Black},
                          Case{{129, 0, 0}, TargetClass::Red}, Case{{255, 200, 0}, TargetClass::Yellow},
                          Case{{200, 128, 0}, TargetClass::None}, Case{{128, 0, 0}, TargetClass::None},
                          Case{{255, 255, 255}, TargetClass::None}})
        EXPECT_EQ(classifyTargetPixel(c.p[0], c.p[1], c.p[2]), c.want) << int(c.p[0]) << "," << int(c.p[1]);
}

TEST(TargetScoringTest, RunsBordersAndTheCentre) {
    using Runs = std::vector<std::pair<std::int32_t, std::int32_t>>;
    struct Case {
        const char* name;
        std::vector<std::pair<std::int32_t, Px>> row4;  // columns of row 4 set on a grey picture
        Px background;
        // A run is reported at its third red pixel and at each red one after it, in scan order.
        // Red in columns 10 to 14 gives 12, 13, 14 from the left and 12, 11, 10 from the right. A
        // pixel of no class restarts the count.
        Runs forwardRed, reverseRed;
        // A border is named by the first pixel of the new colour: yellow in columns 10 to 12 on
        // black gives 10 and 13.
        Runs forwardBY, forwardYB;
    };
    const Case cases[] = {
        {"five red",
         {{10, kRed}, {11, kRed}, {12, kRed}, {13, kRed}, {14, kRed}},
         kGrey,
         {{4, 12}, {4, 13}, {4, 14}},
         {{4, 12}, {4, 11}, {4, 10}},
         {},
         {}},
        {"broken run",
         {{10, kRed}, {11, kRed}, {12, kRed}, {13, {200, 128, 0}}, {14, kRed}, {15, kRed}},
         kGrey,
         {{4, 12}},
         {{4, 10}},
         {},
         {}},
        {"yellow on black",
         {{10, kYellow}, {11, kYellow}, {12, kYellow}},
         kBlack,
         {},
         {},
         {{4, 10}},
         {{4, 13}}},
    };
    for (const Case& c : cases) {
        Picture p(20, 8, c.background);
        for (const auto& [col, px] : c.row4) p.set(4, col, px);
        const TargetAnalysis a = analyseTarget(p.rgba.data(), p.w, p.h);
        EXPECT_EQ(a.forward.redRuns, c.forwardRed) << c.name;
        EXPECT_EQ(a.reverse.redRuns, c.reverseRed) << c.name;
        EXPECT_EQ(a.forward.blackToYellow, c.forwardBY) << c.name;
        EXPECT_EQ(a.forward.yellowToBlack, c.forwardYB) << c.name;
        ASSERT_EQ(a.marker.size(), 20u * 8u * 4u);
        for (const auto& [r, col] : c.forwardBY) EXPECT_EQ(markerAt(a, r, col), kGreen) << c.name;
        for (const auto& [r, col] : c.forwardYB) EXPECT_EQ(markerAt(a, r, col), kGreen) << c.name;
    }
    // Black to yellow gives two green pixels at each border: the yellow one and the black one beside it.
    Picture y(40, 8, kBlack);
    for (int col : {20, 21, 22}) y.set(4, col, kYellow);
    const TargetAnalysis ay = analyseTarget(y.rgba.data(), y.w, y.h);
    EXPECT_EQ(markerAt(ay, 4, 19), kGreen);
    EXPECT_EQ(markerAt(ay, 4, 20), kGreen);
    EXPECT_EQ(markerAt(ay, 4, 22), kGreen);
    EXPECT_EQ(markerAt(ay, 4, 23), kGreen);
    // The middle yellow pixel has no black neighbour in its row, so it belongs to no border.
    EXPECT_EQ(markerAt(ay, 4, 21), kWhite);
}

TEST(TargetScoringTest, RunsOnlyInTheLeftPartAreDrawnButPutTheCentreAtTheOrigin) {
    Picture p(80, 80, kGrey);
    // The red ends at column 28 of 80. It is still drawn, but leaves the centre nothing to
    // average.
    for (int r = 30; r < 50; ++r)
        for (int c = 0; c < 29; ++c) p.set(r, c, kRed);
    const TargetAnalysis a = analyseTarget(p.rgba.data(), p.w, p.h);
    EXPECT_EQ(a.centreRow, 0);
    EXPECT_EQ(a.centreColumn, 0);
    EXPECT_EQ(markerAt(a, 40, 20), kRed);
    EXPECT_EQ(markerAt(a, 0, 0), kWhite);
    // A red square right of the middle: the centre lies in it.
    Picture q(80, 80, kGrey);
    for (int r = 36; r < 46; ++r)
        for (int c = 50; c < 60; ++c) q.set(r, c, kRed);
    const TargetAnalysis b = analyseTarget(q.rgba.data(), q.w, q.h);
    // Rows 36 to 45 average 40.5 and columns 50 to 59 average 54.5, so the tolerance of one leaves
    // room for rounding.
    EXPECT_NEAR(b.centreRow, 40, 1);
    EXPECT_NEAR(b.centreColumn, 55, 1);
    EXPECT_EQ(markerAt(b, b.centreRow, b.centreColumn), kWhite);
}

TEST(TargetScoringTest, AnAllRedTwelveMegapixelPhotoScoresWithoutOverflow) {
    Picture p(4032, 3024, kRed);
    const TargetAnalysis a = analyseTarget(p.rgba.data(), p.w, p.h);
    EXPECT_GT(a.forward.count, 3'000'000);
    // Three million pixels with a mean column near 2772 sum to over 8 billion, far past INT32_MAX,
    // so the sum needs 64 bits.
    EXPECT_GT(a.forward.columnSum, std::int64_t(INT32_MAX));
    EXPECT_NEAR(a.centreRow, 1512, 2);
    // The column lies right of the picture's middle, 2016, because the left part has no share in
    // the mean: columns 1512 to 4031 average 2771.5.
    EXPECT_NEAR(a.centreColumn, 2772, 2);
}

TEST(TargetScoringTest, NoPixelsNoAnalysis) {
    const TargetAnalysis a = analyseTarget(nullptr, 0, 0);
    EXPECT_TRUE(a.marker.empty());
}

}  // namespace
