/*
 * Runs whole video jobs on photo sets generated in a temporary directory and checks the finished
 * movie, the reported result and the files left behind. The fixture writes the sets, builds a
 * request from them and pumps a manual main loop until the job has ended, while a recorder takes
 * in the job's callbacks. The movie is then opened again with a probe, so codec, colour, timing
 * and pixels are judged from the file and not from the job's own report. A last test feeds broken
 * movie files to the colour reader.
 */
#include "video/VideoStoryJob.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "VideoProbe.h"
#include "platform/foundation/Strings.h"
#include "platform/imageio/Encode.h"
#include "platform/imageio/Icc.h"
#include "support/TestMain.h"
#include "video/MovieColour.h"

namespace fs = std::filesystem;
using namespace vd;
namespace io = platform::imageio;

namespace {

// An upright w x h photo: red top-left quadrant, blue bottom-right, the
// other two quadrants `other` (R, G, B). Stored turned by `exifOrientation`.
void writePhoto(const fs::path& file, int w, int h, std::array<int, 3> other = {128, 128, 128},
                bool p3 = false, int exifOrientation = 1, std::array<int, 3> red = {255, 0, 0}) {
    io::Image img;
    img.width = w;
    img.height = h;
    img.layout = io::PixelLayout::RGB;
    img.pixels.resize(static_cast<std::size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The halves use integer division, so at 64 x 48 red covers x 0 to 31 and y 0 to 23.
            // Two differently coloured corners let a test tell a turned or mirrored picture from
            // an upright one.
            const bool tl = x < w / 2 && y < h / 2, br = x >= w / 2 && y >= h / 2;
            const std::array<int, 3> c = tl ? red : br ? std::array<int, 3>{0, 0, 255} : other;
            for (int k = 0; k < 3; ++k) img.pixels[(static_cast<std::size_t>(y) * w + x) * 3 + k] = std::uint8_t(c[k]);
        }
    io::EncodeOptions o;
    o.quality = 0.95;
    if (exifOrientation == 6) {
        // Store the raster turned a quarter counter-clockwise; orientation 6 turns it back.
        io::Image r = img;
        // The copy already has the right byte count, since w * h equals h * w, so only the sides
        // swap. Stored pixel (x, y) comes from upright column w - 1 - y and row x: the stored
        // top-left pixel is the upright top-right one. A 48 x 64 photo is stored as 64 x 48.
        r.width = h;
        r.height = w;
        for (int y = 0; y < r.height; ++y)
            for (int x = 0; x < r.width; ++x)
                std::copy_n(&img.pixels[(static_cast<std::size_t>(x) * w + (w - 1 - y)) * 3], 3,
                            &r.pixels[(static_cast<std::size_t>(y) * r.width + x) * 3]);
        img = std::move(r);
        o.orientation = 6;
    }
    // The profile changes only how the numbers are to be read; the pixels are written as given. A
    // caller who wants sRGB red in a Display P3 photo has to pass the converted numbers itself.
    o.iccProfile = p3 ? io::displayP3IccProfile() : io::srgbIccProfile();
    auto data = io::encodeJpeg(img.view(), o);
    // ASSERT returns from this helper only, so after a failed encode the calling test goes on
    // without the file.
    ASSERT_TRUE(data);
    // The temporary stream closes at the end of this statement, so the photo is complete on disk
    // when the helper returns.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(data->data()), data->size());
}

// The job gets this object by address, so it has to stay alive until the job has ended.
class Recorder : public VideoJobObserver {
  public:
    void videoJobStarted(VideoStoryKind) override { ++started; }
    void videoJobTitle(const std::string& t) override { title = t; }
    void videoJobPreview(std::shared_ptr<const platform::pixels::BgrxImage>) override { ++previews; }
    void videoJobFrameProgress(int i, int n, int scene, VideoStoryKind kind, int list) override {
        // The text is built by the helper under test, so the tests compare finished wording such
        // as "Making Video: 30 / 30". Each frame overwrites the one before, which leaves the last
        // frame's text.
        lastCounter = videoMakerCounterText(kind, false, i, n, scene);
        lastBar = videoMakerProgressValue(i, list);
        ++progress;
    }
    void videoJobEnded(const VideoJobResult& r) override {
        // The result is stored before the flag goes up, so a wait on the flag finds the result in
        // place.
        result = r;
        ended = true;
    }
    int started = 0, previews = 0, progress = 0;
    std::string title, lastCounter;
    double lastBar = 0;
    bool ended = false;
    VideoJobResult result;
};

class VideoStoryJobTest : public ::testing::Test {
  protected:
    // Photos are numbered from 1 and named after set and index: photo 3 of set 5 is
    // bl_005/zlt_05_003.jpg. Tests build these names by hand, so a change of pattern here has to
    // be made there too.
    fs::path makeSet(int number, int photos, int w = 64, int h = 48, bool p3 = false, int exif = 1,
                     std::array<int, 3> red = {255, 0, 0}) {
        const fs::path dir = tmp.path() / platform::str::format("bl_%03d", number);
        fs::create_directories(dir);
        for (int i = 1; i <= photos; ++i)
            writePhoto(dir / platform::str::format("zlt_%02d_0%02d.jpg", number, i), w, h, {128, 128, 128}, p3, exif, red);
        return dir;
    }
    static std::vector<fs::path> photosOf(const fs::path& dir) { return listVideoPhotosOfSet(dir, false); }

