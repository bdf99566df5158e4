/*
 * Drives a PlaybackEngine against a fake host and checks which photos it shows, at what displayed
 * rate, and when it stops. Most tests start playback and advance a manual loop, so display link
 * ticks come without real waiting. Two tests call decoderLoopCT directly with chosen timestamps to
 * test the rate measurement alone. What the engine does is read back from the calls recorded in
 * FakeHost.
 */
#include <gtest/gtest.h>

#include <vector>

#include "player/PlaybackEngine.h"
#include "support/TestMain.h"

using namespace vd;
using namespace vd::player;

namespace {

// One showPhoto call; hasImage is false when the host was handed a null picture.
struct Shown {
    int counter, count, fps;
    bool hasImage;
};

// Counts the engine's calls and serves a small red picture for each entry, except the one at
// failingIndex.
class FakeHost : public PlaybackEngineHost {
  public:
    int entries = 10;
    int starts = 0, pausedCalls = 0, markChecks = 0;
    std::vector<Shown> shown;
    std::vector<int> fetched;
    // No valid index is -1, so by default every fetch succeeds. The index counts from 0, unlike
    // the photo counter.
    int failingIndex = -1;
    void playbackWillStart() override { ++starts; }
    std::int32_t entryCount() override { return entries; }
    platform::ui::Image fetchImage(std::int32_t i) override {
        fetched.push_back(i);
        if (i == failingIndex) return {};
        return platform::ui::Image::filled(platform::ui::Size(4, 3), platform::ui::Color::red());
    }
    void showPhoto(const platform::ui::Image& img, std::int32_t c, std::int32_t n, std::int32_t f) override {
        shown.push_back({c, n, f, !img.isNull()});
    }
    void setTransportPaused() override { ++pausedCalls; }
    void checkForMIP() override { ++markChecks; }
};

}  // namespace

// At 60 refreshes a second an interval of 6 shows a photo every 0.1 s, so ten photos take one
// second.
TEST(PlaybackEngine, PlaysTenPhotosAtIntervalSixAndStopsAtTheLast) {
    vdtest::ManualLoopScope loop;
    FakeHost host;
    PlaybackEngine e(host, 60.0);
    e.startPlayback(6);
    EXPECT_EQ(host.markChecks, 1);
    loop.loop().advance(0.1);
    ASSERT_EQ(host.shown.size(), 1u);
    EXPECT_EQ(host.shown[0].counter, 1);
    EXPECT_EQ(host.shown[0].count, 10);
    EXPECT_EQ(host.shown[0].fps, 10);
    // 0.95 s in total lies between the ninth photo at 0.9 s and the tenth at 1.0 s, which keeps
    // rounding out of the result.
    loop.loop().advance(0.85);
    ASSERT_EQ(host.shown.size(), 9u);
    EXPECT_EQ(host.pausedCalls, 0);
    loop.loop().advance(0.1);
    ASSERT_EQ(host.shown.size(), 10u);
    EXPECT_EQ(host.shown.back().counter, 10);
    EXPECT_EQ(host.shown.back().fps, 10);
    // The pause is reported together with the last photo, not one tick later.
    EXPECT_EQ(host.pausedCalls, 1);
    EXPECT_TRUE(e.timerInvalidated);
    loop.loop().advance(2.0);
    EXPECT_EQ(host.shown.size(), 10u);  // the link stopped

    e.triggerDisplayVCWithPlaybackNum(kPlayPause);  // restarts at photo 1
    EXPECT_EQ(host.starts, 2);
    EXPECT_EQ(host.markChecks, 1);  // commands end the first-start mark check
    loop.loop().advance(0.1);
    EXPECT_EQ(host.shown.back().counter, 1);
}

// The ticks are 100.4 ms apart. 1000 / 100.4 is 9.96, which must be shown as 9, not 10.
TEST(PlaybackEngine, MeasuredRateIsTruncated) {
    FakeHost host;
    PlaybackEngine e(host);
    // These two fields are set by hand because startPlayback, which would prepare them, is not
    // called.
    e.numOfPhotosToDisplayCT = 10;
    e.timerInvalidated = false;
    for (int i = 0; i < 5; ++i) e.decoderLoopCT(1.0 + i * 0.1004);
    EXPECT_EQ(host.shown.back().fps, 9);
}

