// The main run loop, one-shot timers and the worker queues.
//
// All UI and screen logic runs on the main loop. In the application the main
// loop is Qt's event loop (QtMainLoop); in tests it is a ManualMainLoop whose
// virtual clock only moves when the test calls advance(), so no test sleeps.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace platform::dispatch {

using Block = std::function<void()>;
using TimerId = std::uint64_t;

class MainLoop {
  public:
    virtual ~MainLoop() = default;
    // Runs `b` on the main thread after everything posted before it. Any thread.
    virtual void post(Block b) = 0;
    // Runs `b` on the main thread after `delaySeconds`; any thread.
    virtual TimerId schedule(double delaySeconds, Block b) = 0;
    // Cancels a scheduled block that has not run yet; any thread.
    virtual void cancel(TimerId id) = 0;
    // Seconds on the loop's clock (monotonic; virtual in tests).
    virtual double now() const = 0;
    virtual bool isMainThread() const = 0;
    // The calling thread waits `seconds` without running anything (a bounded
    // polling wait); a manual loop moves its clock on by `seconds` instead.
    virtual void pause(double seconds);
};

// The loop that mainAsync() and friends use. The application installs a
// QtMainLoop at start; until something is installed a ManualMainLoop is used.
MainLoop& mainLoop();
void setMainLoop(std::shared_ptr<MainLoop> loop);

void mainAsync(Block b);
TimerId mainAfter(double delaySeconds, Block b);
void mainCancel(TimerId id);
double mainNow();
bool isMainThread();
void pauseMain(double seconds);

// A one-shot (or repeating) timer on the main loop that can be invalidated
// and re-armed. Invalidating from the main thread guarantees it will not fire.
class Timer {
  public:
    Timer() = default;
    ~Timer() { invalidate(); }
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    void schedule(double intervalSeconds, Block fire, bool repeats = false);
    void invalidate();
    bool isValid() const { return state_ && state_->valid.load(); }

  private:
    struct State {
        std::atomic<bool> valid{true};
        TimerId id = 0;
        double interval = 0;
        bool repeats = false;
        Block fire;
    };
    static void arm(const std::shared_ptr<State>& s);
    std::shared_ptr<State> state_;
};

// A main loop driven by hand, with a virtual clock that starts at 0.
class ManualMainLoop : public MainLoop {
  public:
    ManualMainLoop();
    void post(Block b) override;
    TimerId schedule(double delaySeconds, Block b) override;
    void cancel(TimerId id) override;
    double now() const override;
    bool isMainThread() const override;
    void pause(double seconds) override;

    // Runs everything posted and every timer due at the current time, in order,
    // including what those blocks post. Returns the number of blocks run.
    size_t runPending();
    // Moves the clock forward by `seconds`, running posted blocks and due
    // timers in time order on the way.
    void advance(double seconds);
    // Pumps posted blocks (from other threads too) in real time until `done`
    // returns true or `realTimeoutSeconds` pass; the virtual clock follows
    // real time meanwhile. Returns done().
    bool runUntil(const std::function<bool()>& done, double realTimeoutSeconds = 10.0);
    // Makes the calling thread the main thread.
    void adoptCurrentThread();
    size_t pendingTimers() const;

  private:
    struct Entry {
        double due;
        std::uint64_t seq;
        TimerId id;
        Block block;
    };
    bool popDue(double limit, Entry& out);

    mutable std::mutex mu_;
    std::condition_variable cv_;
    std::deque<Block> posted_;
    std::multimap<std::pair<double, std::uint64_t>, Entry> timers_;
    std::map<TimerId, std::pair<double, std::uint64_t>> index_;
    std::uint64_t seq_ = 0;
    TimerId nextId_ = 1;
    double now_ = 0;
    std::thread::id mainThread_;
};

// The main loop over Qt's event loop; create it on the GUI thread after the
// QGuiApplication exists.
class QtMainLoop : public MainLoop {
  public:
    QtMainLoop();
    ~QtMainLoop() override;
    void post(Block b) override;
    TimerId schedule(double delaySeconds, Block b) override;
    void cancel(TimerId id) override;
    double now() const override;
    bool isMainThread() const override;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// A named serial queue on a thread of its own.
class SerialQueue {
  public:
    explicit SerialQueue(std::string name);
    ~SerialQueue();  // finishes what was queued, then joins
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    void async(Block b);
    // Runs `b` on the queue and waits for it (not from the queue itself).
    void sync(Block b);
    const std::string& name() const { return name_; }
    bool isCurrent() const;
    // Blocks until everything queued so far has run.
    void drain();

  private:
    void run();
    std::string name_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<Block> q_;
    bool stop_ = false;
    size_t running_ = 0;
    std::thread thread_;
};

// The high-priority global queue: a pool of worker threads.
void globalHighAsync(Block b);
// Blocks until every block handed to globalHighAsync so far has finished (tests).
void drainGlobalQueue();

}  // namespace platform::dispatch
