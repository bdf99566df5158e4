/*
 * Encodes 4:2:2 pictures as 10-bit ProRes and mono 16-bit sound as PCM into one QuickTime movie.
 * create() checks the settings and opens the muxer, encoders and temporary file; frames and
 * samples are then appended, and finish() or cancel() ends the movie. Frames are encoded either on
 * the caller's thread by one encoder, or by a pool of encoder threads fed from a queue, whose
 * packets are put back in order before they reach the muxer. Sound is encoded on the caller's
 * thread in both modes, so the muxer has a lock of its own. A failure on an encoder thread is kept
 * until the caller's next append or finish() picks it up.
 */
#include "platform/media/ProResMovWriter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/display.h>
#include <libavutil/opt.h>
}

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/foundation/Log.h"

namespace platform::media {

namespace {

std::string avError(int rc) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(rc, buf, sizeof buf);
    return buf;
}

// x422 (10 bits in the high bits, Cb/Cr interleaved) to yuv422p10le.
void convertX422(const X422Frame& f, AVFrame* out, int w, int h) {
    // 4:2:2 halves the chroma only across, so each luma row has a chroma row of its own and one
    // loop over y serves all three planes.
    for (int y = 0; y < h; ++y) {
        const auto* src = reinterpret_cast<const std::uint16_t*>(f.luma + static_cast<std::size_t>(y) * f.lumaStride);
        auto* dst = reinterpret_cast<std::uint16_t*>(out->data[0] + static_cast<std::size_t>(y) * out->linesize[0]);
        // The sample sits in bits 6 to 15 and the encoder wants it in bits 0 to 9: 60160 becomes
        // 940, and the largest, 65472, becomes 1023.
        for (int x = 0; x < w; ++x) dst[x] = static_cast<std::uint16_t>(src[x] >> 6);
        const auto* c = reinterpret_cast<const std::uint16_t*>(f.chroma + static_cast<std::size_t>(y) * f.chromaStride);
        auto* cb = reinterpret_cast<std::uint16_t*>(out->data[1] + static_cast<std::size_t>(y) * out->linesize[1]);
        auto* cr = reinterpret_cast<std::uint16_t*>(out->data[2] + static_cast<std::size_t>(y) * out->linesize[2]);
        // One Cb/Cr pair covers two pixels, so a row of w pixels holds w / 2 pairs. This relies on
        // the even width that create() insists on.
        for (int x = 0; x < w / 2; ++x) {
            cb[x] = static_cast<std::uint16_t>(c[2 * x] >> 6);
            cr[x] = static_cast<std::uint16_t>(c[2 * x + 1] >> 6);
        }
    }
}

// The public methods belong to one calling thread: failed_, finished_, error_ and the counters
// have no lock. State shared with the encoder threads is split between mu_ (the queue) and muxMu_
// (the muxer), and no thread holds both at once, so they cannot deadlock against each other.
class MovWriter : public ProResMovWriter {
  public:
    MovWriter(std::filesystem::path dest, ProResMovSettings s) : dest_(std::move(dest)), s_(s) {
        // For "out/clip.mov" this gives "out/.clip.mov.partial". Staying in the same directory
        // lets finish() give the movie its name by a plain rename.
        temp_ = dest_.parent_path() / ("." + dest_.filename().string() + ".partial");
        // A pool of one thread would gain nothing, so that case uses the single encoder on the
        // caller's thread.
        pooled_ = s_.encoderPerThread && s_.threads > 1;
    }
    ~MovWriter() override {
        // A movie that was never finished is abandoned and its temporary file removed. The threads
        // must be joined before release(), which frees the contexts they use.
        if (!finished_) cancel();
        stopWorkers(true);
        release();
    }

