// A master and a slave over real loopback sockets: the pairing handshake,
// then a start command from the master, as the link runs them.
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "support/TestMain.h"
#include "multiview/Handshake.h"
#include "multiview/Messages.h"
#include "platform/net/Net.h"

namespace net = platform::net;
using namespace vd::mvc;
using Bytes = std::vector<std::uint8_t>;

namespace {
constexpr double kWait = 10.0;
// The listener advertises under this type and the browser looks for it. The full instance names
// compared as literals below repeat it, so a change here must be made there too.
constexpr const char* kType = "_vududadoro-mvc._tcp";

// The master's side of one accepted connection.
struct MasterPeer {
    std::unique_ptr<net::Connection> conn;
    std::unique_ptr<MasterHandshake> hs;
    bool closed = false;

    // Each receive delivers one chunk, so the callback calls pump again until the handshake is
    // proved or refused or the read ends. The reply is sent before the state is looked at, so
    // output that comes with the final step still goes out. Once the slave is proved no further
    // receive is armed, and a later close would not set closed.
    void pump(platform::dispatch::ManualMainLoop& loop) {
        conn->receive(4096, [this, &loop](Bytes b, bool ok) {
            if (!ok) { closed = true; return; }
            const Bytes out = hs->feed(b, loop.now());
            if (!out.empty()) conn->send(out);
            if (hs->state() == HandshakeState::Failed) { conn->cancel(); closed = true; return; }
            if (hs->state() == HandshakeState::Proved) return;
            pump(loop);
        });
    }
};

struct SlaveSide {
    std::unique_ptr<net::Browser> browser;
    std::unique_ptr<net::Connection> conn;
    std::unique_ptr<SlaveHandshake> hs;
    CommandReader commands;
    bool ready = false, failed = false;
    int runsStarted = 0;

    // The code is captured by value because the callbacks run after start has returned. They also
    // hold this and the loop by reference, so both must stay in place while the loop runs.
    void start(net::ServiceRegistry& reg, platform::dispatch::ManualMainLoop& loop, const MvcPairingCode& code) {
        browser = std::make_unique<net::Browser>(reg, kType, "local", loop);
        browser->setResultsHandler([this, &loop, code](unsigned change, const net::ServiceEndpoint& e) {
            if (change != net::kBrowseResultAdded || e.text() != "MVC-Server._vududadoro-mvc._tcp.local.") return;
            conn = std::make_unique<net::Connection>(e, loop);
            hs = std::make_unique<SlaveHandshake>(code, loop.now());
            conn->setStateHandler([this, &loop, code](net::ConnectionState s) {
                if (s != net::ConnectionState::Ready) return;
                // The slave speaks first: the master's pump does nothing but answer what it
                // receives. The read is armed right after the hello to catch that answer.
                conn->send(hs->hello());
                read(loop, code);
            });
            conn->start();
        });
        browser->start();
    }
    // Reads one chunk and arms itself again. Until ready is set the chunks go to the handshake;
    // afterwards each is opened and its plain bytes go to the command reader.
    void read(platform::dispatch::ManualMainLoop& loop, const MvcPairingCode& code) {
        conn->receive(4096, [this, &loop, code](Bytes b, bool ok) {
            if (!ok) { failed = true; return; }
            if (!ready) {
                const Bytes share = hs->feed(b, loop.now());
                if (hs->state() == HandshakeState::Failed) { failed = true; conn->cancel(); return; }
                if (!share.empty()) conn->send(share);
                if (hs->state() == HandshakeState::Running) { read(loop, code); return; }
                ready = true;
                // The chunk that completes the handshake can already hold bytes that follow it.
                // They are taken here and run through the command reader below, or a command sent
                // right behind the proof would be lost.
                b = hs->takeRest();
            } else {
                b = hs->open(b);
            }
            for (const auto& m : commands.feed(b))
                if (commandStartsRun(m, code, true)) ++runsStarted;
            read(loop, code);
        });
    }
};

struct Master {
    std::unique_ptr<net::Listener> listener;
    std::vector<std::unique_ptr<MasterPeer>> peers;
    std::optional<std::string> advert;

