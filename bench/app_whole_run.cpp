// Whole capture runs through the application's own controller on the real
// clock: `ContainerVC` with its own camera, engine, camera screen and live
// preview, headless in a toolkit window, the simulated camera delivering
// frames at its own rate. Each run is started with a tap on the shutter (a
// hold for the hold-to-capture runs) and ends with its set on disk; the
// figures come from the photos themselves: photos kept, camera frames lost,
// the rate by the photos' presentation times (their UserComment records)
// against the camera's nominal rate, and the time from the tap to the last
// photo on disk.
//
// The first camera entry after the application became active takes the
// intelligent start-up (30 photos a set on this phone): it shoots one run by
// itself, reported as run "s", and its visit shoots single taps. The
// hold-to-capture configurations start as after a good run a moment ago, so
// that their visit is an ordinary one with the hold shutter.
// A run keeps at most 30 photos on every device: a hold longer than that
// keeps the newest 30 (the rolling window).
//
//   bench_app_whole_run [--quick] [--runs N] [--only TEXT]
//
// --only keeps the configurations whose name contains TEXT. The peak of
// eight HEIC runs in a row within one launch:
//   bench_app_whole_run --only "12 Mpx HEIC 30" --runs 8
//
// Prints one line per run (with the peak resident size so far: the runs'
// own from the first tapped run on) and a summary per configuration, with
// the load:
// the main thread's cost per displayed preview frame (zoom 1) and the frame
// handler's time per frame of a run, both measured inside the runs (p50 and
// p99; with the handler's processor time, the rest being time it waited for a
// core, a lock or the disk), and the visit's resident size against the slots' floor (the slot
// blocks plus one BGRA frame per frame the camera can have queued).
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/AppDelegate.h"
#include "app/ContainerVC.h"
#include "app/ToolkitWindowHost.h"
#include "camera/Camera.h"
#include "camera/screen/CameraScreen.h"
#include "capture/CaptureEngine.h"
#include "capture/CaptureRunner.h"
#include "platform/av/CameraCatalogue.h"
#include "platform/av/CaptureDevice.h"
#include "platform/av/CaptureSession.h"
#include "platform/av/MediaClock.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/imageio/Properties.h"
#include "platform/ui/Controls.h"
#include "platform/ui/UiDriver.h"
#include "store/SetLists.h"
#include "support/app/RealClockApp.h"

namespace {

namespace fs = std::filesystem;
namespace ui = platform::ui;
namespace av = platform::av;
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

using vdtest::loadAverage;

// The presentation time (seconds) of a photo from its UserComment record (fields 13 and 14).
std::optional<double> presentationTime(const fs::path& photo) {
    auto props = platform::imageio::copyProperties(photo);
    if (!props || !props->userComment) return std::nullopt;
    std::vector<std::string> f;
    std::string cur;
    for (char ch : *props->userComment) {
        if (ch == ',') {
            f.push_back(cur);
            cur.clear();
        } else if (ch != ' ') {
            cur += ch;
        }
    }
    f.push_back(cur);
    if (f.size() < 14) return std::nullopt;
    long long sec = 0, ns = 0;
    const auto a = std::from_chars(f[12].data(), f[12].data() + f[12].size(), sec);
    const auto b = std::from_chars(f[13].data(), f[13].data() + f[13].size(), ns);
    if (a.ec != std::errc() || b.ec != std::errc()) return std::nullopt;
    return static_cast<double>(sec) + static_cast<double>(ns) * 1e-9;
}

// The q-quantile (0..1) of `v`, 0 when empty.
double quantile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t i = std::min(v.size() - 1, static_cast<std::size_t>(q * double(v.size() - 1) + 0.5));
    return v[i];
}
template <class T>
std::vector<T> tailFrom(const std::vector<T>& v, std::size_t from) {
    return from < v.size() ? std::vector<T>(v.begin() + static_cast<std::ptrdiff_t>(from), v.end()) : std::vector<T>{};
}

struct RunFigures {
    int photos = 0;
    int framesLost = 0;
    double fps = 0;          // by presentation time: (photos - 1) / (last - first)
    double tapToDisk = 0;    // seconds
    double maxGapMs = 0;
};

