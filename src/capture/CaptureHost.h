// What the capture engine needs from its owner (the central controller) and
// from the camera screen. The engine calls every method on the main thread.
// RecordingCaptureHost is the stand-in used until the camera screen exists,
// and by the tests.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/ModeCodes.h"
#include "platform/av/SampleBuffer.h"

namespace vd {

// Camera-screen and controller calls without arguments, by their names.
#define VD_CAMERA_UI_CALLS(X)                                                                               \
    X(releaseVideoMakerFilterArrays)                                                                        \
    X(pickCustomWatermark)                                                                                  \
    X(cleanupAllTheNonCameraObjects)                                                                        \
    X(removeFreeMemLabel)                                                                                   \
    X(removeVizodPhotosStatusView)                                                                          \
    X(releaseSetStoreListings) X(configCameraGestureRecognizers) X(prepareForCamera) X(                     \
        configCameraBackingImageView) X(configRemoteCameraShutter) X(configMic)                             \
        X(configCameraUserInterfaceControls) X(configTopShotCountdownPV) X(addTopShotCountdownPV) X(        \
            removeTopShotCountdownPV) X(configBackWide2xMode) X(configPrimeThePumpIndicatorView)            \
            X(configDramAvailabilityStatusLabel) X(updateDramAvailabilityStatusLabel) X(                    \
                addSingleTapAndDoubleTapRecognizers) X(addCameraSwipeRecognizers)                           \
                X(configAppleBugMonitorIndicatorView) X(removeAppleBugMonitorIndicatorView) X(              \
                    configCameraPrepPV2) X(removeCameraPrepPV2) X(addImageStabilizationLabelToTheCameraUI)  \
                    X(removeCameraPrepCancelButton) X(makeShutterAngleChangesIfNecessary) X(                \
                        addVizodCameraStartButton) X(configCameraUiEnableButton) X(configCameraMvcButton)   \
                        X(updateWhiteBalanceTempSlider) X(updateWhiteBalanceTintSlider) X(                  \
                            removeCameraSlidersSeg) X(addAudioIndicatorsToCameraUI)                         \
                            X(removeVizodCameraAbortButton) X(configVizodCameraStartButton) X(              \
                                configCustomWatermarkButton) X(configVizodCameraAbortButton)                \
                                X(configVizodCaptureProgressView) X(cleanupCpuBenchmarkTestRunObjects) X(   \
                                    cleanupRawDngDataObjects) X(releaseBenchmarkTimingReport)               \
                                    X(altCameraModePtpKickoffTimer) X(                                      \
                                        monitorForAppleCameraFrameworkBugTimer) X(removeIsoButton)          \
                                        X(configVizodPhotosStatusView) X(removeVizodPhotosStatusLabel) X(   \
                                            removeWriteOpsView) X(removeVizodCameraStartButton)             \
                                            X(removeCameraWysiwygButton) X(removeCameraHomeButton) X(       \
                                                removeTheCameraSliders) X(removeMultiViewCaptureView)       \
                                                X(removeHomeGestureRecognizers) X(                          \
                                                    removePrimeThePumpIndicatorView) X(removeLcdSliders)    \
                                                    X(beginStartButtonLongPress) X(                         \
                                                        sendNetworkFrameworkCancelCode)                     \
                                                        X(invalidateCameraSliderTimers) X(                  \
                                                            configImageButtonsStructure)                    \
                                                            X(removeCameraBackingIV) X(                     \
                                                                removeCameraScreenControls)                 \
                                                                X(removeCapturePreviewLayer) X(             \
                                                                    removeSingleTapAndDoubleTapRecognizers) \
                                                                    X(removeCameraSlidersAndLabels)         \
                                                                        X(releaseSessionObjects)

enum class CameraUi {
#define VD_ENUM_ITEM(n) n,
    VD_CAMERA_UI_CALLS(VD_ENUM_ITEM)
#undef VD_ENUM_ITEM
};
const char* cameraUiName(CameraUi c);

enum class Indicator { appleBugMonIndicatorView, primeThePumpIndicatorView, adjustingFocusIndicatorView };
enum class IndicatorColor { clear, blue, yellow, green, red, white, customColorDarkModeLighter };
enum class Label {
    numOfPhotosIndicatorLabel,
    exposureDurationLabel,
    isoLabel,
    exposureTimeLabel,
    vizodPhotosStatusLabel
};
enum class ProgressView { cameraPrepPV2, topShotCountdownPV, captureOpsPV, postOpsPV, writeOpsPV };
const char* indicatorName(Indicator i);
const char* indicatorColorName(IndicatorColor c);
const char* labelName(Label l);
const char* progressViewName(ProgressView p);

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

    virtual void cameraUi(CameraUi call) = 0;
    virtual void setIndicatorColor(Indicator view, IndicatorColor color) = 0;
    virtual void setLabel(Label label, const std::string& text, IndicatorColor color) = 0;
    virtual void setProgress(ProgressView view, float progress) = 0;
    // The capture-limit segment shows this index.
    virtual void setCaptureLimitSegmentIndex(std::int32_t index) = 0;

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
    // The live-preview step of a slave for one camera frame; true ends the frame handler's call.
    virtual bool livePreviewStep(const platform::av::SampleBufferRef& frame) = 0;

    // The interface orientation of the application's first window (getInterfaceOrientation):
    // 1 portrait, 2 upside down, 3 landscape right, 4 landscape left, 0 unknown.
    virtual std::int64_t getInterfaceOrientation() { return 1; }
    // The audio session's current output volume (the volume-button shutter).
    virtual float audioSessionOutputVolume() { return 0.5f; }
    // A photo of the run got no file: the camera screen's failure indicator.
    virtual void photoWriteFailed(std::int32_t /*photoNumber*/) {}
};

// Records every call as one line ("cameraUi configCameraUiEnableButton",
// "indicator primeThePumpIndicatorView green", ...). Thread-safe.
class RecordingCaptureHost : public CaptureHost {
  public:
    void cameraUi(CameraUi call) override;
    void setIndicatorColor(Indicator view, IndicatorColor color) override;
    void setLabel(Label label, const std::string& text, IndicatorColor color) override;
    void setProgress(ProgressView view, float progress) override;
    void setCaptureLimitSegmentIndex(std::int32_t index) override;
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
    void photoWriteFailed(std::int32_t photoNumber) override;

    // Settings of the stand-in.
    void setInterfaceOrientation(std::int64_t o);
    void setOutputVolume(float v);
    // What the controller does on cameraSwipeRight besides recording it (leaving the camera).
    void setCameraSwipeRightAction(std::function<void()> action);
    void setFreeFlashMB(std::uint64_t mb);
    void setMultiViewState(const MultiViewState& s);
    void setRecordProgress(bool on);  // progress and per-frame label lines are many; off by default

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
    bool recordProgress_ = false;
    std::int64_t orientation_ = 1;
    float volume_ = 0.5f;
    std::function<void()> swipeRightAction_;
};

}  // namespace vd
