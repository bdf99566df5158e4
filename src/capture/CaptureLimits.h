// The memory budget of a capture run: bytes of one capture slot, photos that
// fit in the free memory, the photo limit of the next run, its warm-up time
// and the large-limit table of the capture-limit setting.
#pragma once

#include <cstdint>
#include <optional>

#include "common/SettingsCatalogue.h"

namespace vd {

// Bytes of one packed RGB888 capture slot at the known capture sizes.
inline constexpr std::int64_t kSizeOf12MpxPhotos = 36578304;      // 4032 x 3024
inline constexpr std::int64_t kSizeOf4KPhotos = 24883200;         // 3840 x 2160
inline constexpr std::int64_t kSizeOf8MpxPhotos = 23970816;       // 3264 x 2448
inline constexpr std::int64_t kSizeOf7MpxPhotos = 21492480;       // 3088 x 2320
inline constexpr std::int64_t kSizeOfTrueDepthPhotos = 21455424;  // 3088 x 2316
inline constexpr std::int64_t kBytesPerMB = 1048576;
// A run makes no on-the-fly video with this much free memory (MB) or less.
inline constexpr std::int64_t kOnTheFlyVideoMinFreeMB = 299;
inline constexpr std::int32_t kSmallMemoryDeviceMB = 2900;  // below: a small-memory device

// Bytes of one capture slot at width x height: width x height x 3 for every
// size, with the RAW factor 2.5 at 4032 pixels on the photo-output path's RAW
// format. A non-positive size keeps `previous`.
std::int64_t bytesPerCapturedPhoto(std::int32_t width, std::int32_t height, bool photoOutputRaw,
                                   std::int64_t previous);

// Photos that fit in `freeBytes`, one photo's worth held back: q - 1, or 0.
std::int32_t photosThatFit(std::int64_t freeBytes, std::int64_t bytesPerPhoto);

// The storage guard. With at most kMaxFreeStorageMBRefused MB of free
// storage no run is armed (the end of a warm-up leaves the camera at the same
// figure); above it a run is limited to the photos whose files fit in the
// free space above kStorageReserveMB.
inline constexpr std::uint64_t kMaxFreeStorageMBRefused = 511;
inline constexpr std::uint64_t kStorageReserveMB = 512;

// An upper estimate of one photo file from the bytes of its capture slot:
// a quarter of the packed RGB bytes (6 bits a pixel, well above what JPEG
// and HEIC take at the run qualities) and the whole slot for RAW.
std::int64_t bytesPerPhotoFileEstimate(std::int64_t slotBytes, bool raw);

// Photos of `bytesPerPhotoFile` that fit in `freeStorageMB` above the
// reserve; 0 at or below the refusal figure or without a size.
std::int32_t photosThatFitInStorage(std::uint64_t freeStorageMB, std::int64_t bytesPerPhotoFile);

// The photo limit of a run and the warm-up threshold that goes with it.
struct PhotoLimit {
    std::int32_t userDefinedVizodCaptureLimit = 0;
    std::int32_t customPrimeThePumpThreshold = 0;
};
// The capture-limit row's items 0 to 2: 10, 20 and 30 photos, each with a
// threshold 5 above it. Item 2 is also where a camera set-up starts from and
// what the intelligent start-up resets to.
constexpr PhotoLimit captureLimitOfItem(std::int32_t item) {
    return {10 * item + 10, 10 * item + 15};
}
// The RAW DNG limit row of the "Alt. Camera" dialog, items 0 to 3: 5, 10, 15
// and 20 photos, each with a threshold 5 above it.
constexpr PhotoLimit rawCaptureLimitOfItem(std::int32_t item) {
    return {5 * item + 5, 5 * item + 10};
}

// One row of the large-limit table (setVizodCaptureRunLimitv2).
struct LargeLimit {
    std::int32_t userDefinedVizodCaptureLimit = 30;
    std::int32_t customPrimeThePumpThreshold = 35;
    std::int32_t segmentShown = 2;
    std::optional<std::int32_t> newCaptureLimitSegMode;  // when the table rewrites the setting's field
};
// mode: the capture-limit segment (3 to 5); resolutionMode: 0 8 Mpx, 1 4K, 2 12 Mpx.
LargeLimit largeLimitFor(std::int32_t mode, std::int64_t phyMemInMB, std::int32_t resolutionMode);

struct RunLimitInputs {
    bool keep = false;               // start from currentLimit instead of the free memory
    std::int32_t currentLimit = 0;   // maxVizodCaptureLimit
    std::int32_t photosThatFit = 0;  // numOfPhotosBasedUponAvailMem (fresh when keep is false)
    std::int32_t userDefinedVizodCaptureLimit = 30;
    std::int32_t captureLimitSegMode = static_cast<std::int32_t>(settings::kCaptureLimitSegMode.def);
    std::int32_t resolutionMode = 2;   // 7PlusVizodMode
    bool photoOutputPath = false;      // avCapturePhotoOutputEn
    std::int32_t photoOutputMode = 0;  // portRawMultiExpSegMode: 0 Port, 2 RAW DNG
    std::int32_t fileFormatMode = 0;   // jpegHeicRawProRawSegMode: 2 RAW
    bool dualCameraPortrait = false;   // iPhone7PlusDualCameraEn
    bool lastRunAborted = false;       // abortVizodCaptureRun_1
    std::int64_t phyMemInMB = 8192;
    // At arming: the free storage of the Documents volume (MB) and the
    // estimated size of one photo file; without a figure storage is not checked.
    std::optional<std::uint64_t> freeStorageMB;
    std::int64_t bytesPerPhotoFile = 0;
};

struct RunLimitResult {
    std::int32_t limit = 0;          // the new maxVizodCaptureLimit
    std::int32_t photosThatFit = 0;  // numOfPhotosBasedUponAvailMem afterwards (40 after an aborted run)
    std::optional<LargeLimit> largeLimit;  // applied when captureLimitSegMode is 3 or more
    std::optional<std::int32_t> photosThatFitInStorage;  // when the storage was checked
};
RunLimitResult computeRunLimit(const RunLimitInputs& in);

struct WarmUpInputs {
    std::int32_t limit = 30;
    bool smallMemoryDevice = false;
    bool intelligentCameraStartupEn = false;
    std::int32_t captureLimitSegMode = static_cast<std::int32_t>(settings::kCaptureLimitSegMode.def);
    bool fireworksModeEn = false;
    // Milliseconds since the run dates; nullopt when a date is not recorded.
    std::optional<double> msSinceLastGreatRun, msSincePreviousGreatRun;
    std::optional<double> msSinceLastGoodRun, msSincePreviousGoodRun;
};
// The warm-up time varDelay in milliseconds.
std::int32_t warmUpDelayMs(const WarmUpInputs& in);

// The frame-cycle window of benchmark mode for its segment (0: 26.67..40 ms,
// 1: 30..36.67 ms, 2: 31.67..35 ms); a cycle outside it is a timing outlier.
// nullopt for another segment.
struct CycleWindow {
    double lo, hi;
    bool contains(double ms) const { return ms >= lo && ms <= hi; }
};
inline std::optional<CycleWindow> benchmarkCycleWindow(std::int32_t benchmarkModeSegMode) {
    switch (benchmarkModeSegMode) {
        case 0:
            return CycleWindow{26.67, 40.0};
        case 1:
            return CycleWindow{30.0, 36.67};
        case 2:
            return CycleWindow{31.67, 35.0};
        default:
            return std::nullopt;
    }
}

}  // namespace vd
