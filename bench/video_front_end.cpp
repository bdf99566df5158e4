// The video story maker's front-end on a Documents tree of 300 sets of 30
// photos each (hard links of 30 photo files, made as the home index bench
// makes its tree; the photos carry a record, a ColorSpace and a capture date).
// Each benchmark prints the project's time beside a baseline of the same run:
//  - opening (the candidates' facts read once, three recounts) against three
//    recounts that decode every first photo whole;
//  - a filter change (one recount) against one decode of a first photo;
//  - grouping by date against a plain readdir of every set directory;
//  - the picker's 60 images of 12 Mpx photos (button-size decodes on 8 worker
//    threads, first screen and all) against 60 whole decodes on one thread;
//  - Proceed with the slideshow over 1,800 photos against a readdir of the 60 sets.
#include <benchmark/benchmark.h>
#include <dirent.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/foundation/Files.h"
#include "platform/foundation/Strings.h"
#include "platform/imageio/Decode.h"
#include "platform/imageio/Encode.h"
#include "video/StoryRules.h"

namespace {
namespace fs = std::filesystem;
namespace io = platform::imageio;
using Clock = std::chrono::steady_clock;

// 300 sets of 30 make 9,000 names, but only 30 small files hold their data. The first kPicker sets
// serve as the story's scenes: 60 * 30 = 1,800 photos.
constexpr int kSets = 300;
constexpr int kPhotosPerSet = 30;
constexpr int kPicker = 60;

double ms(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// Encodes a patterned RGB image with the EXIF fields the front-end reads. mark changes one field
// of the record, and both spellings have the same length. A failed encode gives empty Data.
platform::Data encodePhoto(int w, int h, bool mark) {
    std::vector<std::uint8_t> px(static_cast<size_t>(w) * h * 3);
    for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>(i * 13);
    io::ImageView v{px.data(), w, h, 0, io::PixelLayout::RGB};
    io::EncodeOptions o;
    o.exif["UserComment"] = std::string("Vududadoro, 10.31, 3, 8-bit P3 D65,") + (mark ? " pMIP" : " xxxx") +
                            ", xxxx, 33.36, 1, 1, 0, 30, 0, 75, 000123456, 41.27";
    o.exif["ColorSpace"] = 65535;
    o.exif["DateTimeOriginal"] = std::string("2024:01:05 10:00:00");
    return io::encodeJpeg(v, o).value_or(platform::Data{});
}

// Built once and shared by the benchmarks, which only read it. File system calls take an
// error_code, so a failed one doesn't throw.
struct Tree {
    fs::path root;
    std::vector<fs::path> firstPhotos, bigFirstPhotos;
    std::vector<std::string> scenes;  // 60 set directories
    Tree() {
        std::error_code ec;
        // The clock count in the name gives each run its own directory.
        root = fs::temp_directory_path(ec) /
               platform::str::format("story_bench_%lld",
                                     static_cast<long long>(Clock::now().time_since_epoch().count()));
        const fs::path sets = root / "Documents" / "Vududadoro";
        fs::create_directories(sets, ec);
        // Kept under root because hard links work only within one file system.
        const fs::path originals = root / "originals";
        fs::create_directories(originals, ec);
        for (int n = 1; n <= kPhotosPerSet; ++n) {
            // Marks photos 1, 11 and 21, so three in each set and 180 among the 1,800 photos of
            // the 60 scenes. The first photo of a set is therefore a marked one.
            const platform::Data jpeg = encodePhoto(96, 128, n % 10 == 1);
            platform::files::writeAtomically(originals / platform::str::format("%02d.jpg", n), jpeg.data(),
                                             jpeg.size());
        }
        const platform::Data big = encodePhoto(3024, 4032, false);
        platform::files::writeAtomically(originals / "big.jpg", big.data(), big.size());
        // Photo n of each set is the same file under another name. The directories cost as much to
        // walk as real ones, while the photo data is stored, and cached by the system, just once.
        for (int s = 1; s <= kSets; ++s) {
            const fs::path dir = sets / platform::str::format("bl_%03d", s);
            fs::create_directories(dir, ec);
            for (int n = 1; n <= kPhotosPerSet; ++n)
                fs::create_hard_link(originals / platform::str::format("%02d.jpg", n),
                                     dir / platform::str::format("zlt_%02d_0%02d.jpg", s, n), ec);
            // Must spell the same name as the link made above for n = 1: set 7 gives
            // zlt_07_001.jpg. From set 100 on the number simply takes three digits, in both
            // places.
            firstPhotos.push_back(dir / platform::str::format("zlt_%02d_001.jpg", s));
            if (s <= kPicker) scenes.push_back(dir.string());
        }
        // The large photos lie outside Documents, so the benchmarks that walk the sets don't meet
        // them. The 60 names lead to one 3024 x 4032 file.
        const fs::path bigDir = root / "big";
        fs::create_directories(bigDir, ec);
        for (int k = 1; k <= kPicker; ++k) {
            const fs::path p = bigDir / platform::str::format("zlt_%02d_001.jpg", k);
            fs::create_hard_link(originals / "big.jpg", p, ec);
            bigFirstPhotos.push_back(p);
        }
    }
    ~Tree() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

// The benchmarks call this before their loops, so building the tree is not part of the times they
// take. The static is removed from disk at exit.
Tree& tree() {
    static Tree t;
    return t;
}

// A pass over facts already in memory. It opens no file, which is what makes a filter change
// cheap.
int recount(const std::vector<vd::story::CandidateFacts>& facts, const vd::story::InputFilters& f) {
    int n = 0;
    for (const auto& c : facts) n += vd::story::candidateMatches(c, f) ? 1 : 0;
    return n;
}

void BM_OpeningVsDecodingRecounts(benchmark::State& st) {
    Tree& t = tree();
    double project = 0, baseline = 0;
    for (auto _ : st) {
        const auto t0 = Clock::now();
        std::vector<vd::story::CandidateFacts> facts;
        // 300 reads serve the three recounts below, while the baseline decodes 3 * 300 = 900
        // photos.
        for (const auto& p : t.firstPhotos) facts.push_back(vd::story::readCandidateFacts(p, false));
        int m = 0;
        for (int i = 0; i < 3; ++i) m += recount(facts, vd::story::InputFilters{});
        // Uses the sum, so the compiler can't drop the recounts as having no effect.
        benchmark::DoNotOptimize(m);
        const auto t1 = Clock::now();
        for (int i = 0; i < 3; ++i)
            for (const auto& p : t.firstPhotos) benchmark::DoNotOptimize(io::decodeImage(p));
        const auto t2 = Clock::now();
        project += ms(t0, t1);
        baseline += ms(t1, t2);
    }
    const double n = static_cast<double>(st.iterations());
    st.counters["open_ms"] = project / n;
    st.counters["decoding_ms"] = baseline / n;
    // Both sums cover the same rounds, so their quotient is the ratio of the averages. A baseline
    // of zero gives 0 instead of a division by zero.
    st.counters["ratio"] = baseline > 0 ? project / baseline : 0;
}
BENCHMARK(BM_OpeningVsDecodingRecounts)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FilterChangeVsOneDecode(benchmark::State& st) {
    Tree& t = tree();
    std::vector<vd::story::CandidateFacts> facts;
    // Read before the loop, since a filter change works from facts gathered at opening.
    for (const auto& p : t.firstPhotos) facts.push_back(vd::story::readCandidateFacts(p, false));
    double project = 0, baseline = 0;
    vd::story::InputFilters f;
    for (auto _ : st) {
        const auto t0 = Clock::now();
        // f lives across rounds, and the call asks for 0 when it holds 1 and for 1 otherwise, so a
        // round never asks for the value already set.
        vd::story::chooseResolution(f, f.resolution == 1 ? 0 : 1);
        benchmark::DoNotOptimize(recount(facts, f));
        const auto t1 = Clock::now();
        benchmark::DoNotOptimize(io::decodeImage(t.firstPhotos.front()));
        const auto t2 = Clock::now();
        project += ms(t0, t1);
        baseline += ms(t1, t2);
    }
    const double n = static_cast<double>(st.iterations());
    st.counters["change_ms"] = project / n;
    st.counters["one_decode_ms"] = baseline / n;
    st.counters["ratio"] = baseline > 0 ? project / baseline : 0;
}
BENCHMARK(BM_FilterChangeVsOneDecode)->Unit(benchmark::kMillisecond);

// Lists directories without opening a photo, the least work any walk over the sets must do.
// Entries for "." and ".." count too where readdir returns them, so the total can exceed the
// number of photos. A directory that can't be opened adds nothing.
std::size_t readdirAll(const std::vector<fs::path>& dirs) {
    std::size_t n = 0;
    for (const auto& d : dirs) {
        if (DIR* dp = opendir(d.c_str())) {
            while (readdir(dp)) ++n;
            closedir(dp);
        }
    }
    return n;
}

void BM_GroupingByDateVsReaddir(benchmark::State& st) {
    Tree& t = tree();
    std::vector<fs::path> dirs;
    // The same 300 sets whose first photos are grouped below, so both sides cover the same
    // directories.
    for (const auto& p : t.firstPhotos) dirs.push_back(p.parent_path());
    double project = 0, baseline = 0;
    for (auto _ : st) {
        const auto t0 = Clock::now();
        // The first photos are links to one file and so share one capture date; this measures
        // reading and grouping 300 equal dates, not sorting many different ones.
        auto g = vd::story::groupByDate(t.firstPhotos, vd::story::readCaptureDate, vd::story::getStorageSnapshot);
        benchmark::DoNotOptimize(g.groupCount());
        const auto t1 = Clock::now();
        benchmark::DoNotOptimize(readdirAll(dirs));
        const auto t2 = Clock::now();
        project += ms(t0, t1);
        baseline += ms(t1, t2);
    }
    const double n = static_cast<double>(st.iterations());
    st.counters["group_ms"] = project / n;
    st.counters["readdir_ms"] = baseline / n;
    st.counters["ratio"] = baseline > 0 ? project / baseline : 0;
}
BENCHMARK(BM_GroupingByDateVsReaddir)->Unit(benchmark::kMillisecond)->Iterations(3);

// The picker's decodes as the picker runs them: at button size (393 x 524
// points), eight workers taking the next button.
void BM_PickerImagesVsWholeDecodes(benchmark::State& st) {
    Tree& t = tree();
    double first = 0, all = 0, baseline = 0;
    for (auto _ : st) {
        // The workers share this counter. fetch_add hands each index to exactly one of them, and a
        // worker stops at its first value of 60 or more, so eight workers leave it at 68.
        std::atomic<int> next{0}, done{0};
        // Sized at construction because atomics can't be moved, so this vector could not grow
        // later. The flags start as false.
        std::vector<std::atomic<bool>> ready(kPicker);
        const auto t0 = Clock::now();
        std::vector<std::thread> workers;
        for (int w = 0; w < 8; ++w)
            workers.emplace_back([&] {
                for (int i; (i = next.fetch_add(1)) < kPicker;) {
                    io::DecodeOptions o;
                    o.layout = io::PixelLayout::BGRA;
                    o.thumbnailCoverage = 0.5;
                    benchmark::DoNotOptimize(io::decodeImageScaled(t.bigFirstPhotos[i], 393, 524, o));
                    // Set only after the decode has returned, so the wait for the first screen
                    // can't end on an unfinished image.
                    ready[i].store(true);
                    done.fetch_add(1);
                }
            });
        // The first screen: buttons 1 and 2, shown in order.
        while (!(ready[0].load() && ready[1].load())) std::this_thread::yield();
        // Taken when images 0 and 1 are both ready, whichever came first. The workers are still
        // decoding the rest at this point.
        const auto t1 = Clock::now();
        // The join has to come before the baseline, which should have the processor to itself, and
        // before the round ends, because the workers use its local variables by reference.
        for (auto& w : workers) w.join();
        const auto t2 = Clock::now();
        for (const auto& p : t.bigFirstPhotos) benchmark::DoNotOptimize(io::decodeImage(p));
        const auto t3 = Clock::now();
        first += ms(t0, t1);
        // Counted from t0, so it includes the first screen and is not the time after it.
        all += ms(t0, t2);
        baseline += ms(t2, t3);
    }
    const double n = static_cast<double>(st.iterations());
    st.counters["first_screen_ms"] = first / n;
    st.counters["all_60_ms"] = all / n;
    st.counters["whole_decodes_ms"] = baseline / n;
    st.counters["ratio"] = baseline > 0 ? all / baseline : 0;
}
// A fixed small count, since each round decodes the 60 large photos twice, once scaled and once
// whole.
BENCHMARK(BM_PickerImagesVsWholeDecodes)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_ProceedWithSlideshowVsReaddir(benchmark::State& st) {
    Tree& t = tree();
    // Converted from strings before the loop, to keep the conversion out of the baseline.
    std::vector<fs::path> dirs(t.scenes.begin(), t.scenes.end());
    double project = 0, baseline = 0;
    for (auto _ : st) {
        const auto t0 = Clock::now();
        auto photos = vd::story::gatherStoryPhotos(t.scenes, false, {}, {});
        // Works on the list gathered just before, so the measured time covers both passes in the
        // order Proceed needs them.
        auto marked = vd::story::gatherSlideshowPhotos(photos, false);
        benchmark::DoNotOptimize(marked.size());
        const auto t1 = Clock::now();
        benchmark::DoNotOptimize(readdirAll(dirs));
        const auto t2 = Clock::now();
        project += ms(t0, t1);
        baseline += ms(t1, t2);
        // Set after the last clock reading, so it costs the measurement nothing. Each round
        // overwrites the two counts; photos should read 1,800, and a smaller number means the tree
        // was not built in full.
        st.counters["photos"] = static_cast<double>(photos.size());
        st.counters["marked"] = static_cast<double>(marked.size());
    }
    const double n = static_cast<double>(st.iterations());
    st.counters["proceed_ms"] = project / n;
    st.counters["readdir_ms"] = baseline / n;
    st.counters["ratio"] = baseline > 0 ? project / baseline : 0;
}
BENCHMARK(BM_ProceedWithSlideshowVsReaddir)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
