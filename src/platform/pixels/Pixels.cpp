/*
 * Converts, copies and shrinks images held in plain memory: BGRA to and from RGB888, ten-bit 4:2:2
 * video to BGRA, and downscaling by whole factors. Each conversion first checks the sizes, the
 * source planes and the destination, and reports failure without writing when they do not fit;
 * output rows are packed without padding. The BGRA and RGB conversions choose a row function once
 * per image, by processor, by the forceScalar switch and by output size, then run it on every row.
 * Its streaming variants need a store fence after the last row, which the converting function
 * issues.
 */
#include "platform/pixels/Pixels.h"

#include "platform/pixels/PixelsInternal.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VD_PIXELS_X86 1
#endif

namespace platform::pixels {

namespace {

// Read whenever a row function is chosen. The scalar and vector versions give the same bytes, so a
// change while other work runs affects speed and not results.
std::atomic<bool> forceScalar{false};

// Bytes a plane must hold for `rows` rows of `rowBytes` bytes at its stride.
bool planeHolds(const ConstPlane& p, std::size_t rowBytes, std::size_t rows) {
    if (!p.data || rows == 0 || rowBytes == 0) return false;
    if (p.bytesPerRow < rowBytes || p.size < rowBytes) return false;
    // (rows - 1) * stride + rowBytes <= size, without overflow.
    const std::size_t last = rows - 1;
    // The last row needs no padding: 2 rows of 8 bytes at stride 12 take 20 bytes, not 24. With a
    // size of 20 the test reads 12 <= 12 and passes; with 19 it reads 12 <= 11 and fails.
    return last == 0 || p.bytesPerRow <= (p.size - rowBytes) / last;
}

bool validSize(int width, int height) {
    return width > 0 && height > 0;
}

// Also finishes the pixels the vector versions leave over; n may be 0.
void bgraRowToRgbScalar(const std::uint8_t* s, std::uint8_t* d, int n) {
    for (int x = 0; x < n; ++x) {
        d[0] = s[2];
        d[1] = s[1];
        d[2] = s[0];
        s += 4;
        d += 3;
    }
}

void rgbRowToBgraScalar(const std::uint8_t* s, std::uint8_t* d, int n) {
    for (int x = 0; x < n; ++x) {
        d[0] = s[2];
        d[1] = s[1];
        d[2] = s[0];
        d[3] = 255;
        s += 3;
        d += 4;
    }
}

#ifdef VD_PIXELS_X86
// The processor is asked once and the answer kept.
bool haveSsse3() {
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}

// 16 pixels per step: four 16-byte loads, four shuffles to 12 bytes each, three stores.
// Streaming stores (past the cache) for frames far larger than the cache.
template <bool Stream>
__attribute__((target("ssse3"))) void bgraRowToRgbSsse3T(const std::uint8_t* s, std::uint8_t* d, int n) {
    // An index of -1 writes a zero, so four BGRA pixels become 12 RGB bytes followed by 4 zero
    // bytes, which the OR steps below rely on.
    const __m128i mask = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    int x = 0;
    if (Stream) {
        // Scalar pixels until the destination is 16-byte aligned (3 is odd, so at most 15).
        while (x < n && (reinterpret_cast<std::uintptr_t>(d) & 15)) {
            bgraRowToRgbScalar(s, d, 1);
            s += 4;
            d += 3;
            ++x;
        }
    }
    // Each step reads 64 bytes and writes exactly 48, a multiple of 16, so an aligned destination
    // stays aligned.
    for (; x + 16 <= n; x += 16) {
        __m128i a = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)), mask);
        __m128i b = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16)), mask);
        __m128i c = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 32)), mask);
        __m128i e = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 48)), mask);
        // Closes the gaps between the four 12-byte groups: o0 is all of a and the first 4 bytes of
        // b, o1 the other 8 of b and the first 8 of c, o2 the last 4 of c and all of e.
        __m128i o0 = _mm_or_si128(a, _mm_slli_si128(b, 12));
        __m128i o1 = _mm_or_si128(_mm_srli_si128(b, 4), _mm_slli_si128(c, 8));
        __m128i o2 = _mm_or_si128(_mm_srli_si128(c, 8), _mm_slli_si128(e, 4));
        if (Stream) {
            _mm_stream_si128(reinterpret_cast<__m128i*>(d), o0);
            _mm_stream_si128(reinterpret_cast<__m128i*>(d + 16), o1);
            _mm_stream_si128(reinterpret_cast<__m128i*>(d + 32), o2);
        } else {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d), o0);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16), o1);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 32), o2);
        }
        s += 64;
        d += 48;
    }
    // s and d already stand at the first pixel not yet converted.
    bgraRowToRgbScalar(s, d, n - x);
}
void bgraRowToRgbSsse3(const std::uint8_t* s, std::uint8_t* d, int n) {
    bgraRowToRgbSsse3T<false>(s, d, n);
}
void bgraRowToRgbSsse3Stream(const std::uint8_t* s, std::uint8_t* d, int n) {
    bgraRowToRgbSsse3T<true>(s, d, n);
}

