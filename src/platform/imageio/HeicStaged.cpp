#include "platform/imageio/HeicStaged.h"

#include <libheif/heif.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/Log.h"
#include "platform/imageio/ExifTiff.h"
#include "platform/imageio/Internal.h"

namespace platform::imageio {
namespace {

bool failed(const heif_error& e, const char* what) {
    if (e.code == heif_error_Ok) return false;
    VD_LOG(platform::log::kLogImageIO, Error, "HEIC %s failed: %s", what, e.message ? e.message : "");
    return true;
}

heif_error writeToData(heif_context*, const void* data, size_t size, void* userdata) {
    auto* out = static_cast<Data*>(userdata);
    const auto* p = static_cast<const std::uint8_t*>(data);
    out->insert(out->end(), p, p + size);
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

// Runs body(begin, end) over [0, count) split into `threads` contiguous
// bands, on the calling thread and threads - 1 helpers.
template <typename F>
void parallelBands(int count, int threads, F body) {
    threads = std::clamp(threads, 1, std::max(1, count));
    if (threads == 1) {
        body(0, count);
        return;
    }
    std::vector<std::thread> helpers;
    helpers.reserve(static_cast<std::size_t>(threads - 1));
    auto band = [&](int i) { return static_cast<int>(static_cast<long long>(count) * i / threads); };
    for (int i = 1; i < threads; ++i) helpers.emplace_back([&, i] { body(band(i), band(i + 1)); });
    body(0, band(1));
    for (auto& t : helpers) t.join();
}

// The three planes of a YCbCr 4:2:0 heif_image.
struct Planes {
    std::uint8_t* y = nullptr;
    std::uint8_t* cb = nullptr;
    std::uint8_t* cr = nullptr;
    int yStride = 0, cbStride = 0, crStride = 0;
};

heif_image* createYcbcr420(int w, int h, Planes& p) {
    heif_image* img = nullptr;
    if (failed(heif_image_create(w, h, heif_colorspace_YCbCr, heif_chroma_420, &img), "image")) return nullptr;
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    if (failed(heif_image_add_plane(img, heif_channel_Y, w, h, 8), "plane") ||
        failed(heif_image_add_plane(img, heif_channel_Cb, cw, ch, 8), "plane") ||
        failed(heif_image_add_plane(img, heif_channel_Cr, cw, ch, 8), "plane")) {
        heif_image_release(img);
        return nullptr;
    }
    p.y = heif_image_get_plane(img, heif_channel_Y, &p.yStride);
    p.cb = heif_image_get_plane(img, heif_channel_Cb, &p.cbStride);
    p.cr = heif_image_get_plane(img, heif_channel_Cr, &p.crStride);
    if (!p.y || !p.cb || !p.cr) {
        heif_image_release(img);
        return nullptr;
    }
    // The colour description libheif gives RGB input of its own: BT.601
    // matrix, full range, primaries and transfer unspecified. The HEVC
    // stream's VUI says the same, so readers convert back exactly as before.
    heif_color_profile_nclx* nclx = heif_nclx_color_profile_alloc();
    if (nclx) {
        nclx->color_primaries = heif_color_primaries_unspecified;
        nclx->transfer_characteristics = heif_transfer_characteristic_unspecified;
        nclx->matrix_coefficients = heif_matrix_coefficients_ITU_R_BT_601_6;
        nclx->full_range_flag = 1;
        failed(heif_image_set_nclx_color_profile(img, nclx), "colour description");
        heif_nclx_color_profile_free(nclx);
    }
    return img;
}

// Full-range BT.601 in 16-bit fixed point (each row of coefficients sums to 65536 or 0).
constexpr int kYr = 19595, kYg = 38470, kYb = 7471;
constexpr int kCbR = -11059, kCbG = -21709, kCbB = 32768;
constexpr int kCrR = 32768, kCrG = -27439, kCrB = -5329;

std::uint8_t clamp8(int v) {
    return static_cast<std::uint8_t>(std::clamp(v, 0, 255));
}

// Rows [2 * pairFrom, 2 * pairTo) of the image into the planes: luma per
// pixel, chroma from the mean of each 2 x 2 block (the last row and column
// repeated for odd sizes).
void convertRows(const ImageView& im, const Planes& p, int pairFrom, int pairTo) {
    const int bpp = bytesPerPixel(im.layout);
    const int ri = im.layout == PixelLayout::RGB ? 0 : 2, bi = im.layout == PixelLayout::RGB ? 2 : 0;
    const std::size_t row = im.rowBytes();
    const int w = im.width;
    for (int cy = pairFrom; cy < pairTo; ++cy) {
        const int y0 = 2 * cy, y1 = std::min(y0 + 1, im.height - 1);
        const std::uint8_t* s0 = im.pixels + static_cast<std::size_t>(y0) * row;
        const std::uint8_t* s1 = im.pixels + static_cast<std::size_t>(y1) * row;
        std::uint8_t* l0 = p.y + static_cast<std::size_t>(y0) * p.yStride;
        std::uint8_t* l1 = p.y + static_cast<std::size_t>(y1) * p.yStride;  // rewritten alike for an odd last row
        std::uint8_t* cb = p.cb + static_cast<std::size_t>(cy) * p.cbStride;
        std::uint8_t* cr = p.cr + static_cast<std::size_t>(cy) * p.crStride;
        for (int x = 0; x < w; x += 2) {
            const int x1 = std::min(x + 1, w - 1);
            const std::uint8_t* a = s0 + x * bpp;
            const std::uint8_t* b = s0 + x1 * bpp;
            const std::uint8_t* c = s1 + x * bpp;
            const std::uint8_t* d = s1 + x1 * bpp;
            const int ar = a[ri], ag = a[1], ab = a[bi];
            const int br = b[ri], bg = b[1], bb = b[bi];
            const int cR = c[ri], cg = c[1], cb_ = c[bi];
            const int dr = d[ri], dg = d[1], db = d[bi];
            l0[x] = static_cast<std::uint8_t>((kYr * ar + kYg * ag + kYb * ab + 32768) >> 16);
            l0[x1] = static_cast<std::uint8_t>((kYr * br + kYg * bg + kYb * bb + 32768) >> 16);
            l1[x] = static_cast<std::uint8_t>((kYr * cR + kYg * cg + kYb * cb_ + 32768) >> 16);
            l1[x1] = static_cast<std::uint8_t>((kYr * dr + kYg * dg + kYb * db + 32768) >> 16);
            const int r = ar + br + cR + dr, g = ag + bg + cg + dg, bl = ab + bb + cb_ + db;
            cb[x / 2] = clamp8((kCbR * r + kCbG * g + kCbB * bl + (128 << 18) + (1 << 17)) >> 18);
            cr[x / 2] = clamp8((kCrR * r + kCrG * g + kCrB * bl + (128 << 18) + (1 << 17)) >> 18);
        }
    }
}

// One plane scaled down to dw x dh, each output sample the mean of the source
// samples its area covers (bounds rounded down, at least one sample).
void scalePlane(const std::uint8_t* src, int sw, int sh, int sStride, std::uint8_t* dst, int dw, int dh,
                int dStride, int rowFrom, int rowTo) {
    std::vector<int> xs(static_cast<std::size_t>(dw) + 1);
    for (int x = 0; x <= dw; ++x) xs[static_cast<std::size_t>(x)] = static_cast<int>(static_cast<long long>(x) * sw / dw);
    std::vector<std::uint32_t> sums(static_cast<std::size_t>(dw));
    for (int y = rowFrom; y < rowTo; ++y) {
        const int sy0 = static_cast<int>(static_cast<long long>(y) * sh / dh);
        const int sy1 = std::max(sy0 + 1, static_cast<int>(static_cast<long long>(y + 1) * sh / dh));
        std::fill(sums.begin(), sums.end(), 0u);
        for (int sy = sy0; sy < sy1; ++sy) {
            const std::uint8_t* s = src + static_cast<std::size_t>(sy) * sStride;
            for (int x = 0; x < dw; ++x) {
                const int a = xs[static_cast<std::size_t>(x)];
                const int b = std::max(a + 1, xs[static_cast<std::size_t>(x) + 1]);
                std::uint32_t v = 0;
                for (int sx = a; sx < b; ++sx) v += s[sx];
                sums[static_cast<std::size_t>(x)] += v;
            }
        }
        std::uint8_t* d = dst + static_cast<std::size_t>(y) * dStride;
        for (int x = 0; x < dw; ++x) {
            const int a = xs[static_cast<std::size_t>(x)];
            const std::uint32_t n =
                static_cast<std::uint32_t>((std::max(a + 1, xs[static_cast<std::size_t>(x) + 1]) - a) * (sy1 - sy0));
            d[x] = static_cast<std::uint8_t>((sums[static_cast<std::size_t>(x)] + n / 2) / n);
        }
    }
}

// An HEVC encoder of the context with the photo's quality, speed preset and
// threads. SAO stays on whatever the preset says: x265 makes its SAO buffers
// for every picture but frees them only when SAO is on, so each photo
// encoded without it keeps about 50 bytes per thousand pixels (0.6 MB a
// 12 Mpx photo, 20 MB a 30-photo run) until the process ends.
heif_encoder* photoEncoder(heif_context* ctx, int quality, const std::string& preset, int threads) {
    heif_encoder* enc = nullptr;
    if (failed(heif_context_get_encoder_for_format(ctx, heif_compression_HEVC, &enc), "encoder")) return nullptr;
    heif_encoder_set_lossy_quality(enc, quality);
    if (!preset.empty()) heif_encoder_set_parameter_string(enc, "preset", preset.c_str());
    failed(heif_encoder_set_parameter_string(enc, "x265:sao", "1"), "SAO setting");
    if (threads > 0)
        failed(heif_encoder_set_parameter_string(enc, "x265:pools", std::to_string(threads).c_str()),
               "thread setting");
    return enc;
}

// The thumbnail size libheif gives a photo for a bounding square of `box`:
// the longer side `box`, the other in proportion (rounded down), both even.
std::pair<int, int> thumbnailSize(int w, int h, int box) {
    int tw, th;
    if (w > h) {
        tw = box;
        th = static_cast<int>(static_cast<long long>(h) * box / w);
    } else {
        th = box;
        tw = static_cast<int>(static_cast<long long>(w) * box / h);
    }
    return {std::max(2, tw & ~1), std::max(2, th & ~1)};
}

// Encodes the photo's thumbnail, at most `maxSide` on its longer side, into
// the context and marks it as the thumbnail of `photo`. It is scaled from the
// photo's converted planes; like the photo it is HEVC, so that every HEIC
// reader shows it. A photo without its thumbnail is still a good photo.
// Returns the thumbnail's image (nullptr when none could be made), which the
// caller releases with the photo's.
heif_image* addThumbnail(heif_context* ctx, heif_image_handle* photo, heif_encoder* enc,
                         const heif_encoding_options* opts, const ImageView& image, const Planes& planes,
                         int maxSide, int threads) {
    // Plain names, not a structured binding: the workers' lambdas capture them.
    const std::pair<int, int> size = thumbnailSize(image.width, image.height, maxSide);
    const int tw = size.first, th = size.second;
    Planes t;
    heif_image* thumbImg = createYcbcr420(tw, th, t);
    if (!thumbImg) return nullptr;
    const int cw = (image.width + 1) / 2, ch = (image.height + 1) / 2;
    // Bands of chroma rows (tw and th are even): luma rows 2 * from .. 2 * to.
    parallelBands(th / 2, std::max(1, threads), [&](int from, int to) {
        scalePlane(planes.y, image.width, image.height, planes.yStride, t.y, tw, th, t.yStride, 2 * from, 2 * to);
        scalePlane(planes.cb, cw, ch, planes.cbStride, t.cb, tw / 2, th / 2, t.cbStride, from, to);
        scalePlane(planes.cr, cw, ch, planes.crStride, t.cr, tw / 2, th / 2, t.crStride, from, to);
    });
    heif_image_handle* thumb = nullptr;
    // heif_context_assign_thumbnail() hands its two images on to the
    // context the other way round (in every libheif release so far):
    // the thumbnail goes first, so that the file's "thmb" reference
    // points from the thumbnail to the photo as libheif's own
    // thumbnails do.
    if (!failed(heif_context_encode_image(ctx, thumbImg, enc, opts, &thumb), "thumbnail"))
        failed(heif_context_assign_thumbnail(ctx, thumb, photo), "thumbnail");
    if (thumb) heif_image_handle_release(thumb);
    return thumbImg;
}

}  // namespace

struct StagedHeic::Impl {
    heif_context* ctx = nullptr;
    heif_image_handle* handle = nullptr;
    // The encoder settings of the photo, for its auxiliary images.
    int quality = 0;  // set from the options when the photo is encoded
    std::string preset;
    int threads = 0;
    std::vector<AuxiliaryItem> auxiliary;
    ~Impl() {
        if (handle) heif_image_handle_release(handle);
        if (ctx) heif_context_free(ctx);
    }
};

StagedHeic::StagedHeic() = default;
StagedHeic::~StagedHeic() = default;
StagedHeic::StagedHeic(StagedHeic&&) noexcept = default;
StagedHeic& StagedHeic::operator=(StagedHeic&&) noexcept = default;

std::optional<StagedHeic> StagedHeic::encodePixels(const ImageView& image, const EncodeOptions& options) {
    if (!image.pixels || image.width <= 0 || image.height <= 0 || image.width > 65500 ||
        image.height > 65500 ||
        image.rowBytes() < static_cast<std::size_t>(image.width) * bytesPerPixel(image.layout)) {
        VD_LOG(platform::log::kLogImageIO, Error, "invalid image for HEIC encoding");
        return std::nullopt;
    }
    detail::initHeif();
    auto impl = std::make_unique<Impl>();
    impl->ctx = heif_context_alloc();
    if (!impl->ctx) return std::nullopt;
    const int threads = std::max(0, options.threads);
    heif_encoder* enc = nullptr;
    heif_image* img = nullptr;
    heif_image* thumbImg = nullptr;
    heif_encoding_options* opts = nullptr;
    auto cleanup = [&] {
        if (opts) heif_encoding_options_free(opts);
        if (thumbImg) heif_image_release(thumbImg);
        if (img) heif_image_release(img);
        if (enc) heif_encoder_release(enc);
    };
    {
        const double q = std::isfinite(options.quality) ? options.quality : EncodeOptions{}.quality;
        impl->quality = std::clamp(static_cast<int>(std::lround(q * 100.0)), 1, 100);
        impl->preset = options.heicPreset;
        impl->threads = threads;
    }
    enc = photoEncoder(impl->ctx, impl->quality, impl->preset, threads);
    bool ok = enc != nullptr;
    // The pixels become YCbCr 4:2:0 here, on the encoding's threads, so that
    // libheif hands the planes to x265 without converting them itself.
    Planes planes;
    if (ok) {
        img = createYcbcr420(image.width, image.height, planes);
        ok = img != nullptr;
    }
    if (ok)
        parallelBands((image.height + 1) / 2, std::max(1, threads),
                      [&](int from, int to) { convertRows(image, planes, from, to); });
    if (ok && !options.iccProfile.empty())
        ok = !failed(heif_image_set_raw_color_profile(img, "prof", options.iccProfile.data(),
                                                      options.iccProfile.size()),
                     "colour profile");
    if (ok) {
        opts = heif_encoding_options_alloc();
        if (opts && opts->version >= 5 && options.orientation >= 1 && options.orientation <= 8)
            opts->image_orientation = static_cast<heif_orientation>(options.orientation);
        ok = !failed(heif_context_encode_image(impl->ctx, img, enc, opts, &impl->handle), "encoding");
    }
    if (ok && options.heicThumbnailMaxSide > 0 &&
        std::max(image.width, image.height) > options.heicThumbnailMaxSide)
        thumbImg = addThumbnail(impl->ctx, impl->handle, enc, opts, image, planes, options.heicThumbnailMaxSide,
                                threads);
    cleanup();
    if (!ok) return std::nullopt;
    StagedHeic s;
    s.impl_ = std::move(impl);
    return s;
}

int StagedHeic::addAuxiliaryImages(const MatteImage* matte, const DisparityImage* disparity) {
    if (!impl_ || !impl_->ctx || !impl_->handle) return 0;
    Impl& im = *impl_;
    heif_encoder* enc = photoEncoder(im.ctx, im.quality, im.preset, im.threads);
    if (!enc) return 0;
    // One grey image into the context; its item, or 0.
    // libheif hands out no item IDs: the new image is the top-level image
    // that was not there before.
    auto topLevel = [&] {
        std::vector<heif_item_id> ids(
            static_cast<std::size_t>(std::max(0, heif_context_get_number_of_top_level_images(im.ctx))));
        ids.resize(
            static_cast<std::size_t>(std::max(0, heif_context_get_list_of_top_level_image_IDs(
                                                     im.ctx, ids.data(), static_cast<int>(ids.size())))));
        return ids;
    };
    heif_image_handle* lastHandle = nullptr;
    auto encodeGrey = [&](const std::uint8_t* grey, int w, int h) -> heif_item_id {
        heif_image* img = nullptr;
        if (failed(heif_image_create(w, h, heif_colorspace_monochrome, heif_chroma_monochrome, &img),
                   "image"))
            return 0;
        heif_item_id id = 0;
        int stride = 0;
        std::uint8_t* plane = nullptr;
        if (!failed(heif_image_add_plane(img, heif_channel_Y, w, h, 8), "plane"))
            plane = heif_image_get_plane(img, heif_channel_Y, &stride);
        if (plane) {
            for (int y = 0; y < h; ++y)
                std::memcpy(plane + static_cast<std::size_t>(y) * stride,
                            grey + static_cast<std::size_t>(y) * w, static_cast<std::size_t>(w));
            const std::vector<heif_item_id> before = topLevel();
            if (lastHandle) heif_image_handle_release(lastHandle);
            lastHandle = nullptr;
            if (!failed(heif_context_encode_image(im.ctx, img, enc, nullptr, &lastHandle),
                        "auxiliary image")) {
                for (heif_item_id x : topLevel())
                    if (std::find(before.begin(), before.end(), x) == before.end()) id = x;
            }
        }
        heif_image_release(img);
        return id;
    };
    auto fits = [](int w, int h, std::size_t have) {
        return embeddableAuxiliarySize(w, h) &&
               have >= static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    };
    int added = 0;
    if (matte) {
        if (!fits(matte->width, matte->height, matte->grey.size())) {
            VD_LOG(platform::log::kLogImageIO, Warning, "a %d x %d matte is not embedded", matte->width,
                   matte->height);
        } else if (heif_item_id id = encodeGrey(matte->grey.data(), matte->width, matte->height)) {
            im.auxiliary.push_back({id, kPortraitEffectsMatteUrn});
            ++added;
        }
    }
    if (disparity) {
        if (!fits(disparity->width, disparity->height, disparity->half.size())) {
            VD_LOG(platform::log::kLogImageIO, Warning, "a %d x %d disparity map is not embedded",
                   disparity->width, disparity->height);
        } else {
            const ScaledDisparity scaled = scaleDisparity(*disparity);
            if (heif_item_id id = encodeGrey(scaled.grey.data(), disparity->width, disparity->height)) {
                const std::string xmp = disparityXmp(scaled.minimum, scaled.maximum);
                failed(heif_context_add_XMP_metadata(im.ctx, lastHandle, xmp.data(),
                                                     static_cast<int>(xmp.size())),
                       "disparity range");
                im.auxiliary.push_back({id, kDisparityUrn});
                ++added;
            }
        }
    }
    if (lastHandle) heif_image_handle_release(lastHandle);
    heif_encoder_release(enc);
    return added;
}

std::optional<Data> StagedHeic::finish(const Dict& exif, const Dict& tiff, int orientation) {
    if (auto block = detail::buildExifBlock(exif, tiff, orientation)) return finishWithExifBlock(*block);
    VD_LOG(platform::log::kLogImageIO, Warning,
           "the photo's EXIF metadata could not be built; written without it");
    return finishWithExifBlock({});
}

std::optional<Data> StagedHeic::finishWithExifBlock(const Data& block) {
    if (!impl_ || !impl_->ctx || !impl_->handle) return std::nullopt;
    const std::unique_ptr<Impl> impl = std::move(impl_);
    if (!block.empty() && failed(heif_context_add_exif_metadata(impl->ctx, impl->handle, block.data(),
                                                                static_cast<int>(block.size())),
                                 "Exif item"))
        return std::nullopt;
    Data out;
    heif_writer writer{};
    writer.writer_api_version = 1;
    writer.write = writeToData;
    if (failed(heif_context_write(impl->ctx, &writer, &out), "writing")) return std::nullopt;
    if (impl->auxiliary.empty()) return out;
    // libheif writes the maps as images of their own; they become the
    // primary image's auxiliary images here.
    // A photo is never lost for its maps: should the pass refuse the file,
    // it is kept as written, the maps as images of their own beside the
    // primary one.
    if (auto attached = attachAuxiliaryItems(out, impl->auxiliary)) return attached;
    VD_LOG(platform::log::kLogImageIO, Error, "the photo's auxiliary images could not be attached");
    return out;
}

}  // namespace platform::imageio
