/*
 * Opens a video with FFmpeg and gathers what the tests compare: stream parameters, rotation,
 * title, packet counts and times and, if asked, the first picture as upright RGB. The stream
 * parameters are read first, because the packet loop needs the video stream's index and the
 * rotation. The loop then runs through the whole file, and the first video packet is also decoded,
 * converted and turned. A file that cannot be opened gives a probe with opened still false.
 */
#include "VideoProbe.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>

namespace vdtest {

// Takes fractions of the upright picture, from 0 to 1. With a width of 1920, 0.5 is column 960,
// and 1.0 is held at 1919 instead of running past the row. A decoded picture must be there, so the
// probe has to be made with decodeFirst.
std::array<int, 3> VideoProbe::rgbAt(double fx, double fy) const {
    const int x = std::min(rgbWidth - 1, static_cast<int>(fx * rgbWidth));
    const int y = std::min(rgbHeight - 1, static_cast<int>(fy * rgbHeight));
    const std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * rgbWidth + x) * 3];
    return {p[0], p[1], p[2]};
}

VideoProbe probeVideo(const std::filesystem::path& file, bool decodeFirst) {
    VideoProbe out;
    AVFormatContext* fmt = nullptr;
    // On failure FFmpeg frees the context itself, so there is nothing to close here.
    if (avformat_open_input(&fmt, file.c_str(), nullptr, nullptr) < 0) return out;
    out.opened = true;
    avformat_find_stream_info(fmt, nullptr);
    if (auto* t = av_dict_get(fmt->metadata, "title", nullptr, 0)) out.title = t->value;
    out.durationSeconds = fmt->duration / double(AV_TIME_BASE);
    // Stays -1 without a video stream, which no packet's index matches. With several video streams
    // the last one counts.
    int v = -1;
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        auto* par = fmt->streams[i]->codecpar;
        if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
            v = static_cast<int>(i);
            out.codec = avcodec_get_name(par->codec_id);
            out.profile = par->profile;
            out.width = par->width;
            out.height = par->height;
            out.primaries = par->color_primaries;
            out.trc = par->color_trc;
            out.matrix = par->color_space;
            out.range = par->color_range;
            out.pixFmt = par->format;
            out.bitRate = par->bit_rate;
            if (auto* m = av_stream_get_side_data(fmt->streams[i], AV_PKT_DATA_DISPLAYMATRIX, nullptr))
                out.rotation = av_display_rotation_get(reinterpret_cast<const int32_t*>(m));
        } else if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
            out.audio = true;
        }
    }
    AVCodecContext* dec = nullptr;
    if (decodeFirst && v >= 0) {
        const AVCodec* c = avcodec_find_decoder(fmt->streams[v]->codecpar->codec_id);
        dec = avcodec_alloc_context3(c);
        avcodec_parameters_to_context(dec, fmt->streams[v]->codecpar);
        // Freeing also sets dec to null, so a decoder that will not open just means no picture;
        // the counting goes on.
        if (avcodec_open2(dec, c, nullptr) < 0) avcodec_free_context(&dec);
    }
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    bool decoded = false;
    while (av_read_frame(fmt, pkt) >= 0) {
        if (pkt->stream_index == v) {
            // Counts packets, not decoded pictures, so it works without a decoder.
            ++out.frames;
            if (pkt->flags & AV_PKT_FLAG_KEY) ++out.keyFrames;
            // Brings the times to one scale whatever the file uses: a step at 30 fps is 2000. They
            // stand in the order of the packets in the file.
            out.pts.push_back(av_rescale_q(pkt->pts, fmt->streams[v]->time_base, AVRational{1, 60000}));
            if (dec && !decoded && avcodec_send_packet(dec, pkt) >= 0) {
                // The null packet ends the input, so the decoder gives out its picture now instead
                // of holding it back for reordering.
                avcodec_send_packet(dec, nullptr);
                if (avcodec_receive_frame(dec, frame) >= 0) {
                    decoded = true;
                    const int w = frame->width, h = frame->height;
                    // The scaler may write past a row's end: a padded buffer, repacked after.
                    const int padded = (w * 3 + 63) / 64 * 64;
                    std::vector<std::uint8_t> raw(static_cast<std::size_t>(padded) * h + 64);
                    SwsContext* sws = sws_getContext(w, h, static_cast<AVPixelFormat>(frame->format), w, h,
                                                     AV_PIX_FMT_RGB24, SWS_BILINEAR, nullptr, nullptr, nullptr);
                    const int* coeffs = sws_getCoefficients(SWS_CS_ITU709);
                    // Reads the picture as BT.709 in limited range and writes full-range RGB,
                    // whatever the file's own tags say. Brightness 0 and 1 << 16, which is 1.0,
                    // for contrast and saturation change nothing.
                    sws_setColorspaceDetails(sws, coeffs, 0, coeffs, 1, 0, 1 << 16, 1 << 16);
                    std::uint8_t* dst[4] = {raw.data()};
                    int dstStride[4] = {padded};
                    sws_scale(sws, frame->data, frame->linesize, 0, h, dst, dstStride);
                    sws_freeContext(sws);
                    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * h * 3);
                    for (int y = 0; y < h; ++y)
                        std::copy_n(&raw[static_cast<std::size_t>(y) * padded], w * 3, &rgb[static_cast<std::size_t>(y) * w * 3]);
                    // Apply the display rotation (only quarter turns occur).
                    const int q = static_cast<int>(std::lround(out.rotation / 90.0)) & 3;
                    if (q == 0) {
                        out.rgbWidth = w, out.rgbHeight = h, out.rgb = std::move(rgb);
                    } else {
                        const bool swap = q % 2 == 1;
                        out.rgbWidth = swap ? h : w;
                        out.rgbHeight = swap ? w : h;
                        out.rgb.resize(rgb.size());
                        for (int y = 0; y < out.rgbHeight; ++y)
                            for (int x = 0; x < out.rgbWidth; ++x) {
                                // The source pixel for each target pixel, so no target is left
                                // unfilled. With q = 1 and a 4 x 2 picture, target (0, 0) takes
                                // source (3, 0): the top right corner moves to the top left.
                                int sx, sy;
                                // A rotation angle a turns the picture by a counter-clockwise.
                                if (q == 1) sx = w - 1 - y, sy = x;        // +90: counter-clockwise
                                else if (q == 3) sx = y, sy = h - 1 - x;   // -90: clockwise
                                else sx = w - 1 - x, sy = h - 1 - y;
                                std::copy_n(&rgb[(static_cast<std::size_t>(sy) * w + sx) * 3], 3,
                                            &out.rgb[(static_cast<std::size_t>(y) * out.rgbWidth + x) * 3]);
                            }
                    }
                }
            }
        }
        // Each packet read holds a reference to its data, which must be dropped before the next
        // read.
        av_packet_unref(pkt);
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    if (dec) avcodec_free_context(&dec);
    avformat_close_input(&fmt);
    return out;
}

}  // namespace vdtest
