// A master and a slave link over real loopback for 10 s at 30 fps: previews
// shown per second and capture-to-display latency (the slave's frame in
// hand to the master's checked, decoded preview), then 20 start commands
// from the master's run to the slave's armed receive. The baseline in the
// same run is the same 8-byte message over a plain pair of connections.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <vector>

#include "multiview/LivePreviewStep.h"
#include "multiview/MultiViewLink.h"

namespace {
using namespace vd::mvc;
namespace net = platform::net;
using Clock = std::chrono::steady_clock;

double ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }
// Takes its own copy, so the caller's samples keep their order. The index is q times the size, cut
// to a whole number and held to the last element: with 20 samples and q = 0.95 it is 19, the
// largest sample. An empty set gives 0, because size() - 1 would wrap around there.
double percentile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())))];
}

// Both functions stay empty until the benchmark sets them, so each override tests its function
// before the call; calling an empty std::function would throw.
struct Observer : LinkObserver {
    std::function<void(const MvcPreviewHeader&)> onPreview;
    std::function<void()> onCommand;
    void indicatorChanged(int, IndicatorColour) override {}
    void remotePreview(int, const MvcPreviewHeader& h, std::vector<std::uint8_t>) override {
        if (onPreview) onPreview(h);
    }
    void startRunCommand(const MvcCommandMessage&) override {
        if (onCommand) onCommand();
    }
    void masterFound() override {}
};

void BM_TwoLinksOverLoopback(benchmark::State& state) {
    platform::dispatch::ManualMainLoop loop;
    auto registry = net::makeInProcessRegistry();
    const auto code = *MvcPairingCode::fromStored({1, 2, 3, 4, 5, 6});
    Observer mo, so;
    // Declared after the loop, the registry and the observers they are given, so both links are
    // destroyed before any of those.
    MultiViewLink master(*registry, mo, {"127.0.0.1"}, loop), slave(*registry, so, {"127.0.0.1"}, loop);
    master.startMaster(code);
    // The slave starts only after the master advertises or the 10 s wait runs out. The next wait
    // needs both ends: the slave's stream ready and the master's slot 1 taken.
    loop.runUntil([&] { return master.advertising(); }, 10);
    slave.startSlave(code);
    loop.runUntil([&] { return slave.stream().ccReady.load() && master.slotTaken(1); }, 10);

    const int W = 1920, H = 1440;
    std::vector<std::uint8_t> bgra(static_cast<std::size_t>(W) * H * 4);
    // (i / 4) % W is the column, so the gradient runs from 0 to 239 and each channel is shifted by
    // 40. The cast wraps: column 1919 of the fourth channel gives 239 + 120 = 359, stored as 103.
    for (std::size_t i = 0; i < bgra.size(); ++i) bgra[i] = static_cast<std::uint8_t>((i / 4) % W / 8 + (i % 4) * 40);
    for (auto _ : state) {
        std::map<int, Clock::time_point> sentAt;
        std::vector<double> latency;
        int shown = 0;
        mo.onPreview = [&](const MvcPreviewHeader& h) {
            ++shown;
            // A preview whose counter has no recorded time still counts as shown but adds no
            // latency sample.
            if (auto it = sentAt.find(h.counter); it != sentAt.end()) latency.push_back(ms(it->second, Clock::now()));
        };
        const auto start = Clock::now();
        auto next = start;
        int counter = 0;
        while (Clock::now() - start < std::chrono::seconds(10)) {
            loop.runUntil([&] { return Clock::now() >= next; }, 0.05);
            // The deadline moves on from the last deadline, not from the present time, so one late
            // frame does not shift the whole schedule.
            next += std::chrono::microseconds(33333);
            ++counter;
            // Every frame is a candidate while none is in flight (the step sends one in two at most).
            if (counter % 2 && counter != 1) continue;
            // A frame that meets a send in progress is dropped, not queued. With counter 1 and the
            // even counters as candidates, 300 ticks offer at most 151 frames, about 15 a second.
            if (slave.stream().sendOpInProgress.load()) continue;
            slave.stream().sendOpInProgress = true;
            MvcPreviewHeader h;
            h.counter = static_cast<std::uint16_t>(counter);
            h.captureWidth = 4032;
            h.captureHeight = 3024;
            // Stamped before the pieces are made, so the latency includes scaling and compression
            // as well as the transfer.
            sentAt[counter] = Clock::now();
            slave.sendPreviewPieces(LivePreviewStreamer::makePieces(bgra.data(), W * 4, W, H, 2, h, net::kMaxDatagramSize));
        }
        // The condition is never true, so this runs the loop for the full 0.2 s and lets the last
        // previews arrive before they are counted.
        loop.runUntil([] { return false; }, 0.2);
        state.counters["previews_per_s"] = shown / 10.0;
        state.counters["capture_to_display_p95_ms"] = percentile(latency, 0.95);

        // Commands: the master's run to the slave's armed receive.
        std::vector<double> cmd;
        Clock::time_point t0;
        bool got = false;
        so.onCommand = [&] { got = true; cmd.push_back(ms(t0, Clock::now())); };
        for (int i = 0; i < 20; ++i) {
            // Armed before the clock starts, so only the command's journey is timed. If the 5 s
            // wait runs out, that round adds no sample.
            slave.armCommandReceive();
            got = false;
            t0 = Clock::now();
            master.sendStartRunToSlaves();
            loop.runUntil([&] { return got; }, 5);
        }
        // Baseline: the same 8 bytes over a plain pair of connections.
        std::vector<double> plain;
        std::unique_ptr<net::Connection> accepted;
        net::Listener l(*registry, {"Plain", "_plain._tcp", "local", {}, "127.0.0.1"}, loop);
        std::optional<net::ServiceEndpoint> ep;
        l.setAdvertHandler([&](const net::ServiceEndpoint& e, bool) { ep = e; });
        // The connection is moved into the outer variable before it starts, since the handler's
        // own pointer ends with the call.
        l.setNewConnectionHandler([&](std::unique_ptr<net::Connection> c) { accepted = std::move(c); accepted->start(); });
        l.start();
        loop.runUntil([&] { return ep.has_value(); }, 5);
        std::optional<net::ServiceEndpoint> found;
        auto bid = registry->browse("_plain._tcp", "local", [&](unsigned, const net::ServiceEndpoint& e) { found = e; });
        loop.runUntil([&] { return found.has_value(); }, 5);
        net::Connection c(*found, loop);
        bool ready = false;
        c.setStateHandler([&](net::ConnectionState s) { ready = s == net::ConnectionState::Ready; });
        c.start();
        loop.runUntil([&] { return ready && accepted; }, 5);
        for (int i = 0; i < 20; ++i) {
            bool in = false;
            // The receive is posted before the send, as the command receive is, so both
            // measurements cover the same span.
            c.receive(8, [&](std::vector<std::uint8_t>, bool) { in = true; });
            t0 = Clock::now();
            accepted->send(std::vector<std::uint8_t>(8, 1));
            loop.runUntil([&] { return in; }, 5);
            plain.push_back(ms(t0, Clock::now()));
        }
        registry->stopBrowse(bid);
        state.counters["command_p95_ms"] = percentile(cmd, 0.95);
        state.counters["plain_8_bytes_p95_ms"] = percentile(plain, 0.95);
        // The floor of 1e-6 ms keeps the division defined when the plain percentile is 0.
        state.counters["ratio_p95"] = percentile(cmd, 0.95) / std::max(1e-6, percentile(plain, 0.95));
        accepted.reset();
    }
}
BENCHMARK(BM_TwoLinksOverLoopback)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
