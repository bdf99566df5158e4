#include "platform/imageio/Decode.h"

#include <libheif/heif.h>
// clang-format off
#include <cstdio>
#include <jpeglib.h>
#include <turbojpeg.h>
// clang-format on

#include <algorithm>
#include <csetjmp>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <cstring>
#include <new>
#include <vector>

#include "platform/foundation/Files.h"
#include "platform/imageio/ExifTiff.h"
#include "platform/imageio/HeifBudget.h"
#include "platform/imageio/Internal.h"

namespace platform::imageio {
namespace {

bool withinCap(std::int64_t w, std::int64_t h, const DecodeOptions& o) {
    return w > 0 && h > 0 && w <= 65535 && h <= 65535 && w * h <= o.maxPixels;
}

int jpegOrientation(const std::uint8_t* bytes, std::size_t size) {
    auto l = detail::scanJpeg(bytes, size);
    if (!l || !l->exifTiffSize) return 1;
    return detail::readExifFields(bytes + l->exifTiffOffset, l->exifTiffSize).orientation;
}

// ---------------------------------------------------------------- JPEG

// Progressive files with more scans than this are refused: each scan walks
// the whole picture, so a small file of many scans costs seconds.
constexpr int kMaxJpegScans = 500;

struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

[[noreturn]] void jpegErrorExit(j_common_ptr c) {
    std::longjmp(reinterpret_cast<JpegError*>(c->err)->jump, 1);
}
void jpegQuiet(j_common_ptr, int) {}
void jpegNoOutput(j_common_ptr) {}

void jpegScanLimit(j_common_ptr c) {
    if (!c->is_decompressor) return;
    auto* d = reinterpret_cast<j_decompress_ptr>(c);
    if (d->input_scan_number > kMaxJpegScans) jpegErrorExit(c);
}

// Writes `n` decoded rows (source rows y0 ..) of a w x h picture into the
// upright destination, for EXIF orientation o; P is the pixel size in bytes.
template <int P>
void placeRows(const std::uint8_t* strip, std::size_t stripStride, int y0, int n, int w, int h, int o,
               std::uint8_t* dst, std::size_t dstStride) {
    auto px = [](std::uint8_t* d, const std::uint8_t* s) { std::memcpy(d, s, P); };
    if (o <= 4) {
        for (int r = 0; r < n; ++r) {
            const int y = y0 + r;
            const std::uint8_t* s = strip + static_cast<std::size_t>(r) * stripStride;
            std::uint8_t* d = dst + static_cast<std::size_t>(o >= 3 ? h - 1 - y : y) * dstStride;
            if (o == 1 || o == 4) {
                std::memcpy(d, s, static_cast<std::size_t>(w) * P);
            } else {  // mirrored rows
                for (int x = 0; x < w; ++x) px(d + static_cast<std::size_t>(w - 1 - x) * P, s + x * P);
            }
        }
        return;
    }
    // Turned by 90 degrees: source column x becomes a destination row, and
    // the strip's n rows become n neighbouring pixels of it, so every
    // destination row gets whole cache lines from one strip.
    const bool columnsReversed = o == 7 || o == 8;  // destination row w-1-x
    const bool rowsReversed = o == 6 || o == 7;     // destination column h-1-y
    const int firstCol = rowsReversed ? h - (y0 + n) : y0;
    auto dstRow = [&](int x) {
        return dst + static_cast<std::size_t>(columnsReversed ? w - 1 - x : x) * dstStride +
               static_cast<std::size_t>(firstCol) * P;
    };
    int x = 0;
#ifdef __SSE2__
    if constexpr (P == 4) {
        // Blocks of 4 x 4 pixels, transposed in registers.
        const int n4 = n & ~3;
        for (; x + 4 <= w; x += 4) {
            std::uint8_t* d[4];
            for (int k = 0; k < 4; ++k) d[k] = dstRow(x + k);
            for (int r = 0; r < n4; r += 4) {
                const std::uint8_t* s = strip + static_cast<std::size_t>(r) * stripStride + x * 4;
                __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
                __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + stripStride));
                __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 2 * stripStride));
                __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 3 * stripStride));
                const __m128i ab0 = _mm_unpacklo_epi32(a, b), ab1 = _mm_unpackhi_epi32(a, b);
                const __m128i ce0 = _mm_unpacklo_epi32(c, e), ce1 = _mm_unpackhi_epi32(c, e);
                __m128i col[4] = {_mm_unpacklo_epi64(ab0, ce0), _mm_unpackhi_epi64(ab0, ce0),
                                  _mm_unpacklo_epi64(ab1, ce1), _mm_unpackhi_epi64(ab1, ce1)};
                // Column k of the block: rows r .. r+3 of source column x+k.
                const int at = rowsReversed ? n - 4 - r : r;
                for (int k = 0; k < 4; ++k) {
                    const __m128i v = rowsReversed ? _mm_shuffle_epi32(col[k], 0x1B) : col[k];
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(d[k] + static_cast<std::size_t>(at) * 4), v);
                }
            }
            for (int r = n4; r < n; ++r) {
                const int at = rowsReversed ? n - 1 - r : r;
                for (int k = 0; k < 4; ++k)
                    px(d[k] + static_cast<std::size_t>(at) * 4,
                       strip + static_cast<std::size_t>(r) * stripStride + (x + k) * 4);
            }
        }
    }
