/*
 * Tests service discovery and TCP connections inside one process, over loopback. A listener
 * advertises its endpoint through an in-process registry, and a client connects to the address and
 * port of that advert. The tests turn the main loop by hand: handlers record what they were told,
 * and runUntil waits, for a limited time, until the records show what is expected. The connection
 * tests share a helper that sets up both ends and another that gathers a stream from single
 * receives. The last test asks the kernel which address a listener is really bound to.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <memory>
#include <optional>
#include <vector>

#include "support/TestMain.h"
#include "platform/net/Net.h"

namespace net = platform::net;
using Bytes = std::vector<std::uint8_t>;

namespace {
// Loopback waits are bounded in real time and end as soon as the condition holds.
constexpr double kWait = 10.0;

net::Listener::Options options(const std::string& name = "MVC-Server") {
    return {name, "_test-svc._tcp", "local", {}, "127.0.0.1"};
}

// Handlers installed by connectPair refer to this object, so it must stay in place while the loop
// runs. Tests declare it after the registry, so that the listener, built with a reference to the
// registry, is destroyed first.
struct Pair {
    std::unique_ptr<net::Listener> listener;
    std::unique_ptr<net::Connection> server, client;
    std::vector<net::ConnectionState> clientStates;
};

// A listener, one accepted connection and one client connected to it.
void connectPair(platform::dispatch::ManualMainLoop& loop, net::ServiceRegistry& reg, Pair& p) {
    p.listener = std::make_unique<net::Listener>(reg, options(), loop);
    std::optional<net::ServiceEndpoint> advert;
    // The options name no port, so the client has to wait for the advert to learn where to
    // connect.
    p.listener->setAdvertHandler([&](const net::ServiceEndpoint& e, bool added) { if (added) advert = e; });
    p.listener->setNewConnectionHandler([&](std::unique_ptr<net::Connection> c) {
        // The handler receives ownership, so the connection must be stored to outlive the call.
        p.server = std::move(c);
        p.server->start();
    });
    p.listener->start();
    // A failed ASSERT returns from this function only, so callers check HasFatalFailure before
    // they use the pair.
    ASSERT_TRUE(loop.runUntil([&] { return advert.has_value(); }, kWait));
    p.client = std::make_unique<net::Connection>(*advert, loop);
    // Set before start so that no state change is missed.
    p.client->setStateHandler([&](net::ConnectionState s) { p.clientStates.push_back(s); });
    p.client->start();
    // Both ends are awaited, because the client can be ready before the listener has handed over
    // its side.
    ASSERT_TRUE(loop.runUntil([&] {
        return p.server && !p.clientStates.empty() && p.clientStates.back() == net::ConnectionState::Ready;
    }, kWait));
}

// Gathers at least total bytes, or fewer if a receive fails or a wait runs out. One receive is
// outstanding at a time: its callback clears pending and the next turn asks again. Each asks for
// up to max whatever is still needed, so the result can exceed total. largest, if given, ends as
// the size of the biggest single delivery.
Bytes receiveAll(platform::dispatch::ManualMainLoop& loop, net::Connection& c, std::size_t total,
                 std::size_t max, std::size_t* largest = nullptr) {
    Bytes got;
    bool pending = false, failed = false;
    while (got.size() < total && !failed) {
        if (!pending) {
            pending = true;
            c.receive(max, [&](Bytes b, bool ok) {
                pending = false;
                if (!ok) failed = true;
                if (largest) *largest = std::max(*largest, b.size());
                got.insert(got.end(), b.begin(), b.end());
            });
        }
        if (!loop.runUntil([&] { return !pending; }, kWait)) break;
    }
    return got;
}
}  // namespace

TEST(InProcessRegistry, RenamesATakenNameAndReportsLocalWithADot) {
    vdtest::ManualLoopScope scope;
    auto reg = net::makeInProcessRegistry();
    std::vector<std::string> published;
    reg->publish({"MVC-Server", "_t._tcp", "local", "", 1, {}}, {},
                 [&](auto e) { published.push_back(e->text()); });
    reg->publish({"MVC-Server", "_t._tcp", "local", "", 2, {}}, {},
                 [&](auto e) { published.push_back(e->text()); });
    // Both names are known without a turn of the loop, so publish calls back before it returns.
    // The second service differs only in its port and still gets a new name, since names must be
    // unique within a type and domain.
    EXPECT_EQ(published, (std::vector<std::string>{"MVC-Server._t._tcp.local.", "MVC-Server #2._t._tcp.local."}));
    std::vector<std::pair<unsigned, std::string>> seen;
    // Browsing reports the services already published, also before the call returns.
    const auto id = reg->browse("_t._tcp", "local", [&](unsigned c, const auto& e) { seen.emplace_back(c, e.name); });
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].first, unsigned{net::kBrowseResultAdded});
    reg->stopBrowse(id);
}

TEST(NetLoopback, SendsArriveInOrderAndCompleteInOrder) {
    vdtest::ManualLoopScope scope;
    auto& loop = scope.loop();
    auto reg = net::makeInProcessRegistry();
    Pair p;
    connectPair(loop, *reg, p);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(p.server->remoteAddress(), "127.0.0.1");

    Bytes sent;
    std::vector<int> completed;
    for (int i = 0; i < 20; ++i) {
        // Sizes grow from 1000 to 58000 bytes, 590000 in all, so most pieces take several receives
        // of 4096. Each is filled with its own index, which makes bytes out of order visible.
        Bytes piece(static_cast<std::size_t>(1000 + 3000 * i), static_cast<std::uint8_t>(i));
        sent.insert(sent.end(), piece.begin(), piece.end());
        // The piece is moved away here, which is why it was copied into sent first. Only
        // successful sends are recorded, so one failure keeps the count below 20.
        p.client->send(std::move(piece), [&completed, i](bool ok) { if (ok) completed.push_back(i); });
    }
    std::size_t largest = 0;
    // Every delivery stays within the asked maximum.
    const Bytes got = receiveAll(loop, *p.server, sent.size(), 4096, &largest);
    EXPECT_EQ(got, sent);
    EXPECT_LE(largest, 4096u);
    // The data can arrive before the last send has reported, so completions get a wait of their
    // own.
    ASSERT_TRUE(loop.runUntil([&] { return completed.size() == 20; }, kWait));
    for (int i = 0; i < 20; ++i) EXPECT_EQ(completed[static_cast<std::size_t>(i)], i);
}

TEST(NetLoopback, ThePeerClosingEndsReceivesAndSends) {
    vdtest::ManualLoopScope scope;
    auto& loop = scope.loop();
    auto reg = net::makeInProcessRegistry();
    Pair p;
    connectPair(loop, *reg, p);
    ASSERT_FALSE(HasFatalFailure());
    // The last bytes before the close still arrive.
    p.client->send({0x11, 0, 0});
    bool ended = false;
    Bytes got;
    std::vector<net::ConnectionState> serverStates;
    p.server->setStateHandler([&](net::ConnectionState s) { serverStates.push_back(s); });
    const Bytes first = receiveAll(loop, *p.server, 3, 100);
    EXPECT_EQ(first, (Bytes{0x11, 0, 0}));
    p.client->cancel();
    // Asked for after the client has closed, with all earlier bytes already taken, so it can only
    // end with ok false and no data.
    p.server->receive(100, [&](Bytes b, bool ok) {
        ended = !ok;
        got = std::move(b);
    });
    // The failed receive and the state change may come in either order, so both are awaited. A
    // Ready may still reach the handler that was just set, and it doesn't count.
    ASSERT_TRUE(loop.runUntil([&] { return ended && !serverStates.empty() && serverStates.back() != net::ConnectionState::Ready; }, kWait));
    EXPECT_TRUE(got.empty());
    // The end that cancels sees Cancelled; the other sees the loss of its peer as Failed.
    EXPECT_EQ(serverStates.back(), net::ConnectionState::Failed);
    EXPECT_EQ(p.clientStates.back(), net::ConnectionState::Cancelled);
    // Starts as true, so a false afterwards must come from the callback.
    bool sendOk = true, sendDone = false;
    p.server->send({1, 2, 3}, [&](bool ok) { sendOk = ok; sendDone = true; });
    ASSERT_TRUE(loop.runUntil([&] { return sendDone; }, kWait));
    EXPECT_FALSE(sendOk);
}

TEST(NetLoopback, ConnectingToAClosedPortFailsAndACancelledBrowserSaysSo) {
    vdtest::ManualLoopScope scope;
    auto& loop = scope.loop();
    auto reg = net::makeInProcessRegistry();
    std::uint16_t freePort = 0;
    {
        // A port that was just in use and is now closed.
        std::optional<net::ServiceEndpoint> advert;
        net::Listener l(*reg, options(), loop);
        // The handler writes to advert, which is declared before the listener and so outlives it.
        l.setAdvertHandler([&](const net::ServiceEndpoint& e, bool) { advert = e; });
        l.start();
        ASSERT_TRUE(loop.runUntil([&] { return advert.has_value(); }, kWait));
        // Copied out because advert ends with the block, as does the listener whose port this was.
        freePort = advert->port;
    }
    // The condition never holds, so this just turns the loop for 0.05 s and lets work left from
    // the listener's end run before the port is tried.
    loop.runUntil([] { return false; }, 0.05);
    net::Connection c({"x", "_t._tcp", "local.", "127.0.0.1", freePort, {}}, loop);
    std::vector<net::ConnectionState> states;
    c.setStateHandler([&](net::ConnectionState s) { states.push_back(s); });
    c.start();
    ASSERT_TRUE(loop.runUntil([&] { return !states.empty() && states.back() == net::ConnectionState::Failed; }, kWait));

    net::Browser b(*reg, "_test-svc._tcp", "local", loop);
    std::vector<net::BrowserState> bs;
    b.setStateHandler([&](net::BrowserState s) { bs.push_back(s); });
    b.start();
    b.cancel();
    loop.runPending();
    // The browser is cancelled before the loop turns, so Cancelled is the only state it reports.
    EXPECT_EQ(bs, (std::vector<net::BrowserState>{net::BrowserState::Cancelled}));
}

namespace {
// The local address of the listening TCP socket on `port`, from /proc/net/tcp
// and tcp6, as the kernel shows it (hex), or "".
std::string listeningAddress(std::uint16_t port) {
    for (const char* file : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::FILE* f = std::fopen(file, "r");
        if (!f) continue;
        char line[512];
        while (std::fgets(line, sizeof line, f)) {
            const std::string l(line);
            // In "0: 0100007F:1F90 00000000:0000 0A" the first colon ends the slot number and the
            // second the address. The heading line has no colon: the inner find gives npos, npos +
            // 1 wraps to 0, the outer find fails as well and the line is skipped.
            const auto colon = l.find(':', l.find(':') + 1);  // after "sl:", the local address's port
            if (colon == std::string::npos || l.size() < colon + 5) continue;
            const auto addrStart = l.find_first_not_of(' ', l.find(':') + 1);
            const std::string portHex = l.substr(colon + 1, 4);
            unsigned p = 0;
            // For 1F90 this gives 1, 31, 505 and then 8080.
            for (char ch : portHex) p = p * 16 + static_cast<unsigned>(std::isdigit(ch) ? ch - '0' : std::toupper(ch) - 'A' + 10);
            const std::string state = l.substr(l.find(' ', colon + 1) + 1);
            // State 0A is a listening socket. The check matters because connections accepted on
            // the port have the same local port in other states.
            if (p == port && state.find(" 0A ") != std::string::npos) {
                std::fclose(f);
                return l.substr(addrStart, colon - addrStart);
            }
        }
        std::fclose(f);
    }
    return "";
}
}  // namespace

// With the registry of this process, a listener that asks for every interface
// takes connections on loopback alone.
TEST(Net, AnInProcessRegistrysListenerBindsToLoopback) {
    vdtest::ManualLoopScope scope;
    auto& loop = scope.loop();
    auto reg = net::makeInProcessRegistry();
    EXPECT_TRUE(reg->loopbackOnly());
    auto o = options();
    o.bindAddress = "0.0.0.0";
    net::Listener l(*reg, o, loop);
    std::optional<net::ServiceEndpoint> advert;
    l.setAdvertHandler([&](const net::ServiceEndpoint& e, bool added) { if (added) advert = e; });
    l.start();
    ASSERT_TRUE(loop.runUntil([&] { return advert.has_value(); }, kWait));
    // The kernel prints the address as one 32-bit number in the machine's byte order, so on a
    // little-endian machine the bytes 7F 00 00 01 appear reversed. A socket bound to every
    // interface would show 00000000.
    EXPECT_EQ(listeningAddress(advert->port), "0100007F");  // 127.0.0.1
}