// 16 pixels per step: three 16-byte loads realigned to four groups of four pixels.
template <bool Stream>
__attribute__((target("ssse3"))) void rgbRowToBgraSsse3T(const std::uint8_t* s, std::uint8_t* d, int n) {
    // Spreads 12 RGB bytes over four BGRA pixels and leaves each alpha byte 0, so that OR with
    // `alpha` makes it 255.
    const __m128i mask = _mm_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1);
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    int x = 0;
    // Steps of 4 bytes reach a 16-byte boundary only from an address that is a multiple of 4; any
    // other destination gets unaligned stores instead.
    const bool stream = Stream && (reinterpret_cast<std::uintptr_t>(d) & 3) == 0;
    if (stream) {
        while (x < n && (reinterpret_cast<std::uintptr_t>(d) & 15)) {
            rgbRowToBgraScalar(s, d, 1);
            s += 3;
            d += 4;
            ++x;
        }
    }
    for (; x + 16 <= n; x += 16) {
        __m128i i0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        __m128i i1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16));
        __m128i i2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 32));
        // The groups start at bytes 0, 12, 24 and 36 of the 48 loaded. The second joins the last 4
        // bytes of i0 to the start of i1, the third the last 8 of i1 to the start of i2, and the
        // fourth shifts i2 down by 4. Nothing past byte 47 is read.
        __m128i v[4] = {i0, _mm_alignr_epi8(i1, i0, 12), _mm_alignr_epi8(i2, i1, 8), _mm_srli_si128(i2, 4)};
        for (int k = 0; k < 4; ++k) {
            const __m128i o = _mm_or_si128(_mm_shuffle_epi8(v[k], mask), alpha);
            if (stream)
                _mm_stream_si128(reinterpret_cast<__m128i*>(d + 16 * k), o);
            else
                _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16 * k), o);
        }
        s += 48;
        d += 64;
    }
    rgbRowToBgraScalar(s, d, n - x);
}
void rgbRowToBgraSsse3(const std::uint8_t* s, std::uint8_t* d, int n) {
    rgbRowToBgraSsse3T<false>(s, d, n);
}
void rgbRowToBgraSsse3Stream(const std::uint8_t* s, std::uint8_t* d, int n) {
    rgbRowToBgraSsse3T<true>(s, d, n);
}
#endif

using detail::RowFn;

// Destinations above this size are written with streaming stores.
constexpr std::size_t kStreamBytes = 8u << 20;

// The limit is 8,388,608 bytes of output: a 1920 x 1080 RGB image has 6,220,800 and gets ordinary
// stores, a 3840 x 2160 one has 24,883,200 and gets streaming stores. Whoever runs the returned
// function must fence afterwards.
RowFn bgraToRgbRow(std::size_t dstBytes) {
#ifdef VD_PIXELS_X86
    if (!forceScalar.load(std::memory_order_relaxed) && haveSsse3())
        return dstBytes >= kStreamBytes ? bgraRowToRgbSsse3Stream : bgraRowToRgbSsse3;
#endif
    (void)dstBytes;
    return bgraRowToRgbScalar;
}

