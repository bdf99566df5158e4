// Screen navigation: the way into the camera, the swipe hub's recognisers
// and the ways out of the camera.
#include "AppTestSupport.h"
#include "app/CameraEntry.h"
#include "platform/ui/Gesture.h"

namespace vdtest {
namespace {
namespace ui = platform::ui;
using vd::CameraEntryRoute;

vd::CameraCapabilityFlags probes(bool back, bool front) {
    vd::CameraCapabilityFlags f;
    f.k12Mpx30IsSupportedOnTheBackWideCam = f.k4K60IsSupportedOnTheBackWideCam =
        f.k4K30IsSupportedOnTheBackWideCam = back;
    f.k12Mpx30IsSupportedOnTheFrontCam = f.k4K60IsSupportedOnTheFrontCam = f.k4K30IsSupportedOnTheFrontCam =
        front;
    return f;
}

TEST(CameraEntryRoute, FirstRuleThatHoldsWins) {
    vd::CameraCapabilityFlags noFront4K60 = probes(true, true);
    noFront4K60.k4K60IsSupportedOnTheFrontCam = false;
    struct Case {
        bool photoOutput;
        vd::CameraCapabilityFlags flags;
        const char* prefix;
        int memMB;
        CameraEntryRoute route;
    } cases[] = {
        {false, probes(true, true), "iPhone", 2899, CameraEntryRoute::DirectStart},
        {false, probes(true, true), "iPhone", 2900, CameraEntryRoute::FullSettingsDialog},
        {false, noFront4K60, "iPhone1", 2900, CameraEntryRoute::ScaledDownSettingsDialog},
        {false, probes(true, false), "iPad16,", 8192, CameraEntryRoute::FullSettingsDialog},
        {false, probes(false, true), "iPad16,", 8192, CameraEntryRoute::ScaledDownSettingsDialog},
        {true, probes(false, false), "iPhone", 2048, CameraEntryRoute::AltCameraDialog},
        {true, probes(true, true), "iPhone", 8192, CameraEntryRoute::AltCameraDialog},
    };
    for (const auto& c : cases) {
        vd::CameraEntryInputs in{c.photoOutput, c.flags, c.prefix, c.memMB};
        EXPECT_EQ(vd::getCameraEntryRoute(in), c.route) << c.prefix << " " << c.memMB;
    }
}

class NavigationTest : public AppTest {
  protected:
    void SetUp() override {
        launchInWindow();
        vc().lifecycle.cameraUseIsAuthorized = true;
        clearLogs();
    }
    void clearLogs() {
        rec.capture->log.clear();
        rec.camera->log.clear();
        rec.home->log.clear();
        rec.player->log.clear();
        rec.multiview->log.clear();
    }
    void swipe(ui::SwipeDirection d) {
        ui::UiDriver driver(window());
        driver.swipe(*vc().root.containerView2, d);
        loop().runPending();
    }
    std::vector<std::string> swipeActions() const {
        std::vector<std::string> out;
        for (const auto& g : vc_().root.containerView2->gestureRecognizers())
            if (dynamic_cast<ui::SwipeGestureRecognizer*>(g.get())) out.push_back(g->debugName);
        return out;
    }
    const vd::ContainerVC& vc_() const { return *app->containerVC; }
};

TEST_F(NavigationTest, LaunchInstallsTheHomeSwipeOnly) {
    EXPECT_EQ(vc().lifecycle.currentViewIndex, vd::ViewIndex::home);
    EXPECT_EQ(swipeActions(), std::vector<std::string>{"mainSwipeLeft"});
    EXPECT_FALSE(vc().swipes.swipeRight);
}

TEST_F(NavigationTest, HomeLeftSwipeAndCameraButtonTakeTheWayThatMemoryAndProbesGive) {
    struct Case {
        int memMB;
        bool fullProbes, photoOutput;
        const char* expected;
    } cases[] = {
        {2899, true, false, "setupCamera 0"},
        {2900, true, false, "presentCameraSettingsDialogAC 0"},
        {2900, false, false, "presentScaledDownCameraSettingsAC"},
        {2048, false, true, "presentRawCameraSettingsDialog"},
    };
    for (const auto& c : cases) {
        for (bool button : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.memMB << (button ? " button" : " swipe"));
            vc().configSwipeGestureRecognizers(vd::ViewIndex::home);
            loop().runPending();
            clearLogs();
            vc().deviceModelTable.phyMemInMB = c.memMB;
            vc().cameraCapabilityFlags = probes(c.fullProbes, c.fullProbes);
            vc().settings.avCapturePhotoOutputEn = c.photoOutput;
            if (button) {
                vc().vizodCameraButtonAction();
                EXPECT_EQ(swipeCount(), 1u);  // the button leaves the home swipes in place
            } else {
                swipe(ui::SwipeLeft);
                EXPECT_EQ(swipeCount(), 0u);
                EXPECT_FALSE(vc().swipes.swipeLeft);
            }
            EXPECT_EQ(rec.home->log.count("removeMainToolbar"), 1u);
            EXPECT_EQ(rec.capture->log.count(c.expected) + rec.camera->log.count(c.expected), 1u);
            EXPECT_EQ(rec.capture->log.count("setupCamera") +
                          rec.camera->log.count("presentCameraSettingsDialogAC") +
                          rec.camera->log.count("presentScaledDownCameraSettingsAC") +
                          rec.camera->log.count("presentRawCameraSettingsDialog"),
                      1u);
        }
    }
}

TEST_F(NavigationTest, HomeLeftSwipeWithoutAuthorisationChangesNothing) {
    vc().lifecycle.cameraUseIsAuthorized = false;
    swipe(ui::SwipeLeft);
    EXPECT_EQ(rec.home->log.count("removeMainToolbar"), 0u);
    EXPECT_EQ(swipeCount(), 1u);
    EXPECT_TRUE(rec.capture->log.calls().empty());
}

TEST_F(NavigationTest, HomeLeftSwipeWhilePlayerIsOpenOpensNothing) {
    rec.player->open = true;
    swipe(ui::SwipeLeft);
    EXPECT_EQ(rec.home->log.count("removeMainToolbar"), 1u);
    EXPECT_EQ(swipeCount(), 0u);
    EXPECT_EQ(rec.capture->log.count("setupCamera"), 0u);
    EXPECT_EQ(rec.camera->log.count("presentCameraSettingsDialogAC"), 0u);
}

TEST_F(NavigationTest, HomeLeftSwipeOnAMacShowsTheMultiViewAndKeepsTheSwipes) {
    vc().deviceModelTable.appleSiMacEn = true;
    rec.player->open = true;  // not consulted on this path
    swipe(ui::SwipeLeft);
    EXPECT_EQ(rec.multiview->log.count("configMultiViewControllerView 0"), 1u);
    EXPECT_EQ(swipeCount(), 1u);
}

TEST_F(NavigationTest, CameraRightSwipeLeavesForHomeAndInstallsOnlyTheHomeSwipe) {
    vc().configSwipeGestureRecognizers(vd::ViewIndex::camera);
    loop().runPending();
    EXPECT_EQ(swipeActions(), (std::vector<std::string>{"cameraSwipeLeft", "cameraSwipeRight"}));
    // The camera's teardown rebuilds the home screen on a new container.
    rec.capture->onCancel = [this] { vc().updateUI(vd::UpdateUIMode::rebuild); };
    swipe(ui::SwipeRight);
    EXPECT_EQ(rec.capture->log.count("stopAppleCameraFrameworkBugMonitor"), 1u);
    EXPECT_EQ(rec.camera->log.count("invalidateTorchOffAndShutterDelayTimers"), 1u);
    EXPECT_EQ(rec.camera->log.count("updateCameraStickyVars"), 1u);
    EXPECT_EQ(rec.capture->log.count("vizodCameraCancelButtonAction 0"), 1u);
    EXPECT_EQ(vc().lifecycle.currentViewIndex, vd::ViewIndex::home);
    EXPECT_EQ(swipeActions(), std::vector<std::string>{"mainSwipeLeft"});
    EXPECT_FALSE(vc().swipes.swipeRight);
}

TEST_F(NavigationTest, CameraRightSwipeFromCodeBehavesAsTheSwipe) {
    vc().configSwipeGestureRecognizers(vd::ViewIndex::camera);
    loop().runPending();
    vc().services().navigation->cameraSwipeRight();
    loop().runPending();
    EXPECT_EQ(rec.capture->log.count("vizodCameraCancelButtonAction 0"), 1u);
    EXPECT_EQ(swipeActions(), std::vector<std::string>{"mainSwipeLeft"});
}

TEST_F(NavigationTest, TwoInstallationsQueuedBackToBackLeaveOneSetOfRecognisers) {
    vc().configSwipeGestureRecognizers(vd::ViewIndex::home);
    vc().configSwipeGestureRecognizers(vd::ViewIndex::home);
    loop().runPending();
    EXPECT_EQ(swipeCount(), 1u);
    vc().configSwipeGestureRecognizers(vd::ViewIndex::camera);
    vc().configSwipeGestureRecognizers(vd::ViewIndex::home);
    vc().configSwipeGestureRecognizers(vd::ViewIndex::camera);
    loop().runPending();
    EXPECT_EQ(swipeActions(), (std::vector<std::string>{"cameraSwipeLeft", "cameraSwipeRight"}));
    // Every recogniser is reachable: one removal takes them all off.
    vc().configSwipeGestureRecognizers(vd::ViewIndex::none);
    loop().runPending();
    EXPECT_EQ(swipeCount(), 0u);
}

TEST_F(NavigationTest, CameraLeftSwipeBeforeAnySetKeepsTheCamera) {
    vc().configSwipeGestureRecognizers(vd::ViewIndex::camera);
    loop().runPending();
    swipe(ui::SwipeLeft);
    EXPECT_EQ(rec.camera->log.count("invalidateTorchOffAndShutterDelayTimers"), 1u);
    EXPECT_EQ(rec.capture->log.count("vizodCameraCancelButtonAction"), 0u);
    EXPECT_EQ(swipeCount(), 2u);
}

TEST_F(NavigationTest, CameraLeftSwipeOpensTheNewestSetOrStaysHomeWhenNoneIsLeft) {
    rec.capture->setPathToVududadorOubDir(docs() / "Vududadoro" / "bl_007");
    for (const std::string newest : {"bl_007", ""}) {
        SCOPED_TRACE(newest);
        vc().configSwipeGestureRecognizers(vd::ViewIndex::camera);
        loop().runPending();
        clearLogs();
        rec.home->set1Name = newest;
        vd::CameraScreenServices::Flags f;
        f.torchIsOn = true;
        rec.camera->setFlags(f);
        swipe(ui::SwipeLeft);
        EXPECT_EQ(rec.camera->log.count("setCameraTorchOff"), 1u);
        EXPECT_EQ(rec.capture->log.count("vizodCameraCancelButtonAction 0"), 1u);
        EXPECT_EQ(swipeCount(), 0u);
        EXPECT_EQ(vc().lifecycle.currentViewIndex, vd::ViewIndex::camera);
        EXPECT_EQ(rec.player->log.count("startDisplayVC 1 bl_007"), newest.empty() ? 0u : 1u);
        EXPECT_EQ(vc().swipes.blAction, 1);
    }
}

TEST_F(NavigationTest, CameraSwipesDoNothingWhileTheMultiViewIsShown) {
    vc().configSwipeGestureRecognizers(vd::ViewIndex::camera);
    loop().runPending();
    rec.multiview->presented = true;
    rec.capture->setPathToVududadorOubDir(docs() / "Vududadoro" / "bl_001");
    swipe(ui::SwipeRight);
    swipe(ui::SwipeLeft);
    EXPECT_EQ(rec.capture->log.count("stopAppleCameraFrameworkBugMonitor"), 1u);  // the right swipe's
    EXPECT_EQ(rec.camera->log.count("invalidateTorchOffAndShutterDelayTimers"), 0u);
    EXPECT_EQ(rec.capture->log.count("vizodCameraCancelButtonAction"), 0u);
    EXPECT_EQ(swipeCount(), 2u);
}

TEST_F(NavigationTest, RestartWithRememberedSettingsAndPreparationForTheCamera) {
    vc().mainSwipeLeftExtended();
    EXPECT_TRUE(rec.capture->log.calls().empty());  // queued
    loop().runPending();
    EXPECT_EQ(rec.capture->log.calls(),
              (std::vector<std::string>{"stopCaptureSession", "clearPrimeThePumpAndEnableVizodCapture",
                                        "setupCameraForNextCaptureRun"}));
    EXPECT_EQ(rec.camera->log.count("configCameraUsingStickyVars"), 1u);
    vc().prepareForCamera(0);
    EXPECT_EQ(rec.home->log.count("removeHomeViewsForCamera"), 1u);
    EXPECT_EQ(rec.camera->log.count("resetPreviewZoom"), 1u);
}

}  // namespace
}  // namespace vdtest
