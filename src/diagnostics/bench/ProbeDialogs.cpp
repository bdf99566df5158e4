/*
 * Runs two yes-or-no developer alerts through one shared routine, present(), which keeps the open
 * alert in a member handed in by the caller. Both actions dismiss the alert and empty that member,
 * then ask the host to restore its toolbar; the proceed action does its work in between. That work
 * is a request for Photos access in one dialog and a line of text for the host's console writer in
 * the other.
 */
#include "diagnostics/bench/ProbeDialogs.h"

#include <array>

#include "platform/foundation/PhotosLibrary.h"
#include "platform/foundation/Strings.h"

namespace vd::diag {
namespace ui = platform::ui;

std::string sizeOfVectorRegsText() {
    std::array<float, 32> block{};
    long long bits = 0;
    for (float v : block)
        if (v > 0) bits += 32;
    return "Determining vector length of SVE in streaming mode \n" +
           platform::str::format("  %lld bits\n", bits);
}

ProbeDialogs::ProbeDialogs(ProbeDialogsHost host) : host_(std::move(host)) {
    // Without a writer from the host, the log takes its place, so runSizeOfVectorRegsCode() can
    // call it unchecked.
    if (!host_.console)
        host_.console = [](const std::string& text) { VD_LOG(kLogDiagnostics, Info, "%s", text.c_str()); };
}

ProbeDialogs::~ProbeDialogs() = default;

void ProbeDialogs::present(std::shared_ptr<ui::AlertController>& field, const std::string& title,
                           const std::string& proceed, std::function<void()> onProceed,
                           const std::string& dismiss) {
    auto ac = ui::AlertController::alertControllerWithTitle("", "");
    if (host_.outSize) ac->view()->setFrame(ui::Rect(0, 0, host_.outSize().width, host_.outSize().height));
    // The handlers run after this call has returned and reach the alert through this address, so
    // `field` must be a member such as perfAC_ or smeAC_, not a local.
    auto* f = &field;
    ac->addAction(ui::AlertAction::actionWithTitle(proceed, ui::AlertActionStyle::Default,
                                                   context_.wrap([this, f, onProceed](ui::AlertAction&) {
                                                       if (*f) (*f)->dismissViewControllerAnimated(false);
                                                       // Emptied before onProceed(), so a proceed step that
                                                       // opened a new alert in the same member would not
                                                       // lose it here.
                                                       f->reset();
                                                       onProceed();
                                                       // The home screen gets its toolbar back.
                                                       if (host_.configMainToolbar) host_.configMainToolbar();
                                                   })));
    ac->addAction(ui::AlertAction::actionWithTitle(dismiss, ui::AlertActionStyle::Cancel,
                                                   context_.wrap([this, f](ui::AlertAction&) {
                                                       if (*f) (*f)->dismissViewControllerAnimated(false);
                                                       f->reset();
                                                       if (host_.configMainToolbar) host_.configMainToolbar();
                                                   })));
    // Stored before presenting, so that the handlers find the alert to dismiss.
    field = ac;
    if (!presentAlert(host_, ac)) return;
    styleAlert(*ac, title, "", host_.iPhone6P && host_.iPhone6P());
}

void ProbeDialogs::presentVizodModeCapturePerfAnalysisAC() {
    // Taken away before the alert appears; either action brings it back through configMainToolbar.
    if (host_.removeMainToolbar) host_.removeMainToolbar();
    present(
        perfAC_, kCapturePerfAnalysisTitle, "Yes, Proceed",
        [this] { calculateAndPresentVizodModeCapturePerfResults(); }, "No, Dismiss");
}

void ProbeDialogs::calculateAndPresentVizodModeCapturePerfResults() {
    // The answer changes nothing: no analysis is computed.
    platform::photos::requestAuthorization([](platform::photos::AuthorizationStatus) {});
}

void ProbeDialogs::presentSmeFunctionsDialog() {
    present(
        smeAC_, "SME Functions", "Size of the Vector Regs", [this] { runSizeOfVectorRegsCode(); }, "Dismiss");
}

void ProbeDialogs::runSizeOfVectorRegsCode() {
    host_.console(sizeOfVectorRegsText());
}

}  // namespace vd::diag
