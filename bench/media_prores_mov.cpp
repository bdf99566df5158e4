// The ProRes movie writer at 3840 x 2160, 8 encoder threads, 90 frames (a
// three-second movie at 30 fps) with 3 s of microphone audio: frames a second
// of FFmpeg's "prores_aw" (the writer's encoder), one encoder per thread, and,
// as baselines measured in the same run, of one "prores_aw" encoder with
// FFmpeg's own 8 frame threads (the writer before) and of "prores_ks" (the same
// format); the ratios; and the seconds from the last frame to the movie being
// in place (finish).
// Set VD_PRORES_KEEP=path to keep the prores_aw movie for ffprobe.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "platform/media/ProResMovWriter.h"

namespace media = platform::media;
namespace fs = std::filesystem;

namespace {

constexpr int kW = 3840, kH = 2160, kFrames = 90;

struct Result {
    double fps = 0, finishSeconds = 0;
    std::int64_t frames = 0;
};

Result writeMovie(const char* encoder, const fs::path& path, int frames, bool encoderPerThread = true) {
    static std::vector<std::uint16_t> luma(static_cast<std::size_t>(kW) * kH), chroma(luma.size());
    for (std::size_t i = 0; i < luma.size(); ++i) {
        luma[i] = static_cast<std::uint16_t>((64 + (i % kW) * 876 / kW) << 6);
        chroma[i] = static_cast<std::uint16_t>((64 + (i / kW) * 896 / kH) << 6);
    }
    media::ProResMovSettings s;
    s.width = kW;
    s.height = kH;
    s.audio = true;
    s.rotationDegrees = -90;
    s.threads = 8;
    s.encoder = encoder;
    s.encoderPerThread = encoderPerThread;
    auto w = media::ProResMovWriter::create(path, s);
    if (!w) return {};
    std::vector<std::int16_t> audio(1600, 0);
    const media::X422Frame f{reinterpret_cast<const std::uint8_t*>(luma.data()), kW * 2u,
                             reinterpret_cast<const std::uint8_t*>(chroma.data()), kW * 2u};
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i) {
        luma[static_cast<std::size_t>(i) * 97] ^= 0x4000;  // every frame differs a little
        w->appendFrame(f, i);
        w->appendAudio(audio.data(), audio.size());
    }
    const auto t1 = std::chrono::steady_clock::now();
    w->finish();
    const auto t2 = std::chrono::steady_clock::now();
    Result r;
    r.frames = w->framesAppended();
    r.fps = r.frames / std::chrono::duration<double>(t1 - t0).count();
    r.finishSeconds = std::chrono::duration<double>(t2 - t1).count();
    return r;
}

void ProRes4K30fps3sMovie(benchmark::State& state) {
    const fs::path dir = fs::temp_directory_path() / "bench_prores_mov";
    fs::create_directories(dir);
    const char* keep = std::getenv("VD_PRORES_KEEP");
    for (auto _ : state) {
        const fs::path aw = keep ? fs::path(keep) : dir / "pr_aw.MOV";
        const Result a = writeMovie("prores_aw", aw, kFrames);
        const Result one = writeMovie("prores_aw", dir / "pr_one.MOV", kFrames, false);
        const Result k = writeMovie("prores_ks", dir / "pr_ks.MOV", 30);
        state.counters["prores_aw_fps"] = a.fps;
        state.counters["prores_aw_one_encoder_fps"] = one.fps;
        state.counters["per_thread_over_one_encoder"] = one.fps > 0 ? a.fps / one.fps : 0;
        state.counters["prores_ks_fps"] = k.fps;
        state.counters["aw_over_ks"] = k.fps > 0 ? a.fps / k.fps : 0;
        state.counters["frames_kept"] = static_cast<double>(a.frames);
        state.counters["in_place_after_s"] = a.finishSeconds;
    }
    fs::remove_all(dir);
}
BENCHMARK(ProRes4K30fps3sMovie)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
