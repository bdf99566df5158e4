/*
 * Checks the preview stream from both ends: the 16-byte header, the scaled size, the cutting into
 * pieces, and the reader that turns bytes back into frames. Helpers build a frame as the sender
 * would, compressing the pixels first and then writing a header with the compressed length. The
 * reader keeps its state between feeds, so each case uses a fresh one. A fault is final for a
 * reader, and time is passed in as a number, so no test has to wait.
 */
#include <gtest/gtest.h>

#include <vector>

#include "multiview/Messages.h"
#include "multiview/PreviewStream.h"
#include "platform/compression/Lz4Stream.h"

using namespace vd::mvc;
using Bytes = std::vector<std::uint8_t>;

namespace {
// The capture size defaults to 1920 x 1440, which is the bound that the 1921 and 1441 cases below
// step over by one. The length is taken as given and need not match a real payload.
MvcPreviewHeader header(int w, int h, std::uint32_t len, int cw = 1920, int ch = 1440) {
    MvcPreviewHeader hd;
    hd.width = static_cast<std::uint16_t>(w);
    hd.height = static_cast<std::uint16_t>(h);
    hd.payloadLength = len;
    hd.captureWidth = static_cast<std::uint16_t>(cw);
    hd.captureHeight = static_cast<std::uint16_t>(ch);
    return hd;
}
// The value changes once every 48 bytes, that is every 16 pixels, so the data compresses well, yet
// misplaced bytes still show. It wraps at 251: byte 96 holds 2, byte 12048 holds 0 again.
Bytes gradient(int w, int h) {
    Bytes b(std::size_t(w) * h * 3);
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>((i / 48) % 251);
    return b;
}
// Joins header and payload without comparing them, which lets the faulty cases declare a length or
// size that the payload does not have.
Bytes frameBytes(const MvcPreviewHeader& h, const Bytes& payload) {
    const auto e = h.encode();
    Bytes b(e.begin(), e.end());
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}
Bytes validFrame(int w, int h, std::uint16_t counter = 1) {
    const Bytes payload = compressPreview(gradient(w, h));
    auto hd = header(w, h, static_cast<std::uint32_t>(payload.size()));
    hd.counter = counter;
    return frameBytes(hd, payload);
}
}  // namespace

TEST(MvcPreviewHeader, ByteLayout) {
    auto h = header(640, 360, 0x01020304, 1920, 1080);
    h.orientation = 1;
    h.tag = 2;
    h.counter = static_cast<std::uint16_t>(258);
    const auto b = h.encode();
    // Numbers are big-endian: counter 258 is 1, 2 and width 640 is 0x02, 0x80. The second byte
    // packs the tag in the high half and the orientation in the low half, so tag 2 with
    // orientation 1 gives 0x21.
    EXPECT_EQ(b, (std::array<std::uint8_t, 16>{1, 0x21, 1, 2, 1, 2, 3, 4, 0x02, 0x80, 0x01, 0x68, 0x07, 0x80, 0x04,
                                              0x38}));
    EXPECT_EQ(orientationAndTag(0, 1), 0x10);
    // The counter has 16 bits and wraps: 65537 becomes 1.
    h.counter = static_cast<std::uint16_t>(65537);
    EXPECT_EQ(h.encode()[2], 0);
    EXPECT_EQ(h.encode()[3], 1);
    auto back = MvcPreviewHeader::parse(b);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->tag, 2);
    EXPECT_EQ(back->orientation, 1);
    EXPECT_EQ(back->payloadLength, 0x01020304u);
    EXPECT_EQ(back->captureHeight, 1080);
}

