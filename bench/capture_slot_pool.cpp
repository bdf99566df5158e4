// The memory pre-conditioning of a camera visit: making the slot blocks of a
// 30-photo 12 Mpx run resident (SlotPool::prime) against a plain memset of the
// same bytes in the same run (into fresh memory, and into memory already
// resident), and the first touch of one slot block in huge pages against base
// pages, the choice the slot blocks make.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "capture/CaptureLimits.h"
#include "capture/CaptureSlots.h"
#include "platform/foundation/PageMemory.h"

namespace {

constexpr std::size_t kBlock = static_cast<std::size_t>(vd::kSizeOf12MpxPhotos);
constexpr std::size_t kBlocks = 32;  // 30 photos, the working frame and one conversion
constexpr std::size_t kMapped = (kBlock + (2u << 20) - 1) / (2u << 20) * (2u << 20);

void BM_primeSlotPool(benchmark::State& state) {
    for (auto _ : state) {
        vd::SlotPool pool;
        benchmark::DoNotOptimize(pool.prime(kBlock, kBlocks));
        state.PauseTiming();
        pool.release();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBlock * kBlocks));
}
BENCHMARK(BM_primeSlotPool)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);

// The baseline: the same bytes from malloc, memset once.
void BM_memsetFreshBytes(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<void*> blocks;
        for (std::size_t i = 0; i < kBlocks; ++i) {
            void* p = std::malloc(kBlock);
            std::memset(p, 1, kBlock);
            benchmark::DoNotOptimize(p);
            blocks.push_back(p);
        }
        state.PauseTiming();
        for (void* p : blocks) std::free(p);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBlock * kBlocks));
}
BENCHMARK(BM_memsetFreshBytes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);

// The floor: a memset of the same bytes already resident.
void BM_memsetResidentBytes(benchmark::State& state) {
    std::vector<std::vector<std::uint8_t>> blocks(kBlocks, std::vector<std::uint8_t>(kBlock, 1));
    for (auto _ : state)
        for (auto& b : blocks) {
            std::memset(b.data(), 0, b.size());
            benchmark::DoNotOptimize(b.data());
        }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBlock * kBlocks));
}
BENCHMARK(BM_memsetResidentBytes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);

// First touch of one slot block: 0 huge pages (madvise), 1 base pages.
void BM_firstTouchOneBlock(benchmark::State& state) {
    const auto pages = state.range(0) == 0 ? platform::memory::PageSize::huge : platform::memory::PageSize::normal;
    for (auto _ : state) {
        void* p = platform::memory::mapPages(kMapped, pages);
        std::memset(p, 1, kBlock);
        benchmark::DoNotOptimize(p);
        state.PauseTiming();
        platform::memory::unmapPages(p, kMapped);
        state.ResumeTiming();
    }
    state.SetLabel(state.range(0) == 0 ? "huge pages" : "base pages");
}
BENCHMARK(BM_firstTouchOneBlock)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(16);

}  // namespace

BENCHMARK_MAIN();
