// The device's side of the viewer stream: the output queue, the live
// preview's frame halving and the photo streaming of a run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "multiview/viewer/ViewerPackets.h"
#include "platform/dispatch/Context.h"
#include "platform/dispatch/Dispatch.h"

namespace vd::mvc::viewer {

// An output stream's send queue of kCapacity bytes. `write` takes what fits
// (0 when full). Has-space is reported once after open and again when the
// queue drains below kLowWater after a write found it full.
class OutputQueue {
  public:
    static constexpr std::size_t kCapacity = 256 * 1024;
    static constexpr std::size_t kLowWater = 64 * 1024;
    explicit OutputQueue(std::function<void()> hasSpace) : hasSpace_(std::move(hasSpace)) {}
    void open();
    std::size_t write(std::span<const std::uint8_t> bytes);
    // Takes up to `max` queued bytes for the connection.
    std::vector<std::uint8_t> take(std::size_t max);
    std::size_t queued() const { return q_.size() - head_; }

  private:
    std::function<void()> hasSpace_;
    std::vector<std::uint8_t> q_;  // bytes before head_ are gone
    std::size_t head_ = 0;
    bool wasFull_ = false, open_ = false;
};

// Halves a 4-byte-per-pixel frame (2 x 2 box) into (width / 2) x (height / 2);
// reads only the `width` x `height` pixels of `pixels`, row stride `stride`.
// Empty when the buffer is smaller than the frame it claims.
std::vector<std::uint8_t> halveFrame(std::span<const std::uint8_t> pixels, int width, int height, std::size_t stride);

enum class StreamFormat { Jpeg, Heic, Rgb, Bgra };

// A capture slot's packed RGB888 pixels as the BGRA payload: 4 bytes a pixel,
// alpha 255, rows as they were. Empty for bytes that are no whole pixels.
std::vector<std::uint8_t> bgraOfRgb888(std::span<const std::uint8_t> rgb);

// The photo streaming of one run. Photos come in order; each goes as packet n,
// waits until the stream has taken it whole (giving up when it takes nothing
// for kLongPolls polls) and,
// except the last, for the viewer's acknowledgement of n, polled every
// kPollSeconds: 3 polls for JPEG, 25 for the others. At most kMaxPhotoId
// photos of a run stream; the header-only packet says how many.
class PhotoStreamRun {
  public:
    static constexpr double kPollSeconds = 0.2;
    static constexpr int kJpegPolls = 3, kLongPolls = 25;
    struct Port {
        // Queue one packet; `written` (when given) once the stream has taken all of it.
        std::function<void(PacketWriter&, std::function<void()> written)> send;
        std::function<void(TextCommand)> sendText;
        std::function<void()> indicatorRed;
        std::function<void()> restartSession;
    };
    PhotoStreamRun(platform::dispatch::MainLoop& loop, StreamFormat format, int photoCount, Port port);
    ~PhotoStreamRun();
    int streamedCount() const { return count_; }
    // Photo n (1-based); `next` runs once the run may go on to photo n + 1
    // (at once when it streams no more).
    void photo(int n, std::vector<std::uint8_t> bytes, std::function<void()> next);
    void ack(int id);
    // The stream took more bytes: a photo being written is not stalled.
    void streamed();
    bool stoppedEarly() const { return ignoreAcks_; }
    // No more photos of the run stream.
    bool done() const { return ended_; }
    const AckState& acks() const { return acks_; }

  private:
    void poll();
    void schedulePoll();
    void written();
    void giveUp(bool exitEarly);
    platform::dispatch::MainLoop& loop_;
    StreamFormat format_;
    int photos_, count_;
    Port port_;
    AckState acks_;
    bool ignoreAcks_ = false, ended_ = false;
    int waitingFor_ = 0, writing_ = 0, polls_ = 0;
    std::function<void()> next_;
    platform::dispatch::TimerId timer_ = 0;
    platform::dispatch::Context context_;  // the stream's callbacks do nothing once the run is gone
};

}  // namespace vd::mvc::viewer
