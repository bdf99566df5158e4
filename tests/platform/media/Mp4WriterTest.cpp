/*
 * Drives the MP4 writer end to end and reads each finished movie back with FFmpeg's demuxer, so
 * the checks see what another reader would see. The fixture gives each test its own directory; a
 * test creates a writer there, appends frames or audio, and blocks in finish until the writer's
 * callback reports. The movie is then flattened into plain values, with times rescaled to
 * kVideoTimescale so that they compare directly with the appended ones. What those values don't
 * cover, such as the content identifier, is looked for in the raw bytes. The failure test checks
 * instead that an older file of the same name survives.
 */
#include <gtest/gtest.h>
#include <unistd.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/display.h>
}

#include <cmath>
#include <filesystem>
#include <fstream>
#include <future>

#include "platform/media/Mp4Writer.h"

namespace fs = std::filesystem;
using namespace platform::media;

namespace {

// The defaults double as the answer for a movie that can't be opened: no codec and zero frames, so
// the test's own expectations fail.
struct Probe {
    std::string codec;
    int profile = 0, width = 0, height = 0, primaries = 0, trc = 0, matrix = 0, range = 0;
    int frames = 0, keyFrames = 0;
    std::vector<std::int64_t> pts;
    std::int64_t lastDuration = 0;
    double rotation = 0;
    bool audio = false;
    int audioRate = 0;
    std::string title;
};

Probe probe(const fs::path& p) {
    Probe out;
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, p.c_str(), nullptr, nullptr) < 0) return out;
    avformat_find_stream_info(fmt, nullptr);
    // av_dict_get returns null for a missing tag, which leaves the title empty.
    if (auto* t = av_dict_get(fmt->metadata, "title", nullptr, 0)) out.title = t->value;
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
            // The display matrix is optional side data; without one the rotation stays 0.
            if (auto* m = av_stream_get_side_data(fmt->streams[i], AV_PKT_DATA_DISPLAYMATRIX, nullptr))
                out.rotation = av_display_rotation_get(reinterpret_cast<const int32_t*>(m));
        } else if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
            out.audio = true;
            out.audioRate = par->sample_rate;
        }
    }
    AVPacket* pkt = av_packet_alloc();
    while (av_read_frame(fmt, pkt) >= 0) {
        // With no video stream v is still -1, which matches no packet, so fmt->streams[v] below is
        // not reached with a bad index.
        if (pkt->stream_index == v) {
            ++out.frames;
            if (pkt->flags & AV_PKT_FLAG_KEY) ++out.keyFrames;
            out.pts.push_back(av_rescale_q(pkt->pts, fmt->streams[v]->time_base, AVRational{1, kVideoTimescale}));
            // Overwritten by each video packet, so the value left at the end belongs to the last
            // one in the file.
            out.lastDuration = av_rescale_q(pkt->duration, fmt->streams[v]->time_base, AVRational{1, kVideoTimescale});
        }
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    avformat_close_input(&fmt);
    return out;
}

class Mp4WriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep test processes that run at the same time out of
        // each other's directories.
        dir = fs::temp_directory_path() / ("vd-mp4-" + std::to_string(getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        if (!std::getenv("VD_KEEP_TEST_FILES")) fs::remove_all(dir);
    }

    // Red top half, blue bottom half, in 0RGB.
    static void fill(PixelFrame f, int shade) {
        for (int y = 0; y < f.height; ++y)
            for (int x = 0; x < f.width; ++x) {
                // Rows are stride bytes apart, which need not equal width * 4, so the address is
                // worked out from the row's start.
                std::uint8_t* p = f.data + y * f.stride + x * 4;
                p[0] = 0;
                // The shade is the red of the bottom half, so frames filled with different shades
                // differ in content.
                p[1] = y < f.height / 2 ? 255 : static_cast<std::uint8_t>(shade);
                p[2] = 0;
                p[3] = y < f.height / 2 ? 0 : 255;
            }
    }
    // Turns the callback into a blocking call. The lambda refers to the promise on this stack, so
    // this function must not return before the callback has set it; get() ensures that.
    std::pair<bool, std::string> finish(Mp4Writer& w) {
        std::promise<std::pair<bool, std::string>> done;
        w.finish([&](bool ok, const std::string& why) { done.set_value({ok, why}); });
        return done.get_future().get();
    }
    // directory_iterator gives no particular order, so comparing the result with a list is
    // dependable only for a single entry, as the tests do.
    std::vector<fs::path> entries() const {
        std::vector<fs::path> out;
        for (auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename());
        return out;
    }
    fs::path dir;
};

}  // namespace

