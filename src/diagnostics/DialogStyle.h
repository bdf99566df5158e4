// What the developer tools' dialogs share: the controller's side they need
// (the presenting controller, the home scroll view, the toolbar and swipes),
// the fonts, the frame styling of their alerts and their switches. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/Log.h"
#include "platform/ui/Controls.h"
#include "platform/ui/ViewController.h"

namespace vd::diag {

inline constexpr platform::log::Category kLogDiagnostics{"diagnostics"};

struct DiagnosticsUiHost {
    std::function<platform::ui::ViewController*()> presenter;
    std::function<platform::ui::ViewPtr()> homeScrollView;  // containerView2
    std::function<bool()> iPhone6P;
    // The home view's size in points (inWidth, inHeight) and the screen's (outWidth, outHeight).
    std::function<platform::ui::Size()> inSize;
    std::function<platform::ui::Size()> outSize;
    std::function<void()> configMainToolbar;
    std::function<void()> removeMainToolbar;
    std::function<void()> configHomeSwipes;
    // updateUI: with 1: the home screen rebuilt from its newest set.
    std::function<void()> updateUIHome;
};

platform::ui::Font boldFont(double size);
platform::ui::Font regularFont(double size);
void removeFromSuperview(const platform::ui::ViewPtr& v);

// The dialogs' look: bold title (blue unless `titleColour` is given) and message,
// tint, and every subview of the alert's content container framed.
struct AlertLook {
    double titleSize = 18, messageSize = 16;
    platform::ui::Color titleColour = platform::ui::Color::blue();
    platform::ui::Color messageColour = platform::ui::Color::black();
    platform::ui::Color tint = platform::ui::Color::blue();
    platform::ui::Color background, border;  // default: customColorTextLight, customColorAppIcon
    bool defaultColours = true;
    double borderWidth6P = 3.33, borderWidth = 5.0;
};
void styleAlert(platform::ui::AlertController& ac, const std::string& title, const std::string& message,
                bool iPhone6P, const AlertLook& look = {});

// Presents `ac` over the host's controller without animation; false without one.
bool presentAlert(const DiagnosticsUiHost& host, const std::shared_ptr<platform::ui::AlertController>& ac,
                  std::function<void()> completion = {});

// A dialog switch of 150 x 30 points centred at (0.75 W, y), off.
std::shared_ptr<platform::ui::Switch> makeDialogSwitch(double W, double y, const char* id);
std::shared_ptr<platform::ui::Label> makeDialogLabel(
    const std::string& text, double width, platform::ui::Point centre,
    const platform::ui::Color& colour = platform::ui::Color::black(),
    const platform::ui::Font& font = boldFont(16));

}  // namespace vd::diag
