// Cost of the free-memory reading that the frame handler and the post-capture
// worker take for every frame or photo, and of a palette lookup.
#include <benchmark/benchmark.h>

#include "app/MemoryGuards.h"
#include "common/Palette.h"

static void BM_getBytesOfFreeMemory(benchmark::State& state) {
    vd::MemoryState m;
    platform::UserDefaults store;
    for (auto _ : state) benchmark::DoNotOptimize(vd::getBytesOfFreeMemory(m, vd::Settings(store), 0));
}
BENCHMARK(BM_getBytesOfFreeMemory);

static void BM_paletteLookup(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(&vd::CustomColors::customColorAppIcon());
}
BENCHMARK(BM_paletteLookup);

BENCHMARK_MAIN();