    // Uses EXPECT because ASSERT cannot return from a function with a result. If the job is
    // refused, the wait therefore still runs to its limit of 120 and the default result comes
    // back.
    VideoJobResult run(VideoJobRunner& runner, VideoJobRequest req, Recorder& rec) {
        EXPECT_TRUE(runner.craftVideoStory(std::move(req), &rec));
        // The end is posted just before the job lets go of the runner, so that
    // a next job's views never meet the last one's end.
        EXPECT_TRUE(loop.loop().runUntil([&] { return rec.ended && !runner.isActive(); }, 120.0));
        return rec.result;
    }
    // The photos are joined in the order of the scenes, which fixes the order of the frames.
    // thinAfter is left unset, so a test that wants thinning has to ask for it.
    VideoJobRequest story(std::vector<fs::path> scenes, const std::string& name = "DuVo_7") {
        VideoJobRequest r;
        r.kind = VideoStoryKind::story;
        r.scenes = scenes;
        for (const auto& s : scenes)
            for (const auto& p : photosOf(s)) r.photos.push_back(p);
        r.name = name;
        r.outputDir = tmp.path() / "Videos";
        r.inputDisplayP3 = false;
        r.contentIdentifier = 7;
        return r;
    }
    std::vector<std::string> videosDir() const {
        std::vector<std::string> out;
        // With an error code a missing directory gives an empty list instead of an exception. The
        // names are sorted because directory order is unspecified.
        std::error_code ec;
        for (auto& e : fs::directory_iterator(tmp.path() / "Videos", ec)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

    // GoogleTest builds a new fixture for each test, so no test sees another's files. The loop is
    // declared last and so goes before the directory does.
    vdtest::TempDir tmp;
    vdtest::ManualLoopScope loop;
};

}  // namespace

TEST_F(VideoStoryJobTest, StoryOfThreeSetsWithSlideshow) {
    // The sets add up to 30 + 12 + 45 = 87 frames, and the slideshow's four photos make it 91.
    const auto s5 = makeSet(5, 30), s7 = makeSet(7, 12), s12 = makeSet(12, 45);
    for (bool slideshow : {true, false}) {
        SCOPED_TRACE(slideshow);
        VideoJobRequest req = story({s5, s7, s12});
        if (slideshow) req.slideshow = {s5 / "zlt_05_003.jpg", s7 / "zlt_07_001.jpg", s12 / "zlt_12_010.jpg", s12 / "zlt_12_044.jpg"};
        VideoJobRunner runner;
        Recorder rec;
        const VideoJobResult r = run(runner, req, rec);
        ASSERT_TRUE(r.made) << r.reason;
        EXPECT_EQ(rec.title, "DuVo_7.mp4");
        const auto p = vdtest::probeVideo(r.file, true);
        EXPECT_EQ(p.codec, "h264");
        EXPECT_EQ(p.profile, 578);  // Constrained Baseline
        EXPECT_EQ(p.pixFmt, 0);     // yuv420p
        EXPECT_EQ(p.width, 1920);
        EXPECT_EQ(p.height, 1080);
        EXPECT_EQ(p.range, 1);  // limited
        EXPECT_EQ(p.primaries, 1);
        EXPECT_EQ(p.trc, 1);
        EXPECT_EQ(p.matrix, 1);
        EXPECT_FALSE(p.audio);
        EXPECT_EQ(p.rotation, 0);
        EXPECT_EQ(p.title, "DuVo_7.mp4");
        EXPECT_LE(p.bitRate, 31'500'000);
        const int frames = slideshow ? 91 : 87;
        EXPECT_EQ(p.frames, frames);
        // Each frame has to be a key frame, which means it can be decoded without its neighbours.
        EXPECT_EQ(p.keyFrames, frames);
        ASSERT_EQ(p.pts.size(), static_cast<std::size_t>(frames));
        // The run photos are 2000 ticks apart at 60000 ticks a second, which is 30 photos a
        // second. The last, number 86 from zero, is at 172000.
        for (int i = 0; i < 87; ++i) EXPECT_EQ(p.pts[i], 2000 * i);
        if (slideshow) {
            // Slides are 120000 ticks, or 2 s, apart, counted from the last run photo: 172000 +
            // 120000 = 292000. That photo therefore stays on screen for 2 s as well.
            EXPECT_EQ(std::vector<std::int64_t>(p.pts.begin() + 87, p.pts.end()),
                      (std::vector<std::int64_t>{292000, 412000, 532000, 652000}));
            // The last slide also gets its 2 s: 652000 + 120000 = 772000 ticks, which is 12.866667
            // s.
            EXPECT_NEAR(p.durationSeconds, 12.866667, 1e-3);
        } else {
            EXPECT_NEAR(p.durationSeconds, 2.9, 1e-3);
        }
        // As the photo shows: red top-left, blue bottom-right.
        const auto tl = p.rgbAt(0.2, 0.2), br = p.rgbAt(0.8, 0.8);
        // The sample points lie inside the photo even if its 4:3 shape is fitted into the frame
        // with side bars. It would then cover x 240 to 1680, and the samples are at 384 and 1536.
        EXPECT_NEAR(tl[0], 255, 10);
        EXPECT_NEAR(tl[2], 0, 10);
        EXPECT_NEAR(br[2], 255, 10);
        EXPECT_NEAR(br[0], 0, 10);
        // Timing records, scene by scene.
        std::vector<std::string> expected{"1 : 5", "{0/60000 = 0.000}", "{58000/60000 = 0.967}",
                                          "2 : 7", "{60000/60000 = 1.000}", "{82000/60000 = 1.367}",
                                          "3 : 12", "{84000/60000 = 1.400}", "{172000/60000 = 2.867}"};
        // The slideshow counts as a scene of its own, with a start time but no end time. The runs
        // have both: set 7 covers frames 30 to 41, so 60000 to 82000. The concerns below stay at
        // the three runs either way.
        if (slideshow) expected.insert(expected.end(), {"4 : 5", "{292000/60000 = 4.867}"});
        EXPECT_EQ(r.records, expected);
        EXPECT_EQ(r.concerns, (std::vector<std::string>{"1 : 5", "2 : 7", "3 : 12"}));
        EXPECT_EQ(r.colourLabel, "1-1-1");
        EXPECT_EQ(rec.progress, frames);
        EXPECT_EQ(rec.previews, frames);
        EXPECT_EQ(rec.lastCounter, platform::str::format("Video Scene: %d  (%d / %d)", slideshow ? 4 : 3, frames, frames));
        // Both passes write the same name, so the second has to replace the first one's movie, and
        // nothing else may stay beside it.
        EXPECT_EQ(videosDir(), std::vector<std::string>{"DuVo_7.mp4"});
    }
}

TEST_F(VideoStoryJobTest, DisplayP3PhotosByPrimaries) {
    // sRGB red as Display P3 stores it.
    const auto set = makeSet(3, 3, 64, 48, true, 1, {234, 51, 35});
    struct Case {
        bool hevc, primariesP3;
        std::string codec, label;
        std::array<int, 3> red;
    };
    // With P3 primaries the stored numbers pass through unchanged and the label starts with 12.
    // With primaries 1 the same colour has to be converted, which turns 234, 51, 35 back into 255,
    // 0, 0.
    const Case cases[] = {
        {true, true, "hevc", "12-1-1", {234, 51, 35}},
        {true, false, "hevc", "1-1-1", {255, 0, 0}},
        {false, true, "h264", "12-1-1", {234, 51, 35}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label + c.codec);
        // Label and codec are both part of the name, so the three movies do not overwrite each
        // other.
        VideoJobRequest req = story({set}, "DuVo_" + c.label + c.codec);
        req.inputDisplayP3 = true;
        req.hevc = c.hevc;
        req.primariesP3 = c.primariesP3;
        VideoJobRunner runner;
        Recorder rec;
        const auto r = run(runner, req, rec);
        ASSERT_TRUE(r.made) << r.reason;
        EXPECT_EQ(r.colourLabel, c.label);
        const auto p = vdtest::probeVideo(r.file, true);
        EXPECT_EQ(p.codec, c.codec);
        if (c.hevc) {
            EXPECT_EQ(p.profile, 1);  // Main
        }
        const auto tl = p.rgbAt(0.2, 0.2);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(tl[k], c.red[k], 8) << k;
    }
}

TEST_F(VideoStoryJobTest, OnTheFlyPortraitRunKeepsItsRasterTurnedAndThinsTheSet) {
    struct Case {
        int w, h;  // upright photo
        bool hevc;
        int frames;
    };
    // A back camera's portrait photo and a front camera's of another aspect.
    const Case cases[] = {{48, 64, true, 30}, {40, 72, false, 12}};
    int number = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.w);
        const auto set = makeSet(number, c.frames, c.w, c.h, true, 6);
        VideoJobRequest req;
        req.kind = VideoStoryKind::onTheFly;
        req.photos = photosOf(set);
        req.scenes = {set};
        // The increment happens here, after the set was made, so the checks below use number - 1
        // for this case's set.
        req.name = platform::str::format("DuVo_%d", number++);
        req.outputDir = tmp.path() / "Videos_OTF";
        req.hevc = c.hevc;
        req.portraitRun = true;
        req.thinAfter = VideoJobRequest::Thin{set, true};
        VideoJobRunner runner;
        Recorder rec;
        const auto r = run(runner, req, rec);
        ASSERT_TRUE(r.made) << r.reason;
        const auto p = vdtest::probeVideo(r.file, true);
        // The movie keeps the stored raster, so a 48 x 64 photo gives a 64 x 48 track, and the
        // rotation of -90 makes players show it upright. The probe's RGB picture is already
        // turned, hence its width of c.w.
        EXPECT_EQ(p.width, c.h);
        EXPECT_EQ(p.height, c.w);
        EXPECT_EQ(p.rotation, -90);
        EXPECT_EQ(p.frames, c.frames);
        EXPECT_NEAR(p.durationSeconds, c.frames / 30.0, 1e-3);
        ASSERT_EQ(p.rgbWidth, c.w);
        const auto tl = p.rgbAt(0.2, 0.2), br = p.rgbAt(0.8, 0.8);
        EXPECT_NEAR(tl[0], 255, 12);
        EXPECT_NEAR(br[2], 255, 12);
        EXPECT_EQ(r.colourLabel, "1-1-1");
        // The end time is that of the last frame, not the end of the movie: 30 frames give 29 *
        // 2000 = 58000, or 0.967.
        EXPECT_EQ(r.records, (std::vector<std::string>{platform::str::format("1 : %d", number - 1), "{0/60000 = 0.000}",
                                                       platform::str::format("{%d/60000 = %.3f}", (c.frames - 1) * 2000,
                                                                             (c.frames - 1) / 30.0)}));
        EXPECT_EQ(rec.lastCounter, platform::str::format("Making Video: %d / %d", c.frames, c.frames));
        EXPECT_EQ(rec.previews, 0);
        // Thinned to the first ten (single-tap shutter).
        const auto left = photosOf(set);
        // ASSERT, since back() on an empty list would be undefined.
        ASSERT_EQ(left.size(), 10u);
        EXPECT_EQ(left.back().filename().string(), platform::str::format("zlt_%02d_010.jpg", number - 1));
    }
}

