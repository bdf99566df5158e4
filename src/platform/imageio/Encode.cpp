/*
 * Turns pixel views into complete JPEG or HEIC files with their metadata. Both encoders check the
 * view, build the EXIF block, and only then compress, so that bad metadata costs no encoding time.
 * For JPEG the compressed stream stays in a StagedJpeg, which owns TurboJPEG's buffer, and file()
 * splices the EXIF and ICC segments into a copy of it; HEIC leaves both stages to StagedHeic.
 * Whether HEIC can be written is answered by libheif unless an atomic override is set.
 */
#include "platform/imageio/Encode.h"

#include <libheif/heif.h>
#include <turbojpeg.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <utility>

#include "platform/foundation/Log.h"
#include "platform/imageio/ExifTiff.h"
#include "platform/imageio/HeicStaged.h"
#include "platform/imageio/Internal.h"
#include "platform/imageio/JpegSegments.h"

namespace platform::imageio {
namespace {

constexpr std::size_t kMaxIccChunk = 65519;  // 65535 - 2 (length) - 12 (identifier) - 2 (chunk bytes)

// Rows may be padded but not shorter than their pixels: 100 BGRA pixels need at least 400 bytes a
// row.
bool validView(const ImageView& v) {
    if (!v.pixels || v.width <= 0 || v.height <= 0 || v.width > 65500 || v.height > 65500) return false;
    return v.rowBytes() >= static_cast<std::size_t>(v.width) * bytesPerPixel(v.layout);
}

// Maps 0.0 .. 1.0 to TurboJPEG's 1 .. 100: 0.85 gives 85, 0 gives 1 and 1.2 gives 100. NaN and
// infinity take the default quality, since rounding them to an integer has no defined result.
int percentQuality(double q) {
    if (!std::isfinite(q)) q = EncodeOptions{}.quality;
    return std::clamp(static_cast<int>(std::lround(q * 100.0)), 1, 100);
}

// The length counts its own two bytes but not the marker: a 6-byte identifier and 100 bytes of
// data give 108, written 00 6C. Callers must keep it within 65535, because only 16 bits are
// stored.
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
    if (!tiff) VD_LOG(platform::log::kLogImageIO, Warning, "the photo's EXIF metadata could not be built");
    return tiff;
}

}  // namespace

StagedJpeg::StagedJpeg() = default;
StagedJpeg::~StagedJpeg() {
    if (jpeg_) tjFree(jpeg_);
}
// The source is left with a null buffer, so its destructor frees nothing and its file() returns
// nullopt.
StagedJpeg::StagedJpeg(StagedJpeg&& o) noexcept
    : jpeg_(std::exchange(o.jpeg_, nullptr)), size_(std::exchange(o.size_, 0)), insertAt_(o.insertAt_) {}
StagedJpeg& StagedJpeg::operator=(StagedJpeg&& o) noexcept {
    if (this != &o) {
        if (jpeg_) tjFree(jpeg_);
        jpeg_ = std::exchange(o.jpeg_, nullptr);
        size_ = std::exchange(o.size_, 0);
        insertAt_ = o.insertAt_;
    }
    return *this;
}

std::optional<StagedJpeg> StagedJpeg::encodePixels(const ImageView& image, const EncodeOptions& options) {
    if (!validView(image)) {
        VD_LOG(platform::log::kLogImageIO, Error, "invalid image for JPEG encoding");
        return std::nullopt;
    }
    tjhandle tj = tjInitCompress();
    if (!tj) return std::nullopt;
    // Starting from null makes TurboJPEG allocate the output itself, which is why it is released
    // with tjFree().
    unsigned char* jpeg = nullptr;
    unsigned long jpegSize = 0;
    int pf = image.layout == PixelLayout::RGB ? TJPF_RGB
                                              : (image.layout == PixelLayout::BGRX ? TJPF_BGRX : TJPF_BGRA);
    int rc = tjCompress2(tj, image.pixels, image.width, static_cast<int>(image.rowBytes()), image.height, pf,
                         &jpeg, &jpegSize, TJSAMP_420, percentQuality(options.quality), TJFLAG_ACCURATEDCT);
    std::optional<StagedJpeg> result;
    if (rc == 0 && jpeg && jpegSize > 4) {
        StagedJpeg s;
        s.jpeg_ = std::exchange(jpeg, nullptr);
        s.size_ = jpegSize;
        auto layout = detail::scanJpeg(s.jpeg_, s.size_);
        // Without a readable layout the segments go right after the two-byte SOI marker.
        s.insertAt_ = layout ? layout->afterApp0 : 2;
        result = std::move(s);
    } else {
        VD_LOG(platform::log::kLogImageIO, Error, "JPEG encoding failed: %s", tjGetErrorStr2(tj));
    }
    // Null once the result has taken the buffer over; this frees what a failed encode may have
    // left.
    if (jpeg) tjFree(jpeg);
    tjDestroy(tj);
    return result;
}

