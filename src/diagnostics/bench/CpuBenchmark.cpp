/*
 * Times the conversion of one bundled photo to RGB and the post-capture worker's handling of the
 * results, and keeps the best rates in the settings. A button of the intro dialog starts
 * runTheCpuBenchmarkTest on the main thread; runLoop fills a cycle's slots on the high-priority
 * queue, handCycleToWorker passes them on, and cycleWorked starts the next cycle or ends the run
 * with the results dialog. The run and the main thread meet in Shared: `phase` numbers the cycle,
 * a mutex guards the figures, and runCpuTestEn must be cleared when a run ends, because the
 * destructor waits for it.
 */
#include "diagnostics/bench/CpuBenchmark.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

#include "capture/post/PhotoMetadata.h"
#include "common/Palette.h"
#include "platform/foundation/Strings.h"
#include "platform/imageio/Decode.h"
#include "platform/imageio/Properties.h"
#include "platform/pixels/Pixels.h"

namespace vd::diag {
namespace ui = platform::ui;
namespace str = platform::str;
namespace dispatch = platform::dispatch;
namespace io = platform::imageio;

namespace {

constexpr CpuBenchmarkCycle kCycles[3] = {
    {"sRGB JPEG", 0, false}, {"P3 D65 JPEG", 1, false}, {"P3 D65 HEIC", 1, true}};
constexpr const char* kBullet = "⚫︎";
constexpr const char* kCheck = "✔︎";
constexpr std::int64_t kBytesPerMB = 1048576;

double steadyMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

const CpuBenchmarkCycle& cpuBenchmarkCycle(std::int32_t k) {
    return kCycles[k >= 1 && k <= 3 ? k - 1 : 2];
}

// Turns times into rates. A full run pools its three cycles for the capture rate, a camera
// preparation has only the third; post rates stay separate per cycle. Skipped slots are taken off
// the count first, so a cycle of 40 slots with 10 skipped and 1500 ms gives 30 / 1.5 = 20 fps.
// Where no photo or no time is left the rate stays empty, which the message shows as n/a.
CpuBenchmarkRates getCpuBenchmarkRates(const CpuBenchmarkFigures& f) {
    CpuBenchmarkRates r;
    const std::int32_t S = f.skips[0] + f.skips[1] + f.skips[2];
    const std::int32_t photos = (f.prepTheCamera ? kCpuBenchmarkSlots : 3 * kCpuBenchmarkSlots) - S;
    const float ms = f.prepTheCamera ? f.captureMs[2] : f.captureMs[0] + f.captureMs[1] + f.captureMs[2];
    if (photos > 0 && ms > 0) r.capture = 1.0f / ((ms / 1000.0f) / float(photos));
    for (int k = 0; k < 3; ++k) {
        if (f.prepTheCamera && k < 2) continue;
        const std::int32_t n = kCpuBenchmarkSlots - f.skips[std::size_t(k)];
        const float pm = f.postMs[std::size_t(k)];
        if (n > 0 && pm > 0) r.post[std::size_t(k)] = 1.0f / ((pm / 1000.0f) / float(n));
    }
    return r;
}

CpuBenchmarkMaxima updatedCpuBenchmarkMaxima(const CpuBenchmarkFigures& f, const CpuBenchmarkRates& r,
                                             const CpuBenchmarkMaxima& old) {
    CpuBenchmarkMaxima m = old;
    const std::int32_t S = f.skips[0] + f.skips[1] + f.skips[2];
    // A maximum only rises here, and only without skips: one skipped slot in any cycle blocks the
    // capture maximum, while a post maximum depends on its own cycle alone. The comparison is
    // strict, so an equal rate leaves the stored value as it is.
    if (r.capture && *r.capture > old.capture && S == 0) m.capture = *r.capture;
    for (std::size_t k = 0; k < 3; ++k) {
        if (f.prepTheCamera && k < 2) continue;
        if (r.post[k] && *r.post[k] > old.post[k] && f.skips[k] == 0) m.post[k] = *r.post[k];
    }
    return m;
}

std::string cpuBenchmarkResultsMessage(const CpuBenchmarkFigures& f, const CpuBenchmarkRates& r,
                                       const CpuBenchmarkMaxima& old, const CpuBenchmarkDevice& d) {
    const std::int32_t S = f.skips[0] + f.skips[1] + f.skips[2];
    const auto parts = str::components(d.osVersion, ".");
    const int major = parts.size() > 0 ? str::intValue(parts[0]) : 0;
    const int minor = parts.size() > 1 ? str::intValue(parts[1]) : 0;
    const int patch = parts.size() > 2 ? str::intValue(parts[2]) : 0;
    std::string m = str::format("\n%s App Version: %0.2f", kBullet, double(d.appVerFloat));
    m += patch >= 1 ? str::format("\n\n%s iOS Version:  %0d.%0d.%0d", kBullet, major, minor, patch)
                    : str::format("\n\n%s iOS Version:  %0d.%0d", kBullet, major, minor);
    m += str::format("\n\n%s %s", kBullet, d.platformString.c_str());
    m += str::format("\n\n%s %0.2f GB / %0.2f GB", kBullet,
                     double(float(d.freeMemAtStartOfLoadViewInMB) / 1000.0f),
                     double(float(d.phyMemInMB) / 1000.0f));
    auto marked = [](const std::optional<float>& rate, float best, bool clean) {
        // The mark means close to the earlier best, not above it: against a best of 50 fps, 49.6
        // is marked and 49 is not. With no stored best, or with skips, there is no mark.
        return rate && best > 0 && *rate >= 0.99f * best && clean;
    };
    auto fps = [](const std::optional<float>& rate) {
        return rate ? str::format("%0.1f fps", double(*rate)) : std::string("n/a fps");
    };
    m += "\n\n\n" + std::string(kBullet) + " Capture:  " + fps(r.capture) +
         (marked(r.capture, old.capture, S == 0) ? std::string("  ") + kCheck : "");
    m += str::format("\n\nPost (%0.2f, %0.2f)", double(d.jpegCompFactor), double(d.heicCompFactor));
    const char* names[3] = {"sRGB JPEG", "P3 D65 JPEG", "P3 D65 HEIC"};
    for (std::size_t k = 0; k < 3; ++k) {
        m += std::string("\n\n") + kBullet + " " + names[k] + ":  ";
        if (f.prepTheCamera && k < 2) {
            m += "xxx fps";
            continue;
        }
        m += fps(r.post[k]);
        if (marked(r.post[k], old.post[k], f.skips[k] == 0)) m += std::string("  ") + kCheck;
    }
    return m + "\n" + "\n\n\n";
}

// ---------------------------------------------------------------- the run

struct CpuBenchmark::Shared {
    // isActive spans the whole benchmark, from the choice in the intro dialog to endTheBenchmark,
    // results dialog included; runCpuTestEn spans only the run itself, up to the posting of its
    // results. prepTheCamera selects the run with the third cycle alone.
    std::atomic<bool> isActive{false}, runCpuTestEn{false}, prepTheCamera{false};
    // The benchmark goes away: a run stops at its next slot or cycle.
    std::atomic<bool> stopping{false};
    // The current cycle, 1 to 3; 4 once the run is over. A camera preparation starts at 3.
    std::atomic<std::int32_t> phase{0};
    std::atomic<std::int64_t> fills{0}, workerRuns{0}, framesPrepared{0};
    mutable std::mutex mu;
    CpuBenchmarkFigures figures;
    // The prepared test frame (BGRA, 4032 x 3024) and the photo's EXIF.
    std::shared_ptr<ByteBuffer> frame;
    platform::Dict exif;
    std::string userComment;
};

CpuBenchmark::CpuBenchmark(CpuBenchmarkHost host, Settings settings)
    : host_(std::move(host)), settings_(settings), shared_(std::make_shared<Shared>()) {
    // Without a probe from the host 2^40 bytes are assumed, which is 1048576 MB in runLoop's
    // memory test; runLoop can then call the function without checking it.
    if (!host_.freeMemoryBytes) host_.freeMemoryBytes = [] { return std::int64_t(1) << 40; };
}

CpuBenchmark::~CpuBenchmark() {
    // A run under way stops at its next step; the wait for it is bounded.
    shared_->stopping.store(true);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(600);
    while (shared_->runCpuTestEn.load() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Ended after the wait: the run's own steps on the worker threads go through
    // the context until they see the stop and clear the run flag.
    context_.end();
}

bool CpuBenchmark::cpuBenchmarkTestIsActive() const {
    return shared_->isActive.load();
}
bool CpuBenchmark::runCpuTestEn() const {
    return shared_->runCpuTestEn.load();
}
std::int64_t CpuBenchmark::slotFills() const {
    return shared_->fills.load();
}
std::int64_t CpuBenchmark::workerRuns() const {
    return shared_->workerRuns.load();
}
std::int64_t CpuBenchmark::framesPrepared() const {
    return shared_->framesPrepared.load();
}

CpuBenchmarkFigures CpuBenchmark::figures() const {
    std::lock_guard lock(shared_->mu);
    return shared_->figures;
}

void CpuBenchmark::presentRunCpuTestAC() {
    shared_->isActive.store(false);
    shared_->runCpuTestEn.store(false);
    shared_->prepTheCamera.store(false);
    const std::string b = kBullet;
    const std::string message =
        "\n" + b +
        " This test has two purposes:" + "\n\n1.) To benchmark your CPU using Vududadoro' Capture Engine." +
        "\n\n2.) To prepare Vududadoro' Camera for Max Capture Performance." + "\n\n" + b +
        " For either case, simply Run the Test until you see checkmarks in the Results Dialog." + "\n\n" + b +
        " The test consists of three cycles of \"40\" Full-Res 12 Mpx photos per set." + "\n\n" + b +
        " The test does NOT write to NAND Flash Storage." + "\n\n" + b +
        " This test is available on ALL iPhones & iPads with 3.1 GB or more of DRAM.\n";
    auto ac = ui::AlertController::alertControllerWithTitle("", "");
    // Copied into each of the three button handlers, which run after this method has returned.
    // Resetting introAC_ matters as much as closing the dialog: viewWillTransitionToSize takes a
    // set introAC_ for an open intro.
    auto dismissIntro = [this] {
        if (introAC_) introAC_->dismissViewControllerAnimated(false);
        introAC_.reset();
    };
    ac->addAction(ui::AlertAction::actionWithTitle("Run the Test", ui::AlertActionStyle::Default,
                                                   context_.wrap([this, dismissIntro](ui::AlertAction&) {
                                                       dismissIntro();
                                                       shared_->isActive.store(true);
                                                       runTheCpuBenchmarkTest(false);
                                                   })));
    ac->addAction(ui::AlertAction::actionWithTitle("Prep the Camera", ui::AlertActionStyle::Default,
                                                   context_.wrap([this, dismissIntro](ui::AlertAction&) {
                                                       dismissIntro();
                                                       shared_->isActive.store(true);
                                                       // Set before the run starts, since
                                                       // runTheCpuBenchmarkTest reads it to choose the
                                                       // first cycle and copies it into the figures.
                                                       shared_->prepTheCamera.store(true);
                                                       runTheCpuBenchmarkTest(false);
                                                   })));
    ac->addAction(ui::AlertAction::actionWithTitle("Dismiss", ui::AlertActionStyle::Default,
                                                   context_.wrap([this, dismissIntro](ui::AlertAction&) {
                                                       dismissIntro();
                                                       if (host_.configMainToolbar) host_.configMainToolbar();
                                                   })));
    // A screen lower than the dialog (landscape) keeps its actions reachable: the message gives way.
    if (host_.inSize) ac->setMaximumHeight(host_.inSize().height - 20);
    introAC_ = ac;
    if (!presentAlert(host_, ac)) return;
    AlertLook look;
    look.messageSize = 11;
    styleAlert(*ac, kCpuBenchmarkTitle, message, host_.iPhone6P && host_.iPhone6P(), look);
}

// Builds the full-screen test view anew for the current sizes, both at the start and after a size
// change during a run. The status labels are kept and moved over with their text; the bars are
// made again for the new width but take over progress and tint, so a running cycle goes on showing
// where it stands.
void CpuBenchmark::buildTestView() {
    removeFromSuperview(testView_);
    const ui::Size out = host_.outSize ? host_.outSize() : ui::Size(375, 667);
    const ui::Size in = host_.inSize ? host_.inSize() : out;
    const bool six = host_.iPhone6P && host_.iPhone6P();
    testView_ = std::make_shared<ui::ImageView>(ui::Rect(0, 0, out.width, out.height));
    testView_->setCenter({0.5 * in.width, 0.5 * in.height});
    testView_->setBackgroundColor(CustomColors::customColorDarkModeDark());
    testView_->setBorderColor(CustomColors::customColorAppIcon());
    testView_->setBorderWidth(six ? 3.33 : 5);
    testView_->setCornerRadius(six ? 6.67 : 10);
    testView_->setZPosition(1001);
    testView_->setAccessibilityIdentifier("cpuBenchmarkTestIV");
    const double w = testView_->bounds().width(), h = testView_->bounds().height();
    auto label = [&](std::shared_ptr<ui::Label>& l, double y) {
        if (!l) {
            l = std::make_shared<ui::Label>(ui::Rect(0, 0, 300, 50));
            l->setTextColor(ui::Color::white());
            l->setFont(boldFont(20));
            l->setTextAlignment(ui::TextAlignment::Center);
        }
        l->removeFromSuperview();
        l->setCenter({0.5 * w, y});
        testView_->addSubview(l);
    };
    label(status1_, h / 8);
    label(status2_, h / 4);
    // The progress of the fills and of the worker, centred on the screen.
    auto bar = [&](std::shared_ptr<ui::ProgressView>& pv, double y, const char* id) {
        const float p = pv ? pv->progress() : 0.0f;
        const ui::Color tint = pv ? pv->progressTintColor() : CustomColors::customColorAppIcon();
        pv = std::make_shared<ui::ProgressView>(ui::Rect(0, 0, std::min(0.8 * w, 300.0), 10));
        pv->setTrackTintColor(ui::Color::white());
        pv->setProgressTintColor(tint);
        pv->setProgress(p);
        pv->setCenter({0.5 * w, y});
        pv->setAccessibilityIdentifier(id);
        testView_->addSubview(pv);
    };
    bar(captureOpsPV_, 0.5 * h, "cpuBenchmarkCaptureOpsPV");
    bar(postOpsPV_, 0.5 * h + 30, "cpuBenchmarkPostOpsPV");
    if (ui::ViewPtr home = host_.homeScrollView ? host_.homeScrollView() : nullptr)
        home->addSubview(testView_);
}

// Starts a run and returns while it works. `repeat` comes from the results dialog: the image
// buttons are then left alone, and an existing view is rebuilt only if there is a home view to put
// it on. The mode is not passed but read from prepTheCamera, which stays set until
// endTheBenchmark, so a repeat runs in the same mode.
void CpuBenchmark::runTheCpuBenchmarkTest(bool repeat) {
    shared_->runCpuTestEn.store(true);
    if (!repeat && host_.removeImageButtons) host_.removeImageButtons();
    const bool prep = shared_->prepTheCamera.load();
    // A full run goes through phases 1, 2 and 3, a camera preparation enters at 3; either way the
    // next step after 3 ends the run.
    shared_->phase.store(prep ? 3 : 1);
    {
        std::lock_guard lock(shared_->mu);
        shared_->figures = {};
        shared_->figures.prepTheCamera = prep;
    }
    if (host_.prepForHigherPerf) host_.prepForHigherPerf();
    if (!repeat || !testView_) {
        buildTestView();
    } else if (ui::ViewPtr home = host_.homeScrollView ? host_.homeScrollView() : nullptr) {
        buildTestView();  // the labels on the same view, again
    }
    const std::int32_t c = shared_->phase.load();
    dispatch::globalHighAsync(context_.wrap([this, c] { runLoop(c); }));
}

// The cycle's labels and empty bars on the test view (posted to the main thread).
void CpuBenchmark::showCycleStart(std::int32_t c) {
    dispatch::mainAsync(context_.wrap([this, c] {
        if (status1_) status1_->setText(str::format("Cycle %0d of 3", c));
        if (status2_) status2_->setText(cpuBenchmarkCycle(c).formatLine);
        if (captureOpsPV_) captureOpsPV_->setProgress(0);
        if (postOpsPV_) postOpsPV_->setProgress(0);
    }));
}

namespace {

// The worker's run for cycle `c`: its photo size and format, no files and no statistics.
SuppliedRun cpuBenchmarkRun(std::int32_t c) {
    SuppliedRun run;
    run.width = kCpuBenchmarkWidth;
    run.height = kCpuBenchmarkHeight;
    run.cameraColorMode = cpuBenchmarkCycle(c).cameraColorMode;
    run.heic = cpuBenchmarkCycle(c).heic;
    run.writeFiles = false;
    run.countStatistics = false;
    return run;
}

}  // namespace

// The bundled photo, decoded once per run into the camera's layout, with its EXIF.
void CpuBenchmark::prepareTestFrame() {
    // Leaves either a complete frame or none. The old frame goes first, so after a failed read
    // s.frame is null and runLoop counts the slots of the cycle as skipped instead of converting
    // stale pixels.
    Shared& s = *shared_;
    const std::size_t bgraBytes = std::size_t(kCpuBenchmarkWidth) * kCpuBenchmarkHeight * 4;
    s.frame.reset();
    const std::filesystem::path file = host_.testPhoto ? host_.testPhoto() : std::filesystem::path();
    io::DecodeOptions o;
    o.layout = io::PixelLayout::BGRA;
    // The pixels are taken as stored: a photo turned on its side by its orientation tag would have
    // width and height swapped and fail the size test below.
    o.applyOrientation = false;
    auto img = file.empty() ? std::nullopt : io::decodeImage(file, o);
    // The exact size is required because runLoop converts with these constants and a row length of
    // width x 4, whatever the file holds.
    if (img && img->width == kCpuBenchmarkWidth && img->height == kCpuBenchmarkHeight &&
        img->pixels.size() == bgraBytes) {
        s.frame = ByteBuffer::copyOf(img->pixels.data(), img->pixels.size());
        s.exif.clear();
        if (auto props = io::copyProperties(file); props && props->hasExif) {
            if (props->dateTimeOriginal)
                s.exif["DateTimeOriginal"] = platform::Value(*props->dateTimeOriginal);
            s.userComment = str::format("Vududadoro, %0.2f,,,,,,,,,,,,,,", 10.31);
        }
        s.framesPrepared.fetch_add(1);
    } else {
        VD_LOG(kLogDiagnostics, Error,
               "the benchmark photo %s could not be read as a 4032 x 3024 photo",
               file.string().c_str());
    }
}

// The fill bar after slot n (posted to the main thread); blue once a slot was skipped.
void CpuBenchmark::showFillProgress(float progress, bool blue) {
    dispatch::mainAsync(context_.wrap([this, progress, blue] {
        if (!captureOpsPV_) return;
        captureOpsPV_->setProgressTintColor(blue ? ui::Color::blue()
                                                 : CustomColors::customColorAppIcon());
        captureOpsPV_->setProgress(progress);
    }));
}

// The cycle's fill figures, then its slots to the post-capture worker; a cycle with no
// slot counts as worked at once, a busy worker ends the benchmark.
void CpuBenchmark::handCycleToWorker(std::int32_t c, std::int32_t skipped, float convMs,
                                     SuppliedRun run) {
    Shared& s = *shared_;
    {
        // Stored before the hand-over: after the last cycle, cycleWorked leads to the results
        // dialog, which reads these figures. Cycle c sits at index c - 1.
        std::lock_guard lock(s.mu);
        s.figures.skips[std::size_t(c - 1)] = skipped;
        s.figures.captureMs[std::size_t(c - 1)] = convMs;
    }
    if (run.slots.empty()) {
        cycleWorked(c, {});
        return;
    }
    auto shared = shared_;
    const bool started =
        host_.processSuppliedSlots &&
        host_.processSuppliedSlots(
            std::move(run), context_.wrap([this, c](const SuppliedRunResult& r) { cycleWorked(c, r); }));
    if (!started) {
        VD_LOG(kLogDiagnostics, Warning, "the post-capture worker is busy; the benchmark ends");
        shared->phase.store(4);
        runEnded();
    }
}

// Fills one cycle: for each slot the same BGRA frame is converted into a fresh RGB buffer, and the
// sum of the conversion times is the cycle's capture time. The filled slots collect in `run` and
// go to the worker together at the end, so memory use grows with each filled slot and is checked
// before the next.
void CpuBenchmark::runLoop(std::int32_t c) {
    Shared& s = *shared_;
    if (s.stopping.load()) {
        // An early return has to clear the flag itself, as no later step of the run will; the
        // destructor would otherwise wait out its limit.
        s.runCpuTestEn.store(false);
        return;
    }
    showCycleStart(c);
    const std::size_t rgbBytes = std::size_t(kCpuBenchmarkWidth) * kCpuBenchmarkHeight * 3;
    std::int32_t skipped = 0;
    float convMs = 0;
    SuppliedRun run = cpuBenchmarkRun(c);
    for (std::int32_t n = 1; n <= kCpuBenchmarkSlots; ++n) {
        if (s.stopping.load()) {
            s.runCpuTestEn.store(false);
            return;
        }
        // One decoding serves a full run: cycle 1 prepares the frame, cycles 2 and 3 reuse it and
        // try again only if it is missing. A camera preparation has cycle 3 alone and so prepares
        // it there.
        if (n == 1 && (c == 1 || s.prepTheCamera.load() || !s.frame)) prepareTestFrame();
        // Once a slot is skipped the rest of the cycle is too: the filled slots stay contiguous.
        const std::int64_t freeMB = host_.freeMemoryBytes() / kBytesPerMB;
        if (!s.frame || skipped > 0 || freeMB <= kCpuBenchmarkFreeFloorMB) {
            ++skipped;
        } else {
            auto rgb = ByteBuffer::allocate(rgbBytes);
            if (!rgb) {
                ++skipped;
            } else {
                platform::pixels::ConstPlane src{s.frame->data(), s.frame->size(),
                                                 std::size_t(kCpuBenchmarkWidth) * 4};
                // Only the conversion is timed; allocation, the memory test and the metadata stay
                // out of the capture rate.
                const double t0 = steadyMs();
                platform::pixels::bgraToRgb888(src, kCpuBenchmarkWidth, kCpuBenchmarkHeight,
                                               {rgb->mutableData(), rgb->size()});
                convMs += float(steadyMs() - t0);
                CaptureSlot slot;
                slot.rgbImageData = std::move(rgb);
                platform::Dict meta;
                meta[kMetaExifKey] = platform::Value(s.exif);
                slot.metaDict = std::move(meta);
                slot.exifUserComment = s.userComment;
                run.slots.push_back(std::move(slot));
                s.fills.fetch_add(1);
            }
        }
        // Skipped slots move the bar too, so it reaches its end in a completed cycle: slot 10 of
        // 40 gives 0.25.
        showFillProgress(float(n) / float(kCpuBenchmarkSlots), skipped >= 1);
    }
    handCycleToWorker(c, skipped, convMs, std::move(run));
}

// Closes cycle c, either from the worker's callback or straight from handCycleToWorker when no
// slot was filled. The worker's time is recorded before the phase moves on, so it is there when
// runEnded opens the results.
void CpuBenchmark::cycleWorked(std::int32_t c, const SuppliedRunResult& r) {
    Shared& s = *shared_;
    if (s.stopping.load()) {
        s.runCpuTestEn.store(false);
        return;
    }
    if (r.photos > 0) s.workerRuns.fetch_add(1);
    {
        std::lock_guard lock(s.mu);
        s.figures.postMs[std::size_t(c - 1)] = r.photos > 0 ? float(r.workerMs) : 0.0f;
    }
    const std::int32_t next = s.phase.fetch_add(1) + 1;
    if (next <= 3) {
        // Queued rather than called, so the next cycle's conversions do not run inside the
        // worker's callback.
        dispatch::globalHighAsync(context_.wrap([this, next] { runLoop(next); }));
        return;
    }
    runEnded();
}

void CpuBenchmark::runEnded() {
    // Wrapped before the run flag clears: from then on the destructor may end the context.
    auto results = context_.wrap([this] {
        removeFromSuperview(captureOpsPV_);
        removeFromSuperview(postOpsPV_);
        presentCpuBenchmarkTestResultsAC();
    });
    shared_->runCpuTestEn.store(false);
    dispatch::mainAsync(std::move(results));
}

// Rates the finished run, raises the stored maxima where they were beaten and shows the result.
// The old maxima are read first and kept apart from the new ones, since both the store step and
// the checkmarks need the values from before the run.
void CpuBenchmark::presentCpuBenchmarkTestResultsAC() {
    removeFromSuperview(status1_);
    removeFromSuperview(status2_);
    // Shown and stored in every orientation: the benchmark always ends through this dialog.
    const CpuBenchmarkFigures f = figures();
    const CpuBenchmarkRates r = getCpuBenchmarkRates(f);
    CpuBenchmarkMaxima old;
    old.capture = settings_.getFloat(settings::kMaxCaptureInFps);
    old.post = {settings_.getFloat(settings::kMaxPostInFpsSrgbJpeg),
                settings_.getFloat(settings::kMaxPostInFpsP3d65Jpeg),
                settings_.getFloat(settings::kMaxPostInFpsP3d65Heic)};
    const CpuBenchmarkMaxima now = updatedCpuBenchmarkMaxima(f, r, old);
    bool wrote = false;
    auto store = [&](const settings::RealKey& k, float before, float after) {
        if (after == before) return;
        settings_.set(k, double(after));
        wrote = true;
    };
    store(settings::kMaxCaptureInFps, old.capture, now.capture);
    store(settings::kMaxPostInFpsSrgbJpeg, old.post[0], now.post[0]);
    store(settings::kMaxPostInFpsP3d65Jpeg, old.post[1], now.post[1]);
    store(settings::kMaxPostInFpsP3d65Heic, old.post[2], now.post[2]);
    if (wrote) settings_.synchronize();
    CpuBenchmarkDevice d = host_.device ? host_.device() : CpuBenchmarkDevice{};
    // Given `old`, not `now`: against the updated maxima a new record would be compared with
    // itself.
    std::string message = cpuBenchmarkResultsMessage(f, r, old, d);
    // A low screen (landscape) gets the same lines without the blank ones between them.
    const bool low = host_.inSize && host_.inSize().height < 600;
    if (low) {
        std::string compact;
        // Drops a line break that is followed by another, so three in a row become one. The
        // closing ones shrink in the same way, and two are added again after the loop.
        for (std::size_t i = 0; i < message.size(); ++i)
            if (!(message[i] == '\n' && i + 1 < message.size() && message[i + 1] == '\n'))
                compact += message[i];
        message = compact + "\n\n";
    }

    auto ac = ui::AlertController::alertControllerWithTitle("", "");
    ac->addAction(ui::AlertAction::actionWithTitle("Re-Run the Test", ui::AlertActionStyle::Default,
                                                   context_.wrap([this](ui::AlertAction&) {
                                                       if (resultsAC_)
                                                           resultsAC_->dismissViewControllerAnimated(false);
                                                       resultsAC_.reset();
                                                       runTheCpuBenchmarkTest(true);
                                                   })));
    ac->addAction(ui::AlertAction::actionWithTitle("Dismiss", ui::AlertActionStyle::Default,
                                                   context_.wrap([this](ui::AlertAction&) {
                                                       if (resultsAC_)
                                                           resultsAC_->dismissViewControllerAnimated(false);
                                                       resultsAC_.reset();
                                                       endTheBenchmark();
                                                   })));
    if (host_.inSize) ac->setMaximumHeight(host_.inSize().height - 20);
    resultsAC_ = ac;
    // The reset switch is added once the dialog is up, because its place depends on the width of
    // the dialog's first subview. The check covers a dialog that was closed before this runs.
    const bool ok = presentAlert(host_, ac, context_.wrap([this] {
        if (!resultsAC_) return;
        ui::View& panel = *resultsAC_->view();
        resultsFirstSubview_ = panel.subviews().empty() ? nullptr : panel.subviews()[0];
        configCpuBenchmarkTestResetMaxSwitch();
        panel.addSubview(resetSwitch_);
        panel.addSubview(resetSwitchLabel_);
    }));
    // With no dialog there is no Dismiss to press, so the benchmark ends here; the maxima are
    // already stored.
    if (!ok) {
        endTheBenchmark();
        return;
    }
    AlertLook look;
    look.messageSize = 15;
    styleAlert(*ac, kCpuBenchmarkTitle, message, host_.iPhone6P && host_.iPhone6P(), look);
}

void CpuBenchmark::configCpuBenchmarkTestResetMaxSwitch() {
    removeFromSuperview(resetSwitch_);
    removeFromSuperview(resetSwitchLabel_);
    const double W = resultsFirstSubview_ ? resultsFirstSubview_->frame().width() : 270;
    // On a low screen (landscape) the switch stays above the two actions of the dialog's height limit.
    const double inHeight = host_.inSize ? host_.inSize().height : 0;
    // The 20 matches the margin of the dialog's maximum height. A height of 375 gives 281; from
    // 559 on, or with the height unknown, the place is 465.
    const double y = inHeight > 0 ? std::min(465.0, inHeight - 20 - 44.0 - 30.0) : 465.0;
    resetSwitch_ = makeDialogSwitch(W, y, "cpuBenchmarkTestResetMaxSwitch");
    resetSwitch_->addTarget(
        this, "cpuBenchmarkTestResetMaxSwitchAction:", context_.wrap([this](ui::Control& c) {
            if (!static_cast<ui::Switch&>(c).isOn()) return;
            // With 0 stored, a next run without skips sets new maxima but shows no checkmarks yet,
            // as these need an earlier best above 0.
            for (const auto* k : {&settings::kMaxCaptureInFps, &settings::kMaxPostInFpsSrgbJpeg,
                                  &settings::kMaxPostInFpsP3d65Jpeg, &settings::kMaxPostInFpsP3d65Heic})
                settings_.set(*k, 0.0);
            settings_.synchronize();
        }),
        ui::ValueChanged);
    resetSwitchLabel_ = makeDialogLabel("Reset Max fps #s", 150, {0.375 * W, y});
}

// Returns to the home screen after Dismiss, after a size change over the results, or when the
// results dialog could not be presented. Both mode flags are cleared for the next start, and
// dropping the labels and bars makes buildTestView create them fresh instead of carrying old text
// and progress over. The host's refresh comes last, with the test view already taken down.
void CpuBenchmark::endTheBenchmark() {
    shared_->isActive.store(false);
    shared_->prepTheCamera.store(false);
    removeFromSuperview(testView_);
    testView_.reset();
    status1_.reset();
    status2_.reset();
    captureOpsPV_.reset();
    postOpsPV_.reset();
    shared_->frame.reset();
    if (host_.updateUIHome) host_.updateUIHome();
    if (host_.configMainToolbar) host_.configMainToolbar();
    if (host_.configHomeSwipes) host_.configHomeSwipes();
}

// Closes an open dialog before the size changes and leaves a flag for didTransitionToSize, which
// then does what the dialog's Dismiss would have done; the toolbar is thus set up after the
// change, not before it.
void CpuBenchmark::viewWillTransitionToSize() {
    if (introAC_) {
        introAC_->dismissViewControllerAnimated(false);
        introAC_.reset();
        toolbarAfterTransition_ = true;
    }
    if (resultsAC_) {
        resultsAC_->dismissViewControllerAnimated(false);
        resultsAC_.reset();
        endAfterTransition_ = true;
    }
}

void CpuBenchmark::didTransitionToSize() {
    if (endAfterTransition_) {
        // The result was shown and stored: the benchmark ends as its Dismiss ends it.
        endAfterTransition_ = false;
        endTheBenchmark();
    } else if (shared_->isActive.load() && testView_) {
        // A run goes on: its view is rebuilt for the new size on the new home view.
        buildTestView();
    }
    // Stands in for the intro dialog's Dismiss, which calls the same host function. The flag is
    // cleared even when the host has none, so it serves a single transition.
    if (toolbarAfterTransition_ && host_.configMainToolbar) host_.configMainToolbar();
    toolbarAfterTransition_ = false;
}

}  // namespace vd::diag
