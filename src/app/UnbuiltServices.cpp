/*
 * Shows the alert for features that cannot be opened, and the small settings dialog reached from
 * it. The menu button presents the shared alert with one extra entry; choosing that dismisses the
 * alert first and then opens the dialog, whose rows come from a callback. Both classes hold their
 * presenter weakly and show nothing once it is gone. Button handlers compare their own alert with
 * the current one, so a button of a replaced alert does not act on its successor.
 */
#include "app/UnbuiltServices.h"

#include "platform/foundation/Files.h"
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

void NotAvailableAlert::present(const std::string& feature, const std::vector<Entry>& extra) {
    VD_LOG(platform::log::kLogApp, Warning, "%s is not available in this build", feature.c_str());
    auto presenter = presenter_.lock();
    if (!presenter) return;
    dismiss();
    // Cleared here, so a caller must set its after-dismiss step after present(), not before.
    afterDismiss_ = nullptr;
    auto alert = ui::AlertController::alertControllerWithTitle("", message(feature),
                                                               ui::AlertControllerStyle::Alert);
    // The handlers are owned by the alert; a strong pointer in them would form a cycle and keep it
    // alive.
    std::weak_ptr<ui::AlertController> shown = alert;
    for (const Entry& e : extra)
        alert->addAction(ui::AlertAction::actionWithTitle(e.title, ui::AlertActionStyle::Default,
                                                          [this, shown, action = e.action](ui::AlertAction&) {
                                                              if (shown.lock() != alert_) return;
                                                              // Dismissing first leaves the presenter free for
                                                              // whatever the action presents. The after-dismiss
                                                              // step is not run on this path.
                                                              dismiss();
                                                              if (action) action();
                                                          }));
    alert->addAction(ui::AlertAction::actionWithTitle("Dismiss", ui::AlertActionStyle::Cancel,
                                                      [this, shown](ui::AlertAction&) {
                                                          if (shown.lock() != alert_) return;
                                                          dismiss();
                                                          // Moved into a local before the call, so the step
                                                          // may itself call present(), which resets
                                                          // afterDismiss_, without destroying the function
                                                          // that is running.
                                                          if (auto after = std::move(afterDismiss_)) after();
                                                      }));
    alert_ = alert;
    presenter->presentViewController(alert, false);
}

void NotAvailableAlert::dismiss() {
    // The member is emptied before the dismissal, so code running during it already finds no
    // current alert.
    auto alert = std::move(alert_);
    alert_.reset();
    if (alert) alert->dismissViewControllerAnimated(false);
}

// ---------------------------------------------------------------- the main menu

void UnbuiltMenu::menuButtonAction() {
    // The alert is shared and may outlive this menu. The weak pointer expires with alive_, so the
    // entry does nothing once the menu is destroyed.
    std::weak_ptr<int> alive = alive_;
    alert_->present("The main menu", {{"In App Settings", [this, alive] {
                                           if (alive.lock()) presentInAppSettingsDialog();
                                       }}});
}

void UnbuiltMenu::presentInAppSettingsDialog() {
    auto presenter = presenter_.lock();
    if (!presenter) return;
    // A dialog still open is closed first, so at most one is tracked at a time.
    cleanupInAppSettingsDialog();
    // The message's empty lines keep the room the rows take.
    auto ac = ui::AlertController::alertControllerWithTitle("", std::string(23, '\n'), ui::AlertControllerStyle::Alert);
    std::weak_ptr<int> alive = alive_;
    std::weak_ptr<ui::AlertController> shown = ac;
    ac->addAction(ui::AlertAction::actionWithTitle("Dismiss", ui::AlertActionStyle::Cancel,
                                                   [this, alive, shown](ui::AlertAction&) {
                                                       if (!alive.lock() || shown.lock() != inAppSettingsAC_) return;
                                                       cleanupInAppSettingsDialog();
                                                   }));
    inAppSettingsAC_ = ac;
    // The rows are added in the completion, once the dialog is presented. By then the menu may be
    // gone or the dialog closed or replaced, hence the checks before its view is used.
    presenter->presentViewController(ac, false, [this, alive, shown] {
        auto dialog = shown.lock();
        if (!alive.lock() || !dialog || dialog != inAppSettingsAC_) return;
        ui::ViewPtr view = dialog->view();
        if (!view) return;
        // Every row is laid out against the width of the alert's first subview.
        const double W = !view->subviews().empty() ? view->subviews().front()->bounds().width() : 270;
        // An alert view without subviews gives the rows a reference width of 270.
        if (addRows_) addRows_(*view, W);
    });
}

void UnbuiltMenu::cleanupInAppSettingsDialog() {
    auto ac = std::move(inAppSettingsAC_);
    inAppSettingsAC_.reset();
    if (ac && ac->isPresented()) ac->dismissViewControllerAnimated(false);
}

}  // namespace vd
