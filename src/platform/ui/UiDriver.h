// Drives a window headless, as a finger, a keyboard and a pointer would:
// find a view by accessibility identifier or text, tap, double-tap, swipe,
// long-press, drag, hover, press keys, and save a PNG of the screen.
// Timing runs on the main loop: with a ManualMainLoop installed the driver
// advances its virtual clock (no test sleeps).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Gesture.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace platform::ui {

class UiDriver {
  public:
    explicit UiDriver(Window& w) : w_(w) {}

    // The topmost visible view whose accessibility identifier or text
    // (label, button title, text field text/placeholder, alert action title)
    // equals `nameOrText`; presented controllers are searched first.
    ViewPtr find(const std::string& nameOrText) const;
    std::vector<ViewPtr> findAll(const std::string& nameOrText) const;
    template <class T>
    std::shared_ptr<T> findAs(const std::string& nameOrText) const {
        return std::dynamic_pointer_cast<T>(find(nameOrText));
    }
    // The centre of `v` in window points (transforms included).
    static Point centerOf(const View& v);

    // Each gesture runs the main loop's pending work afterwards.
    bool tap(const std::string& nameOrText);
    void tap(const View& v) { tapAt(centerOf(v)); }
    void tapAt(Point p);
    // Two taps 0.1 s apart.
    void doubleTapAt(Point p);
    // Moves from `from` to `to` in `steps` moves over `seconds`.
    void drag(Point from, Point to, int steps = 10, double seconds = 0.15);
    void swipe(const View& v, SwipeDirection d, double distance = 120);
    // Holds at `p` for `seconds`, then lifts (or not, with release false).
    void longPressAt(Point p, double seconds, bool release = true);
    void longPress(const View& v, double seconds, bool release = true) {
        longPressAt(centerOf(v), seconds, release);
    }
    void hover(Point p) {
        w_.hoverMove(p);
        settle();
    }
    void pinch(Point p, double factor) {
        w_.pinch(factor, p);
        settle();
    }
    bool pressKey(int keyCode, const std::string& characters = {});
    void typeText(const std::string& s);
    void volume(int direction) {
        w_.volumeButton(direction);
        settle();
    }

    // Runs what the main loop has pending (and a refresh).
    void settle();
    // Moves virtual time on (ManualMainLoop only; otherwise runs pending work).
    void advance(double seconds);
    bool savePng(const std::string& path, double scale = 2.0);
    Window& window() { return w_; }

  private:
    Window& w_;
};

}  // namespace platform::ui
