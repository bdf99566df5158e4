/*
 * Splits a picture's rows into bands and runs them on up to three lazily started threads plus the
 * caller. run() publishes one job in the shared fields under mu_, wakes the workers, then takes
 * bands itself through the same runBands() loop they use. The next_ counter hands out bands and
 * remaining_ counts unfinished ones. callMu_ keeps a second job from overwriting these fields.
 */
#include "platform/av/RowBands.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace platform::av {

namespace {

// Bands smaller than this many rows are not worth a hand-over.
constexpr int kMinRowsPerBand = 64;

class RowWorkers {
  public:
    RowWorkers() {
        const unsigned hw = std::max(1u, std::thread::hardware_concurrency());
        // One hardware thread is left for the caller: 8 give 3 workers and 16 bands at most, 1
        // gives no worker and run() stays inline.
        const int n = static_cast<int>(std::min(3u, hw - 1));
        for (int i = 0; i < n; ++i) threads_.emplace_back([this] { work(); });
        // A few bands per thread, so a preempted thread's share is taken by the others.
        maxBands_ = 4 * (n + 1);
    }
    ~RowWorkers() {
        {
            std::lock_guard lock(mu_);
            stop_ = true;
        }
        cv_.notify_all();
        for (auto& t : threads_) t.join();
    }

    void run(int rows, RowBandBody body, void* context) {
        const int bands = std::clamp(rows / kMinRowsPerBand, 1, maxBands_);
        std::unique_lock call(callMu_, std::try_to_lock);
        if (bands == 1 || threads_.empty() || !call.owns_lock()) {
            body(context, 0, rows);
            return;
        }
        std::unique_lock lock(mu_);
        body_ = body;
        context_ = context;
        rows_ = rows;
        bands_ = bands;
        next_ = 0;
        remaining_ = bands;
        lock.unlock();
        cv_.notify_all();
        lock.lock();
        runBands(lock);
        // A worker may still be inside its last band after next_ runs out, and `context` can point
        // into the caller's stack, so returning must wait for remaining_.
        doneCv_.wait(lock, [&] { return remaining_ == 0; });
        bands_ = 0;
        next_ = 0;
    }

  private:
    // Takes bands until none is left; `lock` holds mu_ on entry and on return.
    void runBands(std::unique_lock<std::mutex>& lock) {
        while (next_ < bands_) {
            const int b = next_++;
            const RowBandBody body = body_;
            void* const context = context_;
            // The end of a band uses the same formula as the next one's begin, so no row is
            // skipped or repeated: 1000 rows in 15 bands start 0-66, 66-133.
            const int begin = static_cast<int>(static_cast<long long>(rows_) * b / bands_);
            const int end = static_cast<int>(static_cast<long long>(rows_) * (b + 1) / bands_);
            lock.unlock();
            body(context, begin, end);
            lock.lock();
            if (--remaining_ == 0) doneCv_.notify_all();
        }
    }
    void work() {
        std::unique_lock lock(mu_);
        for (;;) {
            cv_.wait(lock, [&] { return stop_ || next_ < bands_; });
            if (stop_) return;
            runBands(lock);
        }
    }

    std::mutex callMu_;
    std::mutex mu_;
    std::condition_variable cv_, doneCv_;
    RowBandBody body_ = nullptr;
    void* context_ = nullptr;
    int rows_ = 0, bands_ = 0, next_ = 0, remaining_ = 0;
    int maxBands_ = 1;
    bool stop_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace

void forEachRowBand(int rows, RowBandBody body, void* context) {
    if (rows <= 0) return;
    static RowWorkers workers;
    workers.run(rows, body, context);
}

}  // namespace platform::av
