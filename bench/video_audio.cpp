// What captured audio and captions cost the video job, each as a ratio to a
// baseline measured in the same run:
//  - matching 60 scenes against 1,000 audio names (no image decoded), against
//    sorting those names, which every job with audio does anyway;
//  - a story of 3 scenes x 30 1080p photos with each scene's audio, against
//    the same story without audio (target: at most 1.05);
//  - the same story with a caption on every frame, against none; the cost of
//    one 1080p caption is reported in ms (target: at most 10 ms).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Strings.h"
#include "platform/imageio/Encode.h"
#include "platform/pixels/VideoFrames.h"
#include "platform/ui/TextOverlay.h"
#include "store/UserCommentRecord.h"
#include "support/TestMain.h"
#include "video/CapturedAudio.h"
#include "video/Captions.h"
#include "video/VideoStoryJob.h"

namespace fs = std::filesystem;
namespace io = platform::imageio;
using namespace vd;

namespace {

using Clock = std::chrono::steady_clock;
double seconds(Clock::time_point a) { return std::chrono::duration<double>(Clock::now() - a).count(); }

// Name i is built from its index: 61 gives day 01, hour 01, minute 01, second 07 (427 % 60) and
// 061, so "240101010107061.zlta". The last three digits are i itself, which keeps the names
// distinct. They come out in ascending order.
std::vector<std::string> audioNames() {
    std::vector<std::string> names;
    for (int i = 0; i < 1000; ++i)
        names.push_back(platform::str::format("2401%02d%02d%02d%02d%03d.zlta", 1 + i / 200 % 28, i / 60 % 24, i % 60,
                                              (i * 7) % 60, i));
    return names;
}

void BM_MatchSixtyScenesAgainstAThousandNames(benchmark::State& state) {
    auto names = audioNames();
    std::vector<SceneFirstPhoto> scenes;
    for (int s = 0; s < 60; ++s)
        scenes.push_back({true, platform::str::format("2024:01:%02d %02d:%02d:30", 1 + s % 28, s % 24, s % 60)});
    double match = 0, sort = 0;
    int n = 0;
    for (auto _ : state) {
        // Each round sorts a new copy in descending order; sorting one vector in place would meet
        // sorted input from the second round on.
        auto shuffled = names;
        std::reverse(shuffled.begin(), shuffled.end());
        auto t0 = Clock::now();
        std::sort(shuffled.begin(), shuffled.end());
        sort += seconds(t0);
        t0 = Clock::now();
        // Gets the names already sorted, so the cost of sorting is not counted in the match as
        // well.
        auto m = matchSceneAudio(scenes, shuffled);
        match += seconds(t0);
        benchmark::DoNotOptimize(m);
        ++n;
    }
    // Uses the sums of the inner clocks, since the library's own time for a round also includes
    // copying and reversing the names.
    state.counters["match_ms"] = match / n * 1000;
    state.counters["ratio_to_sort"] = match / sort;
}
BENCHMARK(BM_MatchSixtyScenesAgainstAThousandNames)->Unit(benchmark::kMillisecond);

// Input for the story jobs, written once: three scene directories of 30 photos and one audio file
// per scene. make() can then run repeatedly on the same files with audio or captions switched on
// or off.
struct Story {
    vdtest::TempDir tmp;
    std::vector<fs::path> scenes, photos;
    Story() {
        io::Image img;
        img.width = 1920, img.height = 1080;
        img.layout = io::PixelLayout::RGB;
        img.pixels.resize(1920 * 1080 * 3);
        for (std::size_t i = 0; i < img.pixels.size(); ++i) img.pixels[i] = static_cast<std::uint8_t>(i * 31 / 7);
        fs::create_directories(tmp.path() / "Audio");
        for (int s = 1; s <= 3; ++s) {
            const fs::path dir = tmp.path() / platform::str::format("bl_%03d", s);
            fs::create_directories(dir);
            // The scenes start at 100, 200 and 300 seconds and last about one second each, so
            // their time ranges can't overlap. The photos' presentation times and the audio times
            // below both count from t, which puts them on one time line.
            const double t = 100.0 * s;
            for (int k = 1; k <= 30; ++k) {
                io::EncodeOptions o;
                UserCommentCaptureFields f;
                f.vizodCameraPhotoCaptureRate = 30;
                // Photo 1 falls on t and photo 30 on t + 29/30, about 0.967 s later.
                f.presentationTime = t + (k - 1) / 30.0;
                o.exif["UserComment"] = makeUserCommentRecord(f);
                o.exif["DateTimeOriginal"] = platform::str::format("2024:01:05 12:%02d:00", s);
                auto data = io::encodeJpeg(img.view(), o);
                const fs::path p = dir / platform::str::format("zlt_%02d_0%02d.jpg", s, k);
                std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(data->data()), data->size());
                photos.push_back(p);
            }
            scenes.push_back(dir);
            // One second of audio from the scene's first photo.
            std::vector<std::uint8_t> z = {0, 47, 0, 0};
            // The file is 4 leading bytes, 47 records of 20 bytes and 47 blocks of 2048 bytes: 4 +
            // 940 + 96,256 = 97,200 bytes. The three counts of 47 have to change together.
            for (int c = 0; c < 47; ++c) {
                std::uint8_t r[20] = {};
                // Steps of 1024 samples at 48,000 per second, about 21.3 ms each, so 47 of them
                // cover 1.003 s, slightly more than the photos' span.
                const double ct = t + c * 1024 / 48000.0;
                const auto secs = static_cast<std::uint32_t>(ct);
                // For scene 1 and c = 3 the time is 100.064, so secs is 100 and ns 64,000,000.
                // Rounding is needed because the subtraction leaves a small binary error that
                // truncation could turn into one nanosecond less.
                const auto ns = static_cast<std::uint32_t>(std::llround((ct - secs) * 1e9));
                r[6] = 8, r[10] = 4;
                // Both numbers are stored with the highest byte first: secs in bytes 12 to 15, ns
                // in 16 to 19. 64,000,000 becomes 3, 208, 144, 0.
                for (int b = 0; b < 4; ++b) r[12 + b] = std::uint8_t(secs >> (24 - 8 * b)), r[16 + b] = std::uint8_t(ns >> (24 - 8 * b));
                z.insert(z.end(), r, r + 20);
            }
            for (int i = 0; i < 47 * 2048; ++i) z.push_back(static_cast<std::uint8_t>(i * 13));
            // The digits repeat the scene's DateTimeOriginal: scene 1, taken 2024:01:05 12:01:00,
            // gets 240105120100000.zlta. Change one and the other must follow, or the audio no
            // longer carries the scene's time.
            std::ofstream(tmp.path() / "Audio" / platform::str::format("24010512%02d00000.zlta", s), std::ios::binary)
                .write(reinterpret_cast<const char*>(z.data()), z.size());
        }
    }
    // Runs one whole job on the loop and returns its wall time in seconds, including the setup of
    // the runner.
    double make(bool audio, bool captions) {
        VideoJobRequest r;
        r.scenes = scenes;
        r.photos = photos;
        r.name = "DuVo_1";
        r.outputDir = tmp.path() / "Videos";
        r.inputDisplayP3 = false;
        r.capturedAudio = audio;
        r.audioDir = tmp.path() / "Audio";
        if (captions) r.captions = captionRecords("01,Scene one;\n02,Scene two;\n03,Scene three");
        struct Obs : VideoJobObserver {
            void videoJobEnded(const VideoJobResult&) override { ended = true; }
            bool ended = false;
        } obs;
        // Declared after obs, so it is destroyed first and the observer outlives the runner that
        // holds its address.
        VideoJobRunner runner;
        const auto t0 = Clock::now();
        runner.craftVideoStory(std::move(r), &obs);
        // Waits for both the end callback and the runner going idle, so the runner isn't destroyed
        // while still active. The wait is limited to 600 seconds.
        loop.loop().runUntil([&] { return obs.ended && !runner.isActive(); }, 600.0);
        return seconds(t0);
    }
    vdtest::ManualLoopScope loop;
};

