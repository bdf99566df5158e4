// The frame-stall monitor of a small-memory device: every warm-up turns it on,
// its checks on the main loop watch the video frames' arrival, and a gap of
// more than half a second is the stall event.
#include "EngineFixture.h"

using namespace enginetest;

namespace {

class FrameStallMonitorTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        st().device.phyMemInMB = 2899;
        st().choices.avCapturePhotoOutputEn = false;
    }
    // One frame, then the main loop's clock runs on by `seconds`.
    void frameThen(double seconds) {
        feed(bgraFrame(8, 4));
        loop.loop().advance(seconds);
    }
    void warmUpFrames(int n) {
        armWarmUp(8, 4, 50, 100000);
        for (int k = 0; k < n; ++k) frameThen(1.0 / 30);
    }
    bool stalled() const { return host.contains("event stall"); }
};

TEST_F(FrameStallMonitorTest, AGapOverHalfASecondIsTheStallEvent) {
    for (auto [gap, stall] : {std::pair{0.45, false}, {0.6, true}}) {
        SCOPED_TRACE(gap);
        host.clear();
        st().run.monitorForAppleCameraFrameworkBug = false;
        st().counters.aaplBugMonCntr = 0;
        warmUpFrames(9);
        ASSERT_TRUE(engine->runState().frameStallMonitorActive);
        EXPECT_EQ(engine->runState().frameStall, vd::FrameStallMark::monitored);
        loop.loop().advance(gap);
        EXPECT_EQ(stalled(), stall);
        EXPECT_EQ(engine->runState().frameStallMonitorActive, !stall);
        if (stall) {
            EXPECT_EQ(engine->runState().frameStallMonitorCycles, 8);  // the buffers after the first
        }
        engine->stopFrameStallMonitor();
    }
}

TEST_F(FrameStallMonitorTest, TheWatchEndsAfter301BuffersAndTheNextWarmUpStartsItAgain) {
    st().publish([](vd::CaptureRunState& d) { d.frameStallMonitorEn = true; });
    warmUpFrames(2);
    ASSERT_TRUE(st().run.monitorForAppleCameraFrameworkBug.load());
    st().run.primeThePump = false;
    for (int k = 0; k < 300; ++k) feed(bgraFrame(8, 4));
    loop.loop().advance(0.15);
    EXPECT_FALSE(engine->runState().frameStallMonitorEn);  // the dot goes
    loop.loop().advance(2.0);
    EXPECT_FALSE(stalled());  // no more checks
    // A dropped buffer colours the dot yellow, the next monitored one blue.
    engine->captureOutputDidDropSampleBuffer(nullptr, av::CaptureConnection(nullptr, av::MediaType::Video));
    EXPECT_EQ(engine->runState().frameStall, vd::FrameStallMark::notMonitored);
    st().counters.aaplBugMonCntr = 0;
    warmUpFrames(2);
    EXPECT_EQ(engine->runState().frameStall, vd::FrameStallMark::monitored);
    loop.loop().advance(2.0);
    EXPECT_TRUE(stalled());  // watched again: the frames stopped
}

TEST_F(FrameStallMonitorTest, LargeMemoryDevicesAndTheWayOutAreNotWatched) {
    st().device.phyMemInMB = 4096;
    warmUpFrames(5);
    loop.loop().advance(2.0);
    EXPECT_FALSE(st().run.monitorForAppleCameraFrameworkBug.load());
    EXPECT_FALSE(stalled());
    st().device.phyMemInMB = 2899;
    warmUpFrames(5);
    ASSERT_TRUE(st().run.monitorForAppleCameraFrameworkBug.load());
    engine->stopFrameStallMonitor();  // leaving the camera, a rotation
    loop.loop().advance(2.0);
    EXPECT_FALSE(stalled());
}

}  // namespace
