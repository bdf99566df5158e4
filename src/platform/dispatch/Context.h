// The lifetime of an owner's posted work: an owner holds one Context and ends
// it first thing in its destructor, so that the blocks it posted to the main
// loop, the timers it armed and the callbacks it handed out through the
// context do nothing once it is gone. The check runs where the work runs (the
// main thread for posted blocks and timers). Any thread may post or wrap
// through a context while its owner lives, also while the owner ends it: the
// handle is read and ended atomically.
#pragma once

#include <atomic>
#include <memory>
#include <utility>

#include "platform/dispatch/Dispatch.h"

namespace platform::dispatch {

class Context {
  public:
    Context() = default;
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    // Nothing posted or wrapped through this context runs any more.
    void end() { token_.store(nullptr); }
    bool ended() const { return !token_.load(); }

    // `f` wrapped so that it does nothing once the context has ended.
    template <class F>
    auto wrap(F f) const {
        return [alive = watch(), f = std::move(f)](auto&&... args) mutable {
            if (alive.lock()) f(std::forward<decltype(args)>(args)...);
        };
    }
    // Posts `f` to the main loop; it runs only while the context lasts.
    void post(Block f) const { mainAsync(wrap(std::move(f))); }
    // A watch for work that must still do something once the context has
    // ended (end a wait, say): expired() from then on.
    std::weak_ptr<const char> watch() const { return token_.load(); }

  private:
    std::atomic<std::shared_ptr<const char>> token_{std::make_shared<const char>(0)};
};

}  // namespace platform::dispatch
