// The shutter the camera offers after a run, through the controller with its
// own camera on the manual clock: the button's mode is the one the engine
// runs, and a press that outlives its run never takes away the shutter the
// re-armed camera offers next.
#include "CameraTestSupport.h"
#include "camera/Camera.h"
#include "camera/screen/CameraScreen.h"
#include "capture/CaptureEngine.h"
#include "capture/CaptureRunner.h"
#include "platform/foundation/UserDefaults.h"
#include "store/SetLists.h"

namespace vdtest {
namespace {
namespace ui = platform::ui;

class ShutterModeFlowTest : public CameraAppTest {
  protected:
    ShutterModeFlowTest() : CameraAppTest("iPhone16,1") {  // 12 Mpx at 30 fps, 8 GB
        platform::UserDefaults::standard().setBool("proCaptureEn", false);  // the user holds to capture
    }
    std::size_t sets() { return vd::getSortedListOfFilesInVududadoroDir(docs() / "Vududadoro").size(); }
    bool shutterOffered(int frames = 600) {
        return framesUntil([&] { return !run().primeThePump && !run().enableVizodCapture && startButton(); },
                           frames);
    }
    static bool holdsToCapture(const ui::View& button) { return !button.gestureRecognizers().empty(); }
    // A press on the shown shutter held for `frames` camera frames, then released.
    void pressFor(int frames) {
        const ui::Point at = ui::UiDriver::centerOf(*startButton());
        window().touchDown(at);
        driver().advance(0.05);  // past the hold recogniser's 1/30 s
        framesUntil([] { return false; }, frames);
        window().touchUp(at);
        loop().runPending();
    }
    void runWritten(std::int64_t before) {
        ASSERT_TRUE(framesUntil([&] { return !run().enableVizodCapture; }, 120));
        ASSERT_TRUE(runner().waitForRunsWritten(before, 120.0));
        loop().runPending();
    }
};

// The first entry of an activation takes the intelligent start-up, whose visit
// shoots single taps; a hold-to-capture button on it ended its run while still
// held, and the late release took the next shutter away for the rest of the visit.
TEST_F(ShutterModeFlowTest, AfterTheStartUpsRunEveryPressShootsARunAndTheShutterComesBack) {
    launchInWindowWithOwnCamera();
    vc().vizodCameraButtonAction();
    loop().runPending();
    ASSERT_TRUE(driver().tap("30"));
    ASSERT_TRUE(driver().tap("Proceed"));
    loop().runPending();
    ASSERT_TRUE(sessionRunsWithin(20));
    ASSERT_TRUE(framesUntil([&] { return run().enableVizodCapture; }, 400)) << "no start-up run";
    runWritten(runner().runsWritten());
    for (int r = 1; r <= 3; ++r) {
        SCOPED_TRACE(r);
        ASSERT_TRUE(shutterOffered()) << "the camera offers no shutter after run " << r;
        EXPECT_EQ(holdsToCapture(*startButton()), !run().singleTapShutterEn)
            << "the button's mode is not the engine's";
        const std::int64_t before = runner().runsWritten();
        pressFor(90);  // three seconds: longer than a run of 30
        runWritten(before);
        EXPECT_EQ(sets(), std::size_t(r) + 1);
        EXPECT_EQ(run().photosOnDisk, run().maxVizodCaptureLimit);
    }
    EXPECT_TRUE(shutterOffered());
}

}  // namespace
}  // namespace vdtest