    bool open(std::string& error) {
        const std::string tempName = temp_.string();
        // The container is named outright because the temporary name ends in ".partial", from
        // which no format could be told.
        int rc = avformat_alloc_output_context2(&fmt_, nullptr, "mov", tempName.c_str());
        if (rc < 0 || !fmt_) return fail(error, "no QuickTime muxer: " + avError(rc));
        const AVCodec* vc = avcodec_find_encoder_by_name(s_.encoder);
        if (!vc) return fail(error, std::string("no encoder ") + s_.encoder);
        const int encoders = pooled_ ? s_.threads : 1;
        // Sized once, before any thread starts: each thread keeps a reference to its element,
        // which a later resize would leave dangling.
        encoders_.resize(static_cast<std::size_t>(encoders));
        for (Encoder& e : encoders_) {
            e.ctx = avcodec_alloc_context3(vc);
            if (!e.ctx) return fail(error, "no memory for an encoder");
            e.ctx->width = s_.width;
            e.ctx->height = s_.height;
            e.ctx->pix_fmt = AV_PIX_FMT_YUV422P10LE;
            e.ctx->time_base = AVRational{1, s_.frameRate};
            e.ctx->framerate = AVRational{s_.frameRate, 1};
            // In the pool the parallel work is across frames, so each encoder runs
            // single-threaded; otherwise the one encoder gets all the threads. With 8 threads that
            // is 8 encoders of 1 thread or 1 encoder of 8.
            e.ctx->thread_count = pooled_ ? 1 : s_.threads;
            e.ctx->profile = 3;  // HQ
            e.ctx->codec_tag = MKTAG('a', 'p', 'c', 'h');
            if (fmt_->oformat->flags & AVFMT_GLOBALHEADER) e.ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
            if ((rc = avcodec_open2(e.ctx, vc, nullptr)) < 0) return fail(error, "ProRes encoder: " + avError(rc));
            e.frame = av_frame_alloc();
            if (!e.frame) return fail(error, "no memory for a frame");
            e.frame->format = AV_PIX_FMT_YUV422P10LE;
            e.frame->width = s_.width;
            e.frame->height = s_.height;
            if (av_frame_get_buffer(e.frame, 0) < 0) return fail(error, "no memory for a frame");
        }
        // All the encoders are set up alike, so the first one's parameters describe the packets of
        // every one.
        AVCodecContext* venc = encoders_.front().ctx;
        vst_ = avformat_new_stream(fmt_, nullptr);
        avcodec_parameters_from_context(vst_->codecpar, venc);
        vst_->codecpar->codec_tag = MKTAG('a', 'p', 'c', 'h');
        vst_->time_base = venc->time_base;
        vst_->avg_frame_rate = venc->framerate;
        // The turn is stored as a matrix beside the stream and the pictures stay as they are. It
        // has to be attached before the header is written.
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
            // QuickTime's tag for little-endian 16-bit PCM, matching the encoder chosen above.
            ast_->codecpar->codec_tag = MKTAG('s', 'o', 'w', 't');
            ast_->time_base = aenc_->time_base;
        }
        if ((rc = avio_open(&fmt_->pb, tempName.c_str(), AVIO_FLAG_WRITE)) < 0)
            return fail(error, "cannot write " + tempName + ": " + avError(rc));
        // Both streams must exist by now. The muxer may replace their time bases here, which is
        // why writePacket() rescales every timestamp.
        if ((rc = avformat_write_header(fmt_, nullptr)) < 0) return fail(error, "movie header: " + avError(rc));
        pkt_ = av_packet_alloc();
        if (!pkt_) return fail(error, "no memory for a packet");
        if (pooled_) {
            // Two frames more than there are encoders, so a thread that finishes can find its next
            // frame waiting while memory stays bounded: 8 encoders allow 10 frames.
            maxInFlight_ = encoders + 2;
            // Started last, so that a failure earlier in open() leaves no thread behind and the
            // threads see only finished set-up.
            for (Encoder& e : encoders_) e.thread = std::thread([this, &e] { work(e); });
        }
        return true;
    }

