// The viewer stream's headers, acknowledgements, texts and packet framing.
#include <gtest/gtest.h>

#include <set>

#include "multiview/viewer/ViewerPackets.h"

using namespace vd::mvc::viewer;
using Bytes = std::vector<std::uint8_t>;

namespace {
Bytes bytesOf(std::string_view s) { return Bytes(s.begin(), s.end()); }
// Byte i is (i * 31 + 7) mod 256. As 31 is odd, the values run through 256 different bytes before
// they repeat, so a byte lost, doubled or moved on the way shifts the rest and the comparison
// fails.
Bytes payload(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 31 + 7);
    return b;
}
}  // namespace

TEST(ViewerPackets, HeaderBytes) {
    // The id takes the top 6 bits and the length the low 26, most significant byte first. For id 1
    // and 50,000,000 (0x02FAF080) the first byte is 1 << 2 = 0x04 joined with the length's top two
    // bits, 0x02, which gives 0x06; FA F0 80 follow.
    struct Case { int id; std::uint32_t len; PktHdr want; } cases[] = {
        {1, 50'000'000, {0x06, 0xFA, 0xF0, 0x80}},
        {63, 1, {0xFC, 0x00, 0x00, 0x01}},
        {62, 67'108'863, {0xFB, 0xFF, 0xFF, 0xFF}},
        {0, 0, {0, 0, 0, 0}},
        {64 + 5, (1u << 26) + 9, {5 << 2, 0, 0, 9}},  // only the low bits are kept
    };
    for (const auto& c : cases) {
        const PktHdr h = embedPktHdr(c.id, c.len);
        EXPECT_EQ(h, c.want) << c.id;
        // Reading back is compared with the masked values, so the last case returns id 5, not 69,
        // and length 9.
        EXPECT_EQ(pktId(h), c.id & 63);
        EXPECT_EQ(pktLength(h), c.len & kMaxPacketLength);
    }
}

TEST(ViewerPackets, AcksAreGatheredUntilFourBytesAndNeverLowerTheAckedId) {
    AckGatherer g;
    // An acknowledgement has the form of a packet header of which just the id counts: the 123 in
    // the third one's length field changes nothing in the result.
    const PktHdr a = embedPktHdr(5, 0), b = embedPktHdr(3, 0), c = embedPktHdr(7, 123);
    Bytes all(a.begin(), a.end());
    all.insert(all.end(), b.begin(), b.end());
    all.insert(all.end(), c.begin(), c.end());
    std::vector<int> ids;
    for (std::uint8_t x : all)  // one byte at a time
        for (int id : g.feed(std::span(&x, 1))) ids.push_back(id);
    // The gatherer hands on ids in arrival order, 3 after 5 included. Ignoring the lower one is
    // the job of AckState below.
    EXPECT_EQ(ids, (std::vector{5, 3, 7}));
    EXPECT_FALSE(g.partial());
    // Three of four bytes yield no id and stay held, which partial() tells apart from the empty
    // state after twelve bytes.
    EXPECT_TRUE(g.feed(std::span(all).first(3)).empty());
    EXPECT_TRUE(g.partial());

    AckState s;
    s.apply(4);
    EXPECT_EQ(s.ackPid, 4);  // the first ack of a run sets it
    s.apply(2);
    EXPECT_EQ(s.ackPid, 4);  // a lower one keeps it
    s.apply(6);
    EXPECT_EQ(s.ackPid, 6);
    // The id that 6 replaced moves to ackPid1. The ignored 2 shows up in neither field.
    EXPECT_EQ(s.ackPid1, 4);
}

