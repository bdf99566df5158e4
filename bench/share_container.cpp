// Packing and unpacking a container of 91 photos of 4 MB, beside a plain copy
// of the same files with std::filesystem::copy_file (also made durable with one
// flush, as an unpack is): bytes per second of each in the same run, and
// BM_RatiosToTheCopy: the three interleaved round by round (the disk is
// shared), the medians' ratios and each step's growth of the resident size.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "formats/ZltxDecoder.h"
#include "formats/ZltxPackager.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/StreamFiles.h"
#include "platform/foundation/Strings.h"

namespace {
namespace fs = std::filesystem;

constexpr int kFiles = 91;
constexpr std::size_t kFileBytes = 4u << 20;

// The 91 source files are written once per process: the first get() builds them and the static's
// destructor removes them at exit. The benchmarks share them as read-only input and put their
// output in sibling directories under root. The process id in the name keeps two runs at once from
// deleting each other's tree.
struct Tree {
    fs::path root;
    std::vector<fs::path> files;
    Tree() {
        root = fs::temp_directory_path() / ("zltx_bench_" + std::to_string(getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "set");
        std::vector<char> bytes(kFileBytes);
        // i * 31 alone would repeat every 256 bytes. The i / 4096 term shifts the pattern by one
        // per 4096-byte block, so byte 0 is 0 and byte 4096 is 1, and the data repeats only after
        // 1 MiB.
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31 + i / 4096);
        for (int i = 1; i <= kFiles; ++i) {
            files.push_back(root / "set" / platform::str::format("zlt_07_%03d.jpg", i));
            std::ofstream(files.back(), std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
    }
    ~Tree() { fs::remove_all(root); }
    static Tree& get() {
        static Tree t;
        return t;
    }
};

// copy_file without options fails when the target exists, so a directory that receives copies has
// to be emptied before each round.
void fresh(const fs::path& d) {
    fs::remove_all(d);
    fs::create_directories(d);
}

void BM_CopyFiles(benchmark::State& state) {
    auto& t = Tree::get();
    for (auto _ : state) {
        state.PauseTiming();
        fresh(t.root / "copy");
        state.ResumeTiming();
        for (const auto& f : t.files) fs::copy_file(f, t.root / "copy" / f.filename());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFiles * kFileBytes);
}

// The same copy made durable the way an unpack is: one flush of the file
// system after the last file.
void BM_CopyFilesFlushed(benchmark::State& state) {
    auto& t = Tree::get();
    for (auto _ : state) {
        state.PauseTiming();
        fresh(t.root / "copy");
        // Writes out what the deletion and the previous round left pending while the clock is
        // stopped, so the timed flush below pays for this round's copy only.
        platform::files::flushFileSystem(t.root);
        state.ResumeTiming();
        for (const auto& f : t.files) fs::copy_file(f, t.root / "copy" / f.filename());
        platform::files::flushFileSystem(t.root);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFiles * kFileBytes);
}

void BM_PackContainers(benchmark::State& state) {
    auto& t = Tree::get();
    for (auto _ : state) {
        state.PauseTiming();
        fresh(t.root / "tmp");
        platform::files::flushFileSystem(t.root);
        state.ResumeTiming();
        auto r = vd::packZltxContainers(t.files, 10.31f, t.root / "tmp");
        if (!r.ok) state.SkipWithError(r.error.c_str());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFiles * kFileBytes);
}

void BM_UnpackContainers(benchmark::State& state) {
    auto& t = Tree::get();
    fresh(t.root / "tmp");
    // Packed before the loop, so the timing covers unpacking alone. The containers stay in "tmp"
    // for the whole loop, which is why the rounds empty only "out".
    auto packed = vd::packZltxContainers(t.files, 10.31f, t.root / "tmp");
    vd::ZltxDecoder decoder;
    for (auto _ : state) {
        state.PauseTiming();
        fresh(t.root / "out");
        platform::files::flushFileSystem(t.root);
        state.ResumeTiming();
        for (const auto& c : packed.containers) decoder.processZltxFile(c, t.root / "out");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFiles * kFileBytes);
}

void copyFlushed(Tree& t) {
    for (const auto& f : t.files) fs::copy_file(f, t.root / "copy" / f.filename());
    platform::files::flushFileSystem(t.root);
}

struct Step {
    double seconds = 0;
    double residentGrowthMB = 0;
};

// Runs one step and reports its wall time and memory growth. The order matters: prepare() runs
// before the peak is reset and the clock starts, so neither its time nor its memory is charged to
// the step.
Step measure(const std::function<void()>& prepare, const std::function<void()>& step) {
    using platform::SystemMemory;
    prepare();
    SystemMemory::resetPeakResidentBytes();
    const auto before = static_cast<double>(SystemMemory::residentBytes());
    const auto t0 = std::chrono::steady_clock::now();
    step();
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double peak = static_cast<double>(SystemMemory::peakResidentBytes());
    // A start at 200 MiB with a peak of 260 MiB gives 60. The max keeps the result at zero if the
    // peak reads below the start.
    return {s, std::max(0.0, peak - before) / (1024.0 * 1024.0)};
}

// Takes a copy, so the caller's order survives the sort. Nine values give index 4, the fifth
// smallest; an even count gives the upper of the two middle values. The vector must not be empty.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Rates as fractions of the flushed copy's rate (1.0 = as fast), medians
// of rounds that run the three one after the other.
void BM_RatiosToTheCopy(benchmark::State& state) {
    auto& t = Tree::get();
    vd::ZltxDecoder decoder;
    // The unpack step reads these containers in each round, so they can't live in "tmp", which the
    // pack step's preparation empties.
    fresh(t.root / "src");
    const auto packed = vd::packZltxContainers(t.files, 10.31f, t.root / "src");
    std::vector<double> copy, pack, unpack;
    double packGrowth = 0, unpackGrowth = 0;
    for (auto _ : state) {
        // Builds the preparation for one step: empty its directory, then flush, so the writes of
        // the step before don't slow the next one. The lambda keeps only the pointer d, which is
        // enough for string literals.
        auto flushAfter = [&](const char* d) {
            return [&t, d] {
                fresh(t.root / d);
                platform::files::flushFileSystem(t.root);
            };
        };
        copy.push_back(measure(flushAfter("copy"), [&] { copyFlushed(t); }).seconds);
        Step p = measure(flushAfter("tmp"), [&] { vd::packZltxContainers(t.files, 10.31f, t.root / "tmp"); });
        Step u = measure(flushAfter("out"), [&] {
            for (const auto& c : packed.containers) decoder.processZltxFile(c, t.root / "out");
        });
        pack.push_back(p.seconds);
        unpack.push_back(u.seconds);
        // Memory is reported as the worst round, unlike the times, which are medians.
        packGrowth = std::max(packGrowth, p.residentGrowthMB);
        unpackGrowth = std::max(unpackGrowth, u.residentGrowthMB);
    }
    const double mb = kFiles * static_cast<double>(kFileBytes) / (1024.0 * 1024.0);
    state.counters["copy_MBps"] = mb / median(copy);
    // The steps handle the same bytes, so the ratio of rates is the ratio of times turned over: a
    // copy of 2.0 s and a pack of 2.5 s give 0.8.
    state.counters["pack_to_copy"] = median(copy) / median(pack);
    state.counters["unpack_to_copy"] = median(copy) / median(unpack);
    state.counters["pack_rss_MB"] = packGrowth;
    state.counters["unpack_rss_MB"] = unpackGrowth;
}

// Real time is needed because waiting for the disk uses hardly any CPU time, and rates based on
// CPU time would come out too high.
BENCHMARK(BM_CopyFiles)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CopyFilesFlushed)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PackContainers)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UnpackContainers)->Unit(benchmark::kMillisecond)->UseRealTime();
// The fixed count gives median() nine values per step, an odd number with a true middle.
BENCHMARK(BM_RatiosToTheCopy)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(9);

}  // namespace

BENCHMARK_MAIN();
