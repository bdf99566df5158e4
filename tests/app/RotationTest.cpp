// Size transitions: what is closed before, what is rebuilt after, and the
// camera re-layout's bounded wait for a run being written.
#include <algorithm>

#include "AppTestSupport.h"
#include "platform/ui/ViewController.h"

namespace vdtest {
namespace {
namespace ui = platform::ui;

// Drives a whole controller, whose services are recorders, through window size changes and checks
// the calls logged and the views left behind. A test sets recorder flags or a run's state, calls
// transitionToSize, checks what happened inside that call, then runs the loop and checks what was
// queued. The logs are cleared after launch so that counts cover the transition alone. The camera
// tests add a presented camera and step the loop's clock to see when the re-layout is let through.
const ui::Size kLandscape(852, 393);

class RotationTest : public AppTest {
  protected:
    void SetUp() override {
        launchInWindow();
        clearLogs();
    }
    void clearLogs() {
        // A count of 1 below holds only if the calls made during launch are gone.
        for (vd::CallLog* l : {&rec.capture->log, &rec.camera->log, &rec.home->log, &rec.player->log,
                               &rec.video->log, &rec.menu->log, &rec.managers->log, &rec.multiview->log})
            l->clear();
    }
};

TEST_F(RotationTest, ResizeClosesTheDialogsAndRebuildsTheHomeScreenForTheNewSize) {
    makeSet(1, 2);
    makeSet(2, 2);
    // A nonzero offset, so that the 0 expected later shows a return to the newest sets and not an
    // untouched value.
    vc().setHomeWindowOffset(1);
    // Taken before the transition, because the accessor gives the new container afterwards;
    // comparing the two tells a rebuild from a mere resize.
    auto oldContainer = vc().containerView2();

    // The loop is not run until the swipe checks, so the closing and the rebuilding checked before
    // them must happen within this call.
    window().transitionToSize(kLandscape);

    // Each screen closes the dialogs it presented (the flow tests of the menu,
    // the statistics, the managers and the camera open and close the real ones).
    EXPECT_EQ(rec.camera->log.count("dismissDialogsForRotation"), 1u);
    EXPECT_TRUE(window().presentedViewControllers().empty());
    for (const char* c :
         {"setVideoMakerExitEarly", "cleanupVizodVideoMaker 1", "removeVideoMakerBackingView"})
        EXPECT_EQ(rec.video->log.count(c), 1u) << c;
    EXPECT_EQ(rec.home->log.count("cleanupRowObjects"), 1u);
    EXPECT_EQ(rec.capture->log.count("stopAppleCameraFrameworkBugMonitor"), 1u);
    EXPECT_EQ(rec.multiview->log.count("clearForTransition"), 1u);
    EXPECT_EQ(rec.camera->log.count("removeTheCameraSliders"), 1u);
    EXPECT_EQ(rec.menu->log.count("cleanupInAppSettingsDialog"), 1u);
    EXPECT_EQ(rec.share->log.count("removeAirDropByDateWithZltxView"), 1u);

    // Rebuilt for the new size, back at the newest sets.
    const auto container = vc().containerView2();
    const vd::HomeContainerLayout& r = vc().homeLayout();
    EXPECT_NE(container, oldContainer);
    EXPECT_EQ(container->frame(), ui::Rect(0, 0, 852, 393));
    EXPECT_EQ(vc().view()->frame(), ui::Rect(0, 0, 852, 393));
    EXPECT_EQ(vc().rootFrame().deviceOrientation, 3);
    EXPECT_EQ(r.numOfRows, 1);
    EXPECT_EQ(r.heightOfRow[1], 50);
    EXPECT_FALSE(vc().transitionOccurred());
    EXPECT_EQ(vc().homeWindowOffset(), 0);
    EXPECT_EQ(rec.home->log.count("resetThumbwheelForTransition"), 1u);
    EXPECT_EQ(rec.home->log.count("processDocsDir 0 0"), 1u);
    // The swipes are checked only after queued work has run; a count of 1 means they were added
    // once, not doubled.
    loop().runPending();
    EXPECT_EQ(swipeCount(), 1u);
    EXPECT_EQ(swipeCount(ui::SwipeLeft), 1u);  // on the new container
}

TEST_F(RotationTest, TheOpenCameraSettingsDialogComesBackAfterTheTransition) {
    struct Case {
        bool full, scaledDown, raw;
        const char* call;
    } cases[] = {
        {true, false, false, "presentCameraSettingsDialogAC 0"},
        {false, true, false, "presentScaledDownCameraSettingsAC"},
        {false, false, true, "presentRawCameraSettingsDialog"},
        {true, true, false, "presentCameraSettingsDialogAC 0"},
    };
    // The sizes alternate so that each case changes the size: turns 0 and 2 go to 852 by 393,
    // turns 1 and 3 to 393 by 852.
    ui::Size sizes[] = {kLandscape, ui::Size(393, 852)};
    int turn = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        clearLogs();
        // Fresh flags for each case, so the dialog of the case before does not count as open. In
        // the last case two flags are set, and the full dialog wins over the scaled-down one.
        vd::CameraScreenServices::Flags f;
        f.cameraSettingsDialogIsActive = c.full;
        f.scaledDownCameraSettingsDialogIsActive = c.scaledDown;
        f.rawCameraSettingsDialogIsActive = c.raw;
        rec.camera->setFlags(f);
        window().transitionToSize(sizes[turn++ % 2]);
        EXPECT_EQ(rec.camera->log.count(c.call), 1u);
        // The names are given without arguments here, and count matches them whatever arguments
        // were logged. A sum of 1 means that neither of the other two dialogs was presented as
        // well.
        EXPECT_EQ(rec.camera->log.count("presentCameraSettingsDialogAC") +
                      rec.camera->log.count("presentScaledDownCameraSettingsAC") +
                      rec.camera->log.count("presentRawCameraSettingsDialog"),
                  1u);
        // Presented over the rebuilt home screen, after the camera closed the one it showed.
        auto calls = rec.camera->log.calls();
        EXPECT_EQ(calls.back(), c.call);
        const auto closed = std::find(calls.begin(), calls.end(), "dismissDialogsForRotation");
        // A call that was not logged is found at end(), which is not less than any position, so
        // this also fails if the dialogs were never dismissed.
        EXPECT_LT(closed, std::find(calls.begin(), calls.end(), c.call));
    }
}

TEST_F(RotationTest, ThePlayerComesBackOnTheSameSetAndTheSwipesAreInstalledAgain) {
    rec.player->open = true;
    rec.player->view = std::make_shared<ui::View>(ui::Rect(0, 0, 393, 852));
    rec.player->playing = "bl_003";
    // The player starts on the old container, so finding it later on the current one proves that
    // it was moved.
    vc().containerView2()->addSubview(rec.player->view);
    window().transitionToSize(kLandscape);
    EXPECT_EQ(rec.player->view->superview(), vc().containerView2());
    EXPECT_EQ(rec.player->view->frame(), ui::Rect(0, 0, 852, 393));
    EXPECT_EQ(vc().containerView2()->contentSize(), kLandscape);
    // The whole log is compared, so a second call to the player, such as one closing it, would
    // fail here.
    EXPECT_EQ(rec.player->log.calls(), (std::vector<std::string>{"playerViewDidChangeSize bl_003"}));
    loop().runPending();
    EXPECT_EQ(swipeCount(), 1u);
}

TEST_F(RotationTest, DeleteModeEndsAndDisplayP3IsKeptForTheNextCameraStart) {
    rec.home->editRows = true;
    vd::CameraScreenServices::Flags f;
    f.cameraColorMode = 1;
    rec.camera->setFlags(f);
    window().transitionToSize(kLandscape);
    EXPECT_FALSE(rec.home->editRows);
    EXPECT_EQ(rec.home->log.count("editDoneButtonAction"), 1u);
    // At least once, as the number of times the toolbar is set up in a transition is not fixed by
    // this test.
    EXPECT_GE(rec.home->log.count("configMainToolbar"), 1u);
    EXPECT_EQ(rec.camera->log.count("setDisplayP3CaptureSticky"), 1u);
    loop().runPending();
    EXPECT_EQ(swipeCount(), 1u);
}

class CameraRotationTest : public RotationTest {
  protected:
    void SetUp() override {
        // The base launches the app and clears the logs first; the flags then describe a camera
        // already on screen before a test changes the size.
        RotationTest::SetUp();
        vd::CameraScreenServices::Flags f;
        f.vizodCameraUserInterfaceIsPresented = true;
        f.cameraIntMicEn = true;
        f.cameraShutterAngle = 2.0f;
        rec.camera->setFlags(f);
    }
    // Describes a run with `written` of `captured` photos done. The re-layout is held while
    // written is below captured and the worker is active: 5 of 10 waits, 10 of 10 does not, and 3
    // of 10 with the worker stopped does not either.
    void writing(int written, int captured, bool workerActive = true) {
        vd::CaptureRunState a;
        a.inTheCamera = true;
        a.captureCntr = captured;
        a.numWritten = written;
        a.processCapturedPhotosIsActive = workerActive;
        rec.capture->setActivity(a);
    }
    // Counts re-layouts for any size, since the size is logged as arguments after the name.
    size_t relayouts() const { return rec.camera->log.count("updateCameraToSizePostRotate"); }
};

TEST_F(CameraRotationTest, RelayoutWaitsForTheRunBeingWrittenWithoutHoldingTheWindow) {
    writing(5, 10);
    window().transitionToSize(kLandscape);  // returns at once
    EXPECT_EQ(relayouts(), 0u);
    EXPECT_EQ(rec.home->log.count("processDocsDir"), 0u);  // the camera screen is not the home screen
    loop().advance(1.0);
    EXPECT_EQ(relayouts(), 0u);
    writing(10, 10);
    // The finished run must be noticed within a tenth of a second.
    loop().advance(0.1);
    EXPECT_EQ(rec.camera->log.count("updateCameraToSizePostRotate 852 393"), 1u);
    loop().runPending();
    EXPECT_EQ(rec.camera->log.count("addImageStabilizationLabelToTheCameraUI"), 1u);
    EXPECT_EQ(rec.camera->log.count("addAudioIndicatorsToCameraUI 1"), 1u);
    EXPECT_EQ(rec.camera->log.count("makeShutterAngleChangesIfNecessary"), 1u);
}

TEST_F(CameraRotationTest, TheWaitIsBoundedAndEndsWhenTheWorkerStops) {
    writing(3, 10);
    window().transitionToSize(kLandscape);
    loop().advance(29.5);
    EXPECT_EQ(relayouts(), 0u);
    // 30.5 seconds in all, with the run still at 3 of 10: the limit lies between 29.5 and 30.5
    // seconds.
    loop().advance(1.0);
    EXPECT_EQ(relayouts(), 1u);

    // A run cut short: the worker stops before the count is reached.
    window().transitionToSize(ui::Size(393, 852));
    // Still the one from the timeout, as the run counts as being written and this transition
    // starts a wait of its own.
    EXPECT_EQ(relayouts(), 1u);
    writing(3, 10, false);
    loop().advance(0.1);
    EXPECT_EQ(relayouts(), 2u);

    // A new transition during a wait replaces it: one re-layout, for the last size.
    writing(3, 10);
    window().transitionToSize(kLandscape);
    window().transitionToSize(ui::Size(393, 852));
    writing(10, 10);
    // Long enough for the replaced wait to fire too, if it were still alive.
    loop().advance(0.5);
    EXPECT_EQ(relayouts(), 3u);
    // One from the worker's stop and one from the replaced wait; 852 by 393 stays at the single
    // one from the timeout.
    EXPECT_EQ(rec.camera->log.count("updateCameraToSizePostRotate 393 852"), 2u);
    EXPECT_EQ(rec.camera->log.count("updateCameraToSizePostRotate 852 393"), 1u);
}

TEST_F(CameraRotationTest, FailSafeCountdownIsShownAgain) {
    // A fail-safe threshold set, as the next launch reads it.
    vd::Settings(platform::UserDefaults::standard()).set(vd::settings::kCameraFailSafeThreshold, 5.0);
    // The running app is torn down and its queued work finished before the second launch, which is
    // the one that reads the stored threshold.
    app.reset();
    host.reset();
    loop().runPending();
    launchInWindow();
    ASSERT_TRUE(vc().cameraFailSafeEn());
    clearLogs();
    window().transitionToSize(kLandscape);
    EXPECT_EQ(rec.capture->log.count("restartCameraFailSafeCountdown"), 1u);
    loop().runPending();
    EXPECT_EQ(rec.camera->log.count("configTopShotCountdownPV"), 1u);
    const auto& subs = vc().containerView2()->subviews();
    // The countdown view is recognised by its 100 by 4 size alone, so a change of that size must
    // be made here too.
    EXPECT_TRUE(std::any_of(subs.begin(), subs.end(),
                            [](const ui::ViewPtr& v) { return v->frame().size == ui::Size(100, 4); }));
}

}  // namespace
}  // namespace vdtest