RunFigures figuresOfSet(const fs::path& set, double frameSeconds, double tapToDisk) {
    RunFigures r;
    r.tapToDisk = tapToDisk;
    std::vector<double> t;
    for (const auto& p : vd::getPhotosOfSet(set))
        if (auto pt = presentationTime(p)) t.push_back(*pt);
    std::sort(t.begin(), t.end());
    r.photos = static_cast<int>(t.size());
    if (t.size() >= 2) {
        r.fps = (t.size() - 1) / (t.back() - t.front());
        for (std::size_t i = 1; i < t.size(); ++i) {
            const double gap = t[i] - t[i - 1];
            r.maxGapMs = std::max(r.maxGapMs, gap * 1000);
            r.framesLost += std::max(0, static_cast<int>(std::lround(gap / frameSeconds)) - 1);
        }
    }
    return r;
}

struct Config {
    std::string name;
    int resolutionSegment;  // the dialog's resolution segment: 0 8 Mpx, 1 4K30, 2 4K60, 3 12 Mpx
    bool fourK60;
    bool heic;
    int frames;      // photos of a single-tap run, or frames held for a long press
    bool longPress;  // a held shutter: the run keeps its last photos
    // The photos a run keeps: the single-tap run's limit, at most the run limit of 30 for a hold.
    int expected() const { return longPress ? std::min(frames, 30) : frames; }
};

class Bench : public vdtest::RealClockApp {
  public:
    explicit Bench(const Config& c)
        : RealClockApp([&c](platform::UserDefaults& d) {
              d.setBool("proCaptureEn", !c.longPress);
              d.setInteger("7PlusVizodMode", c.resolutionSegment == 1 || c.resolutionSegment == 2 ? 1 : 2);
              d.setBool("4K60En", c.fourK60);
              // The hold-to-capture runs follow a good run of a moment ago (the date the
              // application stores after one): their entry takes no intelligent start-up.
              if (c.longPress)
                  d.setObject("timestampAtLastGoodCaptureRun",
                              platform::Value(platform::Date{std::chrono::duration<double>(
                                                                 std::chrono::system_clock::now().time_since_epoch())
                                                                 .count()}));
          }),
          c_(c) {}

    // The toolbar's camera button, the camera settings dialog, Proceed; seconds
    // to the first preview frame. Ends with the shutter offered, or with the
    // run of an intelligent start-up armed.
    double enterCamera() {
        vc().vizodCameraButtonAction();
        pump(0.1);
        tapSegment("capResSeg", c_.resolutionSegment);
        tapSegment("jpegHeicLosslessSeg", c_.heic ? 1 : 0);
        tapSegment("captureLimitSeg", c_.longPress || c_.frames >= 30 ? 2 : c_.frames / 10 - 1);
        const auto t = Clock::now();
        startupRunsBefore_ = camera().run().runsWritten();
        // The sets as the runs' ends publish them.
        camera().engine().events().subscribe([this](const vd::CaptureEvent& e) {
            if (e.kind == vd::CaptureEventKind::runWritten) {
                lastSetDir_ = e.setDirectory;
                ++setsPublished_;
            }
        });
        if (!driver().tap("Proceed")) std::fprintf(stderr, "no Proceed\n");
        double firstPreview = -1;
        pump(30, [&] {
            auto pv = camera().screen().state().capturePreviewLayer;
            if (firstPreview < 0 && pv && !pv->shownImage().isNull()) firstPreview = secondsSince(t);
            return firstPreview >= 0 && !run().primeThePump && (startButton() || run().enableVizodCapture);
        });
        startupTap_ = t;
        return firstPreview;
    }
    // The intelligent start-up's run, when the entry took it: its figures once on disk.
    std::optional<RunFigures> startupRun() {
        if (!run().enableVizodCapture && camera().run().runsWritten() == startupRunsBefore_) return std::nullopt;
        if (!pump(600, [&] { return camera().run().runsWritten() > startupRunsBefore_; })) return std::nullopt;
        return lastSet(secondsSince(startupTap_), 0);
    }
    // The figures of the set that run number `published` + 1 of the visit made, once its end is heard of.
    RunFigures lastSet(double tapToDisk, int published) {
        pump(10, [&] { return setsPublished_ > published; });
        return figuresOfSet(setsPublished_ > published ? lastSetDir_ : fs::path(),
                            c_.fourK60 ? 1.0 / 60 : 1.0 / 30, tapToDisk);
    }

