// Intelligent camera start-up, as a user meets it: the first camera entry of
// an activation shoots one run by itself, untouched; the camera then waits
// for its shutter; a later entry in the same activation is an ordinary one,
// and the next activation starts up intelligently again.
#include "CameraTestSupport.h"
#include "camera/Camera.h"
#include "camera/screen/CameraScreen.h"
#include "capture/CaptureEngine.h"
#include "capture/CaptureRunner.h"
#include "platform/av/CaptureDevice.h"
#include "platform/av/MediaClock.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/UserDefaults.h"
#include "store/SetLists.h"

namespace vdtest {
namespace {
namespace fs = std::filesystem;
namespace ui = platform::ui;
namespace av = platform::av;

class IntelligentStartupFlowTest : public CameraAppTest {
  protected:
    IntelligentStartupFlowTest() : CameraAppTest("iPhone16,1") {  // 12 Mpx at 30 fps, 8 GB
        auto& d = platform::UserDefaults::standard();
        d.setBool("proCaptureEn", false);  // hold to capture: the start-up's run is single-tap
        d.setInteger("captureLimitSegMode", 2);
        d.setInteger("onTheFlyVideoMakerSegMode", 0);
    }
    std::size_t sets() { return vd::getSortedListOfFilesInVududadoroDir(docs() / "Vududadoro").size(); }
    // As if the last good run lay more than three minutes back.
    static void forgetTheLastGoodRun() {
        platform::UserDefaults::standard().removeObjectForKey("timestampAtLastGoodCaptureRun");
    }

    // The toolbar's camera button, the full settings dialog's Proceed, to the end of the warm-up.
    void enterTheCamera() {
        vc().vizodCameraButtonAction();
        loop().runPending();
        ASSERT_TRUE(driver().tap("30"));  // 30 photos a set: the limit the start-up keeps
        ASSERT_TRUE(driver().tap("Proceed"));
        loop().runPending();
        ASSERT_TRUE(run().inTheCamera);
        ASSERT_TRUE(sessionRunsWithin(20));
        ASSERT_TRUE(framesUntil([&] { return !run().primeThePump; }, 400));
        loop().runPending();
    }
    void leaveTheCamera() {
        driver().swipe(*vc().containerView2(), ui::SwipeRight);
        ASSERT_TRUE(runUntil([&] { return vc().currentViewIndex() == vd::ViewIndex::home; }, 20));
        loop().runPending();
    }
    // Frames for `seconds` of camera time; false when a run was armed meanwhile.
    bool idleFor(double seconds) {
        const int frames = static_cast<int>(seconds * 30);
        return !framesUntil([&] { return run().enableVizodCapture; }, frames);
    }
    // The run armed now, written.
    void runWritten() {
        const std::int64_t before = runner().runsWritten();
        ASSERT_TRUE(framesUntil([&] { return !run().enableVizodCapture; }, 120));
        ASSERT_TRUE(runner().waitForRunsWritten(before, 120.0));
        loop().runPending();
        ASSERT_TRUE(framesUntil([&] { return !run().primeThePump && run().inTheCamera; }, 400));
        loop().runPending();
    }
};

TEST_F(IntelligentStartupFlowTest, OneRunAtTheFirstEntryOfAnActivationAndOnlyShutterRunsAfterIt) {
    launchInWindowWithOwnCamera();
    enterTheCamera();
    ASSERT_TRUE(camera().screen().state().choices.intelligentCameraStartupSwitchEn)
        << "the full settings dialog did not turn the start-up on";
    // The warm-up's end shoots the start-up's one run, untouched.
    EXPECT_TRUE(run().enableVizodCapture) << "the intelligent start-up shot no run";
    EXPECT_TRUE(run().singleTapShutterEn);
    runWritten();
    EXPECT_EQ(sets(), 1u);
    // Then nothing more for 20 s: the camera offers its shutter.
    EXPECT_TRUE(idleFor(20)) << "a run followed the start-up's run untouched";
    EXPECT_EQ(sets(), 1u);
    ASSERT_TRUE(startButton(camera()));
    driver().tap(*startButton(camera()));
    ASSERT_TRUE(run().enableVizodCapture);
    runWritten();
    EXPECT_EQ(sets(), 2u);
    EXPECT_TRUE(idleFor(5));

    // A second entry in the same activation is an ordinary one: the user's
    // hold-to-capture shutter, no run by itself.
    leaveTheCamera();
    forgetTheLastGoodRun();
    enterTheCamera();
    EXPECT_FALSE(run().enableVizodCapture) << "the start-up was taken again without a new activation";
    EXPECT_FALSE(run().singleTapShutterEn);
    EXPECT_TRUE(idleFor(5));
    EXPECT_TRUE(startButton(camera()));
    EXPECT_EQ(sets(), 2u);
    leaveTheCamera();

    // A new activation (past the good runs' three minutes) starts up intelligently again.
    app->applicationWillResignActive();
    app->applicationDidBecomeActive();
    loop().runPending();
    forgetTheLastGoodRun();
    enterTheCamera();
    EXPECT_TRUE(run().enableVizodCapture) << "the new activation's first entry shot no run";
    runWritten();
    EXPECT_EQ(sets(), 3u);
}

}  // namespace
}  // namespace vdtest
