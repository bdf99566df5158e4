// The ProRes movie writer, read back by FFmpeg's demuxer: a QuickTime movie
// with a ProRes 422 HQ track and, when asked, a 16-bit 48 kHz mono PCM track;
// a failed or cancelled movie leaves no file.
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
}

#include <cmath>
#include <filesystem>
#include <vector>

#include "platform/media/ProResMovWriter.h"

namespace {
namespace fs = std::filesystem;
using namespace platform::media;

// Gives an empty directory, clearing what an earlier call with the same name left. The movies sit
// one level below a directory shared by the process, which lets a test remove either its own part
// or the whole.
fs::path scratch(const char* name) {
    fs::path d = fs::temp_directory_path() / ("prores_test_" + std::to_string(::getpid())) / name;
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
}

// A picture in two planes of 16-bit samples. In 4:2:2 a row has w / 2 samples of each chroma
// component, so the interleaved chroma plane is as large as the luma. frame() only points into
// these vectors and sets no owner, so the object must live as long as those pointers are read.
struct Frames {
    Frames(int w, int h) : w(w), luma(static_cast<std::size_t>(w) * h), chroma(static_cast<std::size_t>(w) * h) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // A horizontal ramp of 10-bit values, shifted into the top bits of each 16-bit
                // sample. With w = 320, x = 0 gives 64, x = 160 gives 64 + 438 = 502 and x = 319
                // gives 937.
                luma[static_cast<std::size_t>(y) * w + x] = static_cast<std::uint16_t>((64 + (x * 876) / w) << 6);
                // 512 is the middle of the 10-bit range, which means no colour.
                chroma[static_cast<std::size_t>(y) * w + x] = static_cast<std::uint16_t>(512 << 6);
            }
    }
    X422Frame frame() const {
        // Strides are in bytes, hence two for each sample.
        return {reinterpret_cast<const std::uint8_t*>(luma.data()), static_cast<std::size_t>(w) * 2,
                reinterpret_cast<const std::uint8_t*>(chroma.data()), static_cast<std::size_t>(w) * 2};
    }
    int w;
    std::vector<std::uint16_t> luma, chroma;
};

TEST(ProResMovWriter, WritesProResHqWithPcmAudioAndTheRotation) {
    const fs::path dir = scratch("ok");
    const fs::path movie = dir / "pr_1.MOV";
    ProResMovSettings s;
    s.width = 320;
    s.height = 180;
    s.audio = true;
    s.rotationDegrees = -90;
    s.threads = 2;
    std::string error;
    auto w = ProResMovWriter::create(movie, s, &error);
    ASSERT_TRUE(w) << error;
    Frames f(320, 180);
    // 1600 samples at 48 kHz last 1/30 s, as long as one picture, so 30 rounds give one second of
    // sound beside one second of video.
    std::vector<std::int16_t> tone(1600);
    for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<std::int16_t>(8000 * std::sin(i * 0.05));
    for (int i = 0; i < 30; ++i) {
        // The position is a frame number, not a time: frames 0 to 29 are read back below as one
        // second at 30 per second.
        ASSERT_TRUE(w->appendFrame(f.frame(), i));
        ASSERT_TRUE(w->appendAudio(tone.data(), tone.size()));
    }
    EXPECT_FALSE(fs::exists(movie));  // only the temporary until it is complete
    ASSERT_TRUE(w->finish()) << w->lastError();
    ASSERT_TRUE(fs::exists(movie));
    // Counts the directory's entries: just the movie, with no temporary beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

    AVFormatContext* fmt = nullptr;
    // These are assertions, not expectations, because fmt and its streams are dereferenced below.
    ASSERT_EQ(avformat_open_input(&fmt, movie.c_str(), nullptr, nullptr), 0);
    ASSERT_GE(avformat_find_stream_info(fmt, nullptr), 0);
    EXPECT_STREQ(fmt->iformat->name, "mov,mp4,m4a,3gp,3g2,mj2");
    ASSERT_EQ(fmt->nb_streams, 2u);
    const AVStream* v = fmt->streams[0];
    EXPECT_EQ(v->codecpar->codec_id, AV_CODEC_ID_PRORES);
    // The codec id is shared by the ProRes 422 profiles; the tag apch is what tells HQ from the
    // others.
    EXPECT_EQ(v->codecpar->codec_tag, MKTAG('a', 'p', 'c', 'h'));
    EXPECT_EQ(v->codecpar->format, AV_PIX_FMT_YUV422P10LE);
    EXPECT_EQ(v->codecpar->width, 320);
    EXPECT_EQ(v->avg_frame_rate.num, 30);
    EXPECT_EQ(v->avg_frame_rate.den, 1);
    EXPECT_EQ(v->nb_frames, 30);
    // The duration counts ticks of the stream's time base, so the product is in seconds.
    EXPECT_NEAR(v->duration * av_q2d(v->time_base), 1.0, 1e-6);
    const auto* m = reinterpret_cast<const int32_t*>(av_stream_get_side_data(v, AV_PKT_DATA_DISPLAYMATRIX, nullptr));
    ASSERT_TRUE(m);
    EXPECT_NEAR(av_display_rotation_get(m), -90.0, 1e-6);
    const AVStream* a = fmt->streams[1];
    EXPECT_EQ(a->codecpar->codec_id, AV_CODEC_ID_PCM_S16LE);
    // sowt is QuickTime's tag for little-endian 16-bit PCM.
    EXPECT_EQ(a->codecpar->codec_tag, MKTAG('s', 'o', 'w', 't'));
    EXPECT_EQ(a->codecpar->sample_rate, 48000);
    EXPECT_EQ(a->codecpar->ch_layout.nb_channels, 1);
    avformat_close_input(&fmt);
    fs::remove_all(dir);
}

