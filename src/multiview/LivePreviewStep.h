// The slave's live-preview step, run by the frame handler for every camera
// frame on the frame queue.
//
// While a proved master is connected, the warm-up is over and no run is
// armed, the camera delivers preview-sized frames; every second one (and the
// first) is scaled down by F, packed as RGB888, LZ4-compressed, given its
// MvcPreviewHeader and cut into pieces for the command connection. At most
// one frame is in flight. When streaming is no longer allowed the camera
// goes back to full-size frames and the next 10 frames are dropped while it
// changes size.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "multiview/MultiViewLink.h"
#include "platform/av/SampleBuffer.h"

namespace vd::mvc {

// The camera facts the step reads for one frame.
struct LivePreviewInputs {
    bool slaveEn = false, networkingEn = false;
    bool primeThePump = false, primeThePump_1 = false;
    bool intelligentCameraStartupEn = false, enableVizodCapture = false;
    int deviceOrientation = 1;
    int captureWidth = 0, captureHeight = 0;
    int tag = 0;       // 0 red, 1 green, 2 blue
    float factor = 2;  // the scale-down factor's stored value
    // The camera's flag that its teardown waits on, set while this frame is scaled (may be null).
    std::atomic<bool>* divideResBy4InProgress = nullptr;
};

// The camera output the step switches.
class LivePreviewOutput {
  public:
    virtual ~LivePreviewOutput() = default;
    // The preview size while preview-sized frames are on.
    virtual std::optional<std::pair<int, int>> previewSize() const = 0;
    virtual void setPreviewSized(bool on) = 0;
};

// The preview size of a capture format: 1920 x 1440 for 4:3, else 1920 x 1080.
std::pair<int, int> previewSizeFor(int captureWidth, int captureHeight);

class LivePreviewStreamer {
  public:
    static constexpr int kFramesDroppedAfterSwitch = 10;
    // `send` gets a frame's pieces on the frame queue; it hands them to the
    // main thread. `armReceive` arms one command receive.
    LivePreviewStreamer(StreamFlags& flags, std::function<void(std::vector<std::vector<std::uint8_t>>)> send,
                        std::function<void()> armReceive, std::function<std::size_t()> pieceSize);

    // True ends the frame handler's call.
    bool step(const LivePreviewInputs& in, const platform::av::SampleBuffer& frame, LivePreviewOutput& out);

    bool liveStreamEn() const { return liveStreamEn_.load(); }
    int liveStreamWidth() const { return width_.load(); }
    int liveStreamHeight() const { return height_.load(); }
    // Set while a frame is being scaled (the camera's teardown waits for it).
    bool divideResBy4InProgress() const { return scaling_.load(); }
    std::int64_t counter() const { return counter_.load(); }

    // Builds one frame's pieces from a w x h BGRA frame (the bench uses it).
    static std::vector<std::vector<std::uint8_t>> makePieces(const std::uint8_t* bgra, std::size_t bytesPerRow,
                                                             int width, int height, int factor,
                                                             MvcPreviewHeader header, std::size_t pieceSize);

  private:
    void sendFrame(const LivePreviewInputs& in, const platform::av::SampleBuffer& frame);

    StreamFlags& flags_;
    std::function<void(std::vector<std::vector<std::uint8_t>>)> send_;
    std::function<void()> armReceive_;
    std::function<std::size_t()> pieceSize_;
    std::atomic<bool> liveStreamEn_{false};
    std::atomic<bool> scaling_{false};
    std::atomic<int> width_{0}, height_{0};
    std::atomic<std::int64_t> counter_{0};
    bool divBy2En_ = false;
    bool firstPass_ = false;
    int orientation_ = 0;
    int dropAfterSwitch_ = 0;
};

}  // namespace vd::mvc
