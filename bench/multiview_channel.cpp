// The cost of the links' encrypted channel, against the same messages over
// the same loopback socket pair without it, in the same run:
// - live previews at 30 fps for 10 s: the slave's pieces of a 1920 x 1440
//   frame (halved) to the master's frame reader, which checks and decodes
//   each; previews shown per second and capture-to-display p95 (the frame in
//   hand to its decoded preview);
// - a run of 30 photos of 3 MB as the viewer link streams it: writes of
//   256 KiB in STREAM-DATA frames of 16 KiB (one sealed send a write; the
//   baseline sends each frame) to the viewer's frame reader; the time from
//   the first byte queued to the last photo whole.
// The channel's two ends come from a real handshake, run in memory.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "multiview/Handshake.h"
#include "multiview/LivePreviewStep.h"
#include "multiview/PreviewStream.h"
#include "platform/net/Net.h"
#include "platform/net/peer/PeerFrames.h"

namespace {
using namespace vd::mvc;
namespace net = platform::net;
namespace pn = platform::net::peer;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

double ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }
double percentile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())))];
}

// A connected loopback pair and, for the encrypted runs, both ends of a proved channel.
struct Pair {
    platform::dispatch::ManualMainLoop loop;
    std::unique_ptr<net::ServiceRegistry> registry = net::makeInProcessRegistry();
    std::unique_ptr<net::Listener> listener;
    std::unique_ptr<net::Connection> out, in;
    std::unique_ptr<SlaveHandshake> sender;
    std::unique_ptr<MasterHandshake> receiver;

    Pair() {
        listener = std::make_unique<net::Listener>(*registry, net::Listener::Options{"Bench", "_bench._tcp", "local", {}, "127.0.0.1"}, loop);
        std::optional<net::ServiceEndpoint> ep;
        listener->setAdvertHandler([&](const net::ServiceEndpoint& e, bool) { ep = e; });
        listener->setNewConnectionHandler([&](std::unique_ptr<net::Connection> c) {
            in = std::move(c);
            in->start();
        });
        listener->start();
        loop.runUntil([&] { return ep.has_value(); }, 5);
        ep->host = "127.0.0.1";
        out = std::make_unique<net::Connection>(*ep, loop);
        bool ready = false;
        out->setStateHandler([&](net::ConnectionState s) { ready = ready || s == net::ConnectionState::Ready; });
        out->start();
        loop.runUntil([&] { return ready && in; }, 5);
        const auto code = *MvcPairingCode::fromStored({1, 2, 3, 4, 5, 6});
        sender = std::make_unique<SlaveHandshake>(code, 0.0);
        receiver = std::make_unique<MasterHandshake>(code, 0.0);
        const Bytes reply = receiver->feed(sender->hello(), 0.0);
        const Bytes share = sender->feed(reply, 0.0);
        const Bytes confirm = receiver->feed(share, 0.0);
        sender->feed(confirm, 0.0);
        out->setStateHandler({});
    }
    // What goes on the wire for `plain`, and what the receiver makes of it.
    Bytes wire(const Bytes& plain, bool encrypted) { return encrypted ? sender->seal(plain) : plain; }
    Bytes unwire(const Bytes& bytes, bool encrypted) { return encrypted ? receiver->open(bytes) : bytes; }
    void read(bool encrypted, std::function<void(const Bytes&)> take) {
        in->receive(net::kMaxReceiveSize, [this, encrypted, take](Bytes b, bool ok) {
            if (!ok) return;
            take(unwire(b, encrypted));
            read(encrypted, take);
        });
    }
};

// Previews at 30 fps for 10 s; counters named with `tag`.
void previews(benchmark::State& state, Pair& p, bool encrypted, const char* tag) {
    const int W = 1920, H = 1440;
    Bytes bgra(static_cast<std::size_t>(W) * H * 4);
    for (std::size_t i = 0; i < bgra.size(); ++i) bgra[i] = static_cast<std::uint8_t>((i / 4) % W / 8 + (i % 4) * 40);
    FrameReader reader;
    std::map<int, Clock::time_point> sentAt;
    std::vector<double> latency;
    int shown = 0;
    bool inFlight = false;
    p.read(encrypted, [&](const Bytes& b) {
        for (auto& ev : reader.feed(b, 0.0)) {
            if (ev.kind != FrameReader::Event::Kind::Frame) continue;
            ++shown;
            if (auto it = sentAt.find(ev.header.counter); it != sentAt.end()) latency.push_back(ms(it->second, Clock::now()));
        }
    });
    const auto start = Clock::now();
    auto next = start;
    int counter = 0;
    while (Clock::now() - start < std::chrono::seconds(10)) {
        p.loop.runUntil([&] { return Clock::now() >= next; }, 0.05);
        next += std::chrono::microseconds(33333);
        ++counter;
        // One frame in two at most, and none while one is on its way (as the live-preview step).
        if ((counter % 2 && counter != 1) || inFlight) continue;
        MvcPreviewHeader h;
        h.counter = static_cast<std::uint16_t>(counter);
        h.captureWidth = 4032;
        h.captureHeight = 3024;
        sentAt[counter] = Clock::now();
        const auto pieces = LivePreviewStreamer::makePieces(bgra.data(), W * 4, W, H, 2, h, net::kMaxDatagramSize);
        inFlight = true;
        for (std::size_t i = 0; i < pieces.size(); ++i)
            p.out->send(p.wire(pieces[i], encrypted), [&, last = i + 1 == pieces.size()](bool) {
                if (last) inFlight = false;
            });
    }
    p.loop.runUntil([] { return false; }, 0.3);
    state.counters[std::string(tag) + "previews_per_s"] = shown / 10.0;
    state.counters[std::string(tag) + "capture_to_display_p95_ms"] = percentile(latency, 0.95);
}

