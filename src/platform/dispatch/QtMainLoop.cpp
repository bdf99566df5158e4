/*
 * Runs the main-loop interface on Qt's event loop. Posted blocks become queued calls on the
 * application object, and a scheduled block is first posted, then handed to a single-shot QTimer.
 * Cancelling does not touch that timer: it sets a shared flag that the timer checks when it fires.
 */
#include <QCoreApplication>
#include <QTimer>
#include <chrono>
#include <map>
#include <mutex>

#include "platform/dispatch/Dispatch.h"

namespace platform::dispatch {

struct QtMainLoop::Impl {
    std::mutex mu;
    std::map<TimerId, std::shared_ptr<std::atomic<bool>>> live;
    TimerId next = 1;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    // Taken at construction, so the constructing thread counts as the main thread from then on.
    std::thread::id mainThread = std::this_thread::get_id();
};

QtMainLoop::QtMainLoop() : impl_(std::make_unique<Impl>()) {}
QtMainLoop::~QtMainLoop() = default;

void QtMainLoop::post(Block b) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    // The queued connection defers the block even when the caller is on the main thread, so it
    // does not run inside post().
    QMetaObject::invokeMethod(
        app, [b = std::move(b)] { b(); }, Qt::QueuedConnection);
}

TimerId QtMainLoop::schedule(double delaySeconds, Block b) {
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    TimerId id;
    {
        std::lock_guard lock(impl_->mu);
        id = impl_->next++;
        impl_->live[id] = cancelled;
    }
    int ms = delaySeconds > 0 ? static_cast<int>(std::lround(delaySeconds * 1000.0)) : 0;
    Impl* impl = impl_.get();
    // Going through post() creates the timer on the application's thread, whichever thread called.
    // The delay counts from when that posted block runs, in whole milliseconds: 1/60 s becomes 17.
    post([impl, id, ms, cancelled, b = std::move(b)]() mutable {
        QTimer::singleShot(ms, Qt::PreciseTimer, QCoreApplication::instance(), [impl, id, cancelled, b] {
            {
                std::lock_guard lock(impl->mu);
                impl->live.erase(id);
            }
            if (!cancelled->load()) b();
        });
    });
    return id;
}

void QtMainLoop::cancel(TimerId id) {
    std::lock_guard lock(impl_->mu);
    auto it = impl_->live.find(id);
    if (it == impl_->live.end()) return;
    // The timer still fires, but finds the flag and skips its block. An id that has already fired
    // is no longer in the map.
    it->second->store(true);
    impl_->live.erase(it);
}

double QtMainLoop::now() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - impl_->start).count();
}

bool QtMainLoop::isMainThread() const {
    return std::this_thread::get_id() == impl_->mainThread;
}

}  // namespace platform::dispatch
