// The camera's ProRes movie path at 3840 x 2160 with 8 encoder threads: the
// simulated camera's x422 frames through the movie file output into a MOV.
// - Frames a second of "prores_aw" (the output's encoder) and, as the
//   baseline measured in the same run, of "prores_ks" (the same format), each
//   frame made and written before the next; the ratio aw / ks.
// - The same frames a second of "prores_aw" with the camera screen's live
//   preview fed by the session (as in the application), against the run
//   without it: the preview must not slow the movie down.
// - A three-second movie on the real clock (the camera delivering 30 frames a
//   second while the writer keeps up or drops): frames kept of 90 and the
//   seconds from the stop until the movie is in place; as the baseline of the
//   same run, the same movie through one encoder with FFmpeg's own 8 frame
//   threads (the writer before it encoded a frame per thread).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/av/MovieFileOutput.h"
#include "platform/media/ProResMovWriter.h"
#include "support/AvTestSupport.h"
#include "support/TestMain.h"

namespace fs = std::filesystem;
using namespace avtest;

namespace {

struct Done : FileOutputRecordingDelegate {
    void captureOutputDidStartRecording(const fs::path&) override {}
    void captureOutputDidFinishRecording(const fs::path&, const std::string& e) override {
        error = e;
        finished = true;
    }
    bool finished = false;
    std::string error;
};

struct Rig {
    explicit Rig(const char* encoder)
        : cat({device("wide", DeviceType::WideAngle, Position::Back,
                      {format(3840, 2160, kPixelFormatx422, {{1, 30}})})}) {
        auto dev = discoverDevices(DeviceType::WideAngle, Position::Back).at(0);
        session.addInput(CaptureDeviceInput::create(dev));
        out = std::make_shared<MovieFileOutput>();
        out->setOutputSettings(VideoCodec::AppleProRes422HQ, out->connection());
        out->setEncoder(encoder, 8);
        out->setMaxRecordedDuration(3.0);
        out->setAudioInput(std::make_shared<SimulatedMicrophone>());
        out->connection().setVideoOrientation(1);
        session.addOutput(out);
    }
    ~Rig() { session.stopRunning(); }
    CatalogueScope cat;
    CaptureSession session;
    std::shared_ptr<MovieFileOutput> out;
};

// Frames a second of `encoder`, each frame written before the next is made (virtual clock);
// with `preview`, the session feeds a preview handler that looks at every frame.
double framesPerSecond(const char* encoder, const fs::path& movie, int frames, vdtest::ManualLoopScope& loop,
                       bool preview = false) {
    MediaClock::useVirtualClock(100.0);
    double fps = 0;
    std::atomic<std::int64_t> previews{0};
    {
        Rig rig(encoder);
        if (preview)
            rig.session.setPreviewHandler([&](const SampleBufferRef&) { ++previews; });
        auto done = std::make_shared<Done>();
        rig.session.startRunning();
        rig.out->startRecording(movie, done);
        const auto t0 = std::chrono::steady_clock::now();
        rig.session.deliverFramesForTesting(frames, true);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        fps = static_cast<double>(rig.out->statistics().recorded) / s;
        rig.out->stopRecording();
        loop.loop().runUntil([&] { return done->finished; }, 120);
        rig.session.setPreviewHandler(nullptr);
    }
    MediaClock::useRealClock();
    if (preview && previews.load() < frames) return 0;  // every frame must reach the preview
    return fps;
}

struct RealTime {
    std::int64_t kept = 0, dropped = 0;
    double inPlace = 0;
    bool ok = false;
};

// A three-second movie on the real clock; `encoderPerThread` false: one encoder with frame threads.
RealTime threeSeconds(const fs::path& movie, vdtest::ManualLoopScope& loop, bool encoderPerThread) {
    if (!encoderPerThread)
        MovieFileOutput::setWriterFactoryForTesting(
            [](const fs::path& p, const platform::media::ProResMovSettings& s, std::string* error) {
                platform::media::ProResMovSettings one = s;
                one.encoderPerThread = false;
                return platform::media::ProResMovWriter::create(p, one, error);
            });
    RealTime r;
    {
        Rig rig("prores_aw");
        auto done = std::make_shared<Done>();
        rig.session.startRunning();
        rig.out->startRecording(movie, done);
        std::this_thread::sleep_for(std::chrono::milliseconds(3050));
        const auto stop = std::chrono::steady_clock::now();
        rig.out->stopRecording();
        loop.loop().runUntil([&] { return done->finished; }, 120);
        r.inPlace = std::chrono::duration<double>(std::chrono::steady_clock::now() - stop).count();
        r.kept = rig.out->statistics().recorded;
        r.dropped = rig.out->statistics().dropped;
        r.ok = done->error.empty() && fs::exists(movie);
    }
    MovieFileOutput::setWriterFactoryForTesting(nullptr);
    return r;
}

void ProResCamera4K30fps(benchmark::State& state) {
    vdtest::ManualLoopScope loop;
    const fs::path dir = fs::temp_directory_path() / "bench_camera_prores";
    fs::create_directories(dir);
    for (auto _ : state) {
        // A short first movie warms the pattern and the encoder up, so neither measured run pays for it.
        (void)framesPerSecond("prores_aw", dir / "pr_warm.MOV", 10, loop, true);
        const double awPreview = framesPerSecond("prores_aw", dir / "pr_aw_preview.MOV", 60, loop, true);
        const double aw = framesPerSecond("prores_aw", dir / "pr_aw.MOV", 60, loop);
        const double ks = framesPerSecond("prores_ks", dir / "pr_ks.MOV", 30, loop);
        state.counters["prores_aw_fps"] = aw;
        state.counters["prores_ks_fps"] = ks;
        state.counters["aw_over_ks"] = ks > 0 ? aw / ks : 0;
        state.counters["prores_aw_fps_with_preview"] = awPreview;
        state.counters["with_preview_over_without"] = aw > 0 ? awPreview / aw : 0;

        // Three seconds on the real clock: the baseline writer, then the output's own.
        const RealTime before = threeSeconds(dir / "pr_0.MOV", loop, false);
        const RealTime now = threeSeconds(dir / "pr_1.MOV", loop, true);
        state.counters["frames_kept_of_90"] = static_cast<double>(now.kept);
        state.counters["frames_dropped"] = static_cast<double>(now.dropped);
        state.counters["in_place_after_stop_s"] = now.inPlace;
        state.counters["movie_ok"] = now.ok ? 1 : 0;
        state.counters["one_encoder_frames_kept_of_90"] = static_cast<double>(before.kept);
        state.counters["one_encoder_in_place_after_stop_s"] = before.inPlace;
        state.counters["kept_over_one_encoder"] = before.kept > 0 ? double(now.kept) / double(before.kept) : 0;
    }
    fs::remove_all(dir);
}
BENCHMARK(ProResCamera4K30fps)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
