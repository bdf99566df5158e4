// The instance-to-instance peer link over the in-process registry and
// loopback: its port keeps the bounds of the other two (few unproved
// connections, three wrong proofs a minute an address, a proved peer silent
// past its keep-alives closed), and its probes give a stranger that keeps
// advertising at most three guesses a minute.
#include <gtest/gtest.h>

#include <optional>

#include "multiview/viewer/DeviceViewerLink.h"
#include "multiview/viewer/PeerMultiViewLink.h"
#include "../FakeResponder.h"
#include "../UnprovedFlood.h"
#include "support/TestMain.h"

namespace net = platform::net;
using namespace vd::mvc::viewer;
using vd::mvc::FailedProofLimiter;
using vd::mvc::kMaxUnprovedPerAddress;
using Bytes = std::vector<std::uint8_t>;

namespace {
constexpr double kWait = 20.0;
const char* kCode = "our own code";

std::unique_ptr<PeerMultiViewLink> peerLink(net::ServiceRegistry& reg, platform::dispatch::ManualMainLoop& loop,
                                            const std::string& name, int mode, const std::string& code = kCode) {
    auto l = std::make_unique<PeerMultiViewLink>(reg, loop, name, code, DiscoveryInfo{"10.27", mode, 5, true}, mode,
                                                 PeerMultiViewLink::Events{});
    l->start();
    return l;
}

// The endpoint `name` advertises under the peer service.
std::optional<net::ServiceEndpoint> endpointOf(net::ServiceRegistry& reg, platform::dispatch::ManualMainLoop& loop,
                                               const std::string& name) {
    std::optional<net::ServiceEndpoint> found;
    const auto id = reg.browse(kPeerServiceType, "local", [&](unsigned c, const net::ServiceEndpoint& e) {
        if (c == net::kBrowseResultAdded && e.name == name) found = e;
    });
    loop.runUntil([&] { return found.has_value(); }, kWait);
    reg.stopBrowse(id);
    return found;
}

// An inviter under `code` that, once proved, says nothing more: no
// invitation, no keep-alive.
struct SilentPeer {
    std::unique_ptr<net::Connection> conn;
    std::unique_ptr<vd::mvc::SlaveHandshake> hs;
    bool ended = false;
    SilentPeer(const net::ServiceEndpoint& to, platform::dispatch::ManualMainLoop& loop, const std::string& code) {
        conn = std::make_unique<net::Connection>(to, loop);
        hs = std::make_unique<vd::mvc::SlaveHandshake>(peerSessionSecret(code), loop.now(), vd::mvc::freshNonce());
        conn->setStateHandler([this, &loop](net::ConnectionState s) {
            if (s == net::ConnectionState::Ready) {
                conn->send(hs->hello());
                read(loop);
            }
            if (s == net::ConnectionState::Failed || s == net::ConnectionState::Cancelled) ended = true;
        });
        conn->start();
    }
    void read(platform::dispatch::ManualMainLoop& loop) {
        conn->receive(65'536, [this, &loop](Bytes b, bool ok) {
            if (!ok) {
                ended = true;
                return;
            }
            if (hs->state() == vd::mvc::HandshakeState::Running) {
                const Bytes share = hs->feed(b, loop.now());
                if (!share.empty()) conn->send(share);
            }
            read(loop);
        });
    }
};
}  // namespace

