/*
 * Checks the rules behind a video with plain values: names and numbers, output size, colour, the
 * photos of a set, scene changes, media times, timing concerns, progress texts and thinning. Most
 * are functions called with literal input, so a failure points to one rule. The scene cursor is
 * the exception: it keeps its place and is stepped frame by frame from 0. Only the photo listing
 * touches the disk, in a temporary directory.
 */
#include "video/VideoRules.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "support/TestMain.h"
#include "platform/foundation/Strings.h"

using namespace vd;
using platform::av::MediaTime;

TEST(VideoRules, NamesWrapAndSkipTakenNumbers) {
    EXPECT_EQ(videoNameForNumber(nextVideoNumber(0)), "DuVo_1");
    EXPECT_EQ(nextVideoNumber(999), 1000);
    // The numbers run from 0 to 1000 and then start again at 0.
    EXPECT_EQ(nextVideoNumber(1000), 0);
    EXPECT_EQ(nextVideoNumber(0), 1);
    const std::set<int> taken{0, 1, 2};
    // From 1000 the search wraps to 0, finds 0, 1 and 2 taken and stops at 3. From 4 the next
    // number is free at once.
    EXPECT_EQ(nextFreeVideoNumber(1000, [&](int n) { return taken.count(n) > 0; }), 3);
    EXPECT_EQ(nextFreeVideoNumber(4, [&](int n) { return taken.count(n) > 0; }), 5);
    // Every number taken: the plain next one rather than a loop without end.
    EXPECT_EQ(nextFreeVideoNumber(7, [](int) { return true; }), 8);
}

TEST(VideoRules, OutputSizeTable) {
    struct Case {
        VideoStoryKind kind;
        int mode, w, h;
        VideoSize size;
    };
    const auto S = VideoStoryKind::story, F = VideoStoryKind::onTheFly;
    // The same shape need not give the same size: 3024 x 4032 and 2316 x 3088 are both 3:4, yet in
    // mode 0 a story makes 1440 x 1920 of the first and 1080 x 1920 of the second. Among the
    // landscape sizes, 3264 x 2448 keeps its own size in mode 0 while the others become 1920 x
    // 1080.
    const Case cases[] = {
        {S, 0, 3264, 2448, {3264, 2448}}, {F, 0, 3264, 2448, {3264, 2448}},
        {S, 0, 4032, 3024, {1920, 1080}}, {S, 0, 640, 480, {1920, 1080}},
        {S, 1, 4032, 3024, {4032, 3024}}, {F, 1, 4032, 3024, {4032, 3024}},
        {S, 1, 3840, 2160, {3840, 2160}}, {F, 1, 3840, 2160, {3840, 2160}},
        {S, 0, 3024, 4032, {1440, 1920}}, {S, 0, 2448, 3264, {1440, 1920}},
        {S, 0, 2316, 3088, {1080, 1920}}, {S, 1, 3024, 4032, {2880, 3840}},
        {S, 1, 2160, 3840, {2160, 3840}},
        // On the fly, portrait: the raster's own size, turned.
        {F, 0, 2448, 3264, {3264, 2448}}, {F, 1, 3024, 4032, {4032, 3024}},
        {F, 1, 2160, 3840, {3840, 2160}}, {F, 0, 2316, 3088, {3088, 2316}},
        // No image: portrait, mode-0 size.
        {S, 0, 0, 0, {1080, 1920}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.kind) << " " << c.mode << " " << c.w << "x" << c.h);
        EXPECT_EQ(getOutputSize(c.kind, c.mode, c.w, c.h), c.size);
    }
}

TEST(VideoRules, ColourRule) {
    EXPECT_EQ(getVideoColour(false, false), (VideoColour{false, 1, 1, 1, false}));
    // The second flag changes nothing while the first is false. With the first set, it decides
    // between the wide colour with 12 and the plain 1-1-1 with the last field set.
    EXPECT_EQ(getVideoColour(false, true), (VideoColour{false, 1, 1, 1, false}));
    EXPECT_EQ(getVideoColour(true, true), (VideoColour{true, 12, 1, 1, false}));
    EXPECT_EQ(getVideoColour(true, false), (VideoColour{false, 1, 1, 1, true}));
    EXPECT_EQ(colourLabel(12, 1, 1), "12-1-1");
}

