// Where the application's only window comes from. The desktop build hands
// in the toolkit's window; headless runs and tests use HeadlessWindowHost,
// which keeps the root view without showing it.
#pragma once

#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"

namespace vd {

class WindowHost {
  public:
    virtual ~WindowHost() = default;
    // The window's size in points (the device screen).
    virtual platform::ui::Size screenSize() const = 0;
    // Gives the window its background and makes it key and visible.
    virtual void makeKeyAndVisible(const platform::ui::Color& background) = 0;
    // Shows the central controller's root view in the window.
    virtual void setRootView(const platform::ui::ViewPtr& root) = 0;
    // Makes the central controller's view controller the window's root: its
    // view is shown, alerts are presented over it and size transitions reach it.
    virtual void setRootViewController(const std::shared_ptr<platform::ui::ViewController>& vc) {
        setRootView(vc ? vc->view() : nullptr);
    }
};

class HeadlessWindowHost : public WindowHost {
  public:
    explicit HeadlessWindowHost(platform::ui::Size size) : size_(size) {}
    platform::ui::Size screenSize() const override { return size_; }
    void makeKeyAndVisible(const platform::ui::Color& background) override {
        background_ = background;
        visible_ = true;
    }
    void setRootView(const platform::ui::ViewPtr& root) override { root_ = root; }

    bool isVisible() const { return visible_; }
    const platform::ui::Color& background() const { return background_; }
    const platform::ui::ViewPtr& rootView() const { return root_; }

  private:
    platform::ui::Size size_;
    platform::ui::Color background_;
    bool visible_ = false;
    platform::ui::ViewPtr root_;
};

}  // namespace vd
