// Encoding and writing of a 30-photo 12 Mpx run (4032 x 3024 RGB888 slots
// with their metadata and records) into a fresh set directory: JPEG with
// all cores and with 8 encoders, and HEIC. Wall time of writePhotoRun per run
// (the set-up of the slots and the removal of the files are not timed).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "capture/post/PhotoWriting.h"
#include "platform/foundation/Strings.h"
#include "store/UserCommentRecord.h"
#include "support/TestMain.h"

namespace {

constexpr int kW = 4032, kH = 3024, kRun = 30;

// 30 frames of a textured gradient, made once.
const std::vector<vd::SlotData>& frames() {
    static const std::vector<vd::SlotData> f = [] {
        std::vector<vd::SlotData> v;
        std::mt19937 rng(7);
        for (int n = 1; n <= kRun; ++n) {
            auto b = vd::ByteBuffer::allocate(static_cast<std::size_t>(kW) * kH * 3);
            std::uint8_t* p = b->mutableData();
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x, p += 3) {
                    const unsigned noise = rng() & 15;
                    p[0] = static_cast<std::uint8_t>((x >> 4) + noise + n);
                    p[1] = static_cast<std::uint8_t>((y >> 4) + noise);
                    p[2] = static_cast<std::uint8_t>(((x + y) >> 5) + noise);
                }
            v.push_back(std::move(b));
        }
        return v;
    }();
    return f;
}

void fill(vd::CaptureState& st) {
    std::lock_guard lock(st.slotsMutex);
    for (int n = 1; n <= kRun; ++n) {
        st.slots[n].rgbImageData = frames()[static_cast<std::size_t>(n - 1)];
        platform::Dict exif;
        exif["ExposureTime"] = platform::Value(0.01);
        exif["SubsecTimeOriginal"] = platform::Value(platform::str::format("%03d", n * 33 % 1000));
        st.slots[n].metaDict["{Exif}"] = platform::Value(std::move(exif));
        vd::UserCommentCaptureFields f;
        f.captureCntr = n;
        f.presentationTime = 100.0 + n / 30.0;
        st.slots[n].exifUserComment = vd::makeUserCommentRecord(f);
    }
}

void runOnce(benchmark::State& state, bool heic, int threads) {
    frames();
    for (auto _ : state) {
        vdtest::TempDir dir;
        vd::CaptureState st;
        fill(st);
        vd::PhotoRunSettings s;
        s.setDirectory = dir.path();
        s.setNumber = 1;
        s.heic = heic;
        s.cameraColorMode = 1;
        s.width = kW;
        s.height = kH;
        s.threads = threads;
        const auto t0 = std::chrono::steady_clock::now();
        const auto r = vd::writePhotoRun(st, s, kRun);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        benchmark::DoNotOptimize(r.written);
        if (r.written != kRun) state.SkipWithError("not every photo was written");
    }
    state.counters["photos"] = kRun;
}

void JpegRun12MpxAllCores(benchmark::State& state) {
    runOnce(state, false, 0);
}
void JpegRun12Mpx8Encoders(benchmark::State& state) {
    runOnce(state, false, 8);
}
void HeicRun12Mpx(benchmark::State& state) {
    runOnce(state, true, 0);
}

}  // namespace

BENCHMARK(JpegRun12MpxAllCores)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(JpegRun12Mpx8Encoders)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(HeicRun12Mpx)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

BENCHMARK_MAIN();
