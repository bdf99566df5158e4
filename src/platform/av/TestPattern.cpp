/*
 * Draws a numbered test frame: a fixed background, a white band that moves with the frame number,
 * and the number's digits at the top left. Backgrounds are drawn once per format, size and stride
 * and kept in a shared cache. renderTestPattern() restores the background, in full through the row
 * workers or only under the old marks when the buffer's content tag shows the same look, then
 * draws the new marks and tags the buffer for the next call.
 */
#include "platform/av/TestPattern.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>
#include <vector>

#include "platform/av/RowBands.h"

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

// The BGRA pattern: a blue checker of 40 and 200 in 64-pixel squares, red rising
// across, green rising down, opaque.
std::uint8_t patternBlue(int x, int y) {
    // Square (1, 0) has an odd sum and gets 200, square (1, 1) an even one and gets 40.
    return static_cast<std::uint8_t>(((x / 64) + (y / 64)) % 2 ? 200 : 40);
}
std::uint8_t patternGreen(int y, int h) {
    // The last row reaches exactly 255; the max keeps a one-row picture from dividing by zero.
    return static_cast<std::uint8_t>(y * 255 / std::max(1, h - 1));
}
std::uint8_t patternRed(int x, int w) {
    return static_cast<std::uint8_t>(x * 255 / std::max(1, w - 1));
}

// The frame number's digits: `digitScale` pixels a glyph dot, in the rows
// [digitRowsBegin, digitRowsEnd).
int digitScale(int width) {
    // A width of 1920 gives 4 and anything under 800 gives 1. The digits then fill rows 8 to 35: a
    // margin of two dots, then seven dots of glyph.
    return std::max(1, width / 400);
}
int digitRowsBegin(int width) {
    return digitScale(width) * 2;
}
int digitRowsEnd(int width) {
    return digitScale(width) * 9;
}

// Tells maps apart (0: none, the plain pattern).
std::uint64_t lookKey(const ChannelMaps& maps) {
    std::uint64_t k = 1469598103934665603ull;
    for (const auto& channel : maps.value)
        for (std::uint8_t v : channel) k = (k ^ v) * 1099511628211ull;
    // Setting the low bit keeps a real map's key from ever being 0. Equal maps give equal keys,
    // which is what lets a buffer be partly redrawn.
    return k | 1;
}

using Key = std::tuple<FourCC, int, int, std::size_t>;

struct Base {
    std::vector<std::uint8_t> bytes;  // the whole storage of an unmarked frame
};

std::mutex cacheMu;
std::map<Key, std::shared_ptr<const Base>> cache;