int StagedJpeg::iccSegments() const {
    return jpeg_ ? countSingleChunkIccSegments(jpeg_, size_) : 0;
}

std::optional<Data> StagedJpeg::file(const Data& tiff, const Data& icc) const {
    if (!jpeg_) return std::nullopt;
    // The segment length covers 2 length bytes and the 6-byte identifier, which leaves 65527 bytes
    // for the block.
    if (tiff.size() + 6 + 2 > 65535) {
        VD_LOG(platform::log::kLogImageIO, Error, "EXIF metadata too large for a JPEG segment");
        return std::nullopt;
    }
    // Rounds up: a 100,000-byte profile makes 2 chunks, of 65519 and 34481 bytes; an empty one
    // makes none.
    std::size_t chunks = (icc.size() + kMaxIccChunk - 1) / kMaxIccChunk;
    // Chunk number and count are single bytes. A larger profile is left out and the file is still
    // made.
    if (chunks > 255) chunks = 0;
    Data out;
    // 10 is marker, length and EXIF identifier (2 + 2 + 6); 18 is marker, length and ICC head (2 +
    // 2 + 14).
    out.reserve(size_ + (tiff.empty() ? 0 : tiff.size() + 10) + (chunks ? icc.size() + 18 * chunks : 0));
    out.insert(out.end(), jpeg_, jpeg_ + insertAt_);
    static const std::uint8_t exifId[6] = {'E', 'x', 'i', 'f', 0, 0};
    if (!tiff.empty()) appendSegment(out, 0xE1, exifId, 6, tiff.data(), tiff.size());
    for (std::size_t c = 0; c < chunks; ++c) {
        std::uint8_t head[14] = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0,
                                 static_cast<std::uint8_t>(c + 1), static_cast<std::uint8_t>(chunks)};
        std::size_t off = c * kMaxIccChunk;
        std::size_t n = std::min(kMaxIccChunk, icc.size() - off);
        appendSegment(out, 0xE2, head, sizeof head, icc.data() + off, n);
    }
    out.insert(out.end(), jpeg_ + insertAt_, jpeg_ + size_);
    return out;
}

std::optional<Data> encodeJpeg(const ImageView& image, const EncodeOptions& options) {
    if (!validView(image)) {
        VD_LOG(platform::log::kLogImageIO, Error, "invalid image for JPEG encoding");
        return std::nullopt;
    }
    auto tiff = exifFor(options);
    if (!tiff) return std::nullopt;
    // file() checks this too; testing it here avoids compressing an image whose file would be
    // refused.
    if (tiff->size() + 6 + 2 > 65535) {
        VD_LOG(platform::log::kLogImageIO, Error, "EXIF metadata too large for a JPEG segment");
        return std::nullopt;
    }
    auto staged = StagedJpeg::encodePixels(image, options);
    if (!staged) return std::nullopt;
    return staged->file(*tiff, options.iccProfile);
}

// The HEVC encoding and the EXIF item are the two stages of StagedHeic; a
// photo whose EXIF block cannot be built is not encoded at all here.
std::optional<Data> encodeHeic(const ImageView& image, const EncodeOptions& options) {
    if (!validView(image)) {
        VD_LOG(platform::log::kLogImageIO, Error, "invalid image for HEIC encoding");
        return std::nullopt;
    }
    auto tiff = exifFor(options);
    if (!tiff) return std::nullopt;
    auto staged = StagedHeic::encodePixels(image, options);
    if (!staged) return std::nullopt;
    return staged->finishWithExifBlock(*tiff);
}

std::optional<Data> encode(ImageType type, const ImageView& image, const EncodeOptions& options) {
    if (type == ImageType::Jpeg) return encodeJpeg(image, options);
    if (type == ImageType::Heic) return encodeHeic(image, options);
    return std::nullopt;
}

namespace {
// -1 the real answer, else the overridden one.
std::atomic<int> heicSupportOverride{-1};
}  // namespace

bool supportsHeic() {
    // Looked at first, so that an overridden answer does not initialise libheif.
    if (const int o = heicSupportOverride.load(); o >= 0) return o != 0;
    detail::initHeif();
    return heif_have_encoder_for_format(heif_compression_HEVC) != 0;
}

void overrideHeicSupport(std::optional<bool> supported) {
    heicSupportOverride.store(supported ? (*supported ? 1 : 0) : -1);
}

}  // namespace platform::imageio