    // One run from the shutter to its set on disk.
    std::optional<RunFigures> shoot() {
        if (!pump(120, [&] { return !run().primeThePump && startButton() != nullptr; })) return std::nullopt;
        auto button = startButton();
        const auto& runner = camera().run();
        const std::int64_t before = runner.runsWritten();
        const int published = setsPublished_;
        const auto tap = Clock::now();
        const ui::Point p = ui::UiDriver::centerOf(*button);
        if (c_.longPress) {
            window().touchDown(p);
            // Held for the run's frames at the camera's rate.
            const double hold = c_.frames / (c_.fourK60 ? 60.0 : 30.0);
            pump(hold + 0.05);
            window().touchUp(p);
        } else {
            driver().tapAt(p);
        }
        if (!pump(600, [&] { return runner.runsWritten() > before; })) return std::nullopt;
        return lastSet(secondsSince(tap), published);
    }

    std::int64_t slotAllocations() { return camera().engine().slotPool().allocations(); }
    std::shared_ptr<vd::LivePreviewView> preview() { return camera().screen().state().capturePreviewLayer; }
    // Bytes of the slot blocks of the visit plus one BGRA frame per frame the camera can have out.
    double slotsFloorBytes() {
        const auto& pool = camera().engine().slotPool();
        const double frame = double(pool.blockBytes()) / 3.0 * 4.0;
        return double(pool.capacity()) * double(pool.blockBytes()) +
               double(av::CaptureSession::kVideoFramePoolCapacity) * frame;
    }
    std::int64_t framesLostAtCamera() {
        auto s = camera().engine().session();
        std::shared_ptr<av::VideoDataOutput> o;
        if (s)
            for (auto& out : s->outputs())
                if (auto v = std::dynamic_pointer_cast<av::VideoDataOutput>(out)) o = v;
        if (!o) return 0;
        const auto st = o->statistics();
        return st.droppedBusy + st.lostToLateness + st.noBuffer;
    }

