/*
 * Plays a movie's video as BGRA frames, with its sound, on a clock the caller supplies. A decoding
 * thread fills a short queue of scaled and turned frames, and frameFor takes from it whatever is
 * due; a second thread decodes sound and writes it to the sink. While sound plays, the sink's
 * position drives the time if it can report one, otherwise the caller's clock does. Queue, output
 * size and generation counter are shared under mu_, and a change of generation makes the decoder
 * rewind and drop its work in progress. The sound thread must be joined before the sink is closed.
 */
#include "platform/media/MoviePlayer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/foundation/Log.h"

namespace platform::media {

namespace {

constexpr std::size_t kQueueFrames = 4;  // decoded ahead of the one shown
// Tolerance in seconds, so that rounding in the time arithmetic does not hold back a frame that is
// due exactly now.
constexpr double kDueSlack = 1e-6;

// One demuxer and decoder of one track of the file.
struct TrackReader {
    // Each reader opens the file for itself, so the video and sound threads share no demuxer or
    // decoder state.
    AVFormatContext* fmt = nullptr;
    AVCodecContext* dec = nullptr;
    AVPacket* pkt = nullptr;
    AVFrame* frame = nullptr;
    int stream = -1;
    // Set once the decoder has been told that no more packets come; from then on a request for
    // more input means the end.
    bool flushed = false;

    // Also runs after an open that failed halfway: the FFmpeg free functions used here accept
    // pointers that are still null.
    ~TrackReader() {
        av_frame_free(&frame);
        av_packet_free(&pkt);
        avcodec_free_context(&dec);
        if (fmt) avformat_close_input(&fmt);
    }
    bool open(const std::filesystem::path& file, AVMediaType type) {
        if (avformat_open_input(&fmt, file.c_str(), nullptr, nullptr) < 0) {
            fmt = nullptr;
            return false;
        }
        if (avformat_find_stream_info(fmt, nullptr) < 0) return false;
        stream = av_find_best_stream(fmt, type, -1, -1, nullptr, 0);
        if (stream < 0) return false;
        const AVCodecParameters* par = fmt->streams[stream]->codecpar;
        if (par->codec_id != AV_CODEC_ID_H264 && par->codec_id != AV_CODEC_ID_HEVC && par->codec_id != AV_CODEC_ID_AAC)
            return false;
        const AVCodec* c = avcodec_find_decoder(par->codec_id);
        if (!c) return false;
        dec = avcodec_alloc_context3(c);
        if (!dec || avcodec_parameters_to_context(dec, par) < 0) return false;
        // 0 lets FFmpeg choose the number of decoding threads.
        dec->thread_count = 0;
        dec->pkt_timebase = fmt->streams[stream]->time_base;
        if (avcodec_open2(dec, c, nullptr) < 0) return false;
        pkt = av_packet_alloc();
        frame = av_frame_alloc();
        return pkt && frame;
    }
    // The flush drops frames still buffered from the old position and ends draining, so the
    // decoder accepts packets again after it had reached the end.
    void rewind() {
        av_seek_frame(fmt, stream, 0, AVSEEK_FLAG_BACKWARD);
        avcodec_flush_buffers(dec);
        flushed = false;
    }
    // The next decoded frame in `frame`; false at the end or on an error.
    bool next() {
        // Asks the decoder for a frame first and feeds it only when it wants input, since one
        // packet need not yield exactly one frame.
        for (;;) {
            const int r = avcodec_receive_frame(dec, frame);
            if (r >= 0) return true;
            if (r != AVERROR(EAGAIN)) return false;
            if (flushed) return false;
            bool sent = false;
            while (!sent) {
                if (av_read_frame(fmt, pkt) < 0) {
                    // A null packet starts draining: the outer loop then collects the frames the
                    // decoder was still holding back.
                    avcodec_send_packet(dec, nullptr);
                    flushed = true;
                    break;
                }
                // Packets of other tracks are passed over. One that the decoder rejects is dropped
                // too, and the loop reads on.
                if (pkt->stream_index == stream) sent = avcodec_send_packet(dec, pkt) >= 0;
                av_packet_unref(pkt);
            }
        }
    }
    double seconds(std::int64_t ts) const {
        return ts == AV_NOPTS_VALUE ? 0.0 : ts * av_q2d(fmt->streams[stream]->time_base);
    }
};

// Quarter turns clockwise of the display matrix.
int quarterTurns(AVStream* st) {
    if (auto* m = av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, nullptr)) {
        const double a = av_display_rotation_get(reinterpret_cast<const std::int32_t*>(m));
        // FFmpeg gives the angle counter-clockwise, hence the minus sign. -90 becomes 1, and 90
        // becomes -1, which the mask turns into 3. A matrix without a valid rotation gives NaN and
        // counts as no turn.
        if (std::isfinite(a)) return static_cast<int>(std::lround(-a / 90.0)) & 3;
    }
    return 0;
}

// Expects rows without padding and q from 1 to 3; 0 would be treated as a half turn, so the caller
// handles it separately.
void rotateBgra(const std::vector<std::uint8_t>& src, int w, int h, int q, MovieFrame& out) {
    const bool swap = q % 2 == 1;
    out.width = swap ? h : w;
    out.height = swap ? w : h;
    out.bgra.resize(static_cast<std::size_t>(out.width) * out.height * 4);
    const auto* s = reinterpret_cast<const std::uint32_t*>(src.data());
    auto* d = reinterpret_cast<std::uint32_t*>(out.bgra.data());
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
            int sx, sy;
            // Goes through the output and looks up the source pixel. With w = 3, h = 2 and q = 1,
            // output (0, 0) takes source (0, 1): the bottom left corner moves to the top left.
            if (q == 1) sx = y, sy = h - 1 - x;           // clockwise
            else if (q == 3) sx = w - 1 - y, sy = x;      // counter-clockwise
            else sx = w - 1 - x, sy = h - 1 - y;          // half turn
            d[static_cast<std::size_t>(y) * out.width + x] = s[static_cast<std::size_t>(sy) * w + sx];
        }
}

