/*
 * Decodes a movie through FFmpeg so that tests can measure what was really written. One path turns
 * the best audio stream into floats laid out on the track's own timeline, which rms() and
 * toneShare() then measure over a time window; the other turns the best video stream into packed
 * RGB frames. Both feed packets to a decoder, collect frames after each one, and flush the decoder
 * at the end.
 */
#include "AudioProbe.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>

namespace vdtest {

namespace {
// Turns seconds into a half-open range of sample indices, both ends held inside the decoded
// samples. At 48000 Hz, 0.5 to 0.75 s gives 24000 to 36000; a window past the end comes back
// empty.
std::pair<std::size_t, std::size_t> window(const AudioProbe& p, double from, double to) {
    const auto a = static_cast<std::size_t>(std::max(0.0, from * p.sampleRate));
    const auto b = static_cast<std::size_t>(std::max(0.0, to * p.sampleRate));
    return {std::min(a, p.samples.size()), std::min(b, p.samples.size())};
}
}  // namespace

// An empty window gives 0, the same as silence, so a test for quiet should also know that the
// window holds samples.
double AudioProbe::rms(double from, double to) const {
    auto [a, b] = window(*this, from, to);
    if (b <= a) return 0;
    double e = 0;
    for (std::size_t i = a; i < b; ++i) e += double(samples[i]) * samples[i];
    return std::sqrt(e / double(b - a));
}

// The result is scaled so that a pure tone scores about 1: with amplitude A over n samples, power
// is near (A n / 2)^2 and total near A^2 n / 2, which makes 2 * power / (n * total) equal 1.
// Silence gives 0 instead of dividing by zero.
double AudioProbe::toneShare(double hz, double from, double to) const {
    auto [a, b] = window(*this, from, to);
    if (b <= a || sampleRate <= 0) return 0;
    const double w = 2 * M_PI * hz / sampleRate, c = 2 * std::cos(w);
    double s1 = 0, s2 = 0, total = 0;
    for (std::size_t i = a; i < b; ++i) {
        const double s0 = samples[i] + c * s1 - s2;
        s2 = s1;
        s1 = s0;
        total += double(samples[i]) * samples[i];
    }
    const double power = s1 * s1 + s2 * s2 - c * s1 * s2;  // |X(hz)|^2
    const double n = double(b - a);
    return total > 0 ? std::min(1.0, 2 * power / (n * total)) : 0;
}

// The stream facts are filled in before the decoder is opened, so a failure there still returns
// present and the codec with no samples.
AudioProbe probeAudio(const std::filesystem::path& file) {
    AudioProbe out;
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, file.c_str(), nullptr, nullptr) < 0) return out;
    avformat_find_stream_info(fmt, nullptr);
    const int a = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (a < 0) {
        avformat_close_input(&fmt);
        return out;
    }
    AVStream* st = fmt->streams[a];
    out.present = true;
    out.codec = avcodec_get_name(st->codecpar->codec_id);
    const AVCodec* c = avcodec_find_decoder(st->codecpar->codec_id);
    if (const char* p = av_get_profile_name(c, st->codecpar->profile)) out.profile = p;
    out.sampleRate = st->codecpar->sample_rate;
    out.channels = st->codecpar->ch_layout.nb_channels;
    if (st->start_time != AV_NOPTS_VALUE) out.startTime = st->start_time * av_q2d(st->time_base);
    AVCodecContext* dec = avcodec_alloc_context3(c);
    avcodec_parameters_to_context(dec, st->codecpar);
    if (avcodec_open2(dec, c, nullptr) < 0) {
        avcodec_free_context(&dec);
        avformat_close_input(&fmt);
        return out;
    }
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    auto drain = [&] {
        while (avcodec_receive_frame(dec, frame) >= 0) {
            // Place each frame at its own time, so that skipped priming lands right.
            std::int64_t at = frame->pts == AV_NOPTS_VALUE ? static_cast<std::int64_t>(out.samples.size())
                                                           : av_rescale_q(frame->pts, st->time_base, AVRational{1, out.sampleRate});
            if (at < 0) at = 0;
            // The first resize fills a gap with zeros and the second drops an overlap. With 1000
            // samples held, a frame at 1024 adds 24 zeros first, and one at 960 replaces the last
            // 40.
            if (out.samples.size() < static_cast<std::size_t>(at)) out.samples.resize(static_cast<std::size_t>(at), 0.f);
            out.samples.resize(static_cast<std::size_t>(at));
            for (int i = 0; i < frame->nb_samples; ++i) {
                float v = 0;
                if (frame->format == AV_SAMPLE_FMT_FLTP || frame->format == AV_SAMPLE_FMT_FLT)
                    v = reinterpret_cast<const float*>(frame->data[0])[i];
                else if (frame->format == AV_SAMPLE_FMT_S16P || frame->format == AV_SAMPLE_FMT_S16)
                    v = reinterpret_cast<const std::int16_t*>(frame->data[0])[i] / 32768.f;
                out.samples.push_back(v);
            }
            av_frame_unref(frame);
        }
    };
    while (av_read_frame(fmt, pkt) >= 0) {
        if (pkt->stream_index == a && avcodec_send_packet(dec, pkt) >= 0) drain();
        av_packet_unref(pkt);
    }
    // A null packet tells the decoder that input is over, so the frames it still holds come out in
    // the last drain.
    avcodec_send_packet(dec, nullptr);
    drain();
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&dec);
    avformat_close_input(&fmt);
    return out;
}

