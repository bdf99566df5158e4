/*
 * Finds the colour numbers of a finished MP4 without loading its media data.
 * extractMovieHdrAtoms() first steps over the top-level boxes on disk by their headers, then loads
 * the movie box into one buffer and descends through it with boxes() and child(). Box offsets are
 * positions in that buffer, so a Box has meaning only together with it. A track that lacks a box
 * on the way is passed over and the next one is tried.
 */
#include "video/MovieColour.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/foundation/StreamFiles.h"

namespace vd {

namespace {

// MP4 integers are stored with the most significant byte first.
std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}
std::uint64_t be64(const std::uint8_t* p) {
    return (std::uint64_t(be32(p)) << 32) | be32(p + 4);
}

// Holds positions, not bytes; `body` lies 8 or 16 bytes after the start of the box, depending on
// its size field.
struct Box {
    std::string type;
    std::size_t body = 0;  // offset of the body in the buffer
    std::size_t end = 0;   // offset just past the box
};

// The boxes between [begin, end) of buf; stops at the first that does not fit.
std::vector<Box> boxes(const std::vector<std::uint8_t>& buf, std::size_t begin, std::size_t end) {
    std::vector<Box> out;
    std::size_t at = begin;
    while (at + 8 <= end) {
        std::uint64_t size = be32(&buf[at]);
        std::size_t header = 8;
        // Size 1 means that a 64-bit size follows the type, which makes the header 16 bytes; size
        // 0 means that the box reaches to the end of its container.
        if (size == 1) {
            if (at + 16 > end) break;
            size = be64(&buf[at + 8]);
            header = 16;
        } else if (size == 0) {
            size = end - at;
        }
        // Comparing with the space left avoids an overflow that `at + size` could have with a huge
        // 64-bit size. The lower bound ensures that each round moves on by at least 8 bytes, so
        // the loop ends.
        if (size < header || size > end - at) break;
        out.push_back({std::string(reinterpret_cast<const char*>(&buf[at + 4]), 4), at + header,
                       at + static_cast<std::size_t>(size)});
        at += static_cast<std::size_t>(size);
    }
    return out;
}

// The first match wins; the Box is copied, so the result outlives a temporary list passed in.
std::optional<Box> child(const std::vector<Box>& list, const char* type) {
    for (const auto& b : list)
        if (b.type == type) return b;
    return std::nullopt;
}

}  // namespace

std::optional<MovieColour> extractMovieHdrAtoms(const std::filesystem::path& file) {
    auto f = platform::files::ReadOnlyFile::open(file);
    if (!f) return std::nullopt;
    // Find the movie box among the top-level boxes by their headers.
    std::uint64_t at = 0, moovAt = 0, moovSize = 0;
    const std::uint64_t size = f->size();
    while (at + 8 <= size) {
        std::uint8_t h[16];
        // Just 8 or 16 bytes are read per box, so large media data ahead of the movie box costs
        // nothing.
        if (f->readAt(at, h, 8) != 8) return std::nullopt;
        std::uint64_t boxSize = be32(h);
        if (boxSize == 1) {
            if (at + 16 > size || f->readAt(at + 8, h + 8, 8) != 8) return std::nullopt;
            boxSize = be64(h + 8);
        } else if (boxSize == 0) {
            boxSize = size - at;
        }
        // Unlike boxes(), which keeps what it has found so far, a size that does not fit here
        // fails the whole call.
        if (boxSize < 8 || boxSize > size - at) return std::nullopt;
        if (std::memcmp(h + 4, "moov", 4) == 0) {
            moovAt = at;
            moovSize = boxSize;
            break;
        }
        at += boxSize;
    }
    // A size of 0 means that no movie box was found. The limit is tested before the buffer is
    // allocated, so a false size cannot demand more than 64 MiB.
    if (moovSize == 0 || moovSize > (64u << 20)) return std::nullopt;
    std::vector<std::uint8_t> moov(static_cast<std::size_t>(moovSize));
    if (f->readAt(moovAt, moov.data(), moov.size()) != moov.size()) return std::nullopt;
    const auto top = boxes(moov, 0, moov.size());
    // The buffer starts with the movie box's own header; parsing it again gives the body's start
    // for both header lengths.
    if (top.empty() || top[0].type != "moov") return std::nullopt;
    for (const auto& trak : boxes(moov, top[0].body, top[0].end)) {
        if (trak.type != "trak") continue;
        const auto mdia = child(boxes(moov, trak.body, trak.end), "mdia");
        if (!mdia) continue;
        const auto minf = child(boxes(moov, mdia->body, mdia->end), "minf");
        if (!minf) continue;
        const auto stbl = child(boxes(moov, minf->body, minf->end), "stbl");
        if (!stbl) continue;
        const auto stsd = child(boxes(moov, stbl->body, stbl->end), "stsd");
        if (!stsd || stsd->end - stsd->body < 8) continue;
        const auto entries = boxes(moov, stsd->body + 8, stsd->end);  // version, flags, entry count
        if (entries.empty()) continue;
        const Box& entry = entries[0];
        // A visual sample entry has 78 bytes of fields before its boxes.
        if (entry.end - entry.body < 78) continue;
        for (const auto& b : boxes(moov, entry.body + 78, entry.end)) {
            // Four bytes of colour type and three 16-bit numbers make the 10 bytes needed. Bytes
            // 00 09 00 10 00 09 after the type give 9, 16 and 9.
            if (b.type != "colr" || b.end - b.body < 10) continue;
            if (std::memcmp(&moov[b.body], "nclx", 4) != 0) continue;
            const std::uint8_t* p = &moov[b.body + 4];
            return MovieColour{(p[0] << 8) | p[1], (p[2] << 8) | p[3], (p[4] << 8) | p[5]};
        }
    }
    return std::nullopt;
}

}  // namespace vd