TEST_F(VideoStoryJobTest, FailuresLeaveNoFileAndAnOlderOneUntouched) {
    const auto set = makeSet(7, 20);
    fs::create_directories(tmp.path() / "Videos");
    std::ofstream(tmp.path() / "Videos" / "DuVo_7.mp4") << "older video";
    // Photo 17 keeps its name but is no longer a JPEG. It still counts in the directory listing,
    // so the set remains at 20.
    std::ofstream(set / "zlt_07_017.jpg", std::ios::trunc) << "garbage";

    struct Case {
        const char* what;
        int failAt;
        bool unwritable;
        bool garbage;
        std::string reasonPart;
    };
    const Case cases[] = {
        {"garbage 17th photo", -1, false, true, "photo 17 (zlt_07_017.jpg) could not be read"},
        {"writer refuses frame 5", 4, false, false, "refused frame 5"},
        {"unwritable directory", -1, true, false, "could not be written"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        VideoJobRequest req = story({set});
        // Index 16 is photo 17. Without it the other two cases have 19 readable photos and can
        // fail only for their own reason.
        if (!c.garbage) req.photos.erase(req.photos.begin() + 16);
        req.thinAfter = VideoJobRequest::Thin{set, true};
        if (c.unwritable) {
            // A regular file stands where the directory should be, so writing below it fails
            // whatever rights the user has.
            std::ofstream(tmp.path() / "not-a-dir") << "x";
            req.outputDir = tmp.path() / "not-a-dir";
        }
        VideoJobRunner::Options o;
        // The option counts from zero while the message counts from one: 4 gives "refused frame
        // 5".
        o.failAtFrame = c.failAt;
        VideoJobRunner runner(o);
        Recorder rec;
        const auto r = run(runner, req, rec);
        EXPECT_FALSE(r.made);
        EXPECT_FALSE(r.silent);
        EXPECT_NE(r.reason.find(c.reasonPart), std::string::npos) << r.reason;
        EXPECT_FALSE(runner.isActive());
        EXPECT_EQ(videosDir(), std::vector<std::string>{"DuVo_7.mp4"});
        std::ifstream older(tmp.path() / "Videos" / "DuVo_7.mp4");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(older), {}), "older video");
        // Thinning was requested, but a failed job must not delete photos.
        EXPECT_EQ(photosOf(set).size(), 20u);
        // The next job is fine.
        VideoJobRequest next = story({set}, "DuVo_8");
        next.photos.erase(next.photos.begin() + 16);
        Recorder rec2;
        VideoJobRunner plain;
        // A runner without an injected failure is used again, which shows that it recovers. The
        // one with failAtFrame set would fail again at the same frame, so a plain one takes its
        // place.
        EXPECT_TRUE(run(c.failAt < 0 ? runner : plain, next, rec2).made);
        // Removed so that the next case again finds only the older video in the directory.
        fs::remove(tmp.path() / "Videos" / "DuVo_8.mp4");
    }
}

