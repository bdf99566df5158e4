#include "platform/imageio/Encode.h"

#include <libheif/heif.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "platform/imageio/ExifTiff.h"
#include "platform/imageio/Internal.h"

namespace platform::imageio {
namespace {

constexpr std::size_t kMaxIccChunk = 65519;  // 65535 - 2 (length) - 12 (identifier) - 2 (chunk bytes)

bool validView(const ImageView& v) {
    if (!v.pixels || v.width <= 0 || v.height <= 0 || v.width > 65500 || v.height > 65500) return false;
    return v.rowBytes() >= static_cast<std::size_t>(v.width) * bytesPerPixel(v.layout);
}

int percentQuality(double q) {
    if (!std::isfinite(q)) q = 0.85;
    return std::clamp(static_cast<int>(std::lround(q * 100.0)), 1, 100);
}

void appendSegment(Data& out, std::uint8_t marker, const std::uint8_t* a, std::size_t na,
                   const std::uint8_t* b, std::size_t nb) {
    std::size_t len = 2 + na + nb;
    out.push_back(0xFF);
    out.push_back(marker);
    out.push_back(static_cast<std::uint8_t>(len >> 8));
    out.push_back(static_cast<std::uint8_t>(len & 0xFF));
    out.insert(out.end(), a, a + na);
    if (nb) out.insert(out.end(), b, b + nb);
}

std::optional<Data> exifFor(const EncodeOptions& o) {
    auto tiff = detail::buildExifBlock(o.exif, o.tiff, o.orientation);
    if (!tiff) std::fprintf(stderr, "imageio: the photo's EXIF metadata could not be built\n");
    return tiff;
}

}  // namespace

std::optional<Data> encodeJpeg(const ImageView& image, const EncodeOptions& options) {
    if (!validView(image)) {
        std::fprintf(stderr, "imageio: invalid image for JPEG encoding\n");
        return std::nullopt;
    }
    auto tiff = exifFor(options);
    if (!tiff) return std::nullopt;
    if (tiff->size() + 6 + 2 > 65535) {
        std::fprintf(stderr, "imageio: EXIF metadata too large for a JPEG segment\n");
        return std::nullopt;
    }
    tjhandle tj = tjInitCompress();
    if (!tj) return std::nullopt;
    unsigned char* jpeg = nullptr;
    unsigned long jpegSize = 0;
    int pf = image.layout == PixelLayout::RGB ? TJPF_RGB
                                              : (image.layout == PixelLayout::BGRX ? TJPF_BGRX : TJPF_BGRA);
    int rc = tjCompress2(tj, image.pixels, image.width, static_cast<int>(image.rowBytes()), image.height, pf,
                         &jpeg, &jpegSize, TJSAMP_420, percentQuality(options.quality), TJFLAG_ACCURATEDCT);
    std::optional<Data> result;
    if (rc == 0 && jpeg && jpegSize > 4) {
        auto layout = detail::scanJpeg(jpeg, jpegSize);
        std::size_t insertAt = layout ? layout->afterApp0 : 2;
        Data out;
        out.reserve(jpegSize + tiff->size() + options.iccProfile.size() + 256);
        out.insert(out.end(), jpeg, jpeg + insertAt);
        static const std::uint8_t exifId[6] = {'E', 'x', 'i', 'f', 0, 0};
        appendSegment(out, 0xE1, exifId, 6, tiff->data(), tiff->size());
        const Data& icc = options.iccProfile;
        if (!icc.empty()) {
            std::size_t chunks = (icc.size() + kMaxIccChunk - 1) / kMaxIccChunk;
            if (chunks <= 255) {
                for (std::size_t c = 0; c < chunks; ++c) {
                    std::uint8_t head[14] = {'I',
                                             'C',
                                             'C',
                                             '_',
                                             'P',
                                             'R',
                                             'O',
                                             'F',
                                             'I',
                                             'L',
                                             'E',
                                             0,
                                             static_cast<std::uint8_t>(c + 1),
                                             static_cast<std::uint8_t>(chunks)};
                    std::size_t off = c * kMaxIccChunk;
                    std::size_t n = std::min(kMaxIccChunk, icc.size() - off);
                    appendSegment(out, 0xE2, head, sizeof head, icc.data() + off, n);
                }
            }
        }
        out.insert(out.end(), jpeg + insertAt, jpeg + jpegSize);
        result = std::move(out);
    } else {
        std::fprintf(stderr, "imageio: JPEG encoding failed: %s\n", tjGetErrorStr2(tj));
    }
    if (jpeg) tjFree(jpeg);
    tjDestroy(tj);
    return result;
}

namespace {

struct HeifContext {
    heif_context* ctx = heif_context_alloc();
    heif_encoder* enc = nullptr;
    heif_image* img = nullptr;
    heif_image_handle* handle = nullptr;
    heif_encoding_options* opts = nullptr;
    ~HeifContext() {
        if (opts) heif_encoding_options_free(opts);
        if (handle) heif_image_handle_release(handle);
        if (img) heif_image_release(img);
        if (enc) heif_encoder_release(enc);
        if (ctx) heif_context_free(ctx);
    }
};

heif_error writeToData(heif_context*, const void* data, size_t size, void* userdata) {
    auto* out = static_cast<Data*>(userdata);
    const auto* p = static_cast<const std::uint8_t*>(data);
    out->insert(out->end(), p, p + size);
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

bool failed(const heif_error& e, const char* what) {
    if (e.code == heif_error_Ok) return false;
    std::fprintf(stderr, "imageio: HEIC %s failed: %s\n", what, e.message ? e.message : "");
    return true;
}

}  // namespace

std::optional<Data> encodeHeic(const ImageView& image, const EncodeOptions& options) {
    if (!validView(image)) {
        std::fprintf(stderr, "imageio: invalid image for HEIC encoding\n");
        return std::nullopt;
    }
    detail::initHeif();
    auto tiff = exifFor(options);
    if (!tiff) return std::nullopt;
    HeifContext h;
    if (!h.ctx) return std::nullopt;
    if (failed(heif_context_get_encoder_for_format(h.ctx, heif_compression_HEVC, &h.enc), "encoder"))
        return std::nullopt;
    heif_encoder_set_lossy_quality(h.enc, percentQuality(options.quality));
    if (!options.heicPreset.empty())
        heif_encoder_set_parameter_string(h.enc, "preset", options.heicPreset.c_str());
    if (failed(heif_image_create(image.width, image.height, heif_colorspace_RGB, heif_chroma_interleaved_RGB,
                                 &h.img),
               "image"))
        return std::nullopt;
    if (failed(heif_image_add_plane(h.img, heif_channel_interleaved, image.width, image.height, 8), "plane"))
        return std::nullopt;
    int stride = 0;
    std::uint8_t* dst = heif_image_get_plane(h.img, heif_channel_interleaved, &stride);
    if (!dst) return std::nullopt;
    const std::size_t srcRow = image.rowBytes();
    for (int y = 0; y < image.height; ++y) {
        const std::uint8_t* s = image.pixels + static_cast<std::size_t>(y) * srcRow;
        std::uint8_t* d = dst + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride);
        if (image.layout == PixelLayout::RGB) {
            std::memcpy(d, s, static_cast<std::size_t>(image.width) * 3);
        } else {
            for (int x = 0; x < image.width; ++x, s += 4, d += 3) {
                d[0] = s[2];
                d[1] = s[1];
                d[2] = s[0];
            }
        }
    }
    if (!options.iccProfile.empty() &&
        failed(heif_image_set_raw_color_profile(h.img, "prof", options.iccProfile.data(),
                                                options.iccProfile.size()),
               "colour profile"))
        return std::nullopt;
    h.opts = heif_encoding_options_alloc();
    if (h.opts && h.opts->version >= 5 && options.orientation >= 1 && options.orientation <= 8)
        h.opts->image_orientation = static_cast<heif_orientation>(options.orientation);
    if (failed(heif_context_encode_image(h.ctx, h.img, h.enc, h.opts, &h.handle), "encoding"))
        return std::nullopt;
    if (failed(heif_context_add_exif_metadata(h.ctx, h.handle, tiff->data(), static_cast<int>(tiff->size())),
               "Exif item"))
        return std::nullopt;
    Data out;
    heif_writer writer{};
    writer.writer_api_version = 1;
    writer.write = writeToData;
    if (failed(heif_context_write(h.ctx, &writer, &out), "writing")) return std::nullopt;
    return out;
}

std::optional<Data> encode(ImageType type, const ImageView& image, const EncodeOptions& options) {
    if (type == ImageType::Jpeg) return encodeJpeg(image, options);
    if (type == ImageType::Heic) return encodeHeic(image, options);
    return std::nullopt;
}

bool supportsHeic() {
    detail::initHeif();
    return heif_have_encoder_for_format(heif_compression_HEVC) != 0;
}

}  // namespace platform::imageio
