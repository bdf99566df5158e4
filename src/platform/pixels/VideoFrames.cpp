#include "platform/pixels/VideoFrames.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <lcms2.h>
extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace platform::pixels {

namespace {

// Runs body(rowBegin, rowEnd) over `rows` rows on a few threads.
template <typename F>
void forRows(int rows, F&& body) {
    const unsigned hw = std::max(1u, std::thread::hardware_concurrency());
    const int parts = std::clamp<int>(rows / 64, 1, static_cast<int>(std::min(hw, 8u)));
    if (parts == 1) {
        body(0, rows);
        return;
    }
    std::vector<std::thread> threads;
    threads.reserve(parts - 1);
    for (int p = 1; p < parts; ++p)
        threads.emplace_back([&, p] { body(rows * p / parts, rows * (p + 1) / parts); });
    body(0, rows / parts);
    for (auto& t : threads) t.join();
}

}  // namespace

BgrxImage orientBgrx(const BgrxImage& in, Orientation orientation) {
    const int o = static_cast<int>(orientation);
    if (!in.valid() || o < 0 || o > 7) return {};
    const bool swapped = o == 2 || o == 3 || o == 6 || o == 7;
    const int rw = in.width, rh = in.height;
    BgrxImage out;
    out.width = swapped ? rh : rw;
    out.height = swapped ? rw : rh;
    if (o == 0) {
        out.pixels = in.pixels;
        return out;
    }
    out.pixels.resize(out.bytesPerRow() * out.height);
    const auto* src = reinterpret_cast<const std::uint32_t*>(in.pixels.data());
    auto* dst = reinterpret_cast<std::uint32_t*>(out.pixels.data());
    const int W = out.width;
    forRows(out.height, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            std::uint32_t* row = dst + static_cast<std::size_t>(y) * W;
            for (int x = 0; x < W; ++x) {
                int sx = 0, sy = 0;
                switch (o) {
                    case 1: sx = rw - 1 - x, sy = rh - 1 - y; break;
                    case 2: sx = rw - 1 - y, sy = x; break;
                    case 3: sx = y, sy = rh - 1 - x; break;
                    case 4: sx = rw - 1 - x, sy = y; break;
                    case 5: sx = x, sy = rh - 1 - y; break;
                    case 6: sx = y, sy = x; break;
                    default: sx = rw - 1 - y, sy = rh - 1 - x; break;
                }
                row[x] = src[static_cast<std::size_t>(sy) * rw + sx];
            }
        }
    });
    return out;
}

namespace {

// Lanczos contexts of 8-bit planes, kept for the next frame of the same sizes
// (a video scales every frame alike; making one computes its filters anew).
// A context serves one caller at a time.
class PlaneScalers {
  public:
    ~PlaneScalers() {
        for (auto& e : idle_) sws_freeContext(e.ctx);
    }
    SwsContext* take(int sw, int sh, int dw, int dh) {
        {
            std::lock_guard<std::mutex> lock(mu_);
            for (auto it = idle_.begin(); it != idle_.end(); ++it) {
                if (it->sw == sw && it->sh == sh && it->dw == dw && it->dh == dh) {
                    SwsContext* ctx = it->ctx;
                    idle_.erase(it);
                    return ctx;
                }
            }
        }
        SwsContext* ctx = sws_alloc_context();
        if (!ctx) return nullptr;
        av_opt_set_int(ctx, "srcw", sw, 0);
        av_opt_set_int(ctx, "srch", sh, 0);
        av_opt_set_int(ctx, "src_format", AV_PIX_FMT_GRAY8, 0);
        av_opt_set_int(ctx, "dstw", dw, 0);
        av_opt_set_int(ctx, "dsth", dh, 0);
        av_opt_set_int(ctx, "dst_format", AV_PIX_FMT_GRAY8, 0);
        av_opt_set_int(ctx, "sws_flags", SWS_LANCZOS | SWS_ACCURATE_RND, 0);
        // One thread: the video job already scales several frames at once on its workers.
        av_opt_set_int(ctx, "threads", 1, 0);
        if (sws_init_context(ctx, nullptr, nullptr) < 0) {
            sws_freeContext(ctx);
            return nullptr;
        }
        return ctx;
    }
    void give(SwsContext* ctx, int sw, int sh, int dw, int dh) {
        std::lock_guard<std::mutex> lock(mu_);
        if (idle_.size() >= kKept) {
            sws_freeContext(idle_.front().ctx);
            idle_.erase(idle_.begin());
        }
        idle_.push_back({sw, sh, dw, dh, ctx});
    }

  private:
    static constexpr std::size_t kKept = 16;
    struct Entry {
        int sw, sh, dw, dh;
        SwsContext* ctx;
    };
    std::mutex mu_;
    std::vector<Entry> idle_;
};

PlaneScalers& planeScalers() {
    static PlaneScalers scalers;
    return scalers;
}

}  // namespace

