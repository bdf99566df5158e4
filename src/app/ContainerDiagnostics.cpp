/*
 * Builds the diagnostic dialogs and test tools on demand and feeds them the controller's live
 * state. A getter returns its cached object if there is one; otherwise it fills a host struct with
 * callbacks, hands that to the new object and keeps it. The tools reach the controller, camera and
 * settings through those callbacks, so most values are read at the time of the call. Benchmark log
 * lines take a separate path into report_, which exists from construction. The entry points that
 * present something check alive() first, and the rotation hooks touch only tools that have already
 * been built.
 */
#include "app/ContainerDiagnostics.h"

#include "app/AppVersion.h"
#include "camera/Camera.h"
#include "app/ContainerVC.h"
#include "capture/CaptureEngine.h"
#include "capture/CaptureRunner.h"
#include "capture/post/CaptureStatistics.h"
#include "diagnostics/BenchmarkModeResults.h"
#include "diagnostics/BenchmarkTimingReport.h"
#include "diagnostics/ConversionTest.h"
#include "diagnostics/DeveloperProbes.h"
#include "diagnostics/DeveloperToolsMenu.h"
#include "diagnostics/DialogStyle.h"
#include "diagnostics/KeyStats.h"
#include "diagnostics/PhotoDiagnostics.h"
#include "diagnostics/StorageMeasure.h"
#include "diagnostics/TestSets.h"
#include "diagnostics/bench/CpuBenchmark.h"
#include "diagnostics/bench/ProbeDialogs.h"
#include "diagnostics/bench/TargetScoring.h"
#include "platform/foundation/Battery.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Strings.h"
#include "platform/imageio/Properties.h"
#include "platform/media/VideoEncoders.h"
#include "platform/resources/BundleResources.h"
#include "platform/ui/Window.h"
#include "store/SetLists.h"

