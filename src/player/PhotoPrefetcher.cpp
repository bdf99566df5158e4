#include "player/PhotoPrefetcher.h"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "platform/dispatch/Dispatch.h"

namespace vd::player {

struct PhotoPrefetcher::Shared {
    std::mutex mu;
    std::uint64_t generation = 0;
    std::vector<std::filesystem::path> photos;
    std::map<std::size_t, platform::ui::Image> ready;
    std::set<std::size_t> queued;   // wanted, no worker has taken them yet
    std::set<std::size_t> started;  // being decoded now
    std::size_t running = 0;        // workers handed to the worker queue and not yet done
    std::condition_variable idle;
};

PhotoPrefetcher::PhotoPrefetcher(Decoder decoder, std::size_t depth, std::size_t workers)
    : shared_(std::make_shared<Shared>()),
      decoder_(std::move(decoder)),
      depth_(depth ? depth : std::clamp<std::size_t>(std::thread::hardware_concurrency(), 8, 16)),
      workers_(workers ? workers : std::clamp<std::size_t>(std::thread::hardware_concurrency() / 2, 2, 8)) {}

PhotoPrefetcher::~PhotoPrefetcher() {
    clear();
    // Workers take nothing more once the queue is empty; a decode under way
    // finishes first, so no worker outlives its decoder.
    std::unique_lock lock(shared_->mu);
    shared_->idle.wait(lock, [&] { return shared_->running == 0; });
}

void PhotoPrefetcher::setPhotos(std::vector<std::filesystem::path> photos) {
    clear();
    std::lock_guard lock(shared_->mu);
    shared_->photos = std::move(photos);
}

void PhotoPrefetcher::clear() {
    std::lock_guard lock(shared_->mu);
    ++shared_->generation;
    shared_->ready.clear();
    shared_->queued.clear();
    shared_->started.clear();
    shared_->idle.notify_all();
}

void PhotoPrefetcher::offer(std::size_t index, platform::ui::Image picture) {
    if (picture.isNull()) return;
    std::lock_guard lock(shared_->mu);
    if (index >= shared_->photos.size()) return;
    shared_->queued.erase(index);
    if (!shared_->started.count(index)) shared_->ready[index] = std::move(picture);
}

platform::ui::Image PhotoPrefetcher::take(std::size_t index) {
    platform::ui::Image img;
    bool found = false;
    std::filesystem::path path;
    {
        std::unique_lock lock(shared_->mu);
        if (index >= shared_->photos.size()) return {};
        path = shared_->photos[index];
        // A decode of this photo under way is faster to wait for than to
        // repeat; one still queued is taken back and decoded here.
        shared_->queued.erase(index);
        const std::uint64_t gen = shared_->generation;
        shared_->idle.wait(lock, [&] { return shared_->generation != gen || !shared_->started.count(index); });
        auto it = shared_->ready.find(index);
        if (it != shared_->ready.end()) {
            img = std::move(it->second);
            found = true;
        }
        // Pictures behind the playhead are not shown again soon.
        shared_->ready.erase(shared_->ready.begin(), shared_->ready.upper_bound(index));
    }
    if (!found) img = decoder_(path);
    prefetchRange(index + 1, index + depth_);
    return img;
}

void PhotoPrefetcher::warmUp(std::size_t first) {
    if (depth_ > 0) prefetchRange(first, first + depth_ - 1);
}

void PhotoPrefetcher::prefetchRange(std::size_t first, std::size_t last) {
    std::size_t spawn = 0;
    {
        std::lock_guard lock(shared_->mu);
        Shared& s = *shared_;
        for (std::size_t k = first; k <= last && k < s.photos.size(); ++k)
            if (!s.ready.count(k) && !s.started.count(k)) s.queued.insert(k);
        const std::size_t idleWorkers = workers_ > s.running ? workers_ - s.running : 0;
        spawn = std::min(idleWorkers, s.queued.size());
        s.running += spawn;
    }
    for (std::size_t i = 0; i < spawn; ++i) {
        std::weak_ptr<Shared> weak = shared_;
        platform::dispatch::globalHighAsync([weak, decoder = decoder_] {
            auto s = weak.lock();
            if (!s) return;
            std::unique_lock lock(s->mu);
            // The earliest wanted photo first, until none is wanted.
            while (!s->queued.empty()) {
                const std::size_t k = *s->queued.begin();
                s->queued.erase(s->queued.begin());
                s->started.insert(k);
                const std::uint64_t gen = s->generation;
                const std::filesystem::path path = s->photos[k];
                lock.unlock();
                platform::ui::Image img = decoder(path);
                lock.lock();
                if (s->generation == gen && s->started.erase(k)) s->ready[k] = std::move(img);
                s->idle.notify_all();
            }
            --s->running;
            s->idle.notify_all();
        });
    }
}

}  // namespace vd::player
