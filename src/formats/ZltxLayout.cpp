/*
 * Translates between the container's bytes and its structs, and decides whether a file's layout
 * can be relied on for reading. The encoders and the type and version helpers serve the writer;
 * checkLayout serves the reader, decoding the header first, then walking the descriptors to work
 * out where each item starts. Offsets are not stored in the file, so writer and reader must agree
 * on the S mod 4 zero bytes after an item. The functions keep no state and touch no files.
 */
#include "formats/ZltxLayout.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "platform/foundation/Strings.h"

namespace vd::zltx {

// The set number is split around the item count: its high byte is byte 3, its low byte byte 5. Set
// 300 (0x012C) gives 01 in byte 3 and 2C in byte 5. decodeHeader must mirror any change of order
// here.
std::array<std::uint8_t, kHeaderSize> encodeHeader(const ZltxHeader& h) {
    return {h.versionMajor,
            h.versionMinor,
            h.reserved,
            static_cast<std::uint8_t>(h.setNumber >> 8),
            h.itemCount,
            static_cast<std::uint8_t>(h.setNumber & 0xFF),
            h.firstPhotoNumber,
            h.lastPhotoNumber,
            static_cast<std::uint8_t>(h.totalLength >> 24),
            static_cast<std::uint8_t>(h.totalLength >> 16),
            static_cast<std::uint8_t>(h.totalLength >> 8),
            static_cast<std::uint8_t>(h.totalLength)};
}

ZltxHeader decodeHeader(const std::uint8_t* b) {
    ZltxHeader h;
    h.versionMajor = b[0];
    h.versionMinor = b[1];
    h.reserved = b[2];
    h.setNumber = static_cast<std::uint16_t>(b[3] << 8 | b[5]);
    h.itemCount = b[4];
    h.firstPhotoNumber = b[6];
    h.lastPhotoNumber = b[7];
    // Each byte is widened to 32 unsigned bits before the shift; as a plain int, a first byte of
    // 0x80 or more would be shifted into the sign bit.
    h.totalLength = std::uint32_t{b[8]} << 24 | std::uint32_t{b[9]} << 16 | std::uint32_t{b[10]} << 8 | b[11];
    return h;
}

// The type takes the top four bits and the length the other 28. Heic (2) with 300 bytes becomes 20
// 00 01 2C. A longer length is cut to its low 28 bits, so the caller has to refuse such a file
// beforehand, as packOne does.
std::array<std::uint8_t, kDescriptorSize> encodeDescriptor(const ZltxItemDescriptor& d) {
    const std::uint32_t s = d.length & kMaxItemLength;
    return {static_cast<std::uint8_t>((static_cast<std::uint8_t>(d.type) & 0x0F) << 4 | (s >> 24)),
            static_cast<std::uint8_t>(s >> 16), static_cast<std::uint8_t>(s >> 8), static_cast<std::uint8_t>(s)};
}

ZltxItemDescriptor decodeDescriptor(const std::uint8_t* b) {
    ZltxItemDescriptor d;
    d.type = static_cast<ZltxItemType>(b[0] >> 4);
    d.length = std::uint32_t{b[0] & 0x0Fu} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3];
    return d;
}

// Looks at what follows the last dot, and case counts: "a.JPG" and a name without a dot are both
// Other.
ZltxItemType getPhotoExt(std::string_view name) {
    auto dot = name.rfind('.');
    std::string_view ext = dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
    if (ext == "jpg") return ZltxItemType::Jpg;
    if (ext == "heic") return ZltxItemType::Heic;
    if (ext == "rgb2") return ZltxItemType::Rgb2;
    if (ext == "dng") return ZltxItemType::Dng;
    if (ext == "rgb3") return ZltxItemType::Rgb3;
    if (ext == "avif") return ZltxItemType::Avif;
    return ZltxItemType::Other;
}

std::string_view extensionOfType(ZltxItemType t) {
    switch (t) {
        case ZltxItemType::Jpg: return ".jpg";
        case ZltxItemType::Heic: return ".heic";
        case ZltxItemType::Rgb2: return ".rgb2";
        case ZltxItemType::Dng: return ".dng";
        case ZltxItemType::Rgb3: return ".rgb3";
        case ZltxItemType::Avif: return ".avif";
        default: return {};
    }
}

// "zltx_012_034.jpg" gives set 12 and photo 34. The photo digits end at the first other character,
// and a second field that starts with none gives photo 0 rather than a failure.
std::optional<NameNumbers> numbersFromFileName(std::string_view name) {
    auto u1 = name.find('_');
    if (u1 == std::string_view::npos) return std::nullopt;
    auto u2 = name.find('_', u1 + 1);
    if (u2 == std::string_view::npos) return std::nullopt;
    auto field1 = name.substr(u1 + 1, u2 - u1 - 1);
    auto set = platform::str::parseInteger(field1);
    if (!set) return std::nullopt;
    std::int64_t photo = 0;
    for (std::size_t i = u2 + 1; i < name.size() && name[i] >= '0' && name[i] <= '9'; ++i) {
        photo = photo * 10 + (name[i] - '0');
        // Capping at every digit keeps the 64-bit product from overflowing, however long the run
        // of digits is.
        if (photo > INT32_MAX) photo = INT32_MAX;
    }
    NameNumbers n;
    n.setNumber = static_cast<std::int32_t>(std::clamp<std::int64_t>(*set, INT32_MIN, INT32_MAX));
    n.photoNumber = static_cast<std::int32_t>(photo);
    return n;
}

