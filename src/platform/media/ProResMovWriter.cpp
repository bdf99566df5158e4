#include "platform/media/ProResMovWriter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/display.h>
#include <libavutil/opt.h>
}

#include <cstring>
#include <system_error>
#include <vector>

#include "platform/foundation/Log.h"

namespace platform::media {

namespace {

std::string avError(int rc) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(rc, buf, sizeof buf);
    return buf;
}

class MovWriter : public ProResMovWriter {
  public:
    MovWriter(std::filesystem::path dest, ProResMovSettings s) : dest_(std::move(dest)), s_(s) {
        temp_ = dest_.parent_path() / ("." + dest_.filename().string() + ".partial");
    }
    ~MovWriter() override {
        if (!finished_) cancel();
        release();
    }

    bool open(std::string& error) {
        const std::string tempName = temp_.string();
        int rc = avformat_alloc_output_context2(&fmt_, nullptr, "mov", tempName.c_str());
        if (rc < 0 || !fmt_) return fail(error, "no QuickTime muxer: " + avError(rc));
        const AVCodec* vc = avcodec_find_encoder_by_name(s_.encoder);
        if (!vc) return fail(error, std::string("no encoder ") + s_.encoder);
        venc_ = avcodec_alloc_context3(vc);
        venc_->width = s_.width;
        venc_->height = s_.height;
        venc_->pix_fmt = AV_PIX_FMT_YUV422P10LE;
        venc_->time_base = AVRational{1, s_.frameRate};
        venc_->framerate = AVRational{s_.frameRate, 1};
        venc_->thread_count = s_.threads;
        venc_->profile = 3;  // HQ
        venc_->codec_tag = MKTAG('a', 'p', 'c', 'h');
        if (fmt_->oformat->flags & AVFMT_GLOBALHEADER) venc_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if ((rc = avcodec_open2(venc_, vc, nullptr)) < 0) return fail(error, "ProRes encoder: " + avError(rc));
        vst_ = avformat_new_stream(fmt_, nullptr);
        avcodec_parameters_from_context(vst_->codecpar, venc_);
        vst_->codecpar->codec_tag = MKTAG('a', 'p', 'c', 'h');
        vst_->time_base = venc_->time_base;
        vst_->avg_frame_rate = venc_->framerate;
        if (s_.rotationDegrees != 0) {
            auto* m = reinterpret_cast<int32_t*>(
                av_stream_new_side_data(vst_, AV_PKT_DATA_DISPLAYMATRIX, sizeof(int32_t) * 9));
            if (m) av_display_rotation_set(m, -s_.rotationDegrees);
        }
        if (s_.audio) {
            const AVCodec* ac = avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE);
            if (!ac) return fail(error, "no PCM encoder");
            aenc_ = avcodec_alloc_context3(ac);
            aenc_->sample_rate = 48000;
            aenc_->sample_fmt = AV_SAMPLE_FMT_S16;
            av_channel_layout_default(&aenc_->ch_layout, 1);
            aenc_->time_base = AVRational{1, 48000};
            if ((rc = avcodec_open2(aenc_, ac, nullptr)) < 0) return fail(error, "PCM encoder: " + avError(rc));
            ast_ = avformat_new_stream(fmt_, nullptr);
            avcodec_parameters_from_context(ast_->codecpar, aenc_);
            ast_->codecpar->codec_tag = MKTAG('s', 'o', 'w', 't');
            ast_->time_base = aenc_->time_base;
        }
        if ((rc = avio_open(&fmt_->pb, tempName.c_str(), AVIO_FLAG_WRITE)) < 0)
            return fail(error, "cannot write " + tempName + ": " + avError(rc));
        if ((rc = avformat_write_header(fmt_, nullptr)) < 0) return fail(error, "movie header: " + avError(rc));
        frame_ = av_frame_alloc();
        frame_->format = AV_PIX_FMT_YUV422P10LE;
        frame_->width = s_.width;
        frame_->height = s_.height;
        if (av_frame_get_buffer(frame_, 0) < 0) return fail(error, "no memory for a frame");
        pkt_ = av_packet_alloc();
        return true;
    }

    bool appendFrame(const X422Frame& f, std::int64_t index) override {
        if (failed_ || finished_ || !f.luma || !f.chroma) return false;
        if (av_frame_make_writable(frame_) < 0) return setFailed("frame not writable");
        const int w = s_.width, h = s_.height;
        for (int y = 0; y < h; ++y) {
            const auto* src = reinterpret_cast<const std::uint16_t*>(f.luma + static_cast<std::size_t>(y) * f.lumaStride);
            auto* dst = reinterpret_cast<std::uint16_t*>(frame_->data[0] + static_cast<std::size_t>(y) * frame_->linesize[0]);
            for (int x = 0; x < w; ++x) dst[x] = static_cast<std::uint16_t>(src[x] >> 6);
            const auto* c = reinterpret_cast<const std::uint16_t*>(f.chroma + static_cast<std::size_t>(y) * f.chromaStride);
            auto* cb = reinterpret_cast<std::uint16_t*>(frame_->data[1] + static_cast<std::size_t>(y) * frame_->linesize[1]);
            auto* cr = reinterpret_cast<std::uint16_t*>(frame_->data[2] + static_cast<std::size_t>(y) * frame_->linesize[2]);
            for (int x = 0; x < w / 2; ++x) {
                cb[x] = static_cast<std::uint16_t>(c[2 * x] >> 6);
                cr[x] = static_cast<std::uint16_t>(c[2 * x + 1] >> 6);
            }
        }
        frame_->pts = index;
        if (!encode(venc_, vst_, frame_)) return false;
        ++frames_;
        return true;
    }

