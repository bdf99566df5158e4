/*
 * Encodes pictures and mono sound into an MP4 file with FFmpeg, working in a temporary file that
 * takes the destination's name only once it is complete. Opening sets up the encoders, the muxer's
 * header and an RGB converter; filled RGB rows and ready planar pictures then both go through
 * encodeVideo(), while sound is placed on a sample timeline and encoded in blocks. Encoding runs
 * inside the append calls, and finish() starts a thread that flushes the encoders, matches the
 * sound's length to the pictures', writes the trailer and renames the file. The first failure is
 * kept in error_ and stops later appends.
 */
#include "platform/media/Mp4Writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/display.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/foundation/Files.h"

namespace platform::media {
namespace fs = std::filesystem;

namespace {

std::string avError(int err) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(err, buf, sizeof buf);
    return buf;
}

// Box fields are big-endian, so the highest byte goes first: 33 is stored as 00 00 00 21.
void put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
}
// Copies exactly four characters and no terminator.
void putType(std::vector<std::uint8_t>& b, const char* t) { b.insert(b.end(), t, t + 4); }
// Overwrites four bytes that must already be in `b`; it never grows the vector.
void patch32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

// The "meta" box that carries the content identifier in the "mdta" key space:
// hdlr "mdta", one key, one ilst item holding a signed 8-bit number.
std::vector<std::uint8_t> contentIdentifierBox(std::int8_t value) {
    static const char key[] = "com.apple.quicktime.content.identifier";
    std::vector<std::uint8_t> b;
    // Placeholder for the box's size, patched at the end when the length is known.
    put32(b, 0);
    putType(b, "meta");  // QuickTime's form: no version and flags
    // hdlr
    put32(b, 33);
    // The 33 bytes are the header (8), version and flags (4), a zero field (4), the handler type
    // (4), three zero fields (12) and an empty name's terminator (1).
    putType(b, "hdlr");
    put32(b, 0);
    put32(b, 0);
    putType(b, "mdta");
    put32(b, 0);
    put32(b, 0);
    put32(b, 0);
    b.push_back(0);
    // keys
    const std::uint32_t keyLen = static_cast<std::uint32_t>(sizeof key - 1);
    // The header, version and flags, and the key count take 16 bytes; the one entry adds its own
    // 8-byte header and the 38 characters of the key, 62 in all.
    put32(b, 16 + 8 + keyLen);
    putType(b, "keys");
    put32(b, 0);
    put32(b, 1);
    put32(b, 8 + keyLen);
    putType(b, "mdta");
    b.insert(b.end(), key, key + keyLen);
    // ilst: item 1 -> data of type 65 (signed 8-bit integer)
    put32(b, 8 + 8 + 17);
    // The sizes nest: 17 bytes of "data" (header 8, type 4, locale 4, value 1) lie in an item of
    // 25, inside an "ilst" of 33.
    putType(b, "ilst");
    put32(b, 8 + 17);
    // An item's type field holds the key's number in "keys", counted from 1, instead of four
    // letters.
    put32(b, 1);
    put32(b, 17);
    putType(b, "data");
    put32(b, 65);
    put32(b, 0);
    b.push_back(static_cast<std::uint8_t>(value));
    // The whole box comes to 8 + 33 + 62 + 33 = 136 bytes.
    patch32(b, 0, static_cast<std::uint32_t>(b.size()));
    return b;
}

