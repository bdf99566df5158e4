// The set picker's decode pool: the state its workers share with the main
// thread while they decode the buttons' images.
#pragma once

#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>
#include <vector>

#include "video/VideoStoryMaker.h"
#include "video/LosslessPhotos.h"

namespace vd {

// The picker's images: decoded at button size on worker threads, handed to
// the main thread in button order.
struct VideoStoryMaker::PickerDecode {
    std::vector<std::filesystem::path> files;
    LosslessPhotoDecoder lossless;  // set for lossless photos
    int width = 0, height = 0;
    std::atomic<int> next{0};
    std::atomic<bool> cancelled{false};
    std::mutex mu;
    std::vector<std::optional<platform::ui::Image>> done;  // guarded by mu; set once decoded (null image: none)
};

}  // namespace vd
