/*
 * Keeps the badge state and the table of running background tasks in one process-wide object. The
 * badge values are atomics, while the task table and its counter share a mutex.
 */
#include "app/SystemServices.h"

#include <vector>

#include "platform/dispatch/Dispatch.h"

namespace vd {

ApplicationServices& ApplicationServices::shared() {
    static ApplicationServices app;
    return app;
}

void ApplicationServices::requestBadgeAuthorization(std::function<void(bool)> completion) {
    ++badgeRequests_;
    // The answer is fixed at the time of the request, so changing the flag before the worker runs
    // does not alter it.
    bool granted = badgeAnswer_;
    if (!completion) return;
    platform::dispatch::globalHighAsync(
        [completion = std::move(completion), granted] { completion(granted); });
}

BackgroundTaskIdentifier ApplicationServices::beginBackgroundTask(std::function<void()> expirationHandler) {
    std::lock_guard lock(mu_);
    // Numbering starts at 1, so 0 stays free for kBackgroundTaskInvalid.
    BackgroundTaskIdentifier id = nextTask_++;
    tasks_[id] = std::move(expirationHandler);
    return id;
}

void ApplicationServices::endBackgroundTask(BackgroundTaskIdentifier id) {
    std::lock_guard lock(mu_);
    tasks_.erase(id);
}

size_t ApplicationServices::runningBackgroundTasks() const {
    std::lock_guard lock(mu_);
    return tasks_.size();
}

void ApplicationServices::expireBackgroundTasks() {
    // Handlers are copied under the lock and run after its release: one that calls
    // endBackgroundTask takes the same non-recursive mutex and would otherwise deadlock.
    std::vector<std::function<void()>> handlers;
    {
        std::lock_guard lock(mu_);
        for (auto& [id, h] : tasks_)
            if (h) handlers.push_back(h);
    }
    for (auto& h : handlers) h();  // each handler ends its own task
}

void ApplicationServices::reset() {
    badgeAnswer_ = true;
    badge_ = 0;
    badgeRequests_ = 0;
    std::lock_guard lock(mu_);
    tasks_.clear();
    nextTask_ = 1;
}

}  // namespace vd