// As above, but with 4 bytes per output pixel: 1920 x 1080 gives 8,294,400 bytes, still just under
// the limit.
RowFn rgbToBgraRow(std::size_t dstBytes) {
#ifdef VD_PIXELS_X86
    if (!forceScalar.load(std::memory_order_relaxed) && haveSsse3())
        return dstBytes >= kStreamBytes ? rgbRowToBgraSsse3Stream : rgbRowToBgraSsse3;
#endif
    (void)dstBytes;
    return rgbRowToBgraScalar;
}

inline std::uint8_t clamp8(int v) {
    return static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// Reads the low byte first whatever the machine's own byte order, and needs no alignment.
inline std::uint16_t load16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// BT.709 video range, 10-bit: Y 64..940, C 64..960 around 512; fixed point with 16 fraction bits.
constexpr int kX422Y = static_cast<int>(255.0 / 876.0 * 65536.0 + 0.5);
// Stretches the 896 chroma codes to 255 units, as kX422Y does with the 876 luma codes.
constexpr int kX422C = static_cast<int>(255.0 / 896.0 * 65536.0 + 0.5);
constexpr int kX422RCr = static_cast<int>(1.5748 * 65536.0 + 0.5);
// Both green factors are kept positive; putX422Pixel subtracts their sum.
constexpr int kX422GCb = static_cast<int>(0.1873 * 65536.0 + 0.5);
constexpr int kX422GCr = static_cast<int>(0.4681 * 65536.0 + 0.5);
constexpr int kX422BCb = static_cast<int>(1.8556 * 65536.0 + 0.5);

// The colour differences of one x422 Cb/Cr pair, 16.16 in 8-bit units.
struct X422Chroma {
    int dr, dg, db;
};
inline X422Chroma x422Chroma(const std::uint8_t* pair) {
    // The ten bits sit at the top of each 16-bit word, hence the shift by 6. Taking off 512 makes
    // a neutral sample 0, so grey adds no colour difference.
    const int cb = ((load16(pair) >> 6) - 512) * kX422C;
    const int cr = ((load16(pair + 2) >> 6) - 512) * kX422C;
    // Both factors carry 16 fraction bits, so the product is formed in 64 bits, where it cannot
    // overflow, and shifted back to 16.
    return {static_cast<int>((static_cast<std::int64_t>(cr) * kX422RCr) >> 16),
            static_cast<int>(
                (static_cast<std::int64_t>(cb) * kX422GCb + static_cast<std::int64_t>(cr) * kX422GCr) >> 16),
            static_cast<int>((static_cast<std::int64_t>(cb) * kX422BCb) >> 16)};
}
// One opaque BGRA pixel of the x422 luma sample at `luma` with its pair's colour differences.
inline void putX422Pixel(std::uint8_t* d, const std::uint8_t* luma, const X422Chroma& c) {
    // Code 64 gives 0, and code 940 gives 876 * 19077 = 16,711,452, which rounds to 255 below.
    const int yy = ((load16(luma) >> 6) - 64) * kX422Y;
    // Adding 32768, one half in this scale, rounds to nearest. The clamp is needed because codes
    // outside the video range and strong colours leave 0..255: luma 1023 with neutral chroma comes
    // to 279.
    d[0] = clamp8((yy + c.db + 32768) >> 16);
    d[1] = clamp8((yy - c.dg + 32768) >> 16);
    d[2] = clamp8((yy + c.dr + 32768) >> 16);
    d[3] = 255;
}

}  // namespace

namespace detail {

// Does all the checks for a BGRA to RGB888 conversion and returns the row function, or nullptr
// when something does not fit. The caller then runs it for each row and ends with finishStores.
RowFn checkedBgraToRgbRow(const ConstPlane& src, int width, int height, const MutableBuffer& dst) {
    if (!validSize(width, height) || !dst.data) return nullptr;
    const std::size_t w = static_cast<std::size_t>(width), h = static_cast<std::size_t>(height);
    if (!planeHolds(src, w * 4, h)) return nullptr;
    // Dividing the size avoids a product that could overflow; once this passes, w * h * 3 is known
    // to fit.
    if (dst.size / 3 / w < h) return nullptr;
    return bgraToRgbRow(w * h * 3);
}

// Streaming stores are weakly ordered. The fence makes them visible before any later store, such
// as a flag telling another thread that the image is ready. After ordinary stores it changes
// nothing.
void finishStores() {
#ifdef VD_PIXELS_X86
    _mm_sfence();
#endif
}

}  // namespace detail