namespace vd {

// Only the timing report is made here, because the logging methods dereference report_ without
// checking it. The dialogs and tools wait for their getters.
ContainerDiagnostics::ContainerDiagnostics(ContainerVC& vc, MemoryState& memory,
                                           const platform::dispatch::Context& context)
    : vc_(vc), memory_(memory), context_(context), report_(std::make_unique<diag::BenchmarkTimingReport>()) {}

// Defaulted here, where the included headers make the diag types complete, as their owning
// pointers need in order to delete them.
ContainerDiagnostics::~ContainerDiagnostics() = default;

diag::KeyStatsDialogs& ContainerDiagnostics::keyStats() {
    if (keyStats_) return *keyStats_;
    // Hooks that must return something test this watch themselves, so they can answer nullptr once
    // the controller is gone. The void hooks go through context_.wrap instead.
    auto live = [alive = context_.watch()] { return !alive.expired(); };
    diag::KeyStatsHost h;
    h.presenter = [this, live]() -> platform::ui::ViewController* {
        return live() ? vc_.viewController().get() : nullptr;
    };
    h.device = [this] {
        diag::KeyStatsDevice d;
        d.iPhone6P = vc_.deviceModels().iPhone6P;
        // A zero or negative adjustment counts as unset and becomes 95, while a value such as 40
        // passes through unchanged.
        d.dialogVertAdjust = vc_.dialogVertAdjust() > 0 ? vc_.dialogVertAdjust() : 95.0f;
        d.phyMemInMB = vc_.deviceModels().phyMemInMB;
        d.osVersion = platform::Device::current().osVersion;
        d.appVerFloat = kAppVerFloat;
        return d;
    };
    h.configMainToolbar = context_.wrap([this] { vc_.services().home->configMainToolbar(); });
    h.resetCaptureStatistics = [this] { vd::resetCaptureStatistics(vc_.userSettings()); };
    // The segment mode arrives as 64 bits and is narrowed to 32 for the controller, so it has to
    // fit in an int32.
    h.benchmarkSettingsChanged = context_.wrap([this](bool en, std::int64_t seg) {
        vc_.setBenchmarkModeEn(en);
        vc_.setBenchmarkModeSegMode(std::int32_t(seg));
    });
    keyStats_ = std::make_unique<diag::KeyStatsDialogs>(std::move(h), vc_.userSettings());
    return *keyStats_;
}

// Same caching as keyStats(). The directory is looked up on each call of the hook, not fixed when
// the object is built.
diag::PhotoDiagnostics& ContainerDiagnostics::photoDiagnostics() {
    if (photoDiagnostics_) return *photoDiagnostics_;
    auto live = [alive = context_.watch()] { return !alive.expired(); };
    diag::PhotoDiagnosticsHost h;
    h.homeScrollView = [this, live]() -> platform::ui::ViewPtr {
        return live() ? vc_.containerView2() : nullptr;
    };
    h.vududadoroDir = [this] { return vc_.directoryPaths().pathToVududadoroDir; };
    h.setNames = [](const std::filesystem::path& dir) { return getSortedListOfFilesInVududadoroDir(dir); };
    h.configMainToolbar = context_.wrap([this] { vc_.services().home->configMainToolbar(); });
    h.configHomeSwipes = context_.wrap([this] { vc_.configSwipeGestureRecognizers(ViewIndex::home); });
    photoDiagnostics_ = std::make_unique<diag::PhotoDiagnostics>(std::move(h));
    return *photoDiagnostics_;
}

// Returns true whether or not the scan ran, so the result does not tell a caller that photos were
// examined.
bool ContainerDiagnostics::getArrayOfSuspectPhotos() {
    if (!alive()) return true;
    photoDiagnostics().getArrayOfSuspectPhotos();
    return true;
}

bool ContainerDiagnostics::presentCheckDramAC() {
    if (!alive()) return true;
    keyStats().presentCheckDramAC();
    return true;
}

// Kind 2 writes a memory line and every other kind a timing line. Both start from the camera's
// capture state; with no camera the fields keep their defaults and the line is still logged.
void ContainerDiagnostics::updateBenchmarkModeTimingInfo(std::int32_t kind, double cycleTime) {
    if (!alive()) return;
    Camera* camera = vc_.camera();
    const CaptureState* s = camera ? &camera->engine().state() : nullptr;
    // A memory line has no cycle time of its own, so kind 2 passes 0.0 and ignores the cycleTime
    // argument.
    const BenchmarkLineFields f =
        s ? benchmarkLineFields(*s, kind == 2 ? 0.0 : cycleTime) : BenchmarkLineFields{};
    if (kind != 2) {
        report_->logTimingLine(f);
        return;
    }
    diag::BenchmarkMemoryFields m;
    // The null test on s comes first, so without a camera this is false. The memory counters below
    // are loaded one by one, so they may come from slightly different moments.
    m.processCapturedPhotosIsActive = s && s->run.processCapturedPhotosIsActive.load();
    m.memInUseInMB = memory_.memInUseInMB.load();
    m.residentSizeMaxInMB = memory_.residentSizeMaxInMB.load();
    m.residentSizeMaxAllTimeMaxInMB = memory_.residentSizeMaxAllTimeMaxInMB.load();
    m.freeMemInMB = memory_.freeMemInMB.load();
    report_->logMemoryLine(f, m);
}

// Needs no alive() check, because it touches only report_ and never the controller.
void ContainerDiagnostics::logBenchmarkTimingLine(const BenchmarkLineFields& line) {
    report_->logTimingLine(line);
}

// Unlike the logging call above, this reads the directory and the starting free memory from the
// controller, so it must stop once that is gone.
void ContainerDiagnostics::writeBenchmarkTimingReport(std::int32_t startButtonCntr, std::int32_t width) {
    if (!alive()) return;
    report_->write(vc_.directoryPaths().pathToBenchmarksDir, startButtonCntr, width,
                   vc_.freeMemAtStartOfLoadViewInMB());
}

void ContainerDiagnostics::resetBenchmarkTimingReport() {
    report_->resetLineCounter();
}

// The hooks shared by the tools that put up dialogs. Each call builds a fresh struct, so a tool
// owns its copy and may add to it.
diag::DiagnosticsUiHost ContainerDiagnostics::uiHost() {
    auto live = [alive = context_.watch()] { return !alive.expired(); };
    diag::DiagnosticsUiHost h;
    h.presenter = [this, live]() -> platform::ui::ViewController* {
        return live() ? vc_.viewController().get() : nullptr;
    };
    h.homeScrollView = [this, live]() -> platform::ui::ViewPtr {
        return live() ? vc_.containerView2() : nullptr;
    };
    h.iPhone6P = [this] { return vc_.deviceModels().iPhone6P; };
    // Sizes are read from the root frame on each call, so a tool that asks again after a rotation
    // gets the frame's current values.
    h.inSize = [this] { return platform::ui::Size(vc_.rootFrame().inWidth, vc_.rootFrame().inHeight); };
    h.outSize = [this] { return platform::ui::Size(vc_.rootFrame().outWidth, vc_.rootFrame().outHeight); };
    h.configMainToolbar = context_.wrap([this] { vc_.services().home->configMainToolbar(); });
    h.removeMainToolbar = context_.wrap([this] { vc_.services().home->removeMainToolbar(); });
    h.configHomeSwipes = context_.wrap([this] { vc_.configSwipeGestureRecognizers(ViewIndex::home); });
    h.updateUIHome = context_.wrap([this] { vc_.updateUI(UpdateUIMode::rebuild); });
    return h;
}

diag::TestSetGenerator& ContainerDiagnostics::testSets() {
    if (testSets_) return *testSets_;
    diag::TestSetsHost h;
    // Fills only the shared base part of the host; the hooks specific to this tool are set
    // separately below. The other tools built on uiHost() do the same.
    static_cast<diag::DiagnosticsUiHost&>(h) = uiHost();
    // Returns false when the controller is gone or there is no camera; then the run is not started
    // and done is not passed on. Otherwise the result is the capture run's own answer.
    h.processSuppliedSlots = [this, alive = context_.watch()](SuppliedRun run,
                                                              std::function<void(const SuppliedRunResult&)> done) {
        if (alive.expired()) return false;
        Camera* camera = vc_.camera();
        return camera && camera->run().processSuppliedSlots(std::move(run), std::move(done));
    };
    testSets_ = std::make_unique<diag::TestSetGenerator>(std::move(h), vc_.userSettings());
    return *testSets_;
}

diag::ConversionTest& ContainerDiagnostics::conversionTest() {
    if (conversionTest_) return *conversionTest_;
    diag::ConversionTestHost h;
    static_cast<diag::DiagnosticsUiHost&>(h) = uiHost();
    // The clock and the allocator are taken over once, when the test is first built. Replacing
    // conversionClock_ or conversionAllocate_ after that does not reach the existing object.
    h.clockMs = conversionClock_;
    h.allocate = conversionAllocate_;
    h.benchmarkModeTurnedOff = context_.wrap([this] { vc_.setBenchmarkModeEn(false); });
    conversionTest_ = std::make_unique<diag::ConversionTest>(std::move(h), vc_.userSettings());
    return *conversionTest_;
}

diag::BenchmarkModeResults& ContainerDiagnostics::benchmarkModeResults() {
    if (benchmarkModeResults_) return *benchmarkModeResults_;
    diag::BenchmarkModeResultsHost h;
    static_cast<diag::DiagnosticsUiHost&>(h) = uiHost();
    // The camera is looked up on every call because it may be absent. The fallbacks are a width of
    // 0 here and empty lists for the photo counts and buttons.
    h.imageCaptureWidth = [this] {
        Camera* c = vc_.camera();
        return c ? c->engine().state().device.imageCaptureWidth.load() : 0;
    };
    h.photoCountsOfThisLaunch = [this] {
        Camera* c = vc_.camera();
        return c ? c->run().photoCountsOfThisLaunch() : std::vector<std::int32_t>{};
    };
    h.osVersion = [] { return platform::Device::current().osVersion; };
    h.phyMemInMB = [this] { return vc_.deviceModels().phyMemInMB; };
    // Always two decimals, so a version value of 2.5 would read "v2.50".
    h.appVerString = platform::str::format("v%0.2f", double(kAppVerFloat));
    h.cameraButtons = [this] {
        Camera* c = vc_.camera();
        return c ? c->cameraButtons() : std::vector<platform::ui::ViewPtr>{};
    };
    h.screenShotsDir = [this] { return vc_.directoryPaths().pathToScreenShotsDir; };
    // Reports false if there is no controller or window to draw, and otherwise whether the PNG was
    // saved.
    h.saveWindowPng = [this](const std::filesystem::path& file) {
        auto controller = vc_.viewController();
        platform::ui::Window* w = controller ? controller->window() : nullptr;
        return w && w->snapshot(platform::Device::current().screenScale).savePng(file);
    };
    benchmarkModeResults_ = std::make_unique<diag::BenchmarkModeResults>(std::move(h), vc_.userSettings());
    return *benchmarkModeResults_;
}

// Needs an existing camera, and does nothing without one. The counter is reset before polling
// starts, so each request gets the full waiting time.
void ContainerDiagnostics::openBenchmarkModeResultsOverTheCamera() {
    if (!alive() || !vc_.camera()) return;
    vc_.services().camera->takeTheWayIntoTheCamera();
    // The dialog follows once the camera screen is up and no dialog of its own is open (bounded: 2 minutes).
    waitForCameraTries_ = 0;
    pollForTheCamera();
}

// Looks again every 0.1 s until the camera screen is up with no dialog over it. Each look
// schedules the next, so nothing blocks in between.
void ContainerDiagnostics::pollForTheCamera() {
    waitForCameraTimer_.schedule(0.1, context_.wrap([this] {
        auto controller = vc_.viewController();
        const bool up = vc_.services().camera->cameraScreenFlags().vizodCameraUserInterfaceIsPresented;
        const bool dialog = controller && controller->presentedViewController();
        // Both conditions matter: the results dialog needs the camera screen beneath it, and must
        // not be presented while the controller is already presenting something.
        if (up && !dialog) {
            benchmarkModeResults().presentBenchmarkModeTestResultsAC();
            return;
        }
        // The count rises after a failed look, so 1200 retries follow the first one: 1201 looks at
        // 0.1 s, about 120 s. After that the request lapses silently.
        if (++waitForCameraTries_ <= 1200) pollForTheCamera();
    }));
}

diag::CpuBenchmark& ContainerDiagnostics::cpuBenchmark() {
    if (cpuBenchmark_) return *cpuBenchmark_;
    diag::CpuBenchmarkHost h;
    static_cast<diag::DiagnosticsUiHost&>(h) = uiHost();
    h.processSuppliedSlots = [this, alive = context_.watch()](SuppliedRun run,
                                                              std::function<void(const SuppliedRunResult&)> done) {
        if (alive.expired()) return false;
        Camera* camera = vc_.camera();
        return camera && camera->run().processSuppliedSlots(std::move(run), std::move(done));
    };
    // An injected cpuFreeMemory_ wins if it is set when the benchmark is first built. The default
    // caps the unsigned byte count at INT64_MAX before the cast, so a huge value cannot turn
    // negative.
    h.freeMemoryBytes = cpuFreeMemory_ ? cpuFreeMemory_ : [] {
        return std::int64_t(std::min<std::uint64_t>(platform::SystemMemory::availableBytes(), INT64_MAX));
    };
    // A missing bundle resource yields an empty path, which the benchmark receives in place of a
    // file.
    h.testPhoto = [] {
        return platform::bundle::pathForResource("cpuBenchmarkTestPhoto", "HEIC")
            .value_or(std::filesystem::path());
    };
    // Assembled on each call, so the JPEG and HEIC factors are the ones in the settings at that
    // moment.
    h.device = [this] {
        diag::CpuBenchmarkDevice d;
        d.appVerFloat = kAppVerFloat;
        d.osVersion = platform::Device::current().osVersion;
        d.platformString = platform::Device::current().platform;
        d.freeMemAtStartOfLoadViewInMB = vc_.freeMemAtStartOfLoadViewInMB();
        d.phyMemInMB = vc_.deviceModels().phyMemInMB;
        d.jpegCompFactor = vc_.userSettings().getFloat(settings::kJpegCompFactor);
        d.heicCompFactor = vc_.userSettings().getFloat(settings::kHeicCompFactor);
        return d;
    };
    h.removeImageButtons = context_.wrap([this] { vc_.services().home->cleanupImageButtons(); });
    // The false is keepFirstTen, so this cleanup does not ask to keep the first ten objects.
    h.prepForHigherPerf = context_.wrap([this] { vc_.services().capture->cleanupPrimeThePumpObjects(false); });
    cpuBenchmark_ = std::make_unique<diag::CpuBenchmark>(std::move(h), vc_.userSettings());
    return *cpuBenchmark_;
}

// Adds just the targets directory to the shared hooks, looked up on each call.
diag::TargetScoring& ContainerDiagnostics::targetScoring() {
    if (targetScoring_) return *targetScoring_;
    diag::TargetScoringHost h;
    static_cast<diag::DiagnosticsUiHost&>(h) = uiHost();
    h.targetsDir = [this] { return vc_.directoryPaths().pathToTargetsDir; };
    targetScoring_ = std::make_unique<diag::TargetScoring>(std::move(h));
    return *targetScoring_;
}

diag::DeveloperProbes& ContainerDiagnostics::developerProbes() {
    if (developerProbes_) return *developerProbes_;
    diag::DeveloperProbesHost h;
    static_cast<diag::DiagnosticsUiHost&>(h) = uiHost();
    h.freeMemoryBytes = [] {
        return std::int64_t(std::min<std::uint64_t>(platform::SystemMemory::availableBytes(), INT64_MAX));
    };
    // Only the megabyte figure is kept. It goes into the same counter that
    // updateBenchmarkModeTimingInfo() logs as free memory.
    h.freeMemorySampled = context_.wrap([this](std::int64_t, std::int32_t mb) { memory_.freeMemInMB.store(mb); });
    h.batteryState = [this] { return platform::battery::batteryState(powerSupplyRoot_); };
    h.videoEncoders = [] { return platform::media::videoEncoderList(); };
    // Takes the front of the sorted list as the newest set, so it depends on that sort order.
    // Photos without readable properties or a user comment are skipped, so the result can be
    // shorter than the set; with no sets it is empty.
    h.recordsOfTheNewestSet = [this] {
        std::vector<std::string> out;
        const auto sets = getSortedListOfFilesInVududadoroDir(vc_.directoryPaths().pathToVududadoroDir);
        if (sets.empty()) return out;
        for (const auto& photo : getPhotosOfSet(vc_.directoryPaths().pathToVududadoroDir / sets.front()))
            if (auto p = platform::imageio::copyProperties(photo); p && p->userComment)
                out.push_back(*p->userComment);
        return out;
    };
    developerProbes_ = std::make_unique<diag::DeveloperProbes>(std::move(h));
    return *developerProbes_;
}

diag::ProbeDialogs& ContainerDiagnostics::probeDialogs() {
    if (probeDialogs_) return *probeDialogs_;
    diag::ProbeDialogsHost h;
    static_cast<diag::DiagnosticsUiHost&>(h) = uiHost();
    // The console is handed over when the dialogs are first built, so probeConsole_ has to be set
    // before the first call.
    h.console = probeConsole_;
    probeDialogs_ = std::make_unique<diag::ProbeDialogs>(std::move(h));
    return *probeDialogs_;
}

bool ContainerDiagnostics::presentSmeFunctionsDialog() {
    if (!alive()) return true;
    probeDialogs().presentSmeFunctionsDialog();
    return true;
}

bool ContainerDiagnostics::presentScoreTargetsDialog() {
    if (!alive()) return true;
    targetScoring().presentScoreTargetsDialog();
    return true;
}

// Tests the pointers instead of calling the getters, so that asking the question does not build
// either tool.
bool ContainerDiagnostics::holdsTheCamera() const {
    return (testSets_ && testSets_->genTestSetsEn()) ||
           (cpuBenchmark_ && cpuBenchmark_->cpuBenchmarkTestIsActive());
}

// Tools that were never opened are left unbuilt. The developer menu is dismissed without animation
// and its pointer dropped, so a second transition does not dismiss it again.
void ContainerDiagnostics::viewWillTransitionToSize() {
    if (keyStats_) keyStats_->cleanupForTransition();
    if (cpuBenchmark_) cpuBenchmark_->viewWillTransitionToSize();
    if (benchmarkModeResults_) benchmarkModeResults_->cleanupForTransition();
    if (developerToolsAC_) developerToolsAC_->dismissViewControllerAnimated(false);
    developerToolsAC_.reset();
}

void ContainerDiagnostics::didTransitionToSize() {
    if (cpuBenchmark_) cpuBenchmark_->didTransitionToSize();
}

bool ContainerDiagnostics::presentDeveloperToolsMenu() {
    if (!alive()) return true;
    // Makes the placeholder action of a menu entry. The feature text is captured as a bare
    // pointer, so it must outlive the menu, as a string literal does. The home toolbar is set up
    // again once the notice is dismissed.
    auto notAvailable = [this](const char* feature) {
        return context_.wrap([this, feature] {
            vc_.presentFeatureNotAvailableAC(feature);
            vc_.setFeatureNotAvailableAfterDismiss(context_.wrap([this] { vc_.services().home->configMainToolbar(); }));
        });
    };
    std::vector<diag::DeveloperToolsEntry> entries;
    // Every title first gets the placeholder, and the lines below replace it by position. A
    // seventh title, for example, would keep the "not available" notice.
    for (const std::string& t : diag::developerToolsTitles())
        entries.push_back({t, notAvailable("This developer tool")});
    // The indexes 0 to 5 must match the order of developerToolsTitles(), which has to supply at
    // least six titles. Reordering the titles without these lines would attach actions to the
    // wrong entries.
    entries[0].run = context_.wrap([this] { testSets().presentConfirmGenTestSets(); });
    entries[1].run = context_.wrap([this] { conversionTest().presentBenchmarkModeStartDialog(); });
    entries[2].run = context_.wrap([this] { openBenchmarkModeResultsOverTheCamera(); });
    entries[3].run = context_.wrap([this] { cpuBenchmark().presentRunCpuTestAC(); });
    entries[4].run = context_.wrap([this] { probeDialogs().presentVizodModeCapturePerfAnalysisAC(); });
    entries[5].run = context_.wrap([this] { developerProbes().presentDeveloperProbesAC(); });
    // The returned dialog is kept so that viewWillTransitionToSize() can dismiss it.
    developerToolsAC_ = diag::presentDeveloperToolsMenu(uiHost(), std::move(entries));
    return true;
}

std::int32_t ContainerDiagnostics::getStorageSnapshot(const std::filesystem::path& setDir) {
    return diag::getStorageSnapshot(setDir);
}

}  // namespace vd
