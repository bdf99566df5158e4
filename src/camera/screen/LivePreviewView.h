// The live preview: shows the newest camera frame aspect-filled in its bounds.
// The frame queue only swaps a shared pointer into LatestFrameSlot (no copy);
// the view picks the newest frame up once per display refresh and samples it
// down to its own pixel size, so a slow screen never slows the frame handler.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/av/SampleBuffer.h"
#include "platform/dispatch/DisplayLink.h"
#include "platform/ui/Image.h"
#include "platform/ui/View.h"

namespace vd {

class LatestFrameSlot {
  public:
    // Any thread.
    void put(std::shared_ptr<const platform::av::PixelBuffer> frame);
    // The newest frame when it is newer than `seenSequence` (which is updated), else null.
    std::shared_ptr<const platform::av::PixelBuffer> takeIfNewer(std::uint64_t& seenSequence) const;
    std::uint64_t sequence() const { return sequence_.load(); }

  private:
    mutable std::mutex mu_;
    std::shared_ptr<const platform::av::PixelBuffer> frame_;
    std::atomic<std::uint64_t> sequence_{0};
};

// Samples a BGRA frame, turned as EXIF `orientation` (1 .. 8) turns a photo for
// viewing, aspect-filled and centred, into `width` x `height` RGBA pixels.
// Null for a frame that is not BGRA or a non-positive size.
platform::ui::Image aspectFillSample(const platform::av::PixelBuffer& frame, int width, int height,
                                     int orientation = 1);
// The same into `out` (width x height opaque BGRA pixels, rows packed): one pass
// that reads the frame row by row through precomputed offsets. False as above.
bool aspectFillSampleInto(const platform::av::PixelBuffer& frame, int width, int height, int orientation,
                          std::uint32_t* out);

class LivePreviewView : public platform::ui::View {
  public:
    LivePreviewView(std::shared_ptr<const LatestFrameSlot> slot, double pixelsPerPoint, double refreshRate);
    ~LivePreviewView() override;
    // Picks up the newest frame (the display link's tick).
    void refreshFromSlot();
    // The EXIF orientation the photos of the camera get: the preview turns the frames alike.
    void setOrientation(int orientation);
    // Called once, when the first frame is shown.
    void setFirstFrameHandler(std::function<void()> handler) { firstFrame_ = std::move(handler); }
    int orientation() const { return orientation_; }
    const platform::ui::Image& shownImage() const { return image_; }
    void draw(platform::ui::Canvas& canvas, const platform::ui::Rect& rect) override;

  private:
    std::shared_ptr<const LatestFrameSlot> slot_;
    double pixelsPerPoint_;
    std::uint64_t seen_ = 0;
    int orientation_ = 1;
    std::function<void()> firstFrame_;
    platform::ui::Image image_;
    // The pixels of the shown image and of the one before (reused once no image holds them).
    std::array<std::shared_ptr<std::vector<std::uint32_t>>, 2> buffers_;
    std::size_t next_ = 0;
    std::unique_ptr<platform::dispatch::DisplayLink> link_;
};

}  // namespace vd