#endif
    for (; x < w; ++x) {
        std::uint8_t* d = dstRow(x);
        const std::uint8_t* s = strip + static_cast<std::size_t>(x) * P;
        if (rowsReversed) {
            for (int r = n - 1; r >= 0; --r, d += P) px(d, s + static_cast<std::size_t>(r) * stripStride);
        } else {
            for (int r = 0; r < n; ++r, d += P) px(d, s + static_cast<std::size_t>(r) * stripStride);
        }
    }
}

// Rows decoded before they are placed: 64 rows make 256 contiguous bytes of
// every destination row of a turned picture.
constexpr int kStripRows = 64;

// The steps of a JPEG decode below run between jpeg_create_decompress() and
// jpeg_destroy_decompress() in decodeJpeg(), whose setjmp() catches every
// libjpeg error: a step may longjmp out, so none holds an object with a
// destructor while it calls libjpeg or fails (the strip buffer lives in
// decodeJpeg()).

[[noreturn]] void jpegFail(jpeg_decompress_struct& cinfo) {
    jpegErrorExit(reinterpret_cast<j_common_ptr>(&cinfo));
}

// Reads the header of the bytes and bounds the decode: the pixel cap on what
// the file declares, libjpeg's memory, the number of scans.
void readJpegHeaderWithinBounds(jpeg_decompress_struct& cinfo, const std::uint8_t* bytes, std::size_t size,
                                const DecodeOptions& o, jpeg_progress_mgr& progress) {
    jpeg_mem_src(&cinfo, bytes, static_cast<unsigned long>(size));
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) jpegFail(cinfo);
    // The cap is on what the file declares: a progressive decode keeps the
    // coefficients of the whole picture, however small its output.
    if (!withinCap(cinfo.image_width, cinfo.image_height, o)) jpegFail(cinfo);
    cinfo.mem->max_memory_to_use = static_cast<long>(
        jpegMemoryLimit(static_cast<std::int64_t>(cinfo.image_width) * cinfo.image_height));
    progress.progress_monitor = jpegScanLimit;
    cinfo.progress = &progress;
}

// The scaling that covers minW x minH upright, and the output pixels.
void chooseJpegOutput(jpeg_decompress_struct& cinfo, int orient, int minW, int minH, int bpp, PixelLayout layout) {
    const bool turned = orient >= 5;
    const JpegScale f = chooseJpegScale(static_cast<int>(cinfo.image_width), static_cast<int>(cinfo.image_height),
                                        turned ? minH : minW, turned ? minW : minH);
    cinfo.scale_num = static_cast<unsigned>(f.num);
    cinfo.scale_denom = static_cast<unsigned>(f.denom);
    // libjpeg-turbo fills the fourth byte with 255 in both four-byte layouts.
    cinfo.out_color_space = bpp == 3 ? JCS_RGB : layout == PixelLayout::BGRX ? JCS_EXT_BGRX : JCS_EXT_BGRA;
    cinfo.dct_method = JDCT_ISLOW;
}

