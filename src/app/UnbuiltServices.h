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
#include <vector>

#include "app/Services.h"

namespace platform::ui {
class AlertController;
class View;
class ViewController;
}  // namespace platform::ui

namespace vd {

// The shell's alert that a feature is not available; logged as well.
class NotAvailableAlert {
  public:
    explicit NotAvailableAlert(std::weak_ptr<platform::ui::ViewController> presenter);
    ~NotAvailableAlert();
    // `feature` starts with a capital ("The main menu"). A second one replaces the first.
    // `extra` are entries offered before "Dismiss" (the alert is dismissed first).
    struct Entry {
        std::string title;
        std::function<void()> action;
    };
    void present(const std::string& feature, const std::vector<Entry>& extra = {});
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

// The main menu is not built: its button says so and offers the one entry
// that leads somewhere, "In App Settings", which opens a stand-in of the
// in-app settings dialog holding the rows built so far ("AirDrop with ZLTX",
// from `addRows`). The dialog's "Dismiss" only closes it.
class UnbuiltMenu : public MenuServices {
  public:
    using AddRows = std::function<void(platform::ui::View& dialogView, double referenceWidth)>;
    UnbuiltMenu(std::shared_ptr<NotAvailableAlert> alert, std::weak_ptr<platform::ui::ViewController> presenter = {},
                AddRows addRows = {})
        : alert_(std::move(alert)), presenter_(std::move(presenter)), addRows_(std::move(addRows)) {}
    std::optional<double> userOkTimestamp() const override { return std::nullopt; }
    void cleanupInAppSettingsDialog() override;
    void menuButtonAction() override;
    void presentInAppSettingsDialog();
    // The dialog while it is on screen.
    const std::shared_ptr<platform::ui::AlertController>& inAppSettingsAC() const { return inAppSettingsAC_; }

  private:
    std::shared_ptr<NotAvailableAlert> alert_;
    std::weak_ptr<platform::ui::ViewController> presenter_;
    AddRows addRows_;
    std::shared_ptr<platform::ui::AlertController> inAppSettingsAC_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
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