TEST(PeerMultiViewLink, ThePeerPortHasTheBoundsOfTheOtherPorts) {
    vdtest::ManualLoopScope scope;
    auto& loop = scope.loop();
    auto reg = net::makeInProcessRegistry();
    auto left = peerLink(*reg, loop, "Left", 1);
    const auto ep = endpointOf(*reg, loop, "Left");
    ASSERT_TRUE(ep);

    // A flood of bare connections: all but the few an address may hold are closed at once.
    int ended = 0;
    constexpr int kFlood = 40;
    auto flood = vdtest::floodWithUnprovedConnections(*ep, loop, kFlood, ended);
    ASSERT_TRUE(loop.runUntil([&] { return ended >= kFlood - static_cast<int>(kMaxUnprovedPerAddress); }, kWait));
    loop.runUntil([] { return false; }, 0.05);
    EXPECT_LE(kFlood - ended, static_cast<int>(kMaxUnprovedPerAddress));
    EXPECT_LE(left->unprovedCount(), kMaxUnprovedPerAddress);
    // The held ones end at the handshake's first step.
    loop.advance(vd::mvc::kHandshakeStepSeconds + 1);
    ASSERT_TRUE(loop.runUntil([&] { return ended == kFlood; }, kWait));
    flood.clear();

    // Three wrong codes from one address close its next connection, even with the right code.
    for (int i = 0; i < FailedProofLimiter::kMaxFailures; ++i) {
        PeerSession wrong(PeerSession::Role::Inviter, std::make_unique<net::Connection>(*ep, loop), "a guess", Bytes{'v'},
                          loop, {});
        wrong.start();
        ASSERT_TRUE(loop.runUntil([&] { return wrong.state() == PeerSessionState::NotConnected; }, kWait));
        EXPECT_EQ(wrong.end(), PeerEnd::Refused);
    }
    {
        PeerSession right(PeerSession::Role::Inviter, std::make_unique<net::Connection>(*ep, loop), kCode, Bytes{'v'},
                          loop, {});
        right.setDeferInvite(true);
        right.start();
        ASSERT_TRUE(loop.runUntil([&] { return right.state() == PeerSessionState::NotConnected; }, kWait));
        EXPECT_FALSE(right.proved());
    }

    // A minute on: a proved peer that then says nothing is closed within 15 s.
    loop.advance(FailedProofLimiter::kWindowSeconds + 1);
    SilentPeer silent(*ep, loop, kCode);
    ASSERT_TRUE(loop.runUntil([&] { return silent.hs->state() == vd::mvc::HandshakeState::Proved; }, kWait));
    for (int i = 0; i < 30 && !silent.ended; ++i) {
        loop.advance(0.5);
        loop.runUntil([] { return false; }, 0.01);
    }
    EXPECT_TRUE(silent.ended);

    // An honest instance is listed by both and stays listed while it waits
    // for the user's invitation: the keep-alives flow.
    auto right = peerLink(*reg, loop, "Right", 2);
    ASSERT_TRUE(loop.runUntil([&] { return left->peers().size() == 1 && right->peers().size() == 1; }, kWait));
    for (int i = 0; i < 40; ++i) {
        loop.advance(0.5);
        loop.runUntil([] { return false; }, 0.01);
    }
    EXPECT_EQ(left->peers().size(), 1u);
    EXPECT_EQ(right->peers().size(), 1u);
    ASSERT_TRUE(left->invite("Right"));
    ASSERT_TRUE(loop.runUntil([&] { return left->connectedCount() == 1 && right->connectedCount() == 1; }, kWait));
}

// A stranger advertising the peer service again and again, to make this
// instance probe it and hand over a share to test a guess against: at most
// three probes a minute, the next once the window has passed.
TEST(PeerMultiViewLink, AStrangerThatKeepsAdvertisingGetsThreeGuessesAMinute) {
    vdtest::ManualLoopScope scope;
    auto& loop = scope.loop();
    auto reg = net::makeInProcessRegistry();
    vdtest::FakeResponder stranger(*reg, loop, "Stranger", kPeerServiceType, peerSessionSecret("a guess"));
    auto left = peerLink(*reg, loop, "Left", 1);
    for (int i = 0; i < 8; ++i) {
        const int before = stranger.guessesTested;
        stranger.advertise();
        if (i < FailedProofLimiter::kMaxFailures) {
            ASSERT_TRUE(loop.runUntil([&] { return stranger.guessesTested == before + 1; }, kWait)) << i;
        }
        loop.runUntil([] { return false; }, 0.1);
    }
    EXPECT_EQ(stranger.guessesTested, FailedProofLimiter::kMaxFailures);
    EXPECT_TRUE(left->peers().empty());
    loop.advance(FailedProofLimiter::kWindowSeconds + 1);
    ASSERT_TRUE(loop.runUntil([&] { return stranger.guessesTested == FailedProofLimiter::kMaxFailures + 1; }, kWait));
}