TEST(VideoRules, PhotoFilesOfASet) {
    vdtest::TempDir dir;
    // Written out of order and with names that must be passed over: other extensions and a hidden
    // temporary file. What is left comes back sorted, and .JPG counts like .jpg.
    for (const char* n : {"zlt_07_002.heic", "zlt_07_001.jpg", "zlt_07_001.exif", ".zlt_07_003.jpg.tmp",
                          "zlt_07_003.JPG", "zlt_07_004.rgb2", "notes.txt"})
        std::ofstream(dir.path() / n) << "x";
    // A directory is no photo, even with a photo's extension.
    std::filesystem::create_directory(dir.path() / "sub.jpg");
    std::vector<std::string> names;
    for (const auto& p : listVideoPhotosOfSet(dir.path(), false)) names.push_back(p.filename().string());
    EXPECT_EQ(names, (std::vector<std::string>{"zlt_07_001.jpg", "zlt_07_002.heic", "zlt_07_003.JPG"}));
    EXPECT_EQ(listVideoPhotosOfSet(dir.path(), true).size(), 1u);
    // A missing directory gives an empty list rather than an exception.
    EXPECT_TRUE(listVideoPhotosOfSet(dir.path() / "missing", false).empty());
    EXPECT_EQ(setNumberOfPhoto("/a/bl_012/zlt_12_045.jpg"), 12);
    EXPECT_EQ(setNumberOfPhoto("photo.jpg"), 0);
}

TEST(VideoRules, ScenesOfAStoryWithSlideshow) {
    // Three sets of 30, 12 and 45 photos, then 4 slideshow frames.
    SceneCursor cursor({30, 12, 45});
    std::vector<int> begins, lasts, indexes;
    for (int i = 0; i < 91; ++i) {
        const auto s = cursor.step(i);
        if (s.begins) begins.push_back(i), indexes.push_back(s.sceneIndex);
        // A frame that both begins and ends a scene is left out, so this list holds only the ends
        // of longer scenes: 29, 41 and 86.
        if (s.lastOfScene && !s.begins) lasts.push_back(i);
    }
    EXPECT_EQ(begins, (std::vector<int>{0, 30, 42, 87}));
    EXPECT_EQ(indexes, (std::vector<int>{0, 1, 2, -1}));
    EXPECT_EQ(lasts, (std::vector<int>{29, 41, 86}));
    // Without counts only frame 0 begins a scene.
    SceneCursor none({});
    int n = 0;
    for (int i = 0; i < 10; ++i) n += none.step(i).begins;
    EXPECT_EQ(n, 1);
}

TEST(VideoRules, MediaTimeTexts) {
    EXPECT_EQ((MediaTime{58000, 60000}).description(), "{58000/60000 = 0.967}");
    EXPECT_EQ(MediaTime::makeWithSeconds(1.0, 60000).description(), "{60000/60000 = 1.000}");
    // 60000 / 7 is 8571.43, which no whole value can hold, so the time is marked as rounded and
    // its text says so.
    const MediaTime third = MediaTime::makeWithSeconds(1.0 / 7.0, 60000);
    EXPECT_TRUE(third.rounded);
    EXPECT_EQ(third.description(), "{8571/60000 = 0.143, rounded}");
    const MediaTime sum = MediaTime::add(MediaTime{2000, 60000}, MediaTime{1024, 48000});
    // The sum is taken in the least common multiple of both scales, so nothing is lost: 2000 * 4 =
    // 8000 and 1024 * 5 = 5120.
    EXPECT_EQ(sum.timescale, 240000);
    EXPECT_EQ(sum.value, 8000 + 5120);
    // A time without a value spoils the sum instead of counting as zero.
    EXPECT_FALSE(MediaTime::add(MediaTime{}, MediaTime{1, 2}).isValid());
}

TEST(VideoRules, TimingRecordsAndConcerns) {
    auto t = [](std::int64_t v) { return MediaTime{v, 60000}; };
    // A scene's record is one heading line and one line for each time it has, so the four scenes
    // give 5, 3, 5 and 2 lines, and the second heading stands at index 5.
    std::vector<SceneTimingRecord> scenes(4);
    scenes[0] = {1, 5, false, t(0), t(0), t(50000), t(58000)};
    scenes[1] = {2, 7, false, t(60000), std::nullopt, std::nullopt, t(82000)};
    scenes[2] = {3, 12, false, t(84000), t(84000 + 1800), t(170000), t(172000)};  // 30 ms late
    // Has no sound either, but the flag set in its third field keeps it out of the concerns below.
    scenes[3] = {4, 5, true, t(292000), std::nullopt, std::nullopt, std::nullopt};
    const auto records = renderTimingRecords(scenes);
    EXPECT_EQ(records.front(), "1 : 5");
    EXPECT_EQ(records[1], "{0/60000 = 0.000}");
    EXPECT_EQ(records[5], "2 : 7");
    EXPECT_EQ(records.back(), "{292000/60000 = 4.867}");
    EXPECT_EQ(records.size(), 5u + 3u + 5u + 2u);
    EXPECT_EQ(getTimingConcerns(scenes), (std::vector<std::string>{"2 : 7", "3 : 12  (30.0)"}));
    // The last scene is tested too; a delay of 0.0214 s or less is not late.
    std::vector<SceneTimingRecord> two(2);
    // 1284 / 60000 is exactly 0.0214 s, the edge that still passes; the 1800 above is 0.030 s and
    // is reported as 30.0.
    two[0] = {1, 3, false, t(0), t(1284), t(2000), t(4000)};
    two[1] = {2, 4, false, t(6000), std::nullopt, std::nullopt, t(8000)};
    EXPECT_EQ(getTimingConcerns(two), (std::vector<std::string>{"2 : 4"}));
}

