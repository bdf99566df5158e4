/*
 * Carries work to the main thread and to worker threads. The free functions forward to one
 * installed MainLoop, so timers built on them follow whichever clock that loop keeps. The manual
 * loop holds posted blocks in a deque and timers in a map ordered by due time, and takes them out
 * one by one when a caller pumps it. The serial queue and the pool have threads of their own that
 * sleep until a block arrives. Blocks run with the queue's mutex released, so a block can post,
 * schedule or cancel in turn.
 */
#include "platform/dispatch/Dispatch.h"

#include <chrono>
#include <cmath>
#include <thread>

namespace platform::dispatch {
namespace {

std::mutex loopMu;
std::shared_ptr<MainLoop> installedLoop;

}  // namespace

MainLoop& mainLoop() {
    std::lock_guard lock(loopMu);
    // The fallback loop takes the thread that first asks for it as its main thread, because its
    // constructor records the calling thread.
    if (!installedLoop) installedLoop = std::make_shared<ManualMainLoop>();
    return *installedLoop;
}

void setMainLoop(std::shared_ptr<MainLoop> loop) {
    std::lock_guard lock(loopMu);
    installedLoop = std::move(loop);
}

void mainAsync(Block b) {
    mainLoop().post(std::move(b));
}
TimerId mainAfter(double delaySeconds, Block b) {
    return mainLoop().schedule(delaySeconds, std::move(b));
}
void mainCancel(TimerId id) {
    mainLoop().cancel(id);
}
double mainNow() {
    return mainLoop().now();
}
void pauseMain(double seconds) {
    mainLoop().pause(seconds);
}
void MainLoop::pause(double seconds) {
    if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}
bool isMainThread() {
    return mainLoop().isMainThread();
}

// ---- Timer

void Timer::arm(const std::shared_ptr<State>& s) {
    std::weak_ptr<State> weak = s;
    // The weak pointer keeps a pending block from holding the state alive; the lock then holds it
    // for the length of the call, even if the block destroys the Timer.
    s->id = mainAfter(s->interval, [weak] {
        auto st = weak.lock();
        if (!st || !st->valid) return;
        if (!st->repeats) st->valid = false;
        Block f = st->fire;  // the block may re-arm or invalidate the timer
        // Re-arming comes before the call, so the stored id already names the next round and an
        // invalidate() inside the block cancels it.
        if (st->repeats) arm(st);
        if (f) f();
    });
}

void Timer::schedule(double intervalSeconds, Block fire, bool repeats) {
    invalidate();
    // Each schedule gets a fresh state: a block left over from the previous one still points at
    // the old state and cannot fire with the new settings.
    state_ = std::make_shared<State>();
    state_->interval = intervalSeconds;
    state_->repeats = repeats;
    state_->fire = std::move(fire);
    arm(state_);
}

void Timer::invalidate() {
    if (!state_) return;
    // The flag stops a block that the loop has already taken out, which mainCancel() can no longer
    // find.
    state_->valid = false;
    mainCancel(state_->id);
    state_.reset();
}

// ---- ManualMainLoop

ManualMainLoop::ManualMainLoop() : mainThread_(std::this_thread::get_id()) {}

void ManualMainLoop::post(Block b) {
    {
        std::lock_guard lock(mu_);
        posted_.push_back(std::move(b));
    }
    cv_.notify_all();
}

TimerId ManualMainLoop::schedule(double delaySeconds, Block b) {
    std::lock_guard lock(mu_);
    // Written as a negation so that NaN, which would break the ordering of the map, becomes 0
    // along with negative delays.
    if (!(delaySeconds > 0)) delaySeconds = 0;
    TimerId id = nextId_++;
    // The sequence number breaks ties: two timers due at 2.5 run in the order they were scheduled.
    // index_ stores the same key so that cancel() can get from an id to its entry.
    auto key = std::make_pair(now_ + delaySeconds, seq_++);
    timers_.emplace(key, Entry{key.first, key.second, id, std::move(b)});
    index_[id] = key;
    cv_.notify_all();
    return id;
}

void ManualMainLoop::cancel(TimerId id) {
    std::lock_guard lock(mu_);
    auto it = index_.find(id);
    if (it == index_.end()) return;
    auto range = timers_.equal_range(it->second);
    for (auto t = range.first; t != range.second; ++t) {
        if (t->second.id == id) {
            timers_.erase(t);
            break;
        }
    }
    index_.erase(it);
}

void ManualMainLoop::pause(double seconds) {
    std::lock_guard lock(mu_);
    // Timers that fall due through this wait for the next pump.
    if (seconds > 0) now_ += seconds;
}

double ManualMainLoop::now() const {
    std::lock_guard lock(mu_);
    return now_;
}

bool ManualMainLoop::isMainThread() const {
    std::lock_guard lock(mu_);
    return std::this_thread::get_id() == mainThread_;
}

void ManualMainLoop::adoptCurrentThread() {
    std::lock_guard lock(mu_);
    mainThread_ = std::this_thread::get_id();
}

size_t ManualMainLoop::pendingTimers() const {
    std::lock_guard lock(mu_);
    return timers_.size();
}

// Takes out the earliest timer if it is due by `limit`; the caller must hold mu_. The entry leaves
// both maps together, so a later cancel() of its id does nothing.
bool ManualMainLoop::popDue(double limit, Entry& out) {
    if (timers_.empty()) return false;
    auto it = timers_.begin();
    if (it->first.first > limit) return false;
    out = std::move(it->second);
    index_.erase(out.id);
    timers_.erase(it);
    return true;
}

size_t ManualMainLoop::runPending() {
    size_t ran = 0;
    while (true) {
        Block b;
        {
            std::unique_lock lock(mu_);
            // Posted blocks go ahead of due timers, and both are looked at afresh after each
            // block. A block that keeps posting a successor therefore keeps this loop from
            // returning.
            if (!posted_.empty()) {
                b = std::move(posted_.front());
                posted_.pop_front();
            } else {
                Entry e;
                if (!popDue(now_, e)) break;
                b = std::move(e.block);
            }
        }
        if (b) b();
        ++ran;
    }
    return ran;
}

void ManualMainLoop::advance(double seconds) {
    double target;
    {
        std::lock_guard lock(mu_);
        target = now_ + (seconds > 0 ? seconds : 0);
    }
    while (true) {
        runPending();
        Entry e;
        {
            std::lock_guard lock(mu_);
            if (!popDue(target, e)) break;
            // The clock stops at each due time, so a block sees its own time and measures new
            // delays from it. From 0, advance(1) with a repeating 0.4 timer fires at 0.4 and 0.8,
            // leaves 1.2 pending and ends at 1. An overdue timer does not turn the clock back.
            if (e.due > now_) now_ = e.due;
        }
        if (e.block) e.block();
    }
    {
        std::lock_guard lock(mu_);
        now_ = target;
    }
    runPending();
}

bool ManualMainLoop::runUntil(const std::function<bool()>& done, double realTimeoutSeconds) {
    using clock = std::chrono::steady_clock;
    auto start = clock::now();
    double virtualStart = now();
    while (true) {
        runPending();
        if (done()) return true;
        double elapsed = std::chrono::duration<double>(clock::now() - start).count();
        if (elapsed >= realTimeoutSeconds) return done();
        {
            std::unique_lock lock(mu_);
            // A post ends the wait early. Timers do not, as the predicate looks at posted blocks
            // alone; the short timeout is what lets the next round notice them.
            cv_.wait_for(lock, std::chrono::milliseconds(2), [&] { return !posted_.empty(); });
            double v = virtualStart + std::chrono::duration<double>(clock::now() - start).count();
            if (v > now_) now_ = v;
        }
    }
}

// ---- SerialQueue

SerialQueue::SerialQueue(std::string name) : name_(std::move(name)), thread_([this] { run(); }) {}

// run() returns only once the queue is empty, so setting stop_ does not discard blocks that are
// still waiting.
SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(mu_);
        stop_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void SerialQueue::async(Block b) {
    {
        std::lock_guard lock(mu_);
        q_.push_back(std::move(b));
    }
    cv_.notify_all();
}

void SerialQueue::sync(Block b) {
    std::mutex m;
    std::condition_variable c;
    bool doneFlag = false;
    // The locals can be captured by reference because sync() does not return before the flag is
    // set. Notifying under the lock keeps `c` alive meanwhile: the waiter cannot leave wait()
    // until the lock is released.
    async([&] {
        b();
        std::lock_guard l(m);
        doneFlag = true;
        c.notify_all();
    });
    std::unique_lock l(m);
    c.wait(l, [&] { return doneFlag; });
}

bool SerialQueue::isCurrent() const {
    return std::this_thread::get_id() == thread_.get_id();
}

void SerialQueue::drain() {
    std::unique_lock lock(mu_);
    // running_ rises under the same lock that removes a block from q_, so a block in progress is
    // not mistaken for an idle queue.
    cv_.wait(lock, [&] { return q_.empty() && running_ == 0; });
}

// thread_ is the last member declared, so the members used here are constructed before the thread
// starts.
void SerialQueue::run() {
    while (true) {
        Block b;
        {
            std::unique_lock lock(mu_);
            cv_.wait(lock, [&] { return stop_ || !q_.empty(); });
            if (q_.empty()) return;
            b = std::move(q_.front());
            q_.pop_front();
            ++running_;
        }
        if (b) b();
        {
            std::lock_guard lock(mu_);
            --running_;
        }
        // The worker and drain() callers wait on the same condition variable, so waking just one
        // could wake the wrong one.
        cv_.notify_all();
    }
}

// ---- global queue

namespace {

class Pool {
  public:
    Pool() {
        // hardware_concurrency() may return 0 when the count is unknown; the minimum covers that.
        unsigned n = std::max(4u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < n; ++i) std::thread([this] { work(); }).detach();
    }
    void add(Block b) {
        {
            std::lock_guard lock(mu_);
            q_.push_back(std::move(b));
            // Counted from here until the block has returned, so drain() waits for queued and
            // running blocks alike. A pool block that called drain() would wait for itself.
            ++outstanding_;
        }
        cv_.notify_one();
    }
    void drain() {
        std::unique_lock lock(mu_);
        idle_.wait(lock, [&] { return outstanding_ == 0; });
    }

  private:
    void work() {
        while (true) {
            Block b;
            {
                std::unique_lock lock(mu_);
                cv_.wait(lock, [&] { return !q_.empty(); });
                b = std::move(q_.front());
                q_.pop_front();
            }
            if (b) b();
            {
                std::lock_guard lock(mu_);
                --outstanding_;
            }
            idle_.notify_all();
        }
    }
    std::mutex mu_;
    std::condition_variable cv_, idle_;
    std::deque<Block> q_;
    size_t outstanding_ = 0;
};

Pool& pool() {
    static Pool* p = new Pool();  // lives for the whole process; its threads are detached
    return *p;
}

}  // namespace

void globalHighAsync(Block b) {
    pool().add(std::move(b));
}
void drainGlobalQueue() {
    pool().drain();
}

}  // namespace platform::dispatch