// Appends `box` to the file's last top-level box, which must be "moov", and
// grows that box's size.
bool appendToMoov(const fs::path& file, const std::vector<std::uint8_t>& box) {
    int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return false;
    }
    const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
    std::uint64_t at = 0, lastAt = 0, lastSize = 0;
    char lastType[5] = {};
    bool ok = true;
    // Walks the top-level boxes from header to header. One to seven stray bytes at the end stop
    // the loop with `at` short of `size`, which the check after it refuses.
    while (at + 8 <= size) {
        std::uint8_t h[16];
        if (::pread(fd, h, 8, static_cast<off_t>(at)) != 8) {
            ok = false;
            break;
        }
        std::uint64_t boxSize = std::uint64_t{h[0]} << 24 | std::uint64_t{h[1]} << 16 | std::uint64_t{h[2]} << 8 | h[3];
        // A size of 1 means that the real size follows the type as 64 bits; a size of 0 means that
        // the box runs to the end of the file.
        if (boxSize == 1) {
            if (::pread(fd, h + 8, 8, static_cast<off_t>(at + 8)) != 8) {
                ok = false;
                break;
            }
            boxSize = 0;
            for (int i = 8; i < 16; ++i) boxSize = boxSize << 8 | h[i];
        } else if (boxSize == 0) {
            boxSize = size - at;
        }
        // A size below 8 could not hold the header, and 0 would keep the loop in place. Comparing
        // with `size - at` avoids the overflow that `at + boxSize` could have.
        if (boxSize < 8 || boxSize > size - at) {
            ok = false;
            break;
        }
        lastAt = at;
        lastSize = boxSize;
        std::memcpy(lastType, h + 4, 4);
        at += boxSize;
    }
    // The box can only be appended if "moov" ends exactly where the file does. The media data then
    // keeps its place, so the sample offsets stored in "moov" stay right. The sum must also fit
    // the 32-bit size field.
    ok = ok && at == size && std::strcmp(lastType, "moov") == 0 && lastSize + box.size() <= UINT32_MAX;
    if (ok) {
        // Reads the raw size field again: a box in the 64-bit form holds 1 there and an open-ended
        // one 0, and neither could be grown by rewriting these four bytes.
        std::uint8_t first[4];
        ok = ::pread(fd, first, 4, static_cast<off_t>(lastAt)) == 4 &&
             (std::uint32_t{first[0]} << 24 | std::uint32_t{first[1]} << 16 | std::uint32_t{first[2]} << 8 | first[3]) ==
                 lastSize;  // a 32-bit size field
    }
    // The content goes in before the size. With a "moov" of 500 bytes at offset 1000 and a box of
    // 136, the box lands at 1500 and the size becomes 636; until that second write the old "moov"
    // is still intact.
    if (ok) ok = ::pwrite(fd, box.data(), box.size(), static_cast<off_t>(size)) == static_cast<ssize_t>(box.size());
    if (ok) {
        std::uint32_t grown = static_cast<std::uint32_t>(lastSize + box.size());
        std::uint8_t s[4] = {static_cast<std::uint8_t>(grown >> 24), static_cast<std::uint8_t>(grown >> 16),
                             static_cast<std::uint8_t>(grown >> 8), static_cast<std::uint8_t>(grown)};
        ok = ::pwrite(fd, s, 4, static_cast<off_t>(lastAt)) == 4;
    }
    if (ok) ok = ::fsync(fd) == 0;
    if (::close(fd) != 0) ok = false;
    return ok;
}

// Pictures of up to this many pixels are encoded one per thread, larger ones
// one at a time in slices.
constexpr std::int64_t kFrameThreadedPixels = 2'500'000;

// Owns the FFmpeg contexts, the frames and the temporary file. Once finish() has been called its
// thread works on the same contexts, so they may be freed only after that thread has done its
// work.
class FfmpegMp4Writer final : public Mp4Writer {
public:
    // The finishing thread must be through before release() frees what it uses. If the destructor
    // runs on that very thread, finishNow() has already returned and a join would wait for itself,
    // hence the detach.
    ~FfmpegMp4Writer() override {
        {
            std::lock_guard<std::mutex> started(finishMutex_);  // finish() has stored its thread
        }
        if (finisher_.joinable()) {
            // The completion may drop the last reference on the writer's own thread.
            if (finisher_.get_id() == std::this_thread::get_id())
                finisher_.detach();
            else
                finisher_.join();
        }
        release();
        if (!published_) removeTemporary();
    }

