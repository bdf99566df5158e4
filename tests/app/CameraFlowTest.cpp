// The controller with its own camera, driven through a toolkit window on a
// small-memory phone whose way in starts the camera at once: the camera
// starts and warms up, the start button's tap makes a run that the worker
// writes as a new set, and leaving the camera shows that set first on the
// home screen. Frames come from the simulated session on the virtual media
// clock, one at a time; only the session start and the worker are waited
// for, each with a bound.
#include <chrono>
#include <functional>
#include <thread>

#include "AppTestSupport.h"
#include "app/CaptureEngineBridge.h"
#include "app/ContainerCamera.h"
#include "home/HomeScreen.h"
#include "platform/av/AudioSession.h"
#include "platform/av/CaptureDevice.h"
#include "platform/av/MediaClock.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/imageio/Decode.h"
#include "platform/ui/Controls.h"
#include "store/SetLists.h"

namespace vdtest {
namespace {
namespace fs = std::filesystem;
namespace ui = platform::ui;
namespace av = platform::av;

class CameraFlowTest : public AppTest {
  protected:
    CameraFlowTest() {
        auto p = platform::Device::loadProfile("iPhone11,8");
        EXPECT_TRUE(p.has_value());
        if (p) platform::Device::setCurrent(*p);
        av::setCameraCatalogueOverride(std::nullopt);  // the phone's own cameras
        av::MediaClock::useVirtualClock(1000.0);
        av::setSimulatedAuthorization(av::AuthorizationStatus::Authorized);
    }
    ~CameraFlowTest() override {
        app.reset();
        host.reset();
        platform::dispatch::drainGlobalQueue();
        av::MediaClock::useRealClock();
    }

    void launchIntoHome() {
        launchInWindowWithOwnCamera();
        ASSERT_TRUE(vc().camera());
        ASSERT_TRUE(vc().homeScreen());
        ASSERT_TRUE(vc().lifecycle.cameraUseIsAuthorized.load());
    }
    vd::ContainerCamera& camera() { return *vc().camera(); }
    vd::CaptureEngineBridge& engine() { return camera().engine(); }
    vd::CaptureRunState run() { return engine().snapshot(); }
    ui::UiDriver driver() { return ui::UiDriver(window()); }

