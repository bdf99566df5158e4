// The simulated camera at 4032 x 3024, 30 fps, for 10 s on the real clock,
// delivering to a delegate that only counts. Reports the frames delivered, the
// frame slots the generator itself missed (lost_to_lateness, expected 0), the
// frames dropped for a busy delegate and for want of a pool buffer.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/av/CaptureSession.h"

namespace av = platform::av;

namespace {

struct Counter : av::VideoDataOutputDelegate {
    std::atomic<int> frames{0};
    void captureOutputDidOutputSampleBuffer(const av::SampleBufferRef&,
                                            const av::CaptureConnection&) override {
        ++frames;
    }
};

void SimulatedCamera12Mpx30fps10s(benchmark::State& state) {
    av::CameraFormat f;
    f.dimensions = {4032, 3024};
    f.videoSupportedFrameRateRanges = {{1, 30}};
    av::CameraDevice d;
    d.uniqueID = "bench-wide";
    d.formats = {f};
    d.defaultActiveFormatIndex = 0;
    av::CameraCatalogue cat;
    cat.devices = {d};
    av::setCameraCatalogueOverride(cat);
    av::resetDevicesForTesting();
    for (auto _ : state) {
        auto dev = av::discoverDevices(av::DeviceType::WideAngle, av::Position::Back).at(0);
        av::CaptureSession session;
        session.addInput(av::CaptureDeviceInput::create(dev));
        auto out = std::make_shared<av::VideoDataOutput>();
        Counter counter;
        auto queue = std::make_shared<platform::dispatch::SerialQueue>("VideoDataOutputQueue");
        out->setSampleBufferDelegate(&counter, queue);
        session.addOutput(out);
        session.startRunning();
        std::this_thread::sleep_for(std::chrono::seconds(10));
        session.stopRunning();
        queue->drain();
        const auto st = out->statistics();
        state.counters["delivered"] = static_cast<double>(st.delivered);
        state.counters["lost_to_lateness"] = static_cast<double>(st.lostToLateness);
        state.counters["dropped_busy"] = static_cast<double>(st.droppedBusy);
        state.counters["no_buffer"] = static_cast<double>(st.noBuffer);
    }
    av::setCameraCatalogueOverride(std::nullopt);
    av::resetDevicesForTesting();
}
BENCHMARK(SimulatedCamera12Mpx30fps10s)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
