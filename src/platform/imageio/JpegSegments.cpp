/*
 * Edits a JPEG as a list of marker segments, without decoding the picture. walkJpegSegments turns
 * the bytes into offsets and sizes, and the counting, inserting and replacing functions work from
 * that list. An edit builds a new buffer from the bytes before a cut point, the new segments and
 * the untouched remainder, so the input is never changed. If the walk fails, nothing is edited:
 * the count is 0 and the edits return nullopt.
 */
#include "platform/imageio/JpegSegments.h"

#include <algorithm>
#include <cstring>

#include "platform/imageio/ExifTiff.h"

namespace platform::imageio {
namespace {

constexpr std::uint8_t kIccId[12] = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0};
constexpr std::uint8_t kExifId[6] = {'E', 'x', 'i', 'f', 0, 0};

bool isApp(std::uint8_t m) {
    return m >= 0xE0 && m <= 0xEF;
}

// The size test runs first, so memcmp stays inside the segment even for a very short payload.
bool payloadStartsWith(const std::uint8_t* bytes, const JpegSegment& s, const std::uint8_t* id,
                       std::size_t n) {
    return s.size >= 4 + n && std::memcmp(bytes + s.offset + 4, id, n) == 0;
}

// The length field counts its own two bytes but not FF and the marker. A full ICC chunk gives 2 +
// 14 + 65519 = 65535, the most two bytes can hold; callers must keep to that, because the casts
// drop higher bits.
void appendSegment(Data& out, std::uint8_t marker, const std::uint8_t* head, std::size_t nh,
                   const std::uint8_t* body, std::size_t nb) {
    const std::size_t len = 2 + nh + nb;
    out.push_back(0xFF);
    out.push_back(marker);
    out.push_back(static_cast<std::uint8_t>(len >> 8));
    out.push_back(static_cast<std::uint8_t>(len & 0xFF));
    out.insert(out.end(), head, head + nh);
    out.insert(out.end(), body, body + nb);
}

}  // namespace

std::optional<std::vector<JpegSegment>> walkJpegSegments(const std::uint8_t* bytes, std::size_t size) {
    if (!bytes || size < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) return std::nullopt;
    std::vector<JpegSegment> out;
    std::size_t p = 2;
    while (p < size) {
        if (bytes[p] != 0xFF) return std::nullopt;
        // The segment's offset stays at p, the first FF, so fill bytes belong to the segment that
        // follows them and the list covers the file without gaps.
        std::size_t q = p;
        while (q < size && bytes[q] == 0xFF) ++q;  // fill bytes
        if (q >= size) return std::nullopt;
        const std::uint8_t m = bytes[q];
        if (m == 0xD9 || m == 0xD8) return std::nullopt;  // EOI or a second SOI before any scan
        if ((m >= 0xD0 && m <= 0xD7) || m == 0x01) {      // markers without a length
            out.push_back({m, p, q + 1 - p});
            p = q + 1;
            continue;
        }
        // Both length bytes, at q + 1 and q + 2, must exist before they are read.
        if (q + 3 > size) return std::nullopt;
        const std::size_t len = (static_cast<std::size_t>(bytes[q + 1]) << 8) | bytes[q + 2];
        // A length below 2 would not even cover its own field. With q = 3 and a length of 16, the
        // segment starting at 2 has size 18 and the next one starts at 20.
        if (len < 2 || q + 1 + len > size) return std::nullopt;
        out.push_back({m, p, q + 1 + len - p});
        if (m == 0xDA) return out;
        p = q + 1 + len;
    }
    return std::nullopt;
}

int countSingleChunkIccSegments(const std::uint8_t* bytes, std::size_t size) {
    auto segs = walkJpegSegments(bytes, size);
    if (!segs) return 0;
    int n = 0;
    for (const auto& s : *segs) {
        // 18 bytes are the 4 of marker and length, the 12 of the identifier and the 2 of chunk
        // number and chunk count, which are read next at 16 and 17.
        if (s.marker != 0xE2 || !payloadStartsWith(bytes, s, kIccId, sizeof kIccId) || s.size < 18) continue;
        if (bytes[s.offset + 16] == 1 && bytes[s.offset + 17] == 1) ++n;
    }
    return n;
}

std::optional<Data> insertIccProfile(const std::uint8_t* bytes, std::size_t size, const Data& profile) {
    if (profile.empty()) return std::nullopt;
    // Rounds up: 65,519 bytes need one chunk, 65,520 need two.
    const std::size_t chunks = (profile.size() + kMaxIccBytesPerSegment - 1) / kMaxIccBytesPerSegment;
    // Chunk number and count are stored in one byte each.
    if (chunks > 255) return std::nullopt;
    auto segs = walkJpegSegments(bytes, size);
    if (!segs) return std::nullopt;
    // After the leading APPn segments, before the tables, frame header and scan.
    std::size_t at = 2;
    for (const auto& s : *segs) {
        if (!isApp(s.marker)) break;
        at = s.offset + s.size;
    }
    Data out;
    // Each chunk adds 18 bytes around its data: 4 for marker and length, 14 for the head.
    out.reserve(size + profile.size() + 18 * chunks);
    out.insert(out.end(), bytes, bytes + at);
    for (std::size_t c = 0; c < chunks; ++c) {
        std::uint8_t head[14];
        std::memcpy(head, kIccId, sizeof kIccId);
        // Chunk numbers start at 1, not 0.
        head[12] = static_cast<std::uint8_t>(c + 1);
        head[13] = static_cast<std::uint8_t>(chunks);
        const std::size_t off = c * kMaxIccBytesPerSegment;
        const std::size_t n = std::min(kMaxIccBytesPerSegment, profile.size() - off);
        appendSegment(out, 0xE2, head, sizeof head, profile.data() + off, n);
    }
    out.insert(out.end(), bytes + at, bytes + size);
    return out;
}

std::optional<Data> replaceExifSegment(const std::uint8_t* bytes, std::size_t size, const Data& tiff) {
    if (tiff.size() + 2 + sizeof kExifId > 65535) return std::nullopt;
    auto segs = walkJpegSegments(bytes, size);
    if (!segs) return std::nullopt;
    // Equal values mean that there is no old segment to cut out.
    std::size_t cutFrom = 0, cutTo = 0;
    std::size_t insertAt = 2;
    if (!segs->empty() && (*segs)[0].marker == 0xE0) insertAt = (*segs)[0].offset + (*segs)[0].size;
    for (const auto& s : *segs) {
        if (s.marker == 0xE1 && payloadStartsWith(bytes, s, kExifId, sizeof kExifId)) {
            cutFrom = s.offset;
            cutTo = s.offset + s.size;
            insertAt = s.offset;
            break;
        }
    }
    Data out;
    out.reserve(size + tiff.size() + 16);
    out.insert(out.end(), bytes, bytes + insertAt);
    appendSegment(out, 0xE1, kExifId, sizeof kExifId, tiff.data(), tiff.size());
    // Copying resumes after the old segment when one was found, otherwise at the insertion point
    // itself.
    const std::size_t rest = cutTo > cutFrom ? cutTo : insertAt;
    out.insert(out.end(), bytes + rest, bytes + size);
    return out;
}

std::optional<Data> buildExifMetadataBlock(const Dict& exif, const Dict& tiff, int orientation) {
    return detail::buildExifBlock(exif, tiff, orientation);
}

}  // namespace platform::imageio
