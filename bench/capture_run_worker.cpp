// A whole capture run at 12 Mpx: 20 armed frames stored into slots, then the
// post-capture worker encoding and writing the set (JPEG) into a fresh
// Documents tree. Reports the time from the end of the run until the set is
// written, per run. About 0.75 GB of slots are held during a run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>

#include "capture/CaptureEngine.h"
#include "support/capture/RecordingCaptureHost.h"
#include "capture/CaptureRunner.h"
#include "platform/av/MediaClock.h"
#include "platform/foundation/Device.h"
#include "support/TestMain.h"

namespace av = platform::av;

namespace {

constexpr int kRun = 20;

void CaptureRunWorker12Mpx(benchmark::State& state) {
    av::MediaClock::useVirtualClock(1000.0);
    platform::SystemMemory::overrideAvailableBytes(8ull << 30);
    vdtest::ManualLoopScope loop;
    vdtest::ContainerScope container;
    std::filesystem::create_directories(container.documents() / "Vududadoro");
    vd::RecordingCaptureHost host;
    {
        platform::UserDefaults store;
        vd::CaptureEngine engine(host, store);
        vd::CaptureRunner::Options o;
        o.dirs.documents = container.documents();
        vd::CaptureRunner runner(engine, o);
        auto& s = engine.state();
        s.device.imageCaptureWidth = 4032;
        s.device.imageCaptureHeight = 3024;
        s.counters.maxVizodCaptureLimit = kRun;
        s.choices.userDefinedVizodCaptureLimit = kRun;
        auto pb = av::PixelBuffer::create(av::kPixelFormatBGRA, 4032, 3024);
        std::memset(pb->mutableBaseAddress(0), 0x5A, pb->dataSize());
        for (auto _ : state) {
            state.PauseTiming();
            s.choices.varDelay = 0;
            s.counters.cameraIdleCntr = 0;
            s.run.primeThePump = true;
            for (int i = 0; i < 3 && s.run.primeThePump.load(); ++i) {
                av::MediaClock::advance(1.0 / 30.0);
                engine.captureOutput(av::makeVideoSampleBuffer(pb, av::MediaClock::nowTime(), i + 1),
                                     nullptr);
            }
            loop.loop().runPending();
            runner.vizodCameraStartButtonAction();
            const std::int64_t before = runner.runsWritten();
            for (int k = 1; k < kRun; ++k) {
                av::MediaClock::advance(1.0 / 30.0);
                engine.captureOutput(av::makeVideoSampleBuffer(pb, av::MediaClock::nowTime(), k), nullptr);
            }
            state.ResumeTiming();
            // The last frame ends the run; the handler returns once the set is written.
            av::MediaClock::advance(1.0 / 30.0);
            engine.captureOutput(av::makeVideoSampleBuffer(pb, av::MediaClock::nowTime(), kRun), nullptr);
            state.PauseTiming();
            runner.waitForRunsWritten(before, 600.0);
            loop.loop().runPending();
            state.ResumeTiming();
        }
        std::size_t files = 0;
        for (const auto& d : std::filesystem::directory_iterator(container.documents() / "Vududadoro"))
            for ([[maybe_unused]] const auto& f : std::filesystem::directory_iterator(d.path())) ++files;
        state.counters["photosPerRun"] = static_cast<double>(files) / static_cast<double>(state.iterations());
    }
    platform::dispatch::drainGlobalQueue();
    platform::SystemMemory::overrideAvailableBytes(std::nullopt);
    av::MediaClock::useRealClock();
}

}  // namespace

BENCHMARK(CaptureRunWorker12Mpx)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_MAIN();