TEST(MvcPreviewHeader, ScaledSizesAndOrientation) {
    struct Case { int w, h, f, sw, sh; };
    // Factors are held to 1 through 4: 0 acts as 1, and 9 acts as 4, giving 1920 / 4 = 480 by 1080
    // / 4 = 270.
    const Case cases[] = {{1920, 1440, 2, 960, 720}, {1920, 1080, 3, 640, 360}, {1920, 1080, 4, 480, 270},
                          {1920, 1080, 1, 1920, 1080}, {1920, 1080, 0, 1920, 1080}, {1920, 1080, 9, 480, 270}};
    for (const auto& c : cases) {
        const auto s = scaledPreviewSize(c.w, c.h, c.f);
        EXPECT_EQ(s.width, c.sw) << c.f;
        EXPECT_EQ(s.height, c.sh) << c.f;
    }
    EXPECT_EQ(960 * 720 * 3, 2'073'600);
    // The second argument comes back for inputs without a mapping. 7 is no mapped result, so it
    // shows that 0 and 5 took that path.
    const int map[][2] = {{1, 0}, {2, 0}, {3, 1}, {4, 2}, {5, 7}, {0, 7}};
    for (const auto& m : map) EXPECT_EQ(captureOrientationFor(m[0], 7), m[1]);
}

TEST(MvcPreviewPieces, CutAtThePieceSize) {
    struct Case { std::size_t len; std::vector<std::size_t> sizes; };
    // The 16 header bytes count towards the first piece. A payload of 984 fills one piece of 1000
    // exactly, and 985 leaves a single byte for a second.
    const Case cases[] = {
        {0, {16}}, {500, {516}}, {984, {1000}}, {985, {1000, 1}}, {984 + 2000, {1000, 1000, 1000}},
    };
    for (const auto& c : cases) {
        Bytes payload(c.len);
        for (std::size_t i = 0; i < c.len; ++i) payload[i] = static_cast<std::uint8_t>(i);
        const auto pieces = splitIntoPieces(header(10, 10, static_cast<std::uint32_t>(c.len)), payload, 1000);
        std::vector<std::size_t> sizes;
        Bytes joined;
        for (const auto& p : pieces) {
            sizes.push_back(p.size());
            joined.insert(joined.end(), p.begin(), p.end());
        }
        EXPECT_EQ(sizes, c.sizes) << c.len;
        EXPECT_EQ(Bytes(joined.begin() + 16, joined.end()), payload);
    }
    // The least piece is 17, a header and one payload byte; the most is 65536. Zero and negative
    // values give the maximum, not the minimum.
    const std::pair<std::int64_t, std::size_t> clamp[] = {{1, 17}, {16, 17}, {17, 17}, {1000, 1000},
                                                         {65536, 65536}, {1 << 20, 65536}, {0, 65536}, {-5, 65536}};
    for (const auto& [in, out] : clamp) EXPECT_EQ(clampPieceSize(in), out) << in;
}

TEST(FrameReader, ReadsFramesInAnyCutAndTheCancel) {
    Bytes stream = validFrame(96, 72, 1);
    const Bytes second = validFrame(96, 72, 2);
    stream.insert(stream.end(), second.begin(), second.end());
    auto empty = header(96, 72, 0).encode();
    stream.insert(stream.end(), empty.begin(), empty.end());
    const auto cc = cancelCode();
    stream.insert(stream.end(), cc.begin(), cc.end());
    // Cuts of 1 and 7 split headers as well as payloads, while the last cut delivers the whole
    // stream in one feed, which must then return all four events.
    for (std::size_t cut : {std::size_t{1}, std::size_t{7}, std::size_t{1000}, stream.size()}) {
        FrameReader r;
        std::vector<FrameReader::Event> all;
        for (std::size_t at = 0; at < stream.size(); at += cut) {
            auto ev = r.feed(std::span(stream).subspan(at, std::min(cut, stream.size() - at)), 0);
            all.insert(all.end(), std::make_move_iterator(ev.begin()), std::make_move_iterator(ev.end()));
        }
        ASSERT_EQ(r.fault(), StreamFault::None) << cut;
        ASSERT_EQ(all.size(), 4u) << cut;
        EXPECT_EQ(all[0].kind, FrameReader::Event::Kind::Frame);
        EXPECT_EQ(all[0].rgb, gradient(96, 72));
        EXPECT_EQ(all[1].header.counter, 2);
        EXPECT_EQ(all[2].kind, FrameReader::Event::Kind::EmptyFrame);
        EXPECT_EQ(all[3].kind, FrameReader::Event::Kind::Cancel);
    }
}

