/*
 * Turns camera frames into preview pieces for the command connection. step() runs once per frame
 * and goes through fixed stages: it drains the drop count, decides from the flags whether
 * streaming may run, switches the output between full and preview size, and only then offers the
 * frame to sendFrame. sendFrame claims sendOpInProgress, lets makePieces scale, compress and cut
 * the frame, and passes the pieces on. That flag is still set when the pieces leave here, so later
 * frames are skipped until it is cleared outside this code.
 */
#include "multiview/LivePreviewStep.h"

#include <algorithm>

#include "platform/compression/Lz4Stream.h"
#include "platform/pixels/Pixels.h"

namespace vd::mvc {
namespace px = platform::pixels;

// The ratio is tested by cross-multiplying, which avoids rounding: 4032 x 3024 gives 12096 on both
// sides and counts as 4:3. A 3024 x 4032 size does not match, and neither does a zero or negative
// one; they get 1920 x 1080.
std::pair<int, int> previewSizeFor(int captureWidth, int captureHeight) {
    if (captureWidth > 0 && captureHeight > 0 && captureWidth * 3 == captureHeight * 4) return {1920, 1440};
    return {1920, 1080};
}

LivePreviewStreamer::LivePreviewStreamer(StreamFlags& flags,
                                         std::function<void(std::vector<std::vector<std::uint8_t>>)> send,
                                         std::function<void()> armReceive, std::function<std::size_t()> pieceSize)
    : flags_(flags), send_(std::move(send)), armReceive_(std::move(armReceive)), pieceSize_(std::move(pieceSize)) {}

bool LivePreviewStreamer::step(const LivePreviewInputs& in, const platform::av::SampleBuffer& frame,
                               LivePreviewOutput& out) {
    // The frame that switched the output back also ended its call, so 11 calls in a row return
    // early.
    if (dropAfterSwitch_ > 0) {
        --dropAfterSwitch_;
        return true;
    }
    const bool previewSized = out.previewSize().has_value();
    if (in.slaveEn && in.networkingEn) {
        const bool allowed = flags_.ccReady.load() && !in.primeThePump && in.primeThePump_1 &&
                             !in.intelligentCameraStartupEn && !in.enableVizodCapture;
        if (allowed) {
            liveStreamEn_ = true;
        } else if (previewSized) {
            liveStreamEn_ = false;
            out.setPreviewSized(false);
            dropAfterSwitch_ = kFramesDroppedAfterSwitch;
            return true;
        } else {
            // The output is already full size, so there is nothing to switch or drop, and the
            // frame goes on to the handler's normal work.
            liveStreamEn_ = false;
        }
    }
    if (!liveStreamEn_.load()) return false;
    // This frame still has the old size, so it only starts the switch. Restarting the counter
    // makes the next accepted frame number 1.
    if (!previewSized) {
        out.setPreviewSized(true);
        firstPass_ = true;
        counter_ = 0;
        if (armReceive_) armReceive_();
        return true;
    }
    const std::int64_t n = ++counter_;
    // The mark stays set until a frame is sent. Normally frames 1, 2, 4 and 6 go out; if frame 4
    // finds a send in progress, frame 5 may go in its place.
    if (n % 2 == 0) divBy2En_ = true;
    if (firstPass_) {
        firstPass_ = false;
        // The optional holds a value, since previewSized was tested in this same call. Size and
        // orientation are then fixed until the next switch.
        const auto size = out.previewSize();
        width_ = size->first;
        height_ = size->second;
        orientation_ = captureOrientationFor(in.deviceOrientation, orientation_);
    }
    if (!flags_.sendOpInProgress.load() && !flags_.firstPieceError.load() && (n == 1 || divBy2En_))
        sendFrame(in, frame);
    return false;
}

std::vector<std::vector<std::uint8_t>> LivePreviewStreamer::makePieces(const std::uint8_t* bgra,
                                                                       std::size_t bytesPerRow, int width,
                                                                       int height, int factor,
                                                                       MvcPreviewHeader header,
                                                                       std::size_t pieceSize) {
    const ScaledSize s = scaledPreviewSize(width, height, factor);
    if (s.width <= 0 || s.height <= 0) return {};
    const int f = std::clamp(factor, 1, 4);
    const px::ConstPlane src{bgra, bytesPerRow * static_cast<std::size_t>(height), bytesPerRow};
    // The frame queue's buffers, kept from frame to frame: no fresh pages for each frame.
    thread_local std::vector<std::uint8_t> rgb, packed;
    rgb.resize(static_cast<std::size_t>(s.width) * s.height * 3);
    if (!px::scaleDownBgraToRgb888(src, width, height, f, {rgb.data(), rgb.size()})) return {};
    // The output gets no more room than the raw pixels take, so a frame that would grow cannot be
    // encoded.
    packed.resize(rgb.size());
    const auto n = platform::compression::encodeLz4Stream(rgb.data(), rgb.size(), packed.data(), packed.size());
    // A frame that does not shrink goes with L = 0.
    const std::span<const std::uint8_t> payload(packed.data(), n ? *n : 0);
    header.width = static_cast<std::uint16_t>(s.width);
    header.height = static_cast<std::uint16_t>(s.height);
    header.payloadLength = static_cast<std::uint32_t>(payload.size());
    return splitIntoPieces(header, payload, pieceSize);
}

void LivePreviewStreamer::sendFrame(const LivePreviewInputs& in, const platform::av::SampleBuffer& frame) {
    const auto& pb = frame.imageBuffer;
    // A frame still of the size before the switch is not sent.
    if (!pb || pb->isPlanar() || pb->width() != width_.load() || pb->height() != height_.load()) return;
    // Claimed before the slow work, so that the next frame sees it.
    flags_.sendOpInProgress = true;
    divBy2En_ = false;
    MvcPreviewHeader h;
    h.orientation = static_cast<std::uint8_t>(orientation_);
    h.tag = static_cast<std::uint8_t>(in.tag);
    // Only the low 16 bits travel: frame 65536 is sent as 0.
    h.counter = static_cast<std::uint16_t>(counter_.load());
    h.captureWidth = static_cast<std::uint16_t>(in.captureWidth);
    h.captureHeight = static_cast<std::uint16_t>(in.captureHeight);
    scaling_ = true;
    if (in.divideResBy4InProgress) in.divideResBy4InProgress->store(true);
    auto pieces = makePieces(pb->baseAddress(), pb->bytesPerRow(), pb->width(), pb->height(),
                             static_cast<int>(in.factor), h,
                             clampPieceSize(static_cast<std::int64_t>(pieceSize_ ? pieceSize_() : 0)));
    if (in.divideResBy4InProgress) in.divideResBy4InProgress->store(false);
    scaling_ = false;
    // Nothing will be sent, so the flag must be released here; otherwise no later frame would pass
    // the test in step().
    if (pieces.empty()) {
        flags_.sendOpInProgress = false;
        return;
    }
    send_(std::move(pieces));
}

}  // namespace vd::mvc