    void start(net::ServiceRegistry& reg, platform::dispatch::ManualMainLoop& loop, const MvcPairingCode& code) {
        listener = std::make_unique<net::Listener>(
            reg, net::Listener::Options{"MVC-Server", kType, "local", {}, "127.0.0.1"}, loop);
        listener->setAdvertHandler([this](const net::ServiceEndpoint& e, bool added) { if (added) advert = e.text(); });
        listener->setNewConnectionHandler([this, &loop, code](std::unique_ptr<net::Connection> c) {
            auto p = std::make_unique<MasterPeer>();
            p->conn = std::move(c);
            p->hs = std::make_unique<MasterHandshake>(code, loop.now());
            p->conn->start();
            // The pump's callback keeps a pointer to the peer. Moving the unique_ptr into peers
            // leaves the object itself where it is, so that pointer stays good.
            p->pump(loop);
            peers.push_back(std::move(p));
        });
        listener->start();
    }
};
}  // namespace

TEST(MvcLoopback, AProvedSlaveTakesTheMastersCommand) {
    vdtest::ManualLoopScope scope;
    auto& loop = scope.loop();
    auto reg = net::makeInProcessRegistry();
    const auto code = *MvcPairingCode::fromStored({1, 2, 3, 4, 5, 6});
    Master master;
    master.start(*reg, loop, code);
    ASSERT_TRUE(loop.runUntil([&] { return master.advert.has_value(); }, kWait));
    EXPECT_EQ(*master.advert, "MVC-Server._vududadoro-mvc._tcp.local.");
    SlaveSide slave;
    slave.start(*reg, loop, code);
    // The two ends finish on different turns of the loop, so both are waited for. The size is
    // tested before the index is used.
    ASSERT_TRUE(loop.runUntil([&] {
        return slave.ready && master.peers.size() == 1 && master.peers[0]->hs->state() == HandshakeState::Proved;
    }, kWait));
    // Two commands back to back and a third cut in two: each acts once.
    Bytes cmds;
    for (int i = 0; i < 3; ++i)
        for (auto b : startRunCommand(code).encode()) cmds.push_back(b);
    auto& mp = *master.peers[0];
    // Three commands of 8 bytes make 24. The first send holds two whole ones and 4 bytes of the
    // third, the second send the last 4, so the slave's reader must keep the partial command
    // between reads.
    mp.conn->send(mp.hs->seal(Bytes(cmds.begin(), cmds.begin() + 20)));
    mp.conn->send(mp.hs->seal(Bytes(cmds.begin() + 20, cmds.end())));
    ASSERT_TRUE(loop.runUntil([&] { return slave.runsStarted == 3; }, kWait));
}

// The codes differ in the last digit alone. The advertised name does not depend on the code, so
// the slave still finds the master and connects, and it is the handshake that fails.
TEST(MvcLoopback, AWrongCodeGetsNoProofAndNoCommand) {
    vdtest::ManualLoopScope scope;
    auto& loop = scope.loop();
    auto reg = net::makeInProcessRegistry();
    Master master;
    master.start(*reg, loop, *MvcPairingCode::fromStored({1, 2, 3, 4, 5, 6}));
    ASSERT_TRUE(loop.runUntil([&] { return master.advert.has_value(); }, kWait));
    SlaveSide slave;
    slave.start(*reg, loop, *MvcPairingCode::fromStored({1, 2, 3, 4, 5, 7}));
    // The master refuses the slave's proof and closes; the slave gets no confirmation.
    ASSERT_TRUE(loop.runUntil([&] {
        return slave.failed && master.peers.size() == 1 && master.peers[0]->closed;
    }, kWait));
    EXPECT_FALSE(slave.ready);
    EXPECT_NE(master.peers[0]->hs->state(), HandshakeState::Proved);
    EXPECT_EQ(slave.runsStarted, 0);
}
