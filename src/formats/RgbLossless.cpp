/*
 * Writes lossless photos to disk and turns stored streams back into displayable pixels. On the way
 * out, storeRunPhoto chooses a file name and either writes the raw frame or has encodeRgb3x put a
 * metadata header before an LZ4 stream. On the way in, decodeRgb2File finds the header file of the
 * photo's set, takes orientation and HDR tag from its MakerNote text, then decodes the frame and
 * widens RGB to BGRA. The functions share no mutable state; set numbers are found by scanning the
 * directory, so the file names must stay parseable by the helpers here.
 */
#include "formats/RgbLossless.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>

#include "platform/compression/Lz4Stream.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/PageMemory.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/StreamFiles.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Strings.h"

namespace vd::lossless {

namespace lz4 = platform::compression;
namespace str = platform::str;

inline constexpr platform::log::Category kLogLossless{"lossless"};

// Set 3, photo 7 gives "03_07.rgb3x". setNumberOfRunFile reads the set back from the digits before
// the first underscore, so the two must change together.
std::string rgb3xFileName(int setNumber, int photoNumber) {
    return str::format("%02d_%02d.rgb3x", setNumber, photoNumber);
}

// Set 3, photo 7 gives "zlt_03_007.rgb": the literal 0 makes the photo field three digits wide up
// to photo 99, while photo 100 becomes "0100".
std::string uncompressedFileName(int setNumber, int photoNumber) {
    return str::format("zlt_%02d_0%02d.rgb", setNumber, photoNumber);
}

// Layout: mode byte with 1 in its high half, a zero byte, the archive length high byte first, the
// archive, then zero bytes. An empty result means the archive does not fit the length limit.
Bytes payloadHeader(ColourMode mode, const Bytes& archive) {
    const std::size_t a = archive.size();
    if (a > kMaxArchiveLength) return {};
    Bytes h;
    h.reserve(4 + a + a % 4);
    h.push_back(static_cast<std::uint8_t>(0x10 | (static_cast<std::uint8_t>(mode) & 0x0F)));
    h.push_back(0);
    h.push_back(static_cast<std::uint8_t>(a >> 8));
    h.push_back(static_cast<std::uint8_t>(a & 0xFF));
    h.insert(h.end(), archive.begin(), archive.end());
    // The padding is a % 4 bytes long, so a 7-byte archive gets 3 zeros and a header of 14 bytes.
    // decodeRgb3x computes the same sum to find the stream, and files already stored depend on it.
    h.insert(h.end(), a % 4, 0);
    return h;
}

// Null metadata is archived as an empty dictionary. An archive that comes out empty or over the
// limit is replaced in the same way and reported through tooLarge, so the photo can still be
// stored without its metadata.
Bytes metadataArchive(const platform::Value& metadata, bool* tooLarge) {
    Bytes a = platform::archive::archivedData(metadata.isNull() ? platform::Value(platform::Dict{}) : metadata);
    const bool large = a.empty() || a.size() > kMaxArchiveLength;
    if (tooLarge) *tooLarge = large;
    if (large) a = platform::archive::archivedData(platform::Value(platform::Dict{}));
    return a;
}

Bytes encodeRgb3x(ColourMode mode, const platform::Value& metadata, const std::uint8_t* frame, std::size_t n,
                  bool* archiveTooLarge) {
    Bytes out = payloadHeader(mode, metadataArchive(metadata, archiveTooLarge));
    if (out.empty()) return {};
    const std::size_t headerLength = out.size();
    // The buffer is sized for the worst case so the encoder can write straight behind the header;
    // the second resize then cuts it to the bytes really written.
    const std::size_t capacity = lz4::lz4StreamWorstCase(n);
    out.resize(headerLength + capacity);
    const auto written = lz4::encodeLz4Stream(frame, n, out.data() + headerLength, capacity);
    if (!written) return {};
    out.resize(headerLength + *written);
    return out;
}

std::optional<Rgb3xContent> decodeRgb3x(const std::uint8_t* bytes, std::size_t n, std::size_t capacity) {
    if (!bytes || n < 4) return std::nullopt;
    // Accepts only what payloadHeader writes: 1 in the high half, a mode from 0 to 3 and a zero
    // second byte. The range check must precede the cast to ColourMode below.
    if ((bytes[0] & 0xF0) != 0x10 || (bytes[0] & 0x0F) > 3 || bytes[1] != 0) return std::nullopt;
    const std::size_t a = (std::size_t{bytes[2]} << 8) | bytes[3];
    const std::size_t headerLength = 4 + a + a % 4;
    // This check makes the padding loop, the archive read and the subtraction n - headerLength
    // stay within the input.
    if (headerLength > n) return std::nullopt;
    for (std::size_t i = 4 + a; i < headerLength; ++i)
        if (bytes[i] != 0) return std::nullopt;
    auto meta = platform::archive::unarchive(bytes + 4, a);
    if (!meta) return std::nullopt;
    auto frame = lz4::decodeLz4Stream(bytes + headerLength, n - headerLength, capacity);
    if (!frame) return std::nullopt;
    Rgb3xContent c;
    c.mode = static_cast<ColourMode>(bytes[0] & 0x0F);
    c.metadata = std::move(*meta);
    c.frame = std::move(*frame);
    return c;
}

namespace {

// The leading decimal field of `s` up to `end`: a number only when every
// character before the end is a digit.
std::optional<long> wholeNumber(std::string_view field) {
    // Nine digits give at most 999,999,999, which fits even a 32-bit long, so the sum below cannot
    // overflow.
    if (field.empty() || field.size() > 9) return std::nullopt;
    long v = 0;
    for (char c : field) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v;
}

// The set number a lossless run file bears, if it is one.
std::optional<long> setNumberOfRunFile(std::string_view name) {
    // Takes 3 from both "03_07.rgb3x" and "zlt_03_007.rgb". Other names, or a set field that is
    // not all digits, give nothing and so do not block a set number.
    if (str::hasSuffix(name, ".rgb3x")) {
        const auto us = name.find('_');
        if (us == std::string_view::npos) return std::nullopt;
        return wholeNumber(name.substr(0, us));
    }
    if (str::hasSuffix(name, ".rgb") && str::hasPrefix(name, "zlt_")) {
        const std::string_view rest = name.substr(4);
        const auto us = rest.find('_');
        if (us == std::string_view::npos) return std::nullopt;
        return wholeNumber(rest.substr(0, us));
    }
    return std::nullopt;
}

}  // namespace

// Returns the lowest number above the counter that no run file bears: with counter 4 and sets 5
// and 6 present, the result is 7. Gaps at or below the counter are not reused, and a negative
// counter counts as 0.
int freeRgb3xSetNumber(const std::filesystem::path& dir, int counter) {
    std::vector<long> taken;
    for (const auto& name : platform::files::listDirectory(dir))
        if (auto s = setNumberOfRunFile(name)) taken.push_back(*s);
    // binary_search needs sorted input. Several photos of one set leave duplicates in the list,
    // which do not affect the search.
    std::sort(taken.begin(), taken.end());
    long n = std::max(counter, 0) + 1L;
    while (std::binary_search(taken.begin(), taken.end(), n)) ++n;
    return static_cast<int>(std::min<long>(n, INT32_MAX));
}

bool rgb3xSetNumberInUse(const std::filesystem::path& dir, int n) {
    for (const auto& name : platform::files::listDirectory(dir))
        if (auto s = setNumberOfRunFile(name); s && *s == n) return true;
    return false;
}

// On failure the returned path stays empty and error tells the reason; path is set only once
// publish has succeeded.
StoredPhoto storeRunPhoto(const std::filesystem::path& dir, int setNumber, int photoNumber, const RunPhoto& photo,
                          ColourMode mode, bool compress) {
    StoredPhoto r;
    const auto dest =
        dir / (compress ? rgb3xFileName(setNumber, photoNumber) : uncompressedFileName(setNumber, photoNumber));
    // Declared outside the branch because bytes points into it until the write is done.
    Bytes encoded;
    const std::uint8_t* bytes = photo.frame;
    std::size_t length = photo.length;
    if (compress) {
        bool tooLarge = false;
        encoded = encodeRgb3x(mode, photo.metadata, photo.frame, photo.length, &tooLarge);
        if (tooLarge)
            VD_LOG(kLogLossless, Warning, "lossless photo %s: metadata archive of 64 KiB or more, stored with an empty one",
                   dest.filename().c_str());
        if (encoded.empty()) {
            r.error = "the frame cannot be encoded";
            return r;
        }
        bytes = encoded.data();
        length = encoded.size();
    }
    auto file = platform::files::NewFile::create(dest, &r.error);
    if (!file) return r;
    if (!file->write(bytes, length)) {
        r.error = file->error();
        return r;
    }
    if (!file->publish(&r.error)) return r;
    r.path = dest;
    return r;
}

// Each length is width * height * 3, for example 4032 * 3024 * 3 = 36,578,304. The length alone
// identifies the frame size, so a new size must not share its byte count with one already listed.
std::optional<FrameSize> frameSizeOfDecodedLength(std::size_t length) {
    switch (length) {
        case 36'578'304: return FrameSize{4032, 3024};
        case 24'883'200: return FrameSize{3840, 2160};
        case 23'970'816: return FrameSize{3264, 2448};
        default: return std::nullopt;
    }
}

// Writes seven comma-separated fields. The readers below go by position: the orientation code is
// field 5 and the HDR flag field 6, counted from 0, so a field inserted earlier would break them.
std::string makerNoteText(float version, int width, int height, Orientation o, bool videoHdr) {
    const char* word = o == Orientation::Up ? "Up" : o == Orientation::Down ? "Down" : "Right";
    return str::format("Vududadoro, %0.2f, %0d, %0d, %s, %0d, %d", static_cast<double>(version), width, height, word,
                       static_cast<int>(o), videoHdr ? 1 : 0);
}

int orientationOfMakerNote(std::string_view text) {
    const auto fields = str::components(text, ",");
    if (fields.size() < 6) return 0;
    return str::intValue(fields[5]);
}

// The field count must match exactly: seven for the uncompressed form, two for the JPEG/HEIC form.
// Any other combination gives tag 0.
int hdrTagOfMakerNote(std::string_view text, PhotoFormatFilter filter) {
    const auto fields = str::components(text, ",");
    if (filter == PhotoFormatFilter::Uncompressed && fields.size() == 7) return str::intValue(fields[6]);
    if (filter == PhotoFormatFilter::JpegHeic && fields.size() == 2) return str::intValue(fields[1]);
    return 0;
}

// The archive length sits in bytes 14 and 15, high byte first, and the archive starts at byte 16.
// Damaged or incomplete input yields the default info rather than an error, so the photo can still
// be decoded.
SetHeaderInfo readSetHeader(const std::uint8_t* bytes, std::size_t n, PhotoFormatFilter filter) {
    SetHeaderInfo info;
    if (!bytes || n < 16) return info;
    const std::size_t l = (std::size_t{bytes[14]} << 8) | bytes[15];
    if (l > n - 16) return info;
    const auto v = platform::archive::unarchive(bytes + 16, l);
    if (!v || !v->isDict()) return info;
    const platform::Value* note = v->find("MakerNote");
    if (!note || !note->isString()) return info;
    info.orientationCode = orientationOfMakerNote(*note->string());
    info.hdrTag = hdrTagOfMakerNote(*note->string(), filter);
    return info;
}

namespace {

// Field 1 of "prefix_set_rest": the set-number text.
std::optional<std::string_view> setField(std::string_view name) {
    const auto a = name.find('_');
    if (a == std::string_view::npos) return std::nullopt;
    const auto b = name.find('_', a + 1);
    if (b == std::string_view::npos) return std::nullopt;
    const auto field = name.substr(a + 1, b - a - 1);
    // The field must be numeric, yet the result is text: "zlt_03_007.rgb" gives "zlt_03". It is a
    // view into name and must not outlive it.
    if (!wholeNumber(field)) return std::nullopt;
    return name.substr(0, b);  // prefix and set field, without the trailing "_"
}

}  // namespace

// Prefix and set are compared as text, so "zlt_3" does not match "zlt_03". The first match in the
// order of headers wins.
std::optional<std::string> setHeaderNameFor(std::string_view photoName, const std::vector<std::string>& headers) {
    const auto key = setField(photoName);
    if (!key) return std::nullopt;
    for (const auto& h : headers)
        if (const auto hk = setField(h); hk && *hk == *key) return h;
    return std::nullopt;
}

std::vector<std::string> listSetHeaders(const std::filesystem::path& rgbDir) {
    std::vector<std::string> out;
    for (auto& name : platform::files::listDirectory(rgbDir))
        if (str::hasSuffix(name, ".zltx") && !platform::files::isTemporarySiblingName(name))
            out.push_back(std::move(name));
    // Sorting makes the first match in setHeaderNameFor independent of the order in which the
    // directory is listed.
    std::sort(out.begin(), out.end());
    return out;
}

namespace {

// Packed RGB888 at `rgb` to B, G, R, 255 at `bgra`, pixel by pixel from the
// first. `rgb` may lie inside the output at or after `bgra + pixels`: each
// pixel is read before anything it has not yet read is written.
void expandRgb(const std::uint8_t* rgb, std::size_t pixels, std::uint8_t* bgra) {
    // The word arithmetic below relies on the lowest byte coming first in memory, both when
    // loading RGB and when storing B, G, R, 255.
    static_assert(std::endian::native == std::endian::little);
    std::size_t i = 0;
    // Four pixels (12 bytes in, 16 out) at a time while the writes stay
    // clear of what is still to be read.
    const bool apart = rgb >= bgra + 4 * pixels || rgb + 3 * pixels <= bgra;
    // In place, the write position 4 * i gains on the read position, which starts at least pixels
    // bytes ahead and moves by 3 * i; the two meet at the end. The last 16 or more pixels
    // therefore go singly: 100 overlapping pixels make 21 blocks, or 84 pixels, and 16 single
    // ones.
    const std::size_t blocks = apart ? pixels / 4 : (pixels > 16 ? (pixels - 16) / 4 : 0);
    for (std::size_t b = 0; b < blocks; ++b, i += 4) {
        std::uint32_t w[3];
        // All 12 bytes are loaded before the 16 are stored, since the store may cover input just
        // read.
        std::memcpy(w, rgb + 3 * i, 12);
        // w0 = r0 g0 b0 r1, w1 = g1 b1 r2 g2, w2 = b2 r3 g3 b3 (bytes from low to high)
        const std::uint32_t o[4] = {
            ((w[0] & 0xFF) << 16) | (w[0] & 0xFF00) | ((w[0] >> 16) & 0xFF) | 0xFF000000u,
            ((w[0] >> 8) & 0xFF0000) | ((w[1] << 8) & 0xFF00) | ((w[1] >> 8) & 0xFF) | 0xFF000000u,
            (w[1] & 0xFF0000) | ((w[1] >> 16) & 0xFF00) | (w[2] & 0xFF) | 0xFF000000u,
            ((w[2] << 8) & 0xFF0000) | ((w[2] >> 8) & 0xFF00) | (w[2] >> 24) | 0xFF000000u,
        };
        std::memcpy(bgra + 4 * i, o, 16);
    }
    for (; i < pixels; ++i) {
        const std::uint8_t* p = rgb + 3 * i;
        const std::uint8_t out[4] = {p[2], p[1], p[0], 0xFF};
        std::memcpy(bgra + 4 * i, out, 4);
    }
}

// The decoded length a stream's block headers declare, walked without
// decoding: nothing when a header is damaged or a block runs past the input.
std::optional<std::size_t> declaredStreamLength(const std::uint8_t* src, std::size_t n) {
    auto u32 = [](const std::uint8_t* p) {
        return std::size_t{p[0]} | std::size_t{p[1]} << 8 | std::size_t{p[2]} << 16 | std::size_t{p[3]} << 24;
    };
    std::size_t total = 0;
    // The skip check below keeps in <= n, so n - in cannot wrap around.
    for (std::size_t in = 0; n - in >= 4;) {
        const std::uint8_t* m = src + in;
        if (m[0] != 'b' || m[1] != 'v' || m[2] != '4') return std::nullopt;
        std::size_t decoded = 0, skip = 0;
        // Only an end marker makes the total valid; bytes behind it are not looked at.
        if (m[3] == '$') {
            return total;
        } else if (m[3] == '1' && n - in >= 12) {
            // A "bv41" block has a 12-byte header with decoded and compressed length; a "bv4-"
            // block has an 8-byte header and holds its data unpacked, so 100 bytes take 108 of the
            // input.
            decoded = u32(m + 4);
            skip = 12 + u32(m + 8);
        } else if (m[3] == '-' && n - in >= 8) {
            decoded = u32(m + 4);
            skip = 8 + decoded;
        } else {
            return std::nullopt;
        }
        // Comparing with what remains under the limit, rather than adding first, keeps total
        // within the limit without overflow.
        if (decoded > lz4::kMaxLosslessFrameBytes - total || skip > n - in) return std::nullopt;
        total += decoded;
        in += skip;
    }
    return std::nullopt;  // no end marker
}

}  // namespace

namespace {
constexpr std::size_t kMappedFrom = std::size_t{1} << 21;
constexpr std::size_t kPage = 4096;
// Rounds up to whole pages: 2,097,153 bytes become 2,101,248.
std::size_t mappedLength(std::size_t n) {
    return (n + kPage - 1) / kPage * kPage;
}
}  // namespace

void* allocateFrameBytes(std::size_t n) {
    if (n < kMappedFrom) return ::operator new(n, std::nothrow);
    return platform::memory::mapPages(mappedLength(n));
}

// n must be the value given to allocateFrameBytes: it decides between operator delete and
// unmapping, and sets the length to unmap.
void freeFrameBytes(void* p, std::size_t n) {
    if (!p) return;
    if (n < kMappedFrom)
        ::operator delete(p);
    else
        platform::memory::unmapPages(p, mappedLength(n));
}

// bgra needs room for four bytes a pixel, and the input length must match the size exactly. The
// overlap rule of expandRgb applies to callers too.
bool rgb888ToBgra(const std::uint8_t* rgb, std::size_t rgbLength, FrameSize size, std::uint8_t* bgra) {
    if (size.width <= 0 || size.height <= 0) return false;
    const std::size_t pixels = static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height);
    if (rgbLength != pixels * 3) return false;
    expandRgb(rgb, pixels, bgra);
    return true;
}