TEST(FrameReader, HostileStreamsEndTheStream) {
    const Bytes good = compressPreview(gradient(20, 10));
    // The headers below declare 20 x 10, or 600 bytes of pixels. These payloads decode to 540 and
    // 660, so the mismatch appears at decoding and not in the header checks.
    const Bytes shortPayload = compressPreview(gradient(20, 9));
    const Bytes longPayload = compressPreview(gradient(20, 11));
    auto withKind = [](Bytes b, std::uint8_t k) { b[0] = k; return b; };
    Bytes badCancel = [] { auto c = cancelCode(); Bytes b(c.begin(), c.end()); b[9] = 1; return b; }();
    struct Case { const char* name; Bytes bytes; StreamFault fault; };
    // Each case breaks one rule. A length of 601 is one past 20 x 10 x 3, and the huge length
    // comes without any payload, so the header alone must be enough to refuse it.
    const Case cases[] = {
        {"kind 02", withKind(frameBytes(header(20, 10, 0), {}), 2), StreamFault::BadKind},
        {"kind 11, tail not zero", badCancel, StreamFault::BadCancel},
        {"w = 0", frameBytes(header(0, 10, 0), {}), StreamFault::BadSize},
        {"h = 0", frameBytes(header(20, 0, 0), {}), StreamFault::BadSize},
        {"w past capture width", frameBytes(header(1921, 10, 0), {}), StreamFault::BadSize},
        {"h past capture height", frameBytes(header(20, 1441, 0), {}), StreamFault::BadSize},
        {"capture size too large", frameBytes(header(20, 10, 0, 4033, 3024), {}), StreamFault::BadSize},
        {"L past w x h x 3", frameBytes(header(20, 10, 601), Bytes(601)), StreamFault::PayloadTooLong},
        {"L huge", frameBytes(header(20, 10, 0xFFFFFFFF), {}), StreamFault::PayloadTooLong},
        {"decodes short", frameBytes(header(20, 10, std::uint32_t(shortPayload.size())), shortPayload),
         StreamFault::BadPayload},
        {"decodes long", frameBytes(header(20, 10, std::uint32_t(longPayload.size())), longPayload),
         StreamFault::BadPayload},
        {"garbage payload", frameBytes(header(20, 10, 50), Bytes(50, 0xAB)), StreamFault::BadPayload},
    };
    EXPECT_LE(good.size(), 600u);
    for (const auto& c : cases) {
        FrameReader r;
        auto ev = r.feed(c.bytes, 0);
        EXPECT_TRUE(ev.empty()) << c.name;
        EXPECT_EQ(r.fault(), c.fault) << c.name;
        // Nothing more is read after a fault, not even a valid frame.
        const Bytes next = validFrame(20, 10);
        EXPECT_TRUE(r.feed(next, 0).empty()) << c.name;
    }
}

TEST(FrameReader, AFrameMustCompleteInTime) {
    const Bytes f = validFrame(20, 10);
    struct Case { std::size_t sent; };
    // The frame stops inside its header, right after it, or one byte before its end. In each case
    // the limit is 5 seconds from the feed at 10.0: 15.0 still passes and 15.01 does not.
    for (std::size_t sent : {std::size_t{5}, std::size_t{16}, f.size() - 1}) {
        FrameReader r;
        r.feed(std::span(f).first(sent), 10.0);
        r.checkTime(15.0);
        EXPECT_EQ(r.fault(), StreamFault::None) << sent;
        r.checkTime(15.01);
        EXPECT_EQ(r.fault(), StreamFault::Timeout) << sent;
    }
    FrameReader idle;  // silence between frames is fine
    idle.feed(f, 0);
    idle.checkTime(1000);
    EXPECT_EQ(idle.fault(), StreamFault::None);
}

TEST(FrameReader, EndlessGarbageStopsAtItsFirstHeader) {
    FrameReader r;
    const Bytes chunk(64 * 1024, 0xFF);
    std::size_t fed = 0;
    // The 100 MiB bound ends the loop even if no fault is raised. The step runs before the
    // condition is tested again, so a fault in the first chunk leaves fed at exactly one chunk.
    for (; fed < 100u * 1024 * 1024 && r.fault() == StreamFault::None; fed += chunk.size()) r.feed(chunk, 0);
    EXPECT_EQ(r.fault(), StreamFault::BadKind);
    EXPECT_EQ(fed, chunk.size());
}