// Reads every output row of a started decompression into the target, turned
// upright: straight into it for orientations 1 and 4, otherwise strip by
// strip through `strip`.
void readJpegRowsUpright(jpeg_decompress_struct& cinfo, int orient, int bpp, const PixelTarget& target,
                         std::vector<std::uint8_t>& strip) {
    JSAMPROW rows[kStripRows];
    const int w = static_cast<int>(cinfo.output_width), h = static_cast<int>(cinfo.output_height);
    const int outW = orient >= 5 ? h : w, outH = orient >= 5 ? w : h;
    std::size_t stride = 0;
    std::uint8_t* dst = target(outW, outH, &stride);
    if (!dst) jpegFail(cinfo);
    if (stride == 0) stride = static_cast<std::size_t>(outW) * bpp;
    const bool direct = orient == 1 || orient == 4;
    if (!direct) strip.resize(static_cast<std::size_t>(w) * bpp * kStripRows);
    const std::size_t stripStride = static_cast<std::size_t>(w) * bpp;
    while (cinfo.output_scanline < cinfo.output_height) {
        const int y0 = static_cast<int>(cinfo.output_scanline);
        // Turned clockwise, a strip fills destination columns from the right:
        // a short first strip makes the others start on 16-pixel boundaries.
        const bool fromRight = orient == 6 || orient == 7;
        const int first = fromRight && y0 == 0 && h % 16 ? h % 16 : kStripRows;
        const int n = std::min(y0 == 0 ? first : kStripRows, h - y0);
        for (int r = 0; r < n; ++r) {
            const int y = y0 + r;
            rows[r] = direct ? dst + static_cast<std::size_t>(orient == 4 ? h - 1 - y : y) * stride
                             : strip.data() + static_cast<std::size_t>(r) * stripStride;
        }
        int got = 0;
        while (got < n) {
            JDIMENSION k = jpeg_read_scanlines(&cinfo, rows + got, static_cast<JDIMENSION>(n - got));
            if (k == 0) jpegFail(cinfo);
            got += static_cast<int>(k);
        }
        if (direct) continue;
        if (bpp == 4)
            placeRows<4>(strip.data(), stripStride, y0, n, w, h, orient, dst, stride);
        else
            placeRows<3>(strip.data(), stripStride, y0, n, w, h, orient, dst, stride);
    }
}

// Decodes a JPEG at the scaling factor that gives at least minW x minH
// upright (0: full size) into the target, turned upright when asked.
bool decodeJpeg(const std::uint8_t* bytes, std::size_t size, const DecodeOptions& o, int minW, int minH,
                const PixelTarget& target) {
    if (size > 0xFFFFFFFFul) return false;
    const int orient = o.applyOrientation ? jpegOrientation(bytes, size) : 1;
    const int bpp = o.layout == PixelLayout::RGB ? 3 : 4;
    jpeg_decompress_struct cinfo;
    JpegError err;
    jpeg_progress_mgr progress;
    std::vector<std::uint8_t> strip;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpegErrorExit;
    err.mgr.emit_message = jpegQuiet;
    err.mgr.output_message = jpegNoOutput;
    jpeg_create_decompress(&cinfo);
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    readJpegHeaderWithinBounds(cinfo, bytes, size, o, progress);
    chooseJpegOutput(cinfo, orient, minW, minH, bpp, o.layout);
    // Multi-scan files are read whole here, within the memory limit, before
    // any pixel buffer is asked for.
    jpeg_start_decompress(&cinfo);
    readJpegRowsUpright(cinfo, orient, bpp, target, strip);
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

struct HeifDecode {
    heif_context* ctx = heif_context_alloc();
    heif_image_handle* handle = nullptr;
    heif_image_handle* thumb = nullptr;
    heif_image* img = nullptr;
    heif_image* scaled = nullptr;
    heif_decoding_options* opts = heif_decoding_options_alloc();
    ~HeifDecode() {
        if (opts) heif_decoding_options_free(opts);
        if (scaled) heif_image_release(scaled);
        if (img) heif_image_release(img);
        if (thumb) heif_image_handle_release(thumb);
        if (handle) heif_image_handle_release(handle);
        if (ctx) heif_context_free(ctx);
    }
};

bool copyOut(const heif_image* img, PixelLayout layout, const PixelTarget& target) {
    int w = heif_image_get_width(img, heif_channel_interleaved);
    int h = heif_image_get_height(img, heif_channel_interleaved);
    int stride = 0;
    const std::uint8_t* src = heif_image_get_plane_readonly(img, heif_channel_interleaved, &stride);
    if (!src || w <= 0 || h <= 0) return false;
    std::size_t dstStride = 0;
    std::uint8_t* dst = target(w, h, &dstStride);
    if (!dst) return false;
    if (dstStride == 0) dstStride = static_cast<std::size_t>(w) * bytesPerPixel(layout);
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* s = src + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride);
        std::uint8_t* d = dst + static_cast<std::size_t>(y) * dstStride;
        if (layout == PixelLayout::RGB) {
            std::memcpy(d, s, static_cast<std::size_t>(w) * 3);
        } else {
            for (int x = 0; x < w; ++x, s += 4, d += 4) {
                d[0] = s[2];
                d[1] = s[1];
                d[2] = s[0];
                d[3] = layout == PixelLayout::BGRA ? s[3] : 0xFF;
            }
        }
    }
    return true;
}