class FfMoviePlayer final : public MoviePlayer {
  public:
    // Probes the file for its properties and closes it again. The decoding thread starts last, so
    // the fields it reads without the lock, such as turns_ and file_, are already final.
    FfMoviePlayer(std::filesystem::path file, std::unique_ptr<AudioSink> sink) : file_(std::move(file)), sink_(std::move(sink)) {
        AVFormatContext* fmt = nullptr;
        if (avformat_open_input(&fmt, file_.c_str(), nullptr, nullptr) < 0) return;
        if (avformat_find_stream_info(fmt, nullptr) >= 0) {
            info_.opened = true;
            for (unsigned i = 0; i < fmt->nb_streams; ++i) {
                const auto type = fmt->streams[i]->codecpar->codec_type;
                if (type == AVMEDIA_TYPE_VIDEO && videoStream_ < 0) videoStream_ = static_cast<int>(i);
                if (type == AVMEDIA_TYPE_AUDIO) info_.hasAudio = true;
                if (type == AVMEDIA_TYPE_VIDEO || type == AVMEDIA_TYPE_AUDIO) ++info_.tracks;
            }
            // The container's duration is a fallback, replaced below when the video track has its
            // own. With a time base of 1/600, a start of 60 and a duration of 1800, the video ends
            // at 3.1 s.
            if (fmt->duration != AV_NOPTS_VALUE && fmt->duration > 0) info_.duration = fmt->duration / double(AV_TIME_BASE);
            if (videoStream_ >= 0) {
                AVStream* st = fmt->streams[videoStream_];
                turns_ = quarterTurns(st);
                const bool swap = turns_ % 2 == 1;
                // Sizes are reported as displayed: 1920 x 1080 with one quarter turn becomes 1080
                // x 1920.
                info_.width = swap ? st->codecpar->height : st->codecpar->width;
                info_.height = swap ? st->codecpar->width : st->codecpar->height;
                // The last frame lasts as long as the file says: end at the video's end.
                if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
                    info_.duration = st->duration * av_q2d(st->time_base) + (st->start_time != AV_NOPTS_VALUE ? st->start_time * av_q2d(st->time_base) : 0);
            }
        }
        avformat_close_input(&fmt);
        if (videoStream_ >= 0) {
            outW_ = info_.width;
            outH_ = info_.height;
            video_ = std::thread([this] { decodeVideo(); });
        }
    }

    // quit_ is set under the mutex so that the decoder cannot miss it between testing its
    // condition and going to sleep. Both threads are joined before the members they use are
    // destroyed.
    ~FfMoviePlayer() override {
        stopAudio();
        {
            std::lock_guard lock(mu_);
            quit_ = true;
        }
        cv_.notify_all();
        if (video_.joinable()) video_.join();
    }

    const MovieInfo& info() const override { return info_; }

