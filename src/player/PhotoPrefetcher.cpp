#include "player/PhotoPrefetcher.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <algorithm>

#include "platform/dispatch/Dispatch.h"

namespace vd::player {

struct PhotoPrefetcher::Shared {
    std::mutex mu;
    std::uint64_t generation = 0;
    std::map<std::size_t, platform::ui::Image> ready;
    std::set<std::size_t> inFlight;  // handed to a worker
    std::set<std::size_t> started;   // of those, being decoded now
    std::size_t running = 0;  // jobs handed to the worker queue and not yet done
    std::condition_variable idle;
};

PhotoPrefetcher::PhotoPrefetcher(Decoder decoder, std::size_t depth)
    : shared_(std::make_shared<Shared>()),
      decoder_(std::move(decoder)),
      depth_(depth ? depth : std::clamp<std::size_t>(std::thread::hardware_concurrency(), 8, 16)) {}

PhotoPrefetcher::~PhotoPrefetcher() {
    clear();
    // Jobs that have not started see the new generation and return at once;
    // a decode under way finishes first, so no job outlives its decoder.
    std::unique_lock lock(shared_->mu);
    shared_->idle.wait(lock, [&] { return shared_->running == 0; });
}

void PhotoPrefetcher::setPhotos(std::vector<std::filesystem::path> photos) {
    clear();
    photos_ = std::move(photos);
}

void PhotoPrefetcher::clear() {
    std::lock_guard lock(shared_->mu);
    ++shared_->generation;
    shared_->ready.clear();
    shared_->inFlight.clear();
    shared_->started.clear();
}

platform::ui::Image PhotoPrefetcher::take(std::size_t index) {
    if (index >= photos_.size()) return {};
    platform::ui::Image img;
    bool found = false;
    {
        std::unique_lock lock(shared_->mu);
        // A decode of this photo under way is faster to wait for than to
        // repeat; one still queued behind other work is taken back.
        if (shared_->inFlight.count(index) && !shared_->started.count(index)) shared_->inFlight.erase(index);
        const std::uint64_t gen = shared_->generation;
        shared_->idle.wait(lock, [&] { return shared_->generation != gen || !shared_->inFlight.count(index); });
        auto it = shared_->ready.find(index);
        if (it != shared_->ready.end()) {
            img = std::move(it->second);
            found = true;
        }
        // Pictures behind the playhead are not shown again soon.
        shared_->ready.erase(shared_->ready.begin(), shared_->ready.upper_bound(index));
    }
    if (!found) img = decoder_(photos_[index]);
    prefetchRange(index + 1, index + depth_);
    return img;
}

void PhotoPrefetcher::warmUp(std::size_t first) {
    if (depth_ > 0) prefetchRange(first, first + depth_ - 1);
}

void PhotoPrefetcher::prefetchRange(std::size_t first, std::size_t last) {
    std::uint64_t gen;
    std::vector<std::size_t> wanted;
    {
        std::lock_guard lock(shared_->mu);
        gen = shared_->generation;
        for (std::size_t k = first; k <= last && k < photos_.size(); ++k) {
            if (shared_->ready.count(k) || shared_->inFlight.count(k)) continue;
            shared_->inFlight.insert(k);
            wanted.push_back(k);
        }
        shared_->running += wanted.size();
    }
    for (std::size_t k : wanted) {
        std::weak_ptr<Shared> weak = shared_;
        platform::dispatch::globalHighAsync([weak, gen, k, path = photos_[k], decoder = decoder_] {
            auto s = weak.lock();
            if (!s) return;
            auto done = [&](platform::ui::Image* img) {
                std::lock_guard lock(s->mu);
                if (s->generation == gen && s->started.count(k)) {
                    s->started.erase(k);
                    s->inFlight.erase(k);
                    if (img) s->ready[k] = std::move(*img);
                }
                --s->running;
                s->idle.notify_all();
            };
            bool current;
            {
                std::lock_guard lock(s->mu);
                current = s->generation == gen && s->inFlight.count(k);  // not taken back
                if (current) s->started.insert(k);
            }
            if (!current) return done(nullptr);
            platform::ui::Image img = decoder(path);
            done(&img);
        });
    }
}

}  // namespace vd::player
