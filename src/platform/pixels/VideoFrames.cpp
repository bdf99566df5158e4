/*
 * Turns, scales and recolours four-byte BGRX pictures in memory, and converts them to planar 4:2:0
 * YCbCr. Turning, scaling and the YCbCr conversion return a new picture, empty when the input is
 * refused; the P3 conversion works in place, and the zero-RGB copy fills a buffer of the caller's.
 * The P3 tables, built once by create(), serve both the in-place conversion and bgrxToYuv420,
 * which can apply them while it reads the pixels. Work split by forRows is joined before the call
 * returns, and the scaler contexts kept between calls sit behind a mutex.
 */
#include "platform/pixels/VideoFrames.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/pixels/Pixels.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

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
    // hardware_concurrency may return 0 when the count is unknown.
    const unsigned hw = std::max(1u, std::thread::hardware_concurrency());
    // One part for each 64 full rows, capped by the cores and by eight: with enough cores 200 rows
    // give 3 parts, split at 66 and 133, and fewer than 128 rows stay on the calling thread.
    const int parts = std::clamp<int>(rows / 64, 1, static_cast<int>(std::min(hw, 8u)));
    if (parts == 1) {
        body(0, rows);
        return;
    }
    std::vector<std::thread> threads;
    threads.reserve(parts - 1);
    for (int p = 1; p < parts; ++p)
        threads.emplace_back([&, p] { body(rows * p / parts, rows * (p + 1) / parts); });
    // The caller does part 0, whose end is where part 1 begins. The threads hold the body by
    // reference, so they must be joined before this function returns.
    body(0, rows / parts);
    for (auto& t : threads) t.join();
}

}  // namespace

