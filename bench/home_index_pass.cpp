// The home screen's set-index pass, a full rebuild of the home screen and a
// thumbwheel step, on a Documents tree of 3000 sets of 30 small photos each
// (hard links of 30 photo files). BM_SetIndexPassVsReaddir prints the pass's
// time beside a plain readdir of the same tree (the sets directory and every
// set directory) in the same run, and their ratio.
#include <benchmark/benchmark.h>
#include <dirent.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "home/HomeScreen.h"
#include "support/home/RecordingHomeHost.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Strings.h"
#include "platform/imageio/Encode.h"

namespace {
namespace fs = std::filesystem;
namespace io = platform::imageio;

// 3000 sets of 30 make 90000 names, but hard links let them share the data of 30 files.
constexpr int kSets = 3000;
constexpr int kPhotosPerSet = 30;

// The tree is made once per process and removed at exit.
struct Tree {
    fs::path root;
    Tree() {
        std::error_code ec;
        root = fs::temp_directory_path(ec) /
               platform::str::format(
                   "home_bench_%lld",
                   static_cast<long long>(std::chrono::steady_clock::now().time_since_epoch().count()));
        const fs::path sets = root / "Documents" / "Vududadoro";
        fs::create_directories(sets, ec);
        // One 96 x 128 image is encoded once and its bytes are written to all 30 originals.
        std::vector<std::uint8_t> px(96 * 128 * 3);
        for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>(i * 13);
        io::ImageView v{px.data(), 96, 128, 0, io::PixelLayout::RGB};
        io::EncodeOptions o;
        o.exif["UserComment"] = std::string(
            "Vududadoro, 10.31, 3, 8-bit P3 D65, xxxx, xxxx, 33.36, 1, 1, 0, 30, 0, 75, 000123456, 41.27");
        const platform::Data jpeg = io::encodeJpeg(v, o).value_or(platform::Data{});
        // Set s is dated s seconds after this base, so every set has its own time and higher
        // numbers are newer. The last one is only 50 minutes later, still far in the past.
        const auto base = fs::file_time_type::clock::now() - std::chrono::hours(1000);
        const fs::path originals = root / "originals";
        fs::create_directories(originals, ec);
        for (int n = 1; n <= kPhotosPerSet; ++n)
            platform::files::writeAtomically(originals / platform::str::format("%02d.jpg", n), jpeg.data(),
                                             jpeg.size());
        for (int s = 1; s <= kSets; ++s) {
            // The number is padded to three digits and grows beyond that: bl_001, bl_999, bl_3000.
            const fs::path dir = sets / platform::str::format("bl_%03d", s);
            fs::create_directories(dir, ec);
            for (int n = 1; n <= kPhotosPerSet; ++n)
                fs::create_hard_link(originals / platform::str::format("%02d.jpg", n),
                                     dir / platform::str::format("zlt_%02d_0%02d.jpg", s, n), ec);
            // Must follow the links, because adding an entry to a directory renews its
            // modification time.
            fs::last_write_time(dir, base + std::chrono::seconds(s), ec);
        }
        // Old enough for the index to trust the times it reads.
        fs::last_write_time(sets, base, ec);
    }
    // Runs at process exit, as the tree is a function's static object.
    ~Tree() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    fs::path documents() const { return root / "Documents"; }
};

// The first call builds the tree. The benchmarks reach it through Rig, ahead of their timed loops,
// so they do not measure it.
Tree& tree() {
    static Tree t;
    return t;
}

vd::HomeDeviceClass phone() {
    vd::HomeDeviceClass d;
    d.iPhone6P = true;
    d.iPhoneX = true;
    d.screenScale = 3.0;
    return d;
}

// The order of the members matters: home is built from host and store, so both have to come before
// it, and they are destroyed after it.
struct Rig {
    vd::RecordingHomeHost host{tree().documents(), phone(), platform::ui::Size(393, 852)};
    platform::UserDefaults store;
    vd::HomeScreen home{host, vd::Settings(store)};
    Rig() {
        // The host is given the screen before it is asked for the first rebuild, so each benchmark
        // starts with a home screen that is already built.
        host.setHomeScreen(&home);
        host.updateUI(vd::UpdateUIMode::rebuild);
    }
};

void BM_SetIndexPass(benchmark::State& st) {
    // Work queued for the main loop waits here until runPending. The loop is installed before the
    // Rig, whose first rebuild may already queue some.
    auto loop = std::make_shared<platform::dispatch::ManualMainLoop>();
    platform::dispatch::setMainLoop(loop);
    Rig rig;
    for (auto _ : st) {
        rig.home.processDocsDir(0, rig.home.state.blPtrOffset);
        // Part of the timing, so work that the pass put off counts as its cost and does not pile
        // up over the iterations.
        loop->runPending();
    }
    // Lets the reader check that the pass really listed the tree of 3000 sets.
    st.counters["sets"] = static_cast<double>(rig.home.state.listOfFilesInDocsDir.size());
}
BENCHMARK(BM_SetIndexPass)->Unit(benchmark::kMillisecond);

// The pass a turning wheel runs: rows only.
void BM_ScrollDrivenPass(benchmark::State& st) {
    auto loop = std::make_shared<platform::dispatch::ManualMainLoop>();
    platform::dispatch::setMainLoop(loop);
    Rig rig;
    for (auto _ : st) {
        // The flag is raised just for this pass and lowered afterwards, so each iteration asks for
        // it anew.
        rig.home.state.rowUpdateNeededDueToScrolling = true;
        rig.home.processDocsDir(0, rig.home.state.blPtrOffset);
        rig.home.state.rowUpdateNeededDueToScrolling = false;
    }
}
BENCHMARK(BM_ScrollDrivenPass)->Unit(benchmark::kMillisecond);

// The baseline: what any pass must at least do without a cache, a readdir of
// the sets directory and of every set directory.
std::size_t plainReaddirOfTree(const fs::path& sets) {
    std::size_t n = 0;
    DIR* top = ::opendir(sets.c_str());
    if (!top) return 0;
    while (dirent* e = ::readdir(top)) {
        // Leaves out "." and "..", which would otherwise be opened as if they were sets, and other
        // hidden names.
        if (e->d_name[0] == '.') continue;
        DIR* d = ::opendir((sets / e->d_name).c_str());
        // An entry that cannot be opened as a directory, such as a plain file, is passed over.
        if (!d) continue;
        while (dirent* f = ::readdir(d))
            if (f->d_name[0] != '.') ++n;
        ::closedir(d);
    }
    ::closedir(top);
    // For the whole tree this is 90000, the number of photo names.
    return n;
}

void BM_SetIndexPassVsReaddir(benchmark::State& st) {
    auto loop = std::make_shared<platform::dispatch::ManualMainLoop>();
    platform::dispatch::setMainLoop(loop);
    Rig rig;
    const fs::path sets = tree().documents() / "Vududadoro";
    double project = 0, baseline = 0;
    std::size_t seen = 0;
    // Both sides run in every iteration, one right after the other, so a change in the machine's
    // load tends to touch both.
    for (auto _ : st) {
        auto t0 = std::chrono::steady_clock::now();
        rig.home.processDocsDir(0, rig.home.state.blPtrOffset);
        loop->runPending();
        auto t1 = std::chrono::steady_clock::now();
        seen += plainReaddirOfTree(sets);
        auto t2 = std::chrono::steady_clock::now();
        project += std::chrono::duration<double, std::milli>(t1 - t0).count();
        baseline += std::chrono::duration<double, std::milli>(t2 - t1).count();
    }
    // The sum is used here so that the count from the baseline walk is not discarded.
    benchmark::DoNotOptimize(seen);
    // The times were added up over all iterations, so dividing by their number gives means.
    const double n = static_cast<double>(st.iterations());
    st.counters["pass_ms"] = project / n;
    st.counters["readdir_ms"] = baseline / n;
    st.counters["ratio"] = baseline > 0 ? project / baseline : 0;
    st.counters["sets"] = static_cast<double>(rig.home.state.listOfFilesInDocsDir.size());
}
BENCHMARK(BM_SetIndexPassVsReaddir)->Unit(benchmark::kMillisecond);

// A wheel step's pass beside the same readdir baseline.
void BM_WheelStepVsReaddir(benchmark::State& st) {
    auto loop = std::make_shared<platform::dispatch::ManualMainLoop>();
    platform::dispatch::setMainLoop(loop);
    Rig rig;
    const fs::path sets = tree().documents() / "Vududadoro";
    // The height of one set's step on the wheel, which turns a set number into a scroll offset.
    const float demarc = rig.home.state.customNavThumbwheelContentOffsetY_demarc;
    double project = 0, baseline = 0;
    std::size_t seen = 0;
    int k = 0;
    for (auto _ : st) {
        // Moves one set on each time and returns to 0 after 2999, so every iteration lands on
        // another set than the last.
        k = (k + 1) % kSets;
        auto t0 = std::chrono::steady_clock::now();
        // The half step aims at the middle of the set's stretch, away from the edge where rounding
        // could pick its neighbour: with a step of 20, k = 3 gives 70, between 60 and 80.
        rig.home.views.customNavThumbwheel->setContentOffset(platform::ui::Point(0, (k + 0.5) * demarc));
        auto t1 = std::chrono::steady_clock::now();
        seen += plainReaddirOfTree(sets);
        auto t2 = std::chrono::steady_clock::now();
        project += std::chrono::duration<double, std::milli>(t1 - t0).count();
        baseline += std::chrono::duration<double, std::milli>(t2 - t1).count();
    }
    benchmark::DoNotOptimize(seen);
    const double n = static_cast<double>(st.iterations());
    st.counters["step_ms"] = project / n;
    st.counters["readdir_ms"] = baseline / n;
    st.counters["ratio"] = baseline > 0 ? project / baseline : 0;
    // A count and not a time: it shows how many listings the screen reports, next to the cost of
    // the steps.
    st.counters["listings"] = static_cast<double>(rig.home.setIndexListings());
}
BENCHMARK(BM_WheelStepVsReaddir)->Unit(benchmark::kMillisecond);

void BM_FullRebuild(benchmark::State& st) {
    auto loop = std::make_shared<platform::dispatch::ManualMainLoop>();
    platform::dispatch::setMainLoop(loop);
    Rig rig;
    for (auto _ : st) {
        rig.host.updateUI(vd::UpdateUIMode::rebuild);
        // The rebuild's queued work is run before the next one starts, and is timed with it.
        loop->runPending();
    }
}
BENCHMARK(BM_FullRebuild)->Unit(benchmark::kMillisecond);

// One wheel report that selects another set: the picture and the rows follow.
void BM_WheelStepToNextSet(benchmark::State& st) {
    auto loop = std::make_shared<platform::dispatch::ManualMainLoop>();
    platform::dispatch::setMainLoop(loop);
    Rig rig;
    const float s = rig.home.state.customNavThumbwheelContentOffsetY_demarc;
    int n = 0;
    for (auto _ : st) {
        n = (n + 1) % kSets;
        rig.home.views.customNavThumbwheel->setContentOffset(platform::ui::Point(0, (n + 0.5) * s));
    }
    // The total that the home screen reports, not a figure per step; compare it with the number of
    // iterations.
    st.counters["decodes"] = rig.home.pictureDecodeCount();
}
// Shown in microseconds, unlike the other benchmarks here.
BENCHMARK(BM_WheelStepToNextSet)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