std::optional<Rgb2Image> decodeRgb2(const std::uint8_t* bytes, std::size_t n, const SetHeaderInfo& header,
                                    std::optional<FrameSize>* decodedSize) {
    if (decodedSize) decodedSize->reset();
    if (!bytes) return std::nullopt;
    // A stream that cannot give a frame of the table is refused before the
    // frame buffer is taken.
    const auto declared = declaredStreamLength(bytes, n);
    // The declared length only serves as an early filter; the size used further down comes from
    // what the decoder really produced.
    if (!declared || !frameSizeOfDecodedLength(*declared)) return std::nullopt;
    // One buffer for the largest image: the frame decodes into its last three
    // quarters and is widened to four bytes a pixel in place.
    constexpr std::size_t kMaxPixels = lz4::kMaxLosslessFrameBytes / 3;
    PixelBytes buffer;
    try {
        buffer.resize(kMaxPixels * 4);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    // Starting kMaxPixels bytes in satisfies expandRgb for every size in the table, as no accepted
    // frame has more pixels than that.
    std::uint8_t* rgb = buffer.data() + kMaxPixels;
    const auto decoded = lz4::decodeLz4Stream(bytes, n, rgb, lz4::kMaxLosslessFrameBytes);
    if (!decoded) return std::nullopt;
    const auto size = frameSizeOfDecodedLength(*decoded);
    if (!size) return std::nullopt;
    // Set before the orientation check, so a caller still learns the frame size when an unknown
    // orientation code makes the image fail.
    if (decodedSize) *decodedSize = size;
    if (header.orientationCode < 0 || header.orientationCode > 2) return std::nullopt;
    const std::size_t pixels = static_cast<std::size_t>(size->width) * static_cast<std::size_t>(size->height);
    expandRgb(rgb, pixels, buffer.data());
    buffer.resize(pixels * 4);
    Rgb2Image img;
    img.size = *size;
    img.orientation = static_cast<Orientation>(header.orientationCode);
    img.hdrTag = header.hdrTag;
    img.bgra = std::move(buffer);
    return img;
}

// A photo without a usable set header is decoded with the default info. If the photo cannot be
// read, the result stays empty; if only the image is refused, decodedSize may still be filled.
Rgb2Result decodeRgb2File(const std::filesystem::path& rgbDir, const std::string& photoName,
                          const std::vector<std::string>& headers, PhotoFormatFilter filter) {
    Rgb2Result r;
    SetHeaderInfo info;
    if (const auto h = setHeaderNameFor(photoName, headers)) {
        // A header's archive is at most 64 KiB behind 16 bytes.
        if (auto bytes = platform::files::readAll(rgbDir / *h, 16 + kMaxArchiveLength + 4096))
            info = readSetHeader(bytes->data(), bytes->size(), filter);
    }
    const auto content = platform::files::readAll(rgbDir / photoName, lz4::lz4StreamWorstCase(lz4::kMaxLosslessFrameBytes));
    if (!content) return r;
    r.image = decodeRgb2(content->data(), content->size(), info, &r.decodedSize);
    if (r.image) r.hdrTag = r.image->hdrTag;
    return r;
}

}  // namespace vd::lossless
