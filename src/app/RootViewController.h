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

    // Presses that reach the controller go to `began`/`ended` first (true:
    // consumed); touches that no view took go to `touch`, then on as usual.
    using PressHandler = std::function<bool(const platform::ui::KeyPress&)>;
    void setPressHandlers(PressHandler began, PressHandler ended) {
        onPressBegan_ = std::move(began);
        onPressEnded_ = std::move(ended);
    }
    void setTouchHandler(std::function<void()> h) { onTouch_ = std::move(h); }
    bool pressesBegan(const platform::ui::KeyPress& press) override {
        if (onPressBegan_ && onPressBegan_(press)) return true;
        return ViewController::pressesBegan(press);
    }
    bool pressesEnded(const platform::ui::KeyPress& press) override {
        if (onPressEnded_ && onPressEnded_(press)) return true;
        return ViewController::pressesEnded(press);
    }
    void touchesBegan(const platform::ui::Touch& t) override {
        if (onTouch_) onTouch_();
        ViewController::touchesBegan(t);
    }

  private:
    TransitionHandler onTransition_;
    PressHandler onPressBegan_, onPressEnded_;
    std::function<void()> onTouch_;
};

}  // namespace vd
