// "Our Custom Graph": four series of reported phone revenue over eleven
// annual launch periods, drawn into a 3840 x 2160 PNG in Misc/ScreenShots.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vd::menu {

inline constexpr int kGraphWidth = 3840, kGraphHeight = 2160;
inline constexpr const char* kLineGraphFileName = "lineGraph_v12.PNG";

struct GraphSeries {
    // Values in billions of dollars per half-year slot 0 .. 20; nullopt: no point.
    std::array<std::optional<float>, 21> reported, debt, market, tradeIn;
};
const GraphSeries& graphSeries();

// The pixel of slot `k` at value `v`.
double graphX(int k);
double graphY(float v);

// The percent labels: of the reported points of slots 2 .. 20 ("(~8.8%)" first)
// and of the trade-in points of slots 14 .. 20 (the first against slot 12's reported value).
std::vector<std::string> reportedPercentLabels();
std::vector<std::string> tradeInPercentLabels();

struct GraphWriteResult {
    bool written = false;
    std::filesystem::path file;
    std::string error;
};
// Draws the graph and writes it under a temporary name, then renames it into
// place; a failure leaves any earlier graph as it was and names its cause.
GraphWriteResult craftLineGraphPhoto(const std::filesystem::path& screenShotsDir);

}  // namespace vd::menu
