// What the capture engine asks of its owner, the central controller: leaving
// the camera, the shutter, swipes, storage and orientation facts. The engine
// calls every method on the main thread. It names no widget: what the camera
// screen shows follows the state and events the engine publishes
// (CaptureRunState.h). RecordingCaptureHost is the tests' stand-in.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "capture/CaptureRunState.h"
#include "common/ModeCodes.h"
#include "platform/av/SampleBuffer.h"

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

class CaptureHost {
  public:
    virtual ~CaptureHost() = default;


    // Controller operations.
    virtual void cameraSwipeRight() = 0;  // leave the camera (exitTheCamera + updateUI 1)
    virtual void exitTheCamera(std::int32_t code) = 0;
    virtual void updateUI(UpdateUIMode mode) = 0;
    virtual void vizodCameraStartButtonAction() = 0;  // the shutter
    virtual void configSwipeGestureRecognizers(ViewIndex viewIndex) = 0;
    // Free flash storage in MB.
    virtual std::uint64_t checkFlashStorage() = 0;

    // Benchmark timing report (diagnostics).
    virtual void updateBenchmarkModeTimingInfo(std::int32_t kind, double cycleTimeMs) = 0;
    virtual void writeBenchmarkTimingReport(std::int32_t startButtonCntr) = 0;

    // Multi-view link.
    virtual MultiViewState multiViewState() const = 0;
    // Ends the multi-view live stream (mvcLiveStreamEn := NO) when the camera re-arms.
    virtual void clearMvcLiveStreamEn() {}
    // The back wide camera's 2x zoom ("Wide 2x").
    virtual void configBackWide2xMode() {}
    // The live-preview step of a slave for one camera frame; true ends the frame handler's call.
    virtual bool livePreviewStep(const platform::av::SampleBufferRef& frame) = 0;

    // The interface orientation of the application's first window (getInterfaceOrientation):
    // 1 portrait, 2 upside down, 3 landscape right, 4 landscape left, 0 unknown.
    virtual std::int64_t getInterfaceOrientation() { return 1; }
    // The audio session's current output volume (the volume-button shutter).
    virtual float audioSessionOutputVolume() { return 0.5f; }
};

// Records every call as one line ("cameraUi configCameraUiEnableButton",
// "indicator primeThePumpIndicatorView green", ...). Thread-safe.
class RecordingCaptureHost : public CaptureHost {
  public:
    void cameraSwipeRight() override;
    void exitTheCamera(std::int32_t code) override;
    void updateUI(UpdateUIMode mode) override;
    void vizodCameraStartButtonAction() override;
    void configSwipeGestureRecognizers(ViewIndex viewIndex) override;
    std::uint64_t checkFlashStorage() override;
    void updateBenchmarkModeTimingInfo(std::int32_t kind, double cycleTimeMs) override;
    void writeBenchmarkTimingReport(std::int32_t startButtonCntr) override;
    MultiViewState multiViewState() const override;
    bool livePreviewStep(const platform::av::SampleBufferRef& frame) override;
    std::int64_t getInterfaceOrientation() override;
    float audioSessionOutputVolume() override;

    // Settings of the stand-in.
    void setInterfaceOrientation(std::int64_t o);
    void setOutputVolume(float v);
    // What the controller does on cameraSwipeRight besides recording it (leaving the camera).
    void setCameraSwipeRightAction(std::function<void()> action);
    void setFreeFlashMB(std::uint64_t mb);
    void setMultiViewState(const MultiViewState& s);

    // Adds a line of the test's own (the engine's events, in order with the calls).
    void note(std::string line) { add(std::move(line)); }
    std::vector<std::string> calls() const;
    bool contains(const std::string& line) const;
    int count(const std::string& line) const;
    // Index of the first line equal to `line` at or after `from`, or -1.
    int indexOf(const std::string& line, int from = 0) const;
    void clear();

  private:
    void add(std::string line);
    mutable std::mutex mu_;
    std::vector<std::string> calls_;
    std::uint64_t freeFlashMB_ = 100000;
    MultiViewState mvc_;
    std::int64_t orientation_ = 1;
    float volume_ = 0.5f;
    std::function<void()> swipeRightAction_;
};

}  // namespace vd
