// The Benchmark Mode results over the camera screen: the capture resolution
// at 30 fps, the photo counts of the last five runs of this launch, the
// versions and the memory, a "ScreenShot" switch that saves the window as
// Misc/ScreenShots/ss_N.PNG on every change, a "Timing Histogram"
// placeholder, and a Dismiss that puts the camera's buttons back. Main thread.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/SettingsCatalogue.h"
#include "diagnostics/DialogStyle.h"
#include "diagnostics/KeyStats.h"
#include "platform/dispatch/Context.h"

namespace vd::diag {

// "Benchmark Mode\n\n12 Mpx Photos @ 30 fps" and its neighbours by the capture width.
std::string benchmarkModeResultsTitle(std::int32_t imageCaptureWidth);
// The five runs' counts (the last five of this launch, oldest first, 0 where fewer), the version line, the
// memory.
std::string benchmarkModeResultsMessage(const std::vector<std::int32_t>& runsOfThisLaunch,
                                        const std::string& appVerString, const OsVersion& os,
                                        std::int32_t phyMemInMB);
// The screenshot number after `n`: 1 to 999, then 0 again.
std::int32_t nextScreenShotNumber(std::int32_t n);

struct BenchmarkModeResultsHost : DiagnosticsUiHost {
    std::function<std::int32_t()> imageCaptureWidth;
    std::function<std::vector<std::int32_t>()> photoCountsOfThisLaunch;
    std::function<void()> resetPhotosOfThisLaunch;  // totalNumOfCapturedPhotosDuringCurrentLaunch := 0
    std::function<std::string()> osVersion;
    std::function<std::int32_t()> phyMemInMB;
    std::string appVerString = "v10.31";
    // The camera screen's start, WYSIWYG and home buttons (those it has).
    std::function<std::vector<platform::ui::ViewPtr>()> cameraButtons;
    std::function<std::filesystem::path()> screenShotsDir;
    // Writes the window's contents as a PNG file at the screen's scale; false when it could not.
    std::function<bool(const std::filesystem::path&)> saveWindowPng;
};

class BenchmarkModeResults {
  public:
    BenchmarkModeResults(BenchmarkModeResultsHost host, Settings settings);
    ~BenchmarkModeResults();
    BenchmarkModeResults(const BenchmarkModeResults&) = delete;
    BenchmarkModeResults& operator=(const BenchmarkModeResults&) = delete;

    void presentBenchmarkModeTestResultsAC();
    void presentBenchmarkModeTimingHistogram() {}
    void configTakeScreenshotSwitch(std::int32_t unused);
    void takeScreenshotSwitchAction();
    void cleanupForTransition();

    const std::shared_ptr<platform::ui::AlertController>& benchmarkModeTestResultsAC() const { return ac_; }
    const std::shared_ptr<platform::ui::Switch>& takeScreenshotSwitch() const { return switch_; }
    std::int32_t screenShotsCntr() const { return screenShotsCntr_; }

  private:
    BenchmarkModeResultsHost host_;
    Settings settings_;
    platform::dispatch::Context context_;
    std::shared_ptr<platform::ui::AlertController> ac_;
    platform::ui::ViewPtr firstSubview_;
    std::shared_ptr<platform::ui::Switch> switch_;
    std::shared_ptr<platform::ui::Label> label_;
    bool takeScreenshotEn_ = false;
    std::int32_t screenShotsCntr_ = 0;
};

}  // namespace vd::diag