// Going through rounded text avoids binary fractions: 10.31f is slightly off 10.31, yet prints as
// "10.31" and splits into 10 and 31.
std::array<std::uint8_t, 2> versionBytes(float appVersion) {
    std::string text = platform::str::format("%0.2f", static_cast<double>(appVersion));
    auto dot = text.find('.');
    int major = platform::str::intValue(text.substr(0, dot));
    int minor = dot == std::string::npos ? 0 : platform::str::intValue(text.substr(dot + 1));
    return {static_cast<std::uint8_t>(major), static_cast<std::uint8_t>(minor)};
}

std::string versionText(std::uint8_t major, std::uint8_t minor) {
    return platform::str::format("%d.%d", major, minor);
}

float versionOfBytes(std::uint8_t major, std::uint8_t minor) {
    // Narrowing to float matters at the limit: bytes 10 and 16 must compare equal to the float
    // constant 10.16f, which the double 10.16 would not be sure to do.
    return static_cast<float>(platform::str::doubleValue(versionText(major, minor)));
}

bool versionAccepted(std::uint8_t major, std::uint8_t minor) {
    return versionOfBytes(major, minor) >= kOldestReadableVersion;
}

// Jpg, Heic, Dng becomes Jpg, Jpg, Dng, so a middle item's own type is lost. A last item of type
// Other takes item 0's code instead.
std::vector<ZltxItemType> descriptorTypes(const std::vector<ZltxItemType>& own) {
    std::vector<ZltxItemType> out(own.size(), own.empty() ? ZltxItemType::Other : own.front());
    if (own.size() >= 2) {
        auto last = own.back();
        auto code = static_cast<int>(last);
        if (code >= 1 && code <= 6) out.back() = last;
    }
    return out;
}

// Differs from extensionOfType on purpose of storage: Dng comes out as ".exif", and Rgb3 and Avif,
// which can be packed, are not stored.
std::optional<std::string_view> storedExtension(ZltxItemType t) {
    switch (t) {
        case ZltxItemType::Jpg: return ".jpg";
        case ZltxItemType::Heic: return ".heic";
        case ZltxItemType::Rgb2: return ".rgb2";
        case ZltxItemType::Dng: return ".exif";
        default: return std::nullopt;
    }
}

// The widths are minimums, so a set number above 999 simply makes a longer name.
std::string outputName(std::int32_t setNumber, std::int32_t photoNumber, std::string_view extension) {
    return platform::str::format("zltx_%03d_%03d", setNumber, photoNumber) + std::string(extension);
}

ZltxLayout checkLayout(const std::uint8_t* prefix, std::size_t prefixLength, std::uint64_t fileSize) {
    ZltxLayout out;
    if (prefixLength < kHeaderSize || fileSize < kHeaderSize) return out;
    out.header = decodeHeader(prefix);
    // Byte 2 is reserved: the writer puts FF there and a reader ignores it.
    if (!versionAccepted(out.header.versionMajor, out.header.versionMinor)) {
        out.status = LayoutStatus::TooOld;
        return out;
    }
    const std::size_t n = out.header.itemCount;
    if (n == 0) {
        out.status = LayoutStatus::Empty;
        return out;
    }
    // Set ahead of the remaining tests so that each early return below reports damage; only the
    // end of the loop replaces it. Items and offsets may be partly filled on such a return.
    out.status = LayoutStatus::Damaged;
    const std::uint64_t tableEnd = kHeaderSize + kDescriptorSize * std::uint64_t{n};
    if (tableEnd > fileSize || tableEnd > prefixLength) return out;
    // The length test: the header, the table and L bytes fit the file.
    if (tableEnd + out.header.totalLength > fileSize) return out;
    out.items.reserve(n);
    out.offsets.reserve(n);
    std::uint64_t position = tableEnd;
    for (std::size_t i = 0; i < n; ++i) {
        ZltxItemDescriptor d = decodeDescriptor(prefix + kHeaderSize + kDescriptorSize * i);
        // An item that does not lie wholly inside the file cannot be read.
        if (position > fileSize || d.length > fileSize - position) return out;
        out.items.push_back(d);
        out.offsets.push_back(position);
        position += paddedLength(d.length);
    }
    // Bytes after the last item (or a last item without its zero bytes) are
    // no matter: every item lies inside the file.
    out.status = LayoutStatus::Valid;
    return out;
}

}  // namespace vd::zltx