BgrxImage orientBgrx(const BgrxImage& in, Orientation orientation) {
    const int o = static_cast<int>(orientation);
    if (!in.valid() || o < 0 || o > 7) return {};
    // These four values exchange rows and columns, so the output takes its width from the source's
    // height.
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
    // The source pixel of output (x, y) is (sx0 + x * ax + y * bx, sy0 + x * ay + y * by).
    int sx0 = 0, sy0 = 0, ax = 0, ay = 0, bx = 0, by = 0;
    // Each case sets the source pixel of output (0, 0) and how it moves per output column (ax, ay)
    // and per output row (bx, by). Case 2 on a 3 x 2 source starts at (2, 0) and goes down one
    // source row per output column: index 2, then 2 + 3 = 5, which is source pixel (2, 1).
    switch (o) {
        case 1: sx0 = rw - 1, sy0 = rh - 1, ax = -1, by = -1; break;
        case 2: sx0 = rw - 1, bx = -1, ay = 1; break;
        case 3: sy0 = rh - 1, bx = 1, ay = -1; break;
        case 4: sx0 = rw - 1, ax = -1, by = 1; break;
        case 5: sy0 = rh - 1, ax = 1, by = -1; break;
        case 6: bx = 1, ay = 1; break;
        default: sx0 = rw - 1, sy0 = rh - 1, bx = -1, ay = -1; break;
    }
    const auto* src = reinterpret_cast<const std::uint32_t*>(in.pixels.data());
    auto* dst = reinterpret_cast<std::uint32_t*>(out.pixels.data());
    const int W = out.width, H = out.height;
    // A source step along an output row; in tiles, so that a quarter turn
    // reads and writes within a few cache lines at a time.
    const std::ptrdiff_t step = ax + static_cast<std::ptrdiff_t>(ay) * rw;
    constexpr int kTile = 64;
    // The unit split here is a row of tiles, not a pixel row, so a part starts on a tile boundary
    // and parts write separate output rows.
    forRows((H + kTile - 1) / kTile, [&](int t0, int t1) {
        for (int ty = t0 * kTile; ty < std::min(H, t1 * kTile); ty += kTile) {
            const int yEnd = std::min(H, ty + kTile);
            for (int tx = 0; tx < W; tx += kTile) {
                const int xEnd = std::min(W, tx + kTile);
                for (int y = ty; y < yEnd; ++y) {
                    // Counted in pixels and signed, because step is negative when the source is
                    // walked backwards. As an index, not a pointer, it may move past the picture's
                    // edge after the last pixel without harm.
                    std::ptrdiff_t at = static_cast<std::ptrdiff_t>(sy0 + tx * ay + y * by) * rw + (sx0 + tx * ax + y * bx);
                    std::uint32_t* d = dst + static_cast<std::size_t>(y) * W + tx;
                    for (int x = tx; x < xEnd; ++x, at += step) *d++ = src[at];
                }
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
    // A context found here leaves the list, so no second caller can get it while it is in use. The
    // caller holds it until give(). A new one is built with the lock released, so other threads
    // are not held up while its filters are computed; null means it could not be made.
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
        // New entries go to the back, so the front one has been idle longest and is freed to make
        // room. The limit counts idle contexts only, not those handed out.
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
    // Same size: the pixels are copied whole, fourth byte included, whereas the scaled path below
    // sets that byte to 255.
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
            // Blue is the low byte on a little-endian machine: the bytes 1, 2, 3, 255 load as
            // 0xFF030201, and the shifts by 0, 8 and 16 pick out blue, green and red.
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
        // sws_scale returns the number of rows it wrote, so anything but the full height counts as
        // a failure and ends the loop. The planes go one after another because they share the one
        // context.
        ok = sws_scale(ctx, srcSlice, srcStride, 0, in.height, dstSlice, dstStride) == height;
    }
    // Given back before ok is looked at, so a failed scale does not lose the context.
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

namespace {

using Matrix3 = std::array<double, 9>;

// Matrices are stored row by row: element (r, c) is at r * 3 + c. The product applies b first,
// then a.
Matrix3 multiply(const Matrix3& a, const Matrix3& b) {
    Matrix3 m{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 3; ++k) m[r * 3 + c] += a[r * 3 + k] * b[k * 3 + c];
    return m;
}

// The adjugate divided by the determinant. The determinant must not be zero, which holds for three
// primaries that do not lie on one line.
Matrix3 inverse(const Matrix3& m) {
    const double a = m[0], b = m[1], c = m[2], d = m[3], e = m[4], f = m[5], g = m[6], h = m[7], i = m[8];
    const double det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
    return {(e * i - f * h) / det, (c * h - b * i) / det, (b * f - c * e) / det,
            (f * g - d * i) / det, (a * i - c * g) / det, (c * d - a * f) / det,
            (d * h - e * g) / det, (b * g - a * h) / det, (a * e - b * d) / det};
}

// Linear RGB to XYZ for three primaries and a white point (x, y chromaticities).
Matrix3 rgbToXyz(const double (&xy)[3][2], double wx, double wy) {
    // The columns start as the XYZ of each primary at Y = 1; red at (0.680, 0.320) gives X = 2.125
    // and Z = 0.
    Matrix3 p{};
    for (int c = 0; c < 3; ++c) {
        const double x = xy[c][0], y = xy[c][1];
        p[0 * 3 + c] = x / y;
        p[1 * 3 + c] = 1.0;
        p[2 * 3 + c] = (1.0 - x - y) / y;
    }
    const Matrix3 inv = inverse(p);
    const double w[3] = {wx / wy, 1.0, (1.0 - wx - wy) / wy};
    for (int c = 0; c < 3; ++c) {
        // The amount of this primary needed for the three together to give the white point. With
        // the columns scaled by it, RGB (1, 1, 1) maps exactly to white.
        const double s = inv[c * 3 + 0] * w[0] + inv[c * 3 + 1] * w[1] + inv[c * 3 + 2] * w[2];
        for (int r = 0; r < 3; ++r) p[r * 3 + c] *= s;
    }
    return p;
}

// Both curves work on 0 to 1 and have a straight piece near black; the pieces change over at
// matching points, as 0.04045 / 12.92 is about 0.0031308.
double srgbDecode(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }
double srgbEncode(double v) { return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055; }

}  // namespace

std::unique_ptr<P3ToSrgbConverter> P3ToSrgbConverter::create() {
    // Display P3: DCI-P3 primaries, D65 white, the sRGB tone curve. Both
    // spaces share the white, so relative colorimetric is the matrix alone.
    const double p3[3][2] = {{0.680, 0.320}, {0.265, 0.690}, {0.150, 0.060}};
    const double srgb[3][2] = {{0.640, 0.330}, {0.300, 0.600}, {0.150, 0.060}};
    // Read from right to left: linear P3 to XYZ, then XYZ to linear sRGB.
    const Matrix3 m = multiply(inverse(rgbToXyz(srgb, 0.3127, 0.3290)), rgbToXyz(p3, 0.3127, 0.3290));
    std::unique_ptr<P3ToSrgbConverter> c(new P3ToSrgbConverter());
    // Decoded values are fixed point with 1.0 stored as 1 << kLinearBits, so the per-pixel work
    // needs integers only.
    for (int i = 0; i < 256; ++i)
        c->toLinear_[static_cast<std::size_t>(i)] =
            static_cast<std::int32_t>(std::lround(srgbDecode(i / 255.0) * (1 << kLinearBits)));
    for (int i = 0; i < 9; ++i)
        c->matrix_[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(std::lround(m[static_cast<std::size_t>(i)] * (1 << kMatrixBits)));
    constexpr int steps = 1 << kEncodeBits;
    // Entry i stands for all linear values from i / steps up to (i + 1) / steps, so the curve is
    // taken at the middle of that span to keep the error even on both sides.
    for (int i = 0; i < steps; ++i)
        c->toCurve_[static_cast<std::size_t>(i)] =
            static_cast<std::uint8_t>(std::clamp(std::lround(srgbEncode((i + 0.5) / steps) * 255.0), 0L, 255L));
    return c;
}

bool P3ToSrgbConverter::convert(BgrxImage& image) const {
    if (!image.valid()) return false;
    const std::size_t row = image.bytesPerRow();
    forRows(image.height, [&](int y0, int y1) {
        std::uint8_t* p = image.pixels.data() + row * static_cast<std::size_t>(y0);
        std::uint8_t* end = image.pixels.data() + row * static_cast<std::size_t>(y1);
        // Only blue, green and red are handed over, so the fourth byte stays as it was.
        for (; p < end; p += 4) convertPixel(p[0], p[1], p[2]);
    });
    return true;
}

namespace {

// BT.709, full-range RGB to limited-range YCbCr, in 16-bit fixed point:
// Y = 16 + 219/255 (Kr R + Kg G + Kb B), Cb and Cr = 128 + 224/255 of the
// scaled colour differences.
struct YuvCoefficients {
    std::int32_t yr, yg, yb, ur, ug, ub, vr, vg, vb;
};

YuvCoefficients bt709() {
    constexpr double kr = 0.2126, kb = 0.0722, kg = 1.0 - kr - kb;
    constexpr double ys = 219.0 / 255.0 * 65536, cs = 224.0 / 255.0 * 65536;
    // Luma weights round to 11966, 40254 and 4064, which add up to 56284. White then gives (56284
    // * 255 + kYOffset) >> 16 = 235 and black gives 16, so luma needs no clamp.
    auto q = [](double v) { return static_cast<std::int32_t>(std::lround(v)); };
    return {q(kr * ys), q(kg * ys), q(kb * ys),
            q(-kr / (2 * (1 - kb)) * cs), q(-kg / (2 * (1 - kb)) * cs), q(0.5 * cs),
            q(0.5 * cs), q(-kg / (2 * (1 - kr)) * cs), q(-kb / (2 * (1 - kr)) * cs)};
}

// The 32768 is one half in this fixed point, which makes the later shift by 16 round to nearest
// instead of down.
constexpr std::int32_t kYOffset = (16 << 16) + 32768, kCOffset = (128 << 16) + 32768;

// The colour tables of a conversion, as the kernels read them.
struct P3Tables {
    // The pointers are borrowed from the converter, which must outlive the conversion.
    const std::int32_t* toLinear;
    const std::int32_t* matrix;
    const std::uint8_t* toCurve;
    int shift, maxIndex;
};

// One chroma row: luma rows y0 and y1 (the same row at an odd bottom),
// chroma samples [cx0, cx1); a right column past the raster repeats the
// last one, so each sample is the mean of the distinct pixels of its block.
template <typename Convert>
void yuvRowScalar(const std::uint8_t* r0, const std::uint8_t* r1, int W, int cx0, int cx1, std::uint8_t* y0,
                  std::uint8_t* y1, std::uint8_t* u, std::uint8_t* v, const YuvCoefficients& k, Convert&& convert) {
    for (int cx = cx0; cx < cx1; ++cx) {
        // At width 5, sample 2 reads column 4 twice. The sum still has four terms, so the division
        // by four holds at the edges too.
        const int xs[2] = {2 * cx, std::min(2 * cx + 1, W - 1)};
        std::int32_t sr = 0, sg = 0, sb = 0;
        for (int row = 0; row < 2; ++row) {
            const std::uint8_t* src = row ? r1 : r0;
            std::uint8_t* yd = row ? y1 : y0;
            for (int x : xs) {
                // Local copies: convert changes these and not the source, so a pixel visited twice
                // at an edge is converted from its original value both times and writes the same
                // luma.
                std::uint8_t b = src[4 * x], g = src[4 * x + 1], r = src[4 * x + 2];
                convert(b, g, r);
                yd[x] = static_cast<std::uint8_t>((k.yr * r + k.yg * g + k.yb * b + kYOffset) >> 16);
                sr += r, sg += g, sb += b;
            }
        }
        // Adding 2 before the shift rounds to nearest, halves up: 10, 10, 11 and 11 sum to 42, and
        // 44 >> 2 is 11.
        const std::int32_t R = (sr + 2) >> 2, G = (sg + 2) >> 2, B = (sb + 2) >> 2;
        u[cx] = static_cast<std::uint8_t>(std::clamp((k.ur * R + k.ug * G + k.ub * B + kCOffset) >> 16, 16, 240));
        v[cx] = static_cast<std::uint8_t>(std::clamp((k.vr * R + k.vg * G + k.vb * B + kCOffset) >> 16, 16, 240));
    }
}

#if defined(__x86_64__) || defined(__i386__)
#define VD_VIDEO_FRAMES_AVX2 1
bool haveAvx2() {
    // The processor is asked once; later calls read the stored answer.
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

// The attribute allows AVX2 in these helpers while the rest of the file keeps its own target, so
// they may run only where haveAvx2() is true.
#define VD_AVX2 __attribute__((target("avx2"), always_inline)) inline

VD_AVX2 __m256i encodeAvx2(__m256i v, const P3Tables& t, __m256i maxIndex) {
    // The shift brings the matrix result down to a table index. The clamp is needed because a P3
    // colour outside sRGB gives values below zero or above one.
    v = _mm256_min_epi32(_mm256_max_epi32(_mm256_srai_epi32(v, t.shift), _mm256_setzero_si256()), maxIndex);
    // The gather loads four bytes per lane and the mask keeps the addressed one, so three bytes
    // past index maxIndex must be readable too.
    return _mm256_and_si256(_mm256_i32gather_epi32(reinterpret_cast<const int*>(t.toCurve), v, 1), _mm256_set1_epi32(0xFF));
}

VD_AVX2 __m256i dotAvx2(__m256i a, __m256i x, __m256i b, __m256i y, __m256i c, __m256i z) {
    return _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(a, x), _mm256_mullo_epi32(b, y)), _mm256_mullo_epi32(c, z));
}

// Eight BGRX pixels as 32-bit red, green and blue, through the tables when given.
VD_AVX2 void loadAvx2(const std::uint8_t* p, const P3Tables* t, const __m256i* m, __m256i maxIndex, __m256i& r,
                      __m256i& g, __m256i& b) {
    const __m256i mask = _mm256_set1_epi32(0xFF);
    const __m256i px = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    b = _mm256_and_si256(px, mask);
    g = _mm256_and_si256(_mm256_srli_epi32(px, 8), mask);
    r = _mm256_and_si256(_mm256_srli_epi32(px, 16), mask);
    if (t) {
        const int* lin = reinterpret_cast<const int*>(t->toLinear);
        // The linear values get names of their own because r, g and b are overwritten one by one
        // while all three inputs are still needed.
        const __m256i lr = _mm256_i32gather_epi32(lin, r, 4);
        const __m256i lg = _mm256_i32gather_epi32(lin, g, 4);
        const __m256i lb = _mm256_i32gather_epi32(lin, b, 4);
        r = encodeAvx2(dotAvx2(m[0], lr, m[1], lg, m[2], lb), *t, maxIndex);
        g = encodeAvx2(dotAvx2(m[3], lr, m[4], lg, m[5], lb), *t, maxIndex);
        b = encodeAvx2(dotAvx2(m[6], lr, m[7], lg, m[8], lb), *t, maxIndex);
    }
}

// Eight 32-bit values of 0 .. 255 stored as bytes.
VD_AVX2 void storeLumaAvx2(__m256i y, std::uint8_t* dst) {
    // The packs work inside each 128-bit half, so pixels 0 to 3 end up in dword 0 and pixels 4 to
    // 7 in dword 4; the permute brings the two together.
    y = _mm256_packus_epi16(_mm256_packus_epi32(y, y), y);
    const __m256i firstDwords = _mm256_setr_epi32(0, 4, 0, 0, 0, 0, 0, 0);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(y, firstDwords)));
}

// Four chroma samples, in lanes 0, 1, 4 and 5, stored as bytes.
VD_AVX2 void storeChromaAvx2(__m256i c, std::uint8_t* dst) {
    c = _mm256_min_epi32(_mm256_max_epi32(_mm256_srai_epi32(c, 16), _mm256_set1_epi32(16)), _mm256_set1_epi32(240));
    c = _mm256_packus_epi16(_mm256_packus_epi32(c, c), c);
    const std::uint16_t a = static_cast<std::uint16_t>(_mm256_extract_epi16(c, 0));
    // 16-bit element 8 is the first of the upper half, holding the samples from lanes 4 and 5.
    const std::uint16_t d = static_cast<std::uint16_t>(_mm256_extract_epi16(c, 8));
    std::memcpy(dst, &a, 2);
    std::memcpy(dst + 2, &d, 2);
}

// The mean of each 2 x 2 block of a and b (two rows), block j of a lane in lane j.
VD_AVX2 __m256i blockMeanAvx2(__m256i a, __m256i b) {
    const __m256i s = _mm256_add_epi32(a, b);
    // The horizontal add also stays inside each half: columns 0+1 and 2+3 land in lanes 0 and 1,
    // columns 4+5 and 6+7 in lanes 4 and 5, which is where storeChromaAvx2 looks. The rounding
    // matches the scalar loop.
    return _mm256_srai_epi32(_mm256_add_epi32(_mm256_hadd_epi32(s, s), _mm256_set1_epi32(2)), 2);
}

// Eight pixels of two rows a step (four chroma samples); returns the chroma
// samples done, the rest is left to the scalar loop.
__attribute__((target("avx2"))) int yuvRowAvx2(const std::uint8_t* r0, const std::uint8_t* r1, int W,
                                               std::uint8_t* y0, std::uint8_t* y1, std::uint8_t* u, std::uint8_t* v,
                                               const YuvCoefficients& k, const P3Tables* t) {
    const __m256i yr = _mm256_set1_epi32(k.yr), yg = _mm256_set1_epi32(k.yg), yb = _mm256_set1_epi32(k.yb);
    const __m256i ur = _mm256_set1_epi32(k.ur), ug = _mm256_set1_epi32(k.ug), ub = _mm256_set1_epi32(k.ub);
    const __m256i vr = _mm256_set1_epi32(k.vr), vg = _mm256_set1_epi32(k.vg), vb = _mm256_set1_epi32(k.vb);
    const __m256i yOff = _mm256_set1_epi32(kYOffset), cOff = _mm256_set1_epi32(kCOffset);
    __m256i m[9];
    __m256i maxIndex = _mm256_setzero_si256();
    for (int i = 0; i < 9; ++i) m[i] = _mm256_set1_epi32(t ? t->matrix[i] : 0);
    if (t) maxIndex = _mm256_set1_epi32(t->maxIndex);
    int cx = 0;
    // Runs only while eight whole pixels remain, so no load goes past the row. Width 1918 takes
    // 239 steps and returns 956, leaving samples 956 to 958 to the scalar loop.
    for (; 2 * cx + 8 <= W; cx += 4) {
        const int x = 2 * cx;
        __m256i ra, ga, ba, rb, gb, bb;
        loadAvx2(r0 + 4 * x, t, m, maxIndex, ra, ga, ba);
        loadAvx2(r1 + 4 * x, t, m, maxIndex, rb, gb, bb);
        storeLumaAvx2(_mm256_srai_epi32(_mm256_add_epi32(dotAvx2(yr, ra, yg, ga, yb, ba), yOff), 16), y0 + x);
        storeLumaAvx2(_mm256_srai_epi32(_mm256_add_epi32(dotAvx2(yr, rb, yg, gb, yb, bb), yOff), 16), y1 + x);
        const __m256i R = blockMeanAvx2(ra, rb), G = blockMeanAvx2(ga, gb), B = blockMeanAvx2(ba, bb);
        storeChromaAvx2(_mm256_add_epi32(dotAvx2(ur, R, ug, G, ub, B), cOff), u + cx);
        storeChromaAvx2(_mm256_add_epi32(dotAvx2(vr, R, vg, G, vb, B), cOff), v + cx);
    }
    return cx;
}
#undef VD_AVX2
#endif

}  // namespace

Yuv420Image bgrxToYuv420(const BgrxImage& in, const P3ToSrgbConverter* p3) {
    if (!in.valid()) return {};
    Yuv420Image out;
    out.width = in.width;
    out.height = in.height;
    out.data.resize(out.lumaBytes() + 2 * out.chromaBytes());
    const YuvCoefficients k = bt709();
    const int W = in.width, H = in.height, CW = out.chromaWidth();
    P3Tables tables{};
    // A product of a linear value and a matrix entry carries the fraction bits of both; shifting
    // by their sum less kEncodeBits leaves an index into toCurve.
    if (p3)
        tables = {p3->toLinear_.data(), p3->matrix_.data(), p3->toCurve_.data(),
                  P3ToSrgbConverter::kMatrixBits + P3ToSrgbConverter::kLinearBits - P3ToSrgbConverter::kEncodeBits,
                  (1 << P3ToSrgbConverter::kEncodeBits) - 1};
#ifdef VD_VIDEO_FRAMES_AVX2
    const bool vector = !scalarForced() && haveAvx2();
#endif
    std::uint8_t* yPlane = out.plane(0);
    std::uint8_t* uPlane = out.plane(1);
    std::uint8_t* vPlane = out.plane(2);
    // Split by chroma rows, so both luma rows of a pair belong to the same part and no two threads
    // write the same row.
    forRows(out.chromaHeight(), [&](int c0, int c1) {
        for (int cy = c0; cy < c1; ++cy) {
            // With an odd height the last pair is one row used twice: at height 5, chroma row 2
            // reads luma row 4 for both.
            const int ya = 2 * cy, yb = std::min(2 * cy + 1, H - 1);
            const std::uint8_t* r0 = in.pixels.data() + static_cast<std::size_t>(ya) * in.bytesPerRow();
            const std::uint8_t* r1 = in.pixels.data() + static_cast<std::size_t>(yb) * in.bytesPerRow();
            std::uint8_t* y0 = yPlane + static_cast<std::size_t>(ya) * W;
            std::uint8_t* y1 = yPlane + static_cast<std::size_t>(yb) * W;
            std::uint8_t* u = uPlane + static_cast<std::size_t>(cy) * CW;
            std::uint8_t* v = vPlane + static_cast<std::size_t>(cy) * CW;
            int done = 0;
#ifdef VD_VIDEO_FRAMES_AVX2
            if (vector) done = yuvRowAvx2(r0, r1, W, y0, y1, u, v, k, p3 ? &tables : nullptr);
#endif
            // The scalar loop picks up at the sample where the vector kernel stopped, or at 0 when
            // that did not run. Without a converter the pixel step is an empty lambda.
            if (p3)
                yuvRowScalar(r0, r1, W, done, CW, y0, y1, u, v, k,
                             [p3](std::uint8_t& b, std::uint8_t& g, std::uint8_t& r) { p3->convertPixel(b, g, r); });
            else
                yuvRowScalar(r0, r1, W, done, CW, y0, y1, u, v, k, [](std::uint8_t&, std::uint8_t&, std::uint8_t&) {});
        }
    });
    return out;
}

bool fillZeroRgb(const std::uint8_t* src, int width, int height, std::size_t srcStride, std::uint8_t* dst,
                 int dstWidth, int dstHeight, std::size_t dstStride) {
    if (!src || !dst || width <= 0 || height <= 0) return false;
    // Nothing is scaled here, so both sizes must be equal.
    if (width != dstWidth || height != dstHeight) return false;
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    // Strides may exceed the row; bytes after the last pixel of a destination row are left
    // untouched.
    if (srcStride < rowBytes || dstStride < rowBytes) return false;
    // On the caller's thread: the copy runs at memory speed, and threads
    // started per frame cost more than they save on a busy machine.
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* s = src + srcStride * static_cast<std::size_t>(y);
        std::uint8_t* d = dst + dstStride * static_cast<std::size_t>(y);
        for (int x = 0; x < width; ++x) {
            std::uint32_t v;
            std::memcpy(&v, s + 4 * x, 4);  // B G R X
            // On a little-endian machine the bytes 1, 2, 3, 9 load as 0x09030201. Swapped that is
            // 0x01020309, masked 0x01020300, and it is stored as 0, 3, 2, 1.
            v = __builtin_bswap32(v) & 0xFFFFFF00u;  // 0 R G B
            std::memcpy(d + 4 * x, &v, 4);
        }
    }
    return true;
}

}  // namespace platform::pixels
