// The lossless photo files.
//
// RGB3x ("%02d_%02d.rgb3x", one per photo of a 10-bit 4K run):
//   byte 0      0x10 | colour mode (0 sRGB, 1 P3 D65, 2 HLG, 3 ALog)
//   byte 1      0
//   bytes 2-3   A, the archive's length (u16 big-endian)
//   4 .. 3+A    the keyed archive of the photo's metadata dictionary
//   A mod 4 zero bytes (A = 5, 8, 7 give headers of 10, 12, 14 bytes)
//   the rest    the LZ4 stream of the x422 frame (plane 0, then plane 1)
// Without a compression buffer a photo is stored as "zlt_%02d_0%02d.rgb":
// the frame as it is, no header.
//
// RGB2 ("zlt_%02d_0%02d.rgb2"): the LZ4 stream of a packed RGB888 frame, no
// header; the frame size follows from the decoded length alone. The set's
// header file "zlt_%02d_001.zltx" holds the archive's length in bytes 14-15
// (u16 big-endian) and the archive from byte 16; its EXIF dictionary's
// "MakerNote" gives orientation and HDR tag.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <new>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/foundation/Value.h"

namespace vd::lossless {

using Bytes = std::vector<std::uint8_t>;

enum class ColourMode : std::uint8_t { Srgb = 0, P3D65 = 1, Hlg = 2, ALog = 3 };

// One x422 3840 x 2160 frame: 7,680 bytes a row, plane 0 then plane 1.
inline constexpr std::size_t kX422RowBytes = 7680;
inline constexpr std::size_t kX422FrameBytes = 33'177'600;
inline constexpr std::size_t kMaxArchiveLength = 0xFFFF;

// ---- RGB3x -------------------------------------------------------------

std::string rgb3xFileName(int setNumber, int photoNumber);        // "08_01.rgb3x"
std::string uncompressedFileName(int setNumber, int photoNumber);  // "zlt_08_001.rgb"

// The header before the image data: 4 + A + (A mod 4) bytes. Empty when the
// archive does not fit the 16-bit length.
Bytes payloadHeader(ColourMode mode, const Bytes& archive);

// The archive stored for `metadata`: its keyed archive, or that of an empty
// dictionary when the archive is 64 KiB or more (`tooLarge` says so).
Bytes metadataArchive(const platform::Value& metadata, bool* tooLarge = nullptr);

// A whole RGB3x file: the header of the metadata, then the frame's LZ4 stream
// (sized for the worst case, so an incompressible frame is stored as well).
// Empty only when the frame is larger than a stream can carry.
Bytes encodeRgb3x(ColourMode mode, const platform::Value& metadata, const std::uint8_t* frame, std::size_t n,
                  bool* archiveTooLarge = nullptr);

struct Rgb3xContent {
    ColourMode mode = ColourMode::Srgb;
    platform::Value metadata;
    Bytes frame;
};
// Reads an RGB3x file back; nothing when any part of it is not sound.
std::optional<Rgb3xContent> decodeRgb3x(const std::uint8_t* bytes, std::size_t n,
                                        std::size_t capacity = kX422FrameBytes);

// The set number of a new lossless run with the set counter at `counter`:
// counter + 1, passing over every number that "NN_*.rgb3x" or "zlt_NN_*.rgb"
// files in `dir` already bear (the set field compared as a whole number).
int freeRgb3xSetNumber(const std::filesystem::path& dir, int counter);
// Whether a "NN_*.rgb3x" or "zlt_NN_*.rgb" file in `dir` bears set number `n`.
bool rgb3xSetNumberInUse(const std::filesystem::path& dir, int n);

// ---- RGB2 ----------------------------------------------------------------

struct FrameSize {
    int width = 0;
    int height = 0;
    bool operator==(const FrameSize&) const = default;
};
// 36,578,304 -> 4032 x 3024, 24,883,200 -> 3840 x 2160, 23,970,816 -> 3264 x 2448.
std::optional<FrameSize> frameSizeOfDecodedLength(std::size_t length);

enum class Orientation { Right = 0, Up = 1, Down = 2 };

// Which photos the video maker's photo-format filter takes: 0 "JPEG/HEIC",
// 1 "UN-comp." (RGB2).
enum class PhotoFormatFilter { JpegHeic = 0, Uncompressed = 1 };

struct SetHeaderInfo {
    int orientationCode = 0;  // 0 Right when nothing is found
    int hdrTag = 0;           // 0 SDR, 1 EDR, 2 HDR
};

// "Vududadoro, %0.2f, %0d, %0d, Right|Up|Down, 0|1|2, 1|0".
std::string makerNoteText(float version, int width, int height, Orientation o, bool videoHdr);
int orientationOfMakerNote(std::string_view text);
int hdrTagOfMakerNote(std::string_view text, PhotoFormatFilter filter);

// A set header file's content: L = bytes 14-15, the archive the L bytes from
// 16. Shorter than 16 bytes, an archive past the end, an archive that is not
// a dictionary: orientation Right, tag 0.
SetHeaderInfo readSetHeader(const std::uint8_t* bytes, std::size_t n, PhotoFormatFilter filter);

// The set header of an RGB2 photo's name among the sorted header names: the
// first whose set-number field is the photo's, compared as a whole.
std::optional<std::string> setHeaderNameFor(std::string_view photoName, const std::vector<std::string>& headers);

// The ".zltx" names at the top level of `rgbDir`, sorted.
std::vector<std::string> listSetHeaders(const std::filesystem::path& rgbDir);

// Frame-sized blocks straight from the kernel (huge pages where offered, so
// that filling a fresh frame does not fault page by page); smaller ones from
// the heap.
void* allocateFrameBytes(std::size_t n);
void freeFrameBytes(void* p, std::size_t n);

// Bytes that are not zeroed when the vector grows: a frame buffer is written
// whole before it is read.
template <class T>
struct UninitialisedAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UninitialisedAllocator<U>;
    };
    UninitialisedAllocator() = default;
    template <class U>
    UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) {
        if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
        void* p = allocateFrameBytes(n * sizeof(T));
        if (!p) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t n) noexcept { freeFrameBytes(p, n * sizeof(T)); }
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... A>
    void construct(U* p, A&&... a) {
        ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
    }
};
using PixelBytes = std::vector<std::uint8_t, UninitialisedAllocator<std::uint8_t>>;