// A 30-photo run of 3 MB photos in 16 KiB STREAM-DATA frames; returns ms.
// With `ahead`, the writes are made (and sealed) before the clock starts:
// the sender's share, which another process does in parallel.
double photoRun(Pair& p, bool encrypted, bool ahead = false) {
    constexpr int kPhotos = 30;
    constexpr std::size_t kPhoto = 3u << 20;
    Bytes photo(kPhoto);
    for (std::size_t i = 0; i < photo.size(); ++i) photo[i] = static_cast<std::uint8_t>(i * 2654435761u >> 24);
    pn::FrameReader reader;
    std::size_t received = 0;
    p.read(encrypted, [&](const Bytes& b) {
        for (const auto& f : reader.feed(b)) received += f.body.size();
    });
    const std::size_t total = static_cast<std::size_t>(kPhotos) * kPhoto;
    // As the link writes a run: 256 KiB at a time, cut into frames; the plain
    // baseline sends each frame, the channel each write as one sealed send.
    constexpr std::size_t kWrite = 256 * 1024;
    std::vector<Bytes> made;
    auto send = [&](Bytes b) {
        if (ahead)
            made.push_back(std::move(b));
        else
            p.out->send(std::move(b));
    };
    auto t0 = Clock::now();
    for (int n = 0; n < kPhotos; ++n)
        for (std::size_t w = 0; w < kPhoto; w += kWrite) {
            Bytes frames;
            for (std::size_t at = w; at < std::min(kPhoto, w + kWrite); at += pn::kMaxStreamChunk) {
                const std::size_t len = std::min(pn::kMaxStreamChunk, kPhoto - at);
                pn::Frame f{pn::FrameType::StreamData, 1,
                            Bytes(photo.begin() + static_cast<long>(at), photo.begin() + static_cast<long>(at + len))};
                auto bytes = *pn::encodeFrame(f);
                if (encrypted)
                    frames.insert(frames.end(), bytes.begin(), bytes.end());
                else
                    send(std::move(bytes));
            }
            if (encrypted) send(p.wire(frames, true));
        }
    if (ahead) {
        t0 = Clock::now();
        for (auto& b : made) p.out->send(std::move(b));
    }
    p.loop.runUntil([&] { return received >= total; }, 60);
    return ms(t0, Clock::now());
}

void BM_ChannelAgainstPlainLoopback(benchmark::State& state) {
    for (auto _ : state) {
        {
            Pair plain;
            previews(state, plain, false, "plain_");
        }
        {
            Pair sealed;
            previews(state, sealed, true, "encrypted_");
        }
        state.counters["previews_per_s_ratio"] =
            state.counters["encrypted_previews_per_s"] / std::max(1e-6, double(state.counters["plain_previews_per_s"]));
        state.counters["capture_to_display_p95_ratio"] = state.counters["encrypted_capture_to_display_p95_ms"] /
                                                         std::max(1e-6, double(state.counters["plain_capture_to_display_p95_ms"]));
        double plainMs = 0, sealedMs = 0;
        for (int i = 0; i < 3; ++i) {  // interleaved, the best of three each
            Pair a;
            const double x = photoRun(a, false);
            Pair b;
            const double y = photoRun(b, true);
            plainMs = i ? std::min(plainMs, x) : x;
            sealedMs = i ? std::min(sealedMs, y) : y;
        }
        state.counters["plain_30_photo_run_ms"] = plainMs;
        state.counters["encrypted_30_photo_run_ms"] = sealedMs;
        state.counters["photo_run_ratio"] = sealedMs / std::max(1e-6, plainMs);
        // The receiving end's share: the writes made (and sealed) ahead, as the sending process does.
        double plainAhead = 0, sealedAhead = 0;
        for (int i = 0; i < 3; ++i) {
            Pair a;
            const double x = photoRun(a, false, true);
            Pair b;
            const double y = photoRun(b, true, true);
            plainAhead = i ? std::min(plainAhead, x) : x;
            sealedAhead = i ? std::min(sealedAhead, y) : y;
        }
        state.counters["receiving_end_photo_run_ratio"] = sealedAhead / std::max(1e-6, plainAhead);
    }
}
BENCHMARK(BM_ChannelAgainstPlainLoopback)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
