/*
 * Keeps the capture statistics in the settings: sets, photos and the largest set per resolution
 * class, plus totals of lost camera frames. Updates, the reset and the consistent read share one
 * mutex, so a reader sees no half-finished update. The dates of good and great runs are kept
 * separately, both in the capture state and in the settings.
 */
#include "capture/post/CaptureStatistics.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace vd {
namespace {

// An update's read, add and write and a reset's zeroing never interleave.
std::mutex& statisticsMutex() {
    static std::mutex m;
    return m;
}

// A time that `hasTime` rejects removes the key, so no placeholder date is stored.
void writeDate(Settings& d, const settings::DateKey& key, double t) {
    if (hasTime(t))
        d.set(key, platform::Date{t});
    else
        d.remove(key);
}

void shiftDates(Settings& d, ATime& latest, ATime& previous, const settings::DateKey& key,
                const settings::DateKey& previousKey, double now) {
    // The old latest time must move to the previous slot before `now` overwrites it, or both would
    // hold the same time.
    previous.store(latest.load());
    writeDate(d, previousKey, previous.load());
    latest.store(now);
    writeDate(d, key, now);
    d.synchronize();
}

}  // namespace

std::optional<std::string> captureStatisticsClass(std::int32_t w) {
    switch (w) {
        case 4032:
            return "12Mpx";
        case 3840:
            return "4K";
        case 3264:
            return "8Mpx";
        case 3088:
            return "7Mpx";
        default:
            return std::nullopt;
    }
}

void updateCaptureStatistics(Settings d, std::int32_t imageCaptureWidth, std::int32_t count) {
    std::lock_guard<std::mutex> lock(statisticsMutex());
    const auto cls = captureStatisticsClass(imageCaptureWidth);
    const settings::CaptureStatisticsKeyTriple* mine = nullptr;
    // The set and photo keys are read first, then the maxima, as the Capture STATs dialog reads them.
    std::int64_t sets = 0, photos = 0, maxPhotos = 0;
    for (const auto& k : settings::kCaptureStatistics) {
        const auto s = d.get(k.sets), p = d.get(k.photos);
        if (cls && *cls == k.resolutionClass) mine = &k, sets = s, photos = p;
    }
    // A width outside the known classes leaves `mine` null, and no counter changes.
    if (mine) {
        d.set(mine->sets, sets + 1);
        d.set(mine->photos, photos + count);
    }
    for (const auto& k : settings::kCaptureStatistics) {
        const auto m = d.get(k.maxPhotos);
        if (mine == &k) maxPhotos = m;
    }
    // The maximum only grows: after a set of 40 photos, one of 25 leaves it at 40.
    if (mine && count > maxPhotos) d.set(mine->maxPhotos, count);
    d.synchronize();
}

void addLostCameraFrames(Settings d, std::int32_t lost) {
    if (lost <= 0) return;
    std::lock_guard<std::mutex> lock(statisticsMutex());
    d.set(settings::kNumOfSetsWithLostCameraFrames, d.get(settings::kNumOfSetsWithLostCameraFrames) + 1);
    d.set(settings::kTotalNumOfLostCameraFrames, d.get(settings::kTotalNumOfLostCameraFrames) + lost);
    d.synchronize();
}

std::int32_t lostCameraFramesBefore(double cycleMs, std::int32_t fps) {
    // The negated comparison also turns away a NaN cycle time.
    if (fps <= 0 || !(cycleMs > 0)) return 0;
    const double frames = cycleMs * double(fps) / 1000.0;
    // Up to one and a half frame intervals counts as jitter: at 30 fps, 50 ms gives 0, while 100
    // ms is 3 intervals and gives 2 lost frames.
    if (frames <= 1.5) return 0;
    // The cap of 1,048,576 keeps a very long gap within 32 bits.
    return static_cast<std::int32_t>(std::min(std::lround(frames) - 1, 1L << 20));
}

void resetCaptureStatistics(Settings d) {
    std::lock_guard<std::mutex> lock(statisticsMutex());
    for (const auto& k : settings::kCaptureStatistics) {
        d.set(k.sets, 0);
        d.set(k.photos, 0);
        d.set(k.maxPhotos, 0);
    }
    d.set(settings::kNumOfSetsWithLostCameraFrames, 0);
    d.set(settings::kTotalNumOfLostCameraFrames, 0);
    d.synchronize();
}

void readCaptureStatisticsConsistently(const std::function<void()>& read) {
    // The mutex is held throughout the callback and isn't recursive, so `read` must not call the
    // update or reset functions here.
    std::lock_guard<std::mutex> lock(statisticsMutex());
    read();
}

void updateRunQualityDates(Settings d, CaptureState& s, std::int32_t count, double now) {
    // The two limits are tested independently, so a count reaching both shifts both pairs of
    // dates.
    if (count >= kGoodCaptureRunPhotos)
        shiftDates(d, s.counters.timestampAtLastGoodCaptureRun, s.counters.timestampAtLastGoodCaptureRun_1,
                   settings::kTimestampAtLastGoodCaptureRun, settings::kTimestampAtLastGoodCaptureRun_1, now);
    if (count >= kGreatCaptureRunPhotos)
        shiftDates(d, s.counters.timestampAtLastGreatCaptureRun, s.counters.timestampAtLastGreatCaptureRun_1,
                   settings::kTimestampAtLastGreatCaptureRun, settings::kTimestampAtLastGreatCaptureRun_1,
                   now);
}

}  // namespace vd
