// The video player on the sizes the writer makes, up to 4032 x 3024 HEVC:
// one second of playback on the real clock at 60 display ticks a second,
// into the aspect-fit box of a 393 x 852 point view at scale 3. Reported: the
// frames shown of each 30 (target: at least 29), the main thread's work per
// tick in ms (target: at most 8), and the player's decoding rate as a ratio
// to plain FFmpeg decoding of the same file in the same run; beside the tick,
// the copy of each shown frame into a new image (what a tick did before it
// showed the decoded frame in place) as the tick's baseline.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/media/MoviePlayer.h"
#include "platform/media/Mp4Writer.h"
#include "platform/ui/Image.h"
#include "support/TestMain.h"

namespace fs = std::filesystem;
namespace media = platform::media;

namespace {

using Clock = std::chrono::steady_clock;
double now() { return std::chrono::duration<double>(Clock::now().time_since_epoch()).count(); }

struct Size {
    int w, h;
    bool hevc;
};
constexpr Size kSizes[] = {{1920, 1080, false}, {3840, 2160, true}, {4032, 3024, true}};

fs::path movie(const Size& s, const fs::path& dir) {
    const fs::path p = dir / ("player_bench_" + std::to_string(s.w) + ".mp4");
    if (fs::exists(p)) return p;
    media::Mp4WriterSettings ws;
    ws.codec = s.hevc ? media::VideoCodec::HEVC : media::VideoCodec::H264;
    ws.width = s.w, ws.height = s.h;
    auto w = media::Mp4Writer::create(p, ws);
    if (!w) return {};
    for (int i = 0; i < 60; ++i) {
        if (!w->waitUntilReady()) return {};
        auto f = w->frameToFill();
        for (int y = 0; y < f.height; ++y)
            for (int x = 0; x < f.width; ++x) {
                std::uint8_t* px = f.data + static_cast<std::size_t>(y) * f.stride + 4 * x;
                px[1] = static_cast<std::uint8_t>(x + i * 4), px[2] = static_cast<std::uint8_t>(y), px[3] = static_cast<std::uint8_t>(x ^ y);
            }
        w->appendFrame(i * 2000);
    }
    bool done = false;
    w->finish([&](bool, const std::string&) { done = true; });
    while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return p;
}

// Frames a second that plain FFmpeg decodes the file at (threads as the player's).
double baselineFps(const fs::path& p) {
    AVFormatContext* fmt = nullptr;
    avformat_open_input(&fmt, p.c_str(), nullptr, nullptr);
    avformat_find_stream_info(fmt, nullptr);
    const int v = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const AVCodec* c = avcodec_find_decoder(fmt->streams[v]->codecpar->codec_id);
    AVCodecContext* dec = avcodec_alloc_context3(c);
    avcodec_parameters_to_context(dec, fmt->streams[v]->codecpar);
    dec->thread_count = 0;
    avcodec_open2(dec, c, nullptr);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    int frames = 0;
    const double t0 = now();
    while (av_read_frame(fmt, pkt) >= 0) {
        if (pkt->stream_index == v && avcodec_send_packet(dec, pkt) >= 0)
            while (avcodec_receive_frame(dec, frame) >= 0) ++frames;
        av_packet_unref(pkt);
    }
    avcodec_send_packet(dec, nullptr);
    while (avcodec_receive_frame(dec, frame) >= 0) ++frames;
    const double t = now() - t0;
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&dec);
    avformat_close_input(&fmt);
    return frames / t;
}

void BM_PlayerOneSecond(benchmark::State& state) {
    static vdtest::TempDir dir;
    const Size s = kSizes[state.range(0)];
    const fs::path p = movie(s, dir.path());
    double shownPer30 = 0, tickMs = 0, tickMax = 0, ratio = 0, copyMs = 0, copyMax = 0;
    int runs = 0;
    for (auto _ : state) {
        auto player = media::MoviePlayer::open(p);
        const auto& info = player->info();
        // The aspect-fit box of the view (383 x 842 points inside the 5-point inset) at scale 3.
        const double fit = std::min(383.0 * 3 / info.width, 842.0 * 3 / info.height);
        player->setOutputSize(static_cast<int>(info.width * fit), static_cast<int>(info.height * fit));
        player->seekToZero(now());
        player->waitForFrame(0.1, 10);
        const double start = now();
        player->play(start);
        double busy = 0, worst = 0, copyBusy = 0, copyWorst = 0;
        int ticks = 0, copies = 0;
        std::shared_ptr<const media::MovieFrame> last;
        for (int k = 1; k <= 60; ++k) {
            std::this_thread::sleep_until(Clock::time_point(std::chrono::duration_cast<Clock::duration>(
                std::chrono::duration<double>(start + k / 60.0))));
            const double t0 = now();
            std::shared_ptr<const media::MovieFrame> f = player->frameFor(t0);
            if (f) {
                auto img = platform::ui::Image::wrapOpaqueBGRA(f, f->bgra.data(), f->width, f->height);
                benchmark::DoNotOptimize(img);
            }
            const double b = now() - t0;
            busy += b, worst = std::max(worst, b), ++ticks;
            if (f) last = f;
        }
        const double playerFps = player->framesShown() / (now() - start);
        const int shown = player->framesShown();
        player.reset();
        // The baseline, after the playback: the tick as it was, a copy of a frame into a new image.
        for (int k = 0; last && k < 30; ++k) {
            const double c0 = now();
            auto copy = platform::ui::Image::fromBGRA(last->bgra.data(), last->width, last->height);
            benchmark::DoNotOptimize(copy);
            const double c = now() - c0;
            copyBusy += c, copyWorst = std::max(copyWorst, c), ++copies;
        }
        shownPer30 += shown;
        tickMs += busy / ticks * 1000;
        tickMax = std::max(tickMax, worst * 1000);
        copyMs += copies ? copyBusy / copies * 1000 : 0;
        copyMax = std::max(copyMax, copyWorst * 1000);
        ratio += std::min(playerFps, 30.0) / std::min(baselineFps(p), 30.0);
        ++runs;
    }
    state.counters["shown_of_30"] = shownPer30 / runs;
    state.counters["tick_ms"] = tickMs / runs;
    state.counters["tick_ms_max"] = tickMax;
    state.counters["copy_ms"] = copyMs / runs;
    state.counters["copy_ms_max"] = copyMax;
    state.counters["ratio_tick_max_to_copy_max"] = copyMax > 0 ? tickMax / copyMax : 0;
    state.counters["ratio_to_ffmpeg_at_30fps"] = ratio / runs;
}
BENCHMARK(BM_PlayerOneSecond)->DenseRange(0, 2)->ArgNames({"size"})->Iterations(3)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