// A set that lost camera frames plays faster than it was taken: its scene is
// a concern whether or not it has sound; photos left out of a story are no loss.
TEST(VideoRules, LostCameraFramesAreCountedBetweenNeighbouringPhotosAndAreAConcern) {
    const double f = 1.0 / 30;
    struct Case {
        const char* what;
        std::vector<PhotoRunTiming> photos;
        int lost;
    };
    // The loss is the number of frame steps between two photos, rounded, less the one expected.
    // From 10 + f to 10 + 4f are three steps, so two are lost; 1.4 steps round to one, so none is.
    // Photos whose numbers do not follow each other, or without a record between them, are not
    // compared.
    const std::vector<Case> cases = {
        {"every frame", {{1, 10.0, 30}, {2, 10.0 + f, 30}, {3, 10.0 + 2 * f, 30}}, 0},
        {"two frames missing after photo 2", {{1, 10.0, 30}, {2, 10.0 + f, 30}, {3, 10.0 + 4 * f, 30}}, 2},
        {"a late frame within half a frame", {{1, 10.0, 30}, {2, 10.0 + 1.4 * f, 30}}, 0},
        {"photo 2 left out of the story", {{1, 10.0, 30}, {3, 10.0 + 2 * f, 30}}, 0},
        {"a photo without a record between", {{1, 10.0, 30}, {}, {3, 10.0 + 5 * f, 30}}, 0},
        {"60 fps", {{7, 1.0, 60}, {8, 1.0 + 3.0 / 60, 60}}, 2},
    };
    for (const auto& c : cases) EXPECT_EQ(lostCameraFrames(c.photos), c.lost) << c.what;

    auto t = [](std::int64_t v) { return MediaTime{v, 60000}; };
    std::vector<SceneTimingRecord> scenes(2);
    scenes[0] = {1, 5, false, t(0), t(0), t(50000), t(58000)};
    scenes[0].cameraFramesLost = 4;
    scenes[1] = {2, 7, false, t(60000), std::nullopt, std::nullopt, t(82000)};
    scenes[1].cameraFramesLost = 1;
    // Sound concerns come first and lost frames after them, so scene 2, which has no sound and
    // also lost a frame, is listed twice.
    EXPECT_EQ(getTimingConcerns(scenes),
              (std::vector<std::string>{"2 : 7", "1 : 5  (4 camera frames lost)", "2 : 7  (1 camera frames lost)"}));
}

TEST(VideoRules, ProgressAndThinning) {
    EXPECT_EQ(videoMakerCounterText(VideoStoryKind::onTheFly, false, 0, 40, 1), "Making Video: 1 / 40");
    EXPECT_EQ(videoMakerCounterText(VideoStoryKind::story, false, 11, 100, 3), "Video Scene: 3  (12 / 100)");
    // With the flag set, the scene number is dropped and only the count remains.
    EXPECT_EQ(videoMakerCounterText(VideoStoryKind::story, true, 11, 100, 3), "12 / 100");
    // The index counts from 0, so the last frame, 79 of 80, fills the bar.
    EXPECT_DOUBLE_EQ(videoMakerProgressValue(79, 80), 1.0);
    std::vector<std::string> names;
    for (int i = 1; i <= 30; ++i) names.push_back(platform::str::format("zlt_01_0%02d.jpg", i));
    // Both ways pick 20 of the 30 names and spare ten: held ends at 020 and so spares the last
    // ten, tapped begins at 011 and spares the first ten. With only ten names there is nothing to
    // thin.
    const auto held = entriesToThin(names, false);
    ASSERT_EQ(held.size(), 20u);
    EXPECT_EQ(held.back(), "zlt_01_020.jpg");
    const auto tapped = entriesToThin(names, true);
    ASSERT_EQ(tapped.size(), 20u);
    EXPECT_EQ(tapped.front(), "zlt_01_011.jpg");
    EXPECT_TRUE(entriesToThin({names.begin(), names.begin() + 10}, false).empty());
}