    bool appendAudio(const std::int16_t* samples, std::size_t count) override {
        if (failed_ || finished_ || !aenc_) return false;
        const int chunk = aenc_->frame_size > 0 ? aenc_->frame_size : 1024;
        std::size_t done = 0;
        while (done < count) {
            const int n = static_cast<int>(std::min<std::size_t>(count - done, static_cast<std::size_t>(chunk)));
            AVFrame* af = av_frame_alloc();
            af->format = AV_SAMPLE_FMT_S16;
            af->sample_rate = 48000;
            av_channel_layout_default(&af->ch_layout, 1);
            af->nb_samples = n;
            if (av_frame_get_buffer(af, 0) < 0) {
                av_frame_free(&af);
                return setFailed("no memory for audio");
            }
            std::memcpy(af->data[0], samples + done, static_cast<std::size_t>(n) * 2);
            af->pts = audioPts_;
            audioPts_ += n;
            const bool ok = encode(aenc_, ast_, af);
            av_frame_free(&af);
            if (!ok) return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

    std::int64_t framesAppended() const override { return frames_; }

    bool finish() override {
        if (finished_) return !failed_;
        bool ok = !failed_ && encode(venc_, vst_, nullptr) && (!aenc_ || encode(aenc_, ast_, nullptr));
        if (ok) {
            const int rc = av_write_trailer(fmt_);
            if (rc < 0) ok = setFailed("movie trailer: " + avError(rc));
        }
        if (fmt_ && fmt_->pb) avio_closep(&fmt_->pb);
        finished_ = true;
        std::error_code ec;
        if (ok) {
            std::filesystem::rename(temp_, dest_, ec);
            if (ec) ok = setFailed("cannot name the movie " + dest_.string() + ": " + ec.message());
        }
        if (!ok) std::filesystem::remove(temp_, ec);
        return ok;
    }

    void cancel() override {
        if (fmt_ && fmt_->pb) avio_closep(&fmt_->pb);
        finished_ = true;
        failed_ = true;
        std::error_code ec;
        std::filesystem::remove(temp_, ec);
    }

    const std::string& lastError() const override { return error_; }

  private:
    bool fail(std::string& out, const std::string& why) {
        out = why;
        error_ = why;
        failed_ = true;
        return false;
    }
    bool setFailed(const std::string& why) {
        if (!failed_) VD_LOG(platform::log::kLogVideo, Error, "ProRes movie: %s", why.c_str());
        error_ = why;
        failed_ = true;
        return false;
    }
    bool encode(AVCodecContext* enc, AVStream* st, AVFrame* f) {
        int rc = avcodec_send_frame(enc, f);
        if (rc < 0 && !(f == nullptr && rc == AVERROR_EOF)) return setFailed("encoder: " + avError(rc));
        for (;;) {
            rc = avcodec_receive_packet(enc, pkt_);
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
            if (rc < 0) return setFailed("encoder: " + avError(rc));
            av_packet_rescale_ts(pkt_, enc->time_base, st->time_base);
            pkt_->stream_index = st->index;
            rc = av_interleaved_write_frame(fmt_, pkt_);
            if (rc < 0) return setFailed("cannot write the movie: " + avError(rc));
        }
    }
    void release() {
        av_packet_free(&pkt_);
        av_frame_free(&frame_);
        avcodec_free_context(&venc_);
        avcodec_free_context(&aenc_);
        if (fmt_) {
            if (fmt_->pb) avio_closep(&fmt_->pb);
            avformat_free_context(fmt_);
            fmt_ = nullptr;
        }
    }

    std::filesystem::path dest_, temp_;
    ProResMovSettings s_;
    AVFormatContext* fmt_ = nullptr;
    AVCodecContext *venc_ = nullptr, *aenc_ = nullptr;
    AVStream *vst_ = nullptr, *ast_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* pkt_ = nullptr;
    std::int64_t frames_ = 0, audioPts_ = 0;
    bool failed_ = false, finished_ = false;
    std::string error_;
};

}  // namespace

std::unique_ptr<ProResMovWriter> ProResMovWriter::create(const std::filesystem::path& destination,
                                                         const ProResMovSettings& settings, std::string* error) {
    std::string why;
    if (settings.width <= 0 || settings.height <= 0 || settings.width % 2 || settings.frameRate <= 0) {
        if (error) *error = "a ProRes movie needs an even width, a height and a frame rate";
        return nullptr;
    }
    auto w = std::make_unique<MovWriter>(destination, settings);
    if (!w->open(why)) {
        VD_LOG(platform::log::kLogVideo, Error, "ProRes movie: %s", why.c_str());
        w->cancel();
        if (error) *error = why;
        return nullptr;
    }
    return w;
}

}  // namespace platform::media
