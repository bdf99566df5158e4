// Pixel buffers and sample buffers of the capture layer (the stand-ins for
// CVPixelBuffer and CMSampleBuffer). A delivered buffer is immutable; the
// pooled storage returns to its pool when the last holder lets go.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/av/CameraCatalogue.h"
#include "platform/av/MediaClock.h"
#include "platform/foundation/Value.h"

namespace platform::av {

struct PlaneInfo {
    std::size_t offset = 0;       // from the start of the storage
    std::size_t bytesPerRow = 0;  // stride, may include padding
    int width = 0;                // samples (pixels) per row
    int height = 0;               // rows
};

class PixelBuffer {
  public:
    // "BGRA": one plane of width x 4 bytes per row (plus `rowPadding` bytes).
    // "x422"/"x420": plane 0 luma (2 bytes a sample), plane 1 interleaved
    // chroma at half width (4:2:2 full height, 4:2:0 half height).
    static std::shared_ptr<PixelBuffer> create(FourCC format, int width, int height,
                                               std::size_t rowPadding = 0);

    FourCC pixelFormat() const { return format_; }
    int width() const { return width_; }
    int height() const { return height_; }
    bool isPlanar() const { return planes_.size() > 1; }
    std::size_t planeCount() const { return planes_.size(); }
    const PlaneInfo& plane(std::size_t i) const { return planes_.at(i); }

    // Base address and stride of a plane (plane 0 for BGRA).
    const std::uint8_t* baseAddress(std::size_t planeIndex = 0) const;
    // Writing through it clears the content tag.
    std::uint8_t* mutableBaseAddress(std::size_t planeIndex = 0);
    std::size_t bytesPerRow(std::size_t planeIndex = 0) const;
    // Bytes from the plane's base address to the end of the storage.
    std::size_t bytesAvailable(std::size_t planeIndex = 0) const;
    std::size_t dataSize() const { return storage_.size(); }

    // What the buffer's producer last drew into it (the test pattern: its frame
    // and look), so that it can redraw only what differs; none after any other write.
    struct ContentTag {
        std::int64_t frame = 0;
        std::uint64_t look = 0;
    };
    const std::optional<ContentTag>& contentTag() const { return tag_; }
    void setContentTag(ContentTag tag) { tag_ = tag; }

  private:
    PixelBuffer() = default;
    FourCC format_ = 0;
    int width_ = 0;
    int height_ = 0;
    std::vector<PlaneInfo> planes_;
    std::vector<std::uint8_t> storage_;
    std::optional<ContentTag> tag_;
};

// A bounded pool of same-sized pixel buffers. get() hands out a buffer that
// nobody else holds, or nullptr when all `capacity` buffers are in use.
class PixelBufferPool {
  public:
    PixelBufferPool(FourCC format, int width, int height, std::size_t capacity);
    std::shared_ptr<PixelBuffer> get();
    // Makes every buffer now, so that delivery never waits for an allocation;
    // `prepare` (when given) runs on each new buffer before the pool has it.
    // The buffers are made outside the pool's lock: get() goes on meanwhile.
    void preallocate(const std::function<void(PixelBuffer&)>& prepare = nullptr);
    FourCC format() const { return format_; }
    int width() const { return width_; }
    int height() const { return height_; }

  private:
    FourCC format_;
    int width_, height_;
    std::size_t capacity_;
    std::mutex mu_;
    std::vector<std::shared_ptr<PixelBuffer>> buffers_;
};

enum class MediaType { Video, Audio };

// Attachment keys of a camera frame.
inline constexpr const char* kExifDictionaryKey = "{Exif}";
// The frame's resolution in dots per inch, as the camera reports it.
inline constexpr const char* kDpiWidthKey = "DPIWidth";
inline constexpr const char* kDpiHeightKey = "DPIHeight";
inline constexpr const char* kExifISOSpeedRatings = "ISOSpeedRatings";
inline constexpr const char* kExifExposureTime = "ExposureTime";
inline constexpr const char* kExifSubsecTimeOriginal = "SubsecTimeOriginal";
// "YYYY:MM:DD HH:MM:SS", the local wall-clock time the frame was made.
inline constexpr const char* kExifDateTimeOriginal = "DateTimeOriginal";

struct SampleBuffer {
    MediaType mediaType = MediaType::Video;
    std::shared_ptr<const PixelBuffer> imageBuffer;  // video only
    MediaTime presentationTimeStamp;
    Dict attachments;                        // propagated attachments ("{Exif}", ...)
    std::vector<std::int16_t> audioSamples;  // audio only (mono s16)
    std::int64_t frameNumber = 0;            // 1 for the first frame of a session run
};
using SampleBufferRef = std::shared_ptr<const SampleBuffer>;

// A video sample buffer around `pixels` with the EXIF attachments the camera writes.
// Dates `exif` with the local wall-clock time `wallSeconds` (seconds since
// the epoch): DateTimeOriginal and its milliseconds in SubsecTimeOriginal,
// both from that one reading.
void setExifDateTimeOriginal(Dict& exif, double wallSeconds);

SampleBufferRef makeVideoSampleBuffer(std::shared_ptr<const PixelBuffer> pixels, MediaTime pts,
                                      std::int64_t frameNumber, float iso = 100.0f,
                                      double exposureSeconds = 1.0 / 60.0);

// A frame as the live preview can show it: a BGRA frame itself; a 10-bit
// 4:2:2 bi-planar ("x422") frame converted to BGRA, scaled down by a whole
// factor to at most `maxSide` pixels a side, with the frame's time and
// attachments; nullptr for any other frame.
SampleBufferRef previewFrameOf(const SampleBufferRef& sb, int maxSide);

}  // namespace platform::av