TEST(ViewerPackets, TextCommandsAreTakenWholeAndOnlyAsUtf8) {
    EXPECT_EQ(parseTextCommand(bytesOf("Trigger...StartButtonAction:")), TextCommand::Trigger);
    EXPECT_EQ(parseTextCommand(bytesOf("VududadoroTvCapture...ExitingEarly")), TextCommand::ExitingEarly);
    EXPECT_EQ(parseTextCommand(bytesOf("Play Sets on Mac")), TextCommand::PlaySets);
    // The whole text has to match: one trailing space, or the missing colon on the next line, and
    // there is no command.
    EXPECT_FALSE(parseTextCommand(bytesOf("Trigger...StartButtonAction: ")));
    EXPECT_FALSE(parseTextCommand(bytesOf("Trigger...StartButtonAction")));
    Bytes bad = bytesOf("Trigger...StartButtonAction:");
    // 0xC0 cannot occur in valid UTF-8, so the bytes are no text at all, although they begin with
    // a complete command.
    bad.push_back(0xC0);
    EXPECT_FALSE(parseTextCommand(bad));
    // The refused sequences are, in order: an overlong form of "/", the surrogate U+D800, a
    // three-byte character cut after two bytes, a byte UTF-8 does not use, and U+110000, one past
    // the last code point.
    struct Case { Bytes b; bool ok; } utf8[] = {
        {{0xC3, 0xA9}, true}, {{0xE2, 0x82, 0xAC}, true}, {{0xF0, 0x9F, 0x98, 0x80}, true},
        {{0xC0, 0xAF}, false}, {{0xED, 0xA0, 0x80}, false}, {{0xE2, 0x82}, false}, {{0xFF}, false},
        {{0xF4, 0x90, 0x80, 0x80}, false},
    };
    for (const auto& c : utf8) EXPECT_EQ(validUtf8(c.b), c.ok);
}

TEST(ViewerPackets, StreamNamesAndDiscoveryInfo) {
    EXPECT_EQ(streamNameForMode(1, "x"), "Vududadoro MVC : JPEG");
    EXPECT_EQ(streamNameForMode(5, "x"), "Vududadoro MVC : LIVE PREVIEW");
    // Modes 0 and 6 lie just outside the named ones and give back the caller's fallback name.
    EXPECT_EQ(streamNameForMode(0, "x"), "x");
    EXPECT_EQ(streamNameForMode(6, "x"), "x");
    DiscoveryInfo info{"10.27", 3, 5, true};
    const auto entries = discoveryEntries(info);
    EXPECT_EQ(entries.at("btvSetting"), "5");
    EXPECT_EQ(entries.at("mvcSetting"), "3");
    EXPECT_EQ(entries.at("autoPlaybackEn"), "1");
    // A session code that was not set leaves its key out altogether, rather than sending an empty
    // value.
    EXPECT_FALSE(entries.count("customSessionCode"));
    EXPECT_EQ(decodeTxt(encodeTxt(entries)), entries);
    // In TXT data a length byte precedes each entry. Here it promises 5 bytes and 2 follow, so
    // decoding fails as a whole instead of returning the shortened entry.
    EXPECT_FALSE(decodeTxt(Bytes{5, 'a', '='}));
}

TEST(ViewerPackets, WriterSendsHeaderAndExactlyThePayloadAcrossFullSinks) {
    // The sizes sit on the edges: no payload at all, a single byte, exactly one chunk, one byte
    // more than a chunk, and many chunks.
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, kChunkSize, kChunkSize + 1, std::size_t{50'000}}) {
        SCOPED_TRACE(size);
        PacketWriter w;
        ASSERT_TRUE(w.load(7, payload(size)));
        Bytes wire;
        // A sink that takes 3,000 bytes, then is full until the next event.
        int events = 0;
        bool done = false;
        while (!done && events < 100) {
            std::size_t room = 3000;
            ++events;
            // The sink's return value is the number of bytes it took. After a short count the
            // writer has to resume at the next byte on a later pump: 50,000 bytes plus the 4 of
            // the header need at least 17 pumps of 3,000, well under the limit of 100.
            done = w.pump([&](std::span<const std::uint8_t> b) {
                EXPECT_LE(b.size(), kChunkSize);
                const std::size_t n = std::min(room, b.size());
                wire.insert(wire.end(), b.begin(), b.begin() + n);
                room -= n;
                return n;
            });
        }
        ASSERT_TRUE(done);
        EXPECT_TRUE(w.idle());
        PacketReader r;
        const auto packets = r.feed(wire);
        ASSERT_EQ(packets.size(), 1u);
        EXPECT_EQ(packets[0].id, 7);
        EXPECT_EQ(packets[0].payload, payload(size));
        EXPECT_FALSE(r.partial());
    }
    PacketWriter w;
    // Photo ids exclude both ends: 63 is what a header-only packet carries, and 0 is refused as
    // well.
    EXPECT_FALSE(w.load(63, {}));
    EXPECT_FALSE(w.load(0, {}));
}

