// The desktop-viewer stream, with the plain work each contains as the
// baseline in the same run:
// - the live-preview packet of a 4032 x 3024 frame (halved to 2016 x 1512,
//   JPEG at quality 1.0, header) against the JPEG encode of a ready
//   2016 x 1512 frame alone, one core;
// - the viewer's packet reader over 30 photos of 3 MB in 64 KiB deliveries
//   against copying the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "multiview/viewer/PhotoStreaming.h"
#include "multiview/viewer/ViewerPackets.h"
#include "platform/imageio/Encode.h"

namespace {
using namespace vd::mvc::viewer;
namespace io = platform::imageio;
constexpr int kW = 4032, kH = 3024;

// Tightly packed BGRA, four bytes a pixel. The gradients stop just short of full scale: in a
// 4032-wide frame the last column gives 4031 * 255 / 4032 = 254. The third channel switches
// between 60 and 200 in 40-pixel squares, which gives the encoder edges to work on.
std::vector<std::uint8_t> frame(int w, int h) {
    std::vector<std::uint8_t> b(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = &b[(static_cast<std::size_t>(y) * w + x) * 4];
            p[0] = static_cast<std::uint8_t>(x * 255 / w);
            p[1] = static_cast<std::uint8_t>(y * 255 / h);
            p[2] = static_cast<std::uint8_t>(((x / 40) + (y / 40)) % 2 ? 200 : 60);
            p[3] = 255;
        }
    return b;
}

// Shared by the packet benchmark and its baseline, so that both encode with the same settings.
io::EncodeOptions best() {
    io::EncodeOptions o;
    o.quality = 1.0;
    o.orientation = 6;
    return o;
}

void BM_PreviewPacket(benchmark::State& state) {
    const auto f = frame(kW, kH);
    for (auto _ : state) {
        // The source frame is built outside the loop; the halving, the encode, the copy of the
        // JPEG into a vector and the packet load are all timed.
        const auto half = halveFrame(f, kW, kH, std::size_t(kW) * 4);
        const auto jpeg = io::encodeJpeg({half.data(), kW / 2, kH / 2, 0, io::PixelLayout::BGRA}, best());
        PacketWriter w;
        w.load(kLivePreviewId, std::vector<std::uint8_t>(jpeg->begin(), jpeg->end()));
        benchmark::DoNotOptimize(w);
    }
}
BENCHMARK(BM_PreviewPacket)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_PreviewBaselineEncodeOnly(benchmark::State& state) {
    // Built directly at 2016 x 1512, so its squares are 40 pixels wide, while halving the large
    // frame leaves squares of 20. The two encoders therefore see similar but not identical
    // pictures.
    const auto f = frame(kW / 2, kH / 2);
    for (auto _ : state) {
        auto jpeg = io::encodeJpeg({f.data(), kW / 2, kH / 2, 0, io::PixelLayout::BGRA}, best());
        benchmark::DoNotOptimize(jpeg);
    }
}
BENCHMARK(BM_PreviewBaselineEncodeOnly)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The wire bytes are built once, on the first call, which both reader benchmarks make before their
// timed loops. The header for 30 photos goes first, then photos 1 to 30, each 3,000,000 bytes of
// its own number, so the run holds over 90 MB.
const std::vector<std::uint8_t>& runWire() {
    static const std::vector<std::uint8_t> wire = [] {
        std::vector<std::uint8_t> out;
        // Reports every byte as taken, so the writer never sees a partial write here.
        auto sink = [&](std::span<const std::uint8_t> b) { out.insert(out.end(), b.begin(), b.end()); return b.size(); };
        PacketWriter w;
        w.loadHeaderOnly(30);
        w.pump(sink);
        for (int n = 1; n <= 30; ++n) {
            w.load(n, std::vector<std::uint8_t>(3'000'000, static_cast<std::uint8_t>(n)));
            w.pump(sink);
        }
        return out;
    }();
    return wire;
}

void BM_ReaderRun(benchmark::State& state) {
    const auto& wire = runWire();
    for (auto _ : state) {
        // A new reader for each pass, so no parsing state carries over from the previous run.
        PacketReader r;
        std::size_t n = 0;
        // The final delivery is shortened to what remains, because a subspan past the end is
        // undefined.
        for (std::size_t at = 0; at < wire.size(); at += 65'536)
            n += r.feed(std::span(wire).subspan(at, std::min<std::size_t>(65'536, wire.size() - at))).size();
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * wire.size()));
}
BENCHMARK(BM_ReaderRun)->Unit(benchmark::kMillisecond);

void BM_ReaderBaselineCopy(benchmark::State& state) {
    const auto& wire = runWire();
    std::vector<std::uint8_t> dst;
    for (auto _ : state) {
        // clear() keeps the capacity, so only the first pass pays for growing the buffer.
        dst.clear();
        for (std::size_t at = 0; at < wire.size(); at += 65'536) {
            const std::size_t k = std::min<std::size_t>(65'536, wire.size() - at);
            dst.insert(dst.end(), wire.begin() + at, wire.begin() + at + k);
        }
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * wire.size()));
}
BENCHMARK(BM_ReaderBaselineCopy)->Unit(benchmark::kMillisecond);
}  // namespace

BENCHMARK_MAIN();
