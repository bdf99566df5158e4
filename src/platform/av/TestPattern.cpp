#include "platform/av/TestPattern.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>
#include <vector>

namespace platform::av {

namespace {

// 5 x 7 glyphs of the digits, one byte a row, bit 4 leftmost.
constexpr std::uint8_t kGlyphs[10][7] = {
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}, {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}, {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E},
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}, {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}, {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}, {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C},
};

using Key = std::tuple<FourCC, int, int, std::size_t>;

struct Base {
    std::vector<std::uint8_t> bytes;  // the whole storage of an unmarked frame
};

std::mutex cacheMu;
std::map<Key, std::shared_ptr<const Base>> cache;

std::shared_ptr<const Base> baseFor(const PixelBuffer& pb) {
    const Key key{pb.pixelFormat(), pb.width(), pb.height(), pb.bytesPerRow(0)};
    std::lock_guard lock(cacheMu);
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    if (cache.size() > 8) cache.clear();
    auto base = std::make_shared<Base>();
    base->bytes.assign(pb.dataSize(), 0);
    const int w = pb.width(), h = pb.height();
    if (pb.pixelFormat() == kPixelFormatBGRA) {
        const std::size_t bpr = pb.bytesPerRow(0);
        for (int y = 0; y < h; ++y) {
            std::uint8_t* row = base->bytes.data() + static_cast<std::size_t>(y) * bpr;
            const auto g = static_cast<std::uint8_t>(y * 255 / std::max(1, h - 1));
            for (int x = 0; x < w; ++x) {
                row[x * 4 + 0] = static_cast<std::uint8_t>(((x / 64) + (y / 64)) % 2 ? 200 : 40);
                row[x * 4 + 1] = g;
                row[x * 4 + 2] = static_cast<std::uint8_t>(x * 255 / std::max(1, w - 1));
                row[x * 4 + 3] = 255;
            }
        }
    } else {
        const PlaneInfo& yp = pb.plane(0);
        const PlaneInfo& cp = pb.plane(1);
        for (int y = 0; y < yp.height; ++y) {
            auto* row = base->bytes.data() + yp.offset + static_cast<std::size_t>(y) * yp.bytesPerRow;
            for (int x = 0; x < yp.width; ++x) {
                const std::uint16_t v =
                    static_cast<std::uint16_t>((64 + (x * 876) / std::max(1, w - 1)) << 6);
                row[x * 2] = static_cast<std::uint8_t>(v & 0xFF);
                row[x * 2 + 1] = static_cast<std::uint8_t>(v >> 8);
            }
        }
        for (int y = 0; y < cp.height; ++y) {
            auto* row = base->bytes.data() + cp.offset + static_cast<std::size_t>(y) * cp.bytesPerRow;
            for (int x = 0; x < cp.width; ++x) {
                const std::uint16_t cb =
                    static_cast<std::uint16_t>((64 + (y * 896) / std::max(1, cp.height - 1)) << 6);
                const std::uint16_t cr = static_cast<std::uint16_t>(512 << 6);
                row[x * 4 + 0] = static_cast<std::uint8_t>(cb & 0xFF);
                row[x * 4 + 1] = static_cast<std::uint8_t>(cb >> 8);
                row[x * 4 + 2] = static_cast<std::uint8_t>(cr & 0xFF);
                row[x * 4 + 3] = static_cast<std::uint8_t>(cr >> 8);
            }
        }
    }
    cache[key] = base;
    return base;
}

// Sets one pixel (BGRA) or luma sample (planar) to white.
void whiteRun(PixelBuffer& pb, int y, int x0, int x1) {
    if (y < 0 || y >= pb.height()) return;
    x0 = std::max(0, x0);
    x1 = std::min(pb.width(), x1);
    if (x1 <= x0) return;
    std::uint8_t* row = pb.mutableBaseAddress(0) + static_cast<std::size_t>(y) * pb.bytesPerRow(0);
    if (pb.pixelFormat() == kPixelFormatBGRA) {
        std::memset(row + static_cast<std::size_t>(x0) * 4, 255, static_cast<std::size_t>(x1 - x0) * 4);
    } else {
        const std::uint16_t v = 940 << 6;
        for (int x = x0; x < x1; ++x) {
            row[x * 2] = static_cast<std::uint8_t>(v & 0xFF);
            row[x * 2 + 1] = static_cast<std::uint8_t>(v >> 8);
        }
    }
}

}  // namespace

int testPatternBandRow(std::int64_t frameNumber, int height) {
    if (height <= 0) return 0;
    return static_cast<int>((frameNumber * 8) % height);
}

void renderTestPattern(PixelBuffer& pb, std::int64_t frameNumber) {
    auto base = baseFor(pb);
    std::memcpy(pb.mutableBaseAddress(0), base->bytes.data(), std::min(base->bytes.size(), pb.dataSize()));
    const int band = testPatternBandRow(frameNumber, pb.height());
    for (int r = 0; r < kTestPatternBandRows; ++r) whiteRun(pb, band + r, 0, pb.width());
    // Frame number, scaled so that it stays readable in full-size frames.
    const int scale = std::max(1, pb.width() / 400);
    std::int64_t n = frameNumber < 0 ? 0 : frameNumber;
    char digits[24];
    int count = 0;
    do {
        digits[count++] = static_cast<char>(n % 10);
        n /= 10;
    } while (n > 0 && count < 20);
    for (int i = 0; i < count; ++i) {
        const int d = digits[count - 1 - i];
        const int ox = scale * 2 + i * 6 * scale;
        for (int gy = 0; gy < 7; ++gy)
            for (int gx = 0; gx < 5; ++gx)
                if (kGlyphs[d][gy] & (0x10 >> gx))
                    for (int sy = 0; sy < scale; ++sy)
                        whiteRun(pb, scale * 2 + gy * scale + sy, ox + gx * scale, ox + (gx + 1) * scale);
    }
}

}  // namespace platform::av
