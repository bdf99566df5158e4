// A headless window with an empty root view and a driver, on a manual main
// loop: the screen most toolkit tests start from.
#pragma once

#include <memory>

#include "platform/ui/UiDriver.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"
#include "support/TestMain.h"

namespace vdtest {

struct UiTestScreen {
    ManualLoopScope loop;
    platform::ui::Window window{platform::ui::Size(393, 852)};
    platform::ui::ViewPtr root = std::make_shared<platform::ui::View>(platform::ui::Rect(0, 0, 393, 852));
    platform::ui::UiDriver ui{window};
    UiTestScreen() { window.setRootView(root); }
};

}  // namespace vdtest
