// The toolkit's window as the application's window: the device screen in
// points, the central controller's root view as its content.
#pragma once

#include <memory>

#include "app/WindowHost.h"
#include "platform/ui/Window.h"

namespace vd {

class ToolkitWindowHost : public WindowHost {
  public:
    // A window of its own (headless until a native window shows it).
    explicit ToolkitWindowHost(platform::ui::Size screen);
    // The application's native window, owned elsewhere.
    explicit ToolkitWindowHost(platform::ui::Window& window);
    ~ToolkitWindowHost() override;

    platform::ui::Size screenSize() const override;
    void makeKeyAndVisible(const platform::ui::Color& background) override;
    void setRootView(const platform::ui::ViewPtr& root) override;
    void setRootViewController(const std::shared_ptr<platform::ui::ViewController>& vc) override;

    platform::ui::Window& window() { return *window_; }
    bool isVisible() const { return visible_; }

  private:
    std::unique_ptr<platform::ui::Window> owned_;
    platform::ui::Window* window_ = nullptr;
    platform::ui::ViewPtr backdrop_;  // the window's own background behind the root view
    bool visible_ = false;
};

}  // namespace vd
