// The test-set generator: six sets of ten 12 Mpx photos in solid colours
// (blue, cyan, green, yellow, red, magenta) made without the camera, through
// the post-capture worker's entry for supplied slots, so that they are written
// and counted like camera runs. A confirmation dialog, a progress bar on the
// home screen; the generation runs on the high-priority queue, one set after
// the other.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "capture/CaptureRunner.h"
#include "common/SettingsCatalogue.h"
#include "diagnostics/DialogStyle.h"
#include "platform/dispatch/Context.h"

namespace vd::diag {

// The window-dressing pixel of set n as blue, green, red, alpha; a set past 6
// takes the colour of ((n - 1) mod 6) + 1.
std::array<std::uint8_t, 4> windowDressingPixel(std::int32_t setNumber);
// One photo of set n as packed RGB888 (width x height x 3 bytes); nullptr when it cannot be had.
SlotData getWindowDressingPhoto(std::int32_t setNumber, std::int32_t width, std::int32_t height);
// The progress bar after `photos` photos of a generation: photos / 32, at most 1.
float testSetsProgress(std::int32_t photos);

inline constexpr std::int32_t kTestSets = 6;
inline constexpr std::int32_t kTestSetPhotos = 10;

struct TestSetsHost : DiagnosticsUiHost {
    // The worker's entry for supplied slots; false when it is busy.
    std::function<bool(SuppliedRun, std::function<void(const SuppliedRunResult&)>)> processSuppliedSlots;
};

class TestSetGenerator {
  public:
    TestSetGenerator(TestSetsHost host, Settings settings);
    ~TestSetGenerator();
    TestSetGenerator(const TestSetGenerator&) = delete;
    TestSetGenerator& operator=(const TestSetGenerator&) = delete;

    void presentConfirmGenTestSets();
    // Starts the generation; returns at once.
    void genTestSetsAction();
    // Rebuilds the progress bar (not placed in any view).
    void configGenTestSetsPV();

    // A generation runs (any thread).
    bool genTestSetsEn() const { return state_->genTestSetsEn.load(); }
    std::int32_t colorizationCntr() const { return state_->colorizationCntr.load(); }
    const std::shared_ptr<platform::ui::ProgressView>& genTestSetsPV() const { return progress_; }
    const std::shared_ptr<platform::ui::AlertController>& confirmGenTestSetsAC() const { return confirmAC_; }

  private:
    struct Shared {
        std::atomic<bool> genTestSetsEn{false};
        std::atomic<std::int32_t> colorizationCntr{0};
        std::atomic<std::int32_t> genTestSetsCntr{0};
        std::atomic<bool> stopping{false};  // the generator goes away: no further set is made
    };

    TestSetsHost host_;
    Settings settings_;
    std::shared_ptr<Shared> state_ = std::make_shared<Shared>();
    platform::dispatch::Context context_;
    std::shared_ptr<platform::ui::ProgressView> progress_;
    std::shared_ptr<platform::ui::AlertController> confirmAC_;
};

}  // namespace vd::diag
