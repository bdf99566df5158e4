// Decodes the photos that playback shows next on the worker queue, several
// at once and a few ahead of the playhead, so that a display-link tick only
// picks up a picture that is already decoded. A photo whose decode is under
// way is waited for (never decoded twice); one that nobody decodes yet is
// decoded at once.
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

    // `depth` photos are decoded ahead (0: one per core, at least 8 and at
    // most 16, so that slow decodes such as HEIC thumbnails keep up at 30
    // photos a second).
    PhotoPrefetcher(Decoder decoder, std::size_t depth = 0);
    ~PhotoPrefetcher();
    PhotoPrefetcher(const PhotoPrefetcher&) = delete;
    PhotoPrefetcher& operator=(const PhotoPrefetcher&) = delete;

    // The photos playback goes through, in order; forgets what was decoded.
    void setPhotos(std::vector<std::filesystem::path> photos);
    // The picture of photo `index` (0-based), from the decoded ones when it is
    // there; then starts decoding the next `depth` photos.
    platform::ui::Image take(std::size_t index);
    // Starts decoding photos first .. first + depth - 1 (before playback starts).
    void warmUp(std::size_t first = 0);
    // Drops every decoded picture and ignores decodes still running.
    void clear();

  private:
    struct Shared;
    void prefetchRange(std::size_t first, std::size_t last);
    std::shared_ptr<Shared> shared_;
    Decoder decoder_;
    std::size_t depth_;
    std::vector<std::filesystem::path> photos_;
};

}  // namespace vd::player
