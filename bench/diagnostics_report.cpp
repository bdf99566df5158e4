// The benchmark timing report: the cost of one line with three threads
// logging at once (the frame queue, the post-capture worker and the main
// thread), beside a baseline measured in the same run (the same line
// formatted into a local string, no lock), and their ratio; and the storage
// snapshot of a set of 30 photos beside a plain listing that reads each size.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <vector>

#include "diagnostics/BenchmarkTimingReport.h"
#include "diagnostics/PhotoDiagnostics.h"
#include "diagnostics/StorageMeasure.h"
#include "platform/foundation/Files.h"
#include "platform/imageio/Encode.h"
#include "platform/foundation/Strings.h"

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using vd::diag::BenchmarkLineFields;

// Each measurement logs 3 x 20000 = 60000 lines, the number the elapsed time is divided by.
constexpr int kThreads = 3;
constexpr int kLinesPerThread = 20000;

// Gives wall time from before the first thread starts until the last is joined, divided by the
// lines of all threads. It is therefore a cost at full throughput, not the latency of one call:
// three threads that never wait for each other would show about a third of one call's time. logOne
// is called from three threads at once and must allow that.
template <typename F>
double nsPerLine(F&& logOne) {
    const auto t0 = Clock::now();
    std::vector<std::thread> ts;
    for (int t = 0; t < kThreads; ++t)
        ts.emplace_back([&, t] {
            // Each thread fills fields of its own, so logOne and whatever it captures are the only
            // things the threads share.
            BenchmarkLineFields f;
            f.startButtonCntr = 12;
            f.primeThePump = true;
            for (int i = 0; i < kLinesPerThread; ++i) {
                f.cameraIdleCntr = i;
                f.cycleTimeMs = 41.0 + t;
                logOne(f);
            }
        });
    // The join must come before the clock is read, or unfinished lines would be missed. It also
    // keeps logOne alive for as long as the threads hold a reference to it.
    for (auto& t : ts) t.join();
    return std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / (kThreads * kLinesPerThread);
}

void BM_ReportLineThreeThreads(benchmark::State& state) {
    double report = 0, base = 0;
    for (auto _ : state) {
        // A new report for each iteration, so that no line count is carried over from the one
        // before.
        vd::diag::BenchmarkTimingReport r;
        report = nsPerLine([&](const BenchmarkLineFields& f) {
            // A report restarts every 60 lines as a run's would at its re-arm.
            if (r.logTimingLine(f) >= 60) r.resetLineCounter();
        });
        // The baseline goes through the same three threads, so the cost of starting and joining
        // them is in both figures and the ratio compares like with like.
        base = nsPerLine([](const BenchmarkLineFields& f) {
            std::string s = vd::diag::benchmarkTimingLine(f, 1);
            // Without this the compiler could drop a string that nobody reads, and the formatting
            // with it.
            benchmark::DoNotOptimize(s);
        });
    }
    // Both figures are overwritten by each iteration, so the counters show the last one and not a
    // mean.
    state.counters["line_ns"] = report;
    state.counters["baseline_ns"] = base;
    state.counters["ratio"] = report / base;
}
BENCHMARK(BM_ReportLineThreeThreads)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_StorageSnapshotOfA30PhotoSet(benchmark::State& state) {
    std::error_code ec;
    // The clock's tick count in the name keeps the directories of separate runs apart.
    const fs::path dir = fs::temp_directory_path(ec) /
                         platform::str::format("diag_bench_%lld",
                                               static_cast<long long>(Clock::now().time_since_epoch().count()));
    fs::create_directories(dir, ec);
    for (int n = 1; n <= 30; ++n) {
        const fs::path f = dir / platform::str::format("zlt_01_0%02d.jpg", n);
        // resize_file needs an existing file, so an empty one is made first and then grown to 3
        // MiB (3145728 bytes). The listing reads only sizes, so the content does not matter.
        if (std::FILE* fp = std::fopen(f.c_str(), "w")) std::fclose(fp);
        fs::resize_file(f, 3u << 20, ec);
    }
    double ours = 0, base = 0;
    // One listing is short, so each side is repeated 2000 times between two clock readings and the
    // mean is given in microseconds.
    constexpr int kRounds = 2000;
    for (auto _ : state) {
        auto t0 = Clock::now();
        for (int i = 0; i < kRounds; ++i) benchmark::DoNotOptimize(vd::diag::getStorageSnapshot(dir));
        ours = std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / kRounds;
        t0 = Clock::now();
        for (int i = 0; i < kRounds; ++i) {
            std::uintmax_t sum = 0;
            // The iterator is built anew in each round, so every round lists the directory again.
            for (const auto& e : fs::directory_iterator(dir, ec)) sum += e.file_size(ec);
            benchmark::DoNotOptimize(sum);
        }
        base = std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / kRounds;
    }
    fs::remove_all(dir, ec);
    state.counters["snapshot_us"] = ours;
    state.counters["baseline_us"] = base;
    state.counters["ratio"] = ours / base;
}
BENCHMARK(BM_StorageSnapshotOfA30PhotoSet)->Iterations(3)->Unit(benchmark::kMillisecond);

