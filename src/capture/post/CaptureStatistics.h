// Capture statistics (per resolution class: sets, photos, the largest run)
// and the run-quality dates of the last two good (25+) and great (45+) runs,
// kept in the user defaults by the post-capture worker.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "capture/CaptureState.h"
#include "common/SettingsCatalogue.h"

namespace vd {

// "12Mpx", "4K", "8Mpx" or "7Mpx" by `imageCaptureWidth` (4032, 3840, 3264, 3088); none otherwise.
std::optional<std::string> captureStatisticsClass(std::int32_t imageCaptureWidth);

// The keys of each class are declared in the settings catalogue (settings::kCaptureStatistics).

// The statistics update of one run of which `count` photos were written
// (photos on disk, not those that got no file); synchronises once.
void updateCaptureStatistics(Settings defaults, std::int32_t imageCaptureWidth, std::int32_t count);

// Counts a written run that lost `lost` camera frames (nothing for 0); synchronises.
void addLostCameraFrames(Settings defaults, std::int32_t lost);

// Camera frames lost before a frame that came `cycleMs` after the previous
// one at `framesPerSecond`: 0 up to one and a half frame times, else the
// frame times it spans less one.
std::int32_t lostCameraFramesBefore(double cycleMs, std::int32_t framesPerSecond);

// Writes 0 to the twelve keys (sets, photos, maximum of each class) and to the
// lost-frame counts, and synchronises; wholly before or wholly after an update
// running meanwhile.
void resetCaptureStatistics(Settings defaults);

// Runs `read` with no update or reset in progress (a consistent read of the twelve keys).
void readCaptureStatisticsConsistently(const std::function<void()>& read);

inline constexpr std::int32_t kGoodCaptureRunPhotos = 25;
inline constexpr std::int32_t kGreatCaptureRunPhotos = 45;

// The date update of one run with `count` photos (after the top-shot cap) at
// `now` (seconds since 1970): a good run shifts the last good date into "_1"
// and records `now`; a great run does the same for the great dates. The
// fields of `state` mirror the keys (NaN: no date; writing no date removes the key).
void updateRunQualityDates(Settings defaults, CaptureState& state, std::int32_t count, double now);

}  // namespace vd
