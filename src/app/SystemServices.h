// The application object's small services: the icon badge with its
// authorisation, and background tasks. On the desktop there is no system
// badge or background-execution limit, so both keep their state here: the
// authorisation answer is a stored flag and background tasks never expire
// on their own.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

namespace vd {

using BackgroundTaskIdentifier = std::uint64_t;
inline constexpr BackgroundTaskIdentifier kBackgroundTaskInvalid = 0;

class ApplicationServices {
  public:
    static ApplicationServices& shared();

    // ---- notification badge
    // The answer the next authorisation request gets (the user's choice).
    void setBadgeAuthorizationAnswer(bool granted) { badgeAnswer_ = granted; }
    // Asks for badge authorisation; `completion` runs on a worker queue, as the
    // notification framework's completion does.
    void requestBadgeAuthorization(std::function<void(bool granted)> completion);
    std::int64_t applicationIconBadgeNumber() const { return badge_; }
    void setApplicationIconBadgeNumber(std::int64_t n) { badge_ = n; }
    int badgeAuthorizationRequests() const { return badgeRequests_; }

    // ---- background tasks
    BackgroundTaskIdentifier beginBackgroundTask(std::function<void()> expirationHandler);
    void endBackgroundTask(BackgroundTaskIdentifier id);
    size_t runningBackgroundTasks() const;
    // Runs the expiry handlers of every running task (as the system does when
    // the allowance runs out).
    void expireBackgroundTasks();

    // Back to the start state (tests).
    void reset();

  private:
    std::atomic<bool> badgeAnswer_{true};
    std::atomic<std::int64_t> badge_{0};
    std::atomic<int> badgeRequests_{0};
    mutable std::mutex mu_;
    BackgroundTaskIdentifier nextTask_ = 1;
    std::map<BackgroundTaskIdentifier, std::function<void()>> tasks_;
};

}  // namespace vd
