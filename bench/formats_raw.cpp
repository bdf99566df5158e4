// The RAW set view's thumbnails: 30 DNGs of 12 Mpx from our writer developed
// at half size on 8 workers in file order, as the view takes them, against
// the same files developed one after the other in the same run (the targets:
// the first thumbnail within 1 s, all within 5 s on 8 cores).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/foundation/Strings.h"
#include "platform/imageio/Dng.h"
#include "support/TestMain.h"

namespace {
namespace fs = std::filesystem;
namespace io = platform::imageio;

// Writes the 30 files in its constructor. They share one encoded DNG, so every file costs the same
// to develop and only the name differs.
struct Set {
    vdtest::TempDir dir;
    std::vector<fs::path> files;
    Set() {
        io::DngRaw r;
        r.width = 4032;
        r.height = 3024;
        r.blackLevel = 528;
        r.whiteLevel = 4095;
        r.make = "Vududadoro Phone";
        r.model = "Pro";
        r.colorMatrix1 = {0.7f, -0.2f, -0.05f, -0.45f, 1.25f, 0.2f, -0.1f, 0.2f, 0.6f};
        r.asShotNeutral = {0.5f, 1.0f, 0.6f};
        r.cfa.resize(static_cast<std::size_t>(r.width) * r.height);
        // Blocks of 64 x 64 in seven levels plus a fine ripple, from 528 to 3024 and so within the
        // black and white levels above. At x = 640, y = 0 the sample is 528 + 3 x 400 + 18 = 1746.
        for (int y = 0; y < r.height; ++y)
            for (int x = 0; x < r.width; ++x)
                r.cfa[static_cast<std::size_t>(y) * r.width + x] =
                    static_cast<std::uint16_t>(528 + ((x / 64 + y / 64) % 7) * 400 + (x * 7 + y * 3) % 97);
        const auto bytes = io::encodeDng(r);
        for (int k = 1; k <= 30; ++k) {
            const fs::path p = dir.path() / platform::str::format("zlt_01_3%02d.dng", k);
            std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes->data()),
                                                     static_cast<std::streamsize>(bytes->size()));
            files.push_back(p);
        }
    }
};

// Built on the first call and shared by both runs, which therefore develop the same files.
Set& set() {
    static Set s;
    return s;
}

void BM_RawThumbnails(benchmark::State& state) {
    const int workers = static_cast<int>(state.range(0));
    // One renderer serves all the workers, so renderHalfSize is called on it from several threads
    // at once.
    auto renderer = io::makeLibRawRenderer();
    const auto& files = set().files;
    double first = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::atomic<std::size_t> next{0};
        std::mutex mu;
        std::vector<bool> done(files.size());
        std::size_t inOrder = 0;
        double firstSeconds = -1;
        auto work = [&] {
            // fetch_add gives each index to one worker only, so files are started in order though
            // they may finish out of order. A worker that draws 30 or more stops.
            for (std::size_t i; (i = next.fetch_add(1)) < files.size();) {
                auto img = renderer->renderHalfSize(files[i]);
                benchmark::DoNotOptimize(img);
                // Taken after the developing, so that workers wait for each other only over the
                // bookkeeping. vector<bool> packs its flags into shared words, so even writes to
                // different entries need the lock.
                std::lock_guard lock(mu);
                done[i] = true;
                while (inOrder < files.size() && done[inOrder]) ++inOrder;
                // True once file 0 is done, not just any file: if files 1 and 2 finish first,
                // inOrder stays 0. The negative start value lets the time be set only once.
                if (inOrder >= 1 && firstSeconds < 0)
                    firstSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            }
        };
        std::vector<std::thread> pool;
        // Starts at 1 because the calling thread is a worker too; with one worker no thread is
        // started.
        for (int t = 1; t < workers; ++t) pool.emplace_back(work);
        work();
        for (auto& t : pool) t.join();
        first = firstSeconds;
    }
    state.counters["first_s"] = first;
    state.SetLabel(workers == 1 ? "one after the other (baseline)" : "8 workers");
}

// Measured in real time, as most of the work runs on the pool's threads.
BENCHMARK(BM_RawThumbnails)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
