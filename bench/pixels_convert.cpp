// BGRA8888 <-> packed RGB888 of one 4032 x 3024 frame on one core, and the
// halving of that frame. Items are pixels: items_per_second is pixels per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "platform/pixels/Pixels.h"

namespace px = platform::pixels;

namespace {
constexpr int kW = 4032, kH = 3024;

// Multiplying by 31 and keeping the low byte gives 0, 31, 62 and so on; index 9 gives 279, stored
// as 23. As 31 is odd, all 256 values appear before the pattern repeats.
std::vector<std::uint8_t> frame(std::size_t bytes) {
    std::vector<std::uint8_t> v(bytes);
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<std::uint8_t>(i * 31);
    return v;
}

void BgraToRgb888(benchmark::State& state) {
    // Argument 0 forces the scalar path and argument 1 leaves the choice to the library. The
    // override is cleared at the end so that it does not reach later benchmarks, and the label is
    // read before that.
    px::setForceScalar(state.range(0) == 0);
    auto src = frame(static_cast<std::size_t>(kW) * kH * 4);
    std::vector<std::uint8_t> dst(static_cast<std::size_t>(kW) * kH * 3);
    for (auto _ : state) {
        px::bgraToRgb888(px::ConstPlane{src.data(), src.size(), kW * 4}, kW, kH, {dst.data(), dst.size()});
        benchmark::DoNotOptimize(dst.data());
        // Makes the compiler treat the output as observed, so the writes cannot be dropped.
        benchmark::ClobberMemory();
    }
    // The iteration count comes first, so the product is formed in 64 bits; one pass is 12,192,768
    // pixels.
    state.SetItemsProcessed(state.iterations() * kW * kH);
    state.SetLabel(px::conversionKernel());
    px::setForceScalar(false);
}
BENCHMARK(BgraToRgb888)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void Rgb888ToBgra(benchmark::State& state) {
    px::setForceScalar(state.range(0) == 0);
    auto src = frame(static_cast<std::size_t>(kW) * kH * 3);
    std::vector<std::uint8_t> dst(static_cast<std::size_t>(kW) * kH * 4);
    for (auto _ : state) {
        px::rgb888ToBgra(px::ConstPlane{src.data(), src.size(), kW * 3}, kW, kH, {dst.data(), dst.size()});
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kW * kH);
    state.SetLabel(px::conversionKernel());
    px::setForceScalar(false);
}
BENCHMARK(Rgb888ToBgra)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void HalveBgra(benchmark::State& state) {
    auto src = frame(static_cast<std::size_t>(kW) * kH * 4);
    std::vector<std::uint8_t> dst(static_cast<std::size_t>(kW / 2) * (kH / 2) * 4);
    for (auto _ : state) {
        px::halveBgra(px::ConstPlane{src.data(), src.size(), kW * 4}, kW, kH, {dst.data(), dst.size()});
        benchmark::DoNotOptimize(dst.data());
    }
    // Counts source pixels, not the quarter as many written, so the rate compares with the
    // conversions above.
    state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(HalveBgra)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
