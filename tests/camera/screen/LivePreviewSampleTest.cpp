// The live preview's sampling: every EXIF orientation shows the frame turned
// as a photo of it is turned for viewing, aspect-filled and centred, and the
// view reuses its pixel blocks instead of making one per displayed frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "camera/screen/LivePreviewView.h"
#include "platform/av/SampleBuffer.h"

namespace {

namespace av = platform::av;

// A frame whose every pixel says where it is: B = x, G = y, R = 7.
std::shared_ptr<av::PixelBuffer> coordinateFrame(int w, int h, std::size_t pad) {
    auto pb = av::PixelBuffer::create(av::kPixelFormatBGRA, w, h, pad);
    for (int y = 0; y < h; ++y) {
        std::uint8_t* row = pb->mutableBaseAddress(0) + std::size_t(y) * pb->bytesPerRow(0);
        for (int x = 0; x < w; ++x) {
            row[x * 4 + 0] = std::uint8_t(x);
            row[x * 4 + 1] = std::uint8_t(y);
            row[x * 4 + 2] = 7;
            row[x * 4 + 3] = 0;  // the preview is opaque whatever the frame's alpha
        }
    }
    return pb;
}

// The stored pixel (sx, sy) that a viewer of orientation `o` sees at (u, v) of the turned picture.
void stored(int o, int W, int H, int u, int v, int& sx, int& sy) {
    sx = u, sy = v;
    switch (o) {
        case 2: sx = W - 1 - u; break;
        case 3: sx = W - 1 - u, sy = H - 1 - v; break;
        case 4: sy = H - 1 - v; break;
        case 5: sx = v, sy = u; break;
        case 6: sx = v, sy = H - 1 - u; break;
        case 7: sx = W - 1 - v, sy = H - 1 - u; break;
        case 8: sx = W - 1 - v, sy = u; break;
        default: break;
    }
}

TEST(LivePreviewSample, EveryOrientationShowsTheFrameTurnedAndAspectFilled) {
    const int W = 48, H = 36;
    auto pb = coordinateFrame(W, H, 16);
    struct Case {
        int width, height;
    };
    for (int o = 1; o <= 8; ++o) {
        for (const Case c : {Case{12, 9}, Case{9, 12}, Case{20, 20}, Case{48, 36}}) {
            SCOPED_TRACE("orientation " + std::to_string(o) + ", " + std::to_string(c.width) + " x " +
                         std::to_string(c.height));
            std::vector<std::uint32_t> out(std::size_t(c.width) * c.height, 0);
            ASSERT_TRUE(vd::aspectFillSampleInto(*pb, c.width, c.height, o, out.data()));
            const bool swaps = o >= 5;
            const int vw = swaps ? H : W, vh = swaps ? W : H;
            const double step = std::min(double(vw) / c.width, double(vh) / c.height);
            const double x0 = (vw - c.width * step) / 2, y0 = (vh - c.height * step) / 2;
            for (int y = 0; y < c.height; ++y)
                for (int x = 0; x < c.width; ++x) {
                    const int u = std::clamp(int(x0 + (x + 0.5) * step), 0, vw - 1);
                    const int v = std::clamp(int(y0 + (y + 0.5) * step), 0, vh - 1);
                    int sx = 0, sy = 0;
                    stored(o, W, H, u, v, sx, sy);
                    const std::uint32_t px = out[std::size_t(y) * c.width + x];
                    ASSERT_EQ(px & 0xFF, std::uint32_t(sx)) << "x " << x << " y " << y;
                    ASSERT_EQ((px >> 8) & 0xFF, std::uint32_t(sy)) << "x " << x << " y " << y;
                    ASSERT_EQ((px >> 16) & 0xFF, 7u);
                    ASSERT_EQ(px >> 24, 255u);
                }
        }
    }
    // Not a BGRA frame, or no room: nothing.
    std::uint32_t one = 0;
    EXPECT_FALSE(vd::aspectFillSampleInto(*pb, 0, 4, 1, &one));
    EXPECT_FALSE(vd::aspectFillSampleInto(*pb, 4, 4, 1, nullptr));
    EXPECT_TRUE(vd::aspectFillSample(*pb, 0, 3).isNull());
}

}  // namespace
