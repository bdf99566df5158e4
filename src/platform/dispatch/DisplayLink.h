// A display link: calls its target on the main loop once per screen refresh
// (or once every `frameInterval` refreshes). Built on the main loop's timers,
// so under a ManualMainLoop it ticks in virtual time.
#pragma once

#include <functional>
#include <memory>

namespace platform::dispatch {

class DisplayLink {
  public:
    struct Tick {
        double timestamp;        // main-loop time of this refresh
        double targetTimestamp;  // time of the next refresh the target is called for
        double duration;         // seconds between two calls (refresh period x frameInterval)
    };
    using Target = std::function<void(const Tick&)>;

    // `refreshRate` in Hz (the screen's, 60 by default).
    explicit DisplayLink(Target target, double refreshRate = 60.0);
    ~DisplayLink();
    DisplayLink(const DisplayLink&) = delete;
    DisplayLink& operator=(const DisplayLink&) = delete;

    // Starts ticking (the "add to run loop" step). Idempotent.
    void start();
    // Calls the target on every n-th refresh (n >= 1).
    void setFrameInterval(int n);
    int frameInterval() const;
    void setPaused(bool paused);
    bool isPaused() const;
    // Stops for good; the target is never called again.
    void invalidate();
    bool isValid() const;
    double refreshRate() const;

  private:
    struct State;
    static void arm(const std::shared_ptr<State>& s);
    std::shared_ptr<State> state_;
};

}  // namespace platform::dispatch
