// Memory the application keeps when it is idle, through its own controller on
// the real clock (`ContainerVC` as shipped, headless in a toolkit window):
// the resident size after the launch, after the first camera visit (the
// baseline: the slots the camera keeps are part of it), after HEIC runs of 30
// photos, after a story made from the newest set ("VM", the 12 Mpx filter,
// the set's day, its button, "Make Video") and after the CPU benchmark (from
// the gear's long press, "Developer Tools", "Run the Test", its results
// dismissed), each as a ratio to the baseline; and the peak resident size
// over the runs against the slots' floor (the capture slots' blocks and the
// camera's frames in flight, as bench_app_whole_run counts them).
//
//   bench_app_idle_memory [--runs N]
//
// Run it once as it is (the C library's allocator, given back with
// malloc_trim at the end of each run) and once with another allocator
// setting, e.g. GLIBC_TUNABLES=glibc.malloc.arena_max=2, to compare.
//
// Each idle figure comes with where the bytes are: anonymous or file pages,
// and the allocator's own count of bytes in use, free and mapped one block
// at a time. With IDLE_MEMORY_DETAIL=DIR it also lists the mappings of 8 MiB
// and more, writes DIR/smaps-N.txt and DIR/malloc-N.xml (the allocator's
// report) at each stage to compare one with the next, and after the story
// gives back once more itself: what that frees is memory the application
// kept free without giving it back.
#include <malloc.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/AppDelegate.h"
#include "camera/Camera.h"
#include "app/ContainerVC.h"
#include "app/ContainerVideoMaker.h"
#include "app/ToolkitWindowHost.h"
#include "camera/screen/CameraScreen.h"
#include "capture/CaptureEngine.h"
#include "capture/CaptureRunner.h"
#include "home/HomeScreen.h"
#include "platform/av/CameraCatalogue.h"
#include "platform/av/CaptureDevice.h"
#include "platform/av/CaptureSession.h"
#include "platform/av/MediaClock.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Controls.h"
#include "platform/ui/UiDriver.h"
#include "platform/ui/ViewController.h"
#include "video/VideoStoryMaker.h"
#include "support/app/RealClockApp.h"

namespace {

namespace ui = platform::ui;
namespace av = platform::av;
using Clock = std::chrono::steady_clock;
using platform::SystemMemory;

double mib(std::uint64_t b) {
    return double(b) / 1048576.0;
}

using vdtest::loadAverage;

// Where the resident bytes are: anonymous and file pages, and the C library's
// own count of its heap (in use; free, whether its pages were given back or
// not; blocks mapped one at a time).
std::string whereItIs() {
    std::ifstream f("/proc/self/smaps");
    std::string line, name;
    std::uint64_t anon = 0, file = 0, lo = 0, hi = 0;
    std::vector<std::pair<std::uint64_t, std::string>> big;
    while (std::getline(f, line)) {
        if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') < 17) {
            std::istringstream ls(line);
            std::string range, perms, off, dev, inode;
            ls >> range >> perms >> off >> dev >> inode;
            std::getline(ls, name);
            name.erase(0, name.find_first_not_of(' '));
            const auto dash = range.find('-');
            std::from_chars(range.data(), range.data() + dash, lo, 16);
            std::from_chars(range.data() + dash + 1, range.data() + range.size(), hi, 16);
            continue;
        }
        if (line.rfind("Rss:", 0) == 0) {
            const auto digits = line.find_first_of("0123456789");
            std::uint64_t kb = 0;
            if (digits != std::string::npos)
                std::from_chars(line.data() + digits, line.data() + line.size(), kb);
            (name.empty() || name[0] == '[' ? anon : file) += kb;
            if (kb >= 8192)
                big.emplace_back(kb, (name.empty() ? "anonymous" : name) + " of " +
                                         std::to_string((hi - lo) >> 20) + " MiB");
        }
    }
    const struct mallinfo2 m = mallinfo2();
    std::ostringstream o;
    o.setf(std::ios::fixed);
    o.precision(0);
    o << "anonymous " << anon / 1024.0 << " MiB, files " << file / 1024.0 << " MiB; heap in use "
      << mib(m.uordblks) << ", free in the heap " << mib(m.fordblks) << ", heap's mapped blocks "
      << mib(m.hblkhd) << " MiB (" << m.hblks << ")";
    if (const char* dir = std::getenv("IDLE_MEMORY_DETAIL")) {
        // Copies of the maps and the allocator's own report, to compare one stage with the next.
        static int stage = 0;
        ++stage;
        {
            std::ifstream in("/proc/self/smaps");
            std::ofstream out(std::string(dir) + "/smaps-" + std::to_string(stage) + ".txt");
            out << in.rdbuf();
        }
        std::sort(big.rbegin(), big.rend());
        for (auto& [kb, n] : big) o << "\n    " << kb / 1024 << " MiB resident: " << n;
        char* buf = nullptr;
        size_t len = 0;
        if (FILE* mf = open_memstream(&buf, &len)) {
            malloc_info(0, mf);
            std::fclose(mf);
            const std::string x(buf, len);
            std::free(buf);
            std::ofstream(std::string(dir) + "/malloc-" + std::to_string(stage) + ".xml") << x;
            int heaps = 0;
            for (std::size_t at = 0; (at = x.find("<heap nr=", at)) != std::string::npos; ++at) ++heaps;
            o << "\n    arenas " << heaps;
            const auto tot = x.rfind("<system type=\"current\"");
            if (tot != std::string::npos) o << ", " << x.substr(tot, x.find("/>", tot) - tot);
        }
    }
    return o.str();
}

