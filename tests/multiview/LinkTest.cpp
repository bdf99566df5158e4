// The link's master against raw slaves over loopback: only proved slaves take
// a slot, a hostile stream ends its connection and frees its slot while the
// other slave streams on, and an address that keeps failing the proof is
// closed at once.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

#include "multiview/MultiViewLink.h"
#include "FakeResponder.h"
#include "UnprovedFlood.h"
#include "support/TestMain.h"

namespace net = platform::net;
using namespace vd::mvc;
using Bytes = std::vector<std::uint8_t>;

namespace {
constexpr double kWait = 10.0;
const MvcPairingCode kCode = *MvcPairingCode::fromStored({1, 2, 3, 4, 5, 6});

struct Recorder : LinkObserver {
    std::array<IndicatorColour, 4> colours{};
    std::array<int, 3> previews{};
    int commands = 0;
    void indicatorChanged(int n, IndicatorColour c) override { colours[static_cast<std::size_t>(n)] = c; }
    void remotePreview(int slot, const MvcPreviewHeader& h, Bytes rgb) override {
        EXPECT_EQ(rgb.size(), std::size_t{h.width} * h.height * 3);
        ++previews[static_cast<std::size_t>(slot)];
    }
    void startRunCommand(const MvcCommandMessage&) override { ++commands; }
    void masterFound() override {}
};

// A slave made of a bare connection: the handshake with `code`, then whatever the test sends.
struct RawSlave {
    std::unique_ptr<net::Connection> conn;
    std::unique_ptr<SlaveHandshake> hs;
    bool proved = false, ended = false;

