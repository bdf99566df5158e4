// The live-preview stream from a slave to its master.
//
// Every frame is a 16-byte MvcPreviewHeader (big-endian fields) followed by
// L bytes of payload: the w x h RGB888 frame as an LZ4 stream, or nothing
// (L = 0) when the compressed form does not fit the uncompressed size. The
// sender cuts header and payload into pieces of at most M bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace vd::mvc {

inline constexpr std::size_t kPreviewHeaderSize = 16;
inline constexpr std::uint8_t kPreviewKind = 1;
// Bound of a capture frame, 4032 x 3024 x 3 bytes.
inline constexpr std::uint64_t kMaxCaptureRgbBytes = 36'578'304;
inline constexpr std::size_t kMinPieceSize = kPreviewHeaderSize + 1;
inline constexpr std::size_t kMaxPieceSize = 65'536;
// A frame whose header has arrived must be complete within this time.
inline constexpr double kFrameCompleteSeconds = 5.0;

struct MvcPreviewHeader {
    std::uint8_t kind = kPreviewKind;
    std::uint8_t orientation = 0;  // 0 portrait, 1 landscape right, 2 landscape left
    std::uint8_t tag = 0;          // colour tag: 0 red, 1 green, 2 blue
    std::uint16_t counter = 0;
    std::uint32_t payloadLength = 0;
    std::uint16_t width = 0, height = 0;
    std::uint16_t captureWidth = 0, captureHeight = 0;

    std::array<std::uint8_t, kPreviewHeaderSize> encode() const;
    // The raw fields of 16 bytes; no check of their values.
    static std::optional<MvcPreviewHeader> parse(std::span<const std::uint8_t> bytes);
};

// Byte 1 of the header: orientation in bits 0-3, tag in bits 4-7.
std::uint8_t orientationAndTag(int orientation, int tag);
// The header's orientation from the camera screen's device orientation
// (1, 2 portrait, 3 landscape right, 4 landscape left); others keep `current`.
int captureOrientationFor(int deviceOrientation, int current);

struct ScaledSize {
    int width = 0, height = 0;
};
// w = W / F, h = H / F; F is clamped to 1..4.
ScaledSize scaledPreviewSize(int frameWidth, int frameHeight, int factor);

// The piece size actually used for a connection's reported maximum.
std::size_t clampPieceSize(std::int64_t reported);

// The header and the payload cut into pieces: the first holds the header
// and up to M - 16 payload bytes, each later one up to M payload bytes.
std::vector<std::vector<std::uint8_t>> splitIntoPieces(const MvcPreviewHeader& header,
                                                       std::span<const std::uint8_t> payload,
                                                       std::size_t pieceSize);

// The payload of a w x h RGB888 frame: an LZ4 stream no larger than the
// frame, or empty when it would not fit.
std::vector<std::uint8_t> compressPreview(std::span<const std::uint8_t> rgb);

// Why a stream was ended.
enum class StreamFault {
    None,
    BadKind,         // neither a preview header nor the cancel code
    BadCancel,       // 0x11 followed by a non-zero byte
    BadSize,         // w or h out of 1..capture size, or the capture size too large
    PayloadTooLong,  // L past w x h x 3
    BadPayload,      // does not decode to exactly w x h x 3 bytes
    Timeout,         // a frame not complete in time
};
std::string_view faultName(StreamFault f);

// Splits a slave's byte stream into frames and checks each before anything
// is allocated for it. After a fault every further byte is refused.
class FrameReader {
  public:
    struct Event {
        enum class Kind { Frame, EmptyFrame, Cancel } kind;
        MvcPreviewHeader header;
        std::vector<std::uint8_t> rgb;  // w x h x 3 for a Frame
    };

    // `now` is the caller's clock in seconds.
    std::vector<Event> feed(std::span<const std::uint8_t> bytes, double now);
    // Ends the stream when a started frame is overdue.
    void checkTime(double now);

    StreamFault fault() const { return fault_; }
    bool midFrame() const { return headerHeld_ > 0 || inPayload_; }

  private:
    void fail(StreamFault f);
    bool acceptHeader();

    StreamFault fault_ = StreamFault::None;
    std::array<std::uint8_t, kPreviewHeaderSize> headerBytes_{};
    std::size_t headerHeld_ = 0;
    bool inPayload_ = false;
    MvcPreviewHeader header_;
    std::vector<std::uint8_t> payload_;
    double frameStart_ = 0;
};

}  // namespace vd::mvc