bool bgraToRgb888(const ConstPlane& src, int width, int height, MutableBuffer dst) {
    const RowFn row = detail::checkedBgraToRgbRow(src, width, height, dst);
    if (!row) return false;
    const std::size_t w = static_cast<std::size_t>(width), h = static_cast<std::size_t>(height);
    // Source rows follow the plane's stride, output rows follow each other directly.
    for (std::size_t y = 0; y < h; ++y) row(src.data + y * src.bytesPerRow, dst.data + y * w * 3, width);
    detail::finishStores();
    return true;
}

bool rgb888ToBgra(const ConstPlane& src, int width, int height, MutableBuffer dst) {
    if (!validSize(width, height) || !dst.data) return false;
    const std::size_t w = static_cast<std::size_t>(width), h = static_cast<std::size_t>(height);
    if (!planeHolds(src, w * 3, h)) return false;
    // Guards the w * h * 4 below against overflow as well as the buffer against overrun.
    if (dst.size / 4 / w < h) return false;
    RowFn row = rgbToBgraRow(w * h * 4);
    for (std::size_t y = 0; y < h; ++y) row(src.data + y * src.bytesPerRow, dst.data + y * w * 4, width);
#ifdef VD_PIXELS_X86
    _mm_sfence();
#endif
    return true;
}

// Returns the number of bytes written, or 0 when nothing was copied. A caller can add the result
// to dstOffset to place the next plane right behind this one.
std::size_t copyPlanePacked(const ConstPlane& src, std::size_t rowBytes, int rows, MutableBuffer dst,
                            std::size_t dstOffset) {
    if (rows <= 0 || rowBytes == 0 || !dst.data) return 0;
    const std::size_t r = static_cast<std::size_t>(rows);
    if (!planeHolds(src, rowBytes, r)) return 0;
    // The offset is compared first so that the subtraction cannot wrap around.
    if (dstOffset > dst.size || (dst.size - dstOffset) / rowBytes < r) return 0;
    std::uint8_t* d = dst.data + dstOffset;
    // Without padding the rows are contiguous and one copy does for all.
    if (src.bytesPerRow == rowBytes) {
        std::memcpy(d, src.data, rowBytes * r);
    } else {
        for (std::size_t y = 0; y < r; ++y)
            std::memcpy(d + y * rowBytes, src.data + y * src.bytesPerRow, rowBytes);
    }
    return rowBytes * r;
}

// Two pixels share one Cb/Cr pair, so the width must be even. Per row, the chroma plane has w / 2
// pairs of 4 bytes, which is the same w * 2 bytes as the luma.
bool x422ToBgra(const ConstPlane& luma, const ConstPlane& chroma, int width, int height, MutableBuffer dst) {
    if (!validSize(width, height) || (width & 1) || !dst.data) return false;
    const std::size_t w = static_cast<std::size_t>(width), h = static_cast<std::size_t>(height);
    if (!planeHolds(luma, w * 2, h) || !planeHolds(chroma, w * 2, h)) return false;
    if (dst.size / 4 / w < h) return false;
    for (std::size_t y = 0; y < h; ++y) {
        const std::uint8_t* yl = luma.data + y * luma.bytesPerRow;
        const std::uint8_t* cl = chroma.data + y * chroma.bytesPerRow;
        std::uint8_t* d = dst.data + y * w * 4;
        for (std::size_t x = 0; x < w; x += 2) {
            // x is even here, so x * 2 is the pair's byte offset: pixels 2 and 3 use the pair at
            // byte 4.
            const X422Chroma c = x422Chroma(cl + x * 2);
            for (int k = 0; k < 2; ++k) {
                putX422Pixel(d, yl + (x + k) * 2, c);
                d += 4;
            }
        }
    }
    return true;
}

