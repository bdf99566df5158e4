// Peer sessions over real loopback sockets: only a peer that proves the
// session code is invited in, and a damaged frame ends the connection.
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "multiview/viewer/PeerSession.h"
#include "platform/net/peer/PeerFrames.h"
#include "support/TestMain.h"

namespace net = platform::net;
namespace pn = platform::net::peer;
using namespace vd::mvc;
using namespace vd::mvc::viewer;
using Bytes = std::vector<std::uint8_t>;

namespace {
constexpr double kWait = 30.0;
constexpr const char* kType = "_vududadoro-mc-2._tcp";

// Dereferences the encoder's result unchecked, so the parts must be ones the encoder accepts.
// Cases that need a malformed frame spell out its bytes, and the refusal test calls encodeFrame
// itself.
Bytes frame(pn::FrameType t, Bytes body, std::uint16_t id = 0) { return *pn::encodeFrame({t, id, std::move(body)}); }
Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The accepting side: a listener whose connections become sessions.
struct Acceptor {
    // Filled by the advert handler while the constructor runs the loop; it is the endpoint the
    // tests connect to.
    std::unique_ptr<net::Listener> listener;
    std::optional<net::ServiceEndpoint> advert;
    // Held by pointer, so a session keeps its address when a later connection makes the vector
    // grow.
    std::vector<std::unique_ptr<PeerSession>> sessions;
    std::vector<Bytes> invitations, data, streamBytes;
    std::vector<std::string> streams;
    // The answer given to an invitation. It is read when the invitation arrives, so a test may
    // change it after construction, up to that moment.
    bool accept = true;

    // Starts listening and returns once the listener has advertised itself or kWait runs out. The
    // handlers capture this, so the object must stay where it was built for as long as the
    // listener and its sessions live.
    Acceptor(net::ServiceRegistry& reg, platform::dispatch::ManualMainLoop& loop, std::string code) {
        listener = std::make_unique<net::Listener>(reg, net::Listener::Options{"Instance", kType, "local", {}, "127.0.0.1"}, loop);
        listener->setAdvertHandler([this](const net::ServiceEndpoint& e, bool added) { if (added) advert = e; });
        listener->setNewConnectionHandler([this, &loop, code](std::unique_ptr<net::Connection> c) {
            // Each handler only records what it was given. The tests can therefore check both what
            // was delivered and, for refused input, that nothing was.
            PeerSession::Handlers h;
            h.invitation = [this](const Bytes& info) { invitations.push_back(info); return accept; };
            h.data = [this](const Bytes& b) { data.push_back(b); };
            h.streamOpened = [this](std::uint16_t, const std::string& n) { streams.push_back(n); };
            h.streamData = [this](std::uint16_t, const Bytes& b) { streamBytes.push_back(b); };
            sessions.push_back(std::make_unique<PeerSession>(PeerSession::Role::Acceptor, std::move(c), code, Bytes{}, loop, h));
            sessions.back()->start();
        });
        listener->start();
        loop.runUntil([this] { return advert.has_value(); }, kWait);
    }
    // True only for exactly one session that has stopped with a reason. The size is checked first
    // so that sessions[0] is not touched before a connection arrives, and a NotConnected session
    // whose end is still None does not count.
    bool ended() const { return sessions.size() == 1 && sessions[0]->state() == PeerSessionState::NotConnected && sessions[0]->end() != PeerEnd::None; }
};

// An inviter that proves the code by hand and then writes raw bytes.
struct RawInviter {
    std::unique_ptr<net::Connection> conn;
    std::unique_ptr<SlaveHandshake> hs;
    bool proved = false, closed = false;

    // Sends the hello only once the connection is ready, then starts the read loop that carries
    // the rest of the handshake. Construction does not wait for the proof: run the loop until
    // proved is set before calling send.
    RawInviter(const net::ServiceEndpoint& to, platform::dispatch::ManualMainLoop& loop, std::string_view code) {
        conn = std::make_unique<net::Connection>(to, loop);
        hs = std::make_unique<SlaveHandshake>(peerSessionSecret(code), loop.now(), Nonce{});
        conn->setStateHandler([this, &loop](net::ConnectionState s) {
            if (s == net::ConnectionState::Ready) { conn->send(hs->hello()); read(loop); }
        });
        conn->start();
    }
    void read(platform::dispatch::ManualMainLoop& loop) {
        // One receive yields one chunk, so read calls itself again after each until a receive
        // fails. Up to the proof, chunks feed the handshake and any reply goes back; after it,
        // they are dropped, so the acceptor's answers are never looked at here.
        conn->receive(4096, [this, &loop](Bytes b, bool ok) {
            if (!ok) { closed = true; return; }
            if (!proved) {
                const Bytes share = hs->feed(b, loop.now());
                if (!share.empty()) conn->send(share);
                if (hs->state() == HandshakeState::Proved) proved = true;
            }
            read(loop);
        });
    }
    // Plain bytes through the channel; `flipAt` changes one byte of what travels.
    void send(const Bytes& plain, std::optional<std::size_t> flipAt = std::nullopt) {
        // Sealing relies on the finished handshake. The flip is applied after it, so the damage is
        // to the record on the wire and not to the frame inside.
        Bytes wire = hs->seal(plain);
        // The modulo keeps an index past the end inside the record, and the exclusive or with a
        // nonzero mask guarantees that the byte changes.
        if (flipAt) wire[*flipAt % wire.size()] ^= 0x20;
        conn->send(std::move(wire));
    }
};
}  // namespace