TEST_F(Mp4WriterTest, AllIntraH264WithTagsTimesAndTitle) {
    Mp4WriterSettings s;
    s.width = 320;
    s.height = 240;
    s.title = "DuVo_7.mp4";
    s.contentIdentifier = 42;
    std::string error;
    auto w = Mp4Writer::create(dir / "DuVo_7.mp4", s, &error);
    ASSERT_TRUE(w) << error;
    for (int i = 0; i < 10; ++i) {
        fill(w->frameToFill(), i * 20);
        // Frames 0 to 7 lie 2000 ticks apart and end at 14000. Frame 8 goes to 16000 + 1 * 120000
        // = 136000 and frame 9 to 256000, so the movie has to carry uneven intervals.
        ASSERT_TRUE(w->appendFrame(i < 8 ? i * 2000 : 16000 + (i - 7) * 120000));
    }
    auto [ok, why] = finish(*w);
    ASSERT_TRUE(ok) << why;
    EXPECT_EQ(entries(), std::vector<fs::path>{"DuVo_7.mp4"});  // no temporary left

    Probe p = probe(dir / "DuVo_7.mp4");
    EXPECT_EQ(p.codec, "h264");
    EXPECT_EQ(p.profile, 578);  // constrained baseline
    EXPECT_EQ(p.width, 320);
    EXPECT_EQ(p.height, 240);
    EXPECT_EQ(p.primaries, 1);
    EXPECT_EQ(p.trc, 1);
    EXPECT_EQ(p.matrix, 1);
    EXPECT_EQ(p.range, 1);  // limited
    EXPECT_EQ(p.frames, 10);
    EXPECT_EQ(p.keyFrames, 10);
    ASSERT_EQ(p.pts.size(), 10u);
    EXPECT_EQ(p.pts[7], 14000);
    EXPECT_EQ(p.pts[9], 16000 + 2 * 120000);
    // The last frame has no successor to measure against. It is expected to last 2000 ticks, not
    // the 120000 that separate it from the frame before.
    EXPECT_EQ(p.lastDuration, 2000);
    EXPECT_EQ(p.title, "DuVo_7.mp4");
    EXPECT_FALSE(p.audio);

    // The content identifier: a one-byte signed number in the mdta key space.
    std::ifstream in(dir / "DuVo_7.mp4", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    auto key = bytes.find("com.apple.quicktime.content.identifier");
    ASSERT_NE(key, std::string::npos);
    // The search starts at the key's name, so it stops at the first "data" after it. Four bytes of
    // name are followed by four of type and four of locale: data + 7 is the low byte of the
    // big-endian type, and data + 12 the first byte of the value.
    auto data = bytes.find("data", key);
    ASSERT_NE(data, std::string::npos);
    EXPECT_EQ(static_cast<unsigned char>(bytes[data + 7]), 65u);
    EXPECT_EQ(bytes[data + 12], 42);
    EXPECT_NE(bytes.find("colrnclx"), std::string::npos);
}

TEST_F(Mp4WriterTest, HevcRotatedP3WithAudioOnItsTimeline) {
    Mp4WriterSettings s;
    s.codec = VideoCodec::HEVC;
    s.width = 256;
    s.height = 192;
    s.colorPrimaries = 12;
    s.rotate90 = true;
    s.audio = true;
    std::string error;
    auto w = Mp4Writer::create(dir / "v.mp4", s, &error);
    ASSERT_TRUE(w) << error;
    // 4800 samples are 0.1 s at 48000 Hz.
    std::vector<std::int16_t> tone(4800);
    for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<std::int16_t>(8000 * std::sin(i * 0.05));
    for (int i = 0; i < 6; ++i) {
        fill(w->frameToFill(), 0);
        ASSERT_TRUE(w->appendFrame(i * 2000));
    }
    // 0.05 s is sample 2400, so this tone covers samples 2400 to 7200.
    ASSERT_TRUE(w->appendAudio(tone.data(), tone.size(), 0.05));  // a gap of 2400 samples first
    // 0.10 s is sample 4800, but the track already reaches 7200, so 2400 of these 4800 samples
    // fall on time that is taken.
    ASSERT_TRUE(w->appendAudio(tone.data(), tone.size(), 0.10));  // overlaps: half is dropped
    auto [ok, why] = finish(*w);
    ASSERT_TRUE(ok) << why;
    Probe p = probe(dir / "v.mp4");
    EXPECT_EQ(p.codec, "hevc");
    EXPECT_EQ(p.profile, 1);  // Main
    EXPECT_EQ(p.primaries, 12);
    EXPECT_EQ(p.keyFrames, 6);
    // FFmpeg counts the angle counterclockwise, so -90 is a quarter turn clockwise.
    EXPECT_DOUBLE_EQ(p.rotation, -90.0);
    EXPECT_TRUE(p.audio);
    EXPECT_EQ(p.audioRate, 48000);
    std::ifstream in(dir / "v.mp4", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // The codec id is the same for hvc1 and hev1 tracks, so the sample entry's name is looked for
    // in the bytes.
    EXPECT_NE(bytes.find("hvc1"), std::string::npos);
}

TEST_F(Mp4WriterTest, FailuresLeaveNoFileAndKeepAnOlderOne) {
    std::ofstream(dir / "DuVo_7.mp4") << "older video";
    Mp4WriterSettings s;
    s.width = 64;
    s.height = 48;
    {
        auto w = Mp4Writer::create(dir / "DuVo_7.mp4", s);
        ASSERT_TRUE(w);
        auto [ok, why] = finish(*w);  // nothing appended
        EXPECT_FALSE(ok);
        EXPECT_FALSE(why.empty());
    }
    {
        auto w = Mp4Writer::create(dir / "DuVo_7.mp4", s);
        ASSERT_TRUE(w);
        fill(w->frameToFill(), 0);
        ASSERT_TRUE(w->appendFrame(2000));
        // An equal time is refused too, not just an earlier one.
        EXPECT_FALSE(w->appendFrame(2000));  // times must increase
        w->cancel();
        EXPECT_FALSE(w->waitUntilReady());
    }
    // Only the width differs from the settings that gave a writer above, so the refusal comes from
    // the odd 63.
    s.width = 63;
    std::string error;
    EXPECT_FALSE(Mp4Writer::create(dir / "DuVo_7.mp4", s, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(entries(), std::vector<fs::path>{"DuVo_7.mp4"});
    std::ifstream in(dir / "DuVo_7.mp4");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, "older video");
}

// Frames of planes go to the encoder as they are: every one is a key frame,
// the encoder lets go of their planes by the end, and a frame of another size
// is refused.
TEST_F(Mp4WriterTest, PlanarFramesOfEitherCodec) {
    for (VideoCodec codec : {VideoCodec::H264, VideoCodec::HEVC}) {
        SCOPED_TRACE(codec == VideoCodec::HEVC ? "hevc" : "h264");
        Mp4WriterSettings s;
        s.codec = codec;
        s.width = 128;
        s.height = 96;
        const fs::path file = dir / (codec == VideoCodec::HEVC ? "p265.mp4" : "p264.mp4");
        std::string error;
        auto w = Mp4Writer::create(file, s, &error);
        ASSERT_TRUE(w) << error;
        // Weak pointers watch the buffers without keeping them alive.
        std::vector<std::weak_ptr<std::vector<std::uint8_t>>> planes;
        auto frameOf = [&](int width, int height) {
            // Luma takes 128 * 96 = 12288 bytes and the two quarter-size chroma planes 3072 each:
            // 18432 in all, which is 12288 * 3 / 2.
            auto data = std::make_shared<std::vector<std::uint8_t>>(static_cast<std::size_t>(width) * height * 3 / 2, 128);
            planes.push_back(data);
            PlanarFrame f;
            f.planes[0] = data->data();
            f.planes[1] = data->data() + width * height;
            f.planes[2] = f.planes[1] + width * height / 4;
            f.strides[0] = width;
            f.strides[1] = f.strides[2] = width / 2;
            f.width = width;
            f.height = height;
            // Moved last, since the lines above read through data. Afterwards the frame holds the
            // only strong reference to its buffer.
            f.owner = std::move(data);
            return f;
        };
        for (int i = 0; i < 5; ++i) ASSERT_TRUE(w->appendPlanarFrame(frameOf(128, 96), i * 2000)) << w->lastError();
        auto [ok, why] = finish(*w);
        ASSERT_TRUE(ok) << why;
        // The writer goes first, so a buffer still alive in the next check would be held by
        // something that outlived it.
        w.reset();
        for (const auto& p : planes) EXPECT_TRUE(p.expired());
        const Probe p = probe(file);
        EXPECT_EQ(p.frames, 5);
        EXPECT_EQ(p.keyFrames, 5);
        EXPECT_EQ(p.width, 128);

        auto refusing = Mp4Writer::create(dir / "refused.mp4", s, &error);
        ASSERT_TRUE(refusing) << error;
        EXPECT_FALSE(refusing->appendPlanarFrame(frameOf(64, 96), 0));
        EXPECT_FALSE(refusing->lastError().empty());
        refusing->cancel();
    }
}
