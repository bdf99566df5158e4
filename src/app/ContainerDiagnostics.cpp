#include "app/ContainerDiagnostics.h"

#include "app/AppVersion.h"
#include "app/ContainerVC.h"
#include "capture/post/CaptureStatistics.h"
#include "app/ContainerCamera.h"
#include "capture/CaptureEngine.h"
#include "diagnostics/BenchmarkTimingReport.h"
#include "diagnostics/KeyStats.h"
#include "diagnostics/PhotoDiagnostics.h"
#include "store/SetLists.h"
#include "diagnostics/StorageMeasure.h"
#include "platform/foundation/Device.h"

namespace vd {

ContainerDiagnostics::ContainerDiagnostics(ContainerVC& vc, std::weak_ptr<void> alive)
    : vc_(vc), alive_(std::move(alive)), report_(std::make_unique<diag::BenchmarkTimingReport>()) {}

ContainerDiagnostics::~ContainerDiagnostics() = default;

diag::KeyStatsDialogs& ContainerDiagnostics::keyStats() {
    if (keyStats_) return *keyStats_;
    std::weak_ptr<void> alive = alive_;
    auto live = [alive] { return !alive.expired(); };
    diag::KeyStatsHost h;
    h.presenter = [this, live]() -> platform::ui::ViewController* {
        return live() ? vc_.viewController().get() : nullptr;
    };
    h.device = [this] {
        diag::KeyStatsDevice d;
        d.iPhone6P = vc_.deviceModelTable.iPhone6P;
        d.dialogVertAdjust = vc_.home.dialogVertAdjust > 0 ? vc_.home.dialogVertAdjust : 95.0f;
        d.phyMemInMB = vc_.deviceModelTable.phyMemInMB;
        d.osVersion = platform::Device::current().osVersion;
        d.appVerFloat = kAppVerFloat;
        return d;
    };
    h.configMainToolbar = [this, live] {
        if (live()) vc_.services().home->configMainToolbar();
    };
    h.resetCaptureStatistics = [this] { vd::resetCaptureStatistics(vc_.userSettings()); };
    h.benchmarkSettingsChanged = [this, live](bool en, std::int64_t seg) {
        if (!live()) return;
        vc_.settings.benchmarkModeEn.store(en);
        vc_.settings.benchmarkModeSegMode = std::int32_t(seg);
    };
    h.dialogsChanged = [this, live](const auto& checkDramAC, const auto& captureStatsAC) {
        if (!live()) return;
        vc_.dialogs.checkDramAC = checkDramAC;
        vc_.dialogs.captureStatsAC = captureStatsAC;
    };
    keyStats_ = std::make_unique<diag::KeyStatsDialogs>(std::move(h), vc_.userSettings());
    return *keyStats_;
}

diag::PhotoDiagnostics& ContainerDiagnostics::photoDiagnostics() {
    if (photoDiagnostics_) return *photoDiagnostics_;
    std::weak_ptr<void> alive = alive_;
    auto live = [alive] { return !alive.expired(); };
    diag::PhotoDiagnosticsHost h;
    h.homeScrollView = [this, live]() -> platform::ui::ViewPtr { return live() ? vc_.root.containerView2 : nullptr; };
    h.vududadoroDir = [this] { return vc_.paths.pathToVududadoroDir; };
    h.setNames = [](const std::filesystem::path& dir) { return getSortedListOfFilesInVududadoroDir(dir); };
    h.configMainToolbar = [this, live] {
        if (live()) vc_.services().home->configMainToolbar();
    };
    h.configHomeSwipes = [this, live] {
        if (live()) vc_.configSwipeGestureRecognizers(ViewIndex::home);
    };
    photoDiagnostics_ = std::make_unique<diag::PhotoDiagnostics>(std::move(h));
    return *photoDiagnostics_;
}

bool ContainerDiagnostics::getArrayOfSuspectPhotos() {
    if (alive_.expired()) return true;
    photoDiagnostics().getArrayOfSuspectPhotos();
    return true;
}

bool ContainerDiagnostics::presentCheckDramAC() {
    if (alive_.expired()) return true;
    keyStats().presentCheckDramAC();
    return true;
}

void ContainerDiagnostics::updateBenchmarkModeTimingInfo(std::int32_t kind, double cycleTime) {
    if (alive_.expired()) return;
    ContainerCamera* camera = vc_.camera();
    const CaptureState* s = camera ? &camera->engine().state() : nullptr;
    const BenchmarkLineFields f = s ? benchmarkLineFields(*s, kind == 2 ? 0.0 : cycleTime) : BenchmarkLineFields{};
    if (kind != 2) {
        report_->logTimingLine(f);
        return;
    }
    diag::BenchmarkMemoryFields m;
    m.processCapturedPhotosIsActive = s && s->processCapturedPhotosIsActive.load();
    m.memInUseInMB = vc_.memory.memInUseInMB.load();
    m.residentSizeMaxInMB = vc_.memory.residentSizeMaxInMB.load();
    m.residentSizeMaxAllTimeMaxInMB = vc_.memory.residentSizeMaxAllTimeMaxInMB.load();
    m.freeMemInMB = vc_.memory.freeMemInMB.load();
    report_->logMemoryLine(f, m);
}

void ContainerDiagnostics::logBenchmarkTimingLine(const BenchmarkLineFields& line) {
    report_->logTimingLine(line);
}

void ContainerDiagnostics::writeBenchmarkTimingReport(std::int32_t startButtonCntr, std::int32_t width) {
    if (alive_.expired()) return;
    report_->write(vc_.paths.pathToBenchmarksDir, startButtonCntr, width, vc_.launch.freeMemAtStartOfLoadViewInMB);
}

void ContainerDiagnostics::resetBenchmarkTimingReport() {
    report_->resetLineCounter();
}

std::int32_t ContainerDiagnostics::getStorageSnapshot(const std::filesystem::path& setDir) {
    return diag::getStorageSnapshot(setDir);
}

}  // namespace vd