    void setOutputSize(int width, int height) override {
        if (width <= 0 || height <= 0) return;
        {
            std::lock_guard lock(mu_);
            // An unchanged size must not throw away frames already decoded.
            if (width == outW_ && height == outH_) return;
            outW_ = width;
            outH_ = height;
            // Queued frames have the old size. Decoding starts over from the beginning of the
            // file, and frameFor passes over the frames that lie before the current time.
            restartDecodingLocked();
        }
        cv_.notify_all();
    }

    void seekToZero(double /*now*/) override {
        stopAudio();
        playing_ = false;
        position_ = 0;
        {
            std::lock_guard lock(mu_);
            // Frames of time 0 already decoded stay good; anything later is rewound.
            const bool fresh = !queue_.empty() && queue_.front()->time <= kDueSlack && !shownSinceRestart_;
            // A player that has just been opened and has shown nothing keeps its queue, which
            // saves decoding the first frames again.
            if (!fresh) restartDecodingLocked();
        }
        cv_.notify_all();
    }

    void play(double now) override {
        // Playing from the end starts over.
        if (info_.duration > 0 && position_ >= info_.duration) position_ = 0;
        playing_ = true;
        // This pair anchors the clock: time is startPosition_ plus what has passed since
        // startNow_. It must be set before startAudio, which takes its starting point from
        // startPosition_.
        startNow_ = now;
        startPosition_ = position_;
        shown_ = skipped_ = 0;
        startAudio();
    }

    void pause(double now) override {
        // Must come first: once playing_ is false, currentTime would return the old position_, and
        // stopAudio gives up the sink's clock.
        position_ = currentTime(now);
        playing_ = false;
        stopAudio();
    }

    bool isPlaying() const override { return playing_; }

    double currentTime(double now) override {
        if (!playing_) return position_;
        // Started at position 2.0 when now was 100, a call at 101.5 gives 3.5. If the sink reports
        // 1.4 s played, the result is 3.4 instead, which keeps the picture with the sound.
        double t = startPosition_ + (now - startNow_);
        if (sinkClock_) {
            const double played = sink_->playedSeconds();
            // Once the sound has ended the main loop's clock carries the rest.
            if (played >= 0) t = audioDone_ ? std::max(startPosition_ + played, t) : startPosition_ + played;
        }
        // Reaching the end changes state from within this query: playback stops, the sound thread
        // is joined and position_ stays at the duration, which play recognises.
        if (info_.duration > 0 && t >= info_.duration) {
            t = info_.duration;
            playing_ = false;
            position_ = t;
            stopAudio();
        }
        return std::max(0.0, t);
    }

    std::shared_ptr<const MovieFrame> frameFor(double now) override {
        const double t = currentTime(now);
        std::shared_ptr<const MovieFrame> due;
        {
            std::lock_guard lock(mu_);
            // Takes every frame that is due and keeps the latest. At t = 0.10 with frames at 0.00,
            // 0.04, 0.08 and 0.12 queued, the one at 0.08 is returned and two count as skipped.
            // Null means that no new frame is due and the one on screen stays.
            while (!queue_.empty() && queue_.front()->time <= t + kDueSlack) {
                if (due) ++skipped_;
                due = queue_.front();
                queue_.pop_front();
            }
            if (due) {
                ++shown_;
                shownSinceRestart_ = true;
            }
        }
        // The queue has room again, so the decoder may go on.
        if (due) cv_.notify_all();
        return due;
    }

    bool waitForFrame(double t, double realTimeoutSeconds) override {
        std::unique_lock lock(mu_);
        // Returns false only on a timeout. True does not promise a frame for t: it also covers
        // shutdown, a file without video, a full queue and the end of the track.
        return cv_.wait_for(lock, std::chrono::duration<double>(realTimeoutSeconds), [&] {
            if (quit_ || videoStream_ < 0) return true;
            if (!queue_.empty() && queue_.back()->time + kDueSlack >= t) return true;
            if (queue_.size() >= kQueueFrames) return true;  // nothing more is decoded until one is shown
            return atEnd_ && generation_ == decodedGeneration_;
        });
    }

    int framesShown() const override { return shown_; }
    int framesSkipped() const override { return skipped_; }

  private:
    // mu_ must be held, and the caller notifies cv_ afterwards. The new generation also
    // invalidates a frame that the decoder is working on right now outside the lock.
    void restartDecodingLocked() {
        ++generation_;
        queue_.clear();
        atEnd_ = false;
        shownSinceRestart_ = false;
    }