// Takes the position as fractions of the size. At width 64, 0.5 reads column 32, and 1.0 is held
// to column 63.
std::array<int, 3> RgbFrame::at(double fx, double fy) const {
    const int x = std::min(width - 1, static_cast<int>(fx * width));
    const int y = std::min(height - 1, static_cast<int>(fy * height));
    const std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
    return {p[0], p[1], p[2]};
}

std::vector<RgbFrame> decodeVideoFrames(const std::filesystem::path& file) {
    std::vector<RgbFrame> out;
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, file.c_str(), nullptr, nullptr) < 0) return out;
    avformat_find_stream_info(fmt, nullptr);
    const int v = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (v < 0) {
        avformat_close_input(&fmt);
        return out;
    }
    const AVCodec* c = avcodec_find_decoder(fmt->streams[v]->codecpar->codec_id);
    AVCodecContext* dec = avcodec_alloc_context3(c);
    avcodec_parameters_to_context(dec, fmt->streams[v]->codecpar);
    avcodec_open2(dec, c, nullptr);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    auto drain = [&] {
        while (avcodec_receive_frame(dec, frame) >= 0) {
            RgbFrame f;
            f.width = frame->width, f.height = frame->height;
            // Rows are padded to a multiple of 64 bytes for the scaler: a width of 100 needs 300
            // bytes and gets 320.
            const int stride = (f.width * 3 + 63) / 64 * 64;
            std::vector<std::uint8_t> raw(static_cast<std::size_t>(stride) * f.height + 64);
            SwsContext* sws = sws_getContext(f.width, f.height, static_cast<AVPixelFormat>(frame->format), f.width, f.height,
                                             AV_PIX_FMT_RGB24, SWS_BILINEAR, nullptr, nullptr, nullptr);
            const int* coeffs = sws_getCoefficients(SWS_CS_ITU709);
            // Reads the source as limited-range BT.709 and writes full-range RGB; 1 << 16 is a
            // factor of one for contrast and saturation.
            sws_setColorspaceDetails(sws, coeffs, 0, coeffs, 1, 0, 1 << 16, 1 << 16);
            std::uint8_t* dst[4] = {raw.data()};
            int dstStride[4] = {stride};
            sws_scale(sws, frame->data, frame->linesize, 0, f.height, dst, dstStride);
            sws_freeContext(sws);
            f.rgb.resize(static_cast<std::size_t>(f.width) * f.height * 3);
            // Drops the row padding, because at() expects rows of exactly width * 3 bytes.
            for (int y = 0; y < f.height; ++y)
                std::copy_n(&raw[static_cast<std::size_t>(y) * stride], f.width * 3, &f.rgb[static_cast<std::size_t>(y) * f.width * 3]);
            out.push_back(std::move(f));
            av_frame_unref(frame);
        }
    };
    while (av_read_frame(fmt, pkt) >= 0) {
        if (pkt->stream_index == v && avcodec_send_packet(dec, pkt) >= 0) drain();
        av_packet_unref(pkt);
    }
    avcodec_send_packet(dec, nullptr);
    drain();
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&dec);
    avformat_close_input(&fmt);
    return out;
}

}  // namespace vdtest
