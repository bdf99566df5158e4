#include "platform/imageio/Decode.h"

#include <libheif/heif.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/foundation/Files.h"
#include "platform/imageio/ExifTiff.h"
#include "platform/imageio/Internal.h"

namespace platform::imageio {
namespace {

bool withinCap(std::int64_t w, std::int64_t h, const DecodeOptions& o) {
    return w > 0 && h > 0 && w <= 65535 && h <= 65535 && w * h <= o.maxPixels;
}

bool allocate(Image& img, int w, int h, PixelLayout layout) {
    try {
        img.width = w;
        img.height = h;
        img.layout = layout;
        img.pixels.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * bytesPerPixel(layout));
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

int jpegOrientation(const std::uint8_t* bytes, std::size_t size) {
    auto l = detail::scanJpeg(bytes, size);
    if (!l || !l->exifTiffSize) return 1;
    return detail::readExifFields(bytes + l->exifTiffOffset, l->exifTiffSize).orientation;
}

// Decodes a JPEG at the scaling factor that gives at least minW x minH (0: full size).
std::optional<Image> decodeJpeg(const std::uint8_t* bytes, std::size_t size, const DecodeOptions& o, int minW,
                                int minH) {
    tjhandle tj = tjInitDecompress();
    if (!tj) return std::nullopt;
    std::optional<Image> result;
    int w = 0, h = 0, subsamp = 0, cs = 0;
    if (size <= 0xFFFFFFFFul &&
        tjDecompressHeader3(tj, bytes, static_cast<unsigned long>(size), &w, &h, &subsamp, &cs) == 0) {
        int orient = jpegOrientation(bytes, size);
        int sw = w, sh = h;
        if (minW > 0 && minH > 0) {
            if (orient >= 5) std::swap(minW, minH);  // the target is upright, the stored image is not
            int n = 0;
            tjscalingfactor* f = tjGetScalingFactors(&n);
            for (int i = 0; f && i < n; ++i) {
                int cw = TJSCALED(w, f[i]), ch = TJSCALED(h, f[i]);
                if (cw >= std::min(minW, w) && ch >= std::min(minH, h) && cw <= sw && ch <= sh &&
                    static_cast<std::int64_t>(cw) * ch < static_cast<std::int64_t>(sw) * sh) {
                    sw = cw;
                    sh = ch;
                }
            }
        }
        Image img;
        if (withinCap(sw, sh, o) && allocate(img, sw, sh, o.layout)) {
            int pf = o.layout == PixelLayout::RGB ? TJPF_RGB : TJPF_BGRA;
            int rc = tjDecompress2(tj, bytes, static_cast<unsigned long>(size), img.pixels.data(), sw,
                                   static_cast<int>(img.bytesPerRow()), sh, pf, TJFLAG_ACCURATEDCT);
            if (rc == 0 || tjGetErrorCode(tj) == TJERR_WARNING) {
                result =
                    o.applyOrientation && orient != 1 ? applyExifOrientation(img, orient) : std::move(img);
            }
        }
    }
    tjDestroy(tj);
    return result;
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

bool copyOut(const heif_image* img, PixelLayout layout, Image& out) {
    int w = heif_image_get_width(img, heif_channel_interleaved);
    int h = heif_image_get_height(img, heif_channel_interleaved);
    int stride = 0;
    const std::uint8_t* src = heif_image_get_plane_readonly(img, heif_channel_interleaved, &stride);
    if (!src || w <= 0 || h <= 0 || !allocate(out, w, h, layout)) return false;
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* s = src + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride);
        std::uint8_t* d = out.pixels.data() + static_cast<std::size_t>(y) * out.bytesPerRow();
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

std::optional<Image> decodeHeic(const std::uint8_t* bytes, std::size_t size, const DecodeOptions& o, int minW,
                                int minH) {
    detail::initHeif();
    HeifDecode h;
    if (!h.ctx || !h.opts) return std::nullopt;
    heif_context_set_maximum_image_size_limit(h.ctx, 65535);
    if (heif_context_read_from_memory_without_copy(h.ctx, bytes, size, nullptr).code != heif_error_Ok)
        return std::nullopt;
    if (heif_context_get_primary_image_handle(h.ctx, &h.handle).code != heif_error_Ok) return std::nullopt;
    h.opts->ignore_transformations = o.applyOrientation ? 0 : 1;
    heif_image_handle* src = h.handle;
    if (minW > 0 && minH > 0) {
        heif_item_id ids[8];
        int n = heif_image_handle_get_list_of_thumbnail_IDs(h.handle, ids, 8);
        for (int i = 0; i < n; ++i) {
            heif_image_handle* t = nullptr;
            if (heif_image_handle_get_thumbnail(h.handle, ids[i], &t).code != heif_error_Ok) continue;
            int tw = heif_image_handle_get_width(t), th = heif_image_handle_get_height(t);
            bool fits = std::min(tw, th) >= std::min(minW, minH) && std::max(tw, th) >= std::max(minW, minH);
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
    int w = heif_image_handle_get_width(src), hh = heif_image_handle_get_height(src);
    if (!withinCap(w, hh, o)) return std::nullopt;
    heif_chroma chroma =
        o.layout == PixelLayout::RGB ? heif_chroma_interleaved_RGB : heif_chroma_interleaved_RGBA;
    if (heif_decode_image(src, &h.img, heif_colorspace_RGB, chroma, h.opts).code != heif_error_Ok)
        return std::nullopt;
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
    Image out;
    if (!copyOut(result, o.layout, out)) return std::nullopt;
    return out;
}

std::optional<Image> decodeAny(const std::uint8_t* bytes, std::size_t size, const DecodeOptions& o, int minW,
                               int minH) {
    if (o.layout == PixelLayout::BGRX) {
        DecodeOptions b = o;
        b.layout = PixelLayout::BGRA;
        return decodeAny(bytes, size, b, minW, minH);
    }
    switch (detectImageType(bytes, size)) {
        case ImageType::Jpeg:
            return decodeJpeg(bytes, size, o, minW, minH);
        case ImageType::Heic:
            return decodeHeic(bytes, size, o, minW, minH);
        default:
            return std::nullopt;
    }
}

}  // namespace

std::optional<Image> decodeImage(const std::uint8_t* bytes, std::size_t size, const DecodeOptions& options) {
    if (!bytes || size == 0) return std::nullopt;
    return decodeAny(bytes, size, options, 0, 0);
}

std::optional<Image> decodeImage(const std::filesystem::path& file, const DecodeOptions& options) {
    auto bytes = files::readAll(file, detail::kMaxPhotoFileBytes);
    if (!bytes || bytes->empty()) return std::nullopt;
    return decodeAny(bytes->data(), bytes->size(), options, 0, 0);
}

std::optional<Image> decodeImageScaled(const std::filesystem::path& file, int maxWidth, int maxHeight,
                                       const DecodeOptions& options) {
    if (maxWidth <= 0 || maxHeight <= 0) return decodeImage(file, options);
    auto bytes = files::readAll(file, detail::kMaxPhotoFileBytes);
    if (!bytes || bytes->empty()) return std::nullopt;
    return decodeAny(bytes->data(), bytes->size(), options, maxWidth, maxHeight);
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