void BM_StoryWithAudioAndCaptions(benchmark::State& state) {
    // Called before the first story, so that preparing the overlay isn't charged to the captioned
    // one.
    platform::ui::ensureTextOverlay();
    Story story;
    double plain = 0, audio = 0, captions = 0;
    for (auto _ : state) {
        // The three variants take turns within a round, so a slow spell of the machine is less
        // likely to hit just one of them.
        plain += story.make(false, false);
        audio += story.make(true, false);
        captions += story.make(false, true);
    }
    state.counters["story_s"] = plain / state.iterations();
    // A ratio of total times: 10.0 s plain and 10.4 s with audio give 1.04, within the target of
    // 1.05.
    state.counters["audio_ratio"] = audio / plain;
    state.counters["captions_ratio"] = captions / plain;
}
BENCHMARK(BM_StoryWithAudioAndCaptions)->Iterations(2)->Unit(benchmark::kSecond);

void BM_OneCaptionOn1080p(benchmark::State& state) {
    platform::ui::ensureTextOverlay();
    platform::pixels::BgrxImage frame;
    frame.width = 1920, frame.height = 1080;
    frame.pixels.assign(1920 * 1080 * 4, 90);
    // The key "05" has to match the record's number, because the code below reads c without
    // testing it.
    const auto c = captionFor(captionRecords("05,Hello Burstling"), "05", 1);
    double draw = 0, copy = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        // It also gives each round a frame without a caption, so captions don't pile up on one
        // another.
        auto copyOf = frame;  // the baseline: one copy of the frame
        copy += seconds(t0);
        t0 = Clock::now();
        // The row length is passed in bytes: 1920 * 4 = 7680.
        platform::ui::drawTextOnFrame(copyOf.pixels.data(), 1920, 1080, 1920 * 4, c->text,
                                      platform::ui::Font::withName("helveticaNeue-Bold", c->fontSize),
                                      platform::ui::Color(1, 1, 1), [&](platform::ui::Size s) {
                                          // The box depends on the size of the drawn text, so it
                                          // is worked out in the callback, and its cost counts as
                                          // part of drawing.
                                          const auto r = captionRect(*c, 1920, 1080, s.width, s.height);
                                          return platform::ui::Rect{r.x, r.y, r.w, r.h};
                                      });
        draw += seconds(t0);
        benchmark::DoNotOptimize(copyOf);
    }
    state.counters["caption_ms"] = draw / state.iterations() * 1000;
    state.counters["ratio_to_frame_copy"] = draw / copy;
}
BENCHMARK(BM_OneCaptionOn1080p)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
