/*
 * Shows one alert at a time and remembers it in alert_, together with an optional follow-up for
 * its button. A new alert first takes down the old one and drops its follow-up, so setAfterDismiss
 * has to be called after present, not before.
 */
#include "app/NotAvailableAlert.h"

#include "platform/foundation/Log.h"
#include "platform/ui/ViewController.h"

namespace vd {
namespace ui = platform::ui;

NotAvailableAlert::NotAvailableAlert(std::weak_ptr<ui::ViewController> presenter)
    : presenter_(std::move(presenter)) {}

NotAvailableAlert::~NotAvailableAlert() = default;

std::string NotAvailableAlert::message(const std::string& feature) {
    return "\n" + feature + " is not available in this build";
}

void NotAvailableAlert::present(const std::string& feature) {
    VD_LOG(platform::log::kLogApp, Warning, "%s is not available in this build", feature.c_str());
    // The presenter is held weakly; once it is gone, the request is still logged but an alert
    // already held stays untouched.
    auto presenter = presenter_.lock();
    if (!presenter) return;
    dismiss();
    afterDismiss_ = nullptr;
    auto alert = ui::AlertController::alertControllerWithTitle("", message(feature),
                                                               ui::AlertControllerStyle::Alert);
    // The action captures a weak pointer because a shared one would let the alert own itself
    // through its own action.
    std::weak_ptr<ui::AlertController> shown = alert;
    alert->addAction(ui::AlertAction::actionWithTitle("Dismiss", ui::AlertActionStyle::Cancel,
                                                      [this, shown](ui::AlertAction&) {
                                                          // A tap arriving from an alert that has since been
                                                          // replaced must not close its successor.
                                                          if (shown.lock() != alert_) return;
                                                          dismiss();
                                                          // The follow-up runs from a local variable, so it
                                                          // may call present or setAfterDismiss itself.
                                                          if (auto after = std::move(afterDismiss_)) after();
                                                      }));
    alert_ = alert;
    presenter->presentViewController(alert, false);
}

void NotAvailableAlert::dismiss() {
    auto alert = std::move(alert_);
    alert_.reset();
    if (alert) alert->dismissViewControllerAnimated(false);
}

}  // namespace vd
