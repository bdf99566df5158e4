/*
 * Walks FFmpeg's registered codecs and copies the names of each video encoder into strings of its
 * own, in the order FFmpeg gives them.
 */
#include "platform/media/VideoEncoders.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace platform::media {

std::vector<VideoEncoderInfo> videoEncoderList() {
    std::vector<VideoEncoderInfo> out;
    void* it = nullptr;
    while (const AVCodec* c = av_codec_iterate(&it)) {
        if (!av_codec_is_encoder(c) || c->type != AVMEDIA_TYPE_VIDEO) continue;
        VideoEncoderInfo e;
        e.name = c->name ? c->name : "";
        // An FFmpeg built for small size has no long names, so this can be null.
        e.displayName = c->long_name ? c->long_name : "";
        const char* id = avcodec_get_name(c->id);
        e.id = id ? id : "";
        out.push_back(std::move(e));
    }
    return out;
}

}  // namespace platform::media
