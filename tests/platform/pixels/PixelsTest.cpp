/*
 * Runs the pixel conversions on generated and hand-made rasters and compares the bytes with a
 * second computation. Most large comparisons call a function twice on the same plane, once as it
 * comes and once with setForceScalar(true), and expect equal output; others check single pixels
 * against values worked out by hand. A plane travels as pointer, byte count and stride, so the
 * tests can also describe a buffer that is too small and expect a refusal. The scalar switch
 * outlives the call it is set for, so it goes back to false after each reference run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/pixels/Pixels.h"

namespace px = platform::pixels;

namespace {

// Fills the stride padding as well as the pixels, so a kernel that mistook padding for pixels
// would give visibly wrong colours. The same seed gives the same bytes on every run; the unsigned
// arithmetic wraps modulo 2^32 by definition.
std::vector<std::uint8_t> randomBgra(int w, int h, std::size_t bpr, unsigned seed) {
    std::vector<std::uint8_t> v(bpr * static_cast<std::size_t>(h));
    for (auto& b : v) {
        seed = seed * 1103515245u + 12345u;
        // Takes bits 16 to 23, because the low bits of a generator with a power-of-two modulus
        // repeat quickly; the lowest one merely alternates.
        b = static_cast<std::uint8_t>(seed >> 16);
    }
    (void)w;
    return v;
}

// Odd widths cover the scalar tails of the vector kernels; padded strides the row handling.
struct SizeCase {
    int w, h;
    // Extra bytes after each row: width 33 with pad 12 gives a stride of 33 * 4 + 12 = 144.
    std::size_t pad;
};
const SizeCase kSizes[] = {{1, 1, 0}, {15, 3, 0}, {16, 2, 0}, {33, 5, 12}, {64, 4, 4}, {257, 3, 0}};

}  // namespace

TEST(Pixels, BgraToRgbMatchesScalarAndBack) {
    for (const SizeCase& c : kSizes) {
        const std::size_t bpr = static_cast<std::size_t>(c.w) * 4 + c.pad;
        auto src = randomBgra(c.w, c.h, bpr, 7u + static_cast<unsigned>(c.w));
        px::ConstPlane plane{src.data(), src.size(), bpr};
        auto vec = px::bgraToRgb888(plane, c.w, c.h);
        px::setForceScalar(true);
        auto ref = px::bgraToRgb888(plane, c.w, c.h);
        px::setForceScalar(false);
        // Stops here on a wrong size, since the loops below index vec without a check. The output
        // is packed: 33 x 5 gives 495 bytes, whatever the source stride.
        ASSERT_EQ(vec.size(), static_cast<std::size_t>(c.w) * c.h * 3);
        EXPECT_EQ(vec, ref) << c.w << "x" << c.h;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                const std::uint8_t* s = &src[y * bpr + x * 4];
                // Source rows step by the stride, output rows by three bytes per pixel. At width
                // 33, pixel (0, 1) is read at byte 144 and expected at byte 99.
                const std::uint8_t* d = &vec[(static_cast<std::size_t>(y) * c.w + x) * 3];
                ASSERT_EQ(d[0], s[2]);
                ASSERT_EQ(d[1], s[1]);
                ASSERT_EQ(d[2], s[0]);
            }
        // The way back restores the colours with alpha 255.
        auto back = px::rgb888ToBgra(
            px::ConstPlane{vec.data(), vec.size(), static_cast<std::size_t>(c.w) * 3}, c.w, c.h);
        px::setForceScalar(true);
        auto backRef = px::rgb888ToBgra(
            px::ConstPlane{vec.data(), vec.size(), static_cast<std::size_t>(c.w) * 3}, c.w, c.h);
        px::setForceScalar(false);
        EXPECT_EQ(back, backRef);
        // The random source alpha was lost in the three-byte form, so the colours are compared
        // with the source and the fourth byte with the constant.
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                const std::uint8_t* s = &src[y * bpr + x * 4];
                const std::uint8_t* d = &back[(static_cast<std::size_t>(y) * c.w + x) * 4];
                ASSERT_EQ(d[0], s[0]);
                ASSERT_EQ(d[1], s[1]);
                ASSERT_EQ(d[2], s[2]);
                ASSERT_EQ(d[3], 255);
            }
    }
}

TEST(Pixels, KnownPixel) {
    // Three different colour values, so any wrong channel order shows.
    const std::uint8_t bgra[4] = {10, 20, 30, 255};
    auto rgb = px::bgraToRgb888(px::ConstPlane{bgra, 4, 4}, 1, 1);
    EXPECT_EQ(rgb, (std::vector<std::uint8_t>{30, 20, 10}));
}

TEST(Pixels, ConversionsRefuseBuffersTooSmall) {
    // 16 x 4 pixels need 256 source bytes at a stride of 64 and 192 destination bytes. Ones in the
    // source and zeros in the destination make any write visible.
    std::vector<std::uint8_t> src(16 * 4 * 4, 1);
    std::vector<std::uint8_t> dst(16 * 4 * 3, 0);
    // Destination one byte short, source one byte short, stride below the row.
    EXPECT_FALSE(
        px::bgraToRgb888(px::ConstPlane{src.data(), src.size(), 64}, 16, 4, {dst.data(), dst.size() - 1}));
    EXPECT_FALSE(
        px::bgraToRgb888(px::ConstPlane{src.data(), src.size() - 1, 64}, 16, 4, {dst.data(), dst.size()}));
    EXPECT_FALSE(
        px::bgraToRgb888(px::ConstPlane{src.data(), src.size(), 60}, 16, 4, {dst.data(), dst.size()}));
    EXPECT_FALSE(
        px::bgraToRgb888(px::ConstPlane{src.data(), src.size(), 64}, 0, 4, {dst.data(), dst.size()}));
    // Has to come before the successful call below, which fills dst with ones.
    EXPECT_TRUE(std::all_of(dst.begin(), dst.end(), [](std::uint8_t b) { return b == 0; }));
    EXPECT_TRUE(
        px::bgraToRgb888(px::ConstPlane{src.data(), src.size(), 64}, 16, 4, {dst.data(), dst.size()}));
    std::vector<std::uint8_t> out(16 * 4 * 4);
    // Three bytes short is one whole RGB pixel missing: 189 of 192.
    EXPECT_FALSE(
        px::rgb888ToBgra(px::ConstPlane{dst.data(), dst.size() - 3, 48}, 16, 4, {out.data(), out.size()}));
}

TEST(Pixels, PlaneCopyDropsPaddingAndStaysInBounds) {
    // Two rows of 6 bytes with a stride of 8.
    const std::vector<std::uint8_t> src = {1, 2, 3, 4, 5, 6, 99, 99, 7, 8, 9, 10, 11, 12};
    std::vector<std::uint8_t> dst(14, 0);
    // Starting at offset 2, the 12 packed bytes end exactly at the 14-byte destination's end. The
    // source's last row has no padding: 8 + 6 = 14 bytes are enough for two rows. The result is
    // the number of bytes written.
    EXPECT_EQ(
        px::copyPlanePacked(px::ConstPlane{src.data(), src.size(), 8}, 6, 2, {dst.data(), dst.size()}, 2),
        12u);
    EXPECT_EQ(dst, (std::vector<std::uint8_t>{0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    // Offset 3 would need 15 bytes, so the copy is refused and reports 0.
    EXPECT_EQ(
        px::copyPlanePacked(px::ConstPlane{src.data(), src.size(), 8}, 6, 2, {dst.data(), dst.size()}, 3),
        0u);
    // Three rows would need 2 * 8 + 6 = 22 source bytes and 18 destination bytes, and both buffers
    // hold 14.
    EXPECT_EQ(
        px::copyPlanePacked(px::ConstPlane{src.data(), src.size(), 8}, 6, 3, {dst.data(), dst.size()}, 0),
        0u);
}

TEST(Pixels, HalvingAndScaling) {
    // 5 x 3 image: the halves are 2 x 1 (truncated), each the mean of its 2 x 2 block.
    const int w = 5, h = 3;
    std::vector<std::uint8_t> src(static_cast<std::size_t>(w) * h * 4);
    // The largest value is 4 * 10 + 2 * 100 + 3 = 243, so no sample wraps and the expected means
    // can be worked out directly.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c)
                src[(y * w + x) * 4 + c] = static_cast<std::uint8_t>(x * 10 + y * 100 + c);
    std::vector<std::uint8_t> dst(2 * 1 * 4);
    ASSERT_TRUE(px::halveBgra(px::ConstPlane{src.data(), src.size(), w * 4}, w, h, {dst.data(), dst.size()}));
    EXPECT_EQ(dst[0], 55);  // (0 + 10 + 100 + 110) / 4
    EXPECT_EQ(dst[4], 75);  // (20 + 30 + 120 + 130) / 4
    // A factor below 1 counts as 1: a plain copy.
    std::vector<std::uint8_t> same(src.size());
    ASSERT_TRUE(px::scaleDownBgra(px::ConstPlane{src.data(), src.size(), w * 4}, w, h, 0,
                                  {same.data(), same.size()}));
    EXPECT_EQ(same, src);
    // The halved image needs 8 bytes; 3 do not even hold one pixel.
    std::vector<std::uint8_t> small(3);
    EXPECT_FALSE(
        px::halveBgra(px::ConstPlane{src.data(), src.size(), w * 4}, w, h, {small.data(), small.size()}));
    // A 4033-wide row halves to 2016 pixels.
    std::vector<std::uint8_t> wide(4033 * 2 * 4, 9), half(2016 * 4);
    EXPECT_TRUE(px::halveBgra(px::ConstPlane{wide.data(), wide.size(), 4033 * 4}, 4033, 2,
                              {half.data(), half.size()}));
}

TEST(Pixels, X422ToBgra) {
    // Video-range black, white and mid grey with neutral chroma.
    const int w = 2, h = 3;
    // Stores a 10-bit sample in the upper bits of a little-endian 16-bit word: 940 << 6 is 0xEB00,
    // stored as 0x00, 0xEB.
    auto put = [](std::vector<std::uint8_t>& v, std::size_t i, int value) {
        const int s = value << 6;
        v[i] = static_cast<std::uint8_t>(s & 0xFF);
        v[i + 1] = static_cast<std::uint8_t>(s >> 8);
    };
    // Both planes have 4 bytes per row: two luma samples of 2 bytes, or one Cb and Cr pair shared
    // by the two pixels.
    std::vector<std::uint8_t> luma(w * 2 * h), chroma(w * 2 * h);
    // One level per row. 502 lies halfway between 64 and 940, so it maps to 127.5, which is why
    // the check below allows a difference of 1.
    const int ys[3] = {64, 940, 502};
    for (int y = 0; y < h; ++y) {
        put(luma, y * 4, ys[y]);
        put(luma, y * 4 + 2, ys[y]);
        put(chroma, y * 4, 512);
        put(chroma, y * 4 + 2, 512);
    }
    std::vector<std::uint8_t> out(w * h * 4);
    ASSERT_TRUE(px::x422ToBgra(px::ConstPlane{luma.data(), luma.size(), 4},
                               px::ConstPlane{chroma.data(), chroma.size(), 4}, w, h,
                               {out.data(), out.size()}));
    // An output row is 8 bytes, so offsets 0, 8 and 16 are the first pixel of the black, white and
    // grey rows.
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[8], 255);
    EXPECT_NEAR(out[16], 128, 1);
    EXPECT_EQ(out[3], 255);
    EXPECT_FALSE(px::x422ToBgra(px::ConstPlane{luma.data(), luma.size(), 4},
                                px::ConstPlane{chroma.data(), chroma.size() - 1, 4}, w, h,
                                {out.data(), out.size()}));
}

TEST(Pixels, LargeFramesMatchScalarAtAnyAlignment) {
    // Above the streaming threshold, into a destination that starts off alignment.
    const int w = 2001, h = 1500;
    auto src = randomBgra(w, h, static_cast<std::size_t>(w) * 4, 3u);
    // The spare byte lets the image start at data() + 1. It stays zero in both buffers, so the
    // whole-vector comparison also catches a write before the start by one of the two paths.
    std::vector<std::uint8_t> a(static_cast<std::size_t>(w) * h * 3 + 1), b(a.size());
    px::ConstPlane plane{src.data(), src.size(), static_cast<std::size_t>(w) * 4};
    ASSERT_TRUE(px::bgraToRgb888(plane, w, h, {a.data() + 1, a.size() - 1}));
    px::setForceScalar(true);
    ASSERT_TRUE(px::bgraToRgb888(plane, w, h, {b.data() + 1, b.size() - 1}));
    px::setForceScalar(false);
    EXPECT_EQ(a, b);
    // And back, into destinations aligned and not.
    for (std::size_t off : {std::size_t{0}, std::size_t{4}, std::size_t{1}}) {
        std::vector<std::uint8_t> c(static_cast<std::size_t>(w) * h * 4 + off), e(c.size());
        px::ConstPlane rgb{a.data() + 1, a.size() - 1, static_cast<std::size_t>(w) * 3};
        ASSERT_TRUE(px::rgb888ToBgra(rgb, w, h, {c.data() + off, c.size() - off}));
        px::setForceScalar(true);
        ASSERT_TRUE(px::rgb888ToBgra(rgb, w, h, {e.data() + off, e.size() - off}));
        px::setForceScalar(false);
        EXPECT_EQ(c, e) << off;
    }
}

TEST(Pixels, ScaleDownToRgbIsTheScaleThenTheConversion) {
    const SizeCase cases[] = {{2, 2, 0}, {9, 5, 4}, {16, 4, 0}, {34, 6, 12}, {130, 9, 0}, {1920, 4, 0}};
    for (const SizeCase& c : cases)
        for (int f : {1, 2, 3}) {
            const std::size_t bpr = static_cast<std::size_t>(c.w) * 4 + c.pad;
            auto src = randomBgra(c.w, c.h, bpr, 11u + static_cast<unsigned>(c.w * f));
            const px::ConstPlane plane{src.data(), src.size(), bpr};
            // Partial blocks are dropped: 9 x 5 at factor 3 gives 3 x 1. The 2 x 2 case at factor
            // 3 leaves nothing and is skipped.
            const int ow = c.w / f, oh = c.h / f;
            if (ow == 0 || oh == 0) continue;
            std::vector<std::uint8_t> bgra(static_cast<std::size_t>(ow) * oh * 4);
            ASSERT_TRUE(px::scaleDownBgra(plane, c.w, c.h, f, {bgra.data(), bgra.size()}));
            // The two-step result is computed once, with the switch off, and serves as the
            // reference for both the vector and the scalar run of the combined call.
            const auto want = px::bgraToRgb888({bgra.data(), bgra.size(), static_cast<std::size_t>(ow) * 4}, ow, oh);
            for (bool scalar : {false, true}) {
                px::setForceScalar(scalar);
                // Exactly the output's size: the last row's stores stay inside.
                std::vector<std::uint8_t> got(want.size());
                EXPECT_TRUE(px::scaleDownBgraToRgb888(plane, c.w, c.h, f, {got.data(), got.size()}));
                px::setForceScalar(false);
                EXPECT_EQ(got, want) << c.w << "x" << c.h << " f " << f << (scalar ? " scalar" : "");
            }
            std::vector<std::uint8_t> small(want.size() - 1);
            EXPECT_FALSE(px::scaleDownBgraToRgb888(plane, c.w, c.h, f, {small.data(), small.size()}));
        }
}