TEST(PeerSession, AProvedInviterIsAcceptedAndCarriesDataAndStreams) {
    vdtest::ManualLoopScope scope;
    auto& loop = scope.loop();
    auto reg = net::makeInProcessRegistry();
    Acceptor acc(*reg, loop, "Up Tide Up !");
    ASSERT_TRUE(acc.advert);
    std::vector<PeerSessionState> states;
    Bytes got;
    PeerSession::Handlers h;
    h.state = [&](PeerSessionState s) { states.push_back(s); };
    h.data = [&](const Bytes& b) { got = b; };
    PeerSession inviter(PeerSession::Role::Inviter, std::make_unique<net::Connection>(*acc.advert, loop), "Up Tide Up !",
                        text("version"), loop, h);
    inviter.start();
    // Both sides are awaited because each learns of the connection in its own loop step. The size
    // test guards sessions[0] while the acceptor has no session yet.
    ASSERT_TRUE(loop.runUntil([&] {
        return inviter.state() == PeerSessionState::Connected && acc.sessions.size() == 1 &&
               acc.sessions[0]->state() == PeerSessionState::Connected;
    }, kWait));
    // The whole list is compared, so a repeated or extra state report fails as well as a missing
    // one.
    EXPECT_EQ(states, (std::vector{PeerSessionState::Connecting, PeerSessionState::Connected}));
    ASSERT_EQ(acc.invitations.size(), 1u);
    EXPECT_EQ(acc.invitations[0], text("version"));

    EXPECT_TRUE(inviter.sendData(text("Trigger...StartButtonAction:")));
    const std::uint16_t id = inviter.openStream("Vududadoro MVC : JPEG");
    // Zero is the id of a stream that could not be opened, so nothing may be written to it.
    ASSERT_NE(id, 0);
    // Larger than one frame may carry: at 16,384 bytes a frame, 40,000 bytes need three, the last
    // holding 7,232.
    Bytes big(40'000);
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7);
    bool written = false;
    EXPECT_TRUE(inviter.writeStream(id, big, [&](bool ok) { written = ok; }));
    EXPECT_TRUE(acc.sessions[0]->sendData(text("Play Sets on Mac")));
    // The stream may arrive in any number of pieces, so their sizes are summed. The wait also
    // covers the write's callback and the messages sent in both directions.
    ASSERT_TRUE(loop.runUntil([&] {
        std::size_t n = 0;
        for (auto& b : acc.streamBytes) n += b.size();
        return written && n == big.size() && !got.empty() && acc.data.size() == 1;
    }, kWait));
    EXPECT_EQ(acc.data[0], text("Trigger...StartButtonAction:"));
    EXPECT_EQ(acc.streams, std::vector<std::string>{"Vududadoro MVC : JPEG"});
    Bytes joined;
    for (auto& b : acc.streamBytes) {
        EXPECT_LE(b.size(), pn::kMaxStreamChunk);
        joined.insert(joined.end(), b.begin(), b.end());
    }
    EXPECT_EQ(joined, big);
    EXPECT_EQ(got, text("Play Sets on Mac"));

    // Leaving ends the other side's session too.
    inviter.cancel();
    ASSERT_TRUE(loop.runUntil([&] { return acc.sessions[0]->state() == PeerSessionState::NotConnected; }, kWait));
}