    // Stops at the first failure with the reason in error_ and leaves what was built so far to the
    // destructor.
    bool open(const fs::path& dest, const Mp4WriterSettings& s) {
        dest_ = dest;
        settings_ = s;
        tmp_ = platform::files::temporarySibling(dest);
        // 4:2:0 pictures store colour at half the width and half the height, so both must be even.
        if (s.width <= 0 || s.height <= 0 || s.width % 2 || s.height % 2) return fail("the video size is not even");
        int err = avformat_alloc_output_context2(&fmt_, nullptr, "mp4", tmp_.c_str());
        if (err < 0 || !fmt_) return fail("no MP4 muxer: " + avError(err));
        // Both tracks must exist, with their encoders' parameters copied, before the header is
        // written.
        if (!openVideo()) return false;
        if (s.audio && !openAudio()) return false;
        if (!s.title.empty()) av_dict_set(&fmt_->metadata, "title", s.title.c_str(), 0);
        err = avio_open(&fmt_->pb, tmp_.c_str(), AVIO_FLAG_WRITE);
        if (err < 0) return fail("the file cannot be created: " + avError(err));
        AVDictionary* opts = nullptr;
        av_dict_set(&opts, "movflags", "+write_colr", 0);
        err = avformat_write_header(fmt_, &opts);
        av_dict_free(&opts);
        if (err < 0) return fail("the file cannot be started: " + avError(err));
        headerWritten_ = true;
        // 0RGB rows padded to 64 bytes; the fill keeps the stride it is given.
        rgbStride_ = (s.width * 4 + 63) / 64 * 64;
        // A width of 1080 needs 4320 bytes a row, rounded up to 4352. The vector must not be
        // resized after this: rgbFrame_ and the result of frameToFill() point into it.
        rgb_.assign(static_cast<std::size_t>(rgbStride_) * static_cast<std::size_t>(s.height), 0);
        rgbFrame_ = av_frame_alloc();
        if (!rgbFrame_) return fail("out of memory for a frame");
        rgbFrame_->format = AV_PIX_FMT_0RGB;
        rgbFrame_->width = s.width;
        rgbFrame_->height = s.height;
        // The converter refers to the filled rows instead of copying them.
        rgbFrame_->buf[0] = av_buffer_create(rgb_.data(), rgb_.size(), [](void*, std::uint8_t*) {}, nullptr, 0);
        // The buffer's free function is empty because rgb_ owns the memory; freeing the frame
        // leaves the rows alone.
        if (!rgbFrame_->buf[0]) return fail("out of memory for a frame");
        rgbFrame_->data[0] = rgb_.data();
        rgbFrame_->linesize[0] = rgbStride_;
        sws_ = sws_alloc_context();
        if (!sws_) return fail("no colour converter");
        // The sizes, formats and thread count have to be set before sws_init_context(), which
        // builds the converter from them.
        av_opt_set_int(sws_, "srcw", s.width, 0);
        av_opt_set_int(sws_, "srch", s.height, 0);
        av_opt_set_int(sws_, "src_format", AV_PIX_FMT_0RGB, 0);
        av_opt_set_int(sws_, "dstw", s.width, 0);
        av_opt_set_int(sws_, "dsth", s.height, 0);
        av_opt_set_int(sws_, "dst_format", AV_PIX_FMT_YUV420P, 0);
        av_opt_set_int(sws_, "sws_flags", SWS_BILINEAR, 0);
        // The conversion of a large frame is split over a few threads.
        av_opt_set_int(sws_, "threads", std::clamp<int>(static_cast<int>(std::thread::hardware_concurrency()), 1, 8), 0);
        if (sws_init_context(sws_, nullptr, nullptr) < 0) return fail("no colour converter");
        // The last three arguments of the next call leave brightness, contrast and saturation as
        // they are: 0, and twice 1.0 in 16.16 fixed point.
        const int* coeffs = sws_getCoefficients(SWS_CS_ITU709);
        // Full-range RGB in, limited-range BT.709 YCbCr out.
        sws_setColorspaceDetails(sws_, coeffs, 1, coeffs, 0, 0, 1 << 16, 1 << 16);
        return true;
    }

    // Hands out the same rows each time, still holding the previous picture. Fill them, call
    // appendFrame(), then fill again: the conversion is over when that call returns, so the
    // encoder never reads these rows.
    PixelFrame frameToFill() override {
        return {rgb_.data(), settings_.width, settings_.height, rgbStride_};
    }

    bool waitUntilReady() override {
        std::unique_lock<std::mutex> lock(mutex_);
        // Frames are encoded as they are appended, so the writer is ready
        // unless it was stopped or has failed.
        return !stopped_ && error_.empty();
    }

    // `pts` counts ticks of 1/kVideoTimescale second. It must rise strictly, because encode()
    // takes the difference of two neighbours as a picture's duration. A refusal is lasting: fail()
    // sets error_, and later appends return false.
    bool appendFrame(std::int64_t pts) override {
        if (!waitUntilReady()) return false;
        if (framesAppended_ > 0 && pts <= lastPts_) return fail("presentation times must increase");
        AVFrame* f = newVideoFrame(pts);
        if (av_frame_get_buffer(f, 0) < 0) {
            av_frame_free(&f);
            return fail("out of memory for a frame");
        }
        if (sws_scale_frame(sws_, f, rgbFrame_) < 0) {
            av_frame_free(&f);
            return fail("the frame could not be converted");
        }
        return encodeVideo(f, pts);
    }

