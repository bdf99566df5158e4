#include "platform/imageio/HeicStaged.h"

#include <libheif/heif.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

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

}  // namespace

struct StagedHeic::Impl {
    heif_context* ctx = nullptr;
    heif_image_handle* handle = nullptr;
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
    heif_encoder* enc = nullptr;
    heif_image* img = nullptr;
    heif_encoding_options* opts = nullptr;
    auto cleanup = [&] {
        if (opts) heif_encoding_options_free(opts);
        if (img) heif_image_release(img);
        if (enc) heif_encoder_release(enc);
    };
    bool ok = !failed(heif_context_get_encoder_for_format(impl->ctx, heif_compression_HEVC, &enc), "encoder");
    if (ok) {
        const double q = std::isfinite(options.quality) ? options.quality : 0.85;
        heif_encoder_set_lossy_quality(enc, std::clamp(static_cast<int>(std::lround(q * 100.0)), 1, 100));
        if (!options.heicPreset.empty())
            heif_encoder_set_parameter_string(enc, "preset", options.heicPreset.c_str());
        ok = !failed(heif_image_create(image.width, image.height, heif_colorspace_RGB,
                                       heif_chroma_interleaved_RGB, &img),
                     "image") &&
             !failed(heif_image_add_plane(img, heif_channel_interleaved, image.width, image.height, 8),
                     "plane");
    }
    if (ok) {
        int stride = 0;
        std::uint8_t* dst = heif_image_get_plane(img, heif_channel_interleaved, &stride);
        ok = dst != nullptr;
        const std::size_t srcRow = image.rowBytes();
        for (int y = 0; ok && y < image.height; ++y) {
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
    }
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
        std::max(image.width, image.height) > options.heicThumbnailMaxSide) {
        // A photo without its thumbnail is still a good photo.
        heif_image_handle* thumb = nullptr;
        failed(heif_context_encode_thumbnail(impl->ctx, img, impl->handle, enc, opts,
                                             options.heicThumbnailMaxSide, &thumb),
               "thumbnail");
        if (thumb) heif_image_handle_release(thumb);
    }
    cleanup();
    if (!ok) return std::nullopt;
    StagedHeic s;
    s.impl_ = std::move(impl);
    return s;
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
    return out;
}

}  // namespace platform::imageio
