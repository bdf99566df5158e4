// The frame handler's cost per frame while a run is armed at 12 Mpx: the
// handler's steps plus storing the frame (conversion into a new slot's
// RGB888 data). Runs of 30 photos are held and released in turn (about
// 1.1 GB at a time), the first one untimed as the warm-up's memory churn.
// Reports the median and the 99th percentile per frame; 30 fps leaves 33.3 ms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "capture/CaptureEngine.h"
#include "platform/av/MediaClock.h"
#include "platform/foundation/Device.h"

namespace av = platform::av;

namespace {

constexpr int kRun = 30;

// The store step of an armed frame: convert into the next slot.
class StoreSteps : public vd::CaptureRunSteps {
  public:
    void captureSteps(vd::CaptureEngine& e, const av::SampleBufferRef& f, double, bool armed) override {
        if (!armed) return;
        auto& s = e.state();
        const int n = s.captureCntr.load() + 1;
        vd::SlotData data = e.getRgbImageDataFromBgraSampleBuffer(n, f);
        std::lock_guard lock(s.slotsMutex);
        s.slots[n].rgbImageData = std::move(data);
        s.captureCntr.store(n);
    }
};

void FrameHandlerArmed12Mpx(benchmark::State& state) {
    av::MediaClock::useVirtualClock(1000.0);
    platform::SystemMemory::overrideAvailableBytes(8ull << 30);
    vd::RecordingCaptureHost host;
    StoreSteps steps;
    std::vector<double> ms;
    {
        vd::CaptureEngine engine(host);
        engine.setRunSteps(&steps);
        auto& s = engine.state();
        s.imageCaptureWidth = 4032;
        s.imageCaptureHeight = 3024;
        s.topShotEn = true;  // no warm-up register
        s.varDelay = 100000;
        s.primeThePump = true;
        auto pb = av::PixelBuffer::create(av::kPixelFormatBGRA, 4032, 3024);
        std::memset(pb->mutableBaseAddress(0), 0x5A, pb->dataSize());
        engine.captureOutput(av::makeVideoSampleBuffer(pb, av::MediaClock::nowTime(), 1),
                             nullptr);  // allocates the buffer
        s.primeThePump = false;
        s.enableVizodCapture = true;
        std::int64_t k = 1;
        auto frame = [&] {
            av::MediaClock::advance(1.0 / 30.0);
            auto sb = av::makeVideoSampleBuffer(pb, av::MediaClock::nowTime(), ++k);
            const auto t0 = std::chrono::steady_clock::now();
            engine.captureOutput(sb, nullptr);
            return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        };
        auto endRun = [&] {
            engine.cleanupPrimeThePumpObjects(false);
            s.captureCntr = 0;
        };
        for (int i = 0; i < kRun; ++i) frame();
        endRun();
        for (auto _ : state) {
            ms.push_back(frame());
            if (s.captureCntr.load() == kRun) endRun();
        }
        engine.setRunSteps(nullptr);
    }
    if (std::getenv("VD_BENCH_TRACE"))
        for (std::size_t i = 0; i < ms.size(); ++i)
            if (ms[i] > 25) std::fprintf(stderr, "slow %zu %.1f\n", i, ms[i]);
    std::sort(ms.begin(), ms.end());
    if (!ms.empty()) {
        state.counters["median_ms"] = ms[ms.size() / 2];
        state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    }
    platform::SystemMemory::overrideAvailableBytes(std::nullopt);
    av::MediaClock::useRealClock();
}
BENCHMARK(FrameHandlerArmed12Mpx)->Iterations(300)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