BgrxImage scaleBgrx(const BgrxImage& in, int width, int height) {
    if (!in.valid() || width <= 0 || height <= 0) return {};
    BgrxImage out;
    out.width = width;
    out.height = height;
    if (width == in.width && height == in.height) {
        out.pixels = in.pixels;
        return out;
    }
    // Each colour is scaled as a plane of its own: libswscale's Lanczos on 8-bit
    // planes is several times faster than on packed BGRX, for the same filter.
    SwsContext* ctx = planeScalers().take(in.width, in.height, width, height);
    if (!ctx) return {};
    const std::size_t inPlane = static_cast<std::size_t>(in.width) * in.height;
    const std::size_t outPlane = static_cast<std::size_t>(width) * height;
    // Written whole before they are read: not zeroed.
    std::unique_ptr<std::uint8_t[]> src(new std::uint8_t[3 * inPlane]), dst(new std::uint8_t[3 * outPlane]);
    {
        // One pass over the picture splits it into its three planes.
        std::uint8_t* b = src.get();
        std::uint8_t* g = b + inPlane;
        std::uint8_t* r = g + inPlane;
        const std::uint8_t* p = in.pixels.data();
        for (std::size_t i = 0; i < inPlane; ++i) {
            std::uint32_t v;
            std::memcpy(&v, p + 4 * i, 4);
            b[i] = static_cast<std::uint8_t>(v);
            g[i] = static_cast<std::uint8_t>(v >> 8);
            r[i] = static_cast<std::uint8_t>(v >> 16);
        }
    }
    bool ok = true;
    for (int c = 0; c < 3 && ok; ++c) {
        const std::uint8_t* srcSlice[4] = {src.get() + c * inPlane, nullptr, nullptr, nullptr};
        int srcStride[4] = {in.width, 0, 0, 0};
        std::uint8_t* dstSlice[4] = {dst.get() + c * outPlane, nullptr, nullptr, nullptr};
        int dstStride[4] = {width, 0, 0, 0};
        ok = sws_scale(ctx, srcSlice, srcStride, 0, in.height, dstSlice, dstStride) == height;
    }
    planeScalers().give(ctx, in.width, in.height, width, height);
    if (!ok) return {};
    out.pixels.resize(out.bytesPerRow() * static_cast<std::size_t>(height));
    {
        const std::uint8_t* b = dst.get();
        const std::uint8_t* g = b + outPlane;
        const std::uint8_t* r = g + outPlane;
        std::uint8_t* p = out.pixels.data();
        for (std::size_t i = 0; i < outPlane; ++i) {
            const std::uint32_t v = std::uint32_t{b[i]} | std::uint32_t{g[i]} << 8 | std::uint32_t{r[i]} << 16 | 0xFF000000u;
            std::memcpy(p + 4 * i, &v, 4);
        }
    }
    return out;
}

std::unique_ptr<P3ToSrgbConverter> P3ToSrgbConverter::create() {
    // Display P3: DCI-P3 primaries, D65 white, the sRGB tone curve.
    cmsCIExyY d65{0.3127, 0.3290, 1.0};
    cmsCIExyYTRIPLE primaries{{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}};
    const double srgbCurve[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
    cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, srgbCurve);
    if (!curve) return nullptr;
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE p3 = cmsCreateRGBProfile(&d65, &primaries, curves);
    cmsFreeToneCurve(curve);
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    if (!p3 || !srgb) {
        if (p3) cmsCloseProfile(p3);
        if (srgb) cmsCloseProfile(srgb);
        return nullptr;
    }
    // BGRX in, BGRX out; the fourth byte is carried through untouched.
    cmsHTRANSFORM t = cmsCreateTransform(p3, TYPE_BGRA_8, srgb, TYPE_BGRA_8, INTENT_RELATIVE_COLORIMETRIC,
                                         cmsFLAGS_NOCACHE | cmsFLAGS_COPY_ALPHA);
    cmsCloseProfile(p3);
    cmsCloseProfile(srgb);
    if (!t) return nullptr;
    std::unique_ptr<P3ToSrgbConverter> c(new P3ToSrgbConverter());
    c->transform_ = t;
    return c;
}

P3ToSrgbConverter::~P3ToSrgbConverter() {
    if (transform_) cmsDeleteTransform(static_cast<cmsHTRANSFORM>(transform_));
}

bool P3ToSrgbConverter::convert(BgrxImage& image) const {
    if (!transform_ || !image.valid()) return false;
    auto t = static_cast<cmsHTRANSFORM>(transform_);
    const std::size_t row = image.bytesPerRow();
    forRows(image.height, [&](int y0, int y1) {
        std::uint8_t* p = image.pixels.data() + row * static_cast<std::size_t>(y0);
        cmsDoTransformLineStride(t, p, p, static_cast<cmsUInt32Number>(image.width),
                                 static_cast<cmsUInt32Number>(y1 - y0), static_cast<cmsUInt32Number>(row),
                                 static_cast<cmsUInt32Number>(row), 0, 0);
    });
    return true;
}

bool fillZeroRgb(const std::uint8_t* src, int width, int height, std::size_t srcStride, std::uint8_t* dst,
                 int dstWidth, int dstHeight, std::size_t dstStride) {
    if (!src || !dst || width <= 0 || height <= 0) return false;
    if (width != dstWidth || height != dstHeight) return false;
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    if (srcStride < rowBytes || dstStride < rowBytes) return false;
    // On the caller's thread: the copy runs at memory speed, and threads
    // started per frame cost more than they save on a busy machine.
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* s = src + srcStride * static_cast<std::size_t>(y);
        std::uint8_t* d = dst + dstStride * static_cast<std::size_t>(y);
        for (int x = 0; x < width; ++x) {
            std::uint32_t v;
            std::memcpy(&v, s + 4 * x, 4);  // B G R X
            v = __builtin_bswap32(v) & 0xFFFFFF00u;  // 0 R G B
            std::memcpy(d + 4 * x, &v, 4);
        }
    }
    return true;
}

}  // namespace platform::pixels