    void decodeVideo() {
        TrackReader r;
        if (!r.open(file_, AVMEDIA_TYPE_VIDEO)) {
            VD_LOG(log::kLogVideo, Warning, "the player cannot decode %s", file_.filename().c_str());
            std::lock_guard lock(mu_);
            // Reported as an end of the track, so that waitForFrame does not sit out its timeout.
            atEnd_ = true;
            decodedGeneration_ = generation_;
            cv_.notify_all();
            return;
        }
        SwsContext* sws = nullptr;
        std::vector<std::uint8_t> scaled;
        // Differs from the initial generation_ of 0, so the first pass takes the restart branch
        // and picks up the output size.
        std::uint64_t gen = ~0ull;
        int w = 0, h = 0;
        for (;;) {
            {
                std::unique_lock lock(mu_);
                cv_.wait(lock, [&] {
                    // After the end of the track the thread sleeps here until a restart or
                    // shutdown.
                    return quit_ || generation_ != gen || (queue_.size() < kQueueFrames && !atEnd_);
                });
                if (quit_) break;
                if (generation_ != gen) {
                    gen = generation_;
                    w = outW_, h = outH_;
                    // Seeking may take a while and must not block the main thread. The loop then
                    // tests the generation again, in case another restart came in meanwhile.
                    lock.unlock();
                    r.rewind();
                    continue;
                }
            }
            std::shared_ptr<MovieFrame> f;
            if (r.next()) {
                const AVFrame* src = r.frame;
                const bool swap = turns_ % 2 == 1;
                // The output size applies after turning, so the scaler works with the sides
                // exchanged: 1080 x 1920 with one quarter turn is scaled to 1920 x 1080 first.
                const int sw = swap ? h : w, sh = swap ? w : h;
                // Reuses the context while sizes and format stay the same and replaces it when
                // they change.
                sws = sws_getCachedContext(sws, src->width, src->height, static_cast<AVPixelFormat>(src->format), sw, sh,
                                           AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
                if (sws) {
                    const int* coeffs = sws_getCoefficients(SWS_CS_ITU709);
                    // Converts with BT.709 coefficients from the source's full or limited range to
                    // full-range BGRA.
                    sws_setColorspaceDetails(sws, coeffs, src->color_range == AVCOL_RANGE_JPEG, coeffs, 1, 0, 1 << 16, 1 << 16);
                    f = std::make_shared<MovieFrame>();
                    // The scaler may write a little past a row: padded rows, repacked when turned.
                    const int stride = (sw * 4 + 63) / 64 * 64;
                    // For sw = 100 a row of 400 bytes gets a stride of 448, and 64 spare bytes
                    // follow the last row.
                    scaled.resize(static_cast<std::size_t>(stride) * sh + 64);
                    std::uint8_t* dst[4] = {scaled.data(), nullptr, nullptr, nullptr};
                    int dstStride[4] = {stride, 0, 0, 0};
                    sws_scale(sws, src->data, src->linesize, 0, src->height, dst, dstStride);
                    std::vector<std::uint8_t> packed(static_cast<std::size_t>(sw) * sh * 4);
                    for (int y = 0; y < sh; ++y)
                        std::copy_n(&scaled[static_cast<std::size_t>(y) * stride], sw * 4, &packed[static_cast<std::size_t>(y) * sw * 4]);
                    // Unturned frames hand over their buffer without another copy.
                    if (turns_ == 0) {
                        f->width = sw, f->height = sh, f->bgra = std::move(packed);
                    } else {
                        rotateBgra(packed, sw, sh, turns_, *f);
                    }
                    f->time = r.seconds(src->best_effort_timestamp);
                }
                av_frame_unref(r.frame);
            }
            std::lock_guard lock(mu_);
            // A restart happened during decoding, so this result belongs to the old position or
            // size. It is dropped, and the next pass rewinds.
            if (generation_ != gen) continue;
            if (f) {
                queue_.push_back(std::move(f));
            } else {
                // Reached at the end of the track, on a decoding error, or when no scaler could be
                // set up.
                atEnd_ = true;
                decodedGeneration_ = gen;
            }
            cv_.notify_all();
        }
        sws_freeContext(sws);
    }

    void startAudio() {
        // The old thread has to be joined first: assigning to a std::thread that is still joinable
        // terminates the program.
        stopAudio();
        if (!info_.hasAudio) return;
        if (!sink_) sink_ = makeSystemAudioSink();
        if (!sink_) return;
        if (!sink_->open()) {
            if (!warned_) VD_LOG(log::kLogVideo, Warning, "no sound device: the video plays silently");
            warned_ = true;
            return;
        }
        // A negative position means that the sink has no clock; currentTime then stays with the
        // caller's.
        sinkClock_ = sink_->playedSeconds() >= 0;
        // Both flags are reset before the thread starts, or it could stop at once or have its own
        // end signal overwritten.
        audioStop_ = false;
        audioDone_ = false;
        const double from = startPosition_;
        audio_ = std::thread([this, from] { playAudio(from); });
    }

    void stopAudio() {
        // The order matters: the flag ends the decoding loop, the join waits for a write in
        // progress, and only then is the sink closed, which must not happen during a write.
        audioStop_ = true;
        if (audio_.joinable()) audio_.join();
        if (sink_) sink_->close();
        sinkClock_ = false;
    }

    // Decodes from the start of the track and discards the samples before `from` instead of
    // seeking, so the starting point is exact to the sample.
    void playAudio(double from) {
        TrackReader r;
        if (!r.open(file_, AVMEDIA_TYPE_AUDIO)) {
            audioDone_ = true;
            return;
        }
        SwrContext* swr = nullptr;
        AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
        if (swr_alloc_set_opts2(&swr, &mono, AV_SAMPLE_FMT_S16, 48000, &r.dec->ch_layout, r.dec->sample_fmt,
                                r.dec->sample_rate, 0, nullptr) < 0 ||
            swr_init(swr) < 0) {
            swr_free(&swr);
            audioDone_ = true;
            return;
        }
        std::vector<std::int16_t> out;
        // Counted in output samples: 2.5 s are 120,000 at 48 kHz.
        std::int64_t skip = static_cast<std::int64_t>(std::llround(from * 48000));
        while (!audioStop_ && r.next()) {
            const int cap = swr_get_out_samples(swr, r.frame->nb_samples);
            out.resize(static_cast<std::size_t>(std::max(cap, 0)));
            std::uint8_t* dst[1] = {reinterpret_cast<std::uint8_t*>(out.data())};
            const int n = swr_convert(swr, dst, cap, const_cast<const std::uint8_t**>(r.frame->extended_data), r.frame->nb_samples);
            av_frame_unref(r.frame);
            // The resampler may keep its input and deliver nothing yet.
            if (n <= 0) continue;
            std::size_t start = 0;
            if (skip > 0) {
                // With 1500 samples to skip and blocks of 1024, the first block is dropped whole
                // and the second is written from sample 476.
                const std::int64_t k = std::min<std::int64_t>(skip, n);
                skip -= k;
                start = static_cast<std::size_t>(k);
            }
            if (start < static_cast<std::size_t>(n) && !sink_->write(out.data() + start, static_cast<std::size_t>(n) - start)) break;
        }
        swr_free(&swr);
        // Tells currentTime that the sink's position will stop advancing, so the caller's clock
        // can carry on to the end of the video.
        audioDone_ = true;
    }

    std::filesystem::path file_;
    MovieInfo info_;
    // This and turns_ are set by the constructor before the decoding thread exists and do not
    // change later, so they are read without the lock.
    int videoStream_ = -1;
    int turns_ = 0;

    // Main thread only.
    bool playing_ = false;
    double position_ = 0, startPosition_ = 0, startNow_ = 0;
    int shown_ = 0, skipped_ = 0;
    bool warned_ = false;
    bool sinkClock_ = false;

    // Shared with the decoding thread.
    mutable std::mutex mu_;
    std::condition_variable cv_;
    std::deque<std::shared_ptr<MovieFrame>> queue_;
    // generation_ counts restarts; decodedGeneration_ is the one whose end the decoder has
    // reached, and starts at a value that matches none.
    std::uint64_t generation_ = 0, decodedGeneration_ = ~0ull;
    int outW_ = 0, outH_ = 0;
    bool atEnd_ = false, quit_ = false, shownSinceRestart_ = false;
    std::thread video_;

    std::unique_ptr<AudioSink> sink_;
    // The main thread sets this for the sound thread to read; audioDone_ carries the answer back.
    // Both are atomic because mu_ is not used for sound.
    std::atomic<bool> audioStop_{true};
    std::atomic<bool> audioDone_{false};
    std::thread audio_;
};

}  // namespace

std::unique_ptr<MoviePlayer> MoviePlayer::open(const std::filesystem::path& file, std::unique_ptr<AudioSink> sink) {
    // Returns a player even for a file that cannot be opened; the constructor then leaves early,
    // without setting info_.opened or starting a thread.
    return std::make_unique<FfMoviePlayer>(file, std::move(sink));
}

}  // namespace platform::media
