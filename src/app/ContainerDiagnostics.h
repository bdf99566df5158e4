// The diagnostics as the central controller runs them: "Key STATs" and
// "Capture STATs" over the controller's window, the storage snapshot of a set
// directory, and the statistics reset beside the post-capture worker's update.
#pragma once

#include <functional>
#include <memory>

#include "app/MemoryGuards.h"
#include "app/Services.h"
#include "capture/CaptureSlots.h"
#include "platform/dispatch/Context.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/ui/ViewController.h"

namespace vd {

class ContainerVC;
namespace diag {
class KeyStatsDialogs;
class BenchmarkTimingReport;
class PhotoDiagnostics;
class TestSetGenerator;
class ConversionTest;
class BenchmarkModeResults;
class CpuBenchmark;
class TargetScoring;
class DeveloperProbes;
class ProbeDialogs;
struct DiagnosticsUiHost;
}  // namespace diag

class ContainerDiagnostics : public DiagnosticsServices {
  public:
    // `context` is the controller's: once it has ended nothing is done. `memory`
    // is the controller's memory figures, which the benchmark lines read and the
    // probes sample into.
    ContainerDiagnostics(ContainerVC& vc, MemoryState& memory, const platform::dispatch::Context& context);
    ~ContainerDiagnostics() override;

    // Kind 1 a timing line, kind 2 a memory line, with the engine's figures of now.
    void updateBenchmarkModeTimingInfo(std::int32_t kind, double cycleTime) override;
    void logBenchmarkTimingLine(const BenchmarkLineFields& line) override;
    void writeBenchmarkTimingReport(std::int32_t startButtonCntr, std::int32_t imageCaptureWidth) override;
    void resetBenchmarkTimingReport() override;
    bool presentCheckDramAC() override;
    bool getArrayOfSuspectPhotos() override;
    bool presentDeveloperToolsMenu() override;
    bool holdsTheCamera() const override;
    bool presentScoreTargetsDialog() override;
    bool presentSmeFunctionsDialog() override;
    void viewWillTransitionToSize() override;
    void didTransitionToSize() override;
    bool offersStorageSnapshot() const override { return true; }
    std::int32_t getStorageSnapshot(const std::filesystem::path& setDir) override;

    diag::KeyStatsDialogs& keyStats();
    diag::PhotoDiagnostics& photoDiagnostics();
    diag::BenchmarkTimingReport& benchmarkTimingReport() { return *report_; }
    diag::TestSetGenerator& testSets();
    diag::ConversionTest& conversionTest();
    diag::BenchmarkModeResults& benchmarkModeResults();
    diag::CpuBenchmark& cpuBenchmark();
    diag::TargetScoring& targetScoring();
    diag::DeveloperProbes& developerProbes();
    diag::ProbeDialogs& probeDialogs();
    // For a test, before first use: where the probes' console lines go, the power supplies' directory.
    void setProbeConsole(std::function<void(const std::string&)> f) { probeConsole_ = std::move(f); }
    void setPowerSupplyRoot(std::filesystem::path root) { powerSupplyRoot_ = std::move(root); }
    // The free memory the CPU benchmark reads (bytes), for a test; before it is first opened.
    void setCpuBenchmarkFreeMemory(std::function<std::int64_t()> f) { cpuFreeMemory_ = std::move(f); }
    // "Benchmark Mode Results": the camera opened the ordinary way, the dialog over it once it is on screen.
    void openBenchmarkModeResultsOverTheCamera();
    // The conversion test's clock (milliseconds) and buffers, for a test; before it is first opened.
    void setConversionTestClock(std::function<double()> clockMs) { conversionClock_ = std::move(clockMs); }
    void setConversionTestAllocator(std::function<std::shared_ptr<ByteBuffer>(std::size_t)> a) {
        conversionAllocate_ = std::move(a);
    }
    const std::shared_ptr<platform::ui::AlertController>& developerToolsAC() const {
        return developerToolsAC_;
    }

  private:
    diag::DiagnosticsUiHost uiHost();
    void pollForTheCamera();

    ContainerVC& vc_;
    MemoryState& memory_;
    const platform::dispatch::Context& context_;
    bool alive() const { return !context_.ended(); }
    std::unique_ptr<diag::KeyStatsDialogs> keyStats_;
    std::unique_ptr<diag::BenchmarkTimingReport> report_;
    std::unique_ptr<diag::PhotoDiagnostics> photoDiagnostics_;
    std::unique_ptr<diag::TestSetGenerator> testSets_;
    std::unique_ptr<diag::ConversionTest> conversionTest_;
    std::unique_ptr<diag::BenchmarkModeResults> benchmarkModeResults_;
    std::unique_ptr<diag::CpuBenchmark> cpuBenchmark_;
    std::unique_ptr<diag::TargetScoring> targetScoring_;
    std::unique_ptr<diag::DeveloperProbes> developerProbes_;
    std::unique_ptr<diag::ProbeDialogs> probeDialogs_;
    std::function<void(const std::string&)> probeConsole_;
    std::filesystem::path powerSupplyRoot_ = "/sys/class/power_supply";
    std::function<std::int64_t()> cpuFreeMemory_;
    platform::dispatch::Timer waitForCameraTimer_;
    int waitForCameraTries_ = 0;
    std::function<double()> conversionClock_;
    std::function<std::shared_ptr<ByteBuffer>(std::size_t)> conversionAllocate_;
    std::shared_ptr<platform::ui::AlertController> developerToolsAC_;
};

}  // namespace vd
