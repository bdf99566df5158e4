/*
 * Turns RGB888 preview frames into pieces for the wire, and a received byte stream back into
 * checked frames. To send, compressPreview makes the payload and splitIntoPieces puts an encoded
 * header before it and cuts the result. To receive, FrameReader::feed takes chunks cut at any
 * point, collects a header, lets acceptHeader judge it, then collects and decompresses the
 * payload. The first fault sticks: from then on feed uses no bytes and returns no events.
 */
#include "multiview/PreviewStream.h"

#include <algorithm>

#include "multiview/Messages.h"
#include "platform/compression/Lz4Stream.h"

namespace vd::mvc {

namespace {
void put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 8);
    p[1] = static_cast<std::uint8_t>(v);
}
std::uint16_t get16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }
}  // namespace

// Fields are written byte by byte, so the result does not depend on the host's byte order: a
// payloadLength of 70000 (0x11170) becomes 00 01 11 70 in bytes 4 to 7.
std::array<std::uint8_t, kPreviewHeaderSize> MvcPreviewHeader::encode() const {
    std::array<std::uint8_t, kPreviewHeaderSize> b{};
    b[0] = kind;
    b[1] = orientationAndTag(orientation, tag);
    put16(&b[2], counter);
    b[4] = static_cast<std::uint8_t>(payloadLength >> 24);
    b[5] = static_cast<std::uint8_t>(payloadLength >> 16);
    b[6] = static_cast<std::uint8_t>(payloadLength >> 8);
    b[7] = static_cast<std::uint8_t>(payloadLength);
    put16(&b[8], width);
    put16(&b[10], height);
    put16(&b[12], captureWidth);
    put16(&b[14], captureHeight);
    return b;
}

std::optional<MvcPreviewHeader> MvcPreviewHeader::parse(std::span<const std::uint8_t> b) {
    if (b.size() < kPreviewHeaderSize) return std::nullopt;
    MvcPreviewHeader h;
    h.kind = b[0];
    h.orientation = b[1] & 0x0F;
    h.tag = b[1] >> 4;
    h.counter = get16(&b[2]);
    // Each byte is widened to 32 unsigned bits before its shift; as a plain int, a top byte of 128
    // or more would be shifted into the sign bit.
    h.payloadLength = (std::uint32_t{b[4]} << 24) | (std::uint32_t{b[5]} << 16) | (std::uint32_t{b[6]} << 8) | b[7];
    h.width = get16(&b[8]);
    h.height = get16(&b[10]);
    h.captureWidth = get16(&b[12]);
    h.captureHeight = get16(&b[14]);
    return h;
}

// Orientation 2 with tag 1 gives 2 | 16 = 0x12. The orientation is not masked, so a value above 15
// would run into the tag's bits.
std::uint8_t orientationAndTag(int orientation, int tag) {
    return static_cast<std::uint8_t>((orientation | (tag << 4)) & 0xFF);
}

int captureOrientationFor(int deviceOrientation, int current) {
    switch (deviceOrientation) {
        case 1:
        case 2: return 0;
        case 3: return 1;
        case 4: return 2;
        default: return current;
    }
}

ScaledSize scaledPreviewSize(int frameWidth, int frameHeight, int factor) {
    // The clamp also rules out a division by zero: factor 0 counts as 1. The divisions below round
    // down, so 1921 / 2 gives 960, and a negative frame side becomes 0.
    const int f = std::clamp(factor, 1, 4);
    return {std::max(frameWidth, 0) / f, std::max(frameHeight, 0) / f};
}

std::size_t clampPieceSize(std::int64_t reported) {
    // A report of zero or less gives no usable limit and selects the largest size, while 1 to 16
    // is raised to 17, which leaves room for one payload byte after the header.
    if (reported < static_cast<std::int64_t>(kMinPieceSize)) return reported <= 0 ? kMaxPieceSize : kMinPieceSize;
    return static_cast<std::size_t>(std::min<std::int64_t>(reported, kMaxPieceSize));
}

std::vector<std::vector<std::uint8_t>> splitIntoPieces(const MvcPreviewHeader& header,
                                                       std::span<const std::uint8_t> payload,
                                                       std::size_t pieceSize) {
    const std::size_t m = std::clamp(pieceSize, kMinPieceSize, kMaxPieceSize);
    std::vector<std::vector<std::uint8_t>> pieces;
    const auto h = header.encode();
    // The clamp above keeps m at 17 or more, so this subtraction cannot wrap. With m = 40 and 100
    // payload bytes the pieces carry 24, 40 and 36 of them; an empty payload still yields one
    // piece, the bare header.
    const std::size_t first = std::min(payload.size(), m - kPreviewHeaderSize);
    std::vector<std::uint8_t> p(h.begin(), h.end());
    p.insert(p.end(), payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(first));
    pieces.push_back(std::move(p));
    for (std::size_t at = first; at < payload.size();) {
        const std::size_t n = std::min(m, payload.size() - at);
        pieces.emplace_back(payload.begin() + static_cast<std::ptrdiff_t>(at),
                            payload.begin() + static_cast<std::ptrdiff_t>(at + n));
        at += n;
    }
    return pieces;
}

