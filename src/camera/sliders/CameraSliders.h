// The camera sliders: a single tap on the camera view brings up the six-item
// sliders segment and the vertical sliders of the chosen group (zoom and
// exposure bias; exposure duration and ISO; white-balance temperature and
// tint; focus), which drive the capture device; a double tap returns the
// current group to the device's automatic modes. The sliders hide 3.0 s after
// the last touch. The custom-exposure operation also serves the shutter-angle
// rule and "+ISO". Main thread, except frameArrived (the frame queue).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "camera/screen/CameraScreenHost.h"
#include "camera/sliders/SliderRules.h"
#include "common/SettingsCatalogue.h"
#include "platform/av/CaptureDevice.h"
#include "platform/dispatch/Context.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Gesture.h"

namespace vd {

struct SliderLayout {
    double width = 0, height = 0;  // the root view, points
    std::int64_t orientation = 1;  // 1 portrait, 2 upside down, 3 and 4 landscape
    int screenMaxLength = 0;
    double screenScale = 3.0;
    bool iPhone6P = false;
    double wysiwygButtonCenterX = 0, homeButtonCenterX = 0;
    bool portrait() const { return orientation == 1 || orientation == 2; }
};

// What the sliders take from the camera screen.
class CameraSlidersHost {
  public:
    virtual ~CameraSlidersHost() = default;
    virtual platform::ui::ViewPtr cameraView() = 0;  // containerView2
    virtual std::shared_ptr<platform::av::CaptureDevice> captureDevice() = 0;
    virtual SliderLayout sliderLayout() const = 0;
    virtual bool photoOutputPath() const = 0;  // avCapturePhotoOutputEn
    virtual bool proResMatchEn() const = 0;
    // The camera screen is on and no run is armed: the taps are offered.
    virtual bool tapsAreOffered() const = 0;
    virtual bool multiViewCaptureViewIsPresented() const { return false; }
    virtual bool mvcMasterEn() const = 0;
    virtual void restartIdleClock() = 0;
    virtual void removeImageStabilizationLabel() = 0;
    virtual void removeMvcButton() {}
    // The audio indicator labels, the watermark button and the idle fail-safe's bar.
    virtual void removePassingOverlays() = 0;
    // "D": the idle fail-safe's countdown bar is shown.
    virtual void presentFailSafeCountdown() = 0;
    virtual void configCameraUiEnableButton() = 0;
};

class CameraSliders {
  public:
    CameraSliders(CameraSlidersHost& host, Settings settings);
    ~CameraSliders();
    CameraSliders(const CameraSliders&) = delete;
    CameraSliders& operator=(const CameraSliders&) = delete;

    // Camera set-up: clears the presented and locked flags (the taps come with the camera's swipes).
    void cameraSetUp();
    // The taps on the camera view, attached whenever the camera's swipes are.
    void configCameraGestureRecognizers();
    void removeCameraGestureRecognizers();
    // The shutter: the sliders and the segment go, and no tap is taken during the run.
    void removeForRun();
    // Leaving the camera: sliders, segment, taps and timers go.
    void leaveTheCamera();
    void singleTapDetected(platform::ui::GestureRecognizer& g);
    void doubleTapDetected(platform::ui::GestureRecognizer& g);

    void configCameraSlidersSegment();
    void cameraSlidersSegmentAction();
    void removeCameraSlidersSegment();

    void configZoomSlider();
    void configExposureBiasSlider();
    void configExposureDurationSlider();
    void configExposureIsoSlider();
    void configWhiteBalanceTempSlider();
    void configWhiteBalanceTintSlider();
    void configFocusSlider();
    void removeTheCameraSliders();
    void updateWhiteBalanceTempSlider();
    void updateWhiteBalanceTintSlider();
    void updateWhiteBalance();
    void resetTheCameraSliders(std::int32_t group);
    // Modes 3 (duration slider), 4 (ISO slider), 5 (shutter angle), 6 ("+ISO").
    void setCustomExposureDuration(std::int32_t mode);
    // Automatic focus (0) or exposure (1), as the engine's setCameraFocusAndExposure: does.
    void setCameraFocusAndExposure(std::int32_t what);

