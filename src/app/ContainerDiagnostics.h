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
}

class ContainerDiagnostics : public DiagnosticsServices {
  public:
    // `alive` expires with the controller; after that nothing is done.
    ContainerDiagnostics(ContainerVC& vc, std::weak_ptr<void> alive);
    ~ContainerDiagnostics() override;

    // The benchmark report is not written yet.
    void updateBenchmarkModeTimingInfo(std::int32_t, double) override {}
    bool presentCheckDramAC() override;
    bool offersStorageSnapshot() const override { return true; }
    std::int32_t getStorageSnapshot(const std::filesystem::path& setDir) override;

    diag::KeyStatsDialogs& keyStats();

  private:
    ContainerVC& vc_;
    std::weak_ptr<void> alive_;
    std::unique_ptr<diag::KeyStatsDialogs> keyStats_;
};

}  // namespace vd