// The luma of every decoded picture of `movie`, in the order of the file.
std::vector<int> decodedLumas(const fs::path& movie) {
    std::vector<int> lumas;
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, movie.c_str(), nullptr, nullptr) != 0) return lumas;
    avformat_find_stream_info(fmt, nullptr);
    const AVCodec* dec = avcodec_find_decoder(fmt->streams[0]->codecpar->codec_id);
    AVCodecContext* ctx = avcodec_alloc_context3(dec);
    avcodec_parameters_to_context(ctx, fmt->streams[0]->codecpar);
    avcodec_open2(ctx, dec, nullptr);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* f = av_frame_alloc();
    // Starts below zero so that a first picture at time 0 counts as later than the one before.
    std::int64_t lastPts = -1;
    while (av_read_frame(fmt, pkt) >= 0) {
        if (pkt->stream_index == 0 && avcodec_send_packet(ctx, pkt) >= 0)
            while (avcodec_receive_frame(ctx, f) >= 0) {
                // One sample is enough, as the pictures are of a single luma. A time that doesn't
                // increase is recorded as -1, which is outside the tolerance of every expected
                // luma, so a wrong time fails the test just as wrong content does.
                lumas.push_back(f->pts > lastPts ? reinterpret_cast<const std::uint16_t*>(f->data[0])[0] : -1);
                lastPts = f->pts;
            }
        av_packet_unref(pkt);
    }
    av_frame_free(&f);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    avformat_close_input(&fmt);
    return lumas;
}

TEST(ProResMovWriter, FramesEncodedSideBySideGoIntoTheMovieInTheirOrder) {
    // A frame without an owner is the caller's again once appendFrame returns (it is
    // overwritten at once); one with an owner stays as it is while the writer holds it.
    for (const bool owned : {false, true}) {
        SCOPED_TRACE(owned ? "owned frames" : "frames copied");
        const fs::path dir = scratch(owned ? "order_owned" : "order_copied");
        ProResMovSettings s;
        s.width = 64;
        s.height = 36;
        // Several threads let pictures be encoded at the same time, so they may be ready in
        // another order than they were appended.
        s.threads = 4;
        std::string error;
        auto w = ProResMovWriter::create(dir / "pr_1.MOV", s, &error);
        ASSERT_TRUE(w) << error;
        constexpr int kFrames = 40;
        for (int i = 0; i < kFrames; ++i) {
            auto f = std::make_shared<Frames>(64, 36);
            // The values run from 64 to 64 + 39 * 20 = 844, within 10 bits. Neighbours differ by
            // 20 while the comparison allows 4, so two swapped pictures can't pass.
            const int luma = 64 + i * 20;  // 10-bit luma of frame i
            std::fill(f->luma.begin(), f->luma.end(), static_cast<std::uint16_t>(luma << 6));
            X422Frame x = f->frame();
            // f ends with this turn of the loop, so the owner is what keeps the samples alive for
            // a writer that has yet to encode them.
            if (owned) x.owner = f;
            ASSERT_TRUE(w->appendFrame(x, i));
            // If the writer still read these samples after appendFrame returned, the luma would
            // come back near 0 instead of at least 60.
            if (!owned) std::fill(f->luma.begin(), f->luma.end(), std::uint16_t{0});
        }
        ASSERT_TRUE(w->finish()) << w->lastError();
        const std::vector<int> lumas = decodedLumas(dir / "pr_1.MOV");
        ASSERT_EQ(lumas.size(), static_cast<std::size_t>(kFrames));
        for (int i = 0; i < kFrames; ++i)
            EXPECT_NEAR(lumas[static_cast<std::size_t>(i)], 64 + i * 20, 4) << "frame " << i;
        fs::remove_all(dir);
    }
}

TEST(ProResMovWriter, AMovieThatFailsOrIsCancelledLeavesNoFile) {
    // Refusal and cleanup must hold with one thread as well as with several.
    for (const int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        const fs::path dir = scratch("fail");
        ProResMovSettings s;
        s.width = 64;
        s.height = 36;
        s.threads = threads;
        // No directory to write in: no writer, the reason.
        std::string error;
        EXPECT_FALSE(ProResMovWriter::create(dir / "missing" / "pr_1.MOV", s, &error));
        EXPECT_FALSE(error.empty());
        // An odd width is refused before anything is made.
        ProResMovSettings odd = s;
        odd.width = 63;
        EXPECT_FALSE(ProResMovWriter::create(dir / "pr_2.MOV", odd));
        // Cancelled after some frames: neither the movie nor its temporary stays.
        auto w = ProResMovWriter::create(dir / "pr_3.MOV", s, &error);
        ASSERT_TRUE(w) << error;
        Frames f(64, 36);
        for (int i = 0; i < 5; ++i) ASSERT_TRUE(w->appendFrame(f.frame(), i));
        w->cancel();
        // Cancelling is final: later frames and finish are both refused.
        EXPECT_FALSE(w->appendFrame(f.frame(), 5));
        EXPECT_FALSE(w->finish());
        // The whole directory is examined, so this covers the refused pr_2.MOV too.
        EXPECT_TRUE(fs::is_empty(dir));
        // The parent is the directory that scratch makes for the process, so nothing of it stays
        // behind.
        fs::remove_all(dir.parent_path());
    }
}

}  // namespace
