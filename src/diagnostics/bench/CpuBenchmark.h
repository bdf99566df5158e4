// The CPU benchmark: the bundled 12 Mpx photo turned once into a camera-like
// BGRA frame; each cycle converts it into 40 capture slots (timed) and hands
// them to the post-capture worker's entry for supplied slots, which encodes
// them as for a run but writes no file and counts no statistics (timed too).
// A full test runs sRGB JPEG, Display P3 JPEG and Display P3 HEIC; "Prep the
// Camera" only the HEIC cycle. The results dialog shows the rates in photos
// per second with a check mark where a run came within 1 % of the best rate
// stored before it, and keeps the best rates. The dialogs and the test view
// live on the main thread; the fills on the high-priority queue.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "capture/CaptureRunner.h"
#include "common/SettingsCatalogue.h"
#include "diagnostics/DialogStyle.h"
#include "platform/dispatch/Context.h"
#include "platform/dispatch/Dispatch.h"

namespace vd::diag {

inline constexpr std::int32_t kCpuBenchmarkSlots = 40;
inline constexpr std::int32_t kCpuBenchmarkWidth = 4032, kCpuBenchmarkHeight = 3024;
// A slot met with this many MiB free or fewer is skipped.
inline constexpr std::int64_t kCpuBenchmarkFreeFloorMB = 299;

// Cycle k (1 to 3): its format line, colour mode and HEIC choice.
struct CpuBenchmarkCycle {
    const char* formatLine;
    std::int32_t cameraColorMode;
    bool heic;
};
const CpuBenchmarkCycle& cpuBenchmarkCycle(std::int32_t k);

// What one run measured; index 0..2 for cycles 1..3 (0 for cycles that did not run).
struct CpuBenchmarkFigures {
    bool prepTheCamera = false;
    std::array<std::int32_t, 3> skips{};
    std::array<float, 3> captureMs{}, postMs{};
};
struct CpuBenchmarkMaxima {
    float capture = 0;
    std::array<float, 3> post{};  // sRGB JPEG, P3 JPEG, P3 HEIC
};
struct CpuBenchmarkRates {
    std::optional<float> capture;  // nullopt: no photo, or no time measured
    std::array<std::optional<float>, 3> post;
};
CpuBenchmarkRates getCpuBenchmarkRates(const CpuBenchmarkFigures& f);
// The best rates after the run: a rate counts only with no skipped slot (the
// capture rate with none in the run), and with "Prep the Camera" only the
// capture and HEIC rates take part.
CpuBenchmarkMaxima updatedCpuBenchmarkMaxima(const CpuBenchmarkFigures& f, const CpuBenchmarkRates& r,
                                             const CpuBenchmarkMaxima& old);

struct CpuBenchmarkDevice {
    float appVerFloat = 10.31f;
    std::string osVersion;  // "17.7.1"
    std::string platformString;
    std::int32_t freeMemAtStartOfLoadViewInMB = 0, phyMemInMB = 0;
    float jpegCompFactor = static_cast<float>(settings::kJpegCompFactor.def);
    float heicCompFactor = static_cast<float>(settings::kHeicCompFactor.def);
};
// The results dialog's message; check marks compare with `old`, the best rates before this run.
std::string cpuBenchmarkResultsMessage(const CpuBenchmarkFigures& f, const CpuBenchmarkRates& r,
                                       const CpuBenchmarkMaxima& old, const CpuBenchmarkDevice& d);

inline constexpr const char* kCpuBenchmarkTitle = "\nVududadoro\nCPU Benchmark Test";

struct CpuBenchmarkHost : DiagnosticsUiHost {
    std::function<bool(SuppliedRun, std::function<void(const SuppliedRunResult&)>)> processSuppliedSlots;
    // Bytes the process may still allocate (any thread).
    std::function<std::int64_t()> freeMemoryBytes;
    std::function<std::filesystem::path()> testPhoto;  // "cpuBenchmarkTestPhoto.HEIC"
    std::function<CpuBenchmarkDevice()> device;
    std::function<void()> removeImageButtons;
    std::function<void()> prepForHigherPerf;
};

class CpuBenchmark {
  public:
    CpuBenchmark(CpuBenchmarkHost host, Settings settings);
    ~CpuBenchmark();
    CpuBenchmark(const CpuBenchmark&) = delete;
    CpuBenchmark& operator=(const CpuBenchmark&) = delete;

    void presentRunCpuTestAC();
    void runTheCpuBenchmarkTest(bool repeat);
    void presentCpuBenchmarkTestResultsAC();
    // The results' Dismiss: the benchmark ends, the home screen comes back.
    void endTheBenchmark();
    // A size transition: the dialogs go; after it the test view is rebuilt for
    // the new size while a run goes on, and a shown result ends the benchmark.
    void viewWillTransitionToSize();
    void didTransitionToSize();

    // The benchmark owns the screen (the camera is not started meanwhile); any thread.
    bool cpuBenchmarkTestIsActive() const;
    bool runCpuTestEn() const;
    // Slots filled, worker runs and test frames prepared in this object's life (any thread).
    std::int64_t slotFills() const;
    std::int64_t workerRuns() const;
    std::int64_t framesPrepared() const;
    CpuBenchmarkFigures figures() const;

    const std::shared_ptr<platform::ui::AlertController>& runCpuTestAC() const { return introAC_; }
    const std::shared_ptr<platform::ui::AlertController>& cpuBenchmarkTestResultsAC() const {
        return resultsAC_;
    }
    const std::shared_ptr<platform::ui::ImageView>& cpuBenchmarkTestIV() const { return testView_; }
    const std::shared_ptr<platform::ui::Label>& statusLabel() const { return status1_; }
    const std::shared_ptr<platform::ui::Label>& statusLabel2() const { return status2_; }
    const std::shared_ptr<platform::ui::Switch>& resetMaxSwitch() const { return resetSwitch_; }

  private:
    struct Shared;
    void buildTestView();
    // One cycle on a worker thread: fill the slots from the test frame, then hand them on.
    void runLoop(std::int32_t cycle);
    void showCycleStart(std::int32_t cycle);
    void prepareTestFrame();
    void showFillProgress(float progress, bool blue);
    void handCycleToWorker(std::int32_t cycle, std::int32_t skipped, float convMs, SuppliedRun run);
    void cycleWorked(std::int32_t cycle, const SuppliedRunResult& r);
    void runEnded();
    void configCpuBenchmarkTestResetMaxSwitch();

    CpuBenchmarkHost host_;
    Settings settings_;
    std::shared_ptr<Shared> shared_;
    platform::dispatch::Context context_;
    std::shared_ptr<platform::ui::AlertController> introAC_, resultsAC_;
    platform::ui::ViewPtr resultsFirstSubview_;
    std::shared_ptr<platform::ui::ImageView> testView_;
    std::shared_ptr<platform::ui::Label> status1_, status2_;
    std::shared_ptr<platform::ui::ProgressView> captureOpsPV_, postOpsPV_;
    std::shared_ptr<platform::ui::Switch> resetSwitch_;
    std::shared_ptr<platform::ui::Label> resetSwitchLabel_;
    bool endAfterTransition_ = false, toolbarAfterTransition_ = false;
};

}  // namespace vd::diag