  private:
    Config c_;
    fs::path lastSetDir_;
    int setsPublished_ = 0;
    std::int64_t startupRunsBefore_ = 0;
    Clock::time_point startupTap_;
};

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    bool quick = false;
    int runs = 3;
    std::string only;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--quick") quick = true;
        if (a == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
        if (a == "--only" && i + 1 < argc) only = argv[++i];
    }
    // The holds last 45 and 90 camera frames (1.5 s and 3 s at 30 fps).
    std::vector<Config> configs = {
        {"12 Mpx JPEG 10", 3, false, false, 10, false},    {"12 Mpx JPEG 30", 3, false, false, 30, false},
        {"12 Mpx JPEG hold 1.5s", 3, false, false, 45, true}, {"12 Mpx JPEG hold 3s", 3, false, false, 90, true},
        {"4K60 JPEG 30", 2, true, false, 30, false},       {"12 Mpx HEIC 10", 3, false, true, 10, false},
        {"12 Mpx HEIC 30", 3, false, true, 30, false},     {"12 Mpx HEIC hold 1.5s", 3, false, true, 45, true},
        {"12 Mpx HEIC hold 3s", 3, false, true, 90, true}, {"4K60 HEIC 30", 2, true, true, 30, false},
    };
    if (quick) configs = {configs[1], configs[6]};
    if (!only.empty())
        std::erase_if(configs, [&](const Config& c) { return c.name.find(only) == std::string::npos; });
    std::printf("whole runs through the controller, real clock; load at start %s; %u cores\n",
                loadAverage().c_str(), std::thread::hardware_concurrency());
    std::printf("%-22s %4s %7s %6s %9s %8s %8s %9s %7s %9s\n", "run", "no.", "photos", "lost", "fps(pts)",
                "nominal", "ratio", "tap->disk", "maxgap", "peak(MB)");
    for (const Config& c : configs) {
        Bench b(c);
        const double nominal = c.fourK60 ? 60.0 : 30.0;
        auto line = [&](const std::string& no, const RunFigures& f) {
            std::printf("%-22s %4s %3d/%-3d %6d %9.2f %8.0f %8.3f %8.2fs %6.1fms %9.0f\n", c.name.c_str(),
                        no.c_str(), f.photos, c.longPress && no == "s" ? 30 : c.expected(), f.framesLost,
                        f.fps, nominal, f.fps / nominal, f.tapToDisk, f.maxGapMs,
                        double(platform::SystemMemory::peakResidentBytes()) / 1048576.0);
            std::fflush(stdout);
        };
        const double first = b.enterCamera();
        if (auto s = b.startupRun()) line("s", *s);
        const std::int64_t allocations = b.slotAllocations();
        auto pv = b.preview();
        const std::size_t previewFrom = pv ? pv->mainThreadMsPerFrame().size() : 0;
        const std::int64_t shownFrom = pv ? pv->framesShown() : 0, skippedFrom = pv ? pv->framesSkipped() : 0;
        const std::size_t handlerFrom = b.camera().engine().armedFrameHandlerMs().size();
        const std::size_t handlerCpuFrom = b.camera().engine().armedFrameHandlerCpuMs().size();
        const double residentAtStart = double(platform::SystemMemory::residentBytes());
        platform::SystemMemory::resetPeakResidentBytes();
        double worst = 1e9;
        int lostTotal = 0, short_ = 0;
        for (int r = 1; r <= runs; ++r) {
            auto f = b.shoot();
            if (!f) {
                std::printf("%-22s %4d  run did not finish\n", c.name.c_str(), r);
                worst = 0;
                continue;
            }
            worst = std::min(worst, f->fps);
            lostTotal += f->framesLost;
            if (f->photos != c.expected()) ++short_;
            line(std::to_string(r), *f);
        }
        const auto previewMs = pv ? tailFrom(pv->mainThreadMsPerFrame(), previewFrom) : std::vector<double>{};
        const auto handlerMs = tailFrom(b.camera().engine().armedFrameHandlerMs(), handlerFrom);
        const auto handlerCpuMs = tailFrom(b.camera().engine().armedFrameHandlerCpuMs(), handlerCpuFrom);
        std::vector<double> handlerWaitMs;
        for (std::size_t i = 0; i < std::min(handlerMs.size(), handlerCpuMs.size()); ++i)
            handlerWaitMs.push_back(std::max(0.0, handlerMs[i] - handlerCpuMs[i]));
        const double floor = b.slotsFloorBytes();
        const double peak = double(platform::SystemMemory::peakResidentBytes());
        std::printf(
            "%-22s  preview on the main thread: p50 %.2f ms, p99 %.2f ms a shown frame (%zu shown, %lld "
            "skipped while the worker was busy); frame handler in the runs: p50 %.2f ms, p99 %.2f ms "
            "(%zu frames; on the processor p50 %.2f ms, p99 %.2f ms; waiting p50 %.2f ms, p99 %.2f ms); "
            "resident at the first run %.0f MB, peak %.0f MB, slots' floor %.0f MB: "
            "%.3fx / %.3fx\n",
            c.name.c_str(), quantile(previewMs, 0.5), quantile(previewMs, 0.99),
            static_cast<std::size_t>(pv ? pv->framesShown() - shownFrom : 0),
            static_cast<long long>(pv ? pv->framesSkipped() - skippedFrom : 0), quantile(handlerMs, 0.5),
            quantile(handlerMs, 0.99), handlerMs.size(), quantile(handlerCpuMs, 0.5),
            quantile(handlerCpuMs, 0.99), quantile(handlerWaitMs, 0.5), quantile(handlerWaitMs, 0.99),
            residentAtStart / 1048576.0, peak / 1048576.0, floor / 1048576.0,
            floor > 0 ? residentAtStart / floor : 0.0, floor > 0 ? peak / floor : 0.0);
        std::printf("%-22s  first preview %.2f s after Proceed; worst %.2f fps (%.3f of nominal); %d frames "
                    "lost; %d runs not of %d photos; slot blocks made during the runs: %lld; camera frames not "
                    "delivered: %lld; load %s\n",
                    c.name.c_str(), first, worst, worst / nominal, lostTotal, short_, c.expected(),
                    static_cast<long long>(b.slotAllocations() - allocations),
                    static_cast<long long>(b.framesLostAtCamera()), loadAverage().c_str());
        std::fflush(stdout);
    }
    return 0;
}
