// What writing one run needs, made on the frame queue when the run ends and
// handed to the post-capture worker: the run's photos (its slots, moved out of
// the engine without copying a pixel), the choices and frame geometry the run
// was taken with, its counters, and where its set goes. The worker writes the
// set from this value alone and reports back through the engine's published
// state and events; the main thread reaches the run only through the flags of
// its photos (the abort, the memory warning).
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>

#include "capture/CaptureSlots.h"
#include "capture/post/Watermarks.h"
#include "platform/foundation/Value.h"

namespace vd {

// A run's slots and what their writing shares between threads: the abort and
// the memory warning (set from the main thread while the set is written), the
// photos on disk and those that got no file with the first one's reason.
struct RunPhotos {
    mutable std::mutex slotsMutex;
    CaptureSlots slots;  // slotsMutex
    std::atomic<bool> abortVizodCaptureRun{false};
    // Later photos of the run get no watermark.
    std::atomic<bool> didReceiveMemoryWarningDuringProcessCapturedPhotos{false};
    // The run's photos and its held photos; the writing's end sets both to 0.
    std::atomic<std::int32_t> captureCntr{0};
    std::atomic<std::int32_t> longPressCaptureCntr{0};
    std::atomic<std::int32_t> numWritten{0};  // photos on disk under their names
    std::atomic<std::int32_t> numWriteFailed{0};
    mutable std::mutex writeFailureMutex;
    std::string writeFailureReason;  // writeFailureMutex
};

struct RunJob {
    // Where the set goes: its directory (empty for a lossless run, which draws
    // its number at its first photo) and number.
    std::filesystem::path setDir;
    std::int32_t setNumber = 0;
    std::int64_t generation = 0;  // the camera session that armed the run; only it is re-armed

    RunPhotos photos;

    // ---- counters at the run's end ----
    std::int32_t captureCntr = 0;
    std::int32_t rawCaptureCntr = 0;  // RAW photos of the photo-output path's run
    std::int32_t maxVizodCaptureLimit = 0;
    std::int32_t lostCameraFrames = 0;  // between the run's photos
    std::int32_t intCameraCaptureShiftCntr = 0;
    std::int32_t extCameraCaptureShiftCntr = 0;
    std::int32_t startButtonCntr = 0;

    // ---- the choices the run was taken with ----
    bool singleTapShutterEn = true;
    std::int32_t numOfCameraBackToBackCaptureRuns = 0;
    bool wideColorEn = false;
    bool userEnablesHeicPhotoCapture = false;
    std::int32_t onTheFlyVideoMakerSegMode = 0;
    bool topShotEn = false;
    bool avCapturePhotoOutputEn = false;
    std::int32_t portRawMultiExpSegMode = 0;
    std::int32_t jpegHeicRawProRawSegMode = 0;
    std::int32_t srgbP3d65HlgApplelogSegMode = 0;
    std::int32_t wideTeleNoneFrontCameraMode = 0;
    std::int32_t vizodCaptureOrientation = 0;
    bool intelligentCameraStartupEn = false;  // the run is the first of an intelligent start-up
    bool customWatermarkEn = false;
    WatermarkFiles watermarkFiles;  // found at the camera set-up; read when customWatermarkEn

    // ---- the frames' geometry and the run's profile ----
    std::int32_t imageCaptureWidth = 0;
    std::int32_t imageCaptureHeight = 0;
    std::int32_t captureFrameWidth = 0;  // as delivered; 0 before the first converted frame
    std::int32_t captureFrameHeight = 0;
    std::int64_t sizeOfYpCbCrPhotos = 0;
    platform::Data iccProfile;  // taken at the run's first photo

    // ---- decided by the worker ----
    bool craftHevcVideo = false;  // the set gets its on-the-fly video
};

}  // namespace vd