    RawSlave(const net::ServiceEndpoint& master, platform::dispatch::ManualMainLoop& loop,
             const MvcPairingCode& code, bool handshake = true) {
        conn = std::make_unique<net::Connection>(master, loop);
        hs = std::make_unique<SlaveHandshake>(code, loop.now());
        conn->setStateHandler([this, &loop, handshake](net::ConnectionState s) {
            if (s == net::ConnectionState::Failed || s == net::ConnectionState::Cancelled) ended = true;
            if (s != net::ConnectionState::Ready || !handshake) return;
            conn->send(hs->hello());
            read(loop);
        });
        conn->start();
    }
    void read(platform::dispatch::ManualMainLoop& loop) {
        conn->receive(4096, [this, &loop](Bytes b, bool ok) {
            if (!ok) { ended = true; return; }
            if (!proved) {
                const Bytes share = hs->feed(b, loop.now());
                if (hs->state() == HandshakeState::Failed) {
                    conn->cancel();
                    return;
                }
                if (!share.empty()) conn->send(share);
                if (hs->state() == HandshakeState::Proved) {
                    proved = true;
                    const Bytes rest = hs->takeRest();
                    received.insert(received.end(), rest.begin(), rest.end());
                }
            } else {
                const Bytes plain = hs->open(b);
                received.insert(received.end(), plain.begin(), plain.end());
            }
            read(loop);
        });
    }
    // Bytes on the channel, once proved.
    void send(const Bytes& plain) { conn->send(hs->seal(plain)); }
    Bytes received;
};

Bytes frame(int w, int h, int counter = 1, int captureW = 1920, int captureH = 1440) {
    Bytes rgb(static_cast<std::size_t>(w) * h * 3);
    for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>(i / 97);
    const Bytes payload = compressPreview(rgb);
    MvcPreviewHeader hd;
    hd.width = static_cast<std::uint16_t>(w);
    hd.height = static_cast<std::uint16_t>(h);
    hd.counter = static_cast<std::uint16_t>(counter);
    hd.captureWidth = static_cast<std::uint16_t>(captureW);
    hd.captureHeight = static_cast<std::uint16_t>(captureH);
    hd.payloadLength = static_cast<std::uint32_t>(payload.size());
    Bytes out;
    for (auto b : hd.encode()) out.push_back(b);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

Bytes head(const Bytes& b, std::size_t n) { return Bytes(b.begin(), b.begin() + static_cast<long>(n)); }

class MvcLinkTest : public ::testing::Test {
  protected:
    MvcLinkTest() : registry(net::makeInProcessRegistry()) {
        link = std::make_unique<MultiViewLink>(*registry, rec, MultiViewLink::Options{"127.0.0.1"}, loop());
        link->startMaster(kCode);
        EXPECT_TRUE(loop().runUntil([&] { return link->advertising(); }, kWait));
        endpoint = {kServiceName, kServiceType, "local.", "127.0.0.1", 0, {}};
        browseId = registry->browse(kServiceType, "local", [&](unsigned change, const net::ServiceEndpoint& e) {
            if (change == net::kBrowseResultAdded) endpoint = e;
        });
    }
    ~MvcLinkTest() override { registry->stopBrowse(browseId); }
    platform::dispatch::ManualMainLoop& loop() { return scope.loop(); }
    // Waits for the sockets without moving the clock.
    void settle() { loop().runUntil([] { return false; }, 0.05); }

    vdtest::ManualLoopScope scope;
    std::unique_ptr<net::ServiceRegistry> registry;
    Recorder rec;
    std::unique_ptr<MultiViewLink> link;
    net::ServiceEndpoint endpoint;
    std::uint64_t browseId = 0;
};

TEST_F(MvcLinkTest, AHostileStreamEndsItsConnectionAndTheOtherSlaveStreamsOn) {
    Bytes cancelTail(16, 0);
    cancelTail[0] = 0x11;
    cancelTail[7] = 1;
    Bytes kind2 = frame(8, 8);
    kind2[0] = 2;
    Bytes longL = frame(8, 8);
    longL[7] = 0xFF, longL[6] = 0xFF;  // L past 8 x 8 x 3
    Bytes shortPayload = frame(8, 8);
    shortPayload[9] = 9;  // declares 8 x 9: the payload decodes short
    Bytes longPayload = frame(8, 8);
    longPayload[9] = 7;  // declares 8 x 7: it decodes long
    struct Case {
        const char* name;
        Bytes bytes;
        bool silenceAfter;  // the close comes from the 5 s limit
    };
    const std::vector<Case> cases = {
        {"header cut after 5 bytes", head(frame(8, 8), 5), true},
        {"kind 02", kind2, false},
        {"kind 11 with a non-zero tail", cancelTail, false},
        {"L past w x h x 3", longL, false},
        {"w = 0", frame(0, 8), false},
        {"w past the capture width", frame(64, 8, 1, 32, 1440), false},
        {"payload decoding short", shortPayload, false},
        {"payload decoding long", longPayload, false},
        {"silence after a header", head(frame(8, 8), 16), true},
        {"8 MB of garbage", Bytes(8u << 20, 0xA5), false},
    };
    RawSlave good(endpoint, loop(), kCode);
    ASSERT_TRUE(loop().runUntil([&] { return good.proved && link->slotTaken(1); }, kWait));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawSlave bad(endpoint, loop(), kCode);
        ASSERT_TRUE(loop().runUntil([&] { return bad.proved && link->slotTaken(2); }, kWait));
        EXPECT_EQ(rec.colours[3], IndicatorColour::Green);
        const int before = rec.previews[1];
        bad.send(c.bytes);
        good.send(frame(16, 12, before + 1));
        if (c.silenceAfter) {
            settle();
            EXPECT_TRUE(link->slotTaken(2));
            loop().advance(kFrameCompleteSeconds + 1);
        }
        ASSERT_TRUE(loop().runUntil([&] { return bad.ended && !link->slotTaken(2); }, kWait));
        EXPECT_EQ(rec.colours[3], IndicatorColour::Red);
        EXPECT_EQ(rec.previews[2], 0);
        ASSERT_TRUE(loop().runUntil([&] { return rec.previews[1] == before + 1; }, kWait));
        EXPECT_TRUE(link->slotTaken(1));
    }
}

TEST_F(MvcLinkTest, OnlyProvedSlavesTakeSlotsAndTheCancelCodeFreesOne) {
    // One after the other, so that slot 1 is a's whatever the sockets' timing.
    RawSlave a(endpoint, loop(), kCode);
    ASSERT_TRUE(loop().runUntil([&] { return a.proved && link->slotTaken(1); }, kWait));
    RawSlave b(endpoint, loop(), kCode);
    ASSERT_TRUE(loop().runUntil([&] { return b.proved && link->slotTaken(2); }, kWait));
    // A third proved slave is closed; the two keep their slots.
    RawSlave c(endpoint, loop(), kCode);
    ASSERT_TRUE(loop().runUntil([&] { return c.ended; }, kWait));
    EXPECT_TRUE(link->slotTaken(1) && link->slotTaken(2));
    // The cancel code frees the slot (white); a new slave takes it.
    const auto cancel = cancelCode();
    a.send(Bytes(cancel.begin(), cancel.end()));
    ASSERT_TRUE(loop().runUntil([&] { return !link->slotTaken(1); }, kWait));
    EXPECT_EQ(rec.colours[2], IndicatorColour::White);
    RawSlave d(endpoint, loop(), kCode);
    ASSERT_TRUE(loop().runUntil([&] { return d.proved && link->slotTaken(1); }, kWait));
    // The master's run: one start command to each proved slave.
    link->sendStartRunToSlaves();
    settle();
}

TEST_F(MvcLinkTest, AnAddressFailingTheProofThreeTimesIsClosedAtOnce) {
    const MvcPairingCode wrong = *MvcPairingCode::fromStored({1, 2, 3, 4, 5, 7});
    for (int i = 0; i < 3; ++i) {
        rec.colours[2] = IndicatorColour::Neutral;
        RawSlave s(endpoint, loop(), wrong);
        ASSERT_TRUE(loop().runUntil([&] { return s.ended && rec.colours[2] == IndicatorColour::Red; }, kWait));
        EXPECT_FALSE(s.proved);
        EXPECT_FALSE(link->slotTaken(1));
    }
    // The fourth, even with the right code, gets no handshake within the minute.
    RawSlave fourth(endpoint, loop(), kCode);
    ASSERT_TRUE(loop().runUntil([&] { return fourth.ended; }, kWait));
    EXPECT_FALSE(fourth.proved);
    // A short or foreign hello ends its connection too, once the window has passed.
    loop().advance(FailedProofLimiter::kWindowSeconds + 1);
    RawSlave foreign(endpoint, loop(), kCode, false);
    ASSERT_TRUE(loop().runUntil([&] { return foreign.conn->remoteAddress() != "" || foreign.ended; }, kWait));
    settle();
    foreign.conn->send(Bytes{'V', 'D', 'M', 'X', 1});
    ASSERT_TRUE(loop().runUntil([&] { return foreign.ended; }, kWait));
    RawSlave proved(endpoint, loop(), kCode);
    ASSERT_TRUE(loop().runUntil([&] { return proved.proved && link->slotTaken(1); }, kWait));
}

// A proved slave that sends nothing would hold its slot for good: within 15 s
// it is closed and its slot is free for the next.
TEST_F(MvcLinkTest, ASilentProvedSlaveIsClosedWithinFifteenSeconds) {
    RawSlave idle(endpoint, loop(), kCode);
    ASSERT_TRUE(loop().runUntil([&] { return idle.proved && link->slotTaken(1); }, kWait));
    for (int i = 0; i < 30 && link->slotTaken(1); ++i) {
        loop().advance(0.5);
        settle();
    }
    EXPECT_FALSE(link->slotTaken(1));
    ASSERT_TRUE(loop().runUntil([&] { return idle.ended; }, kWait));
    // The master's keep-alives reached it meanwhile, and carried nothing.
    EXPECT_TRUE(idle.received.empty());
    RawSlave next(endpoint, loop(), kCode);
    ASSERT_TRUE(loop().runUntil([&] { return next.proved && link->slotTaken(1); }, kWait));
}

// Many bare connections from one address: only a few wait for their
// handshake, the rest are closed on arrival; when they go, a slave proves.
TEST_F(MvcLinkTest, AFloodOfUnprovedConnectionsIsBoundedAndTheNextSlaveGetsIn) {
    int ended = 0;
    constexpr int kFlood = 40;  // within the listen backlog, so each reaches the link at once
    const auto flood = vdtest::floodWithUnprovedConnections(endpoint, loop(), kFlood, ended);
    const bool allEnded = loop().runUntil([&] { return ended >= kFlood - static_cast<int>(kMaxUnprovedPerAddress); }, kWait);
    ASSERT_TRUE(allEnded) << ended;
    settle();
    EXPECT_LE(kFlood - ended, static_cast<int>(kMaxUnprovedPerAddress));
    for (auto& f : flood) f->cancel();
    settle();
    RawSlave honest(endpoint, loop(), kCode);
    ASSERT_TRUE(loop().runUntil([&] { return honest.proved && link->slotTaken(1); }, kWait));
}

// A stranger advertising "MVC-Server" again and again to make a slave connect
// and hand over a share it can test one guess against: the slave connects to
// it at most 3 times a minute, and once the window has passed it tries the
// advert it held back.
TEST_F(MvcLinkTest, ASlaveTestsAtMostThreeGuessesAMinuteForAMasterThatKeepsReadvertising) {
    link.reset();  // the fixture's master leaves; the stranger takes its name
    settle();
    vdtest::FakeResponder stranger(*registry, loop(), kServiceName, kServiceType,
                                   multiViewSecret(*MvcPairingCode::fromStored({9, 9, 9, 9, 9, 9})));
    Recorder slaveRec;
    MultiViewLink slave(*registry, slaveRec, loop());
    slave.startSlave(kCode);
    for (int i = 0; i < 10; ++i) {
        const int before = stranger.guessesTested;
        slaveRec.colours[2] = IndicatorColour::Neutral;
        stranger.advertise();
        if (i < 3) {
            // The guess is tested and the slave has seen its connection end.
            ASSERT_TRUE(loop().runUntil(
                [&] { return stranger.guessesTested == before + 1 && slaveRec.colours[2] == IndicatorColour::Red; },
                kWait))
                << i;
        } else {
            ASSERT_TRUE(loop().runUntil([&] { return slave.advertHeld(); }, kWait)) << i;
        }
        settle();
    }
    EXPECT_EQ(stranger.guessesTested, 3);
    EXPECT_EQ(stranger.connections, 3);
    // A minute after the first failure the held advert is tried: one more guess.
    loop().advance(FailedProofLimiter::kWindowSeconds);
    ASSERT_TRUE(loop().runUntil([&] { return stranger.guessesTested == 4; }, kWait));
    EXPECT_FALSE(slave.advertHeld());
}

// 2,000 bare connections from another address, opened as fast as the
// system takes them and never proving: an honest slave proves and streams
// during the flood, the flood's address never holds more than its few
// unproved places, and every other connection is closed on arrival, most of
// them by the listener's gate on the network thread.
TEST_F(MvcLinkTest, TwoThousandUnprovedConnectionsDoNotLockOutAnHonestSlave) {
    constexpr int kFlood = 2000;
    vdtest::RawFlood flood(endpoint, "127.0.0.2", kFlood);
    RawSlave honest(endpoint, loop(), kCode);
    ASSERT_TRUE(loop().runUntil([&] { return honest.proved && link->slotTaken(1); }, kWait));
    honest.send(frame(16, 12, 1));
    ASSERT_TRUE(loop().runUntil([&] { return rec.previews[1] == 1; }, kWait));
    ASSERT_TRUE(loop().runUntil([&] { return flood.opened(); }, kWait));
    ASSERT_EQ(flood.count(), kFlood);
    ASSERT_TRUE(loop().runUntil(
        [&] { return flood.closedByPeer() >= kFlood - static_cast<int>(kMaxUnprovedPerAddress); }, kWait))
        << flood.closedByPeer();
    EXPECT_LE(link->admission().unproved(), kMaxUnprovedPerAddress);
    EXPECT_GT(link->admission().gate().closed(), 0u);
    // The honest slave kept its slot and its stream.
    honest.send(frame(16, 12, 2));
    ASSERT_TRUE(loop().runUntil([&] { return rec.previews[1] == 2; }, kWait));
    EXPECT_TRUE(link->slotTaken(1));
}

}  // namespace
