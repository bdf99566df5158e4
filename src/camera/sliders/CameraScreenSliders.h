// The camera sliders as the camera screen holds them: the screen's side of
// their host, and the sliders.
#pragma once

#include <memory>

#include "camera/sliders/CameraSliders.h"

namespace vd {

class CameraScreen;

class CameraScreenSliders : public CameraSlidersHost {
  public:
    CameraScreenSliders(CameraScreen& screen, Settings settings);
    CameraSliders& sliders() { return sliders_; }

    platform::ui::ViewPtr cameraView() override;
    std::shared_ptr<platform::av::CaptureDevice> captureDevice() override;
    SliderLayout sliderLayout() const override;
    bool photoOutputPath() const override;
    bool proResMatchEn() const override;
    bool tapsAreOffered() const override;
    bool mvcMasterEn() const override;
    void restartIdleClock() override;
    void removeImageStabilizationLabel() override;
    void removePassingOverlays() override;
    void presentFailSafeCountdown() override;
    void configCameraUiEnableButton() override;

  private:
    CameraScreen& screen_;
    CameraSliders sliders_;
};

}  // namespace vd
