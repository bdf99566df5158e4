// The video encoders of the media library, in its own order.
#pragma once

#include <string>
#include <vector>

namespace platform::media {

struct VideoEncoderInfo {
    std::string name;         // "libx264"
    std::string displayName;  // "libx264 H.264 / AVC / MPEG-4 AVC / MPEG-4 part 10"
    std::string id;           // the codec's name: "h264"
};
std::vector<VideoEncoderInfo> videoEncoderList();

}  // namespace platform::media