// 300 sets of 30 small JPEGs carrying a UserComment, scanned as photo
// diagnostics does, beside reading every file whole.
void BM_PhotoDiagnosticsOf300SetsOf30(benchmark::State& state) {
    std::error_code ec;
    const fs::path dir = fs::temp_directory_path(ec) /
                         platform::str::format("diag_scan_%lld",
                                               static_cast<long long>(Clock::now().time_since_epoch().count()));
    // One flat 64 x 48 RGB image, 9216 bytes, serves for all the files.
    std::vector<std::uint8_t> px(64 * 48 * 3, 120);
    platform::imageio::EncodeOptions o;
    o.exif["UserComment"] = std::string("Vududadoro, 10.31, 3, 8-bit sRGB, xxxx, xxxx, 33.36, 1, 1, 0, 30, 0, 75, 000123456");
    // The view points into px, which has to stay alive and unresized until the encode is done.
    platform::imageio::ImageView v{px.data(), 64, 48, 0, platform::imageio::PixelLayout::RGB};
    const platform::Data bytes = platform::imageio::encodeJpeg(v, o).value_or(platform::Data{});
    std::vector<std::string> sets;
    // The names run downwards, from bl_300 to bl_001, and the scan receives them in that order.
    for (int s = 300; s >= 1; --s) {
        sets.push_back(platform::str::format("bl_%03d", s));
        fs::create_directories(dir / sets.back(), ec);
        // The set number is cut to two digits for the file name: set 123 holds zlt_23_001.jpg to
        // zlt_23_030.jpg, and set 300 holds zlt_00_001.jpg onwards.
        for (int n = 1; n <= 30; ++n)
            platform::files::writeAtomically(dir / sets.back() / platform::str::format("zlt_%02d_0%02d.jpg", s % 100, n),
                                             bytes.data(), bytes.size());
    }
    double ours = 0, base = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        const auto scan = vd::diag::scanForSuspectPhotos(dir, sets);
        benchmark::DoNotOptimize(scan.filesChecked);
        ours = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        t0 = Clock::now();
        std::size_t total = 0;
        // The baseline walks the same 9000 files. One that cannot be read adds 0 to the total and
        // does not stop the loop.
        for (const auto& s : sets)
            for (const auto& e : fs::directory_iterator(dir / s, ec))
                total += platform::files::readAll(e.path()).value_or(std::vector<std::uint8_t>{}).size();
        benchmark::DoNotOptimize(total);
        base = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    }
    // The tree is removed after the last iteration, outside the timed loop.
    fs::remove_all(dir, ec);
    state.counters["scan_ms"] = ours;
    state.counters["baseline_ms"] = base;
    state.counters["ratio"] = ours / base;
}
BENCHMARK(BM_PhotoDiagnosticsOf300SetsOf30)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