// The fifth photo comes 2.1 s after the fourth. That is 0.48 photos a second, yet the shown rate
// does not fall below 1.
TEST(PlaybackEngine, PauseSpansTheWholeIntervalAfterAResume) {
    FakeHost host;
    PlaybackEngine e(host);
    e.numOfPhotosToDisplayCT = 10;
    e.timerInvalidated = false;
    for (int i = 0; i < 4; ++i) e.decoderLoopCT(i * 0.1);
    e.decoderLoopCT(0.3 + 2.1);
    EXPECT_EQ(host.shown.back().counter, 5);
    EXPECT_EQ(host.shown.back().fps, 1);
}

TEST(PlaybackEngine, StopsEvenWhenTheCounterPassedTheCount) {
    vdtest::ManualLoopScope loop;
    FakeHost host;
    PlaybackEngine e(host);
    e.startPlayback(2);
    // With 10 entries, a stop condition that tested only for equality would never be met at 12.
    // The engine must stop at the next tick without showing anything.
    e.photoCntr = 12;  // the list shrank under a running playback
    loop.loop().advance(0.1);
    EXPECT_TRUE(e.timerInvalidated);
    EXPECT_FALSE(e.displayLink()->isValid());
    EXPECT_TRUE(host.shown.empty());
    EXPECT_EQ(host.pausedCalls, 1);
}

// Stepping is clamped at both ends: forward from 10 stays at 10, back from 1 stays at 1.
TEST(PlaybackEngine, StepAndGoToCommands) {
    vdtest::ManualLoopScope loop;
    FakeHost host;
    PlaybackEngine e(host);
    e.numOfPhotosToDisplayCT = 10;
    e.playbackSpeedDivNum = 30;
    // Before any photo: step back shows nothing.
    e.triggerDisplayVCWithPlaybackNum(kStepBack);
    EXPECT_TRUE(host.shown.empty());
    e.triggerDisplayVCWithPlaybackNum(kGoToEnd);
    EXPECT_EQ(host.shown.back().counter, 10);
    e.triggerDisplayVCWithPlaybackNum(kStepForward);
    EXPECT_EQ(host.shown.back().counter, 10);
    e.triggerDisplayVCWithPlaybackNum(kGoToBeginning);
    EXPECT_EQ(host.shown.back().counter, 1);
    e.triggerDisplayVCWithPlaybackNum(kStepBack);
    EXPECT_EQ(host.shown.back().counter, 1);
    e.triggerDisplayVCWithPlaybackNum(kStepForward);
    EXPECT_EQ(host.shown.back().counter, 2);
    // After the set ended, play/pause starts again from photo 1, not the shown one.
    e.triggerDisplayVCWithPlaybackNum(kPlayPause);
    // The interval is 30 refreshes, so 31 of them show exactly one photo.
    loop.loop().advance(1.0 / 60 * 31);
    EXPECT_EQ(host.shown.back().counter, 1);
}

// The start value is the counter before the first photo, and the counter goes up before a photo is
// shown. An applied begin of 3 therefore shows photo 4 first, and no begin shows photo 1.
TEST(PlaybackEngine, ReplayFromTheEndStartsAfterTheAppliedBegin) {
    vdtest::ManualLoopScope loop;
    for (int begin : {kNone, 3}) {
        FakeHost host;
        PlaybackEngine e(host);
        e.applied.usBegin = begin;
        e.applied.refreshFlags();
        e.numOfPhotosToDisplayCT = 10;  // counted when the set was loaded
        e.startPlayback(6);
        // Two photos are shown by now, so the jump to the end interrupts a running playback.
        loop.loop().advance(0.25);
        e.triggerDisplayVCWithPlaybackNum(kGoToEnd);  // pauses at photo 10
        EXPECT_TRUE(e.isPaused()) << begin;
        e.triggerDisplayVCWithPlaybackNum(kPlayPause);  // resumes from the replay start
        loop.loop().advance(0.1);
        EXPECT_EQ(host.shown.back().counter, begin == kNone ? 1 : 4);
    }
}

TEST(PlaybackEngine, AnUndecodableEntryGivesNoImageAndPlaybackGoesOn) {
    vdtest::ManualLoopScope loop;
    FakeHost host;
    host.entries = 3;
    // Index 1 is the second photo, which shows up as counter 2 below.
    host.failingIndex = 1;
    PlaybackEngine e(host);
    e.startPlayback(1);
    // At interval 1 the third photo comes at 3/60 = 0.05 s.
    loop.loop().advance(0.06);
    ASSERT_EQ(host.shown.size(), 3u);
    EXPECT_TRUE(host.shown[0].hasImage);
    EXPECT_FALSE(host.shown[1].hasImage);
    EXPECT_EQ(host.shown[1].counter, 2);
    EXPECT_TRUE(host.shown[2].hasImage);
}