TEST(ViewerPackets, ReaderSplitsHeaderOnlyAndPayloadPacketsAndRefusesWhatItCannotHold) {
    Bytes wire;
    PacketWriter w;
    w.loadHeaderOnly(30);
    // This sink takes whatever it is offered, so each pump finishes its packet before the next one
    // is loaded.
    auto sink = [&](std::span<const std::uint8_t> b) { wire.insert(wire.end(), b.begin(), b.end()); return b.size(); };
    w.pump(sink);
    w.load(1, payload(10));
    w.pump(sink);
    w.load(2, payload(9000));
    w.pump(sink);
    // The wire holds 4 + 14 + 9,004 bytes. The cuts fall inside the first header, exactly after
    // it, inside the second header (bytes 4 to 7), and inside the 9,000-byte payload, so the
    // reader must carry each kind of remainder into the next feed.
    for (std::size_t cut : {std::size_t{1}, std::size_t{4}, std::size_t{6}, std::size_t{5000}}) {
        PacketReader r;
        auto a = r.feed(std::span(wire).first(cut));
        auto b = r.feed(std::span(wire).subspan(cut));
        a.insert(a.end(), b.begin(), b.end());
        ASSERT_EQ(a.size(), 3u);
        EXPECT_EQ(a[0].id, 63);
        // With id 63 the length field is a count. Were it taken as a length, the reader would
        // swallow the next 30 bytes, packet 1 among them.
        EXPECT_EQ(a[0].count, 30u);
        EXPECT_EQ(a[2].payload, payload(9000));
    }
    // A header promising 60 MB, then a close: nothing is delivered and the
    // packet counts as cut.
    PacketReader r;
    const PktHdr h = embedPktHdr(3, 60'000'000);
    EXPECT_TRUE(r.feed(h).empty());
    EXPECT_TRUE(r.feed(payload(1000)).empty());
    EXPECT_TRUE(r.partial());
    // A reader bounded below the promise fails at the header.
    PacketReader bounded(1'000'000);
    bounded.feed(h);
    // The limit is checked before payload arrives, so a reader need not take in a million bytes to
    // find out that the packet is too long.
    EXPECT_TRUE(bounded.failed());
}

// The uncompressed payloads carry no size: each full-size frame at 3 or 4
// bytes a pixel has a length of its own, within the header's 26 bits.
TEST(ViewerPackets, UncompressedPayloadsAreKnownByTheirLength) {
    std::set<std::size_t> lengths;
    for (const auto& [w, h] : kFullSizeFrames)
        for (int bpp : {3, 4}) {
            const RawFrame f{w, h, bpp};
            ASSERT_LE(f.bytes(), kMaxPacketLength) << w << "x" << h;
            // insert reports false for a length already in the set, so two frames of equal byte
            // count would fail here. The length is the sole clue to the dimensions, and such a
            // pair could not be told apart.
            EXPECT_TRUE(lengths.insert(f.bytes()).second) << w << "x" << h << "x" << bpp;
            EXPECT_EQ(rawFrameOfLength(f.bytes()), f);
            EXPECT_FALSE(rawFrameOfLength(f.bytes() + 1));
        }
    EXPECT_EQ(rawFrameOfLength(36'578'304), (RawFrame{4032, 3024, 3}));
    EXPECT_EQ(rawFrameOfLength(48'771'072), (RawFrame{4032, 3024, 4}));
    EXPECT_EQ(rawFrameOfLength(21'455'424), (RawFrame{3088, 2316, 3}));
    EXPECT_FALSE(rawFrameOfLength(0));
    // 2016 x 1512 is 4032 x 3024 halved both ways; its 12,192,768 bytes match none of the
    // full-size lengths.
    EXPECT_FALSE(rawFrameOfLength(2016u * 1512 * 4));  // a preview's size is no photo
}
