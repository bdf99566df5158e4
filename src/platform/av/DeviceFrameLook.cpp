/*
 * Turns a capture device's exposure, white balance, zoom and lens position into a FrameLook and
 * paints it onto BGRA frames. frameLookOf reads the device and leaves plain numbers, so the
 * painting functions need no device. Colour changes become one 256-entry table per channel. When
 * only colours change, renderTestPatternWithLook hands those tables to the pattern renderer;
 * otherwise the finished pattern goes through applyFrameLook, which crops, then maps colours, then
 * blurs, writing the results back into the same buffer.
 */
#include "platform/av/DeviceFrameLook.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/av/RowBands.h"
#include "platform/av/WhiteBalanceModel.h"

namespace platform::av {

FrameLook frameLookOf(const CaptureDevice& device) {
    FrameLook look;
    // The brightness ratio to the scene's own exposure: the scene's duration at twice its ISO
    // gives 2.0.
    look.exposureScale = device.exposureDuration() * static_cast<double>(device.iso()) /
                         (kSceneExposureDuration * static_cast<double>(kSceneISO));
    // Outside custom mode a bias of +1 doubles the scale and -1 halves it; in custom mode duration
    // and ISO alone decide.
    if (device.exposureMode() != ExposureMode::Custom)
        look.exposureScale *= std::pow(2.0, static_cast<double>(device.exposureTargetBias()));
    const WhiteBalanceGains g = device.deviceWhiteBalanceGains();
    const WhiteBalanceGains scene = sceneWhiteBalanceGains();
    look.redScale = g.redGain / scene.redGain;
    look.greenScale = g.greenGain / scene.greenGain;
    look.blueScale = g.blueGain / scene.blueGain;
    // Round-off of the conversions must not change an untouched frame.
    for (float* v : {&look.redScale, &look.greenScale, &look.blueScale})
        if (std::fabs(*v - 1.0f) < 1e-4f) *v = 1.0f;
    // Snapped to exactly 1 because isIdentity and channelMapsOf compare with ==; a tiny residue
    // would cost a needless pass over the pixels.
    if (std::fabs(look.exposureScale - 1.0) < 1e-6) look.exposureScale = 1.0;
    look.zoom = std::max(1.0, device.videoZoomFactor());
    // Both directions blur alike: position 0.75 gives 0.25 * 24 = 6 pixels, while a distance below
    // about 0.02 rounds to no blur.
    look.blurRadius = static_cast<int>(std::lround(std::fabs(device.lensPosition() - 0.5f) * 24.0f));
    return look;
}

namespace {

// Blurs with running sums, so the cost does not grow with the radius. Entry x of acc holds the sum
// of the pixels left of x, one per channel. Output is computed from acc alone, which is why the
// row can be overwritten in place. The fourth byte of each pixel is kept.
void boxBlurRows(std::uint8_t* base, int w, int h, std::size_t bpr, int r, std::vector<std::uint32_t>& acc) {
    acc.assign(static_cast<std::size_t>(w + 1) * 3, 0);
    for (int y = 0; y < h; ++y) {
        std::uint8_t* row = base + static_cast<std::size_t>(y) * bpr;
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                acc[static_cast<std::size_t>(x + 1) * 3 + c] = acc[static_cast<std::size_t>(x) * 3 + c] + row[x * 4 + c];
        for (int x = 0; x < w; ++x) {
            // The window [a, b) is clipped at the borders and divided by its real size, so edges
            // do not darken: with r = 2, x = 0 averages 3 pixels and an inner x averages 5.
            const int a = std::max(0, x - r), b = std::min(w, x + r + 1);
            for (int c = 0; c < 3; ++c)
                row[x * 4 + c] = static_cast<std::uint8_t>(
                    (acc[static_cast<std::size_t>(b) * 3 + c] - acc[static_cast<std::size_t>(a) * 3 + c]) /
                    static_cast<std::uint32_t>(b - a));
        }
    }
}

// The same running sums down each column, one channel at a time, so acc needs only h + 1 entries.
// Run on the result of boxBlurRows, it completes a square box blur.
void boxBlurColumns(std::uint8_t* base, int w, int h, std::size_t bpr, int r, std::vector<std::uint32_t>& acc) {
    acc.assign(static_cast<std::size_t>(h + 1), 0);
    for (int x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c) {
            for (int y = 0; y < h; ++y)
                acc[static_cast<std::size_t>(y) + 1] =
                    acc[static_cast<std::size_t>(y)] + base[static_cast<std::size_t>(y) * bpr + x * 4 + c];
            for (int y = 0; y < h; ++y) {
                const int a = std::max(0, y - r), b = std::min(h, y + r + 1);
                base[static_cast<std::size_t>(y) * bpr + x * 4 + c] = static_cast<std::uint8_t>(
                    (acc[static_cast<std::size_t>(b)] - acc[static_cast<std::size_t>(a)]) / static_cast<std::uint32_t>(b - a));
            }
        }
}

}  // namespace

// Channels are in memory order: blue, green, red. The tables are filled even when the result is
// false. A scale of 1.5 maps 100 to 150, and 200 to 255 because 300 is clamped.
bool channelMapsOf(const FrameLook& look, ChannelMaps& maps) {
    const double scale[3] = {look.exposureScale * look.blueScale, look.exposureScale * look.greenScale,
                             look.exposureScale * look.redScale};
    bool anyScale = false;
    for (int c = 0; c < 3; ++c) {
        anyScale = anyScale || scale[c] != 1.0;
        for (int v = 0; v < 256; ++v)
            maps.value[c][v] = static_cast<std::uint8_t>(std::clamp(std::lround(v * scale[c]), 0L, 255L));
    }
    return anyScale;
}

void renderTestPatternWithLook(PixelBuffer& pb, std::int64_t frameNumber, const FrameLook& look) {
    // Zoom and blur need the finished pixels around a point, so the pattern is drawn first.
    // Another pixel format also comes here and keeps the plain pattern, since applyFrameLook
    // returns at once for it.
    if (pb.pixelFormat() != kPixelFormatBGRA || look.zoom > 1.0 || look.blurRadius > 0) {
        renderTestPattern(pb, frameNumber);
        applyFrameLook(pb, look);
        return;
    }
    ChannelMaps maps;
    renderTestPattern(pb, frameNumber, channelMapsOf(look, maps) ? &maps : nullptr);
}

void applyFrameLook(PixelBuffer& pb, const FrameLook& look) {
    if (pb.pixelFormat() != kPixelFormatBGRA || look.isIdentity()) return;
    const int w = pb.width(), h = pb.height();
    if (w <= 0 || h <= 0) return;
    const std::size_t bpr = pb.bytesPerRow(0);
    std::uint8_t* base = pb.mutableBaseAddress(0);
    thread_local std::vector<std::uint8_t> scratch;
    if (look.zoom > 1.0) {
        // Rows are read from a copy, because writing the enlarged picture in place would destroy
        // source pixels that later rows need.
        scratch.assign(base, base + static_cast<std::size_t>(h) * bpr);
        // The centred crop: zoom 2 on a width of 1920 gives cw = 960 and x0 = 480, so the output
        // columns sample source columns 480 to 1439, nearest pixel, without interpolation.
        const double cw = w / look.zoom, ch = h / look.zoom;
        const double x0 = (w - cw) / 2, y0 = (h - ch) / 2;
        std::vector<int> srcX(static_cast<std::size_t>(w));
        for (int x = 0; x < w; ++x)
            srcX[static_cast<std::size_t>(x)] = std::clamp(static_cast<int>(x0 + (x + 0.5) * cw / w), 0, w - 1);
        for (int y = 0; y < h; ++y) {
            const int sy = std::clamp(static_cast<int>(y0 + (y + 0.5) * ch / h), 0, h - 1);
            const auto* src = reinterpret_cast<const std::uint32_t*>(scratch.data() + static_cast<std::size_t>(sy) * bpr);
            auto* dst = reinterpret_cast<std::uint32_t*>(base + static_cast<std::size_t>(y) * bpr);
            for (int x = 0; x < w; ++x) dst[x] = src[srcX[static_cast<std::size_t>(x)]];
        }
    }
    ChannelMaps maps;
    if (channelMapsOf(look, maps))
        forEachRowBand(h, [&](int y0, int y1) {
            // Each band writes only its own rows and just reads the tables, so the bands do not
            // depend on one another.
            for (int y = y0; y < y1; ++y) {
                std::uint8_t* row = base + static_cast<std::size_t>(y) * bpr;
                for (int x = 0; x < w; ++x) {
                    row[x * 4 + 0] = maps.value[0][row[x * 4 + 0]];
                    row[x * 4 + 1] = maps.value[1][row[x * 4 + 1]];
                    row[x * 4 + 2] = maps.value[2][row[x * 4 + 2]];
                }
            }
        });
    if (look.blurRadius > 0) {
        thread_local std::vector<std::uint32_t> acc;
        boxBlurRows(base, w, h, bpr, look.blurRadius, acc);
        boxBlurColumns(base, w, h, bpr, look.blurRadius, acc);
    }
}

}  // namespace platform::av
