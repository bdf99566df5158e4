// Decodes the photos that playback shows next ahead of the playhead, so that
// a display-link tick only picks up a picture that is already decoded. A few
// workers decode at once, and each takes the earliest photo still wanted:
// the next photo is never queued behind later ones, and on a busy machine
// it does not share the cores with a whole batch of decodes that all finish
// late together. A photo whose decode is under way is waited for (never
// decoded twice); one that no worker has taken yet is decoded at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/Image.h"

namespace vd::player {

class PhotoPrefetcher {
  public:
    // Decodes one photo; called on worker threads, so it must be thread-safe.
    using Decoder = std::function<platform::ui::Image(const std::filesystem::path&)>;

    // `depth` photos are wanted ahead of the playhead (0: one per core, at
    // least 8 and at most 16); at most `workers` of them are decoded at once
    // (0: half the cores, at least 2 and at most 8).
    PhotoPrefetcher(Decoder decoder, std::size_t depth = 0, std::size_t workers = 0);
    ~PhotoPrefetcher();
    PhotoPrefetcher(const PhotoPrefetcher&) = delete;
    PhotoPrefetcher& operator=(const PhotoPrefetcher&) = delete;

    // The photos playback goes through, in order; forgets what was decoded.
    void setPhotos(std::vector<std::filesystem::path> photos);
    // The picture of photo `index` (0-based), from the decoded ones when it is
    // there; then wants the next `depth` photos.
    platform::ui::Image take(std::size_t index);
    // Wants photos first .. first + depth - 1 (before playback starts).
    void warmUp(std::size_t first = 0);
    // A picture of photo `index` decoded elsewhere with the same decoder
    // (the player's first view); kept as if decoded here.
    void offer(std::size_t index, platform::ui::Image picture);
    // Drops every decoded picture and ignores decodes still running.
    void clear();

    std::size_t workers() const { return workers_; }

  private:
    struct Shared;
    void prefetchRange(std::size_t first, std::size_t last);
    std::shared_ptr<Shared> shared_;
    Decoder decoder_;
    std::size_t depth_;
    std::size_t workers_;
};

}  // namespace vd::player
