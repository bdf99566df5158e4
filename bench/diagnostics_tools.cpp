// The developer tools' hot paths, each beside a baseline of the same run:
// - the conversion test's 90 cycles of a 4032 x 3024 BGRA -> RGB888
//   conversion (its rates and answer), against copying the same frame;
// - the CPU benchmark's worker cycles through the engine's entry for supplied
//   slots (40 photos of 12 Mpx, encoded, no file), against the same worker
//   writing the photos as a run does;
// - target scoring of a 12 Mpx photo, against one classifying pass alone.
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

#include "capture/CaptureEngine.h"
#include "capture/CaptureRunner.h"
#include "diagnostics/ConversionTest.h"
#include "diagnostics/bench/CpuBenchmark.h"
#include "diagnostics/bench/TargetScoring.h"
#include "platform/av/MediaClock.h"
#include "platform/foundation/Device.h"
#include "platform/pixels/Pixels.h"
#include "support/TestMain.h"
#include "support/capture/RecordingCaptureHost.h"

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Uses the steady clock, so the virtual media clock set for the worker benchmark does not affect
// it.
double msSince(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

void BM_ConversionTestCycles(benchmark::State& state) {
    const int w = vd::diag::kConversionTestWidth, h = vd::diag::kConversionTestHeight;
    // The buffers are allocated and filled before the loop, so neither side pays for fresh memory
    // inside a timing. At 4032 x 3024 that is 48771072 bytes of BGRA and 36578304 of RGB.
    std::vector<std::uint8_t> bgra(std::size_t(w) * h * 4, 0xFF), rgb(std::size_t(w) * h * 3),
        copy(bgra.size());
    // Byte 2 of a BGRA pixel is red. Clearing it in a buffer of 0xFF leaves opaque cyan, so the
    // three colour channels are not all equal.
    for (std::size_t i = 2; i < bgra.size(); i += 4) bgra[i] = 0;
    vd::diag::ConversionResults r;
    double copyMs = 0;
    for (auto _ : state) {
        std::vector<float> times;
        for (int c = 0; c < vd::diag::kConversionTestCycles; ++c) {
            const auto t0 = Clock::now();
            platform::pixels::bgraToRgb888({bgra.data(), bgra.size(), std::size_t(w) * 4}, w, h,
                                           {rgb.data(), rgb.size()});
            // Each conversion is timed by itself, because the first, average and maximum times are
            // worked out from the separate values.
            times.push_back(float(msSince(t0)));
        }
        r = vd::diag::getConversionResults(times);
        const auto t0 = Clock::now();
        // The copy is the mean of ten, all of them inside the one timing that is divided by 10
        // below.
        for (int c = 0; c < 10; ++c) {
            std::memcpy(copy.data(), bgra.data(), bgra.size());
            benchmark::DoNotOptimize(copy.data());
        }
        copyMs = msSince(t0) / 10;
    }
    state.counters["firstMs"] = r.first;
    state.counters["avgMs"] = r.average;
    state.counters["maxMs"] = r.maximum;
    // The two rates are optional. One without a value is shown as 0, since a counter can only hold
    // a number.
    state.counters["singleTapFps"] = r.singleTapFps.value_or(0);
    state.counters["longPressFps"] = r.longPressFps.value_or(0);
    state.counters["goodToGo"] = r.goodToGo ? 1 : 0;
    // Uses the average conversion, not the first or the slowest: 12 ms against a 4 ms copy gives
    // 3.
    state.counters["ratioToCopy"] = copyMs > 0 ? r.average / copyMs : 0;
}

// One cycle of 40 supplied slots through the worker; its time in ms.
double workerCycle(vd::CaptureRunner& runner, const std::vector<std::uint8_t>& frame, int colourMode,
                   bool heic, bool writeFiles) {
    vd::SuppliedRun run;
    run.cameraColorMode = colourMode;
    run.heic = heic;
    run.writeFiles = writeFiles;
    run.countStatistics = false;
    for (int n = 0; n < vd::diag::kCpuBenchmarkSlots; ++n) {
        vd::CaptureSlot slot;
        slot.rgbImageData = vd::ByteBuffer::copyOf(frame.data(), frame.size());
        slot.exifUserComment = "Vududadoro, 10.31,,,,,,,,,,,,,,";
        run.slots.push_back(std::move(slot));
    }
    // The callback holds references to these locals, so this function must not return before the
    // callback has run.
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    double ms = 0;
    runner.processSuppliedSlots(std::move(run), [&](const vd::SuppliedRunResult& r) {
        std::lock_guard lock(m);
        ms = r.workerMs;
        done = true;
        // Notifying while the lock is held keeps the waiter from returning, and so from destroying
        // cv, before notify_all is done.
        cv.notify_all();
    });
    std::unique_lock lock(m);
    // The predicate covers a callback that ran before the wait began, as well as spurious
    // wake-ups.
    cv.wait(lock, [&] { return done; });
    return ms;
}

void BM_CpuBenchmarkWorker(benchmark::State& state) {
    // The media clock and the available memory are overridden for the whole process. Both are set
    // before the engine is built and put back at the end of this function, so that benchmarks run
    // later in the process do not inherit them.
    platform::av::MediaClock::useVirtualClock(1000.0);
    platform::SystemMemory::overrideAvailableBytes(8ull << 30);
    vdtest::ManualLoopScope loop;
    vdtest::ContainerScope container;
    fs::create_directories(container.documents() / "Vududadoro");
    vd::RecordingCaptureHost host;
    {
        // The objects of this block are destroyed in reverse order at its end: the runner before
        // the engine it was given, and both before the global queue is drained and the real clock
        // returns. The host and the container outlive them.
        platform::UserDefaults store;
        vd::CaptureEngine engine(host, store);
        vd::CaptureRunner::Options o;
        o.dirs.documents = container.documents();
        vd::CaptureRunner runner(engine, o);
        std::vector<std::uint8_t> frame(std::size_t(4032) * 3024 * 3);
        // A slow ramp that goes up by one about every 146 bytes and wraps after 255: i = 1463
        // gives 10241 >> 10 = 10.
        for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = std::uint8_t((i * 7) >> 10);
        const auto t0 = Clock::now();
        double srgb = 0, p3 = 0, heicMs = 0, written = 0;
        // Four cycles on the same frame. The second and the fourth differ only in writeFiles, and
        // that pair makes the ratio.
        for (auto _ : state) {
            srgb = workerCycle(runner, frame, 0, false, false);
            p3 = workerCycle(runner, frame, 1, false, false);
            heicMs = workerCycle(runner, frame, 1, true, false);
            written = workerCycle(runner, frame, 1, false, true);
        }
        const double n = vd::diag::kCpuBenchmarkSlots;
        // Slots over seconds: 40 photos in 2000 ms are 20 a second.
        state.counters["sRGBJpegFps"] = n / (srgb / 1000);
        state.counters["p3JpegFps"] = n / (p3 / 1000);
        state.counters["p3HeicFps"] = n / (heicMs / 1000);
        state.counters["writtenJpegFps"] = n / (written / 1000);
        // A value of 1 would mean that writing the files adds nothing to the worker's time; the
        // more it adds, the lower the ratio.
        state.counters["ratioToWritten"] = p3 / written;
        // Covers all four cycles with the building of their slots, whereas the rates use only the
        // worker's own time.
        state.counters["wallS"] = msSince(t0) / 1000;
        state.counters["peakResidentMB"] = double(platform::SystemMemory::peakResidentBytes() >> 20);
    }
    platform::dispatch::drainGlobalQueue();
    platform::SystemMemory::overrideAvailableBytes(std::nullopt);
    platform::av::MediaClock::useRealClock();
}

void BM_TargetScoring12Mpx(benchmark::State& state) {
    const int w = 4032, h = 3024;
    std::vector<std::uint8_t> px(std::size_t(w) * h * 4, 0);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            std::uint8_t* q = px.data() + (std::size_t(r) * w + std::size_t(c)) * 4;
            // The squared distance from the centre divided by 40000, so the ring edges lie at 200
            // x sqrt(k) pixels. At 300 pixels out, 90000 / 40000 gives ring 2, which is dark; at
            // 350 it gives ring 3, which is bright.
            const int ring = ((r - h / 2) * (r - h / 2) + (c - w / 2) * (c - w / 2)) / 40000;
            // Rings 0 and 1 form one disc of 230, 20, 20 with a radius of about 283 pixels. Beyond
            // it odd rings are 240, 230, 20 and even ones 10, 10, 20.
            q[0] = ring < 2 ? 230 : (ring % 2 ? 240 : 10);
            q[1] = ring < 2 ? 20 : (ring % 2 ? 230 : 10);
            q[2] = 20;
        }
    double scoreMs = 0, passMs = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        vd::diag::TargetAnalysis a = vd::diag::analyseTarget(px.data(), w, h);
        benchmark::DoNotOptimize(a.centreRow);
        scoreMs = msSince(t0);
        t0 = Clock::now();
        // Counting the matches gives the pass a result to keep, so the loop cannot be optimised
        // away.
        std::int64_t red = 0;
        for (std::size_t i = 0; i < px.size(); i += 4)
            red += vd::diag::classifyTargetPixel(px[i], px[i + 1], px[i + 2]) == vd::diag::TargetClass::Red;
        benchmark::DoNotOptimize(red);
        passMs = msSince(t0);
    }
    state.counters["scoreMs"] = scoreMs;
    state.counters["ratioToOnePass"] = passMs > 0 ? scoreMs / passMs : 0;
}

}  // namespace

BENCHMARK(BM_ConversionTestCycles)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_TargetScoring12Mpx)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
// Real time is needed here: the benchmark's own thread mostly waits for the callback, so its CPU
// time would leave out the worker's.
BENCHMARK(BM_CpuBenchmarkWorker)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK_MAIN();
