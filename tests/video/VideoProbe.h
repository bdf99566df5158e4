// Reads back what a made video holds, for the video tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>
#include <array>

namespace vdtest {

struct VideoProbe {
    bool opened = false;
    std::string codec;
    int profile = 0, width = 0, height = 0, primaries = 0, trc = 0, matrix = 0, range = 0, pixFmt = -1;
    int frames = 0, keyFrames = 0;
    std::vector<std::int64_t> pts;  // 1/60000 s
    double durationSeconds = 0;
    double rotation = 0;
    bool audio = false;
    std::string title;
    std::int64_t bitRate = 0;
    // The first frame decoded, rotation applied, as RGB24 rows.
    int rgbWidth = 0, rgbHeight = 0;
    std::vector<std::uint8_t> rgb;
    std::array<int, 3> rgbAt(double fx, double fy) const;
};

VideoProbe probeVideo(const std::filesystem::path& file, bool decodeFirst = false);

}  // namespace vdtest