TEST_F(VideoStoryJobTest, StopRequestsRefusalsAndTheThinningRule) {
    const auto set = makeSet(9, 100, 32, 24);
    // A stop at frame 40 of 100: 40 frames, a complete file, the set whole.
    VideoJobRunner::Options o;
    // The hook needs the runner, but the runner is built from the options that hold the hook. The
    // pointer closes that circle and has to be set before a job starts.
    VideoJobRunner* self = nullptr;
    o.afterFrame = [&](int i) {
        // The index counts from zero, so 39 is the 40th frame, and that frame is still part of the
        // movie.
        if (i == 39) self->requestStop();
    };
    VideoJobRunner runner(o);
    self = &runner;
    VideoJobRequest req = story({set}, "DuVo_9");
    req.kind = VideoStoryKind::onTheFly;
    req.thinAfter = VideoJobRequest::Thin{set, false};
    Recorder rec;
    // A second job while the first runs is refused; so is an empty list.
    ASSERT_TRUE(runner.craftVideoStory(req, &rec));
    std::string why;
    Recorder other;
    EXPECT_FALSE(runner.craftVideoStory(req, &other, &why));
    EXPECT_EQ(why, "another video is still being made");
    ASSERT_TRUE(loop.loop().runUntil([&] { return rec.ended && !runner.isActive(); }, 120.0));
    const auto r = rec.result;
    ASSERT_TRUE(r.made) << r.reason;
    EXPECT_TRUE(r.stoppedEarly);
    EXPECT_EQ(vdtest::probeVideo(r.file).frames, 40);
    EXPECT_EQ(rec.progress, 40);
    EXPECT_FALSE(r.thinned);
    EXPECT_EQ(photosOf(set).size(), 100u);
    EXPECT_EQ(other.started, 0);
    // The runner is idle by now, so this refusal comes from the empty photo list and not from a
    // running job.
    EXPECT_FALSE(runner.craftVideoStory(VideoJobRequest{}, &other, &why));
    EXPECT_EQ(why, "the story has no photos");

    // A stop before the first frame: no file, no message.
    VideoJobRunner::Options o2;
    VideoJobRunner runner2(o2);
    VideoJobRequest early = story({set}, "DuVo_10");
    Recorder rec2;
    ASSERT_TRUE(runner2.craftVideoStory(early, &rec2));
    runner2.requestStop();
    ASSERT_TRUE(loop.loop().runUntil([&] { return rec2.ended && !runner2.isActive(); }, 60.0));
    // Whether the stop arrives before the first frame is a matter of timing, so the checks apply
    // only when no frame was appended.
    if (rec2.result.framesAppended == 0) {
        EXPECT_TRUE(rec2.result.silent);
        EXPECT_FALSE(rec2.result.made);
        EXPECT_FALSE(fs::exists(tmp.path() / "Videos" / "DuVo_10.mp4"));
    }
}

TEST(MovieColour, RefusesFilesWithoutAColourBox) {
    vdtest::TempDir dir;
    // The length is passed because the text contains zero bytes. The box claims 0x10 = 16 bytes,
    // exactly the file's size, but its 8 bytes of content hold no colour box.
    std::ofstream(dir.path() / "a.mp4") << std::string("\0\0\0\x10moovxxxxxxxx", 16);
    EXPECT_FALSE(extractMovieHdrAtoms(dir.path() / "a.mp4"));
    // The size field reads 256 while the file has 8 bytes.
    std::ofstream(dir.path() / "b.mp4") << std::string("\0\0\1\0moov", 8);  // larger than the file
    EXPECT_FALSE(extractMovieHdrAtoms(dir.path() / "b.mp4"));
    EXPECT_FALSE(extractMovieHdrAtoms(dir.path() / "missing.mp4"));
}
