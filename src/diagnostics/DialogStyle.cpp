/*
 * Gives the developer dialogs one look and one way to be presented. styleAlert sets the texts,
 * tint and frames of an existing alert, presentAlert hands an alert to the host's current
 * controller, and two factory functions build controls that the caller adds to its dialog.
 */
#include "diagnostics/DialogStyle.h"

#include "common/DialogSwitch.h"
#include "common/Palette.h"

namespace vd::diag {
namespace ui = platform::ui;

ui::Font boldFont(double size) {
    return ui::Font::withName("helveticaNeue-Bold", size);
}

ui::Font regularFont(double size) {
    return ui::Font::withName("helveticaNeue", size);
}

// Accepts null, so a caller can clear a control that was not built yet.
void removeFromSuperview(const ui::ViewPtr& v) {
    if (v) v->removeFromSuperview();
}

void styleAlert(ui::AlertController& ac, const std::string& title, const std::string& message, bool six,
                const AlertLook& look) {
    ac.setAttributedTitle(ui::AttributedString(title, boldFont(look.titleSize), look.titleColour));
    ac.setAttributedMessage(ui::AttributedString(message, boldFont(look.messageSize), look.messageColour));
    ac.view()->setTintColor(look.tint);
    const auto& panel = ac.view();
    // The framed views are the children of the first child's first child; without either level
    // only the texts and the tint are set.
    if (panel->subviews().empty() || panel->subviews()[0]->subviews().empty()) return;
    for (const auto& v : panel->subviews()[0]->subviews()[0]->subviews()) {
        v->setAlpha(1.0);
        // The look's own background and border count only when defaultColours is false.
        v->setBackgroundColor(look.defaultColours ? CustomColors::customColorTextLight() : look.background);
        v->setBorderColor(look.defaultColours ? CustomColors::customColorAppIcon() : look.border);
        v->setBorderWidth(six ? look.borderWidth6P : look.borderWidth);
        v->setCornerRadius(six ? 6.67 : 10.0);
    }
}

bool presentAlert(const DiagnosticsUiHost& host, const std::shared_ptr<ui::AlertController>& ac,
                  std::function<void()> completion) {
    ui::ViewController* p = host.presenter ? host.presenter() : nullptr;
    // Without a presenter the completion is dropped and does not run.
    if (!p) return false;
    p->presentViewController(ac, false, std::move(completion));
    return true;
}

std::shared_ptr<ui::Switch> makeDialogSwitch(double W, double y, const char* id) {
    auto sw = std::make_shared<ui::Switch>(ui::Rect(0, 0, 150, 30));
    sw->setCenter({0.75 * W, y});
    styleDialogSwitch(*sw);
    sw->setOn(false);
    sw->setAccessibilityIdentifier(id);
    return sw;
}

std::shared_ptr<ui::Label> makeDialogLabel(const std::string& text, double width, ui::Point centre,
                                           const ui::Color& colour, const ui::Font& font) {
    // The width does not follow the text, so a long text needs a wider label or a smaller font.
    auto label = std::make_shared<ui::Label>(ui::Rect(0, 0, width, 30));
    label->setCenter(centre);
    label->setText(text);
    label->setTextColor(colour);
    label->setFont(font);
    label->setTextAlignment(ui::TextAlignment::Center);
    return label;
}

}  // namespace vd::diag