// The codes differ only at their end. The proof fails before the invitation step, so the
// acceptor's handler is never asked and the inviter reports Refused, not Declined.
TEST(PeerSession, AWrongCodeIsRefusedBeforeAnyInvitation) {
    vdtest::ManualLoopScope scope;
    auto& loop = scope.loop();
    auto reg = net::makeInProcessRegistry();
    Acceptor acc(*reg, loop, "Up Tide Up !");
    PeerSession inviter(PeerSession::Role::Inviter, std::make_unique<net::Connection>(*acc.advert, loop), "Up Tide Up?",
                        text("version"), loop, {});
    inviter.start();
    ASSERT_TRUE(loop.runUntil([&] { return inviter.end() != PeerEnd::None && acc.ended(); }, kWait));
    EXPECT_EQ(inviter.end(), PeerEnd::Refused);
    EXPECT_TRUE(acc.invitations.empty());
    // A session that has ended reports the failure to send through its return value.
    EXPECT_FALSE(inviter.sendData(text("Trigger...StartButtonAction:")));
}

// Here the code is right and the proof succeeds; it is the invitation handler's false that ends
// the session, which the inviter sees as Declined.
TEST(PeerSession, ADeclinedInvitationEndsBothSides) {
    vdtest::ManualLoopScope scope;
    auto& loop = scope.loop();
    auto reg = net::makeInProcessRegistry();
    Acceptor acc(*reg, loop, "c");
    acc.accept = false;
    PeerSession inviter(PeerSession::Role::Inviter, std::make_unique<net::Connection>(*acc.advert, loop), "c", {}, loop, {});
    inviter.start();
    ASSERT_TRUE(loop.runUntil([&] { return inviter.end() != PeerEnd::None && acc.ended(); }, kWait));
    EXPECT_EQ(inviter.end(), PeerEnd::Declined);
}

TEST(PeerSession, AnUnansweredInvitationTimesOut) {
    vdtest::ManualLoopScope scope;
    auto& loop = scope.loop();
    auto reg = net::makeInProcessRegistry();
    Acceptor acc(*reg, loop, "c");
    // A proved peer that never sends its invitation.
    RawInviter raw(*acc.advert, loop, "c");
    ASSERT_TRUE(loop.runUntil([&] { return raw.proved; }, kWait));
    // Proof alone leaves the session open, waiting for an invitation.
    EXPECT_FALSE(acc.ended());
    // Moves the manual clock past the handshake steps and the invitation wait together, with a
    // second to spare, so the test need not sit through them. The loop must still run afterwards
    // for the end to show.
    loop.advance(2 * kHandshakeStepSeconds + kInvitationSeconds + 1);
    ASSERT_TRUE(loop.runUntil([&] { return acc.ended(); }, kWait));
    EXPECT_EQ(acc.sessions[0]->end(), PeerEnd::TimedOut);
}

TEST(PeerSession, HostileFramesEndTheConnectionAndDeliverNothing) {
    const Bytes invite = frame(pn::FrameType::Invite, text("version"));
    // A frame starts with a type byte and a four-byte length, high byte first: 00 01 00 01 is
    // 65,536 + 1. It is written by hand because the encoder refuses such a body.
    Bytes oversized = {4, 0x00, 0x01, 0x00, 0x01};  // DATA of 65,537
    oversized.resize(oversized.size() + 65'537, 'x');
    // Five leading bytes padded with zeros to 21, sent through the sealed channel after the real
    // handshake is over.
    Bytes secondHandshake = {'V', 'D', 'M', 'P', 1};
    secondHandshake.resize(21, 0);
    // One hostile input: afterInvite is what is sent last, inviteFirst puts a valid invitation
    // ahead of it, and flipAt, if set, names the byte of the sealed record to change.
    struct Case {
        const char* name;
        Bytes afterInvite;
        bool inviteFirst;
        std::optional<std::size_t> flipAt = std::nullopt;
    } cases[] = {
        {"a byte of the record's length flipped", invite, false, 1},
        {"a byte of the sealed invitation flipped", invite, false, 9},
        {"a byte of the record's tag flipped", invite, false, 4 + invite.size() + 16},
        {"cut header", {4, 0, 0}, true},
        {"body of 65,537", oversized, true},
        {"unknown type", {9, 0, 0, 0, 0}, true},
        {"data of an unopened stream", frame(pn::FrameType::StreamData, text("jpeg"), 3), true},
        {"a second handshake", secondHandshake, true},
        {"a second invitation", invite, true},
        {"data before the invitation", frame(pn::FrameType::Data, text("Trigger...StartButtonAction:")), false},
        {"a damaged ACCEPT", {2, 0, 0, 0, 1, 0}, true},
    };
    // Each case builds its own loop, registry and acceptor, so one case's session cannot affect
    // the next and ended() can count on a single session.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vdtest::ManualLoopScope scope;
        auto& loop = scope.loop();
        auto reg = net::makeInProcessRegistry();
        Acceptor acc(*reg, loop, "c");
        RawInviter raw(*acc.advert, loop, "c");
        ASSERT_TRUE(loop.runUntil([&] { return raw.proved; }, kWait));
        // The invitation and the hostile bytes are joined and sealed in one call, so the bad part
        // follows directly on the good one without waiting for an answer.
        Bytes out = c.inviteFirst ? invite : Bytes{};
        out.insert(out.end(), c.afterInvite.begin(), c.afterInvite.end());
        raw.send(out, c.flipAt);
        // Three bytes of a five-byte header could still be completed, so they are no error by
        // themselves. Closing the connection is what ends this session, which is why its end
        // reason is left out of the Damaged check below.
        if (std::string(c.name) == "cut header") raw.conn->cancel();
        ASSERT_TRUE(loop.runUntil([&] { return acc.ended(); }, kWait));
        EXPECT_TRUE(acc.data.empty());
        EXPECT_TRUE(acc.streamBytes.empty());
        // A changed record must not yield an invitation at all. In the other cases a valid
        // invitation sent first may already have been delivered.
        EXPECT_TRUE(acc.invitations.empty() || !c.flipAt);
        if (std::string(c.name) != "cut header") { EXPECT_EQ(acc.sessions[0]->end(), PeerEnd::Damaged); }
    }
}

