// The live preview: shows the newest camera frame aspect-filled in its bounds.
// The frame queue only swaps a shared pointer into LatestFrameSlot (no copy).
// At each display refresh the view hands the newest frame to its preview
// worker (a serial queue of its own), which samples it down to the view's
// pixel size and lets the frame go; the main thread only shows the finished
// image. While the worker is still busy a refresh skips the frame, so a slow
// machine drops preview frames, never camera frames.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/av/SampleBuffer.h"
#include "platform/dispatch/Dispatch.h"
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
    // The display link's tick: shows a finished image and hands the newest
    // frame to the worker when it is free.
    void refreshFromSlot();
    // Waits for the frame the worker samples and shows its image (tests: the
    // worker runs on a thread of its own, whatever the main loop's clock).
    void waitForWorker();
    // Main-thread milliseconds of each frame shown, the oldest first (at most
    // the last kCostsKept): handing the frame over plus showing its image.
    static constexpr std::size_t kCostsKept = 8192;
    std::vector<double> mainThreadMsPerFrame() const { return mainMs_; }
    std::int64_t framesShown() const { return shown_; }
    // Newer frames a refresh passed over because the worker was still busy.
    std::int64_t framesSkipped() const { return skipped_; }
    // Runs on the worker before it samples each frame (tests: a slow machine).
    void setWorkerHookForTesting(std::function<void()> hook);
    // The EXIF orientation the photos of the camera get: the preview turns the frames alike.
    void setOrientation(int orientation);
    // Called once, when the first frame is shown.
    void setFirstFrameHandler(std::function<void()> handler) { firstFrame_ = std::move(handler); }
    int orientation() const { return orientation_; }
    const platform::ui::Image& shownImage() const { return image_; }
    void draw(platform::ui::Canvas& canvas, const platform::ui::Rect& rect) override;

  private:
    using Pixels = std::shared_ptr<std::vector<std::uint32_t>>;
    struct Worker;
    // Shows the worker's finished image, if there is one. Main thread.
    void showFinished();

    std::shared_ptr<const LatestFrameSlot> slot_;
    double pixelsPerPoint_;
    std::uint64_t seen_ = 0;
    int orientation_ = 1;
    std::function<void()> firstFrame_;
    platform::ui::Image image_;
    // The pixels of the shown image, of a finished one and of the one being
    // sampled (each reused once nothing holds it). Main thread.
    std::array<Pixels, 3> buffers_;
    std::size_t next_ = 0;
    double handOverMs_ = 0;  // main-thread time of handing the frame in work over
    std::vector<double> mainMs_;
    std::int64_t shown_ = 0, skipped_ = 0;
    std::unique_ptr<Worker> worker_;
    std::unique_ptr<platform::dispatch::DisplayLink> link_;
};

}  // namespace vd