std::shared_ptr<const Base> baseFor(const PixelBuffer& pb) {
    const Key key{pb.pixelFormat(), pb.width(), pb.height(), pb.bytesPerRow(0)};
    // Held while the background is drawn too, so threads that want the same one wait for it
    // instead of drawing it again.
    std::lock_guard lock(cacheMu);
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    // Bounds the memory used when sizes keep changing. A caller still drawing from a dropped
    // background keeps it alive through its shared_ptr.
    if (cache.size() > 8) cache.clear();
    auto base = std::make_shared<Base>();
    base->bytes.assign(pb.dataSize(), 0);
    const int w = pb.width(), h = pb.height();
    if (pb.pixelFormat() == kPixelFormatBGRA) {
        const std::size_t bpr = pb.bytesPerRow(0);
        for (int y = 0; y < h; ++y) {
            std::uint8_t* row = base->bytes.data() + static_cast<std::size_t>(y) * bpr;
            const std::uint8_t g = patternGreen(y, h);
            for (int x = 0; x < w; ++x) {
                row[x * 4 + 0] = patternBlue(x, y);
                row[x * 4 + 1] = g;
                row[x * 4 + 2] = patternRed(x, w);
                row[x * 4 + 3] = 255;
            }
        }
    } else {
        const PlaneInfo& yp = pb.plane(0);
        const PlaneInfo& cp = pb.plane(1);
        for (int y = 0; y < yp.height; ++y) {
            auto* row = base->bytes.data() + yp.offset + static_cast<std::size_t>(y) * yp.bytesPerRow;
            for (int x = 0; x < yp.width; ++x) {
                // Luma ramps from 64 at the left to 940 at the right. The 10-bit value sits in the
                // top bits of a 16-bit word, stored low byte first: 940 becomes 0xEB00, so bytes
                // 00 EB.
                const std::uint16_t v =
                    static_cast<std::uint16_t>((64 + (x * 876) / std::max(1, w - 1)) << 6);
                row[x * 2] = static_cast<std::uint8_t>(v & 0xFF);
                row[x * 2 + 1] = static_cast<std::uint8_t>(v >> 8);
            }
        }
        for (int y = 0; y < cp.height; ++y) {
            auto* row = base->bytes.data() + cp.offset + static_cast<std::size_t>(y) * cp.bytesPerRow;
            for (int x = 0; x < cp.width; ++x) {
                // Cb climbs from 64 in the first chroma row to 960 in the last, while Cr stays at
                // 512, the neutral middle of the 10-bit range.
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

// Sets one pixel (BGRA) or luma sample (planar) to white (BGRA: `white`, the mapped white).
void whiteRun(PixelBuffer& pb, int y, int x0, int x1, std::uint32_t white = 0xFFFFFFFFu) {
    if (y < 0 || y >= pb.height()) return;
    x0 = std::max(0, x0);
    x1 = std::min(pb.width(), x1);
    if (x1 <= x0) return;
    std::uint8_t* row = pb.mutableBaseAddress(0) + static_cast<std::size_t>(y) * pb.bytesPerRow(0);
    if (pb.pixelFormat() == kPixelFormatBGRA) {
        if (white == 0xFFFFFFFFu) {
            std::memset(row + static_cast<std::size_t>(x0) * 4, 255, static_cast<std::size_t>(x1 - x0) * 4);
        } else {
            auto* px = reinterpret_cast<std::uint32_t*>(row);
            std::fill(px + x0, px + x1, white);
        }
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
    // The band moves down 8 rows a frame and wraps: at height 1080, frame 134 starts at row 1072
    // and frame 135 at 0. A band near the bottom is clipped, not continued at the top.
    return static_cast<int>((frameNumber * 8) % height);
}

void renderTestPattern(PixelBuffer& pb, std::int64_t frameNumber, const ChannelMaps* maps) {
    auto base = baseFor(pb);
    const std::size_t size = std::min(base->bytes.size(), pb.dataSize());
    const int w = pb.width(), h = pb.height();
    const std::size_t bpr = pb.bytesPerRow(0);
    const bool mapped = maps && pb.pixelFormat() == kPixelFormatBGRA;
    const std::uint64_t look = mapped ? lookKey(*maps) : 0;
    // Must be copied before mutableBaseAddress() below, which clears the tag.
    const std::optional<PixelBuffer::ContentTag> before = pb.contentTag();
    const std::uint8_t* src = base->bytes.data();
    std::uint8_t* dst = pb.mutableBaseAddress(0);
    std::uint32_t white = 0xFFFFFFFFu;
    const std::uint32_t* phaseRows = nullptr;
    if (mapped) {
        // A mapped row is one of two rows of mapped blue and red (the checker's two phases)
        // with the row's mapped green: written without reading the unmarked frame.
        thread_local std::vector<std::uint32_t> phases;  // grows with the widest frame only
        phases.resize(static_cast<std::size_t>(w) * 2);
        // Phase p is sampled at y = p * 64, one row from each kind of checker row. Green is left
        // at zero here because it depends on the row and is ORed in later.
        for (int p = 0; p < 2; ++p)
            for (int x = 0; x < w; ++x)
                phases[static_cast<std::size_t>(p) * w + x] =
                    maps->value[0][patternBlue(x, p * 64)] |
                    static_cast<std::uint32_t>(maps->value[2][patternRed(x, w)]) << 16 | 0xFF000000u;
        white = maps->value[0][255] | static_cast<std::uint32_t>(maps->value[1][255]) << 8 |
                static_cast<std::uint32_t>(maps->value[2][255]) << 16 | 0xFF000000u;
        // The row lambda may run on worker threads, where the name `phases` would mean that
        // thread's own vector, so it reads this pointer to the caller's rows instead.
        phaseRows = phases.data();
    }
    // Rows [y0, y1) of plane 0 as in the unmarked frame.
    auto unmarkedRows = [&](int y0, int y1) {
        for (int y = std::max(0, y0); y < std::min(h, y1); ++y) {
            const std::size_t off = static_cast<std::size_t>(y) * bpr;
            // Stops before a row that would run past the shorter of the two storages.
            if (off + bpr > size) return;
            if (!mapped) {
                std::memcpy(dst + off, src + off, bpr);
                continue;
            }
            // Rows 0-63 use phase 0, rows 64-127 phase 1, then the two alternate.
            const std::uint32_t* from = phaseRows + static_cast<std::size_t>((y / 64) % 2) * w;
            const std::uint32_t green = static_cast<std::uint32_t>(maps->value[1][patternGreen(y, h)]) << 8;
            auto* to = reinterpret_cast<std::uint32_t*>(dst + off);
            for (int x = 0; x < w; ++x) to[x] = from[x] | green;
            // Row padding is cleared as well, matching the zeroed padding of the unmarked frame.
            if (bpr > static_cast<std::size_t>(w) * 4) std::memset(dst + off + w * 4, 0, bpr - w * 4u);
        }
    };
    // Restoring plane 0 is enough for planar frames too, since the marks never touch chroma. A
    // mapped buffer's look differs from a plain one's, so a change of maps takes a full redraw.
    if (before && before->look == look) {
        // The buffer holds an earlier frame of the same look: only its band and digits go.
        const int oldBand = testPatternBandRow(before->frame, h);
        unmarkedRows(oldBand, oldBand + kTestPatternBandRows);
        unmarkedRows(digitRowsBegin(w), digitRowsEnd(w));
    } else if (mapped) {
        forEachRowBand(h, unmarkedRows);
    } else {
        // The whole storage (every plane), in as many equal parts as the picture has row bands.
        forEachRowBand(h, [&](int b, int e) {
            // The row range is scaled to bytes across all planes: for x422 at 1920 x 1080 without
            // padding, row 540 maps to byte 4147200, where chroma begins. Neighbouring parts meet
            // exactly, and the last ends at `size`.
            const std::size_t from = size * static_cast<std::size_t>(b) / static_cast<std::size_t>(h);
            const std::size_t to = size * static_cast<std::size_t>(e) / static_cast<std::size_t>(h);
            std::memcpy(dst + from, src + from, to - from);
        });
    }
    // The marks go on only after every band has finished; otherwise a worker could copy background
    // over them.
    const int band = testPatternBandRow(frameNumber, pb.height());
    for (int r = 0; r < kTestPatternBandRows; ++r) whiteRun(pb, band + r, 0, pb.width(), white);
    // Frame number, scaled so that it stays readable in full-size frames.
    const int scale = digitScale(w);
    std::int64_t n = frameNumber < 0 ? 0 : frameNumber;
    char digits[24];
    int count = 0;
    // Digits come out lowest first and are read back in reverse below. Testing at the end gives
    // frame 0 its single digit.
    do {
        digits[count++] = static_cast<char>(n % 10);
        n /= 10;
    } while (n > 0 && count < 20);
    for (int i = 0; i < count; ++i) {
        const int d = digits[count - 1 - i];
        // Each digit advances six dots, five of glyph and one of gap: at scale 4 they start at x =
        // 8, 32, 56.
        const int ox = scale * 2 + i * 6 * scale;
        // Bit 4 is the left column, so the mask moves right with gx: 0x04, the top row of the 1,
        // lights only gx = 2. Each lit dot becomes a square of `scale` pixels a side.
        for (int gy = 0; gy < 7; ++gy)
            for (int gx = 0; gx < 5; ++gx)
                if (kGlyphs[d][gy] & (0x10 >> gx))
                    for (int sy = 0; sy < scale; ++sy)
                        whiteRun(pb, scale * 2 + gy * scale + sy, ox + gx * scale, ox + (gx + 1) * scale, white);
    }
    // Has to come last, because each whiteRun() that draws clears the tag. The unclamped frame
    // number is kept, so the next call finds the band where it was drawn.
    pb.setContentTag({frameNumber, look});
}

}  // namespace platform::av