    // ---- shutter angle, "+ISO" and the exposure-time indicator
    // The rule: A = trunc(cameraShutterAngle); 0 returns a custom exposure to automatic,
    // 2, 4 and 8 fix the duration at 1 / trunc(maxFrameRate x A) s when the format can.
    void makeShutterAngleChangesIfNecessary(float cameraShutterAngle);
    // The end of a warm-up that shows the start button: the rule, when A > 0 or the
    // exposure is custom.
    void cameraReady(float cameraShutterAngle);
    void configPlusIsoButton();
    void plusIsoButtonAction();
    void updateIso();
    void configExposureDurationIndicator();
    std::shared_ptr<platform::ui::Button> plusIsoButton;
    std::shared_ptr<platform::ui::Label> exposureDurationLabel;

    // The frame queue: the ISO and exposure time of the newest frame; while the sliders
    // are shown, queues the white-balance sliders' refresh.
    void frameArrived(float iso, double exposureSeconds);

    // ---- state
    std::int32_t cameraSlidersSegMode = 0;
    bool cameraSlidersHaveBeenPresented = false;
    std::atomic<bool> cameraSlidersArePresented{false};
    std::atomic<bool> whiteBalanceTempIsLocked{false}, whiteBalanceTintIsLocked{false};
    float whiteBalanceTemp = 5000, whiteBalanceTint = 0;
    float zoomSliderValue = 1, exposureTargetBias = 0, focusSliderValue = 0.5f;
    std::int32_t customExposureDurationTimescale = 60;  // the duration is 1 / timescale s
    float customExposureIso = 100;
    bool exposureDurationWasUpdatedDueToTheCameraShutterAngleSetting = false;
    std::atomic<float> isoSpeedRatingsInt{0};
    std::atomic<double> exposureTimeFloat{0};

    std::shared_ptr<platform::ui::TapGestureRecognizer> singleTapGR, doubleTapGR;
    std::shared_ptr<platform::ui::SegmentedControl> cameraSlidersSeg;
    std::shared_ptr<platform::ui::Slider> zoomSlider, exposureBiasSlider, exposureDurationSlider,
        exposureIsoSlider, whiteBalanceTempSlider, whiteBalanceTintSlider, focusSlider;
    std::shared_ptr<platform::ui::Label> zoomLabel, exposureBiasLabel, exposureDurationSliderLabel,
        exposureIsoSliderLabel, whiteBalanceTempLabel, whiteBalanceTintLabel, focusSliderLabel,
        whiteBalanceTempLabel2, whiteBalanceTintLabel2;
    bool timersArmed() const { return cameraSlidersTimer_.isValid(); }

  private:
    enum class Column { left, right };
    std::shared_ptr<platform::ui::Slider> buildSlider(Column col, float min, float max, float value,
                                                      const char* name, const char* action,
                                                      std::shared_ptr<platform::ui::Label>& nameLabel,
                                                      std::shared_ptr<platform::ui::Label>* valueLabel,
                                                      void (CameraSliders::*onChange)(platform::ui::Slider&));
    void buildGroup(std::int32_t group);
    void rearmTimers();
    template <class F> bool withLockedDevice(F&& f);
    void zoomSliderAction(platform::ui::Slider& s);
    void exposureBiasSliderAction(platform::ui::Slider& s);
    void exposureDurationSliderAction(platform::ui::Slider& s);
    void exposureIsoSliderAction(platform::ui::Slider& s);
    void whiteBalanceTempSliderAction(platform::ui::Slider& s);
    void whiteBalanceTintSliderAction(platform::ui::Slider& s);
    void focusSliderAction(platform::ui::Slider& s);
    void readWhiteBalance(bool temperature);

    CameraSlidersHost& host_;
    Settings settings_;
    platform::dispatch::Timer cameraSlidersTimer_, cameraGridButtonTimer_;
    // Each "+ISO" tap gets its own 0.2 s metering timer.
    std::vector<std::unique_ptr<platform::dispatch::Timer>> plusIsoTimers_;
    std::atomic<bool> indicatorQueued_{false};
    platform::dispatch::Context context_;
    std::atomic<bool> refreshQueued_{false};
};

}  // namespace vd
