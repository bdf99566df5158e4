// The main menu and settings: opening the main menu on 300 sets with an Rgb
// tree of 2,000 entries, opening the in-app settings dialog, the storage text
// of 300 sets of 30 photos, one PDF page of 393 x 852 points at scale 3, and
// the revenue graph. Each reports its time beside a baseline measured in the
// same run (a plain listing of the same tree; a filled bitmap of the same
// size) and their ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <system_error>

#include "common/SettingsCatalogue.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/pdf/PdfDocument.h"
#include "platform/resources/BundleResources.h"
#include "platform/ui/Image.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "settings/SettingsMenu.h"
#include "settings/info/InfoScreens.h"
#include "settings/info/RevenueGraph.h"
#include "support/TestMain.h"

namespace {
namespace fs = std::filesystem;
namespace ui = platform::ui;
using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// Builds the files on disk in the constructor and removes them in the destructor. The folder name
// carries the clock's tick count, so separate runs do not share a tree. File system errors go into
// ec and are not reported.
struct Tree {
    fs::path root;
    Tree() {
        std::error_code ec;
        root = fs::temp_directory_path(ec) /
               platform::str::format("menu_bench_%lld", static_cast<long long>(Clock::now().time_since_epoch().count()));
        const fs::path sets = root / "Documents" / "Vududadoro";
        for (int s = 1; s <= 300; ++s) {
            const fs::path dir = sets / platform::str::format("bl_%03d", s);
            fs::create_directories(dir, ec);
            for (int n = 1; n <= 30; ++n) {
                // s % 100 keeps the number to two digits, so sets 1 and 101 hold files of the same
                // names in different folders.
                const fs::path f = dir / platform::str::format("zlt_%02d_0%02d.jpg", s % 100, n);
                std::FILE* fp = std::fopen(f.c_str(), "w");
                if (fp) std::fclose(fp);
                // Growing an empty file writes no data, so on a file system with sparse files the
                // tree takes little space although its sizes add up to about 5.5 GB. Sizes differ
                // by set: 4,096 bytes a photo in set 1 and 1,228,800 in set 300.
                fs::resize_file(f, std::uintmax_t(s) * 4096, ec);  // sparse
            }
        }
        for (int d = 0; d < 40; ++d) {
            const fs::path dir = root / "Documents" / "Rgb" / platform::str::format("set_%02d", d);
            fs::create_directories(dir, ec);
            // 49 files and their folder make 50 entries, and 40 such folders make the 2,000.
            for (int n = 0; n < 49; ++n) {
                std::FILE* fp = std::fopen((dir / platform::str::format("%02d.rgb2", n)).c_str(), "w");
                if (fp) std::fclose(fp);
            }
        }
    }
    ~Tree() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    fs::path documents() const { return root / "Documents"; }
};

// Made on first use and shared by all benchmarks, because creating some 11,000 files for each
// would take long. It is removed when the program exits.
Tree& tree() {
    static Tree t;
    return t;
}

// The plain listing of the tree the menu and the storage text read.
std::uintmax_t listTree(bool sizes) {
    std::error_code ec;
    // Without sizes this counts entries, folders included: 2 + 300 + 9,000 + 2,000 = 11,302 for
    // the whole tree. With sizes, each regular file adds its length and every other entry adds 1.
    // An error ends the walk with the sum so far.
    std::uintmax_t n = 0;
    for (auto it = fs::recursive_directory_iterator(tree().documents(), ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        n += sizes && it->is_regular_file(ec) ? it->file_size(ec) : 1;
    return n;
}

// The order of the members matters: prefs must exist before store reads it, and menu comes last so
// that it is destroyed before the window, the root controller and the store. The host's functions
// capture this, so a Rig must stay at one address.
struct Rig {
    vdtest::ManualLoopScope loop;
    fs::path prefs = tree().root / "prefs.plist";
    platform::UserDefaults store{prefs};
    ui::Window window{ui::Size(393, 852)};
    std::shared_ptr<ui::ViewController> root = std::make_shared<ui::ViewController>();
    std::unique_ptr<vd::menu::SettingsMenu> menu;
    Rig() {
        window.setRootViewController(root);
        vd::menu::MenuHost h;
        h.presenter = [this] { return root.get(); };
        h.device = [] {
            vd::menu::MenuDevice d;
            d.proIPhone = true;
            d.platformString = "iPhone16,1";
            return d;
        };
        h.documents = [] { return tree().documents(); };
        h.homeScrollView = [this] { return root->view(); };
        h.screenSize = [] { return ui::Size(393, 852); };
        h.getStorageSnapshot = [](const fs::path& dir) {
            std::error_code ec;
            std::uintmax_t b = 0;
            // Sums the files directly in one set's folder, then cuts to whole MiB: set 1 holds
            // 122,880 bytes and gives 0, set 300 holds 36,864,000 and gives 35.
            for (auto& e : fs::directory_iterator(dir, ec)) b += e.file_size(ec);
            return std::int32_t(b / 1048576);
        };
        menu = std::make_unique<vd::menu::SettingsMenu>(std::move(h), vd::Settings(store));
    }
};

// Called after the loop, with values each pass overwrites, so the counters show the last pass and
// not an average. A baseline of 0 gives ratio 0 instead of a division by zero.
void report(benchmark::State& state, double ms, double baselineMs) {
    state.counters["ms"] = ms;
    state.counters["baseline_ms"] = baselineMs;
    state.counters["ratio"] = baselineMs > 0 ? ms / baselineMs : 0;
}

void BM_MainMenuOpen(benchmark::State& state) {
    Rig rig;
    double ms = 0, base = 0;
    for (auto _ : state) {
        auto t = Clock::now();
        // The baseline runs first, so the menu tends to find the directory data already in the
        // system's cache.
        benchmark::DoNotOptimize(listTree(false));
        base = msSince(t);
        t = Clock::now();
        rig.menu->menuButtonAction();
        ms = msSince(t);
        // Cleans up after ms is taken, so closing is not in the counter, though it is in the time
        // the benchmark library reports itself.
        rig.menu->cleanupInAppSettingsDialog();
    }
    report(state, ms, base);
}
BENCHMARK(BM_MainMenuOpen)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_InAppSettingsOpen(benchmark::State& state) {
    Rig rig;
    double ms = 0, base = 0;
    for (auto _ : state) {
        auto t = Clock::now();
        benchmark::DoNotOptimize(listTree(false));
        base = msSince(t);
        t = Clock::now();
        rig.menu->presentInAppSettingsDialog();
        ms = msSince(t);
        rig.menu->cleanupInAppSettingsDialog();
    }
    report(state, ms, base);
}
BENCHMARK(BM_InAppSettingsOpen)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_StorageText(benchmark::State& state) {
    Rig rig;
    double ms = 0, base = 0;
    for (auto _ : state) {
        auto t = Clock::now();
        // Asks for file sizes too, since the storage text depends on them and a bare listing would
        // be too light a baseline.
        benchmark::DoNotOptimize(listTree(true));
        base = msSince(t);
        t = Clock::now();
        rig.menu->info().presentAppStoreDescriptionTextView(1);
        ms = msSince(t);
        // Comes after ms is taken, so the tap's handling stays out of the reported figure.
        rig.menu->info().singleTapDetected();
    }
    report(state, ms, base);
}
BENCHMARK(BM_StorageText)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PdfPageScale3(benchmark::State& state) {
    auto file = platform::bundle::pathForResource("techSpecs", "pdf");
    auto doc = file ? platform::pdf::PdfDocument::open(*file) : std::nullopt;
    if (!doc) {
        // Returning before the loop starts marks the benchmark as failed with this message, and
        // the document is not dereferenced.
        state.SkipWithError("techSpecs.pdf is missing");
        return;
    }
    double ms = 0, base = 0;
    for (auto _ : state) {
        auto t = Clock::now();
        // At scale 3 the 393 x 852 point page is 1179 x 2556 pixels, the least a render of that
        // size has to fill.
        benchmark::DoNotOptimize(ui::Image::filled(ui::Size(393, 852), ui::Color::white(), 3.0));
        base = msSince(t);
        t = Clock::now();
        benchmark::DoNotOptimize(doc->render(0, 3.0));
        ms = msSince(t);
    }
    report(state, ms, base);
}
BENCHMARK(BM_PdfPageScale3)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_RevenueGraph(benchmark::State& state) {
    // Also used as a name prefix: the baseline's picture becomes shots_flat.png in the tree's
    // root, so it goes away with the tree.
    const fs::path dir = tree().root / "shots";
    double ms = 0, base = 0;
    for (auto _ : state) {
        auto t = Clock::now();
        ui::Image flat = ui::drawImageContext(vd::menu::kGraphWidth, vd::menu::kGraphHeight, [](ui::Canvas& c) {
            c.fillRect(ui::Rect(0, 0, vd::menu::kGraphWidth, vd::menu::kGraphHeight), ui::Color::black());
        });
        // The PNG encode and the file write are part of the baseline, not only the fill.
        flat.savePng(dir.string() + "_flat.png");
        base = msSince(t);
        t = Clock::now();
        benchmark::DoNotOptimize(vd::menu::craftLineGraphPhoto(dir));
        ms = msSince(t);
    }
    report(state, ms, base);
}
BENCHMARK(BM_RevenueGraph)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