// Takes the top left pixel of each f x f block and does not average. A factor below 1 counts as 1,
// and columns or rows that do not fill a block are left out.
bool x422ToBgraScaledDown(const ConstPlane& luma, const ConstPlane& chroma, int width, int height, int factor,
                          MutableBuffer dst) {
    const int f = std::max(1, factor);
    if (!validSize(width, height) || (width & 1) || !dst.data) return false;
    const std::size_t w = static_cast<std::size_t>(width), h = static_cast<std::size_t>(height);
    if (!planeHolds(luma, w * 2, h) || !planeHolds(chroma, w * 2, h)) return false;
    const std::size_t ow = w / static_cast<std::size_t>(f), oh = h / static_cast<std::size_t>(f);
    // The zero tests come first because ow is a divisor.
    if (ow == 0 || oh == 0 || dst.size / 4 / ow < oh) return false;
    for (std::size_t oy = 0; oy < oh; ++oy) {
        const std::size_t y = oy * static_cast<std::size_t>(f);
        const std::uint8_t* yl = luma.data + y * luma.bytesPerRow;
        const std::uint8_t* cl = chroma.data + y * chroma.bytesPerRow;
        std::uint8_t* d = dst.data + oy * ow * 4;
        for (std::size_t ox = 0; ox < ow; ++ox) {
            const std::size_t x = ox * static_cast<std::size_t>(f);
            // With f = 3 the second output pixel is x = 3: its luma is at byte 6, its pair is that
            // of pixel 2, at byte 4.
            const std::size_t pair = x & ~std::size_t{1};  // the Cb/Cr pair of pixels x and x ^ 1
            putX422Pixel(d, yl + x * 2, x422Chroma(cl + pair * 2));
            d += 4;
        }
    }
    return true;
}

// Makes each output byte the rounded mean of an f x f block, alpha included. A factor below 1
// counts as 1; leftover columns and rows are ignored.
bool scaleDownBgra(const ConstPlane& src, int width, int height, int factor, MutableBuffer dst) {
    const int f = std::max(1, factor);
    if (!validSize(width, height) || !dst.data) return false;
    const int ow = width / f, oh = height / f;
    if (ow <= 0 || oh <= 0) return false;
    // Only rows that feed a block have to exist: height 1080 at factor 7 gives 154 output rows and
    // needs 1078 source rows.
    const std::size_t usedRows = static_cast<std::size_t>(oh) * f;
    if (!planeHolds(src, static_cast<std::size_t>(width) * 4, usedRows)) return false;
    if (dst.size / 4 / static_cast<std::size_t>(ow) < static_cast<std::size_t>(oh)) return false;
    if (f == 2) {
        // The live preview's common case: each output byte the rounded mean of a 2 x 2 block.
        const std::size_t n = static_cast<std::size_t>(ow) * 4;
        for (int oy = 0; oy < oh; ++oy) {
            const std::uint8_t* s0 = src.data + static_cast<std::size_t>(oy) * 2 * src.bytesPerRow;
            const std::uint8_t* s1 = s0 + src.bytesPerRow;
            std::uint8_t* d = dst.data + static_cast<std::size_t>(oy) * n;
            for (std::size_t i = 0; i < n; ++i) {
                // Doubles the pixel index and keeps the channel: output byte 5 is pixel 1, channel
                // 1, so it reads bytes 9 and 13 of both rows, the same channel of source pixels 2
                // and 3.
                const std::size_t at = (i & ~std::size_t{3}) * 2 + (i & 3);
                d[i] = static_cast<std::uint8_t>((unsigned{s0[at]} + s0[at + 4] + s1[at] + s1[at + 4] + 2) >> 2);
            }
        }
        return true;
    }
    const unsigned area = static_cast<unsigned>(f * f);
    // One running sum per byte of an output row, cleared for each new row. The source is read row
    // by row instead of block by block.
    std::vector<unsigned> acc(static_cast<std::size_t>(ow) * 4);
    for (int oy = 0; oy < oh; ++oy) {
        std::fill(acc.begin(), acc.end(), 0u);
        for (int k = 0; k < f; ++k) {
            const std::uint8_t* s = src.data + (static_cast<std::size_t>(oy) * f + k) * src.bytesPerRow;
            for (int ox = 0; ox < ow; ++ox) {
                unsigned* a = &acc[static_cast<std::size_t>(ox) * 4];
                const std::uint8_t* p = s + static_cast<std::size_t>(ox) * f * 4;
                for (int j = 0; j < f; ++j, p += 4) {
                    a[0] += p[0];
                    a[1] += p[1];
                    a[2] += p[2];
                    a[3] += p[3];
                }
            }
        }
        // Adding half the area rounds to nearest: at factor 3 a sum of 1004 gives (1004 + 4) / 9 =
        // 112, where plain division would give 111.
        std::uint8_t* d = dst.data + static_cast<std::size_t>(oy) * ow * 4;
        for (std::size_t i = 0; i < acc.size(); ++i)
            d[i] = static_cast<std::uint8_t>((acc[i] + area / 2) / area);
    }
    return true;
}

