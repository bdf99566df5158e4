// The shell's alert "<Feature> is not available in this build", with
// "Dismiss", for a way into something this build does not offer (a menu entry
// without a function, a developer tool not built); logged as well.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace platform::ui {
class AlertController;
class ViewController;
}  // namespace platform::ui

namespace vd {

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

}  // namespace vd
