#include "platform/pixels/VideoFrames.h"
#include "platform/pixels/Pixels.h"

#include <gtest/gtest.h>

#include <array>

using namespace platform::pixels;

namespace {

// A BGRX raster whose pixel (x, y) holds blue = index, green = 0x40, red = 0x80.
BgrxImage indexed(int w, int h) {
    BgrxImage img{w, h, {}};
    img.pixels.resize(img.bytesPerRow() * h);
    for (int i = 0; i < w * h; ++i) {
        img.pixels[4 * i + 0] = static_cast<std::uint8_t>(i);
        img.pixels[4 * i + 1] = 0x40;
        img.pixels[4 * i + 2] = 0x80;
        img.pixels[4 * i + 3] = 0xEE;
    }
    return img;
}

int at(const BgrxImage& img, int x, int y) {
    return img.pixels[(static_cast<std::size_t>(y) * img.width + x) * 4];
}

}  // namespace

// A 3 x 2 raster   0 1 2
//                  3 4 5   turned upright by each orientation value.
TEST(VideoFrames, EightOrientationsOnThreeByTwo) {
    struct Case {
        Orientation o;
        int w, h;
        std::vector<int> rows;  // output indexes, row by row
    };
    const std::array<Case, 8> cases{{
        {Orientation::Up, 3, 2, {0, 1, 2, 3, 4, 5}},
        {Orientation::Down, 3, 2, {5, 4, 3, 2, 1, 0}},
        {Orientation::Left, 2, 3, {2, 5, 1, 4, 0, 3}},
        {Orientation::Right, 2, 3, {3, 0, 4, 1, 5, 2}},
        {Orientation::UpMirrored, 3, 2, {2, 1, 0, 5, 4, 3}},
        {Orientation::DownMirrored, 3, 2, {3, 4, 5, 0, 1, 2}},
        {Orientation::LeftMirrored, 2, 3, {0, 3, 1, 4, 2, 5}},
        {Orientation::RightMirrored, 2, 3, {5, 2, 4, 1, 3, 0}},
    }};
    const BgrxImage in = indexed(3, 2);
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.o));
        const BgrxImage out = orientBgrx(in, c.o);
        ASSERT_EQ(out.width, c.w);
        ASSERT_EQ(out.height, c.h);
        std::vector<int> got;
        for (int y = 0; y < out.height; ++y)
            for (int x = 0; x < out.width; ++x) got.push_back(at(out, x, y));
        EXPECT_EQ(got, c.rows);
        EXPECT_EQ(out.pixels[1], 0x40);
        EXPECT_EQ(out.pixels[2], 0x80);
    }
    EXPECT_FALSE(orientBgrx(in, static_cast<Orientation>(8)).valid());
}

TEST(VideoFrames, FillAtPaddedStrideKeepsThePadding) {
    const int w = 5, h = 3;
    const BgrxImage in = indexed(w, h);
    const std::size_t stride = 4 * w + 64;
    std::vector<std::uint8_t> frame(stride * h, 0xAB);
    ASSERT_TRUE(fillZeroRgb(in.pixels.data(), w, h, in.bytesPerRow(), frame.data(), w, h, stride));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const std::uint8_t* p = &frame[y * stride + 4 * x];
            EXPECT_EQ(p[0], 0);
            EXPECT_EQ(p[1], 0x80);  // red
            EXPECT_EQ(p[2], 0x40);  // green
            EXPECT_EQ(p[3], static_cast<std::uint8_t>(y * w + x));  // blue
        }
        for (std::size_t b = 4 * w; b < stride; ++b) EXPECT_EQ(frame[y * stride + b], 0xAB) << y << " " << b;
    }
    // Another size, or a stride shorter than a row, writes nothing.
    std::vector<std::uint8_t> untouched(stride * h, 0xAB);
    EXPECT_FALSE(fillZeroRgb(in.pixels.data(), w, h, in.bytesPerRow(), untouched.data(), w - 1, h, stride));
    EXPECT_FALSE(fillZeroRgb(in.pixels.data(), w, h, in.bytesPerRow(), untouched.data(), w, h, 4 * w - 4));
    EXPECT_EQ(untouched, std::vector<std::uint8_t>(stride * h, 0xAB));
}

