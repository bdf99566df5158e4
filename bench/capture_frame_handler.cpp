// The frame handler's cost per frame while a run is armed at 12 Mpx: the
// handler's steps plus storing the frame (conversion straight into a new
// slot's RGB888 data). Runs of 30 photos are held and released in turn (about
// 1.1 GB at a time), the first one untimed as the warm-up's memory churn.
// The baseline is one plain conversion of the same frame into a buffer that
// is already mapped, timed after every handler frame so that both see the
// same load. Reports the median and the 99th percentile of each and their
// ratios (the handler's 99th percentile over the conversion's, and over the
// conversion's median); 30 fps leaves 33.3 ms.
//
// With a microphone: the same armed frames while the microphone's 1024-sample
// buffers (48 kHz, about 1.6 a frame) reach the same handler on
// "AudioDataOutputQueue" and are recorded by the run's audio capture, in runs
// that alternate with runs without it, so that both see the same load.
// Reports both medians and their difference (the target: within 1 ms).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "camera/audio/AudioCapture.h"
#include "capture/CaptureEngine.h"
#include "support/capture/RecordingCaptureHost.h"
#include "platform/av/AudioSession.h"
#include "platform/av/MediaClock.h"
#include "platform/av/SimulatedMicrophone.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Device.h"
#include "platform/pixels/Pixels.h"

namespace av = platform::av;

namespace {

constexpr int kRun = 30;

// The store step of an armed frame: convert into the next slot.
class StoreSteps : public vd::CaptureRunSteps {
  public:
    vd::AudioCapture* audio = nullptr;
    void audioPath(vd::CaptureEngine& e, const av::SampleBufferRef& sb) override {
        auto& s = e.state();
        if (audio && s.run.enableVizodCapture.load())
            audio->processCapturedAudioSample(sb, s.counters.captureCntr.load(),
                                              s.counters.longPressCaptureCntr.load(),
                                              s.counters.maxVizodCaptureLimit.load(), 21.3f);
    }
    void captureSteps(vd::CaptureEngine& e, const av::SampleBufferRef& f, double, bool armed) override {
        if (!armed) return;
        auto& s = e.state();
        const int n = s.counters.captureCntr.load() + 1;
        vd::SlotData data = e.getRgbImageDataFromBgraSampleBuffer(n, f);
        std::lock_guard lock(s.buffers.slotsMutex);
        s.buffers.slots[n].rgbImageData = std::move(data);
        s.counters.captureCntr.store(n);
    }
};

void FrameHandlerArmed12Mpx(benchmark::State& state) {
    av::MediaClock::useVirtualClock(1000.0);
    platform::SystemMemory::overrideAvailableBytes(8ull << 30);
    vd::RecordingCaptureHost host;
    StoreSteps steps;
    std::vector<double> ms, base;
    {
        platform::UserDefaults store;
        vd::CaptureEngine engine(host, store);
        engine.setRunSteps(&steps);
        auto& s = engine.state();
        s.device.imageCaptureWidth = 4032;
        s.device.imageCaptureHeight = 3024;
        s.choices.topShotEn = true;  // no warm-up register
        s.choices.varDelay = 100000;
        s.run.primeThePump = true;
        auto pb = av::PixelBuffer::create(av::kPixelFormatBGRA, 4032, 3024);
        std::memset(pb->mutableBaseAddress(0), 0x5A, pb->dataSize());
        engine.captureOutput(av::makeVideoSampleBuffer(pb, av::MediaClock::nowTime(), 1),
                             nullptr);  // allocates the buffer
        s.run.primeThePump = false;
        s.run.enableVizodCapture = true;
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
            s.counters.captureCntr = 0;
        };
        // The baseline: the conversion alone, into a buffer of its own.
        std::vector<std::uint8_t> rgb(static_cast<std::size_t>(4032) * 3024 * 3);
        auto convert = [&] {
            const auto t0 = std::chrono::steady_clock::now();
            platform::pixels::bgraToRgb888(
                platform::pixels::ConstPlane{pb->baseAddress(0), pb->bytesAvailable(0), pb->bytesPerRow(0)},
                4032, 3024, platform::pixels::MutableBuffer{rgb.data(), rgb.size()});
            benchmark::DoNotOptimize(rgb.data());
            return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        };
        for (int i = 0; i < kRun; ++i) frame(), convert();
        endRun();
        for (auto _ : state) {
            ms.push_back(frame());
            base.push_back(convert());
            if (s.counters.captureCntr.load() == kRun) endRun();
        }
        engine.setRunSteps(nullptr);
    }
    if (std::getenv("VD_BENCH_TRACE"))
        for (std::size_t i = 0; i < ms.size(); ++i)
            if (ms[i] > 25) std::fprintf(stderr, "slow %zu %.1f\n", i, ms[i]);
    auto median = [](std::vector<double>& v) { return v[v.size() / 2]; };
    auto p99 = [](std::vector<double>& v) { return v[std::min(v.size() - 1, v.size() * 99 / 100)]; };
    std::sort(ms.begin(), ms.end());
    std::sort(base.begin(), base.end());
    if (!ms.empty() && !base.empty()) {
        state.counters["median_ms"] = median(ms);
        state.counters["p99_ms"] = p99(ms);
        state.counters["conv_median_ms"] = median(base);
        state.counters["conv_p99_ms"] = p99(base);
        state.counters["ratio_p99"] = p99(ms) / p99(base);
        state.counters["ratio_p99_to_conv_median"] = p99(ms) / median(base);
        std::printf("frame handler armed, 12 Mpx: median %.2f ms, p99 %.2f ms; one conversion: median %.2f ms, "
                    "p99 %.2f ms; ratio p99/p99 %.2f, p99/median %.2f\n",
                    median(ms), p99(ms), median(base), p99(base), p99(ms) / p99(base), p99(ms) / median(base));
    }
    platform::SystemMemory::overrideAvailableBytes(std::nullopt);
    av::MediaClock::useRealClock();
}
BENCHMARK(FrameHandlerArmed12Mpx)->Iterations(300)->Unit(benchmark::kMillisecond);

