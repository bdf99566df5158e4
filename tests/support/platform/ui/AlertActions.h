// Taps an alert's action as a finger would: a long action list is scrolled
// first so that the action's button is in sight.
#pragma once

#include <string>

#include "platform/ui/UiDriver.h"
#include "platform/ui/ViewController.h"

namespace platform::ui {

// Taps the action titled `title` of `alert` through `driver`, then runs the
// main loop's pending work. False (and nothing tapped) when `alert` has no
// such action.
bool tapAlertAction(UiDriver& driver, AlertController& alert, const std::string& title);

}  // namespace platform::ui