bool decodeHeic(const std::uint8_t* bytes, std::size_t size, const DecodeOptions& o, int minW, int minH,
                const PixelTarget& target) {
    detail::initHeif();
    HeifDecode h;
    if (!h.ctx || !h.opts) return false;
    // What the file's whole structure makes libheif allocate is bounded
    // before libheif reads it: not only the size the primary image declares.
    if (!detail::heifDecodeBudget(bytes, size, o.maxPixels).ok) return false;
    detail::limitHeifContext(h.ctx);
    if (heif_context_read_from_memory_without_copy(h.ctx, bytes, size, nullptr).code != heif_error_Ok)
        return false;
    if (heif_context_get_primary_image_handle(h.ctx, &h.handle).code != heif_error_Ok) return false;
    // The cap is on the photo's declared size, also when a thumbnail is decoded.
    if (!withinCap(heif_image_handle_get_width(h.handle), heif_image_handle_get_height(h.handle), o))
        return false;
    h.opts->ignore_transformations = o.applyOrientation ? 0 : 1;
    heif_image_handle* src = h.handle;
    if (minW > 0 && minH > 0) {
        heif_item_id ids[8];
        int n = heif_image_handle_get_list_of_thumbnail_IDs(h.handle, ids, 8);
        for (int i = 0; i < n; ++i) {
            heif_image_handle* t = nullptr;
            if (heif_image_handle_get_thumbnail(h.handle, ids[i], &t).code != heif_error_Ok) continue;
            int tw = heif_image_handle_get_width(t), th = heif_image_handle_get_height(t);
            const double k = std::clamp(o.thumbnailCoverage, 0.0, 1.0);
            bool fits = withinCap(tw, th, o) && std::min(tw, th) >= k * std::min(minW, minH) &&
                        std::max(tw, th) >= k * std::max(minW, minH);
            if (fits && (!h.thumb || static_cast<std::int64_t>(tw) * th <
                                         static_cast<std::int64_t>(heif_image_handle_get_width(h.thumb)) *
                                             heif_image_handle_get_height(h.thumb))) {
                if (h.thumb) heif_image_handle_release(h.thumb);
                h.thumb = t;
            } else {
                heif_image_handle_release(t);
            }
        }
        if (h.thumb) src = h.thumb;
    }
    heif_chroma chroma =
        o.layout == PixelLayout::RGB ? heif_chroma_interleaved_RGB : heif_chroma_interleaved_RGBA;
    if (heif_decode_image(src, &h.img, heif_colorspace_RGB, chroma, h.opts).code != heif_error_Ok)
        return false;
    const heif_image* result = h.img;
    if (minW > 0 && minH > 0 && !h.thumb) {
        int iw = heif_image_get_width(h.img, heif_channel_interleaved);
        int ih = heif_image_get_height(h.img, heif_channel_interleaved);
        double s = std::max(static_cast<double>(minW) / iw, static_cast<double>(minH) / ih);
        if (s < 1.0) {
            int nw = std::max(1, static_cast<int>(iw * s + 0.5)),
                nh = std::max(1, static_cast<int>(ih * s + 0.5));
            if (heif_image_scale_image(h.img, &h.scaled, nw, nh, nullptr).code == heif_error_Ok)
                result = h.scaled;
        }
    }
    return copyOut(result, o.layout, target);
}

}  // namespace

