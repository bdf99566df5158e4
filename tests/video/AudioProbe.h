// Reads back the audio track of a made video: its stream facts and its
// samples decoded to mono floats at the stream's rate.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vdtest {

struct AudioProbe {
    bool present = false;
    std::string codec;     // "aac"
    std::string profile;   // "LC"
    int sampleRate = 0;
    int channels = 0;
    double startTime = -1;  // seconds
    std::vector<float> samples;  // from the track's time 0 (edit list applied)

    // Root-mean-square level and the share of the energy at `hz` in
    // [from, to) seconds (Goertzel over the window).
    double rms(double from, double to) const;
    double toneShare(double hz, double from, double to) const;
};

AudioProbe probeAudio(const std::filesystem::path& file);

// Every video frame of a file decoded to RGB24 (no rotation applied).
struct RgbFrame {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
    std::array<int, 3> at(double fx, double fy) const;
};
std::vector<RgbFrame> decodeVideoFrames(const std::filesystem::path& file);

}  // namespace vdtest