    // Nothing is converted here, so the planes must already be limited-range 4:2:0 in the colours
    // of the settings, as newVideoFrame() labels them. `owner` has to keep all three planes alive
    // and unchanged until it is released.
    bool appendPlanarFrame(const PlanarFrame& frame, std::int64_t pts) override {
        if (!waitUntilReady()) return false;
        if (frame.width != settings_.width || frame.height != settings_.height) return fail("the frame is not the video's size");
        // For a width of 1080 the strides must be at least 1080, 540 and 540; a negative stride is
        // refused as well.
        if (!frame.planes[0] || !frame.planes[1] || !frame.planes[2] || frame.strides[0] < frame.width ||
            frame.strides[1] < (frame.width + 1) / 2 || frame.strides[2] < (frame.width + 1) / 2)
            return fail("the frame has no planes");
        if (framesAppended_ > 0 && pts <= lastPts_) return fail("presentation times must increase");
        AVFrame* f = newVideoFrame(pts);
        // The encoder reads the caller's planes; the buffer's reference keeps them.
        auto* keep = new std::shared_ptr<const void>(frame.owner);
        // The buffer spans a single byte because it only carries the owner: when its last
        // reference goes, the callback deletes `keep` and with it the hold on the planes. The
        // read-only flag tells FFmpeg not to write into the caller's memory.
        f->buf[0] = av_buffer_create(const_cast<std::uint8_t*>(frame.planes[0]), 1,
                                     [](void* opaque, std::uint8_t*) { delete static_cast<std::shared_ptr<const void>*>(opaque); },
                                     keep, AV_BUFFER_FLAG_READONLY);
        if (!f->buf[0]) {
            // No buffer was made, so its callback will not run and `keep` must be deleted by hand.
            delete keep;
            av_frame_free(&f);
            return fail("out of memory for a frame");
        }
        for (int i = 0; i < 3; ++i) {
            f->data[i] = const_cast<std::uint8_t*>(frame.planes[i]);
            f->linesize[i] = frame.strides[i];
        }
        return encodeVideo(f, pts);
    }
    std::int64_t framesAppended() const override { return framesAppended_; }

    // The frame has no pixel memory yet; the caller adds it and then owns the frame until
    // encodeVideo() frees it.
    AVFrame* newVideoFrame(std::int64_t pts) const {
        AVFrame* f = av_frame_alloc();
        f->format = AV_PIX_FMT_YUV420P;
        f->width = settings_.width;
        f->height = settings_.height;
        f->color_range = AVCOL_RANGE_MPEG;
        f->color_primaries = static_cast<AVColorPrimaries>(settings_.colorPrimaries);
        f->color_trc = static_cast<AVColorTransferCharacteristic>(settings_.transfer);
        f->colorspace = static_cast<AVColorSpace>(settings_.matrix);
        f->pts = pts;
        f->pict_type = AV_PICTURE_TYPE_I;  // every picture a key frame (IDR with forced-idr)
        return f;
    }

    // Encodes and frees `f`.
    bool encodeVideo(AVFrame* f, std::int64_t pts) {
        const bool ok = encode(video_, videoStream_, f);
        av_frame_free(&f);
        if (!ok) return false;
        // Set only after success, since finishNow() derives the end of the sound from the last
        // encoded picture.
        lastPts_ = pts;
        ++framesAppended_;
        return true;
    }

