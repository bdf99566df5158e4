// The application object: creates the Qt GUI application, installs the Qt
// main loop, opens a native window showing the device screen (its size in
// points from platform::Device::current(), portrait, scaled by a whole zoom
// factor, or scaled down when it is larger than the desktop) and forwards life-cycle events to a delegate.
//
// Input on the desktop: the mouse is one finger (tap, double tap, swipe =
// drag of 50 pt or more, long press = held), Ctrl+wheel pinches, moving the
// mouse hovers, the wheel scrolls; Up/Down arrows are key codes 2082/2081;
// the XF86 volume keys and "+"/"-" are the volume buttons; Ctrl+R (or
// resizing the window to the other orientation) rotates.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Window.h"

namespace platform::ui {

class Application;

class ApplicationDelegate {
  public:
    virtual ~ApplicationDelegate() = default;
    // Before the event loop starts, with the window created (not yet shown).
    virtual void didFinishLaunching(Application&) {}
    virtual void willResignActive() {}
    virtual void didEnterBackground() {}
    virtual void willEnterForeground() {}
    virtual void didBecomeActive() {}
    virtual void willTerminate() {}
};

// The life-cycle states and their transitions, without Qt (the native
// window's activation, minimise and close drive it).
class LifeCycle {
  public:
    enum class State { NotRunning, Active, Inactive, Background };
    explicit LifeCycle(ApplicationDelegate* d = nullptr) : delegate_(d) {}
    void setDelegate(ApplicationDelegate* d) { delegate_ = d; }
    State state() const { return state_; }
    void activate();    // focus gained or restored
    void resign();      // focus lost
    void background();  // minimised
    void terminate();   // closed (once)

  private:
    ApplicationDelegate* delegate_;
    State state_ = State::NotRunning;
};

class Application {
  public:
    // Takes "--zoom N" out of the arguments (the rest stays for the caller).
    Application(int& argc, char** argv);
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    static Application* shared();
    Window& window();
    void setDelegate(ApplicationDelegate* d);
    // The native window's title (before run()).
    void setTitle(const std::string& title);
    // The zoom in use: --zoom N, else the largest whole factor that fits the
    // desktop, or below 1 the factor that fits a desktop smaller than the device.
    double zoom() const;
    // Shows the window, tells the delegate, runs the event loop; returns its exit code.
    int run();
    void quit();
    const LifeCycle& lifeCycle() const;

    // Finds and removes "--zoom N" / "--zoom=N"; nullopt when absent or not a whole number >= 1.
    static std::optional<int> takeZoomOption(std::vector<std::string>& args);
    // The largest whole zoom at which `points` fits in `available` pixels; when
    // even 1 does not fit, the fraction that fits (a scaled-down device screen).
    static double fittingZoom(Size points, Size available);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform::ui
