// The subsystems that are not built yet. Each answers the shell as that
// subsystem would with nothing under way (no video maker running, no manager
// open), and a way into it shows the shell's one alert, "<Feature> is not
// available in this build", with "Dismiss".
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/Services.h"

namespace platform::ui {
class AlertController;
class ViewController;
}  // namespace platform::ui

namespace vd {

// The shell's alert that a feature is not available; logged as well.
class NotAvailableAlert {
  public:
    explicit NotAvailableAlert(std::weak_ptr<platform::ui::ViewController> presenter);
    ~NotAvailableAlert();
    // `feature` starts with a capital ("The main menu"). A second one replaces the first.
    void present(const std::string& feature);
    // What the alert on screen does after its "Dismiss" (a menu's screen
    // gives the home screen its toolbar back); cleared by the next alert.
    void setAfterDismiss(std::function<void()> f) { afterDismiss_ = std::move(f); }
    void dismiss();
    // The alert on screen; nullptr when none.
    const std::shared_ptr<platform::ui::AlertController>& alert() const { return alert_; }
    static std::string message(const std::string& feature);

  private:
    std::weak_ptr<platform::ui::ViewController> presenter_;
    std::shared_ptr<platform::ui::AlertController> alert_;
    std::function<void()> afterDismiss_;
};

class UnbuiltVideoMaker : public VideoMakerServices {
  public:
    explicit UnbuiltVideoMaker(std::shared_ptr<NotAvailableAlert> alert) : alert_(std::move(alert)) {}
    bool videoMakerIsActive() const override { return false; }
    void setVideoMakerExitEarly() override {}
    void cleanupVizodVideoMaker(std::int32_t) override {}
    void removeVideoMakerBackingView() override {}
    void vizodVideoMakerButtonAction() override { alert_->present("The video maker"); }
    void presentThumbnailMakerAC(int) override { alert_->present("The thumbnail maker"); }

  private:
    std::shared_ptr<NotAvailableAlert> alert_;
};

class UnbuiltMenu : public MenuServices {
  public:
    explicit UnbuiltMenu(std::shared_ptr<NotAvailableAlert> alert) : alert_(std::move(alert)) {}
    std::optional<double> userOkTimestamp() const override { return std::nullopt; }
    void cleanupInAppSettingsDialog() override {}
    void menuButtonAction() override { alert_->present("The main menu"); }

  private:
    std::shared_ptr<NotAvailableAlert> alert_;
};

// The benchmark report is not written.
class UnbuiltDiagnostics : public DiagnosticsServices {
  public:
    void updateBenchmarkModeTimingInfo(std::int32_t, double) override {}
};

class UnbuiltManagers : public ManagerServices {
  public:
    explicit UnbuiltManagers(std::shared_ptr<NotAvailableAlert> alert) : alert_(std::move(alert)) {}
    void presentManageRawDngAC() override { alert_->present("The RAW DNG manager"); }
    void presentManageRgbPhotosAC() override { alert_->present("The lossless photo manager"); }
    bool rawDngManagerIsOpen() const override { return false; }
    void transitionBackToHomeFromRawDngManager() override {}

  private:
    std::shared_ptr<NotAvailableAlert> alert_;
};

class UnbuiltMultiView : public MultiViewServices {
  public:
    explicit UnbuiltMultiView(std::shared_ptr<NotAvailableAlert> alert) : alert_(std::move(alert)) {}
    bool multiViewCaptureViewIsPresented() const override { return false; }
    void clearForTransition() override {}
    void configMultiViewControllerView(std::int32_t) override { alert_->present("Multi-view capture"); }

  private:
    std::shared_ptr<NotAvailableAlert> alert_;
};


}  // namespace vd