std::vector<std::uint8_t> compressPreview(std::span<const std::uint8_t> rgb) {
    // The buffer's size is itself the limit: a stream that fits here also passes the w x h x 3
    // check that acceptHeader makes at the other end.
    std::vector<std::uint8_t> out(rgb.size());
    auto n = platform::compression::encodeLz4Stream(rgb.data(), rgb.size(), out.data(), out.size());
    if (!n) return {};
    out.resize(*n);
    return out;
}

std::string_view faultName(StreamFault f) {
    switch (f) {
        case StreamFault::None: return "none";
        case StreamFault::BadKind: return "unknown kind";
        case StreamFault::BadCancel: return "malformed cancel";
        case StreamFault::BadSize: return "size out of bounds";
        case StreamFault::PayloadTooLong: return "payload too long";
        case StreamFault::BadPayload: return "payload does not decode";
        case StreamFault::Timeout: return "frame incomplete";
    }
    return "?";
}

void FrameReader::fail(StreamFault f) {
    // A later fault never replaces the first one. The resets below also make midFrame() false, and
    // the payload memory is given up because this reader will not use it again.
    if (fault_ == StreamFault::None) fault_ = f;
    payload_.clear();
    payload_.shrink_to_fit();
    headerHeld_ = 0;
    inPayload_ = false;
}

bool FrameReader::acceptHeader() {
    const auto& b = headerBytes_;
    // A cancel is judged on all 16 bytes and leaves header_ as it was, so feed tells the two cases
    // apart by headerBytes_[0].
    if (b[0] == kCancelKind) {
        if (!isCancelCode(b)) {
            fail(StreamFault::BadCancel);
            return false;
        }
        return true;
    }
    if (b[0] != kPreviewKind) {
        fail(StreamFault::BadKind);
        return false;
    }
    // The array is exactly 16 bytes long, and parse returns nothing only for fewer, so the result
    // can be dereferenced unchecked.
    header_ = *MvcPreviewHeader::parse(b);
    const auto& h = header_;
    // Computed in 64 bits because the largest fields give 65535 x 65535 x 3 = 12,884,508,675,
    // which would wrap in 32 bits and could slip under the bound.
    const std::uint64_t capture = std::uint64_t{h.captureWidth} * h.captureHeight * 3;
    if (h.width < 1 || h.height < 1 || h.width > h.captureWidth || h.height > h.captureHeight ||
        capture > kMaxCaptureRgbBytes) {
        fail(StreamFault::BadSize);
        return false;
    }
    if (h.payloadLength > std::uint64_t{h.width} * h.height * 3) {
        fail(StreamFault::PayloadTooLong);
        return false;
    }
    return true;
}

std::vector<FrameReader::Event> FrameReader::feed(std::span<const std::uint8_t> bytes, double now) {
    std::vector<Event> events;
    std::size_t i = 0;
    while (fault_ == StreamFault::None && i < bytes.size()) {
        if (!inPayload_) {
            // The clock starts at the first header byte, so a header that trickles in counts
            // towards the time limit too.
            if (headerHeld_ == 0) frameStart_ = now;
            // Takes only what the header still lacks: with 10 bytes held and 20 arriving, 6
            // complete it and 14 are left for the payload.
            const std::size_t n = std::min(kPreviewHeaderSize - headerHeld_, bytes.size() - i);
            std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(i), n, headerBytes_.begin() + headerHeld_);
            headerHeld_ += n;
            i += n;
            if (headerHeld_ < kPreviewHeaderSize) break;
            headerHeld_ = 0;
            if (!acceptHeader()) break;
            if (headerBytes_[0] == kCancelKind) {
                events.push_back({Event::Kind::Cancel, {}, {}});
                continue;
            }
            if (header_.payloadLength == 0) {
                events.push_back({Event::Kind::EmptyFrame, header_, {}});
                continue;
            }
            inPayload_ = true;
            payload_.clear();
            payload_.reserve(header_.payloadLength);  // bounded by w x h x 3 above
        }
        const std::size_t want = header_.payloadLength - payload_.size();
        const std::size_t n = std::min(want, bytes.size() - i);
        payload_.insert(payload_.end(), bytes.begin() + static_cast<std::ptrdiff_t>(i),
                        bytes.begin() + static_cast<std::ptrdiff_t>(i + n));
        i += n;
        if (payload_.size() < header_.payloadLength) break;
        inPayload_ = false;
        const std::size_t expect = std::size_t{header_.width} * header_.height * 3;
        std::vector<std::uint8_t> rgb(expect);
        auto got = platform::compression::decodeLz4Stream(payload_.data(), payload_.size(), rgb.data(), expect);
        // A shorter result is refused as well, since the rest of rgb would hold zeros instead of
        // pixels.
        if (!got || *got != expect) {
            fail(StreamFault::BadPayload);
            break;
        }
        payload_.clear();
        events.push_back({Event::Kind::Frame, header_, std::move(rgb)});
    }
    // Checked after the bytes are used, so a late chunk that completes its frame still delivers
    // it. Silence between frames never times out, because midFrame() is false there.
    if (fault_ == StreamFault::None) checkTime(now);
    return events;
}

void FrameReader::checkTime(double now) {
    if (fault_ == StreamFault::None && midFrame() && now - frameStart_ > kFrameCompleteSeconds)
        fail(StreamFault::Timeout);
}

}  // namespace vd::mvc