bool isReadablePhoto(const std::uint8_t* bytes, std::size_t size, std::int64_t maxPixels, ImageType* type) {
    const ImageType t = detectImageType(bytes, size);
    if (type) *type = t;
    DecodeOptions o;
    o.maxPixels = maxPixels;
    if (t == ImageType::Jpeg) {
        auto l = detail::scanJpeg(bytes, size);
        return l && withinCap(l->width, l->height, o);
    }
    if (t != ImageType::Heic || !detail::heifDecodeBudget(bytes, size, maxPixels).ok) return false;
    detail::initHeif();
    HeifDecode h;
    if (!h.ctx) return false;
    detail::limitHeifContext(h.ctx);
    return heif_context_read_from_memory_without_copy(h.ctx, bytes, size, nullptr).code == heif_error_Ok &&
           heif_context_get_primary_image_handle(h.ctx, &h.handle).code == heif_error_Ok &&
           withinCap(heif_image_handle_get_width(h.handle), heif_image_handle_get_height(h.handle), o);
}

namespace {

bool decodeAny(const std::uint8_t* bytes, std::size_t size, const DecodeOptions& o, int minW, int minH,
               const PixelTarget& target) {
    if (!bytes || size == 0 || !target) return false;
    switch (detectImageType(bytes, size)) {
        case ImageType::Jpeg:
            return decodeJpeg(bytes, size, o, minW, minH, target);
        case ImageType::Heic:
            return decodeHeic(bytes, size, o, minW, minH, target);
        default:
            return false;
    }
}

std::optional<Image> decodeToImage(const std::uint8_t* bytes, std::size_t size, const DecodeOptions& o,
                                   int minW, int minH) {
    Image img;
    const PixelLayout layout = o.layout == PixelLayout::BGRX ? PixelLayout::BGRA : o.layout;
    auto target = [&](int w, int h, std::size_t* stride) -> std::uint8_t* {
        try {
            img.width = w;
            img.height = h;
            img.layout = layout;
            img.pixels.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) *
                              bytesPerPixel(layout));
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
        *stride = img.bytesPerRow();
        return img.pixels.data();
    };
    if (!decodeAny(bytes, size, o, minW, minH, target)) return std::nullopt;
    return img;
}

}  // namespace

JpegScale chooseJpegScale(int w, int h, int minW, int minH) {
    if (w <= 0 || h <= 0 || minW <= 0 || minH <= 0) return {};
    // libjpeg-turbo has SIMD inverse transforms for 1/1, 1/2, 1/4 and 1/8
    // only; the other factors run plain C and cost about this much more per
    // output pixel (bench_imageio_decode prints the figures).
    constexpr double kPlainCost = 2.4;
    int n = 0;
    const tjscalingfactor* f = tjGetScalingFactors(&n);
    JpegScale best;
    double bestCost = static_cast<double>(w) * h;  // 1/1
    for (int i = 0; f && i < n; ++i) {
        if (f[i].num >= f[i].denom) continue;  // never enlarged
        const int cw = TJSCALED(w, f[i]), ch = TJSCALED(h, f[i]);
        if (cw < std::min(minW, w) || ch < std::min(minH, h)) continue;
        const bool simd = f[i].num == 1 && (f[i].denom == 2 || f[i].denom == 4 || f[i].denom == 8);
        const double cost = static_cast<double>(cw) * ch * (simd ? 1.0 : kPlainCost);
        if (cost < bestCost) {
            bestCost = cost;
            best = {f[i].num, f[i].denom};
        }
    }
    return best;
}