    // In the pool, true means only that the frame was queued; an encoding error shows up in a
    // later append or in finish(). `index` is the presentation time counted in frames.
    bool appendFrame(const X422Frame& f, std::int64_t index) override {
        if (failed_ || finished_ || !f.luma || !f.chroma) return false;
        if (workerFailed_.load()) return takeWorkerFailure();
        if (!pooled_) {
            Encoder& e = encoders_.front();
            // The encoder may still hold a reference to the last picture's buffer; this gives the
            // frame a fresh one in that case, so the conversion cannot overwrite it.
            if (av_frame_make_writable(e.frame) < 0) return setFailed("frame not writable");
            convertX422(f, e.frame, s_.width, s_.height);
            e.frame->pts = index;
            if (!encode(e.ctx, vst_, e.frame)) return false;
            ++frames_;
            return true;
        }
        {
            std::unique_lock lock(mu_);
            // Blocks the caller while the pool is full. A failure also ends the wait, and then no
            // place is taken.
            roomCv_.wait(lock, [&] { return workerFailed_.load() || inFlight_ < maxInFlight_; });
            if (workerFailed_.load()) {
                lock.unlock();
                return takeWorkerFailure();
            }
            // The place is taken before the planes are copied, so copies are bounded too, and the
            // copying itself runs without the lock.
            ++inFlight_;
        }
        Job job{nextSeq_++, index, f};
        if (!job.frame.owner) keepACopy(job.frame);
        {
            std::lock_guard lock(mu_);
            queue_.push_back(std::move(job));
        }
        workCv_.notify_one();
        ++frames_;
        return true;
    }