void FrameHandlerArmed12MpxWithMicrophone(benchmark::State& state) {
    av::MediaClock::useVirtualClock(1000.0);
    platform::SystemMemory::overrideAvailableBytes(8ull << 30);
    vd::RecordingCaptureHost host;
    StoreSteps steps;
    av::AudioSession session;
    av::SimulatedMicrophone mic;
    vd::AudioCapture audio;
    if (!audio.configForAudioCapture(1, session, mic, {})) {
        state.SkipWithError("the simulated microphone was refused");
        return;
    }
    std::vector<double> without, with;
    {
        platform::dispatch::SerialQueue audioQueue("AudioDataOutputQueue");
        platform::UserDefaults store;
        vd::CaptureEngine engine(host, store);
        engine.setRunSteps(&steps);
        auto& s = engine.state();
        s.device.imageCaptureWidth = 4032;
        s.device.imageCaptureHeight = 3024;
        s.choices.topShotEn = true;
        s.choices.varDelay = 100000;
        s.run.primeThePump = true;
        auto pb = av::PixelBuffer::create(av::kPixelFormatBGRA, 4032, 3024);
        std::memset(pb->mutableBaseAddress(0), 0x5A, pb->dataSize());
        engine.captureOutput(av::makeVideoSampleBuffer(pb, av::MediaClock::nowTime(), 1), nullptr);
        s.run.primeThePump = false;
        s.run.enableVizodCapture = true;
        std::int64_t k = 1;
        double audioDue = av::MediaClock::nowTime().seconds();
        const double bufferSeconds = double(av::SimulatedMicrophone::kSamplesPerBuffer) /
                                     av::SimulatedMicrophone::kSampleRate;
        auto frame = [&](bool microphone) {
            av::MediaClock::advance(1.0 / 30.0);
            const double now = av::MediaClock::nowTime().seconds();
            // The buffers the microphone finished since the last frame, on their own queue.
            for (; audioDue <= now; audioDue += bufferSeconds) {
                if (!microphone) continue;
                auto a = std::make_shared<av::SampleBuffer>();
                a->mediaType = av::MediaType::Audio;
                a->presentationTimeStamp = av::MediaTime::fromSeconds(audioDue);
                a->audioSamples.assign(av::SimulatedMicrophone::kSamplesPerBuffer, 1000);
                audioQueue.async([&engine, a] { engine.captureOutput(a, nullptr); });
            }
            auto sb = av::makeVideoSampleBuffer(pb, av::MediaClock::nowTime(), ++k);
            const auto t0 = std::chrono::steady_clock::now();
            engine.captureOutput(sb, nullptr);
            return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        };
        auto endRun = [&] {
            audioQueue.sync([] {});
            engine.cleanupPrimeThePumpObjects(false);
            s.counters.captureCntr = 0;
            (void)audio.takeRecording();
        };
        for (int i = 0; i < kRun; ++i) frame(false);
        endRun();
        bool microphone = true;
        steps.audio = &audio;
        for (auto _ : state) {
            (microphone ? with : without).push_back(frame(microphone));
            if (s.counters.captureCntr.load() == kRun) {
                endRun();
                microphone = !microphone;
            }
        }
        endRun();
        engine.setRunSteps(nullptr);
    }
    auto median = [](std::vector<double>& v) { return v[v.size() / 2]; };
    std::sort(without.begin(), without.end());
    std::sort(with.begin(), with.end());
    if (!without.empty() && !with.empty()) {
        state.counters["median_ms"] = median(without);
        state.counters["mic_median_ms"] = median(with);
        state.counters["mic_minus_ms"] = median(with) - median(without);
        state.counters["ratio"] = median(with) / median(without);
        std::printf("frame handler armed, 12 Mpx: median %.2f ms without a microphone, %.2f ms with it "
                    "(%+.2f ms, ratio %.3f)\n",
                    median(without), median(with), median(with) - median(without), median(with) / median(without));
    }
    platform::SystemMemory::overrideAvailableBytes(std::nullopt);
    av::MediaClock::useRealClock();
}
BENCHMARK(FrameHandlerArmed12MpxWithMicrophone)->Iterations(600)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
