// The desktop viewer's stream, each figure with a baseline measured in the
// same run:
// - the preview JPEG of 2016 x 1512 at quality 1.0 (orientation 6), one
//   core, against copying the same frame;
// - the viewer's reader (session frames of 16 KiB, then viewer packets) over
//   a run of 30 photos of 3 MB in 64 KiB deliveries, against copying the
//   same bytes;
// - showing one preview (decode with the EXIF orientation applied), against
//   the same decode left unturned;
// - over real loopback, the viewer program's controller against the device's
//   link: previews of 4032 x 3024 frames offered at 30 fps (every second one
//   goes), shown per second against the nominal 15; a run of 30 JPEG photos
//   of 3 MB streamed, saved and acknowledged, against the same bytes on one
//   session stream with nothing read from them.
#include <benchmark/benchmark.h>

#include "multiview/Handshake.h"

#include <cstring>
#include <vector>

#include "multiview/viewer/ViewerPackets.h"
#include "platform/imageio/Decode.h"
#include "platform/imageio/Encode.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/peer/PeerFrames.h"
#include "multiview/viewer/DeviceViewerLink.h"
#include "viewer/ViewerController.h"

namespace {
namespace io = platform::imageio;
namespace mv = vd::mvc::viewer;
namespace pn = platform::net::peer;
using Bytes = std::vector<std::uint8_t>;
// Measures the preview and photo path from device to viewer, first in pieces and then end to end.
// The JPEG, reader and decode cases work on buffers that are built once on first use and shared
// with their baselines, so both sides of a comparison handle the same bytes. The loopback cases
// put both ends on one manual loop, built inside the iteration, and drive it with runUntil under a
// condition and a time limit. The channel cases pass records straight between two handshake
// objects that have already proved themselves to each other, with no socket between them.
constexpr int kW = 2016, kH = 1512;

const Bytes& previewFrame() {
    static const Bytes b = [] {
        Bytes f(std::size_t(kW) * kH * 4);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                // In BGRA order this is blue rising with x, green rising with y and red in
                // 40-pixel checks. At x = 1008 blue is 1008 * 255 / 2016 = 127; at (45, 10) the
                // check sum is 1 + 0, odd, so red is 200.
                std::uint8_t* p = &f[(std::size_t(y) * kW + x) * 4];
                p[0] = static_cast<std::uint8_t>(x * 255 / kW);
                p[1] = static_cast<std::uint8_t>(y * 255 / kH);
                p[2] = static_cast<std::uint8_t>(((x / 40) + (y / 40)) % 2 ? 200 : 60);
                p[3] = 255;
            }
        return f;
    }();
    return b;
}

// Orientation 6 asks for a quarter turn when the picture is shown. previewJpeg uses these options
// too, which is what gives the upright decode a turn to do and the unturned one something to skip.
io::EncodeOptions best() {
    io::EncodeOptions o;
    o.quality = 1.0;
    o.orientation = 6;
    return o;
}

void BM_PreviewJpeg2016x1512(benchmark::State& state) {
    const auto& f = previewFrame();
    for (auto _ : state) {
        auto jpeg = io::encodeJpeg({f.data(), kW, kH, 0, io::PixelLayout::BGRA}, best());
        benchmark::DoNotOptimize(jpeg);
    }
}
BENCHMARK(BM_PreviewJpeg2016x1512)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_PreviewBaselineFrameCopy(benchmark::State& state) {
    const auto& f = previewFrame();
    // Allocated and touched before the loop, so that the loop times the copy and not the first use
    // of the memory.
    Bytes dst(f.size());
    for (auto _ : state) {
        std::memcpy(dst.data(), f.data(), f.size());
        benchmark::DoNotOptimize(dst.data());
    }
}
BENCHMARK(BM_PreviewBaselineFrameCopy)->Unit(benchmark::kMillisecond);

// A run of 30 photos as the viewer's socket delivers it: packets cut into
// STREAM-DATA frames of 16 KiB.
const Bytes& runWire() {
    static const Bytes wire = [] {
        Bytes packets;
        // Takes all it is offered and reports the full length, so the writer never sees a short
        // write here.
        auto sink = [&](std::span<const std::uint8_t> b) {
            packets.insert(packets.end(), b.begin(), b.end());
            return b.size();
        };
        // One header-only load and 30 photos make the 31 packets that BM_ViewerReaderRun counts.
        // Changing the loads here means changing that number as well.
        mv::PacketWriter w;
        w.loadHeaderOnly(30);
        w.pump(sink);
        for (int n = 1; n <= 30; ++n) {
            w.load(n, Bytes(3'000'000, static_cast<std::uint8_t>(n)));
            w.pump(sink);
        }
        Bytes out;
        // The cut ignores packet borders, so a packet's header or body may run over from one frame
        // into the next. std::min lets the last frame be shorter.
        for (std::size_t at = 0; at < packets.size(); at += pn::kMaxStreamChunk) {
            const std::size_t k = std::min(pn::kMaxStreamChunk, packets.size() - at);
            auto f = pn::encodeFrame({pn::FrameType::StreamData, 1, Bytes(packets.begin() + at, packets.begin() + at + k)});
            out.insert(out.end(), f->begin(), f->end());
        }
        return out;
    }();
    return wire;
}

