// A few threads of its own that convert one image in horizontal bands, so a
// full-resolution frame is converted in a fraction of one core's time. The
// threads are made once and wait between images; converting allocates
// nothing.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/pixels/Pixels.h"
#include "platform/pixels/PixelsInternal.h"

namespace platform::pixels {

class RowBands {
  public:
    // `helpers` threads besides the calling one (0: the caller converts alone).
    explicit RowBands(int helpers);
    ~RowBands();
    RowBands(const RowBands&) = delete;
    RowBands& operator=(const RowBands&) = delete;

    // The bands an image is cut into (the helpers plus the caller).
    int bands() const { return static_cast<int>(threads_.size()) + 1; }

    // bgraToRgb888 with the same checks and the same bytes, the bands
    // converted at the same time. One image at a time: callers serialise.
    bool bgraToRgb888(const ConstPlane& src, int width, int height, MutableBuffer dst);

    // The helpers a machine with `cores` cores gets for the camera's frames:
    // up to three, leaving a core for the frame thread and one for the rest.
    static int helpersFor(unsigned cores);

  private:
    struct Job {
        detail::RowFn row = nullptr;
        const std::uint8_t* src = nullptr;
        std::size_t srcStride = 0;
        std::uint8_t* dst = nullptr;
        std::size_t dstStride = 0;
        int width = 0, height = 0;
    };
    void convertBand(const Job& job, int band) const;
    void helperLoop(int band);

    std::mutex mutex_;
    std::condition_variable wake_, done_;
    Job job_;                       // mutex_
    std::uint64_t generation_ = 0;  // mutex_: one more for every image
    int pending_ = 0;               // mutex_: helpers still converting
    bool stopping_ = false;         // mutex_
    std::vector<std::thread> threads_;
};

}  // namespace platform::pixels