    // Runs the main loop until `pred` holds, waiting for other threads at most `seconds`.
    bool runUntil(const std::function<bool()>& pred, double seconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        for (;;) {
            loop().runPending();
            if (pred()) return true;
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    // Delivers frames one by one (each handled before the next) until `pred`
    // holds; the main loop runs after each frame.
    bool framesUntil(const std::function<bool()>& pred, int maxFrames) {
        auto session = engine().captureSession();
        if (!session) return false;
        for (int i = 0; i < maxFrames; ++i) {
            if (pred()) return true;
            session->deliverFramesForTesting(1, true);
            loop().runPending();
        }
        return pred();
    }
    ui::ViewPtr startButton() {
        auto b = camera().screen().state().vizodCameraStartButton;
        return b && b->superview() ? b : nullptr;
    }
    // Camera entry through the home screen's left swipe, to a warmed-up camera.
    void enterAndWarmUp(bool withStartButton = true) {
        ASSERT_TRUE(vc().root.containerView2);
        driver().swipe(*vc().root.containerView2, ui::SwipeLeft);
        loop().runPending();
        ASSERT_TRUE(run().inTheCamera) << "the way in did not start the camera";
        ASSERT_TRUE(runUntil(
            [&] {
                auto s = engine().captureSession();
                return s && s->isRunning();
            },
            20));
        ASSERT_TRUE(run().primeThePump);
        ASSERT_TRUE(
            framesUntil([&] { return !run().primeThePump && (startButton() || !withStartButton); }, 400))
            << "the warm-up did not end with the start button on the screen";
    }
};

TEST_F(CameraFlowTest, ShutterTapWritesTheRunAsANewSetThatTheHomeScreenListsFirst) {
    platform::UserDefaults::standard().setBool("proCaptureEn", true);  // single-tap shutter
    launchIntoHome();
    enterAndWarmUp();
    // The preview is fed from the frame queue through the camera screen's hook.
    EXPECT_GT(camera().screen().latestFrame().sequence(), 0u);
    driver().advance(0.1);  // the preview's display link picks the newest frame up
    EXPECT_TRUE(driver().savePng((screenshotDir() / "app_camera_ready.png").string(), 1.0));

    // The shutter: the start button on the camera screen.
    ui::ViewPtr button = startButton();
    ASSERT_TRUE(button);
    driver().tap(*button);
    ASSERT_TRUE(run().enableVizodCapture) << "the start button did not arm a run";
    const std::int32_t limit = run().maxVizodCaptureLimit;
    ASSERT_GT(limit, 0);
    const std::int64_t before = engine().runsWritten();
    ASSERT_TRUE(framesUntil([&] { return !run().enableVizodCapture; }, limit + 20));
    EXPECT_TRUE(driver().savePng((screenshotDir() / "app_camera_after_run.png").string(), 1.0));
    ASSERT_TRUE(engine().waitForRunsWritten(before, 120.0)) << "the worker did not finish the run";
    loop().runPending();
    // The camera screen shows the run from the state the engine published,
    // read at the display's refresh: the bars full, every photo on disk.
    driver().advance(0.05);
    {
        const vd::CameraScreenState& cs = camera().screen().state();
        ASSERT_TRUE(cs.captureOpsPV && cs.writeOpsPV && cs.postOpsPV);
        EXPECT_FLOAT_EQ(cs.writeOpsPV->progress(), 1.0f);
        EXPECT_FLOAT_EQ(cs.postOpsPV->progress(), 1.0f);
        EXPECT_NE(cs.writeOpsPV->progressTintColor(), ui::Color::red());
        EXPECT_EQ(cs.runWriteFailureAC, nullptr);
        ASSERT_TRUE(cs.numOfPhotosIndicatorLabel);
        EXPECT_EQ(cs.numOfPhotosIndicatorLabel->text(), std::to_string(limit));
        EXPECT_EQ(run().photosOnDisk, limit);
        EXPECT_EQ(run().photosNotWritten, 0);
    }

    const fs::path set = docs() / "Vududadoro" / "bl_001";
    const auto photos = vd::getPhotosOfSet(set);
    ASSERT_EQ(static_cast<std::int32_t>(photos.size()), limit);
    for (std::size_t i : {std::size_t(0), photos.size() / 2, photos.size() - 1}) {
        SCOPED_TRACE(photos[i].string());
        auto img = platform::imageio::decodeImage(photos[i]);
        ASSERT_TRUE(img);
        EXPECT_GT(img->width, 0);
        EXPECT_GT(img->height, 0);
    }
    ASSERT_TRUE(camera().pathToVududadorOubDir());
    EXPECT_EQ(camera().pathToVududadorOubDir()->filename(), "bl_001");

    // The camera is armed again for the next run.
    EXPECT_TRUE(runUntil([&] { return run().primeThePump; }, 20));

    // Leaving the camera: the right swipe of the camera screen's hub.
    ASSERT_TRUE(vc().root.containerView2);
    driver().swipe(*vc().root.containerView2, ui::SwipeRight);
    ASSERT_TRUE(runUntil([&] { return vc().lifecycle.currentViewIndex == vd::ViewIndex::home; }, 20));
    loop().runPending();
    EXPECT_FALSE(run().inTheCamera);
    EXPECT_FALSE(engine().captureSession());
    EXPECT_FALSE(startButton());
    EXPECT_EQ(vc().services().home->nameOfSubDirForSet1(), "bl_001");
    ASSERT_FALSE(vc().root.listOfFilesInDocsDir.empty());
    EXPECT_EQ(vc().root.listOfFilesInDocsDir.front(), "bl_001");
    EXPECT_TRUE(driver().savePng((screenshotDir() / "app_home_after_camera.png").string(), 1.0));
}

TEST_F(CameraFlowTest, VolumeButtonsOfTheWindowMoveTheOutputVolumeAndFireTheVolumeShutter) {
    platform::UserDefaults::standard().setBool("remoteCameraShutterEn", true);
    platform::UserDefaults::standard().setBool("proCaptureEn", true);  // single-tap shutter
    av::AudioSession::shared().setOutputVolume(0.5f);
    launchIntoHome();
    enterAndWarmUp(false);  // the volume shutter takes the start button's place
    ASSERT_FALSE(run().enableVizodCapture);
    driver().volume(+1);
    EXPECT_FLOAT_EQ(av::AudioSession::shared().outputVolume(), 0.5f + 1.0f / 16.0f);
    ASSERT_TRUE(framesUntil([&] { return run().enableVizodCapture; }, 5))
        << "the volume button did not start a run";
    const std::int64_t before = engine().runsWritten();
    ASSERT_TRUE(framesUntil([&] { return !run().enableVizodCapture; }, run().maxVizodCaptureLimit + 20));
    ASSERT_TRUE(engine().waitForRunsWritten(before, 120.0));
    loop().runPending();
    EXPECT_TRUE(fs::is_directory(docs() / "Vududadoro" / "bl_001"));
}

// A phone whose way in opens the compact camera settings dialog.
class CameraDialogFlowTest : public CameraFlowTest {
  protected:
    CameraDialogFlowTest() {
        auto p = platform::Device::loadProfile("iPhone15,4");
        EXPECT_TRUE(p.has_value());
        if (p) platform::Device::setCurrent(*p);
    }
};

TEST_F(CameraDialogFlowTest, ToolbarCameraButtonGoesThroughTheDialogAndTheHomeButtonLeaves) {
    platform::UserDefaults::standard().setBool("proCaptureEn", true);
    launchIntoHome();
    vc().vizodCameraButtonAction();  // the toolbar's camera button
    loop().runPending();
    ASSERT_TRUE(camera().cameraScreenFlags().scaledDownCameraSettingsDialogIsActive);
    EXPECT_FALSE(run().inTheCamera);
    EXPECT_TRUE(driver().savePng((screenshotDir() / "app_camera_dialog.png").string(), 1.0));
    ASSERT_TRUE(driver().tap("Proceed"));
    loop().runPending();
    ASSERT_TRUE(run().inTheCamera) << "Proceed did not start the camera";
    ASSERT_TRUE(runUntil(
        [&] {
            auto s = engine().captureSession();
            return s && s->isRunning();
        },
        20));
    ASSERT_TRUE(framesUntil([&] { return !run().primeThePump && startButton(); }, 400));

    // The camera screen's home button leaves the camera.
    auto home = camera().screen().state().cameraHomeButton;
    ASSERT_TRUE(home && home->superview());
    driver().tap(*home);
    ASSERT_TRUE(runUntil(
        [&] { return vc().lifecycle.currentViewIndex == vd::ViewIndex::home && swipeCount() == 1; }, 20));
    EXPECT_FALSE(run().inTheCamera);
    EXPECT_FALSE(engine().captureSession());
    EXPECT_FALSE(startButton());
    EXPECT_FALSE(fs::exists(docs() / "Vududadoro" / "bl_001"));  // no run, no set
}

}  // namespace
}  // namespace vdtest
