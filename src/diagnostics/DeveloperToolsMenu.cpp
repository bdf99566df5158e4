/*
 * Builds and presents the developer tools menu from the entries the caller supplies. Each entry
 * becomes a button that first closes the menu and then runs the entry's function, and a last
 * button closes it and brings the main toolbar back. The alert is presented first and styled
 * afterwards, so without a presenter no styling takes place.
 */
#include "diagnostics/DeveloperToolsMenu.h"

namespace vd::diag {
namespace ui = platform::ui;

std::vector<std::string> developerToolsTitles() {
    return {"Generate Test Sets", "Benchmark Test",        "Benchmark Mode Results",
            "CPU Benchmark Test", "Capture Perf Analysis", "Developer Probes"};
}

std::shared_ptr<ui::AlertController> presentDeveloperToolsMenu(const DiagnosticsUiHost& host,
                                                               std::vector<DeveloperToolsEntry> entries) {
    auto ac = ui::AlertController::alertControllerWithTitle("", "");
    // The alert owns its actions and they own these handlers, so a shared_ptr captured here would
    // keep the alert alive in a cycle.
    std::weak_ptr<ui::AlertController> weak = ac;
    for (auto& e : entries) {
        ac->addAction(ui::AlertAction::actionWithTitle(e.title, ui::AlertActionStyle::Default,
                                                       [weak, run = std::move(e.run)](ui::AlertAction&) {
                                                           if (auto a = weak.lock())
                                                               a->dismissViewControllerAnimated(false);
                                                           if (run) run();
                                                       }));
    }
    // Copied out because host is a reference that may be gone by the time the button is tapped.
    auto toolbar = host.configMainToolbar;
    ac->addAction(ui::AlertAction::actionWithTitle("Dismiss", ui::AlertActionStyle::Cancel,
                                                   [weak, toolbar](ui::AlertAction&) {
                                                       if (auto a = weak.lock())
                                                           a->dismissViewControllerAnimated(false);
                                                       if (toolbar) toolbar();
                                                   }));
    if (!presentAlert(host, ac)) return nullptr;
    styleAlert(*ac, "\nDeveloper Tools", "", host.iPhone6P && host.iPhone6P());
    return ac;
}

}  // namespace vd::diag
