// The slave's live-preview step and the master's frame reader, with the
// plain work each contains as the baseline in the same run:
// - one frame of the stream at 1920 x 1440, F = 2 (scale, RGB888, LZ4,
//   header and pieces) against a plain BGRA -> RGB888 conversion of the
//   whole 1920 x 1440 frame; 99th percentile of single calls on one core, in
//   wall time and in the thread's CPU time (the machine's load left out);
// - the master's check and decode of a 960 x 720 preview through the
//   FrameReader against liblz4's framing decode of the same payload.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <vector>

#include "multiview/LivePreviewStep.h"
#include "platform/compression/Lz4Stream.h"
#include "platform/pixels/Pixels.h"

namespace {
using namespace vd::mvc;
using Clock = std::chrono::steady_clock;
constexpr int kW = 1920, kH = 1440;

// A camera-like frame: gradients with a little texture.
const std::vector<std::uint8_t>& bgraFrame() {
    static const std::vector<std::uint8_t> f = [] {
        std::vector<std::uint8_t> b(static_cast<std::size_t>(kW) * kH * 4);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                std::uint8_t* p = &b[(static_cast<std::size_t>(y) * kW + x) * 4];
                const bool check = ((x / 40) + (y / 40)) % 2;
                p[0] = static_cast<std::uint8_t>(x * 255 / kW);
                p[1] = static_cast<std::uint8_t>(y * 255 / kH);
                p[2] = static_cast<std::uint8_t>(check ? 200 : 60);
                p[3] = 255;
            }
        return b;
    }();
    return f;
}

double percentile(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())))];
}

// The calling thread's CPU time in ms: what a call costs without the time other
// processes of a loaded machine take the core away.
double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

template <class F>
std::vector<double> timeEach(int n, F&& f, std::vector<double>* cpuMs = nullptr) {
    std::vector<double> ms;
    for (int i = 0; i < n; ++i) {
        const auto t0 = Clock::now();
        const double c0 = threadCpuMs();
        f();
        if (cpuMs) cpuMs->push_back(threadCpuMs() - c0);
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    return ms;
}

void BM_StreamStepVsPlainConversion(benchmark::State& state) {
    const auto& f = bgraFrame();
    MvcPreviewHeader h;
    h.captureWidth = 4032;
    h.captureHeight = 3024;
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(kW) * kH * 3);
    for (auto _ : state) {
        std::vector<double> stepCpu;
        const auto step = timeEach(
            100,
            [&] {
                benchmark::DoNotOptimize(LivePreviewStreamer::makePieces(f.data(), kW * 4, kW, kH, 2, h,
                                                                         platform::net::kMaxDatagramSize));
            },
            &stepCpu);
        const auto base = timeEach(100, [&] {
            benchmark::DoNotOptimize(platform::pixels::bgraToRgb888({f.data(), f.size(), kW * 4}, kW, kH,
                                                                    {rgb.data(), rgb.size()}));
        });
        state.counters["step_p50_ms"] = percentile(step, 0.5);
        state.counters["step_p99_ms"] = percentile(step, 0.99);
        state.counters["step_cpu_p99_ms"] = percentile(stepCpu, 0.99);
        state.counters["plain_p50_ms"] = percentile(base, 0.5);
        state.counters["ratio_p50"] = percentile(step, 0.5) / percentile(base, 0.5);
    }
}
BENCHMARK(BM_StreamStepVsPlainConversion)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_MasterDecodeVsPlainLz4(benchmark::State& state) {
    const auto& f = bgraFrame();
    MvcPreviewHeader h;
    h.captureWidth = 4032;
    h.captureHeight = 3024;
    const auto pieces = LivePreviewStreamer::makePieces(f.data(), kW * 4, kW, kH, 2, h, platform::net::kMaxDatagramSize);
    std::vector<std::uint8_t> stream;
    for (const auto& p : pieces) stream.insert(stream.end(), p.begin(), p.end());
    const std::span<const std::uint8_t> payload(stream.data() + kPreviewHeaderSize, stream.size() - kPreviewHeaderSize);
    std::vector<std::uint8_t> out(960 * 720 * 3);
    for (auto _ : state) {
        const auto read = timeEach(100, [&] {
            FrameReader r;
            benchmark::DoNotOptimize(r.feed(stream, 0));
        });
        const auto base = timeEach(100, [&] {
            benchmark::DoNotOptimize(
                platform::compression::decodeLz4Stream(payload.data(), payload.size(), out.data(), out.size()));
        });
        state.counters["read_p50_ms"] = percentile(read, 0.5);
        state.counters["read_p99_ms"] = percentile(read, 0.99);
        state.counters["lz4_p50_ms"] = percentile(base, 0.5);
        state.counters["ratio_p50"] = percentile(read, 0.5) / percentile(base, 0.5);
        state.counters["payload_bytes"] = static_cast<double>(payload.size());
    }
}
BENCHMARK(BM_MasterDecodeVsPlainLz4)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
