// The view controller the window holds for the central controller: its view
// is the central controller's root view; alerts are presented from it; the
// window's size transitions reach the central controller through it.
#pragma once

#include <functional>

#include "platform/ui/ViewController.h"

namespace vd {

class RootViewController : public platform::ui::ViewController {
  public:
    using TransitionHandler = std::function<void(platform::ui::Size, platform::ui::TransitionCoordinator&)>;
    void setTransitionHandler(TransitionHandler h) { onTransition_ = std::move(h); }
    // The central controller first, then the child controllers (the player).
    void viewWillTransitionToSize(platform::ui::Size size, platform::ui::TransitionCoordinator& c) override {
        if (onTransition_) onTransition_(size, c);
        ViewController::viewWillTransitionToSize(size, c);
    }
    // The view is handed in by the central controller; nothing is built here.
    void loadView() override {}

  private:
    TransitionHandler onTransition_;
};

}  // namespace vd
