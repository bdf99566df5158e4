#include "platform/pixels/RowBands.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace px = platform::pixels;

namespace {

std::vector<std::uint8_t> noise(std::size_t n, unsigned seed) {
    std::vector<std::uint8_t> v(n);
    for (auto& b : v) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(seed >> 16);
    }
    return v;
}

}  // namespace

// Heights below, at and above the band count, padded strides, and a frame big
// enough for the streaming kernel: every byte is what the plain conversion
// writes, for every number of helpers, and one pool serves image after image.
TEST(RowBands, BandedConversionWritesTheBytesOfThePlainOne) {
    struct Case {
        int w, h;
        std::size_t pad;
    };
    const Case cases[] = {{1, 1, 0}, {17, 2, 0}, {33, 3, 12}, {64, 4, 4}, {257, 7, 0}, {2048, 1100, 64}};
    for (int helpers : {0, 1, 3}) {
        px::RowBands bands(helpers);
        EXPECT_EQ(bands.bands(), helpers + 1);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << helpers << " helpers, " << c.w << "x" << c.h);
            const std::size_t bpr = static_cast<std::size_t>(c.w) * 4 + c.pad;
            const auto src = noise(bpr * static_cast<std::size_t>(c.h), 3u + static_cast<unsigned>(c.h));
            const px::ConstPlane plane{src.data(), src.size(), bpr};
            const std::size_t out = static_cast<std::size_t>(c.w) * c.h * 3;
            std::vector<std::uint8_t> want(out + 1, 0xAB), got(out + 1, 0xAB);
            ASSERT_TRUE(px::bgraToRgb888(plane, c.w, c.h, {want.data(), out}));
            ASSERT_TRUE(bands.bgraToRgb888(plane, c.w, c.h, {got.data(), out}));
            EXPECT_EQ(got, want);  // the guard byte past the image is untouched too
        }
    }
}

// The same checks as the plain form, before any thread touches a byte.
TEST(RowBands, BuffersTooSmallAreRefusedUntouched) {
    px::RowBands bands(2);
    std::vector<std::uint8_t> src(64 * 4, 1), dst(16 * 4 * 3, 0);
    EXPECT_FALSE(bands.bgraToRgb888({src.data(), src.size(), 64}, 16, 4, {dst.data(), dst.size() - 1}));
    EXPECT_FALSE(bands.bgraToRgb888({src.data(), src.size() - 1, 64}, 16, 4, {dst.data(), dst.size()}));
    EXPECT_FALSE(bands.bgraToRgb888({src.data(), src.size(), 60}, 16, 4, {dst.data(), dst.size()}));
    EXPECT_FALSE(bands.bgraToRgb888({src.data(), src.size(), 64}, 0, 4, {dst.data(), dst.size()}));
    EXPECT_EQ(dst, std::vector<std::uint8_t>(dst.size(), 0));
}
