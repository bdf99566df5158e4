// The capture slots 1 to 91 of a run: packed RGB888 pixels, the metadata
// dictionary and the UserCommentRecord of each photo, plus the matte and
// depth data of slots 1 to 10 and the working frame. Pixel data and records
// are shared between slots (a slide moves references); each metadata
// dictionary is a value of its own.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/imageio/AuxiliaryImages.h"

namespace vd {

// An immutable byte block of a known size (pixel data of a slot), allocated
// without zero-filling. Frame-sized blocks are mapped straight from the kernel
// in base pages: a slot block is made resident once (SlotPool::prime) and then
// reused, and base pages fault in several times faster than huge pages on a
// busy machine, where a huge page first has to be compacted.
class ByteBuffer {
  public:
    ByteBuffer() = default;
    ~ByteBuffer();
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;
    static std::shared_ptr<ByteBuffer> allocate(std::size_t size);  // nullptr on failure
    static std::unique_ptr<ByteBuffer> allocateUnique(std::size_t size);  // nullptr on failure
    static std::shared_ptr<ByteBuffer> copyOf(const std::uint8_t* data, std::size_t size);
    // Makes every page of the block resident now (the kernel zeroes them once).
    void populate();
    const std::uint8_t* data() const { return bytes_; }
    std::uint8_t* mutableData() { return bytes_; }
    std::size_t size() const { return size_; }

  private:
    std::uint8_t* bytes_ = nullptr;
    std::size_t size_ = 0;
    std::size_t mapped_ = 0;  // bytes mapped with mmap, 0 for a heap block
};
using SlotData = std::shared_ptr<const ByteBuffer>;

// The frame-sized pixel blocks of one camera visit. The camera start makes
// them resident (the memory pre-conditioning), the frame handler converts each
// frame into one of them, and a block whose last holder lets go (a slide of
// the warm-up register, the end of the warm-up, the worker having encoded its
// photo) comes back here for the next frame: during a visit a run allocates no
// pixel memory and writes only into resident pages. Leaving the camera frees
// the blocks. Thread-safe; blocks may outlive the pool (they are freed then).
class SlotPool {
  public:
    SlotPool();
    ~SlotPool();
    SlotPool(const SlotPool&) = delete;
    SlotPool& operator=(const SlotPool&) = delete;

    // Sets the block size and makes blocks resident until `count` blocks of
    // that size belong to the pool (free or in use). Any thread; the blocks
    // are made outside the pool's lock, so frames go on meanwhile. Returns
    // the blocks made. A new size drops the free blocks of the old one.
    std::size_t prime(std::size_t bytes, std::size_t count);
    // A block of `bytes`: a free one of the pool, else (with `mayAllocate`) a
    // new one, counted in `allocations()`. Null when none can be had.
    std::shared_ptr<ByteBuffer> take(std::size_t bytes, bool mayAllocate = true);
    // Frees the free blocks and forgets the size; blocks in use are freed
    // when they are let go (leaving the camera, memory warnings).
    void release();

    std::size_t blockBytes() const;
    // A prime of blocks of `bytes` was asked for (and not released since).
    bool primedFor(std::size_t bytes) const;
    // Blocks of the current size that belong to the pool (free or in use).
    std::size_t capacity() const;
    std::size_t freeBlocks() const;
    std::int64_t freeBytes() const;
    // Blocks made on demand by take() (not by prime) since the pool was made.
    std::int64_t allocations() const;
    // Blocks made by prime() since the pool was made.
    std::int64_t primedBlocks() const;
    // Free blocks handed out again.
    std::int64_t reuses() const;

    struct Core;

  private:
    std::shared_ptr<Core> core_;
};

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