bool halveBgra(const ConstPlane& src, int width, int height, MutableBuffer dst) {
    return scaleDownBgra(src, width, height, 2, dst);
}

namespace {

// One output row of the 2 x 2 mean as RGB888: each byte the rounded mean of its block.
void halveRowToRgbScalar(const std::uint8_t* s0, const std::uint8_t* s1, std::uint8_t* d, int n) {
    // Source channels run B, G, R and land at d[2], d[1], d[0]; alpha is skipped. Each output
    // pixel uses 8 bytes of both rows.
    for (int x = 0; x < n; ++x, s0 += 8, s1 += 8, d += 3)
        for (int c = 0; c < 3; ++c)
            d[2 - c] = static_cast<std::uint8_t>((unsigned{s0[c]} + s0[c + 4] + s1[c] + s1[c + 4] + 2) >> 2);
}

#ifdef VD_PIXELS_X86
// Four output pixels per step: two rows of eight pixels summed in 16-bit lanes, rounded,
// packed and shuffled to twelve RGB bytes. `end` bounds the 16-byte stores.
__attribute__((target("ssse3"))) void halveRowToRgbSsse3(const std::uint8_t* s0, const std::uint8_t* s1,
                                                         std::uint8_t* d, int n, const std::uint8_t* end) {
    const __m128i zero = _mm_setzero_si128(), two = _mm_set1_epi16(2);
    const __m128i mask = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    int x = 0;
    for (; x + 4 <= n; x += 4, s0 += 32, s1 += 32, d += 12) {
        const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s0));
        const __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s0 + 16));
        const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s1));
        const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s1 + 16));
        // Adds the upper and lower row, widened to 16 bits so that nothing overflows. p01 then
        // holds the column sums of pixels 0 and 1, four channels each.
        const __m128i p01 = _mm_add_epi16(_mm_unpacklo_epi8(a0, zero), _mm_unpacklo_epi8(b0, zero));
        const __m128i p23 = _mm_add_epi16(_mm_unpackhi_epi8(a0, zero), _mm_unpackhi_epi8(b0, zero));
        const __m128i p45 = _mm_add_epi16(_mm_unpacklo_epi8(a1, zero), _mm_unpacklo_epi8(b1, zero));
        const __m128i p67 = _mm_add_epi16(_mm_unpackhi_epi8(a1, zero), _mm_unpackhi_epi8(b1, zero));
        // Regroups the sums so that pixels 0 and 2 meet pixels 1 and 3; adding them gives two
        // finished 2 x 2 sums per register.
        __m128i o01 = _mm_add_epi16(_mm_unpacklo_epi64(p01, p23), _mm_unpackhi_epi64(p01, p23));
        __m128i o23 = _mm_add_epi16(_mm_unpacklo_epi64(p45, p67), _mm_unpackhi_epi64(p45, p67));
        // At most 4 * 255 + 2 = 1022, and 1022 >> 2 is 255, so the later packing to bytes never
        // has to saturate.
        o01 = _mm_srli_epi16(_mm_add_epi16(o01, two), 2);
        o23 = _mm_srli_epi16(_mm_add_epi16(o23, two), 2);
        const __m128i rgb = _mm_shuffle_epi8(_mm_packus_epi16(o01, o23), mask);
        // The store writes 16 bytes although only 12 are pixels. The 4 extra zeros may reach into
        // the next output row, so rows have to be produced from top to bottom. Where fewer than 16
        // bytes of the buffer remain, the 12 go through tmp.
        if (end - d >= 16) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d), rgb);
        } else {
            alignas(16) std::uint8_t tmp[16];
            _mm_store_si128(reinterpret_cast<__m128i*>(tmp), rgb);
            std::memcpy(d, tmp, 12);
        }
    }
    halveRowToRgbScalar(s0, s1, d, n - x);
}
#endif

}  // namespace

