// The desktop viewer's stream, each figure with a baseline measured in the
// same run:
// - the preview JPEG of 2016 x 1512 at quality 1.0 (orientation 6), one
//   core, against copying the same frame;
// - the viewer's reader (session frames of 16 KiB, then viewer packets) over
//   a run of 30 photos of 3 MB in 64 KiB deliveries, against copying the
//   same bytes;
// - showing one preview (decode with the EXIF orientation applied), against
//   the same decode left unturned.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "multiview/viewer/ViewerPackets.h"
#include "platform/imageio/Decode.h"
#include "platform/imageio/Encode.h"
#include "platform/net/peer/PeerFrames.h"

namespace {
namespace io = platform::imageio;
namespace mv = vd::mvc::viewer;
namespace pn = platform::net::peer;
using Bytes = std::vector<std::uint8_t>;
constexpr int kW = 2016, kH = 1512;

const Bytes& previewFrame() {
    static const Bytes b = [] {
        Bytes f(std::size_t(kW) * kH * 4);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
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
        auto sink = [&](std::span<const std::uint8_t> b) {
            packets.insert(packets.end(), b.begin(), b.end());
            return b.size();
        };
        mv::PacketWriter w;
        w.loadHeaderOnly(30);
        w.pump(sink);
        for (int n = 1; n <= 30; ++n) {
            w.load(n, Bytes(3'000'000, static_cast<std::uint8_t>(n)));
            w.pump(sink);
        }
        Bytes out;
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

}  // namespace

BENCHMARK_MAIN();
