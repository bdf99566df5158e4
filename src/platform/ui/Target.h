// Target-action with an identity: a target is an owner pointer plus an
// action name, so adding the same target twice is a no-op, as with
// addTarget:action: in UIKit, although the handler is a std::function.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace platform::ui {

template <class... Args>
class TargetList {
  public:
    using Handler = std::function<void(Args...)>;
    // Returns false (and changes nothing) when (owner, action) is already there.
    bool add(const void* owner, const std::string& action, Handler h) {
        for (auto& e : entries_) {
            if (e.owner == owner && e.action == action) return false;
        }
        entries_.push_back({owner, action, std::move(h)});
        return true;
    }
    // owner == nullptr removes every target; an empty action every action of owner.
    void remove(const void* owner, const std::string& action = {}) {
        std::erase_if(entries_, [&](const Entry& e) {
            return !owner || (e.owner == owner && (action.empty() || e.action == action));
        });
    }
    bool contains(const void* owner, const std::string& action) const {
        for (auto& e : entries_) {
            if (e.owner == owner && e.action == action) return true;
        }
        return false;
    }
    size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    // Calls every handler in the order added; tolerates handlers that add or
    // remove targets while running (a copy is called).
    void send(Args... args) const {
        auto copy = entries_;
        for (auto& e : copy) {
            if (e.handler) e.handler(args...);
        }
    }

  private:
    struct Entry {
        const void* owner;
        std::string action;
        Handler handler;
    };
    std::vector<Entry> entries_;
};

}  // namespace platform::ui
