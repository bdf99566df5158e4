// Screen navigation: the way into the camera, the swipe hub's recognisers
// and the ways out of the camera.
#include <utility>

#include "AppTestSupport.h"
#include "capture/CaptureEngine.h"
#include "platform/av/CaptureDevice.h"
#include "platform/av/MediaClock.h"
#include "platform/ui/Gesture.h"

namespace vdtest {
namespace {
namespace ui = platform::ui;
namespace av = platform::av;

// A back wide and a front TrueDepth camera whose formats pass every launch
// probe of 12 Mpx at 30 fps and 4K at 60 and 30 fps, or (`full` false) only
// 8 Mpx at 30 fps, which passes none of them.
av::CameraCatalogue probedCatalogue(bool full) {
    // Each format gets a single frame rate range, from 1 fps up to maxRate, so a probe for a rate
    // passes exactly when that rate is no higher than maxRate.
    auto format = [](int width, int height, double maxRate) {
        av::CameraFormat f;
        f.dimensions = {width, height};
        f.mediaSubtype = av::kPixelFormat420f;
        f.videoSupportedFrameRateRanges = {{1, maxRate}};
        return f;
    };
    av::CameraCatalogue c;
    // Both cameras get the same formats, so the outcome of a probe does not depend on which of the
    // two positions is asked.
    for (auto [type, pos] : {std::pair{av::DeviceType::WideAngle, av::Position::Back},
                             std::pair{av::DeviceType::TrueDepth, av::Position::Front}}) {
        av::CameraDevice d;
        d.deviceType = type;
        d.position = pos;
        if (full)
            d.formats = {format(4032, 3024, 30), format(3840, 2160, 60), format(3840, 2160, 30)};
        else
            d.formats = {format(3264, 2448, 30)};
        // Index 0 is valid for either list, as the shorter one still holds one format.
        d.defaultActiveFormatIndex = 0;
        c.devices.push_back(d);
    }
    return c;
}

// Launches the app anew for each test and drives it by swipes on the container, or by direct
// calls. The tests then compare the calls logged under rec and the swipe recognisers that remain.
class NavigationTest : public AppTest {
  protected:
    // A failed assertion here makes GoogleTest skip the test body. The logs are cleared last, so
    // that calls made during the launch are not counted by the tests.
    void SetUp() override {
        launchInWindow();
        ASSERT_TRUE(vc().cameraUseIsAuthorized());  // the camera answered at launch
        clearLogs();
    }
    // Empties the logs only. Settings made on the same objects, such as the open player, the
    // newest set's name or the onLeave hook, stay in force.
    void clearLogs() {
        rec.capture->log.clear();
        rec.camera->log.clear();
        rec.home->log.clear();
        rec.player->log.clear();
        rec.multiview->log.clear();
    }
    // The container is looked up at each call, because a rebuild of the home screen replaces it.
    // Work that the swipe queues has run by the time this returns, so callers can check results at
    // once.
    void swipe(ui::SwipeDirection d) {
        ui::UiDriver driver(window());
        driver.swipe(*vc().containerView2(), d);
        loop().runPending();
    }
    std::vector<std::string> swipeActions() const { return homeSwipeActions(*app->containerVC); }
};

TEST_F(NavigationTest, LaunchInstallsTheHomeSwipeOnly) {
    EXPECT_EQ(vc().currentViewIndex(), vd::ViewIndex::home);
    EXPECT_EQ(swipeActions(), std::vector<std::string>{"mainSwipeLeft"});
    EXPECT_EQ(swipeCount(ui::SwipeRight), 0u);
}

TEST_F(NavigationTest, HomeLeftSwipeAndCameraButtonHandTheWayInToTheCameraScreen) {
    // The swipe pass ends with no recognisers, so each pass installs the home swipes again and
    // clears the logs before it acts.
    for (bool button : {false, true}) {
        SCOPED_TRACE(button ? "button" : "swipe");
        vc().configSwipeGestureRecognizers(vd::ViewIndex::home);
        loop().runPending();
        clearLogs();
        if (button) {
            vc().vizodCameraButtonAction();
            EXPECT_EQ(swipeCount(), 1u);  // the button leaves the home swipes in place
        } else {
            swipe(ui::SwipeLeft);
            EXPECT_EQ(swipeCount(), 0u);
            EXPECT_EQ(swipeCount(ui::SwipeLeft), 0u);
        }
        EXPECT_EQ(rec.home->log.count("removeMainToolbar"), 1u);
        // Comparing the whole list of calls, not a count, also proves that the camera screen was
        // asked for nothing else.
        EXPECT_EQ(rec.camera->log.calls(), std::vector<std::string>{"takeTheWayIntoTheCamera"});
        EXPECT_TRUE(rec.capture->log.calls().empty());
    }
}

TEST_F(NavigationTest, HomeLeftSwipeWithoutAuthorisationChangesNothing) {
    // A launch whose camera request was denied.
    app.reset();
    // SetUp has already launched with the camera authorised. That app and its host go first, and
    // their queued work is run off before the second launch.
    host.reset();
    loop().runPending();
    // The status must be in place before the launch, since the launch is what asks for the camera.
    rec.camera->videoStatus = vd::AuthorizationStatus::Denied;
    launchInWindow();
    ASSERT_FALSE(vc().cameraUseIsAuthorized());
    clearLogs();
    swipe(ui::SwipeLeft);
    EXPECT_EQ(rec.home->log.count("removeMainToolbar"), 0u);
    EXPECT_EQ(swipeCount(), 1u);
    EXPECT_TRUE(rec.capture->log.calls().empty());
}

// An open player holds back only the last step: the toolbar and the home swipes are removed all
// the same, but the camera screen is not called.
TEST_F(NavigationTest, HomeLeftSwipeWhilePlayerIsOpenOpensNothing) {
    rec.player->open = true;
    swipe(ui::SwipeLeft);
    EXPECT_EQ(rec.home->log.count("removeMainToolbar"), 1u);
    EXPECT_EQ(swipeCount(), 0u);
    EXPECT_EQ(rec.camera->log.count("takeTheWayIntoTheCamera"), 0u);
}

TEST_F(NavigationTest, HomeLeftSwipeOnAMacShowsTheMultiViewAndKeepsTheSwipes) {
    // A launch on a Mac, whose camera use the menu asks for.
    auto mac = platform::Device::loadProfile("MacBookPro18,3");
    ASSERT_TRUE(mac);
    app.reset();
    host.reset();
    loop().runPending();
    // The profile must be current before the launch; the check of appleSiMacEn below confirms that
    // the launch picked it up.
    platform::Device::setCurrent(*mac);
    launchInWindow();
    ASSERT_TRUE(vc().deviceModels().appleSiMacEn);
    vc().requestCameraUse();
    ASSERT_TRUE(vc().cameraUseIsAuthorized());
    clearLogs();
    rec.player->open = true;  // not consulted on this path
    swipe(ui::SwipeLeft);
    // The log entry includes the argument, so this matches only a call made with 0.
    EXPECT_EQ(rec.multiview->log.count("configMultiViewControllerView 0"), 1u);
    EXPECT_EQ(swipeCount(), 1u);
}

TEST_F(NavigationTest, CameraRightSwipeLeavesForHomeAndInstallsOnlyTheHomeSwipe) {
    vc().configSwipeGestureRecognizers(vd::ViewIndex::camera);
    loop().runPending();
    EXPECT_EQ(swipeActions(), (std::vector<std::string>{"cameraSwipeLeft", "cameraSwipeRight"}));
    // The camera's teardown rebuilds the home screen on a new container and
    // then asks for the home screen's swipes.
    rec.capture->onLeave = [this] {
        // The rebuild comes first, so that the home swipe is requested for the new container and
        // not for the one being replaced.
        vc().updateUI(vd::UpdateUIMode::rebuild);
        vc().configSwipeGestureRecognizers(vd::ViewIndex::home);
    };
    swipe(ui::SwipeRight);
    EXPECT_EQ(rec.capture->log.count("stopAppleCameraFrameworkBugMonitor"), 1u);
    EXPECT_EQ(rec.capture->log.count("leaveTheCameraForHome"), 1u);
    EXPECT_EQ(vc().currentViewIndex(), vd::ViewIndex::home);
    EXPECT_EQ(swipeActions(), std::vector<std::string>{"mainSwipeLeft"});
    EXPECT_EQ(swipeCount(ui::SwipeRight), 0u);
}

TEST_F(NavigationTest, CameraRightSwipeFromCodeBehavesAsTheSwipe) {
    vc().configSwipeGestureRecognizers(vd::ViewIndex::camera);
    loop().runPending();
    // Without a rebuild the container stays the same, so the camera's two recognisers must be
    // taken off it before the home swipe goes on.
    rec.capture->onLeave = [this] { vc().configSwipeGestureRecognizers(vd::ViewIndex::home); };
    vc().services().navigation->cameraSwipeRight();
    loop().runPending();
    EXPECT_EQ(rec.capture->log.count("leaveTheCameraForHome"), 1u);
    EXPECT_EQ(swipeActions(), std::vector<std::string>{"mainSwipeLeft"});
}

TEST_F(NavigationTest, TwoInstallationsQueuedBackToBackLeaveOneSetOfRecognisers) {
    // Installation is queued, so both requests are pending together. The second must remove what
    // the first installed, or two recognisers would be counted instead of one.
    vc().configSwipeGestureRecognizers(vd::ViewIndex::home);
    vc().configSwipeGestureRecognizers(vd::ViewIndex::home);
    loop().runPending();
    EXPECT_EQ(swipeCount(), 1u);
    // The last request wins. If sets piled up, camera, home and camera would leave 2 + 1 + 2 = 5
    // recognisers instead of 2.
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

// With no set directory given to the capture object, the left swipe still cancels the torch and
// shutter timers, but neither way out is taken and both camera swipes stay.
TEST_F(NavigationTest, CameraLeftSwipeBeforeAnySetKeepsTheCamera) {
    vc().configSwipeGestureRecognizers(vd::ViewIndex::camera);
    loop().runPending();
    swipe(ui::SwipeLeft);
    EXPECT_EQ(rec.camera->log.count("invalidateTorchOffAndShutterDelayTimers"), 1u);
    EXPECT_EQ(rec.capture->log.count("leaveTheCameraForHome") + rec.capture->log.count("leaveTheCameraForPlayer"), 0u);
    EXPECT_EQ(swipeCount(), 2u);
}

TEST_F(NavigationTest, CameraLeftSwipeOpensTheNewestSetOrStaysHomeWhenNoneIsLeft) {
    // A set directory is what makes the left swipe leave for the player; compare the test above,
    // which sets none.
    rec.capture->setPathToVududadorOubDir(docs() / "Vududadoro" / "bl_007");
    for (const std::string newest : {"bl_007", ""}) {
        SCOPED_TRACE(newest);
        vc().configSwipeGestureRecognizers(vd::ViewIndex::camera);
        loop().runPending();
        clearLogs();
        // The first pass names a newest set, which the player must open. The second names none, so
        // the camera is left but no display starts.
        rec.home->set1Name = newest;
        swipe(ui::SwipeLeft);
        EXPECT_EQ(rec.capture->log.count("leaveTheCameraForPlayer"), 1u);
        EXPECT_EQ(swipeCount(), 0u);
        // The view index is still the camera's here, because no onLeave hook is set to ask for the
        // home screen's swipes.
        EXPECT_EQ(vc().currentViewIndex(), vd::ViewIndex::camera);
        EXPECT_EQ(rec.player->log.count("startDisplayVC 1 bl_007"), newest.empty() ? 0u : 1u);
        EXPECT_EQ(vc().blAction(), 1);
    }
}

TEST_F(NavigationTest, CameraSwipesDoNothingWhileTheMultiViewIsShown) {
    vc().configSwipeGestureRecognizers(vd::ViewIndex::camera);
    loop().runPending();
    rec.multiview->presented = true;
    // With a set directory in place the left swipe would otherwise leave for the player, so only
    // the shown multi-view can be what stops it.
    rec.capture->setPathToVududadorOubDir(docs() / "Vududadoro" / "bl_001");
    swipe(ui::SwipeRight);
    swipe(ui::SwipeLeft);
    EXPECT_EQ(rec.capture->log.count("stopAppleCameraFrameworkBugMonitor"), 1u);  // the right swipe's
    EXPECT_EQ(rec.camera->log.count("invalidateTorchOffAndShutterDelayTimers"), 0u);
    EXPECT_EQ(rec.capture->log.count("leaveTheCameraForHome") + rec.capture->log.count("leaveTheCameraForPlayer"), 0u);
    EXPECT_EQ(swipeCount(), 2u);
}

TEST_F(NavigationTest, RestartWithRememberedSettingsAndPreparationForTheCamera) {
    vc().mainSwipeLeftExtended();
    EXPECT_TRUE(rec.capture->log.calls().empty());  // queued
    loop().runPending();
    // The order counts as well: the session is stopped and the old run's state cleared before the
    // camera is set up again.
    EXPECT_EQ(rec.capture->log.calls(),
              (std::vector<std::string>{"stopCaptureSession", "clearPrimeThePumpAndEnableVizodCapture",
                                        "setupCameraForNextCaptureRun"}));
    EXPECT_EQ(rec.camera->log.count("configCameraUsingStickyVars"), 1u);
    // The effects are checked without running the loop, so this call must do its work directly
    // rather than queue it.
    vc().prepareForCamera(0);
    EXPECT_EQ(rec.home->log.count("removeHomeViewsForCamera"), 1u);
    EXPECT_EQ(rec.camera->log.count("resetPreviewZoom"), 1u);
}

// The way in as the application takes it: the controller's own camera screen
// chooses the settings dialog, the compact one, the photo-output path's
// alert or the direct start from the photo-output setting, the probes and the memory.
class CameraWayInTest : public AppTest {
  protected:
    // The clock and the authorisation are set before any launch, so that each launch finds the
    // camera already allowed.
    CameraWayInTest() {
        av::MediaClock::useVirtualClock(1000.0);
        av::setSimulatedAuthorization(av::AuthorizationStatus::Authorized);
    }
    // The app goes before its host, and background work is drained while the clock is still
    // virtual, so none of it sees the switch back to real time.
    ~CameraWayInTest() override {
        app.reset();
        host.reset();
        platform::dispatch::drainGlobalQueue();
        av::MediaClock::useRealClock();
    }
    // Names the one way in that is active. Two at once, such as the full and the scaled dialog
    // together, give "none or several" and fail the comparison, just as none does.
    std::string routeTaken() {
        vd::CameraScreen& screen = vc().camera()->screen();
        std::vector<std::string> routes;
        if (screen.state().cameraSettingsDialogIsActive) routes.push_back("full");
        if (screen.state().scaledDownCameraSettingsDialogIsActive) routes.push_back("scaled");
        if (vc().camera()->cameraScreenFlags().rawCameraSettingsDialogIsActive) routes.push_back("alt");
        if (vc().camera()->engine().runState().inTheCamera) routes.push_back("camera");
        return routes.size() == 1 ? routes.front() : "none or several";
    }
};

TEST_F(CameraWayInTest, HomeLeftSwipeAndCameraButtonTakeTheWayThatMemoryAndProbesGive) {
    // The first two rows pin the memory limit: with the same passing probes, 2899 MB starts the
    // camera directly and 2900 MB opens the full dialog. The last two show that the photo-output
    // setting decides alone, whatever the memory and the probes.
    struct Case {
        int memMB;
        bool fullProbes, photoOutput;
        const char* route;
    } cases[] = {
        {2899, true, false, "camera"},
        {2900, true, false, "full"},
        {2900, false, false, "scaled"},
        {2048, false, true, "alt"},
        {8192, true, true, "alt"},
    };
    for (const auto& c : cases) {
        for (bool button : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.memMB << (button ? " button" : " swipe"));
            // Memory and cameras are read at launch, so every case is launched afresh, once for
            // the swipe and once for the button, after the previous app's background work has
            // ended.
            app.reset();
            host.reset();
            platform::dispatch::drainGlobalQueue();
            // The device's memory and cameras, as the launch finds them.
            platform::DeviceProfile device = testProfile();
            device.physicalMemoryMB = c.memMB;
            platform::Device::setCurrent(device);
            av::setCameraCatalogueOverride(probedCatalogue(c.fullProbes));
            launchInWindowWithOwnCamera();
            ASSERT_TRUE(vc().cameraUseIsAuthorized());
            ASSERT_EQ(vc().deviceModels().phyMemInMB, c.memMB);
            // Set on the running screen after the launch but before the way in, which is when the
            // choice is read.
            vc().camera()->screen().state().choices.avCapturePhotoOutputEn = c.photoOutput;
            if (button) {
                vc().vizodCameraButtonAction();
            } else {
                ui::UiDriver(window()).swipe(*vc().containerView2(), ui::SwipeLeft);
            }
            loop().runPending();
            EXPECT_EQ(routeTaken(), c.route);
        }
    }
}

}  // namespace
}  // namespace vdtest
