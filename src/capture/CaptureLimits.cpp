/*
 * Works out how many photos a capture run may take and how long its warm-up lasts. The functions
 * are pure: each result depends on its arguments alone, so the caller gathers the inputs and
 * stores the outcome. Slot bytes lead to the photos that fit in memory, and file bytes to those
 * that fit in storage. computeRunLimit then narrows a starting figure cap by cap, and the limit it
 * returns sets the length of warmUpDelayMs.
 */
#include "capture/CaptureLimits.h"

#include <algorithm>

namespace vd {

std::int64_t bytesPerCapturedPhoto(std::int32_t width, std::int32_t height, bool photoOutputRaw,
                                   std::int64_t previous) {
    // Before a capture size is known, the last slot size stays in force instead of dropping to 0.
    if (width <= 0 || height <= 0) return previous;
    const std::int64_t base = static_cast<std::int64_t>(width) * height * 3;
    // For 4032 x 3024 the base of 36578304 bytes becomes 91445760.
    if (width == 4032 && photoOutputRaw) return static_cast<std::int64_t>(static_cast<float>(base) * 2.5f);
    return base;
}

std::int32_t photosThatFit(std::int64_t freeBytes, std::int64_t bytesPerPhoto) {
    if (bytesPerPhoto <= 0 || freeBytes <= 0) return 0;
    const std::int64_t q = freeBytes / bytesPerPhoto;
    if (q <= 0) return 0;
    // With 1000000000 bytes free and 36578304 a photo, q is 27 and the result 26; a q of 1 gives
    // 0. The cap keeps the figure within 32 bits.
    return static_cast<std::int32_t>(std::min<std::int64_t>(q - 1, 1 << 30));
}

std::int64_t bytesPerPhotoFileEstimate(std::int64_t slotBytes, bool raw) {
    if (slotBytes <= 0) return 0;
    // Adding 3 rounds the quarter up, so a tiny slot never yields 0, which the storage check would
    // take as no size.
    return raw ? slotBytes : (slotBytes + 3) / 4;
}

std::int32_t photosThatFitInStorage(std::uint64_t freeStorageMB, std::int64_t bytesPerPhotoFile) {
    // This test must precede the unsigned subtraction below, which would wrap for less than the
    // reserve. At 1012 MB free, 500 MB remain, or 57 files of 9144576 bytes.
    if (freeStorageMB <= kMaxFreeStorageMBRefused || bytesPerPhotoFile <= 0) return 0;
    const std::uint64_t room = (freeStorageMB - kStorageReserveMB) * static_cast<std::uint64_t>(kBytesPerMB);
    const std::uint64_t n = room / static_cast<std::uint64_t>(bytesPerPhotoFile);
    return static_cast<std::int32_t>(std::min<std::uint64_t>(n, 1u << 30));
}

// Combinations without a row keep the defaults 30, 35 and 2.
LargeLimit largeLimitFor(std::int32_t mode, std::int64_t mem, std::int32_t res) {
    LargeLimit r;  // 30 / 35 / segment 2
    auto set = [&](std::int32_t l, std::int32_t t, std::int32_t seg) {
        r.userDefinedVizodCaptureLimit = l;
        r.customPrimeThePumpThreshold = t;
        r.segmentShown = seg;
    };
    const bool is8 = res == 0, is4K = res == 1, is12 = res == 2;
    if (mode == 3) {
        if (mem < 3501) return r;
        if (is8 || is4K)
            set(45, 50, 3);
        else if (is12 && mem <= 5000)
            set(40, 45, 3);
        else if (is12)
            set(45, 50, 3);
    } else if (mode == 4) {
        if (mem < 3501) return r;
        if (is8)
            set(60, 65, 4);
        else if (is4K && mem <= 5000)
            set(50, 55, 4);
        else if ((is4K || is12) && mem > 5000)
            set(60, 65, 4);
        else if (is12) {
            set(40, 45, 3);
            // At 12 Mpx with 3501 to 5000 MB, segment 4 falls back to the segment 3 row, and the
            // setting has to follow.
            r.newCaptureLimitSegMode = 3;
        }
    } else if (mode == 5) {
        if (mem < 5001) return r;
        if (is8 || is4K)
            set(75, 80, 5);
        else if (is12) {
            set(60, 65, 4);
            r.newCaptureLimitSegMode = 4;
        }
    }
    return r;
}

RunLimitResult computeRunLimit(const RunLimitInputs& in) {
    RunLimitResult r;
    r.photosThatFit = in.photosThatFit;
    std::int32_t limit = in.keep ? in.currentLimit : in.photosThatFit;
    limit = std::min(limit, in.userDefinedVizodCaptureLimit);
    if (in.captureLimitSegMode >= 3)
        r.largeLimit = largeLimitFor(in.captureLimitSegMode, in.phyMemInMB, in.resolutionMode);
    limit = std::min(limit, 30);
    if (in.photoOutputPath) {
        if (in.photoOutputMode == 2 || in.fileFormatMode == 2)
            limit = std::min(limit, 20);
        else if (in.photoOutputMode == 0)
            limit = std::min(limit, in.dualCameraPortrait ? 5 : 10);
    }
    // Only the reported figure drops to 40; the limit was already taken from the input.
    if (in.lastRunAborted && r.photosThatFit >= 41) r.photosThatFit = 40;
    if (in.phyMemInMB < kSmallMemoryDeviceMB) limit = std::min(limit, 10);
    if (in.freeStorageMB) {
        r.photosThatFitInStorage = photosThatFitInStorage(*in.freeStorageMB, in.bytesPerPhotoFile);
        limit = std::min(limit, *r.photosThatFitInStorage);
    }
    r.limit = limit;
    return r;
}

// A limit of 30 gives 1000 ms, or 500 with the intelligent start-up. A recent great run cuts 1000
// to 333 or 166, a good one to 500 or 250.
std::int32_t warmUpDelayMs(const WarmUpInputs& in) {
    if (in.smallMemoryDevice) return 333;
    const float l = static_cast<float>(in.limit);
    if (in.intelligentCameraStartupEn) return static_cast<std::int32_t>(l * (1.0f / 60.0f) * 1000.0f);
    std::int32_t d = static_cast<std::int32_t>(l * (1.0f / 30.0f) * 1000.0f);
    if (in.captureLimitSegMode >= 2) {
        // An unrecorded date counts as not recent, so it never shortens the warm-up.
        auto below = [](const std::optional<double>& ms, double bound) { return ms && *ms < bound; };
        if (below(in.msSinceLastGreatRun, 10000))
            d /= (in.fireworksModeEn && below(in.msSincePreviousGreatRun, 30000)) ? 6 : 3;
        else if (below(in.msSinceLastGoodRun, 10000))
            d /= (in.fireworksModeEn && below(in.msSincePreviousGoodRun, 30000)) ? 4 : 2;
    }
    return d;
}

}  // namespace vd
