/*
 * Inspects leading bytes and segment headers to tell image types apart and to locate sizes, Exif
 * data and the scan without decoding pixels. scanJpeg and heifExifTiffRange return positions in
 * the caller's buffer and copy nothing, and give nullopt for input that does not fit. Two further
 * helpers start libheif once and cap the image size of a context.
 */
#include "platform/imageio/Internal.h"

#include <libheif/heif.h>

#include <cstring>
#include <mutex>

#include "platform/imageio/Image.h"

namespace platform::imageio {

ImageType detectImageType(const std::uint8_t* p, std::size_t size) {
    if (!p) return ImageType::Unknown;
    if (size >= 3 && p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF) return ImageType::Jpeg;
    // The box size fills the first four bytes, then come "ftyp" and the main brand, hence 12
    // bytes. Only that brand is compared.
    if (size >= 12 && std::memcmp(p + 4, "ftyp", 4) == 0) {
        static const char* brands[] = {"heic", "heix", "heim", "heis", "hevc", "hevx", "mif1", "msf1"};
        for (const char* b : brands)
            if (std::memcmp(p + 8, b, 4) == 0) return ImageType::Heic;
    }
    return ImageType::Unknown;
}

namespace detail {

// Succeeds only on reaching a start of scan after a frame header gave a size above zero.
std::optional<JpegLayout> scanJpeg(const std::uint8_t* p, std::size_t size) {
    if (!p || size < 4 || p[0] != 0xFF || p[1] != 0xD8) return std::nullopt;
    JpegLayout l;
    std::size_t i = 2;
    bool first = true;
    while (i + 4 <= size) {
        if (p[i] != 0xFF) return std::nullopt;
        std::uint8_t m = p[i + 1];
        if (m == 0xFF) {  // fill byte
            ++i;
            continue;
        }
        if (m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {  // markers without a length
            i += 2;
            continue;
        }
        if (m == 0xD9) return std::nullopt;  // end of image before any scan
        // The length counts its own two bytes but not the marker, so a length of 16 puts the next
        // marker at i + 18.
        std::size_t len = (static_cast<std::size_t>(p[i + 2]) << 8) | p[i + 3];
        if (len < 2 || i + 2 + len > size) return std::nullopt;
        const std::uint8_t* seg = p + i + 4;
        std::size_t segLen = len - 2;
        if (m == 0xDA) {
            if (l.width <= 0 || l.height <= 0) return std::nullopt;
            l.scanOffset = i;
            return l;
        }
        if (m == 0xE0 && first) l.afterApp0 = i + 2 + len;
        if (m == 0xE1 && l.exifTiffSize == 0 && segLen > 6 && std::memcmp(seg, "Exif\0\0", 6) == 0) {
            l.exifTiffOffset = i + 4 + 6;
            l.exifTiffSize = segLen - 6;
        }
        // The three excluded markers lie in the range but are no frame headers.
        bool sof = (m >= 0xC0 && m <= 0xCF) && m != 0xC4 && m != 0xC8 && m != 0xCC;
        if (sof && segLen >= 5 && l.width == 0) {
            // seg[0] is the sample precision; the height comes before the width.
            l.height = (seg[1] << 8) | seg[2];
            l.width = (seg[3] << 8) | seg[4];
        }
        first = false;
        i += 2 + len;
    }
    return std::nullopt;
}

std::optional<std::pair<std::size_t, std::size_t>> heifExifTiffRange(const std::uint8_t* item,
                                                                     std::size_t size) {
    if (!item || size < 4) return std::nullopt;
    // The offset counts from the byte after itself: 6 puts the start at 10.
    std::size_t off = (static_cast<std::size_t>(item[0]) << 24) | (static_cast<std::size_t>(item[1]) << 16) |
                      (static_cast<std::size_t>(item[2]) << 8) | item[3];
    if (off > size - 4) return std::nullopt;
    std::size_t start = 4 + off;
    // Some writers leave the "Exif\0\0" identifier in front of the TIFF header with offset 0.
    if (size - start >= 6 && std::memcmp(item + start, "Exif\0\0", 6) == 0) start += 6;
    if (size - start < 8) return std::nullopt;
    return std::make_pair(start, size - start);
}

void initHeif() {
    static std::once_flag once;
    // Callers arriving together wait until the one call has finished.
    std::call_once(once, [] { heif_init(nullptr); });
}

void limitHeifContext(heif_context* ctx) {
    if (!ctx) return;
    heif_context_set_maximum_image_size_limit(ctx, kMaxHeifSide);
}

}  // namespace detail
}  // namespace platform::imageio
