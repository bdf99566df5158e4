// Internal: a bounded reader of EXIF (TIFF-structured) blocks that also
// reports where each value lies, and the builder of new EXIF blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"

namespace platform::imageio::detail {

struct TiffEntry {
    std::uint16_t tag = 0;
    std::uint16_t type = 0;
    std::uint32_t count = 0;
    std::size_t valueOffset = 0;  // from the start of the TIFF header
    std::size_t valueSize = 0;
};

struct TiffDirectory {
    bool littleEndian = true;
    std::vector<TiffEntry> ifd0;
    std::vector<TiffEntry> exif;

    const TiffEntry* find(const std::vector<TiffEntry>& ifd, std::uint16_t tag) const;
};

inline constexpr std::uint16_t kTagOrientation = 0x0112;
inline constexpr std::uint16_t kTagExifIfd = 0x8769;
inline constexpr std::uint16_t kTagUserComment = 0x9286;
inline constexpr std::uint16_t kTagDateTimeOriginal = 0x9003;
inline constexpr std::uint16_t kTagSubsecTimeOriginal = 0x9291;
inline constexpr std::uint16_t kTagColorSpace = 0xA001;
inline constexpr std::uint16_t kTagMakerNote = 0x927C;
inline constexpr std::uint16_t kTagXResolution = 0x011A;
inline constexpr std::uint16_t kTagYResolution = 0x011B;

// Parses IFD0 and the EXIF IFD of a TIFF block ("II*\0" / "MM\0*"). Entries
// whose values lie outside the block are dropped; nullopt for no TIFF header.
std::optional<TiffDirectory> parseTiff(const std::uint8_t* tiff, std::size_t size);

// The text of a UserComment value (character-code prefix decoded, trailing
// NULs removed); nullopt when the value is shorter than its prefix.
std::optional<std::string> decodeUserComment(const std::uint8_t* value, std::size_t size, bool littleEndian);

// Encodes a UserComment value: "ASCII\0\0\0" + text for ASCII text, else
// "UNICODE\0" + UCS-2 in the given byte order.
std::vector<std::uint8_t> encodeUserComment(const std::string& text, bool littleEndian);

struct ExifFields {
    int orientation = 1;
    std::optional<std::string> userComment;
    std::optional<std::string> dateTimeOriginal;
    std::optional<std::string> subsecTimeOriginal;
    std::optional<int> colorSpace;
    std::optional<Data> makerNote;
    // IFD0 XResolution / YResolution (pixels per resolution unit).
    std::optional<double> xResolution, yResolution;
};
ExifFields readExifFields(const std::uint8_t* tiff, std::size_t size);

// A new TIFF-structured EXIF block (little-endian) from EXIF and TIFF
// dictionaries keyed by tag name, with the orientation in IFD0. Unknown names
// are skipped. nullopt when the metadata library refuses the data.
std::optional<Data> buildExifBlock(const Dict& exif, const Dict& tiff, int orientation);

// One-time set-up of the metadata library (thread-safe).
void initMetadataLibrary();

}  // namespace platform::imageio::detail