    // Keeps the sound on one track without gaps, where `placed` counts the samples encoded or
    // waiting. With `placed` at 1000 and 480 samples given, a start of 1100 first adds 100 zeros,
    // a start of 900 drops the first 100 samples, and a start of 500 adds nothing and still
    // returns true.
    bool appendAudio(const std::int16_t* samples, std::size_t count, double ptsSeconds) override {
        if (!audio_) return fail("the writer has no audio track");
        if (!waitUntilReady()) return false;
        if (!std::isfinite(ptsSeconds) || ptsSeconds < 0) return true;  // nothing of it lies on the timeline
        const std::int64_t start = std::llround(ptsSeconds * kAudioSampleRate);
        std::int64_t placed = audioPlaced_ + static_cast<std::int64_t>(pending_.size());
        std::size_t skip = 0;
        if (start < placed) {
            const std::int64_t overlap = placed - start;
            if (overlap >= static_cast<std::int64_t>(count)) return true;
            skip = static_cast<std::size_t>(overlap);
        } else if (start > placed) {
            pending_.insert(pending_.end(), static_cast<std::size_t>(start - placed), 0.0f);
        }
        // Maps -32768 to -1.0 and 32767 to just below 1.0, the range the float encoder input uses.
        for (std::size_t i = skip; i < count; ++i) pending_.push_back(static_cast<float>(samples[i]) / 32768.0f);
        return drainAudio(false);
    }

    // Returns at once; `completion` is called on the new thread. A second call does nothing, and
    // its completion is not called.
    void finish(std::function<void(bool, const std::string&)> completion) override {
        std::lock_guard<std::mutex> starting(finishMutex_);
        if (finisher_.joinable()) return;
        // The lock held here makes the new thread wait until finisher_ is assigned. Otherwise a
        // completion that destroys the writer could compare its thread id with an empty finisher_.
        finisher_ = std::thread([this, completion = std::move(completion)] {
            {
                std::lock_guard<std::mutex> started(finishMutex_);  // finisher_ is stored
            }
            bool ok = finishNow();
            std::string why;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                // Copied because the completion may destroy the writer; no member is touched after
                // it is called. The text is empty when the writer was cancelled without a failure.
                why = error_;
            }
            if (completion) completion(ok, why);
        });
    }

    // Later appends return false, and a finish that has not passed its first check gives up; one
    // already past it is waited for and may still publish the file. In that case the temporary
    // name is gone and removing it changes nothing.
    void cancel() override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopped_ = true;
        }
        ready_.notify_all();
        if (finisher_.joinable() && finisher_.get_id() != std::this_thread::get_id()) finisher_.join();
        release();
        removeTemporary();
    }

    const std::string& lastError() const override { return error_; }

