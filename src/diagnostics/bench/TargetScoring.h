// Target scoring: the newest photo of Documents/Targets is classified pixel by
// pixel (black, red, yellow or none) over the middle three quarters of its
// rows, scanned forwards and backwards for runs of red and black-yellow
// borders, and shown as a marker image: the red runs, the borders in green and
// a white square at the mean position of the red runs near the middle. The
// analysis runs on the high-priority queue; the dialog and the marker view on
// the main thread. One marker view, closed by a tap.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "diagnostics/DialogStyle.h"
#include "platform/dispatch/Context.h"

namespace vd::diag {

enum class TargetClass { Black, Red, Yellow, None };
TargetClass classifyTargetPixel(std::uint8_t r, std::uint8_t g, std::uint8_t b);

struct TargetPass {
    std::vector<std::pair<std::int32_t, std::int32_t>> redRuns, blackToYellow,
        yellowToBlack;                                  // (row, column)
    std::int64_t count = 0, rowSum = 0, columnSum = 0;  // red runs in the centre window
};
struct TargetAnalysis {
    std::int32_t width = 0, height = 0;
    TargetPass forward, reverse;
    std::int32_t centreRow = 0, centreColumn = 0;
    std::vector<std::uint8_t> marker;  // width x height x 4 (RGBA), empty when it could not be had
};
// `rgba`: rows of width x 4 bytes, bytes 0 to 2 red, green, blue.
TargetAnalysis analyseTarget(const std::uint8_t* rgba, std::int32_t width, std::int32_t height);

inline constexpr const char* kNoTargetTitle = "\nScore Targets";
inline constexpr const char* kNoTargetMessage = "\nNo target photo could be read.\n";

struct TargetScoringHost : DiagnosticsUiHost {
    std::function<std::filesystem::path()> targetsDir;
};

class TargetScoring {
  public:
    explicit TargetScoring(TargetScoringHost host);
    ~TargetScoring();
    TargetScoring(const TargetScoring&) = delete;
    TargetScoring& operator=(const TargetScoring&) = delete;

    void presentScoreTargetsDialog();
    // Starts the analysis of the newest target; returns at once.
    void scoreAndRankAllTargets();
    // The tap on the marker view: it goes, the toolbar comes back.
    void testIVTapped();

    bool analysisInProgress() const { return *busy_; }
    const std::shared_ptr<platform::ui::ImageView>& testIV() const { return testIV_; }
    const std::shared_ptr<platform::ui::AlertController>& scoreTargetsAC() const { return ac_; }
    const std::vector<std::string>& listOfFilesInTargetsDir() const { return files_; }

  private:
    void presentNoTarget();
    void showImage(platform::ui::Image image);

    TargetScoringHost host_;
    platform::dispatch::Context context_;
    std::shared_ptr<bool> busy_ = std::make_shared<bool>(false);
    std::vector<std::string> files_;
    std::shared_ptr<platform::ui::AlertController> ac_;
    std::shared_ptr<platform::ui::ImageView> testIV_;
};

}  // namespace vd::diag
