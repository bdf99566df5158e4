// Frames of a peer session, after its proof:
//
//   type (u8), length (u32, big-endian), body of at most kMaxFrameBody bytes
//
// INVITE carries the inviter's info, ACCEPT and DECLINE answer it, DATA is
// one reliable message, STREAM-OPEN names a stream (id u16, name of at most
// kMaxStreamName bytes), STREAM-DATA carries up to kMaxStreamChunk bytes of
// one (id u16 first), STREAM-CLOSE ends one (id u16). Any other type, an
// oversized body or a body that breaks its type's layout is an error, and
// the connection ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform::net::peer {

enum class FrameType : std::uint8_t {
    Invite = 1,
    Accept = 2,
    Decline = 3,
    Data = 4,
    StreamOpen = 5,
    StreamData = 6,
    StreamClose = 7,
};

inline constexpr std::size_t kFrameHeaderSize = 5;
inline constexpr std::size_t kMaxFrameBody = 65'536;
inline constexpr std::size_t kMaxStreamName = 64;
inline constexpr std::size_t kMaxStreamChunk = 16'384;

struct Frame {
    FrameType type = FrameType::Data;
    std::uint16_t streamId = 0;      // the stream frames
    std::vector<std::uint8_t> body;  // INVITE info, DATA message, stream name or chunk
};

// The bytes of one frame; nothing when its parts are out of range.
std::optional<std::vector<std::uint8_t>> encodeFrame(const Frame& frame);

// The STREAM-DATA frames that carry `bytes` of stream `id`, in chunks of
// kMaxStreamChunk, one after another in one buffer.
std::vector<std::uint8_t> encodeStreamData(std::uint16_t id, std::span<const std::uint8_t> bytes);

// Splits incoming bytes into frames. Once an error is seen every later call
// returns nothing and `failed` stays true.
class FrameReader {
  public:
    // The whole frames completed by `bytes`, in order.
    std::vector<Frame> feed(std::span<const std::uint8_t> bytes);
    bool failed() const { return failed_; }
    // True while a frame has started and not ended.
    bool midFrame() const { return !in_.empty(); }

  private:
    bool finish(std::vector<Frame>& out);
    std::vector<std::uint8_t> in_;
    std::size_t need_ = kFrameHeaderSize;
    bool failed_ = false;
};

}  // namespace platform::net::peer