private:
    // Keeps the first reason, as later failures usually follow from it, and returns false so that
    // callers can return its result. The text is never left empty, because an empty error_ means
    // that all is well.
    bool fail(const std::string& why) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (error_.empty()) error_ = why.empty() ? "the writer failed" : why;
        return false;
    }

    bool openVideo() {
        const bool hevc = settings_.codec == VideoCodec::HEVC;
        const AVCodec* codec = avcodec_find_encoder_by_name(hevc ? "libx265" : "libx264");
        if (!codec) return fail(hevc ? "no HEVC encoder" : "no H.264 encoder");
        video_ = avcodec_alloc_context3(codec);
        video_->width = settings_.width;
        video_->height = settings_.height;
        video_->time_base = AVRational{1, kVideoTimescale};
        video_->framerate = AVRational{30, 1};  // for the level; times come with each frame
        video_->pix_fmt = AV_PIX_FMT_YUV420P;
        video_->color_range = AVCOL_RANGE_MPEG;
        video_->color_primaries = static_cast<AVColorPrimaries>(settings_.colorPrimaries);
        video_->color_trc = static_cast<AVColorTransferCharacteristic>(settings_.transfer);
        video_->colorspace = static_cast<AVColorSpace>(settings_.matrix);
        video_->bit_rate = settings_.bitRate;
        // The same value as the average rate, so the buffer below, counted in bits, limits how far
        // single pictures may exceed it.
        video_->rc_max_rate = settings_.bitRate;
        video_->rc_buffer_size = 4'000'000;
        // Without B pictures packets leave in presentation order, which the duration computed in
        // encode() depends on.
        video_->max_b_frames = 0;
        // MP4 keeps the parameter sets in the track's description, not in the pictures. The flag
        // makes the encoder deliver them on opening, so the parameters are copied to the stream
        // only after avcodec_open2().
        if (fmt_->oformat->flags & AVFMT_GLOBALHEADER) video_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        AVDictionary* opts = nullptr;
        // Every picture is an IDR picture: nothing is looked ahead at, and an
        // encoder thread holds no more than the picture it encodes.
        if (hevc) {
            // Forced IDR pictures in a long GOP: with an interval of one the
            // encoder would mark the stream as an intra-only range extension
            // profile instead of Main.
            video_->gop_size = 600;
            av_dict_set(&opts, "preset", "ultrafast", 0);
            av_dict_set(&opts, "forced-idr", "1", 0);
            // Two pictures at a time on the pool's threads (wavefronts over
            // their rows of blocks): each picture in flight holds some 150 MB
            // at 12 Mpx; one alone left half the cores idle, a third added
            // memory and little speed.
            av_dict_set(&opts, "x265-params", "bframes=0:log-level=error:scenecut=0:rc-lookahead=0:frame-threads=2", 0);
            video_->profile = FF_PROFILE_HEVC_MAIN;
        } else {
            // An interval of one is enough here to make each picture a key frame.
            video_->gop_size = 1;
            av_dict_set(&opts, "preset", "veryfast", 0);
            av_dict_set(&opts, "profile", "baseline", 0);
            // A picture per thread up to 1080p or so; above, slices of one
            // picture on all threads: a 12 Mpx picture takes some 70 MB
            // inside the encoder, a 1080p one a sixth of that.
            const bool large = static_cast<std::int64_t>(settings_.width) * settings_.height > kFrameThreadedPixels;
            // 1920 x 1080 is 2,073,600 pixels and gets a thread per picture; 4000 x 3000 is
            // 12,000,000 and is cut into slices.
            av_dict_set(&opts, "x264-params",
                        large ? "sliced-threads=1:rc-lookahead=0:sync-lookahead=0" : "rc-lookahead=0:sync-lookahead=0", 0);
        }
        int err = avcodec_open2(video_, codec, &opts);
        av_dict_free(&opts);
        if (err < 0) return fail("the video encoder refused the settings: " + avError(err));
        videoStream_ = avformat_new_stream(fmt_, nullptr);
        if (!videoStream_) return fail("no video track");
        // Only a wish: the muxer may choose another time base when the header is written, which is
        // why writePacket() rescales.
        videoStream_->time_base = video_->time_base;
        avcodec_parameters_from_context(videoStream_->codecpar, video_);
        // Marks the parameter sets as stored in the track description, the form Apple's players
        // expect.
        if (hevc) videoStream_->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1');
        // The pixels are stored unturned; the track carries a 3 x 3 matrix that tells the player
        // to rotate them.
        if (settings_.rotate90) {
            auto* m = reinterpret_cast<int32_t*>(
                av_stream_new_side_data(videoStream_, AV_PKT_DATA_DISPLAYMATRIX, sizeof(int32_t) * 9));
            if (!m) return fail("no rotation");
            av_display_rotation_set(m, 90);
        }
        return true;
    }

    bool openAudio() {
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
        if (!codec) return fail("no AAC encoder");
        audio_ = avcodec_alloc_context3(codec);
        audio_->sample_rate = kAudioSampleRate;
        // Planar float with one channel means a single plane, which drainAudio() fills through
        // data[0].
        audio_->sample_fmt = AV_SAMPLE_FMT_FLTP;
        av_channel_layout_default(&audio_->ch_layout, 1);
        audio_->bit_rate = 128000;
        audio_->profile = FF_PROFILE_AAC_LOW;
        audio_->time_base = AVRational{1, kAudioSampleRate};
        if (fmt_->oformat->flags & AVFMT_GLOBALHEADER) audio_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        int err = avcodec_open2(audio_, codec, nullptr);
        if (err < 0) return fail("the audio encoder refused the settings: " + avError(err));
        audioStream_ = avformat_new_stream(fmt_, nullptr);
        if (!audioStream_) return fail("no audio track");
        audioStream_->time_base = audio_->time_base;
        avcodec_parameters_from_context(audioStream_->codecpar, audio_);
        return true;
    }

    // Encodes pending_ in blocks of the encoder's size and keeps the rest. With blocks of 1024 and
    // 2500 samples waiting, two blocks go out and 452 stay; with `flush` those go out as a short
    // last block, after which no more sound may follow.
    bool drainAudio(bool flush) {
        const std::size_t frameSize = audio_->frame_size > 0 ? static_cast<std::size_t>(audio_->frame_size) : 1024;
        std::size_t at = 0;
        while (pending_.size() - at >= frameSize || (flush && pending_.size() > at)) {
            const std::size_t n = std::min(frameSize, pending_.size() - at);
            AVFrame* f = av_frame_alloc();
            f->format = AV_SAMPLE_FMT_FLTP;
            f->sample_rate = kAudioSampleRate;
            av_channel_layout_default(&f->ch_layout, 1);
            f->nb_samples = static_cast<int>(n);
            if (av_frame_get_buffer(f, 0) < 0) {
                av_frame_free(&f);
                return fail("out of memory for audio");
            }
            std::memcpy(f->data[0], pending_.data() + at, n * sizeof(float));
            // The audio time base is one sample, so the count of samples already encoded is the
            // timestamp.
            f->pts = audioPlaced_;
            bool ok = encode(audio_, audioStream_, f);
            av_frame_free(&f);
            if (!ok) return false;
            audioPlaced_ += static_cast<std::int64_t>(n);
            at += n;
        }
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(at));
        return true;
    }

    // Sends a frame (or the flush, with nullptr) and writes what comes out.
    // A video packet is held until the next one tells how long it lasts.
    bool encode(AVCodecContext* ctx, AVStream* st, AVFrame* f) {
        int err = avcodec_send_frame(ctx, f);
        // End-of-file in answer to a flush only says that the encoder was flushed before.
        if (err < 0 && !(f == nullptr && err == AVERROR_EOF)) return fail("the encoder refused a frame: " + avError(err));
        // Takes packets until the encoder has none left, so the next frame finds room. EAGAIN
        // means it wants more input, end-of-file that the flush is complete.
        for (;;) {
            AVPacket* p = av_packet_alloc();
            err = avcodec_receive_packet(ctx, p);
            if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) {
                av_packet_free(&p);
                return true;
            }
            if (err < 0) {
                av_packet_free(&p);
                return fail("the encoder failed: " + avError(err));
            }
            p->stream_index = st->index;
            bool ok;
            if (ctx == video_) {
                ok = true;
                if (heldVideo_) {
                    // Packets at 0 and 3000 give the first a duration of 3000 ticks. The new
                    // packet then becomes the held one and must not be freed here.
                    heldVideo_->duration = p->pts - heldVideo_->pts;
                    ok = writePacket(heldVideo_, video_, videoStream_);
                    av_packet_free(&heldVideo_);
                }
                heldVideo_ = p;
                if (!ok) return false;
                continue;
            }
            ok = writePacket(p, ctx, st);
            av_packet_free(&p);
            if (!ok) return false;
        }
    }

    // Converts the packet's times in place, so its duration must be set before. The muxer takes
    // over the packet's data, even on failure, and the caller frees only the emptied packet.
    bool writePacket(AVPacket* p, AVCodecContext* ctx, AVStream* st) {
        av_packet_rescale_ts(p, ctx->time_base, st->time_base);
        int err = av_interleaved_write_frame(fmt_, p);
        if (err < 0) return fail("the file could not be written: " + avError(err));
        return true;
    }

    // Runs on the thread of finish(). The order matters: the encoders are flushed before the
    // trailer, the file is closed before the identifier is appended, and the rename comes after
    // the data is synced.
    bool finishNow() {
        if (!waitUntilReady()) return false;
        if (framesAppended_ == 0) return fail("no frame was appended");
        if (!encode(video_, videoStream_, nullptr)) return false;
        if (heldVideo_) {
            // No later picture exists to measure the last one by, so its duration comes from the
            // settings.
            heldVideo_->duration = settings_.lastFrameDuration;
            bool ok = writePacket(heldVideo_, video_, videoStream_);
            av_packet_free(&heldVideo_);
            if (!ok) return false;
        }
        if (audio_) {
            // The sound track lasts as long as the pictures: silence up to
            // the last frame's end, nothing past it.
            const std::int64_t videoEnd = (lastPts_ + settings_.lastFrameDuration) * kAudioSampleRate / kVideoTimescale;
            // With 600 ticks and 48000 samples a second, a last picture at 580 lasting 20 ends at
            // sample 48000. Having 47000 adds 1000 zeros; having 48500 cuts up to 500, but only
            // from samples still pending, as encoded ones cannot be taken back.
            const std::int64_t have = audioPlaced_ + static_cast<std::int64_t>(pending_.size());
            if (have < videoEnd)
                pending_.insert(pending_.end(), static_cast<std::size_t>(videoEnd - have), 0.0f);
            else if (have > videoEnd)
                pending_.resize(pending_.size() -
                                static_cast<std::size_t>(std::min<std::int64_t>(have - videoEnd, pending_.size())));
            if (!drainAudio(true) || !encode(audio_, audioStream_, nullptr)) return false;
        }
        // Writes the "moov" box after the media data, the layout that appendToMoov() requires.
        int err = av_write_trailer(fmt_);
        if (err < 0) return fail("the file could not be finished: " + avError(err));
        // Writes out what is still buffered, so a late write error shows up here. The pointer
        // becomes null, which keeps release() from closing it again.
        err = avio_closep(&fmt_->pb);
        if (err < 0) return fail("the file could not be closed: " + avError(err));
        if (settings_.contentIdentifier && !appendToMoov(tmp_, contentIdentifierBox(*settings_.contentIdentifier)))
            return fail("the content identifier could not be added");
        // appendToMoov() syncs the file itself; without an identifier it is done here, so that the
        // final name does not appear before the contents are on disk.
        if (!settings_.contentIdentifier) {
            int fd = ::open(tmp_.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd >= 0) {
                ::fsync(fd);
                ::close(fd);
            }
        }
        // Replaces an existing destination in one step: whoever opens that name gets either the
        // old file or the finished one.
        if (::rename(tmp_.c_str(), dest_.c_str()) != 0) return fail(std::string("the file could not be named: ") + std::strerror(errno));
        published_ = true;
        // Syncing the directory makes the new name itself last through a power loss. The file is
        // already in place, so the result no longer depends on this.
        int d = ::open(dest_.parent_path().empty() ? "." : dest_.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (d >= 0) {
            ::fsync(d);
            ::close(d);
        }
        return true;
    }

    // Each pointer is null after it is freed, so cancel() and then the destructor may both call
    // this. The streams belong to fmt_ and go with it.
    void release() {
        if (heldVideo_) av_packet_free(&heldVideo_);
        if (video_) avcodec_free_context(&video_);
        if (audio_) avcodec_free_context(&audio_);
        if (rgbFrame_) av_frame_free(&rgbFrame_);
        if (sws_) {
            sws_freeContext(sws_);
            sws_ = nullptr;
        }
        if (fmt_) {
            if (fmt_->pb) avio_closep(&fmt_->pb);
            avformat_free_context(fmt_);
            fmt_ = nullptr;
        }
    }

    void removeTemporary() {
        if (!tmp_.empty()) ::unlink(tmp_.c_str());
    }

    fs::path dest_, tmp_;
    Mp4WriterSettings settings_;
    AVFormatContext* fmt_ = nullptr;
    AVCodecContext* video_ = nullptr;
    AVCodecContext* audio_ = nullptr;
    AVStream* videoStream_ = nullptr;
    AVStream* audioStream_ = nullptr;
    AVFrame* rgbFrame_ = nullptr;
    // The newest encoded picture, owned here until the next one or finishNow() settles its
    // duration.
    AVPacket* heldVideo_ = nullptr;
    SwsContext* sws_ = nullptr;
    std::vector<std::uint8_t> rgb_;
    int rgbStride_ = 0;
    std::vector<float> pending_;
    // Samples already sent to the encoder; together with the size of pending_ it gives the end of
    // the sound so far.
    std::int64_t audioPlaced_ = 0;
    std::int64_t framesAppended_ = 0;
    std::int64_t lastPts_ = 0;
    bool headerWritten_ = false;
    bool published_ = false;
    // Guards only the start of finisher_; the stop flag and the error text are under mutex_.
    std::mutex finishMutex_;
    std::thread finisher_;
    mutable std::mutex mutex_;
    std::condition_variable ready_;
    bool stopped_ = false;
    std::string error_;
};

}  // namespace

std::unique_ptr<Mp4Writer> Mp4Writer::create(const fs::path& destination, const Mp4WriterSettings& settings,
                                             std::string* error) {
    static std::once_flag quiet;
    // The log level belongs to the whole process, so it is set once, at the first writer.
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_ERROR); });
    auto w = std::make_unique<FfmpegMp4Writer>();
    if (!w->open(destination, settings)) {
        // The text is copied before `w` goes out of scope; its destructor then frees the
        // half-opened writer and deletes the temporary file.
        if (error) *error = w->lastError();
        return nullptr;
    }
    return w;
}

}  // namespace platform::media