TEST(PeerFrames, ReaderSplitsFramesAcrossAnyCut) {
    // Five frames, with and without a body. Stream id 513 is 0x0201, so swapped bytes would read
    // as 258, and the 300-byte body needs more than one byte of its length.
    Bytes all;
    for (auto& f : {frame(pn::FrameType::Invite, text("v")), frame(pn::FrameType::Accept, {}),
                    frame(pn::FrameType::StreamOpen, text("n"), 513), frame(pn::FrameType::StreamData, Bytes(300, 9), 513),
                    frame(pn::FrameType::StreamClose, {}, 513)})
        all.insert(all.end(), f.begin(), f.end());
    // Runs from 0 to the full size inclusive, so the first or the second piece may be empty and
    // the cut falls at every place within headers and bodies.
    for (std::size_t cut = 0; cut <= all.size(); ++cut) {
        pn::FrameReader r;
        auto a = r.feed(std::span(all).first(cut));
        auto b = r.feed(std::span(all).subspan(cut));
        a.insert(a.end(), b.begin(), b.end());
        ASSERT_EQ(a.size(), 5u) << cut;
        EXPECT_EQ(a[2].streamId, 513);
        EXPECT_EQ(a[2].body, text("n"));
        EXPECT_EQ(a[3].body, Bytes(300, 9));
        // Nothing may be left half read once the last byte is in.
        EXPECT_FALSE(r.midFrame());
    }
}

// One write's frames in one buffer are the frames the encoder makes one by one.
TEST(PeerFrames, StreamDataOfAWriteIsItsFramesInOrder) {
    // The sizes sit around the chunk limit: a single byte, one full chunk, one byte over (frames
    // of 16,384 and 1), sixteen full chunks, and 100,003, which makes six full chunks and a last
    // one of 1,699.
    for (std::size_t size : {std::size_t{1}, std::size_t{16'384}, std::size_t{16'385}, std::size_t{262'144}, std::size_t{100'003}}) {
        Bytes data(size);
        for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(i * 31);
        Bytes expected;
        // Builds the reference by cutting the data at each chunk limit; min stops the last piece
        // at the end of the data.
        for (std::size_t at = 0; at < size; at += pn::kMaxStreamChunk) {
            const Bytes f = frame(pn::FrameType::StreamData,
                                  Bytes(data.begin() + static_cast<long>(at),
                                        data.begin() + static_cast<long>(std::min(size, at + pn::kMaxStreamChunk))),
                                  513);
            expected.insert(expected.end(), f.begin(), f.end());
        }
        EXPECT_EQ(pn::encodeStreamData(513, data), expected) << size;
    }
}

TEST(PeerFrames, EncoderRefusesOutOfRangeParts) {
    // A stream name may have 64 bytes and not 65. The other lines go one byte over a stream chunk,
    // one over 65,536 bytes of data, and give a body to Accept, which takes none.
    EXPECT_FALSE(pn::encodeFrame({pn::FrameType::StreamOpen, 1, Bytes(65, 'n')}));
    EXPECT_TRUE(pn::encodeFrame({pn::FrameType::StreamOpen, 1, Bytes(64, 'n')}));
    EXPECT_FALSE(pn::encodeFrame({pn::FrameType::StreamData, 1, Bytes(16'385)}));
    EXPECT_FALSE(pn::encodeFrame({pn::FrameType::Data, 0, Bytes(65'537)}));
    EXPECT_FALSE(pn::encodeFrame({pn::FrameType::Accept, 0, Bytes(1)}));
}