TEST(VideoFrames, ScalingKeepsQuadrantsAndIgnoresAspect) {
    // 80 x 60: red top-left quadrant, blue bottom-right, grey elsewhere.
    BgrxImage in{80, 60, {}};
    in.pixels.resize(in.bytesPerRow() * in.height);
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 80; ++x) {
            std::uint8_t* p = &in.pixels[(y * 80 + x) * 4];
            const bool tl = x < 40 && y < 30, br = x >= 40 && y >= 30;
            p[0] = br ? 255 : tl ? 0 : 128;
            p[1] = tl || br ? 0 : 128;
            p[2] = tl ? 255 : br ? 0 : 128;
        }
    const BgrxImage out = scaleBgrx(in, 48, 16);
    ASSERT_TRUE(out.valid());
    ASSERT_EQ(out.width, 48);
    ASSERT_EQ(out.height, 16);
    const std::uint8_t* tl = &out.pixels[(3 * 48 + 5) * 4];
    const std::uint8_t* br = &out.pixels[(12 * 48 + 40) * 4];
    EXPECT_NEAR(tl[2], 255, 4);
    EXPECT_NEAR(tl[0], 0, 4);
    EXPECT_NEAR(br[0], 255, 4);
    EXPECT_NEAR(br[2], 0, 4);
    EXPECT_FALSE(scaleBgrx(in, 0, 10).valid());
}

TEST(VideoFrames, DisplayP3ToSrgb) {
    auto conv = P3ToSrgbConverter::create();
    ASSERT_TRUE(conv);
    struct Case {
        std::array<int, 3> p3, srgb;
        int tolerance;
    };
    // sRGB red expressed in Display P3 comes back as sRGB red; white, black
    // and grey stay; P3's own red lies outside sRGB and clips to red.
    const std::array<Case, 5> cases{{
        {{234, 51, 35}, {255, 0, 0}, 8},
        {{255, 255, 255}, {255, 255, 255}, 1},
        {{0, 0, 0}, {0, 0, 0}, 1},
        {{128, 128, 128}, {128, 128, 128}, 2},
        {{255, 0, 0}, {255, 0, 0}, 8},
    }};
    BgrxImage img{static_cast<int>(cases.size()), 1, {}};
    for (const auto& c : cases) img.pixels.insert(img.pixels.end(), {std::uint8_t(c.p3[2]), std::uint8_t(c.p3[1]), std::uint8_t(c.p3[0]), 0x77});
    ASSERT_TRUE(conv->convert(img));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(img.pixels[4 * i + 2], cases[i].srgb[0], cases[i].tolerance);
        EXPECT_NEAR(img.pixels[4 * i + 1], cases[i].srgb[1], cases[i].tolerance);
        EXPECT_NEAR(img.pixels[4 * i + 0], cases[i].srgb[2], cases[i].tolerance);
        EXPECT_EQ(img.pixels[4 * i + 3], 0x77);
    }
}