std::int64_t jpegMemoryLimit(std::int64_t pixels) {
    // Coefficients of three full-resolution components (2 bytes each) plus
    // the decoder's own buffers, and never more than 1 GB.
    constexpr std::int64_t kCeiling = std::int64_t{1} << 30;
    return std::min(std::max<std::int64_t>(pixels, 0) * 6 + (64 << 20), kCeiling);
}

std::optional<Image> decodeImage(const std::uint8_t* bytes, std::size_t size, const DecodeOptions& options) {
    if (!bytes || size == 0) return std::nullopt;
    return decodeToImage(bytes, size, options, 0, 0);
}

std::optional<Image> decodeImage(const std::filesystem::path& file, const DecodeOptions& options) {
    auto bytes = files::readAll(file, detail::kMaxPhotoFileBytes);
    if (!bytes || bytes->empty()) return std::nullopt;
    return decodeToImage(bytes->data(), bytes->size(), options, 0, 0);
}

std::optional<Image> decodeImageScaled(const std::filesystem::path& file, int maxWidth, int maxHeight,
                                       const DecodeOptions& options) {
    if (maxWidth <= 0 || maxHeight <= 0) return decodeImage(file, options);
    auto bytes = files::readAll(file, detail::kMaxPhotoFileBytes);
    if (!bytes || bytes->empty()) return std::nullopt;
    return decodeToImage(bytes->data(), bytes->size(), options, maxWidth, maxHeight);
}

std::optional<Image> decodeImageScaled(const std::uint8_t* bytes, std::size_t size, int maxWidth,
                                       int maxHeight, const DecodeOptions& options) {
    if (!bytes || size == 0) return std::nullopt;
    return decodeToImage(bytes, size, options, std::max(0, maxWidth), std::max(0, maxHeight));
}

bool decodeImageScaledInto(const std::uint8_t* bytes, std::size_t size, int maxWidth, int maxHeight,
                           const DecodeOptions& options, const PixelTarget& target) {
    return decodeAny(bytes, size, options, std::max(0, maxWidth), std::max(0, maxHeight), target);
}

bool decodeImageScaledInto(const std::filesystem::path& file, int maxWidth, int maxHeight,
                           const DecodeOptions& options, const PixelTarget& target) {
    auto bytes = files::readAll(file, detail::kMaxPhotoFileBytes);
    if (!bytes || bytes->empty()) return false;
    return decodeImageScaledInto(bytes->data(), bytes->size(), maxWidth, maxHeight, options, target);
}

int jpegExifOrientation(const std::uint8_t* bytes, std::size_t size) {
    if (!bytes || detectImageType(bytes, size) != ImageType::Jpeg) return 0;
    const int o = jpegOrientation(bytes, size);
    return o >= 1 && o <= 8 ? o : 1;
}

Image applyExifOrientation(const Image& in, int o) {
    if (o < 2 || o > 8 || in.width <= 0 || in.height <= 0) return in;
    const int w = in.width, h = in.height;
    const bool swap = o >= 5;
    Image out;
    out.layout = in.layout;
    out.width = swap ? h : w;
    out.height = swap ? w : h;
    const int bpp = bytesPerPixel(in.layout);
    out.pixels.resize(in.pixels.size());
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            int dx = x, dy = y;
            switch (o) {
                case 2:
                    dx = w - 1 - x;
                    break;
                case 3:
                    dx = w - 1 - x, dy = h - 1 - y;
                    break;
                case 4:
                    dy = h - 1 - y;
                    break;
                case 5:
                    dx = y, dy = x;
                    break;
                case 6:
                    dx = h - 1 - y, dy = x;
                    break;
                case 7:
                    dx = h - 1 - y, dy = w - 1 - x;
                    break;
                case 8:
                    dx = y, dy = w - 1 - x;
                    break;
            }
            std::memcpy(&out.pixels[(static_cast<std::size_t>(dy) * out.width + dx) * bpp],
                        &in.pixels[(static_cast<std::size_t>(y) * w + x) * bpp], bpp);
        }
    }
    return out;
}

}  // namespace platform::imageio
