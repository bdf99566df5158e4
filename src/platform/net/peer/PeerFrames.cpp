/*
 * Turns peer frames into bytes and bytes back into frames. encodeFrame builds one frame,
 * encodeStreamData cuts a long run of stream bytes into several, and FrameReader gathers input in
 * in_ until need_ bytes are there: first the header, then header plus body. The length field
 * counts the two-byte stream id, so the writers add it to the size and the reader strips it from
 * the body.
 */
#include "platform/net/peer/PeerFrames.h"

#include <algorithm>
#include <cstring>

namespace platform::net::peer {

namespace {
bool isStreamFrame(FrameType t) {
    return t == FrameType::StreamOpen || t == FrameType::StreamData || t == FrameType::StreamClose;
}
// Must keep step with the values of FrameType.
bool knownType(std::uint8_t t) { return t >= 1 && t <= 7; }

// Whether a body of `size` bytes (stream id included) fits its type.
bool bodySizeOk(FrameType t, std::size_t size) {
    switch (t) {
    case FrameType::Accept:
    case FrameType::Decline: return size == 0;
    case FrameType::Invite:
    case FrameType::Data: return size <= kMaxFrameBody;
    // Two id bytes and at least one more, so an empty name is refused here and an empty chunk
    // below; a stream name makes this 3 to 66 bytes.
    case FrameType::StreamOpen: return size >= 3 && size <= 2 + kMaxStreamName;
    case FrameType::StreamData: return size >= 3 && size <= 2 + kMaxStreamChunk;
    case FrameType::StreamClose: return size == 2;
    }
    return false;
}
}  // namespace

std::optional<std::vector<std::uint8_t>> encodeFrame(const Frame& f) {
    const bool stream = isStreamFrame(f.type);
    const std::size_t size = f.body.size() + (stream ? 2 : 0);
    if (!knownType(static_cast<std::uint8_t>(f.type)) || !bodySizeOk(f.type, size)) return std::nullopt;
    std::vector<std::uint8_t> out;
    out.reserve(kFrameHeaderSize + size);
    out.push_back(static_cast<std::uint8_t>(f.type));
    // Most significant byte first: a size of 258 goes out as 0, 0, 1, 2.
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(size >> shift));
    if (stream) {
        out.push_back(static_cast<std::uint8_t>(f.streamId >> 8));
        out.push_back(static_cast<std::uint8_t>(f.streamId));
    }
    out.insert(out.end(), f.body.begin(), f.body.end());
    return out;
}

std::vector<std::uint8_t> encodeStreamData(std::uint16_t id, std::span<const std::uint8_t> bytes) {
    constexpr std::size_t kHead = kFrameHeaderSize + 2;
    // Rounds up: 16,385 bytes make 2 frames and a buffer of 16,385 + 2 * 7 = 16,399 bytes. Empty
    // input makes no frame.
    const std::size_t frames = (bytes.size() + kMaxStreamChunk - 1) / kMaxStreamChunk;
    std::vector<std::uint8_t> out(bytes.size() + frames * kHead);
    std::uint8_t* o = out.data();
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t n = std::min(kMaxStreamChunk, bytes.size() - at);
        const std::size_t size = n + 2;
        o[0] = static_cast<std::uint8_t>(FrameType::StreamData);
        o[1] = static_cast<std::uint8_t>(size >> 24);
        o[2] = static_cast<std::uint8_t>(size >> 16);
        o[3] = static_cast<std::uint8_t>(size >> 8);
        o[4] = static_cast<std::uint8_t>(size);
        o[5] = static_cast<std::uint8_t>(id >> 8);
        o[6] = static_cast<std::uint8_t>(id);
        std::memcpy(o + kHead, bytes.data() + at, n);
        o += kHead + n;
        at += n;
    }
    return out;
}

// Expects exactly one whole frame in in_, whose type and size feed has already checked, so a
// stream frame is sure to have its id bytes. Afterwards the reader waits for the next header.
bool FrameReader::finish(std::vector<Frame>& out) {
    Frame f;
    f.type = static_cast<FrameType>(in_[0]);
    std::size_t at = kFrameHeaderSize;
    if (isStreamFrame(f.type)) {
        f.streamId = static_cast<std::uint16_t>((in_[at] << 8) | in_[at + 1]);
        at += 2;
    }
    f.body.assign(in_.begin() + static_cast<std::ptrdiff_t>(at), in_.end());
    out.push_back(std::move(f));
    in_.clear();
    need_ = kFrameHeaderSize;
    return true;
}

std::vector<Frame> FrameReader::feed(std::span<const std::uint8_t> bytes) {
    std::vector<Frame> out;
    while (!failed_ && !bytes.empty()) {
        // Takes only what the current header or body still lacks, so in_ never holds bytes of the
        // following frame.
        const std::size_t n = std::min(need_ - in_.size(), bytes.size());
        in_.insert(in_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
        bytes = bytes.subspan(n);
        if (in_.size() < need_) break;
        if (need_ == kFrameHeaderSize) {
            const std::uint32_t size = (std::uint32_t{in_[1]} << 24) | (std::uint32_t{in_[2]} << 16) |
                                       (std::uint32_t{in_[3]} << 8) | in_[4];
            // Checked before any body byte is gathered, so a huge length is refused at once and
            // in_ stays within 65,541 bytes.
            if (!knownType(in_[0]) || !bodySizeOk(static_cast<FrameType>(in_[0]), size)) {
                failed_ = true;
                break;
            }
            need_ = kFrameHeaderSize + size;
            // Without a body need_ stays at the header size, so the frame has to end here;
            // otherwise the next round would take the same header again.
            if (size == 0) finish(out);
        } else {
            finish(out);
        }
    }
    // Frames completed earlier in this same call are dropped too.
    if (failed_) {
        in_.clear();
        out.clear();
    }
    return out;
}

}  // namespace platform::net::peer