// Full-range colours in, limited-range BT.709 4:2:0 out: each 2 x 2 block of
// one colour, then a block half red and half blue (its chroma from the mean),
// and a raster of odd sides whose last blocks are partial.
TEST(VideoFrames, Yuv420PlanesOfBt709LimitedRange) {
    struct Case {
        std::array<int, 3> rgb, ycbcr;
    };
    const std::array<Case, 6> cases{{
        {{255, 255, 255}, {235, 128, 128}},
        {{0, 0, 0}, {16, 128, 128}},
        {{255, 0, 0}, {63, 102, 240}},
        {{0, 255, 0}, {173, 42, 26}},
        {{0, 0, 255}, {32, 240, 118}},
        {{128, 128, 128}, {126, 128, 128}},
    }};
    const int w = 2 * static_cast<int>(cases.size()) + 2, h = 2;
    BgrxImage in{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4, 0)};
    auto put = [&](int x, int y, std::array<int, 3> rgb) {
        std::uint8_t* p = &in.pixels[(static_cast<std::size_t>(y) * w + x) * 4];
        p[0] = static_cast<std::uint8_t>(rgb[2]);
        p[1] = static_cast<std::uint8_t>(rgb[1]);
        p[2] = static_cast<std::uint8_t>(rgb[0]);
    };
    for (std::size_t i = 0; i < cases.size(); ++i)
        for (int k = 0; k < 4; ++k) put(2 * static_cast<int>(i) + k % 2, k / 2, cases[i].rgb);
    put(w - 2, 0, {255, 0, 0});
    put(w - 1, 0, {0, 0, 255});
    put(w - 2, 1, {0, 0, 255});
    put(w - 1, 1, {255, 0, 0});
    const Yuv420Image out = bgrxToYuv420(in);
    ASSERT_TRUE(out.valid());
    ASSERT_EQ(out.chromaWidth(), w / 2);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(out.plane(0)[(k / 2) * w + 2 * static_cast<int>(i) + k % 2], cases[i].ycbcr[0], 1);
        EXPECT_NEAR(out.plane(1)[i], cases[i].ycbcr[1], 1);
        EXPECT_NEAR(out.plane(2)[i], cases[i].ycbcr[2], 1);
    }
    EXPECT_NEAR(out.plane(0)[w - 2], 63, 1);
    EXPECT_NEAR(out.plane(0)[w - 1], 32, 1);
    EXPECT_NEAR(out.plane(1)[w / 2 - 1], 171, 1);
    EXPECT_NEAR(out.plane(2)[w / 2 - 1], 179, 1);

    // 3 x 3 of red with a blue right column: chroma 2 x 2, the partial blocks
    // their own pixels' mean.
    BgrxImage odd{3, 3, std::vector<std::uint8_t>(36, 0)};
    for (int i = 0; i < 9; ++i) odd.pixels[4 * i + (i % 3 == 2 ? 0 : 2)] = 255;
    const Yuv420Image o = bgrxToYuv420(odd);
    ASSERT_TRUE(o.valid());
    ASSERT_EQ(o.chromaWidth(), 2);
    ASSERT_EQ(o.chromaHeight(), 2);
    const int cb[4] = {102, 240, 102, 240}, cr[4] = {240, 118, 240, 118};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(o.plane(1)[i], cb[i], 1) << i;
        EXPECT_NEAR(o.plane(2)[i], cr[i], 1) << i;
    }
    EXPECT_NEAR(o.plane(0)[8], 32, 1);
    EXPECT_FALSE(bgrxToYuv420(BgrxImage{}).valid());
}

// A raster of pseudo-random bytes (a linear congruential sequence from `seed`).
static BgrxImage noiseRaster(int width, int height, std::uint32_t seed) {
    BgrxImage img{width, height, {}};
    for (int i = 0; i < width * height * 4; ++i) {
        seed = seed * 1664525u + 1013904223u;
        img.pixels.push_back(static_cast<std::uint8_t>(seed >> 24));
    }
    return img;
}

// The planes through the colour conversion are the planes of the converted
// raster.
TEST(VideoFrames, Yuv420ThroughDisplayP3IsTheConvertedRaster) {
    auto conv = P3ToSrgbConverter::create();
    ASSERT_TRUE(conv);
    const BgrxImage in = noiseRaster(16, 6, 7);
    BgrxImage converted = in;
    ASSERT_TRUE(conv->convert(converted));
    EXPECT_EQ(bgrxToYuv420(in, conv.get()).data, bgrxToYuv420(converted).data);
}

// The vector kernel gives the scalar loop's planes, with and without the
// colour conversion, on a raster whose sides leave partial steps and blocks.
TEST(VideoFrames, Yuv420VectorKernelMatchesScalar) {
    auto conv = P3ToSrgbConverter::create();
    ASSERT_TRUE(conv);
    const BgrxImage in = noiseRaster(37, 9, 11);
    for (const P3ToSrgbConverter* p3 : std::array<const P3ToSrgbConverter*, 2>{nullptr, conv.get()}) {
        const Yuv420Image vector = bgrxToYuv420(in, p3);
        setForceScalar(true);
        const Yuv420Image scalar = bgrxToYuv420(in, p3);
        setForceScalar(false);
        ASSERT_TRUE(scalar.valid());
        EXPECT_EQ(vector.data, scalar.data) << (p3 ? "P3" : "sRGB");
    }
}