void BM_ViewerReaderRun(benchmark::State& state) {
    const auto& wire = runWire();
    for (auto _ : state) {
        // Both readers are made anew in each iteration because they carry unfinished input from
        // one feed to the next: a 64 KiB delivery can end inside a frame, and a frame inside a
        // packet.
        pn::FrameReader frames;
        mv::PacketReader packets;
        std::size_t n = 0;
        for (std::size_t at = 0; at < wire.size(); at += 65'536) {
            const auto span = std::span(wire).subspan(at, std::min<std::size_t>(65'536, wire.size() - at));
            for (auto& f : frames.feed(span)) n += packets.feed(f.body).size();
        }
        if (n != 31) state.SkipWithError("the run did not read whole");
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * wire.size()));
}
BENCHMARK(BM_ViewerReaderRun)->Unit(benchmark::kMillisecond);

void BM_ViewerReaderBaselineCopy(benchmark::State& state) {
    const auto& wire = runWire();
    Bytes dst;
    for (auto _ : state) {
        // clear() keeps the capacity, so the buffer grows in the first iteration and later ones
        // merely copy.
        dst.clear();
        for (std::size_t at = 0; at < wire.size(); at += 65'536) {
            const std::size_t k = std::min<std::size_t>(65'536, wire.size() - at);
            dst.insert(dst.end(), wire.begin() + at, wire.begin() + at + k);
        }
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * wire.size()));
}
BENCHMARK(BM_ViewerReaderBaselineCopy)->Unit(benchmark::kMillisecond);

const Bytes& previewJpeg() {
    static const Bytes j = [] {
        const auto& f = previewFrame();
        auto e = io::encodeJpeg({f.data(), kW, kH, 0, io::PixelLayout::BGRA}, best());
        return Bytes(e->begin(), e->end());
    }();
    return j;
}

// Body of both decode cases. The flag is their one difference, so the gap between the two results
// is the cost of the turn.
void decodeBench(benchmark::State& state, bool upright) {
    const auto& j = previewJpeg();
    io::DecodeOptions o;
    o.applyOrientation = upright;
    for (auto _ : state) {
        auto img = io::decodeImage(j.data(), j.size(), o);
        if (!img) state.SkipWithError("no decode");
        benchmark::DoNotOptimize(img);
    }
}
void BM_ViewerShowPreviewUpright(benchmark::State& state) { decodeBench(state, true); }
BENCHMARK(BM_ViewerShowPreviewUpright)->Unit(benchmark::kMillisecond);
void BM_ViewerShowPreviewBaselineUnturned(benchmark::State& state) { decodeBench(state, false); }
BENCHMARK(BM_ViewerShowPreviewBaselineUnturned)->Unit(benchmark::kMillisecond);

// The viewer and an instance in one process, on loopback.
struct Loopback {
    // loop and reg are declared ahead of link and viewer and are therefore destroyed after them;
    // both objects are handed references to the two.
    platform::dispatch::ManualMainLoop loop;
    std::unique_ptr<platform::net::ServiceRegistry> reg = platform::net::makeInProcessRegistry();
    std::filesystem::path dir = std::filesystem::temp_directory_path() / "vd_bench_viewer";
    platform::UserDefaults store;
    std::unique_ptr<mv::DeviceViewerLink> link;
    std::unique_ptr<vd::viewer::ViewerController> viewer;
    Loopback() {
        // Starts from an absent folder whatever an earlier run left behind. The error_code
        // overload reports a failure without throwing.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
        link = std::make_unique<mv::DeviceViewerLink>(
            *reg, loop, mv::DeviceViewerLink::Config{"Bench", "code", {"10.27", 0, 5, true}, [] { return true; }},
            mv::DeviceViewerLink::Events{});
        link->start();
        viewer = std::make_unique<vd::viewer::ViewerController>(*reg, loop, vd::Settings(store),
                                                                vd::viewer::ViewerController::Config{dir, "V", "1.00"});
        viewer->start();
        viewer->setSecretCode("code");
        // connect() needs an instance to connect to, so the viewer must first have discovered the
        // link. The wait after it asks both ends, since one may report the connection before the
        // other does.
        loop.runUntil([&] { return !viewer->instances().empty(); }, 10);
        viewer->connect();
        loop.runUntil([&] { return link->viewerConnected() && viewer->link() == vd::viewer::ViewerController::Link::Connected; }, 10);
    }
    ~Loopback() {
        // The two ends go first, then the loop runs what they left queued while it and the
        // registry still exist. The folder is removed last, after both ends are gone.
        viewer.reset();
        link.reset();
        loop.runPending();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

void BM_LoopbackPreviews12Mpx(benchmark::State& state) {
    Bytes f(std::size_t(4032) * 3024 * 4);
    // i / 4 is the pixel and % 4032 its column, so the four bytes of a pixel share one value:
    // column 2016 gives 127.
    for (std::size_t i = 0; i < f.size(); ++i) f[i] = static_cast<std::uint8_t>((i / 4) % 4032 * 255 / 4032);
    for (auto _ : state) {
        Loopback lb;
        const int before = lb.viewer->previewCount();
        int frames = 0;
        const double start = lb.loop.now();
        while (lb.loop.now() - start < 3.0) {
            if (++frames % 2 == 0) lb.link->sendPreview(f, 4032, 3024, 4032 * 4, 6);
            // Due times are counted from the start and not from the previous frame, so one late
            // frame does not push back the rest: frame 30 is due at start + 1.0 s. After a slow
            // send the condition already holds, and the loop catches up.
            const double due = start + frames / 30.0;
            lb.loop.runUntil([&] { return lb.loop.now() >= due; }, 1.0);
        }
        // Divides by the time that really passed, which may be a little over 3 s. 45 previews in
        // 3.0 s give 15 a second and a ratio of 1.
        const double shown = (lb.viewer->previewCount() - before) / (lb.loop.now() - start);
        state.counters["shown_per_s"] = shown;
        state.counters["ratio_to_15"] = shown / 15.0;
    }
}
BENCHMARK(BM_LoopbackPreviews12Mpx)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

Bytes photo(int n) {
    Bytes b(3'000'000);
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i * 31 + n);
    // The first two bytes are the JPEG start marker; the rest is a pattern that differs with n,
    // not picture data.
    b[0] = 0xFF, b[1] = 0xD8;
    return b;
}

void BM_LoopbackRun30x3MB(benchmark::State& state) {
    std::vector<Bytes> photos;
    for (int n = 1; n <= 30; ++n) photos.push_back(photo(n));
    for (auto _ : state) {
        // Connecting and tearing down fall inside the timed iteration, as they also do in the
        // raw-stream baseline.
        Loopback lb;
        lb.link->startRun(mv::StreamFormat::Jpeg, 30);
        int fed = 0;
        // Feeds one photo and hands itself over as that photo's callback, so the run advances as
        // the link calls back. Photos are numbered from 1 while the vector starts at 0, hence fed
        // - 1. The call after the 30th photo does nothing.
        std::function<void()> next = [&] {
            if (fed == 30) return;
            ++fed;
            lb.link->photo(fed, photos[static_cast<std::size_t>(fed - 1)], next);
        };
        next();
        // The empty test has to come before runs()[0], as no run exists until the viewer has
        // learned of one.
        const bool whole = lb.loop.runUntil([&] { return !lb.viewer->runs().empty() && lb.viewer->runs()[0].photos.size() == 30; }, 60);
        if (!whole || lb.link->run()->stoppedEarly()) state.SkipWithError("the run did not arrive whole");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 90'000'000));
}
BENCHMARK(BM_LoopbackRun30x3MB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_LoopbackBaselineRawStream(benchmark::State& state) {
    const Bytes chunk = photo(1);
    for (auto _ : state) {
        platform::dispatch::ManualMainLoop loop;
        auto reg = platform::net::makeInProcessRegistry();
        std::unique_ptr<mv::PeerSession> in, out;
        std::uint64_t got = 0;
        bool ready = false;
        platform::net::Listener l(*reg, {"Raw", "_bench-raw._tcp", "local", {}, "127.0.0.1"}, loop);
        std::optional<platform::net::ServiceEndpoint> ep;
        l.setAdvertHandler([&](const platform::net::ServiceEndpoint& e, bool added) {
            // A withdrawn advert is ignored, so the endpoint stays set once it has been found.
            if (added) ep = e;
        });
        l.setNewConnectionHandler([&](std::unique_ptr<platform::net::Connection> c) {
            mv::PeerSession::Handlers h;
            h.invitation = [](const Bytes&) { return true; };
            // Counts the bytes and drops them, which keeps parsing, saving and acknowledging out
            // of the baseline.
            h.streamData = [&](std::uint16_t, const Bytes& b) { got += b.size(); };
            in = std::make_unique<mv::PeerSession>(mv::PeerSession::Role::Acceptor, std::move(c), "code", Bytes{}, loop, h);
            in->start();
        });
        l.start();
        loop.runUntil([&] { return ep.has_value(); }, 10);
        mv::PeerSession::Handlers h;
        h.state = [&](mv::PeerSessionState s) { ready = s == mv::PeerSessionState::Connected; };
        out = std::make_unique<mv::PeerSession>(mv::PeerSession::Role::Inviter,
                                                std::make_unique<platform::net::Connection>(*ep, loop), "code", Bytes{},
                                                loop, h);
        out->start();
        loop.runUntil([&] { return ready; }, 10);
        const auto id = out->openStream("raw");
        // As the link does: one 16 KiB chunk under way at a time.
        std::size_t at = 0;
        int sent = 0;
        bool inFlight = false;
        // Sends the one 3 MB photo 30 times: 183 chunks of 16,384 bytes and a last one of 1,728,
        // then at returns to 0 and sent goes up. The completion has to arrive after writeStream
        // has returned, because at moves on after the call.
        std::function<void()> pump = [&] {
            while (!inFlight && sent < 30) {
                const std::size_t k = std::min(pn::kMaxStreamChunk, chunk.size() - at);
                inFlight = true;
                out->writeStream(id, std::span(chunk).subspan(at, k), [&](bool) {
                    inFlight = false;
                    pump();
                });
                at += k;
                if (at == chunk.size()) at = 0, ++sent;
            }
        };
        pump();
        if (!loop.runUntil([&] { return got == 90'000'000; }, 60)) state.SkipWithError("the bytes did not all arrive");
        // Both sessions and the listener are closed before the last turn of the loop, while the
        // variables their handlers refer to are still in scope.
        out.reset();
        in.reset();
        l.cancel();
        loop.runPending();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 90'000'000));
}
BENCHMARK(BM_LoopbackBaselineRawStream)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The channel alone: a 30-photo run's 90 MB sealed into records and opened
// again as the two sides do, in the link's 16 KiB stream chunks; the baseline
// in the same run copies the same chunks once.
std::pair<std::unique_ptr<vd::mvc::SlaveHandshake>, std::unique_ptr<vd::mvc::MasterHandshake>> provedPair() {
    // Both sides need the same code and link name to prove themselves to each other, while each
    // draws its own nonce. The nested call below reads from the inside out: the slave's hello goes
    // to the master, and the answers then pass back and forth until each side has been fed twice.
    auto s = std::make_unique<vd::mvc::SlaveHandshake>(vd::mvc::PairingSecret(Bytes{'c', 'o', 'd', 'e'}, vd::mvc::kPeerSessionLinkName), 0, vd::mvc::freshNonce());
    auto m = std::make_unique<vd::mvc::MasterHandshake>(vd::mvc::PairingSecret(Bytes{'c', 'o', 'd', 'e'}, vd::mvc::kPeerSessionLinkName), 0, vd::mvc::freshNonce());
    (void)s->feed(m->feed(s->feed(m->feed(s->hello(), 0), 0), 0), 0);
    return {std::move(s), std::move(m)};
}

void BM_ChannelSealOpen90MB(benchmark::State& state) {
    const Bytes chunk(pn::kMaxStreamChunk + 7, 0x5A);
    // The handshake is done before the loop and stays out of the figure. The pair then lives
    // through all iterations, with each record opened right after it is sealed, in the order of
    // sealing.
    auto [s, m] = provedPair();
    std::uint64_t got = 0;
    for (auto _ : state) {
        // Whole chunks only: 90,000,000 / 16,391 gives 5,490, or 89,986,590 bytes. The baseline
        // rounds in the same way.
        for (std::size_t n = 0; n < 90'000'000 / chunk.size(); ++n) got += m->open(s->seal(chunk)).size();
    }
    benchmark::DoNotOptimize(got);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 90'000'000));
}
BENCHMARK(BM_ChannelSealOpen90MB)->Unit(benchmark::kMillisecond);

void BM_ChannelBaselineCopy90MB(benchmark::State& state) {
    const Bytes chunk(pn::kMaxStreamChunk + 7, 0x5A);
    std::uint64_t got = 0;
    for (auto _ : state) {
        for (std::size_t n = 0; n < 90'000'000 / chunk.size(); ++n) {
            // A new vector for each chunk, so the baseline includes an allocation as well as the
            // copy.
            Bytes copy(chunk.begin(), chunk.end());
            benchmark::DoNotOptimize(copy.data());
            got += copy.size();
        }
    }
    benchmark::DoNotOptimize(got);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 90'000'000));
}
BENCHMARK(BM_ChannelBaselineCopy90MB)->Unit(benchmark::kMillisecond);

// The handshake alone: both sides' CPace and confirmation, start to proved.
void BM_HandshakeBothSides(benchmark::State& state) {
    for (auto _ : state) {
        auto pair = provedPair();
        benchmark::DoNotOptimize(pair.first.get());
    }
}
BENCHMARK(BM_HandshakeBothSides)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