// A decoded RGB2 photo: B, G, R, 255 per pixel, 4 x width bytes a row.
struct Rgb2Image {
    FrameSize size;
    Orientation orientation = Orientation::Right;
    int hdrTag = 0;
    PixelBytes bgra;
};

// Packed RGB888 to B, G, R, 255. False when `rgbLength` is not w x h x 3.
bool rgb888ToBgra(const std::uint8_t* rgb, std::size_t rgbLength, FrameSize size, std::uint8_t* bgra);

// Decodes an RGB2 file's content. Nothing ("no image") when the stream does
// not decode, its length is not in the size table, or the orientation code is
// not 0, 1 or 2. `decodedSize` receives the table's size of a decoded frame.
std::optional<Rgb2Image> decodeRgb2(const std::uint8_t* bytes, std::size_t n, const SetHeaderInfo& header,
                                    std::optional<FrameSize>* decodedSize = nullptr);

// The whole path for the video makers: the photo's file in `rgbDir`, its set
// header found in `headers`. The result's tag is 0 whenever no image results.
struct Rgb2Result {
    std::optional<Rgb2Image> image;
    int hdrTag = 0;
    // The table's size of a stream that decoded, also when no image results
    // (an orientation code out of range).
    std::optional<FrameSize> decodedSize;
};
Rgb2Result decodeRgb2File(const std::filesystem::path& rgbDir, const std::string& photoName,
                          const std::vector<std::string>& headers, PhotoFormatFilter filter);

}  // namespace vd::lossless

namespace vd::lossless {

// ---- Storing a run ---------------------------------------------------------

struct RunPhoto {
    const std::uint8_t* frame = nullptr;
    std::size_t length = 0;
    platform::Value metadata;
};

struct StoredPhoto {
    std::filesystem::path path;  // empty when the photo could not be stored
    std::string error;
};

// Stores photo i (from 1) of set `setNumber` in `dir`: "%02d_%02d.rgb3x", or
// the frame alone as "zlt_%02d_0%02d.rgb" when `compress` is off. The file is
// written under a temporary name and published without replacing anything.
StoredPhoto storeRunPhoto(const std::filesystem::path& dir, int setNumber, int photoNumber, const RunPhoto& photo,
                          ColourMode mode, bool compress);

}  // namespace vd::lossless