    bool appendAudio(const std::int16_t* samples, std::size_t count) override {
        if (failed_ || finished_ || !aenc_) return false;
        if (workerFailed_.load()) return takeWorkerFailure();
        // PCM sets no frame size of its own, so pieces of 1024 are used: 2500 samples go in as
        // 1024, 1024 and 452.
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
            // Time is counted in samples from 0, so each call's sound follows directly on the last
            // one's; the caller must supply any silence itself.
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

    // A repeated call returns the first outcome, and a call after cancel() returns false.
    bool finish() override {
        if (finished_) return !failed_;
        // Every frame handed over is encoded and in the movie before the end (unless it failed).
        stopWorkers(failed_ || workerFailed_.load());
        // The threads are joined by now, so no further failure can arrive after this check.
        if (!failed_ && workerFailed_.load()) takeWorkerFailure();
        bool ok = !failed_;
        // A null frame drains what an encoder still holds. The caller's thread may use the pool's
        // contexts here only because their threads have ended.
        for (Encoder& e : encoders_) ok = ok && encode(e.ctx, vst_, nullptr);
        ok = ok && (!aenc_ || encode(aenc_, ast_, nullptr));
        if (ok) {
            const int rc = av_write_trailer(fmt_);
            if (rc < 0) ok = setFailed("movie trailer: " + avError(rc));
        }
        // Closing writes out what is still buffered, so it must come before the rename; otherwise
        // the final name could show an incomplete file.
        if (fmt_ && fmt_->pb) avio_closep(&fmt_->pb);
        finished_ = true;
        std::error_code ec;
        if (ok) {
            std::filesystem::rename(temp_, dest_, ec);
            if (ec) ok = setFailed("cannot name the movie " + dest_.string() + ": " + ec.message());
        }
        // Also reached when the rename failed. The error code overload keeps a failed removal from
        // throwing.
        if (!ok) std::filesystem::remove(temp_, ec);
        return ok;
    }

    void cancel() override {
        // Frames still waiting are dropped; those being encoded end first.
        stopWorkers(true);
        // Only after the threads have ended, since they write through this handle.
        if (fmt_ && fmt_->pb) avio_closep(&fmt_->pb);
        finished_ = true;
        failed_ = true;
        std::error_code ec;
        std::filesystem::remove(temp_, ec);
    }

    const std::string& lastError() const override { return error_; }

  private:
    struct Encoder {
        AVCodecContext* ctx = nullptr;
        AVFrame* frame = nullptr;
        std::thread thread;
    };
    struct Job {
        std::int64_t seq = 0;  // order of appending: the order in the movie
        // The caller's number, used as the timestamp. It may start anywhere, whereas seq runs 0,
        // 1, 2 without gaps, as deliver() needs.
        std::int64_t index = 0;
        X422Frame frame;
    };
    // A finished job's packets, waiting for the jobs before it.
    struct Done {
        // Owned here as raw pointers: deliver() frees them once written or given up, and release()
        // frees what is left.
        std::vector<AVPacket*> packets;
        std::string error;  // empty: encoded
    };

    bool fail(std::string& out, const std::string& why) {
        out = why;
        error_ = why;
        failed_ = true;
        return false;
    }
    bool setFailed(const std::string& why) {
        // Only the first failure is logged, though error_ takes the latest reason. The result is
        // false so that callers can return it directly.
        if (!failed_) VD_LOG(platform::log::kLogVideo, Error, "ProRes movie: %s", why.c_str());
        error_ = why;
        failed_ = true;
        return false;
    }
    // The caller's side learns what an encoder thread ran into.
    bool takeWorkerFailure() {
        std::string why;
        {
            std::lock_guard lock(mu_);
            why = workerError_;
        }
        return setFailed(why);
    }
    // Writes `pkt` into the movie (muxMu_ held).
    bool writePacket(AVCodecContext* enc, AVStream* st, AVPacket* pkt, std::string& why) {
        // From the encoder's units to the stream's: at 30 frames a second, frame 3 becomes 60 if
        // the stream counts in 1/600 s.
        av_packet_rescale_ts(pkt, enc->time_base, st->time_base);
        pkt->stream_index = st->index;
        // The muxer takes over the packet's data and leaves the packet blank, so pkt_ can be
        // reused at once, while a packet allocated by work() still has to be freed.
        const int rc = av_interleaved_write_frame(fmt_, pkt);
        if (rc < 0) {
            why = "cannot write the movie: " + avError(rc);
            return false;
        }
        return true;
    }
    // The caller's thread: `f` (nullptr: flush) through `enc`, its packets into the movie.
    bool encode(AVCodecContext* enc, AVStream* st, AVFrame* f) {
        int rc = avcodec_send_frame(enc, f);
        if (rc < 0 && !(f == nullptr && rc == AVERROR_EOF)) return setFailed("encoder: " + avError(rc));
        for (;;) {
            rc = avcodec_receive_packet(enc, pkt_);
            // Wanting more input and being fully drained both mean that there is nothing more to
            // fetch for now, which is success.
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
            if (rc < 0) return setFailed("encoder: " + avError(rc));
            std::string why;
            // Needed even for sound, because encoder threads may be writing pictures at the same
            // moment.
            std::lock_guard lock(muxMu_);
            if (!writePacket(enc, st, pkt_, why)) return setFailed(why);
        }
    }

    // A frame without an owner: its planes copied into a buffer of ours that the job holds.
    void keepACopy(X422Frame& f) {
        // Whole rows are copied, padding included, so the strides stay valid for the copy: 3840
        // bytes by 1080 rows is 4147200 bytes a plane.
        const std::size_t lumaBytes = f.lumaStride * static_cast<std::size_t>(s_.height);
        const std::size_t chromaBytes = f.chromaStride * static_cast<std::size_t>(s_.height);
        std::shared_ptr<std::vector<std::uint8_t>> buf;
        // A count of 1 means that only copies_ holds the buffer. Buffers are handed out on the
        // caller's thread alone, so a free one cannot be taken in between. Each busy one belongs
        // to a frame in flight, so the list never exceeds maxInFlight_.
        for (auto& b : copies_)
            if (b.use_count() == 1) {
                buf = b;
                break;
            }
        if (!buf) buf = copies_.emplace_back(std::make_shared<std::vector<std::uint8_t>>());
        buf->resize(lumaBytes + chromaBytes);
        std::memcpy(buf->data(), f.luma, lumaBytes);
        std::memcpy(buf->data() + lumaBytes, f.chroma, chromaBytes);
        f.luma = buf->data();
        f.chroma = buf->data() + lumaBytes;
        f.owner = std::move(buf);
    }

    // An encoder thread: the next waiting frame until the queue is closed and empty.
    void work(Encoder& e) {
        for (;;) {
            Job job;
            {
                std::unique_lock lock(mu_);
                workCv_.wait(lock, [&] { return stop_ || !queue_.empty(); });
                // Stopping alone does not end the thread: it goes on until the queue is empty,
                // which is how finish() gets every queued frame encoded.
                if (queue_.empty()) return;
                job = std::move(queue_.front());
                queue_.pop_front();
            }
            Done done;
            // The job is still delivered, with an error and no packets; skipping it would leave
            // its number missing and its place in flight taken for good.
            if (workerFailed_.load()) {
                done.error = "an earlier frame failed";
            } else if (av_frame_make_writable(e.frame) < 0) {
                done.error = "frame not writable";
            } else {
                convertX422(job.frame, e.frame, s_.width, s_.height);
                // The source is no longer needed once converted, so its buffer is let go before
                // the slow encoding.
                job.frame.owner.reset();
                e.frame->pts = job.index;
                int rc = avcodec_send_frame(e.ctx, e.frame);
                if (rc < 0) done.error = "encoder: " + avError(rc);
                while (rc >= 0) {
                    AVPacket* p = av_packet_alloc();
                    rc = p ? avcodec_receive_packet(e.ctx, p) : AVERROR(ENOMEM);
                    if (rc < 0) {
                        av_packet_free(&p);
                        if (rc != AVERROR(EAGAIN) && rc != AVERROR_EOF) done.error = "encoder: " + avError(rc);
                        break;
                    }
                    done.packets.push_back(p);
                }
            }
            // Covers the paths that never converted. The buffer must be free before deliver()
            // gives up the place in flight, or the bound on copies would not hold.
            job.frame.owner.reset();
            deliver(e, job.seq, std::move(done));
        }
    }

    // The packets of job `seq` and of every finished job after it go into the movie in order.
    void deliver(Encoder& e, std::int64_t seq, Done done) {
        std::string error;
        {
            std::lock_guard lock(muxMu_);
            ready_.emplace(seq, std::move(done));
            // Stops at the first missing number. If job 2 ends first it waits; job 0 is then
            // written alone, and when job 1 arrives both 1 and 2 go in, taking nextMux_ from 1 to
            // 3.
            for (auto it = ready_.begin(); it != ready_.end() && it->first == nextMux_; it = ready_.erase(it)) {
                Done& d = it->second;
                if (!muxFailed_ && !d.error.empty()) {
                    error = d.error;
                    muxFailed_ = true;
                }
                // These may come from another thread's encoder; e.ctx serves only for its time
                // base, which is the same in all of them.
                for (AVPacket*& p : d.packets) {
                    // After a failure nothing more goes into the movie.
                    if (!muxFailed_ && !writePacket(e.ctx, vst_, p, error)) muxFailed_ = true;
                    av_packet_free(&p);
                }
                ++nextMux_;
            }
        }
        std::lock_guard lock(mu_);
        if (!error.empty() && !workerFailed_.load()) {
            // The text is stored before the flag is raised, so whoever sees the flag finds the
            // reason ready.
            workerError_ = error;
            workerFailed_.store(true);
        }
        // The place is free once this job is encoded, even if its packets still wait in ready_ for
        // an earlier one.
        --inFlight_;
        roomCv_.notify_all();
    }

    // Closes the queue and joins the encoder threads; `drop`: frames still waiting are not encoded.
    void stopWorkers(bool drop) {
        {
            std::lock_guard lock(mu_);
            // Set under the lock, so a thread about to sleep cannot miss the wake-up that follows.
            stop_ = true;
            if (drop) {
                // Dropped jobs never reach deliver(), so their places are returned here: with 5 in
                // flight and 2 queued, 3 remain for the threads to count down. As jobs leave from
                // the front, the dropped numbers come after all those being encoded and leave no
                // gap before them.
                inFlight_ -= static_cast<int>(queue_.size());
                queue_.clear();
            }
        }
        workCv_.notify_all();
        for (Encoder& e : encoders_)
            if (e.thread.joinable()) e.thread.join();
    }

    void release() {
        for (auto& [seq, d] : ready_)
            for (AVPacket*& p : d.packets) av_packet_free(&p);
        ready_.clear();
        av_packet_free(&pkt_);
        // The freeing calls accept null pointers, so this also works after open() stopped halfway.
        for (Encoder& e : encoders_) {
            av_frame_free(&e.frame);
            avcodec_free_context(&e.ctx);
        }
        avcodec_free_context(&aenc_);
        if (fmt_) {
            // Freeing the format context does not close the file, so a handle still open is closed
            // first.
            if (fmt_->pb) avio_closep(&fmt_->pb);
            avformat_free_context(fmt_);
            fmt_ = nullptr;
        }
    }

    std::filesystem::path dest_, temp_;
    ProResMovSettings s_;
    bool pooled_ = false;
    AVFormatContext* fmt_ = nullptr;
    std::vector<Encoder> encoders_;
    AVCodecContext* aenc_ = nullptr;
    AVStream *vst_ = nullptr, *ast_ = nullptr;
    AVPacket* pkt_ = nullptr;
    // The caller's thread.
    std::int64_t frames_ = 0, audioPts_ = 0, nextSeq_ = 0;
    bool failed_ = false, finished_ = false;
    std::string error_;
    std::vector<std::shared_ptr<std::vector<std::uint8_t>>> copies_;
    // The queue of frames to encode (mu_).
    std::mutex mu_;
    std::condition_variable workCv_, roomCv_;
    std::deque<Job> queue_;
    // Frames queued or being encoded, counted from appendFrame() to the end of deliver(); at most
    // maxInFlight_.
    int inFlight_ = 0, maxInFlight_ = 1;
    bool stop_ = false;
    std::string workerError_;
    // Written under mu_, but atomic so that appends and encoder threads can check it without the
    // lock.
    std::atomic<bool> workerFailed_{false};
    // The movie's muxer (muxMu_): packets of finished jobs waiting for earlier ones.
    std::mutex muxMu_;
    std::map<std::int64_t, Done> ready_;
    // The number of the next job to write; every lower one has been written or given up.
    std::int64_t nextMux_ = 0;
    bool muxFailed_ = false;
};

}  // namespace

std::unique_ptr<ProResMovWriter> ProResMovWriter::create(const std::filesystem::path& destination,
                                                         const ProResMovSettings& settings, std::string* error) {
    std::string why;
    // The width must be even because two neighbouring pixels share one chroma pair: 1920 passes
    // and 1921 is refused. An odd height is accepted.
    if (settings.width <= 0 || settings.height <= 0 || settings.width % 2 || settings.frameRate <= 0) {
        if (error) *error = "a ProRes movie needs an even width, a height and a frame rate";
        return nullptr;
    }
    auto w = std::make_unique<MovWriter>(destination, settings);
    if (!w->open(why)) {
        VD_LOG(platform::log::kLogVideo, Error, "ProRes movie: %s", why.c_str());
        // Closes and removes a temporary file that open() may already have created; the destructor
        // then frees the rest.
        w->cancel();
        if (error) *error = why;
        return nullptr;
    }
    return w;
}

}  // namespace platform::media