// Same block means as scaleDownBgra, but with RGB888 output. Factor 1 is a plain conversion,
// factor 2 averages and reorders in one pass without a temporary image, and larger factors go
// through both steps.
bool scaleDownBgraToRgb888(const ConstPlane& src, int width, int height, int factor, MutableBuffer dst) {
    const int f = std::max(1, factor);
    if (!validSize(width, height) || !dst.data) return false;
    const int ow = width / f, oh = height / f;
    if (ow <= 0 || oh <= 0) return false;
    const std::size_t usedRows = static_cast<std::size_t>(oh) * f;
    if (!planeHolds(src, static_cast<std::size_t>(width) * 4, usedRows)) return false;
    const std::size_t rowOut = static_cast<std::size_t>(ow) * 3;
    if (dst.size / rowOut < static_cast<std::size_t>(oh)) return false;
    if (f == 1) return bgraToRgb888(src, width, height, dst);
    if (f != 2) {
        // Other factors: the mean into a BGRA row, then the row converted.
        std::vector<std::uint8_t> bgra(static_cast<std::size_t>(ow) * oh * 4);
        // The temporary image holds the whole scaled result, packed, so its stride is ow * 4.
        if (!scaleDownBgra(src, width, height, f, {bgra.data(), bgra.size()})) return false;
        return bgraToRgb888({bgra.data(), bgra.size(), static_cast<std::size_t>(ow) * 4}, ow, oh, dst);
    }
    // The end of the whole buffer, not of a row, because it limits the 16-byte stores.
    const std::uint8_t* end = dst.data + dst.size;
    for (int oy = 0; oy < oh; ++oy) {
        const std::uint8_t* s0 = src.data + static_cast<std::size_t>(oy) * 2 * src.bytesPerRow;
        const std::uint8_t* s1 = s0 + src.bytesPerRow;
        std::uint8_t* d = dst.data + static_cast<std::size_t>(oy) * rowOut;
#ifdef VD_PIXELS_X86
        if (!forceScalar.load(std::memory_order_relaxed) && haveSsse3()) {
            halveRowToRgbSsse3(s0, s1, d, ow, end);
            continue;
        }
#endif
        (void)end;
        halveRowToRgbScalar(s0, s1, d, ow);
    }
    return true;
}

// Allocates the packed output itself; an empty vector means bad sizes or a source plane that is
// too small.
std::vector<std::uint8_t> bgraToRgb888(const ConstPlane& src, int width, int height) {
    if (!validSize(width, height)) return {};
    std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * height * 3);
    if (!bgraToRgb888(src, width, height, MutableBuffer{out.data(), out.size()})) return {};
    return out;
}

std::vector<std::uint8_t> rgb888ToBgra(const ConstPlane& src, int width, int height) {
    if (!validSize(width, height)) return {};
    std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * height * 4);
    if (!rgb888ToBgra(src, width, height, MutableBuffer{out.data(), out.size()})) return {};
    return out;
}

// Names the kind of row function a conversion would choose now; the streaming variants count as
// "ssse3" too.
const char* conversionKernel() {
#ifdef VD_PIXELS_X86
    if (!forceScalar.load() && haveSsse3()) return "ssse3";
#endif
    return "scalar";
}

bool scalarForced() { return forceScalar.load(std::memory_order_relaxed); }

// Applies to the whole process, for every thread, until it is set again.
void setForceScalar(bool on) {
    forceScalar.store(on);
}

}  // namespace platform::pixels
