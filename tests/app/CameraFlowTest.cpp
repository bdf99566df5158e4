// The controller with its own camera, driven through a toolkit window on a
// small-memory phone whose way in starts the camera at once: the camera
// starts and warms up, the start button's tap makes a run that the worker
// writes as a new set, and leaving the camera shows that set first on the
// home screen. Frames come from the simulated session on the virtual media
// clock, one at a time; only the session start and the worker are waited
// for, each with a bound.
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

#include "AppTestSupport.h"
#include "app/CaptureEngineBridge.h"
#include "app/ContainerCamera.h"
#include "home/HomeScreen.h"
#include "platform/av/AudioSession.h"
#include "platform/av/CaptureDevice.h"
#include "platform/av/MediaClock.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/imageio/Decode.h"
#include "platform/imageio/Encode.h"
#include "platform/imageio/Properties.h"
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
    vc().settings.mvcLiveStreamEn = true;  // a multi-view live stream, which the re-arm ends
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
        // The camera's 72 dpi stay in the photo.
        auto props = platform::imageio::copyProperties(photos[i]);
        ASSERT_TRUE(props);
        EXPECT_EQ(props->xResolution, std::optional<double>(72.0));
        EXPECT_EQ(props->yResolution, std::optional<double>(72.0));
    }
    ASSERT_TRUE(camera().pathToVududadorOubDir());
    EXPECT_EQ(camera().pathToVududadorOubDir()->filename(), "bl_001");

    // The camera is armed again for the next run.
    EXPECT_TRUE(runUntil([&] { return run().primeThePump; }, 20));
    EXPECT_FALSE(vc().settings.mvcLiveStreamEn);
    // The exposure and ISO readouts stay through the run and show the next frames.
    ASSERT_TRUE(framesUntil([&] { return !run().primeThePump && startButton(); }, 400));
    for (const auto& readout : {camera().screen().state().isoLabel, camera().screen().state().exposureTimeLabel}) {
        ASSERT_TRUE(readout);
        EXPECT_TRUE(readout->superview()) << readout->accessibilityIdentifier() << " is gone after the run";
    }
    EXPECT_EQ(camera().screen().state().isoLabel->text(), "100");
    EXPECT_EQ(camera().screen().state().exposureTimeLabel->text(), "1/60");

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

// The share of grid points of the photo (turned upright) whose colour the
// preview shows at the same place, the preview covering the photo aspect-filled.
double previewMatchesPhoto(const ui::Image& preview, const platform::imageio::Image& photo) {
    const int pw = preview.pixelWidth(), ph = preview.pixelHeight();
    if (pw <= 0 || ph <= 0 || photo.width <= 0 || photo.height <= 0) return 0;
    const double scale = std::max(double(pw) / photo.width, double(ph) / photo.height);
    const double offX = (pw - photo.width * scale) / 2, offY = (ph - photo.height * scale) / 2;
    int match = 0, total = 0;
    for (int i = 1; i < 10; ++i)
        for (int j = 2; j < 10; ++j) {  // the top rows carry the frame number
            const int u = photo.width * i / 10, v = photo.height * j / 10;
            const int x = int(offX + u * scale), y = int(offY + v * scale);
            if (x < 0 || y < 0 || x >= pw || y >= ph) continue;
            ++total;
            const std::uint8_t* p = photo.pixels.data() + (std::size_t(v) * photo.width + u) * 4;  // BGRA
            const ui::Color c = preview.pixel(x, y);
            const auto near = [](float a, std::uint8_t b) { return std::abs(a * 255.0f - float(b)) < 40.0f; };
            if (near(c.r, p[2]) && near(c.g, p[1]) && near(c.b, p[0])) ++match;
        }
    return total ? double(match) / total : 0;
}

