// The marker segments of a JPEG file, walked by their lengths, and the byte
// operations on them that need no decoding: counting and inserting ICC
// profile segments and replacing the EXIF segment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/foundation/Value.h"

namespace platform::imageio {

struct JpegSegment {
    std::uint8_t marker = 0;  // the byte after FF (E0 .. EF for APPn, DA for SOS, ...)
    std::size_t offset = 0;   // of the FF byte
    std::size_t size = 0;     // marker, length field and payload
};

// The segments from the one after SOI up to and including the first SOS,
// walked by their length fields (data inside a segment, such as an EXIF
// thumbnail, is never taken for a marker). nullopt when the bytes do not
// start with SOI, a length runs past the end, or no SOS is reached.
std::optional<std::vector<JpegSegment>> walkJpegSegments(const std::uint8_t* bytes, std::size_t size);

// APP2 segments that carry "ICC_PROFILE\0" as chunk 1 of 1 (segments walked
// by length; 0 for bytes that are no walkable JPEG).
int countSingleChunkIccSegments(const std::uint8_t* bytes, std::size_t size);

// The largest profile one APP2 segment holds: 65535 - 2 - 12 - 2 bytes.
inline constexpr std::size_t kMaxIccBytesPerSegment = 65519;

// The JPEG with `profile` inserted as ICC APP2 segments after its leading
// APPn segments (one segment of L + 18 bytes for a profile of up to 65,519
// bytes; a longer profile is split into chunks, never written with an
// overflowing length). nullopt when the bytes are no walkable JPEG, the
// profile is empty or needs more than 255 chunks.
std::optional<Data> insertIccProfile(const std::uint8_t* bytes, std::size_t size, const Data& profile);

// The JPEG with its first EXIF APP1 segment replaced by one holding `tiff`
// (a TIFF-structured EXIF block), or that segment inserted after the JFIF
// APP0 when there is none. The entropy-coded data is kept byte for byte.
// nullopt when the bytes are no walkable JPEG or the block does not fit a segment.
std::optional<Data> replaceExifSegment(const std::uint8_t* bytes, std::size_t size, const Data& tiff);

// A TIFF-structured EXIF block built from EXIF and TIFF dictionaries keyed by
// tag name (as EncodeOptions), with the orientation in IFD0; nullopt when the
// metadata cannot be built.
std::optional<Data> buildExifMetadataBlock(const Dict& exif, const Dict& tiff, int orientation);

}  // namespace platform::imageio
