// The zltx container: one file carrying the photos of one set.
//
//   offset 0        ZltxHeader (12 bytes)
//   offset 12       N ZltxItemDescriptors (4 bytes each), in item order
//   offset 12 + 4N  the items; after an item of S bytes come S mod 4 zero bytes
//
// Numbers are big-endian. A reader takes items 0 to 75 at the most.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vd::zltx {

enum class ZltxItemType : std::uint8_t {
    Other = 0,
    Jpg = 1,
    Heic = 2,
    Rgb2 = 3,
    Dng = 4,
    Rgb3 = 5,
    Avif = 6,
    ExifArchive = 7,  // only the one item of a lossless set header file
};

inline constexpr std::size_t kHeaderSize = 12;
inline constexpr std::size_t kDescriptorSize = 4;
inline constexpr std::size_t kMaxItemsTaken = 76;
inline constexpr std::size_t kMaxItemCount = 255;
inline constexpr std::uint32_t kMaxItemLength = (1u << 28) - 1;
inline constexpr std::uint8_t kReservedByte = 0xFF;
// The oldest writer whose containers are read.
inline constexpr float kOldestReadableVersion = 10.16f;

struct ZltxHeader {
    std::uint8_t versionMajor = 0;
    std::uint8_t versionMinor = 0;
    std::uint8_t reserved = kReservedByte;
    std::uint16_t setNumber = 0;
    std::uint8_t itemCount = 0;
    std::uint8_t firstPhotoNumber = 0;
    std::uint8_t lastPhotoNumber = 0;
    std::uint32_t totalLength = 0;  // L: lengths of items 0..75, without the zero bytes
};

struct ZltxItemDescriptor {
    ZltxItemType type = ZltxItemType::Other;
    std::uint32_t length = 0;  // 28 bits
};

std::array<std::uint8_t, kHeaderSize> encodeHeader(const ZltxHeader& h);
ZltxHeader decodeHeader(const std::uint8_t* bytes);
std::array<std::uint8_t, kDescriptorSize> encodeDescriptor(const ZltxItemDescriptor& d);
ZltxItemDescriptor decodeDescriptor(const std::uint8_t* bytes);

// The item type of a file by its exact extension ("jpg" 1, "heic" 2, "rgb2" 3,
// "dng" 4, "rgb3" 5, "avif" 6, anything else 0).
ZltxItemType getPhotoExt(std::string_view fileName);
// ".jpg", ".heic", ".rgb2", ".dng", ".rgb3", ".avif"; empty for the others.
std::string_view extensionOfType(ZltxItemType t);

// Set and photo number of "prefix_set_photo.ext": field 1 as a decimal integer,
// the leading digits of field 2. Empty when the name has no two "_" fields or
// field 1 is not a number.
struct NameNumbers {
    std::int32_t setNumber = 0;
    std::int32_t photoNumber = 0;
};
std::optional<NameNumbers> numbersFromFileName(std::string_view name);

// Header bytes 0 and 1 of a writer version: "%0.2f" split at "." (10.31 -> 10, 31).
std::array<std::uint8_t, 2> versionBytes(float appVersion);
// "%0d.%0d" of the two bytes read as a number: 10.5 and 10.16 pass, 10.15 fails.
float versionOfBytes(std::uint8_t major, std::uint8_t minor);
std::string versionText(std::uint8_t major, std::uint8_t minor);
bool versionAccepted(std::uint8_t major, std::uint8_t minor);

// S plus the S mod 4 zero bytes that follow an item.
inline std::uint64_t paddedLength(std::uint32_t s) { return std::uint64_t{s} + s % 4; }

// The writer's types: item 0 its own code, every later item item 0's code, the
// last its own code when that is 1 to 6.
std::vector<ZltxItemType> descriptorTypes(const std::vector<ZltxItemType>& ownCodes);

// What a reader stores an item as: ".jpg", ".heic", ".rgb2" or ".exif" for
// types 1 to 4; nothing for every other type.
std::optional<std::string_view> storedExtension(ZltxItemType t);
// "zltx_%03d_%03d" + extension.
std::string outputName(std::int32_t setNumber, std::int32_t photoNumber, std::string_view extension);

// The checked layout of a container file.
enum class LayoutStatus {
    Valid,
    NotAContainer,  // shorter than a header
    TooOld,         // version below 10.16
    Empty,          // no items
    Damaged,        // the table, L or an item does not fit the file
};

struct ZltxLayout {
    LayoutStatus status = LayoutStatus::NotAContainer;
    ZltxHeader header;
    std::vector<ZltxItemDescriptor> items;  // all N descriptors
    std::vector<std::uint64_t> offsets;     // where each item starts
};

// Checks the whole layout in 64 bits before anything is stored, accepting
// every file a reader can read as the layout: the version test, at least one
// item, the descriptor table inside the file, the length test (12 + 4N + L at
// most the file's length) and every item's S bytes inside the file. Byte 2,
// the sum that L was written as, and bytes after the last item are not judged. `prefix` holds the first bytes of the
// file (at least 12 + 4N of them when the file has that many).
ZltxLayout checkLayout(const std::uint8_t* prefix, std::size_t prefixLength, std::uint64_t fileSize);

// The bytes of the layout's first 12 + 4N bytes: what checkLayout needs.
inline std::size_t prefixNeeded() { return kHeaderSize + kDescriptorSize * kMaxItemCount; }

}  // namespace vd::zltx
