// The capture slots 1 to 91 of a run: packed RGB888 pixels, the metadata
// dictionary and the UserCommentRecord of each photo, plus the matte and
// depth data of slots 1 to 10 and the working frame. Pixel data and records
// are shared between slots (a slide moves references); each metadata
// dictionary is a value of its own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/imageio/AuxiliaryImages.h"

namespace vd {

// An immutable byte block of a known size (pixel data of a slot), allocated
// without zero-filling. Frame-sized blocks are mapped in huge pages where the
// system offers them, so that filling a fresh slot does not fault page by page.
class ByteBuffer {
  public:
    ByteBuffer() = default;
    ~ByteBuffer();
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;
    static std::shared_ptr<ByteBuffer> allocate(std::size_t size);  // nullptr on failure
    static std::shared_ptr<ByteBuffer> copyOf(const std::uint8_t* data, std::size_t size);
    const std::uint8_t* data() const { return bytes_; }
    std::uint8_t* mutableData() { return bytes_; }
    std::size_t size() const { return size_; }

  private:
    std::uint8_t* bytes_ = nullptr;
    std::size_t size_ = 0;
    std::size_t mapped_ = 0;  // bytes mapped with mmap, 0 for a heap block
};
using SlotData = std::shared_ptr<const ByteBuffer>;

struct CaptureSlot {
    SlotData rgbImageData;
    platform::Dict metaDict;
    std::string exifUserComment;
    bool empty() const { return !rgbImageData || rgbImageData->size() == 0; }
};

struct CaptureSlots {
    static constexpr int kCount = 91;
    static constexpr int kMatteSlots = 10;

    // Slot n for n in 1..91.
    CaptureSlot& operator[](int n) { return slots[static_cast<std::size_t>(n)]; }
    const CaptureSlot& operator[](int n) const { return slots[static_cast<std::size_t>(n)]; }

    std::array<CaptureSlot, kCount + 1> slots;  // index 0 unused
    // pem1..pem10 and depthData1..depthData10 (index 0: pem0 / depthData0, left by the photo-output path).
    std::array<platform::imageio::MatteRef, kMatteSlots + 1> pem;
    std::array<platform::imageio::DisparityRef, kMatteSlots + 1> depthData;
    SlotData rgbImageData;  // the working frame
    // rawDngData1..rawDngData30: the DNG files of a RAW run's photos, as the photo output made them.
    static constexpr int kRawSlots = 30;
    using RawDngData = std::shared_ptr<const std::vector<std::uint8_t>>;
    std::array<RawDngData, kRawSlots + 1> rawDngData;  // index 0 unused
    // cleanupRawDngDataObjects.
    void releaseRawDngData() { rawDngData.fill(nullptr); }

    // Frame-sized blocks released by the warm-up register or a run and kept,
    // already faulted in, for the next frames of the same size (slotsMutex).
    std::vector<std::shared_ptr<ByteBuffer>> reserve;
    static constexpr std::size_t kReserveMax = 31;
    std::size_t reserveBytes() const;

    // shiftCameraCapture: drops slot 1 and moves slots 2..91 down by one
    // (pixels and records shared, metadata copied); slot 91 keeps its content.
    // The matte and depth data of slots 2..10 move with their slots; slot 10's become empty.
    void shift();
    // cleanupPrimeThePumpObjects: the working frame and slots 11..91 (1..10
    // too unless keepFirstTen). Returns what was released.
    std::vector<SlotData> releasePixels(bool keepFirstTen);
    // Pixel data of every slot 1..91 and the working frame.
    void releaseAllPixels();
    int filledSlots() const;
};

}  // namespace vd