class Bench : public vdtest::RealClockApp {
  public:
    Bench()
        : RealClockApp([](platform::UserDefaults& d) {
              d.setBool("proCaptureEn", true);
              d.setInteger("7PlusVizodMode", 2);
              d.setInteger("captureLimitSegMode", 2);
          }) {}

    // 12 Mpx HEIC runs of 30 photos; true when the camera is ready.
    bool enterCamera() {
        vc().vizodCameraButtonAction();
        pump(0.1);
        tapSegment("capResSeg", 3);
        tapSegment("jpegHeicLosslessSeg", 1);
        tapSegment("captureLimitSeg", 2);
        if (!driver().tap("Proceed")) {
            auto top = std::dynamic_pointer_cast<ui::AlertController>(window().topPresentedViewController());
            std::printf("no camera dialog to proceed from (in front: %s)\n",
                        top ? top->title().c_str() : "no dialog");
            return false;
        }
        return pump(180, [&] { return !run().primeThePump && startButton(); });
    }
    bool shoot() {
        if (!pump(120, [&] { return !run().primeThePump && startButton() != nullptr; })) return false;
        const auto& runner = camera().run();
        const std::int64_t before = runner.runsWritten();
        driver().tapAt(ui::UiDriver::centerOf(*startButton()));
        return pump(600, [&] { return runner.runsWritten() > before; });
    }
    std::shared_ptr<ui::AlertController> shown() {
        return std::dynamic_pointer_cast<ui::AlertController>(window().topPresentedViewController());
    }
    // A swipe to the right, again while the camera is still busy with the run's end.
    bool goHome() {
        auto home = [&] { return vc().currentViewIndex() == vd::ViewIndex::home; };
        for (int attempt = 0; attempt < 20 && !home(); ++attempt) {
            driver().swipe(*vc().containerView2(), ui::SwipeRight);
            pump(3, home);
        }
        if (!home()) {
            auto top = shown();
            std::printf("the swipe did not go home (in front: %s)\n", top ? top->title().c_str() : "no dialog");
            return false;
        }
        // After a few runs the home screen asks for a rating once; a person answers it.
        pump(1);
        if (auto a = shown(); a && a->buttonForAction("NO, Thanks")) tapAction("NO, Thanks");
        return true;
    }
    // The slot blocks of the visit plus one BGRA frame per frame the camera can have out.
    std::uint64_t slotFloor() {
        const auto& pool = camera().engine().slotPool();
        return pool.blockBytes() * pool.capacity() +
               std::uint64_t(av::CaptureSession::kVideoFramePoolCapacity) * (pool.blockBytes() / 3 * 4);
    }
    // Taps the button titled `title` once it is there (a dialog may come a moment later).
    bool tapAction(const std::string& title) {
        auto tap = [&] {
            auto a = shown();
            auto b = a ? a->buttonForAction(title) : nullptr;
            if (!b) return driver().tap(title);
            // A long action list scrolls: the button is brought into view first.
            for (ui::ViewPtr up = b->superview(); up; up = up->superview()) {
                auto list = std::dynamic_pointer_cast<ui::ScrollView>(up);
                if (!list) continue;
                const double top = b->convertPointToView({0, 0}, list.get()).y;
                const double visible = list->bounds().height();
                list->setContentOffset({0, std::max(0.0, std::min(top - 10, list->contentSize().height - visible))});
                break;
            }
            driver().tap(*b);
            return true;
        };
        const bool ok = pump(10, tap);
        pump(0.2);
        if (!ok) {
            auto top = shown();
            std::printf("no \"%s\" to tap (in front: %s)\n", title.c_str(), top ? top->title().c_str() : "no dialog");
        }
        return ok;
    }
    void tapItem(const std::shared_ptr<ui::SegmentedControl>& seg, int index) {
        if (!seg || seg->selectedSegmentIndex() == index) return;
        const ui::Rect r = seg->segmentRect(index);
        driver().tapAt(seg->convertPointToView(ui::Point(r.midX(), r.midY()), nullptr));
        pump(0.2);
    }
    // A story of the newest set through the story maker, as a person makes it
    // from the home screen; true once the video is made and the player has
    // given the home screen back.
    bool makeStory() {
        auto& video = *vc().videoMaker();
        auto& story = video.story();
        auto vm = vc().homeScreen() ? vc().homeScreen()->views.vizodVideoMakerButton : nullptr;
        if (!vm) return false;
        driver().tap(*vm);
        pump(0.2);
        tapItem(story.vsmResolutionSeg, 2);  // 12 Mpx
        if (story.vsmFilterMatchesLabel() && story.vsmFilterMatchesLabel()->text() == "Matches: 0")
            tapItem(story.vsmColorSpaceSeg, 0);  // the runs were sRGB
        if (!tapAction("Proceed")) return false;
        // The by-date dialog: the newest day.
        auto byDate = story.selectAllVideoScenesAC();
        if (!byDate || byDate->actions().empty() || !tapAction(byDate->actions().front()->title())) return false;
        if (!pump(30, [&] { return story.pickerImagesShown >= 1; }) || !story.mblvButton[1]) return false;
        driver().tap(*story.mblvButton[1]);
        pump(0.2);
        tapItem(story.vsmActionsViewSeg, 2);  // Proceed
        if (!story.videoAdMakerMakeDialogAC() || !tapAction("Make Video")) return false;
        if (!pump(600, [&] { return !video.videoMakerIsActive(); })) return false;
        pump(3);
        std::printf("the story is made; resident %.0f MiB while it plays\n", mib(SystemMemory::residentBytes()));
        // The made story plays; its home item goes back home.
        if (video.playerScreen().videoPlayerIsActive()) {
            auto seg = video.playerScreen().videoPlayerSegment();
            if (seg) {
                const ui::Rect r = seg->segmentRect(0);
                driver().tapAt(seg->convertPointToView(ui::Point(r.midX(), r.midY()), nullptr));
            }
            pump(0.5);
        }
        return !video.playerScreen().videoPlayerIsActive() &&
               vc().currentViewIndex() == vd::ViewIndex::home;
    }
    // The CPU benchmark's full test from the gear's long press; true once its
    // results are dismissed.
    bool runCpuBenchmark() {
        auto gear = vc().homeScreen() ? vc().homeScreen()->views.toolbarMenuButton : nullptr;
        if (!gear) return false;
        driver().longPress(*gear, 0.8);
        pump(0.2);
        if (!tapAction("Developer Tools") || !tapAction("CPU Benchmark Test") || !tapAction("Run the Test"))
            return false;
        if (!pump(900, [&] {
                auto a = shown();
                return a && a->buttonForAction("Re-Run the Test");
            }))
            return false;
        return tapAction("Dismiss");
    }
    // The resident size once the application has sat idle for `seconds`.
    std::uint64_t idleResident(const char* after, double seconds = 3) {
        pump(seconds);
        const std::uint64_t r = SystemMemory::residentBytes();
        std::printf("idle after %s: %.0f MiB; %s\n", after, mib(r), whereItIs().c_str());
        std::fflush(stdout);
        return r;
    }

};

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int runs = 8;
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    const char* preload = std::getenv("LD_PRELOAD");
    std::printf("idle memory through the controller, real clock; allocator: %s%s; load at start %s; %u cores\n",
                tunables ? tunables : "glibc defaults", preload ? (std::string(", preload ") + preload).c_str() : "",
                loadAverage().c_str(), std::thread::hardware_concurrency());
    Bench b;
    const std::uint64_t launch = b.idleResident("the launch");
    if (!b.enterCamera()) {
        std::printf("the camera did not become ready\n");
        return 1;
    }
    const std::uint64_t floor = b.slotFloor();
    b.goHome();
    const std::uint64_t visit = b.idleResident("the first camera visit");

    b.enterCamera();
    SystemMemory::resetPeakResidentBytes();
    int written = 0;
    for (int r = 1; r <= runs; ++r) {
        if (!b.shoot()) break;
        ++written;
        std::printf("HEIC run %d: resident %.0f MiB, peak so far %.0f MiB\n", r, mib(SystemMemory::residentBytes()),
                    mib(SystemMemory::peakResidentBytes()));
        std::fflush(stdout);
    }
    const std::uint64_t peak = SystemMemory::peakResidentBytes();
    b.goHome();
    const std::uint64_t afterRuns = b.idleResident("the runs");
    const bool story = b.makeStory();
    const std::uint64_t afterStory = b.idleResident("the story");
    if (std::getenv("IDLE_MEMORY_DETAIL")) {
        malloc_trim(0);
        b.idleResident("the story and one more trim", 1);
    }
    const bool cpu = b.runCpuBenchmark();
    const std::uint64_t afterCpu = b.idleResident("the CPU benchmark");

    std::printf("%-34s %9s %9s\n", "idle resident size", "MiB", "ratio");
    std::printf("%-34s %9.0f %9.2f\n", "after the launch", mib(launch), double(launch) / double(visit));
    std::printf("%-34s %9.0f %9.2f  (baseline)\n", "after the first camera visit", mib(visit), 1.0);
    std::printf("%-34s %9.0f %9.2f\n", (std::to_string(written) + " HEIC runs of 30, then home").c_str(),
                mib(afterRuns), double(afterRuns) / double(visit));
    std::printf("%-34s %9.0f %9.2f%s\n", "a story of the newest set, then home", mib(afterStory),
                double(afterStory) / double(visit), story ? "" : "  (the story was not made)");
    std::printf("%-34s %9.0f %9.2f%s\n", "the CPU benchmark, dismissed", mib(afterCpu),
                double(afterCpu) / double(visit), cpu ? "" : "  (the benchmark did not end)");
    std::printf("target: within 1.3x of the size after the first camera visit\n");
    std::printf("peak over %d HEIC runs: %.0f MiB = %.2fx the slots' floor of %.0f MiB (bound 1.5x); load %s\n",
                written, mib(peak), double(peak) / double(floor), mib(floor), loadAverage().c_str());
    return 0;
}
