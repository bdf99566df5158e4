// What the capture engine asks of its owner, the central controller: leaving
// the camera, the shutter, swipes, storage and orientation facts. The engine
// calls every method on the main thread. It names no widget: what the camera
// screen shows follows the state and events the engine publishes
// (CaptureRunState.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "capture/BenchmarkLine.h"
#include "capture/CaptureRunState.h"
#include "common/ModeCodes.h"
#include "platform/av/SampleBuffer.h"
#include "platform/foundation/Device.h"

namespace vd {

// The multi-view link's state that the engine reads.
struct MultiViewState {
    bool mvcMasterEn = false;
    bool mvcSlaveEn = false;
    bool mvcNetworkingSwitchEn = false;
    bool mvcLiveStreamEn = false;
    std::int32_t mvcLiveStreamWidth = 0;
    std::int32_t mvcLiveStreamHeight = 0;
    float mvcScaleDownFactorSliderValue = 2.0f;  // 0 reads as 2
    bool mvcCCReady = false;
};

// The desktop viewer's photo streaming, called by the post-capture worker
// (its own thread) in photo order; every call returns within a bounded wait.
// The most photos of a run that stream: the viewer packets' photo ids run 1 to 62.
inline constexpr std::int32_t kMaxStreamedPhotos = 62;
enum class PhotoStreamFormat {
    jpeg,  // the set's JPEG files
    heic,  // the set's HEIC files
    rgb,   // the capture slots' packed RGB888 pixels, unchanged
    bgra,  // the same pixels, rendered as 32-bit BGRA by the port
};
class PhotoStreamPort {
  public:
    virtual ~PhotoStreamPort() = default;
    // Before the run is encoded: what its photos stream as, or nothing. A run
    // streaming JPEG or a slot format is encoded as JPEG, one streaming HEIC as HEIC.
    virtual std::optional<PhotoStreamFormat> photoStreamRun(bool heicSupported) = 0;
    // The run's header-only packet; false when nothing streams.
    virtual bool beginPhotoStream(PhotoStreamFormat format, std::int32_t photoCount) = 0;
    // Photo n: its file's bytes, or its slot's RGB888 pixels for the slot
    // formats; false once no more photos of the run stream.
    virtual bool streamPhoto(std::int32_t n, std::vector<std::uint8_t> bytes) = 0;
};

class CaptureHost {
  public:
    virtual ~CaptureHost() = default;


    // Controller operations.
    // Leaves the camera as its swipe to the right does (exitTheCamera + updateUI 1).
    virtual void leaveTheCamera() = 0;
    virtual void exitTheCamera(std::int32_t code) = 0;
    virtual void updateUI(UpdateUIMode mode) = 0;
    virtual void vizodCameraStartButtonAction() = 0;  // the shutter
    // The shutter delay of a follow-on run of a back-to-back series: true when
    // the run is armed later (the torch counts the delay down and the delay's
    // timer calls triggerDelayedCapture), false when it is armed at once (no
    // delay indicator, or no torch).
    virtual bool shutterDelayStep() { return false; }
    // The camera's swipes and the camera view's taps are put on.
    virtual void configCameraSwipes() = 0;
    // Free flash storage in MB.
    virtual std::uint64_t checkFlashStorage() = 0;
    // Bytes the process may still allocate (`getBytesOfFreeMemory:` 0): the
    // memory status update runs first, so a new peak of the resident size is
    // stored (and logged in benchmark mode). Any thread.
    virtual std::uint64_t getBytesOfFreeMemory() { return platform::SystemMemory::availableBytes(); }

    // Benchmark timing report (diagnostics).
    // A frame outside the tolerance window, on the frame queue.
    virtual void logBenchmarkTimingLine(const BenchmarkLineFields& line) = 0;
    // The re-arm after a run in benchmark mode: the report of run `startButtonCntr` is written.
    virtual void writeBenchmarkTimingReport(std::int32_t startButtonCntr, std::int32_t imageCaptureWidth) = 0;
    // The camera's set-up, or a re-arm outside benchmark mode: the next line starts a new report.
    virtual void resetBenchmarkTimingReport() = 0;

    // Multi-view link.
    virtual MultiViewState multiViewState() const = 0;
    // Ends the multi-view live stream (mvcLiveStreamEn := NO) when the camera re-arms.
    virtual void clearMvcLiveStreamEn() {}
    // The back wide camera's 2x zoom ("Wide 2x").
    virtual void configBackWide2xMode() {}
    // The live-preview step of a slave for one camera frame; true ends the frame handler's call.
    virtual bool livePreviewStep(const platform::av::SampleBufferRef& frame) = 0;
    // The desktop viewer's photo streaming, or nothing.
    virtual PhotoStreamPort* photoStreamPort() { return nullptr; }

    // The interface orientation of the application's first window (getInterfaceOrientation):
    // 1 portrait, 2 upside down, 3 landscape right, 4 landscape left, 0 unknown.
    virtual std::int64_t getInterfaceOrientation() { return 1; }
    // The audio session's current output volume (the volume-button shutter).
    virtual float audioSessionOutputVolume() { return 0.5f; }
};

}  // namespace vd
