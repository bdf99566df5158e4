// The thumbnail map of a 91-photo 12 Mpx JPEG set, made on 8 cores, against
// the same map made on one core in the same run (the target: at most 2 s on
// 8 cores).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "platform/foundation/Strings.h"
#include "platform/imageio/Encode.h"
#include "support/TestMain.h"
#include "video/ThumbnailMap.h"

namespace {
namespace fs = std::filesystem;

// Writes one noisy synthetic JPEG 91 times under numbered names and times makeThumbnailMap over
// those files with 1 and with 8 threads. The set is built on the first call of set(), before the
// timed loop, and both runs share it. Each iteration removes its map while the timer is paused, so
// the next has to write it afresh.
struct Set {
    vdtest::TempDir dir;
    std::vector<fs::path> files;
    Set() {
        constexpr int w = 4032, h = 3024;
        std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 3);
        std::mt19937 rng(5);
        // i / 3 % w is the column and i / (3 * w) the row: byte 12,097 is column 0 of row 1. Sums
        // can pass 255 and wrap. The fixed seed keeps the noise the same from run to run.
        for (std::size_t i = 0; i < px.size(); ++i)
            px[i] = static_cast<std::uint8_t>((i / 3 % w) / 16 + (i / (3 * w)) / 12 + (rng() & 15));
        platform::imageio::EncodeOptions o;
        o.quality = 0.85;
        auto bytes = platform::imageio::encodeJpeg(platform::imageio::ImageView{px.data(), w, h, 0,
                                                                                 platform::imageio::PixelLayout::RGB},
                                                   o);
        fs::create_directories(dir.path() / "set" );
        fs::create_directories(dir.path() / "Thumbnails");
        for (int k = 1; k <= 91; ++k) {
            const fs::path p = dir.path() / "set" / platform::str::format("zlt_01_0%02d.jpg", k);
            std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes->data()),
                                                     static_cast<std::streamsize>(bytes->size()));
            files.push_back(p);
        }
    }
};

Set& set() {
    static Set s;
    return s;
}

void BM_ThumbnailMap(benchmark::State& state) {
    vd::ThumbnailMapJob job;
    job.files = set().files;
    job.thumbnailsDir = set().dir.path() / "Thumbnails";
    job.threads = static_cast<int>(state.range(0));
    for (auto _ : state) {
        const auto r = vd::makeThumbnailMap(job);
        if (!r.written) state.SkipWithError(r.reason.c_str());
        state.PauseTiming();
        std::error_code ec;
        fs::remove(r.file, ec);
        state.ResumeTiming();
    }
    state.SetLabel(state.range(0) == 1 ? "one core (baseline)" : "8 cores");
}

// Wall-clock time is used because the calling thread's CPU time would leave out work done on other
// threads.
BENCHMARK(BM_ThumbnailMap)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
