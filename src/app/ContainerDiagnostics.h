// The diagnostics as the central controller runs them: "Key STATs" and
// "Capture STATs" over the controller's window, the storage snapshot of a set
// directory, and the statistics reset beside the post-capture worker's update.
#pragma once

#include <memory>

#include "app/Services.h"

namespace vd {

class ContainerVC;
namespace diag {
class KeyStatsDialogs;
class BenchmarkTimingReport;
class PhotoDiagnostics;
}

class ContainerDiagnostics : public DiagnosticsServices {
  public:
    // `alive` expires with the controller; after that nothing is done.
    ContainerDiagnostics(ContainerVC& vc, std::weak_ptr<void> alive);
    ~ContainerDiagnostics() override;

    // Kind 1 a timing line, kind 2 a memory line, with the engine's figures of now.
    void updateBenchmarkModeTimingInfo(std::int32_t kind, double cycleTime) override;
    void logBenchmarkTimingLine(const BenchmarkLineFields& line) override;
    void writeBenchmarkTimingReport(std::int32_t startButtonCntr, std::int32_t imageCaptureWidth) override;
    void resetBenchmarkTimingReport() override;
    bool presentCheckDramAC() override;
    bool getArrayOfSuspectPhotos() override;
    bool offersStorageSnapshot() const override { return true; }
    std::int32_t getStorageSnapshot(const std::filesystem::path& setDir) override;

    diag::KeyStatsDialogs& keyStats();
    diag::PhotoDiagnostics& photoDiagnostics();
    diag::BenchmarkTimingReport& benchmarkTimingReport() { return *report_; }

  private:
    ContainerVC& vc_;
    std::weak_ptr<void> alive_;
    std::unique_ptr<diag::KeyStatsDialogs> keyStats_;
    std::unique_ptr<diag::BenchmarkTimingReport> report_;
    std::unique_ptr<diag::PhotoDiagnostics> photoDiagnostics_;
};

}  // namespace vd