TEST_F(CameraFlowTest, ThePortraitPreviewShowsWhatThePhotoShows) {
    platform::UserDefaults::standard().setBool("proCaptureEn", true);
    launchIntoHome();
    ASSERT_EQ(vc().getInterfaceOrientation(), 1);
    enterAndWarmUp();
    driver().advance(0.1);
    auto preview = camera().screen().state().capturePreviewLayer;
    ASSERT_TRUE(preview);
    const ui::Image shown = preview->shownImage();
    ASSERT_FALSE(shown.isNull());
    EXPECT_GT(shown.pixelHeight(), shown.pixelWidth());
    EXPECT_TRUE(driver().savePng((screenshotDir() / "app_camera_portrait_preview.png").string(), 1.0));

    const std::int64_t before = engine().runsWritten();
    driver().tap(*startButton());
    ASSERT_TRUE(framesUntil([&] { return !run().enableVizodCapture; }, run().maxVizodCaptureLimit + 20));
    ASSERT_TRUE(engine().waitForRunsWritten(before, 120.0));
    loop().runPending();
    const auto photos = vd::getPhotosOfSet(docs() / "Vududadoro" / "bl_001");
    ASSERT_FALSE(photos.empty());
    auto props = platform::imageio::copyProperties(photos.front());
    ASSERT_TRUE(props);
    EXPECT_EQ(props->orientation, 6);  // turned 90 degrees clockwise for viewing
    auto upright = platform::imageio::decodeImage(photos.front());
    ASSERT_TRUE(upright);
    ASSERT_GT(upright->height, upright->width);
    EXPECT_GT(previewMatchesPhoto(shown, *upright), 0.85);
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

TEST_F(CameraFlowTest, ShutterWithNoPhotoInMemoryShowsTheLowMemoryStateAndArmsNoRun) {
    platform::UserDefaults::standard().setBool("proCaptureEn", true);  // single-tap shutter
    launchIntoHome();
    enterAndWarmUp();
    // Memory runs out: the warning gives the spare slot blocks back, and the
    // shutter comes before the follow-up check leaves the camera.
    platform::SystemMemory::overrideAvailableBytes(0);
    vc().didReceiveMemoryWarning();
    ui::ViewPtr button = startButton();
    ASSERT_TRUE(button);
    driver().tap(*button);
    EXPECT_FALSE(run().enableVizodCapture) << "a run with a limit below 1 was armed";
    EXPECT_LT(run().maxVizodCaptureLimit, 1);
    auto indicator = camera().screen().state().numOfPhotosIndicatorLabel;
    ASSERT_TRUE(indicator);
    // The screen presents the published state at its next refresh.
    driver().advance(0.05);
    EXPECT_EQ(indicator->text(), "0");
    EXPECT_EQ(indicator->textColor(), ui::Color::red());
    EXPECT_TRUE(driver().savePng((screenshotDir() / "app_camera_low_memory.png").string(), 1.0));
    bool armed = false;
    framesUntil(
        [&] {
            armed = armed || run().enableVizodCapture;
            return false;
        },
        120);
    EXPECT_FALSE(armed);
    driver().advance(0.5);
    EXPECT_TRUE(runUntil([&] { return vc().lifecycle.currentViewIndex == vd::ViewIndex::home; }, 20));
    EXPECT_FALSE(fs::exists(docs() / "Vududadoro" / "bl_001"));
    platform::SystemMemory::overrideAvailableBytes(4096 * kMB);
}

TEST_F(CameraFlowTest, FreeMemoryFallingBelowTheThresholdLeavesTheCamera) {
    platform::UserDefaults::standard().setBool("proCaptureEn", true);
    launchIntoHome();
    enterAndWarmUp();
    ASSERT_TRUE(startButton());
    driver().advance(1.0);  // plenty of memory: nothing happens
    EXPECT_TRUE(run().inTheCamera);
    platform::SystemMemory::overrideAvailableBytes(100 * kMB);
    driver().advance(0.5);  // the warning, and its follow-up check 0.1 s later
    ASSERT_TRUE(runUntil([&] { return vc().lifecycle.currentViewIndex == vd::ViewIndex::home; }, 20))
        << "a memory shortage did not leave the camera";
    EXPECT_FALSE(run().inTheCamera);
    EXPECT_FALSE(startButton());
    platform::SystemMemory::overrideAvailableBytes(4096 * kMB);
}

TEST_F(CameraFlowTest, StabilisationFallsBackToTheFirstModeTheFormatSupports) {
    platform::UserDefaults::standard().setBool("proCaptureEn", true);
    av::CameraCatalogue cat = twelveMpxCatalogue();
    for (auto& d : cat.devices)
        for (auto& f : d.formats) f.supportedVideoStabilizationModes = {0, 1};  // off, standard
    av::setCameraCatalogueOverride(cat);
    launchIntoHome();
    enterAndWarmUp();
    auto out = engine().videoDataOutput();
    ASSERT_TRUE(out);
    EXPECT_EQ(out->connection().preferredVideoStabilizationMode(), av::VideoStabilizationMode::Standard);
    av::setCameraCatalogueOverride(std::nullopt);
}

TEST_F(CameraFlowTest, HeicSupportIsTheEncodersAnswer) {
    platform::imageio::overrideHeicSupport(false);  // a libheif without an HEVC encoder
    launchIntoHome();
    EXPECT_FALSE(vc().lifecycle.supportsHEIC);
    EXPECT_FALSE(camera().supportsHEIC());
    platform::imageio::overrideHeicSupport(true);
    EXPECT_TRUE(camera().supportsHEIC());
    platform::imageio::overrideHeicSupport(std::nullopt);
}

TEST_F(CameraFlowTest, MicrophoneFactsComeFromTheDeviceProfile) {
    platform::DeviceProfile p = platform::Device::current();
    p.extra["microphoneDataSources"] = platform::Value(platform::Array{platform::Value("Bottom")});
    p.extra["microphonePolarPattern"] = platform::Value("Omni");
    platform::Device::setCurrent(p);
    launchIntoHome();
    camera().screen().presentAudioCaptureAC();
    loop().runPending();
    const auto& s = camera().screen().state();
    EXPECT_TRUE(s.intBottomMicEn);
    EXPECT_FALSE(s.intFrontMicEn);
    EXPECT_FALSE(s.intBackMicEn);
}

TEST_F(CameraFlowTest, DeletingASetKeepsADisplayP3CameraInDisplayP3) {
    launchIntoHome();
    const fs::path set = makeSet(1, 3);
    camera().screen().state().settings.cameraColorMode = 1;
    camera().screen().state().displayP3CaptureSticky = false;
    vc().services().store->deleteOneOrAllVududadoroInDocsDir(0, 1, set);
    EXPECT_FALSE(fs::exists(set));
    EXPECT_TRUE(camera().screen().state().displayP3CaptureSticky);
}

// A phone with the full camera settings dialog, whose camera opens in an
// intelligent start-up (the first camera start after becoming active).
class CameraFullDialogFlowTest : public CameraFlowTest {
  protected:
    CameraFullDialogFlowTest() {
        auto p = platform::Device::loadProfile("iPhone14,2");
        EXPECT_TRUE(p.has_value());
        if (p) platform::Device::setCurrent(*p);
    }
    void proceedWithLimit30() {
        vc().vizodCameraButtonAction();
        loop().runPending();
        ASSERT_TRUE(camera().cameraScreenFlags().cameraSettingsDialogIsActive);
        auto seg = driver().findAs<ui::SegmentedControl>("captureLimitSeg");
        ASSERT_TRUE(seg);
        const ui::Point c = ui::UiDriver::centerOf(*seg);  // the middle of "20"; "30" is one third right
        driver().tapAt(ui::Point(c.x + seg->bounds().width() / 3.0, c.y));
        ASSERT_EQ(seg->selectedSegmentIndex(), 2);
        ASSERT_TRUE(driver().tap("Proceed"));
        loop().runPending();
        ASSERT_TRUE(run().inTheCamera);
        ASSERT_TRUE(runUntil(
            [&] {
                auto s = engine().captureSession();
                return s && s->isRunning();
            },
            20));
    }
};

TEST_F(CameraFullDialogFlowTest, LimitThirtyWithNoShutterWritesNoSetAndATapWritesOne) {
    platform::UserDefaults::standard().setBool("proCaptureEn", true);
    launchIntoHome();
    proceedWithLimit30();
    bool armed = false;
    // Well past several warm-ups and runs of 30 photos.
    framesUntil(
        [&] {
            armed = armed || run().enableVizodCapture;
            return false;
        },
        400);
    EXPECT_FALSE(armed) << "a run started without a shutter";
    loop().runPending();
    EXPECT_FALSE(fs::exists(docs() / "Vududadoro" / "bl_001"));
    ASSERT_TRUE(framesUntil([&] { return !run().primeThePump && startButton(); }, 400));

    const std::int64_t before = engine().runsWritten();
    driver().tap(*startButton());
    ASSERT_TRUE(run().enableVizodCapture);
    ASSERT_TRUE(framesUntil([&] { return !run().enableVizodCapture; }, run().maxVizodCaptureLimit + 20));
    ASSERT_TRUE(engine().waitForRunsWritten(before, 120.0));
    loop().runPending();
    EXPECT_TRUE(fs::is_directory(docs() / "Vududadoro" / "bl_001"));
    // The camera warms up again and waits for the next shutter.
    armed = false;
    framesUntil(
        [&] {
            armed = armed || run().enableVizodCapture;
            return false;
        },
        300);
    EXPECT_FALSE(armed);
    loop().runPending();
    EXPECT_FALSE(fs::exists(docs() / "Vududadoro" / "bl_002"));
}

// The default Pro phone: its back wide camera offers the lossless 2x zoom.
class CameraProFlowTest : public CameraFlowTest {
  protected:
    CameraProFlowTest() {
        auto p = platform::Device::loadProfile("iPhone16,1");
        EXPECT_TRUE(p.has_value());
        if (p) platform::Device::setCurrent(*p);
    }
};

TEST_F(CameraProFlowTest, Wide2xInTheSettingsDialogStartsTheCameraAtTwiceTheZoom) {
    platform::UserDefaults::standard().setBool("proCaptureEn", true);
    launchIntoHome();
    vc().vizodCameraButtonAction();
    loop().runPending();
    ASSERT_TRUE(camera().cameraScreenFlags().cameraSettingsDialogIsActive);
    auto seg = driver().findAs<ui::SegmentedControl>("wideWide2xTeleFrontSeg");
    ASSERT_TRUE(seg);
    // Four segments: "Wide 2x" is the second, half a segment left of the middle.
    const ui::Point c = ui::UiDriver::centerOf(*seg);
    driver().tapAt(ui::Point(c.x - seg->bounds().width() / 8.0, c.y));
    ASSERT_EQ(seg->selectedSegmentIndex(), 1);
    ASSERT_TRUE(driver().tap("Proceed"));
    loop().runPending();
    ASSERT_TRUE(run().inTheCamera);
    auto device = engine().device();
    ASSERT_TRUE(device);
    EXPECT_DOUBLE_EQ(device->videoZoomFactor(), 2.0);
}

// A full-screen phone of 3797 MB (the lens slider's row is placed from the screen height).
class CameraFullScreenPhoneFlowTest : public CameraFlowTest {
  protected:
    CameraFullScreenPhoneFlowTest() {
        auto p = platform::Device::loadProfile("iPhone11,2");
        EXPECT_TRUE(p.has_value());
        if (p) platform::Device::setCurrent(*p);
    }
};

TEST_F(CameraFullScreenPhoneFlowTest, TheFirstWarmUpPlacesTheLensSliderRow) {
    platform::UserDefaults::standard().setBool("proCaptureEn", true);
    launchIntoHome();
    vc().vizodCameraButtonAction();
    loop().runPending();
    ASSERT_TRUE(driver().tap("Proceed"));
    loop().runPending();
    ASSERT_TRUE(run().inTheCamera);
    ASSERT_TRUE(runUntil(
        [&] {
            auto s = engine().captureSession();
            return s && s->isRunning();
        },
        20));
    EXPECT_EQ(camera().screen().state().heightOfLensSlider, 0.0);
    ASSERT_TRUE(framesUntil([&] { return !run().primeThePump && startButton(); }, 400));
    const auto& s = camera().screen().state();
    EXPECT_DOUBLE_EQ(s.heightOfLensSlider, s.inHeight * 0.90625);  // portrait
    EXPECT_DOUBLE_EQ(s.inHeight, 812.0);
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
    // The dialog is gone at once and the camera screen says that it is starting.
    EXPECT_TRUE(window().presentedViewControllers().empty());
    auto starting = camera().screen().state().cameraStartingLabel;
    ASSERT_TRUE(starting && starting->superview());
    EXPECT_TRUE(driver().savePng((screenshotDir() / "app_camera_starting.png").string(), 1.0));
    ASSERT_TRUE(runUntil(
        [&] {
            auto s = engine().captureSession();
            return s && s->isRunning();
        },
        20));
    ASSERT_TRUE(framesUntil([&] { return !run().primeThePump && startButton(); }, 400));
    driver().advance(0.1);  // the preview shows a frame
    EXPECT_FALSE(camera().screen().state().cameraStartingLabel);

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
