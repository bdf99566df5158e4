// The controller with its own camera, driven through a toolkit window on a
// small-memory phone whose way in starts the camera at once: the camera
// starts and warms up, the start button's tap makes a run that the worker
// writes as a new set, and leaving the camera shows that set first on the
// home screen. Frames come from the simulated session on the virtual media
// clock, one at a time; only the session start and the worker are waited
// for, each with a bound.
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cmath>
#include <functional>
#include <thread>

#include "CameraTestSupport.h"
#include "capture/CaptureEngine.h"
#include "capture/CaptureRunner.h"
#include "camera/Camera.h"
#include "capture/post/PhotoWriting.h"
#include "common/Palette.h"
#include "home/HomeScreen.h"
#include "platform/av/AudioSession.h"
#include "platform/av/CaptureDevice.h"
#include "platform/av/MediaClock.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/imageio/Decode.h"
#include "platform/imageio/Encode.h"
#include "platform/imageio/Properties.h"
#include "platform/ui/Controls.h"
#include "player/DisplayVC.h"
#include "player/PlayerHandOver.h"
#include "store/SetLists.h"

namespace vdtest {
namespace {
namespace fs = std::filesystem;
namespace ui = platform::ui;
namespace av = platform::av;

class CameraFlowTest : public CameraAppTest {
  protected:
    CameraFlowTest() : CameraAppTest("iPhone11,8") {}

    void launchIntoHome() {
        launchInWindowWithOwnCamera();
        ASSERT_TRUE(vc().camera());
        ASSERT_TRUE(vc().homeScreen());
        ASSERT_TRUE(vc().cameraUseIsAuthorized());
    }

    // Camera entry through the home screen's left swipe, to a warmed-up camera.
    void enterAndWarmUp(bool withStartButton = true) {
        ASSERT_TRUE(vc().containerView2());
        driver().swipe(*vc().containerView2(), ui::SwipeLeft);
        loop().runPending();
        ASSERT_TRUE(run().inTheCamera) << "the way in did not start the camera";
        ASSERT_TRUE(sessionRunsWithin(20));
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
    vc().setMvcLiveStreamEn(true);  // a multi-view live stream, which the re-arm ends
    ui::ViewPtr button = startButton();
    ASSERT_TRUE(button);
    driver().tap(*button);
    ASSERT_TRUE(run().enableVizodCapture) << "the start button did not arm a run";
    const std::int32_t limit = run().maxVizodCaptureLimit;
    ASSERT_GT(limit, 0);
    const std::int64_t before = runner().runsWritten();
    ASSERT_TRUE(framesUntil([&] { return !run().enableVizodCapture; }, limit + 20));
    EXPECT_TRUE(driver().savePng((screenshotDir() / "app_camera_after_run.png").string(), 1.0));
    ASSERT_TRUE(runner().waitForRunsWritten(before, 120.0)) << "the worker did not finish the run";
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
    EXPECT_FALSE(vc().mvcLiveStreamEn());
    // The exposure and ISO readouts stay through the run and show the next frames.
    ASSERT_TRUE(framesUntil([&] { return !run().primeThePump && startButton(); }, 400));
    for (const auto& readout : {camera().screen().state().isoLabel, camera().screen().state().exposureTimeLabel}) {
        ASSERT_TRUE(readout);
        EXPECT_TRUE(readout->superview()) << readout->accessibilityIdentifier() << " is gone after the run";
    }
    EXPECT_EQ(camera().screen().state().isoLabel->text(), "100");
    EXPECT_EQ(camera().screen().state().exposureTimeLabel->text(), "1/60");

    // Leaving the camera: the right swipe of the camera screen's hub.
    ASSERT_TRUE(vc().containerView2());
    driver().swipe(*vc().containerView2(), ui::SwipeRight);
    ASSERT_TRUE(runUntil([&] { return vc().currentViewIndex() == vd::ViewIndex::home; }, 20));
    loop().runPending();
    EXPECT_FALSE(run().inTheCamera);
    EXPECT_FALSE(engine().session());
    EXPECT_FALSE(startButton());
    EXPECT_EQ(vc().services().home->nameOfSubDirForSet1(), "bl_001");
    ASSERT_FALSE(vc().homeLayout().listOfFilesInDocsDir.empty());
    EXPECT_EQ(vc().homeLayout().listOfFilesInDocsDir.front(), "bl_001");
    EXPECT_TRUE(driver().savePng((screenshotDir() / "app_home_after_camera.png").string(), 1.0));
}

// The slot blocks of a camera visit are made resident once, when the camera
// starts, and every run of the visit converts its frames into them: counted
// at the pool, two runs after the start make no block; the preview, fed from
// the same frames, never keeps the camera from having a buffer for the next one.
TEST_F(CameraFlowTest, TheLeftSwipeLeavesTheCameraForItsNewestSetInThePlayerWithTheTorchOut) {
    platform::UserDefaults::standard().setBool("proCaptureEn", true);  // single-tap shutter
    launchIntoHome();
    enterAndWarmUp();
    ASSERT_TRUE(vc().playerHandOver());
    ui::ViewPtr button = startButton();
    ASSERT_TRUE(button);
    const std::int64_t before = runner().runsWritten();
    driver().tap(*button);
    ASSERT_TRUE(framesUntil([&] { return !run().enableVizodCapture; }, run().maxVizodCaptureLimit + 20));
    ASSERT_TRUE(runner().waitForRunsWritten(before, 120.0)) << "the worker did not finish the run";
    loop().runPending();
    ASSERT_TRUE(framesUntil([&] { return !run().primeThePump && startButton(); }, 400));
    auto device = engine().device();
    ASSERT_TRUE(device && device->lockForConfiguration());
    ASSERT_TRUE(device->setTorchModeOnWithLevel(1.0f));
    device->unlockForConfiguration();
    ASSERT_EQ(device->torchMode(), av::TorchMode::On);

    driver().swipe(*vc().containerView2(), ui::SwipeLeft);
    ASSERT_TRUE(runUntil([&] { return vc().playerHandOver()->displayVC() != nullptr; }, 20))
        << "the player did not open";
    EXPECT_EQ(vc().playerHandOver()->displayVC()->nameOfSubDir, "bl_001");
    EXPECT_FALSE(run().inTheCamera);
    EXPECT_FALSE(engine().session());
    EXPECT_EQ(device->torchMode(), av::TorchMode::Off);
    EXPECT_EQ(vc().blAction(), 1);
    EXPECT_FALSE(camera().cameraScreenFlags().vizodCameraUserInterfaceIsPresented);
}

TEST_F(CameraFlowTest, RunsOfAVisitReuseTheSlotBlocksMadeAtTheCameraStart) {
    platform::UserDefaults::standard().setBool("proCaptureEn", true);  // single-tap shutter
    launchIntoHome();
    enterAndWarmUp();
    platform::dispatch::drainGlobalQueue();  // the pre-conditioning runs beside the session's start
    const vd::SlotPool& pool = engine().slotPool();
    const auto need = engine().slotPoolNeed();
    ASSERT_GT(need.first, 0u);
    ASSERT_GT(need.second, 2u);
    EXPECT_EQ(pool.blockBytes(), need.first);
    EXPECT_GE(pool.capacity(), need.second);
    EXPECT_GE(pool.primedBlocks(), 1);
    const std::int64_t allocationsAtStart = pool.allocations();
    const std::int64_t primedAtStart = pool.primedBlocks();
    const std::int64_t reusesAtStart = pool.reuses();
    std::shared_ptr<av::VideoDataOutput> out;
    for (auto& o : engine().session()->outputs())
        if (auto v = std::dynamic_pointer_cast<av::VideoDataOutput>(o)) out = v;
    ASSERT_TRUE(out);
    std::int32_t photos = 0, lastLimit = 0;
    for (int runNo = 1; runNo <= 2; ++runNo) {
        SCOPED_TRACE("run " + std::to_string(runNo));
        ASSERT_TRUE(framesUntil([&] { return !run().primeThePump && startButton(); }, 400));
        driver().advance(0.05);  // the preview shows the newest frame meanwhile
        EXPECT_GE(previewGreenMean(camera()), 0.0);
        const std::int64_t before = runner().runsWritten();
        driver().tap(*startButton());
        ASSERT_TRUE(run().enableVizodCapture);
        lastLimit = run().maxVizodCaptureLimit;
        photos += lastLimit;
        ASSERT_TRUE(framesUntil(
            [&] {
                driver().advance(1.0 / 60);  // a display refresh between frames: the preview samples
                return !run().enableVizodCapture;
            },
            run().maxVizodCaptureLimit + 20));
        ASSERT_TRUE(runner().waitForRunsWritten(before, 120.0));
        loop().runPending();
        ASSERT_TRUE(runUntil([&] { return run().primeThePump; }, 20));
    }
    EXPECT_EQ(pool.allocations(), allocationsAtStart) << "a run made slot memory of its own";
    EXPECT_EQ(pool.primedBlocks(), primedAtStart);
    EXPECT_GE(pool.reuses() - reusesAtStart, photos);
    EXPECT_EQ(out->statistics().noBuffer, 0) << "the camera ran out of frame buffers";
    EXPECT_EQ(vd::getPhotosOfSet(docs() / "Vududadoro" / "bl_002").size(),
              static_cast<std::size_t>(lastLimit));
    // Leaving the camera gives the blocks back.
    driver().swipe(*vc().containerView2(), ui::SwipeRight);
    ASSERT_TRUE(runUntil([&] { return vc().currentViewIndex() == vd::ViewIndex::home; }, 20));
    EXPECT_EQ(pool.capacity(), 0u);
    EXPECT_EQ(pool.freeBytes(), 0);
}

TEST_F(CameraFlowTest, LeavingWaitsAtMostOneSecondForAPreviewFrameBeingScaled) {
    launchIntoHome();
    enterAndWarmUp();
    // The frame queue is scaling a live-preview frame and does not finish it.
    engine().state().run.divideResBy4InProgress.store(true);
    const double t0 = platform::dispatch::mainNow();
    vc().cameraSwipeRight();
    loop().runPending();
    const double waited = platform::dispatch::mainNow() - t0;
    EXPECT_NEAR(waited, vd::CaptureRunner::kPreviewScalingChecks * vd::CaptureRunner::kPreviewScalingCheckSeconds,
                1e-6);
    EXPECT_FALSE(run().inTheCamera);
    engine().state().run.divideResBy4InProgress.store(false);
    ASSERT_TRUE(runUntil([&] { return vc().currentViewIndex() == vd::ViewIndex::home; }, 20));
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
    preview->waitForWorker();
    const ui::Image shown = preview->shownImage();
    ASSERT_FALSE(shown.isNull());
    EXPECT_GT(shown.pixelHeight(), shown.pixelWidth());
    EXPECT_TRUE(driver().savePng((screenshotDir() / "app_camera_portrait_preview.png").string(), 1.0));

    const std::int64_t before = runner().runsWritten();
    driver().tap(*startButton());
    ASSERT_TRUE(framesUntil([&] { return !run().enableVizodCapture; }, run().maxVizodCaptureLimit + 20));
    ASSERT_TRUE(runner().waitForRunsWritten(before, 120.0));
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
    const std::int64_t before = runner().runsWritten();
    ASSERT_TRUE(framesUntil([&] { return !run().enableVizodCapture; }, run().maxVizodCaptureLimit + 20));
    ASSERT_TRUE(runner().waitForRunsWritten(before, 120.0));
    loop().runPending();
    EXPECT_TRUE(fs::is_directory(docs() / "Vududadoro" / "bl_001"));
}

// The volume hold's countdown bar shows the run's own count: one rule, one counter.
TEST_F(CameraFlowTest, VolumeHoldFillsTheCountdownBarFromTheRunAndASecondPressEndsIt) {
    platform::UserDefaults::standard().setBool("remoteCameraShutterEn", true);
    platform::UserDefaults::standard().setBool("proCaptureEn", false);  // hold to capture
    av::AudioSession::shared().setOutputVolume(0.5f);
    launchIntoHome();
    enterAndWarmUp(false);
    driver().volume(+1);
    ASSERT_TRUE(framesUntil([&] { return run().enableVizodCapture; }, 5)) << "the press began no hold";
    ASSERT_TRUE(framesUntil([&] { return run().longPressCaptureCntr >= 10; }, 40));
    driver().advance(0.05);  // the display refresh
    {
        const vd::CameraScreenState& cs = camera().screen().state();
        ASSERT_TRUE(cs.topShotCountdownPV && cs.topShotCountdownPV->superview());
        const float shown = cs.topShotCountdownPV->progress();
        EXPECT_FLOAT_EQ(shown, run().topShotCountdownProgress);
        // One step per frame of the hold, out of 300.
        EXPECT_NEAR(shown * 300.0f, float(run().longPressCaptureCntr), 2.0f);
        // A rotation's re-layout builds the bar again at the same figure.
        camera().updateCameraToSizePostRotate(window().bounds().size);
        loop().runPending();
        ASSERT_TRUE(cs.topShotCountdownPV);
        EXPECT_FLOAT_EQ(cs.topShotCountdownPV->progress(), shown);
        EXPECT_TRUE(driver().savePng((screenshotDir() / "app_camera_volume_hold.png").string(), 1.0));
    }
    const std::int64_t before = runner().runsWritten();
    driver().volume(-1);
    ASSERT_TRUE(framesUntil([&] { return !run().enableVizodCapture; }, 40)) << "the second press did not end it";
    ASSERT_TRUE(runner().waitForRunsWritten(before, 120.0));
    loop().runPending();
    EXPECT_TRUE(fs::is_directory(docs() / "Vududadoro" / "bl_001"));
    // The re-armed camera shows the bar again from 0.
    ASSERT_TRUE(framesUntil([&] { return !run().primeThePump; }, 400));
    driver().advance(0.05);
    const vd::CameraScreenState& cs = camera().screen().state();
    ASSERT_TRUE(cs.topShotCountdownPV && cs.topShotCountdownPV->superview());
    EXPECT_FLOAT_EQ(cs.topShotCountdownPV->progress(), 0.0f);
}

// A small-memory phone watches its frames once per warm-up: the engine's
// monitor raises the stall, the camera screen shows its one dialog.
TEST_F(CameraFlowTest, FramesThatStopForHalfASecondRaiseTheStallDialogThatLeavesTheCamera) {
    launchIntoHome();
    enterAndWarmUp();
    ASSERT_TRUE(run().frameStallMonitorActive);
    ASSERT_TRUE(camera().screen().state().appleBugMonIndicatorView);
    driver().advance(0.3);
    EXPECT_EQ(camera().screen().state().theAppleCameraFrameworkBugAC, nullptr);
    driver().advance(0.3);  // no frame for 0.6 s
    auto ac = camera().screen().state().theAppleCameraFrameworkBugAC;
    ASSERT_TRUE(ac) << "no stall dialog";
    EXPECT_EQ(window().topPresentedViewController(), ac);
    EXPECT_FALSE(run().frameStallMonitorActive);
    EXPECT_NE(ac->message().find(platform::str::format("Cycles till Fault: %0d\n", run().frameStallMonitorCycles)),
              std::string::npos);
    driver().advance(1.0);
    EXPECT_EQ(camera().screen().state().theAppleCameraFrameworkBugAC, ac);  // one dialog, not another
    EXPECT_TRUE(driver().savePng((screenshotDir() / "app_camera_stall.png").string(), 1.0));
    ASSERT_TRUE(driver().tap("Exit the Camera"));
    ASSERT_TRUE(runUntil([&] { return vc().currentViewIndex() == vd::ViewIndex::home; }, 20));
    EXPECT_FALSE(run().inTheCamera);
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
    EXPECT_TRUE(runUntil([&] { return vc().currentViewIndex() == vd::ViewIndex::home; }, 20));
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
    ASSERT_TRUE(runUntil([&] { return vc().currentViewIndex() == vd::ViewIndex::home; }, 20))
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
    EXPECT_FALSE(vc().supportsHEIC());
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
    camera().screen().state().choices.cameraColorMode = 1;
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
        ASSERT_TRUE(sessionRunsWithin(20));
    }
};

// Limit 30 turns the intelligent start-up on: the launch's first camera entry
// shoots exactly one run by itself; after it only a tap makes a run.
TEST_F(CameraFullDialogFlowTest, LimitThirtyShootsTheStartUpsOneRunAndThenOnlyATapWritesOne) {
    platform::UserDefaults::standard().setBool("proCaptureEn", true);
    launchIntoHome();
    const std::int64_t first = runner().runsWritten();
    proceedWithLimit30();
    int runs = 0;
    bool was = false;
    // Well past several warm-ups and runs of 30 photos.
    framesUntil(
        [&] {
            const bool now = run().enableVizodCapture;
            if (now && !was) ++runs;
            was = now;
            return false;
        },
        400);
    EXPECT_EQ(runs, 1) << "the start-up shot no run, or more than one";
    ASSERT_TRUE(runner().waitForRunsWritten(first, 120.0));
    loop().runPending();
    EXPECT_TRUE(fs::is_directory(docs() / "Vududadoro" / "bl_001"));
    EXPECT_FALSE(fs::exists(docs() / "Vududadoro" / "bl_002"));
    ASSERT_TRUE(framesUntil([&] { return !run().primeThePump && startButton(); }, 400));

    const std::int64_t before = runner().runsWritten();
    driver().tap(*startButton());
    ASSERT_TRUE(run().enableVizodCapture);
    ASSERT_TRUE(framesUntil([&] { return !run().enableVizodCapture; }, run().maxVizodCaptureLimit + 20));
    ASSERT_TRUE(runner().waitForRunsWritten(before, 120.0));
    loop().runPending();
    EXPECT_TRUE(fs::is_directory(docs() / "Vududadoro" / "bl_002"));
    // The camera warms up again and waits for the next shutter.
    bool armed = false;
    framesUntil(
        [&] {
            armed = armed || run().enableVizodCapture;
            return false;
        },
        300);
    EXPECT_FALSE(armed);
    loop().runPending();
    EXPECT_FALSE(fs::exists(docs() / "Vududadoro" / "bl_003"));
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
    // The camera settings dialog's Proceed, to a warmed-up camera.
    void proceedAndWarmUp() {
        vc().vizodCameraButtonAction();
        loop().runPending();
        ASSERT_TRUE(driver().tap("Proceed"));
        loop().runPending();
        ASSERT_TRUE(sessionRunsWithin(20));
        ASSERT_TRUE(framesUntil([&] { return !run().primeThePump && startButton(); }, 400));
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
    ASSERT_TRUE(sessionRunsWithin(20));
    EXPECT_EQ(camera().screen().state().heightOfLensSlider, 0.0);
    ASSERT_TRUE(framesUntil([&] { return !run().primeThePump && startButton(); }, 400));
    const auto& s = camera().screen().state();
    EXPECT_DOUBLE_EQ(s.heightOfLensSlider, s.inHeight * 0.90625);  // portrait
    EXPECT_DOUBLE_EQ(s.inHeight, 812.0);
}

// A capture region of the last 15 photos: the photos up to the 15th fill the
// first bar in blue, the run's photos after it the region's own bar.
TEST_F(CameraFullScreenPhoneFlowTest, WithACaptureRegionThePhotosPastItsStartFillTheRegionsBar) {
    platform::UserDefaults::standard().setBool("proCaptureEn", true);
    launchIntoHome();
    proceedAndWarmUp();
    vd::CameraVisitChoices visit;
    visit.cameraCaptureRegion = 1;  // chosen on the camera screen for this visit
    vc().setCameraVisitChoices(visit);
    ASSERT_GT(run().maxVizodCaptureLimit, 15);
    ui::ViewPtr button = startButton();
    ASSERT_TRUE(button);
    driver().tap(*button);
    ASSERT_TRUE(run().enableVizodCapture);
    const std::int32_t limit = run().maxVizodCaptureLimit;
    const vd::CameraScreenState& cs = camera().screen().state();
    ASSERT_TRUE(framesUntil([&] { return run().captureCntr >= 18; }, 60));
    camera().screen().presentRunState();
    ASSERT_TRUE(cs.cameraCaptureRegionPV && cs.captureOpsPV);
    EXPECT_TRUE(cs.cameraCaptureRegionPV->superview());
    EXPECT_FLOAT_EQ(cs.captureOpsPV->progress(), 15.0f / float(limit));
    EXPECT_FLOAT_EQ(cs.cameraCaptureRegionPV->progress(), float(run().captureCntr) / float(limit));
    EXPECT_EQ(cs.captureOpsPV->progressTintColor(), ui::Color::blue());
    EXPECT_EQ(cs.cameraCaptureRegionPV->progressTintColor(), vd::CustomColors::customColorAppIcon());
    EXPECT_TRUE(driver().savePng((screenshotDir() / "app_camera_capture_region.png").string(), 1.0));
    const std::int64_t before = runner().runsWritten();
    ASSERT_TRUE(framesUntil([&] { return !run().enableVizodCapture; }, limit + 20));
    ASSERT_TRUE(runner().waitForRunsWritten(before, 120.0));
}

// Top shot: the window before the shutter shows its frames and the cycle time
// ("5:  33.3 ms") in a status box 50 points below the lens slider's row.
TEST_F(CameraFullScreenPhoneFlowTest, TheTopShotWindowShowsItsFramesAndCycleTimeByTheLensSliderRow) {
    platform::UserDefaults::standard().setBool("proCaptureEn", true);
    launchIntoHome();
    // The top-shot mode has no control of its own on the camera screen yet.
    vd::CaptureState& state = engine().state();
    state.choices.topShotEn.store(true);
    state.choices.maxNumOfTopShotPhotos.store(11);
    proceedAndWarmUp();
    engine().session()->deliverFramesForTesting(3);
    loop().runPending();
    driver().advance(0.05);
    const vd::CameraScreenState& cs = camera().screen().state();
    ASSERT_TRUE(run().photosStatusTopShot);
    ASSERT_TRUE(cs.vizodPhotosStatusView && cs.vizodPhotosStatusView->superview());
    const std::string text = cs.vizodPhotosStatusLabel->text();
    int frames = 0;
    double ms = 0;
    ASSERT_EQ(std::sscanf(text.c_str(), "%d:  %lf ms", &frames, &ms), 2) << text;
    EXPECT_EQ(frames, 5);
    EXPECT_NEAR(ms, 33.3, 1.0);
    EXPECT_EQ(run().runCounter, vd::RunCounter::topShotWindow);
    EXPECT_EQ(run().runCounterPhotos, frames);
    EXPECT_DOUBLE_EQ(cs.vizodPhotosStatusView->center().x, cs.inWidth / 2);
    EXPECT_DOUBLE_EQ(cs.vizodPhotosStatusView->center().y, cs.heightOfLensSlider + 50);  // portrait
    EXPECT_TRUE(driver().savePng((screenshotDir() / "app_camera_top_shot.png").string(), 1.0));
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
    ASSERT_TRUE(sessionRunsWithin(20));
    ASSERT_TRUE(framesUntil([&] { return !run().primeThePump && startButton(); }, 400));
    driver().advance(0.1);  // the preview shows a frame
    camera().screen().state().capturePreviewLayer->waitForWorker();
    EXPECT_FALSE(camera().screen().state().cameraStartingLabel);

    // The camera screen's home button leaves the camera.
    auto home = camera().screen().state().cameraHomeButton;
    ASSERT_TRUE(home && home->superview());
    driver().tap(*home);
    ASSERT_TRUE(runUntil(
        [&] { return vc().currentViewIndex() == vd::ViewIndex::home && swipeCount() == 1; }, 20));
    EXPECT_FALSE(run().inTheCamera);
    EXPECT_FALSE(engine().session());
    EXPECT_FALSE(startButton());
    EXPECT_FALSE(fs::exists(docs() / "Vududadoro" / "bl_001"));  // no run, no set
}

// ---------------------------------------------------------------- back-to-back series, writing, abort

// The photo writing's file operations with a disk that fills up after
// `room` photos and a write that can be held back until the test lets it go.
struct TestPhotoFiles : vd::PhotoFiles {
    int room = 1000;
    int holdAt = 0;  // the write (1-based) that waits for release(); 0: none
    int writeDurably(const fs::path& path, const std::uint8_t* data, std::size_t size) override {
        std::unique_lock lock(mu);
        const int n = ++writes;
        if (n == holdAt) {
            held = true;
            cv.notify_all();
            cv.wait(lock, [&] { return released; });
        }
        if (n > room) return ENOSPC;
        lock.unlock();
        return vd::PhotoFiles::writeDurably(path, data, size);
    }
    bool isHeld() {
        std::lock_guard lock(mu);
        return held;
    }
    void release() {
        std::lock_guard lock(mu);
        released = true;
        cv.notify_all();
    }
    std::mutex mu;
    std::condition_variable cv;
    int writes = 0;
    bool held = false, released = false;
};

class CameraRunFlowTest : public CameraFlowTest {
  protected:
    ~CameraRunFlowTest() override {
        files.release();
        if (vc().camera()) runner().setPhotoFiles(nullptr);
    }
    // The start button's run, captured up to its last photo, whose frame is
    // handed over without waiting (the worker may be held back).
    void captureARun() {
        ui::ViewPtr button = startButton();
        ASSERT_TRUE(button);
        driver().tap(*button);
        ASSERT_TRUE(run().enableVizodCapture);
        limit = run().maxVizodCaptureLimit;
        ASSERT_GT(limit, 5);
        ASSERT_TRUE(framesUntil([&] { return run().captureCntr >= limit - 1; }, limit + 20));
        engine().session()->deliverFramesForTesting(1, false);
    }
    // Back-to-back series of 2 runs with a 2 s delay and the torch: the first
    // run at the tap, then the warm-up whose end starts the follow-on run behind the delay.
    void reachTheDelayedFollowOnRun() {
        auto& d = platform::UserDefaults::standard();
        d.setBool("proCaptureEn", true);
        d.setInteger("cameraShutterCaptureDelay", 2);
        d.setBool("cameraDelayIndicatorEn", true);
        d.setInteger("numOfCameraBackToBackCaptureRuns", 2);
        launchIntoHome();
        enterAndWarmUp();
        ASSERT_TRUE(engine().device() && engine().device()->hasTorch());
        const std::int64_t before = runner().runsWritten();
        // The end of the first run's writing, as the screen left it.
        const int sub = engine().events().subscribe([&](const vd::CaptureEvent& e) {
            if (e.kind != vd::CaptureEventKind::runWritten) return;
            const vd::CameraScreenState& cs = camera().screen().state();
            firstRunEnd.barsOnScreen = cs.writeOpsView && cs.writeOpsView->superview();
            firstRunEnd.barsAtZero = cs.captureOpsPV && cs.postOpsPV && cs.writeOpsPV &&
                                     cs.captureOpsPV->progress() == 0 && cs.postOpsPV->progress() == 0 &&
                                     cs.writeOpsPV->progress() == 0;
        });
        captureARun();
        ASSERT_TRUE(runner().waitForRunsWritten(before, 120.0));
        ASSERT_TRUE(runUntil([&] { return run().primeThePump; }, 20));
        engine().events().unsubscribe(sub);
        ASSERT_TRUE(framesUntil([&] { return !run().primeThePump; }, 400));
        loop().runPending();
        ASSERT_FALSE(run().enableVizodCapture) << "the follow-on run was armed without its delay";
        ASSERT_EQ(engine().device()->torchMode(), av::TorchMode::On);
        EXPECT_FLOAT_EQ(engine().device()->torchLevel(), 0.1f);
    }
    TestPhotoFiles files;
    std::int32_t limit = 0;
    struct {
        bool barsOnScreen = false, barsAtZero = false;
    } firstRunEnd;
};

TEST_F(CameraRunFlowTest, FollowOnRunIsArmedWhenTheTorchDelayHasPassed) {
    reachTheDelayedFollowOnRun();
    // The series goes on: the end of the first run's writing set its bars back to 0 and kept them.
    EXPECT_TRUE(firstRunEnd.barsOnScreen);
    EXPECT_TRUE(firstRunEnd.barsAtZero);
    driver().advance(1.7);
    EXPECT_EQ(engine().device()->torchMode(), av::TorchMode::On);
    EXPECT_FALSE(run().enableVizodCapture);
    driver().advance(0.1);  // 0.25 s before the run
    EXPECT_EQ(engine().device()->torchMode(), av::TorchMode::Off);
    EXPECT_FALSE(run().enableVizodCapture);
    driver().advance(0.25);
    EXPECT_TRUE(run().enableVizodCapture) << "the delay did not arm the follow-on run";
}

TEST_F(CameraRunFlowTest, LeavingDuringTheDelayArmsNothingAndPutsTheTorchOut) {
    reachTheDelayedFollowOnRun();
    driver().advance(0.5);
    vc().cameraSwipeRight();  // what resign-active does
    ASSERT_TRUE(runUntil([&] { return vc().currentViewIndex() == vd::ViewIndex::home; }, 20));
    driver().advance(3.0);
    EXPECT_FALSE(run().enableVizodCapture);
    EXPECT_FALSE(run().inTheCamera);
    auto abort = camera().screen().state().vizodCameraAbortButton;
    EXPECT_FALSE(abort && abort->superview()) << "an abort button over the home screen";
    if (auto d = engine().device()) {
        EXPECT_EQ(d->torchMode(), av::TorchMode::Off);
    }
}

TEST_F(CameraRunFlowTest, AbortWhileTheRunIsWrittenKeepsThePhotosWrittenAndSaysHowMany) {
    platform::UserDefaults::standard().setBool("proCaptureEn", true);
    launchIntoHome();
    enterAndWarmUp();
    files.holdAt = 4;
    runner().setPhotoFiles(&files);
    const std::int64_t before = runner().runsWritten();
    captureARun();
    ASSERT_TRUE(runUntil([&] { return files.isHeld(); }, 60)) << "the worker did not write";
    // While the run is written: the counter counts its photos.
    driver().advance(0.05);
    {
        const vd::CameraScreenState& cs = camera().screen().state();
        ASSERT_TRUE(cs.vizodPhotosStatusView && cs.vizodPhotosStatusView->superview());
        EXPECT_GE(std::stoi(cs.vizodPhotosStatusLabel->text()), 1);
        ASSERT_TRUE(cs.writeOpsView && cs.writeOpsView->superview());
    }
    EXPECT_TRUE(driver().savePng((screenshotDir() / "app_camera_writing.png").string(), 1.0));
    auto abort = camera().screen().state().vizodCameraAbortButton;
    ASSERT_TRUE(abort && abort->superview());
    driver().tap(*abort);
    files.release();
    ASSERT_TRUE(runner().waitForRunsWritten(before, 120.0));
    loop().runPending();
    driver().advance(0.05);

    const auto photos = vd::getPhotosOfSet(docs() / "Vududadoro" / "bl_001");
    const auto kept = static_cast<std::int32_t>(photos.size());
    EXPECT_GE(kept, 4);  // the three written before the hold, and the one held
    EXPECT_LE(kept, limit);
    EXPECT_TRUE(run().runAborted);
    EXPECT_EQ(run().photosOnDisk, kept);
    EXPECT_EQ(run().photosNotWritten, 0);
    auto ac = camera().screen().state().runWriteFailureAC;
    ASSERT_TRUE(ac);
    EXPECT_EQ(ac->message(), vd::CameraScreen::runAbortedMessage(kept));
    EXPECT_TRUE(driver().savePng((screenshotDir() / "app_camera_run_stopped.png").string(), 1.0));

    // The set is there when the camera is left.
    vc().cameraSwipeRight();
    ASSERT_TRUE(runUntil([&] { return vc().currentViewIndex() == vd::ViewIndex::home; }, 20));
    loop().runPending();
    ASSERT_FALSE(vc().homeLayout().listOfFilesInDocsDir.empty());
    EXPECT_EQ(vc().homeLayout().listOfFilesInDocsDir.front(), "bl_001");
}

// The end of a run hands the set to the worker and the frame queue goes on:
// while the worker's writing is held, every camera frame is handled at once
// and feeds the preview, the shutter stays away, and it comes back only after
// the set is written. The run's end names the set it made.
TEST_F(CameraRunFlowTest, WhileTheSetIsWrittenFramesGoOnAndTheShutterComesBackAfterTheWriting) {
    platform::UserDefaults::standard().setBool("proCaptureEn", true);
    launchIntoHome();
    enterAndWarmUp();
    files.holdAt = 2;
    runner().setPhotoFiles(&files);
    std::vector<vd::CaptureEvent> ends;
    const int sub = engine().events().subscribe([&](const vd::CaptureEvent& e) {
        if (e.kind == vd::CaptureEventKind::runWritten) ends.push_back(e);
    });
    auto preview = camera().screen().state().capturePreviewLayer;
    ASSERT_TRUE(preview);
    const std::int64_t before = runner().runsWritten();
    captureARun();
    ASSERT_TRUE(runUntil([&] { return files.isHeld(); }, 60)) << "the worker did not write";
    // Bounded on the real clock: a frame queue held by the writing never gets there.
    auto within = [](double seconds, const std::function<bool()>& pred) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!pred() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return pred();
    };
    const auto& latest = camera().screen().latestFrame();
    const std::int64_t shownBefore = preview->framesShown();
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        const std::uint64_t seq = latest.sequence();
        engine().session()->deliverFramesForTesting(1, false);
        ASSERT_TRUE(within(20.0, [&] { return latest.sequence() > seq; }))
            << "the frame queue is held by the writing of the set";
        driver().advance(1.0 / 60);  // a display refresh: the preview takes the newest frame
        preview->waitForWorker();
    }
    driver().advance(1.0 / 60);
    EXPECT_GT(preview->framesShown(), shownBefore) << "the preview stood still while the set was written";
    EXPECT_TRUE(run().processCapturedPhotosIsActive);
    EXPECT_FALSE(startButton()) << "the shutter came back before the set was written";
    EXPECT_TRUE(ends.empty());

    files.release();
    ASSERT_TRUE(runner().waitForRunsWritten(before, 120.0));
    loop().runPending();
    ASSERT_TRUE(runUntil([&] { return run().primeThePump; }, 20)) << "the worker did not re-arm the camera";
    ASSERT_TRUE(framesUntil([&] { return !run().primeThePump && startButton(); }, 400));
    engine().events().unsubscribe(sub);
    const fs::path set = docs() / "Vududadoro" / "bl_001";
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].setDirectory, set);
    EXPECT_EQ(ends[0].setNumber, 1);
    EXPECT_EQ(static_cast<std::int32_t>(vd::getPhotosOfSet(set).size()), limit);
    EXPECT_EQ(camera().pathToVududadorOubDir(), std::optional<fs::path>(set));
}

TEST_F(CameraRunFlowTest, PhotosThatFindTheDiskFullTintTheWriteBarAndTheAlertCountsThem) {
    platform::UserDefaults::standard().setBool("proCaptureEn", true);
    launchIntoHome();
    enterAndWarmUp();
    files.room = 4;
    runner().setPhotoFiles(&files);
    const std::int64_t before = runner().runsWritten();
    captureARun();
    ASSERT_TRUE(runner().waitForRunsWritten(before, 120.0));
    loop().runPending();
    driver().advance(0.05);
    const vd::CameraScreenState& cs = camera().screen().state();
    EXPECT_EQ(run().photosOnDisk, 4);
    EXPECT_EQ(run().photosNotWritten, limit - 4);
    ASSERT_TRUE(cs.writeOpsPV);
    EXPECT_EQ(cs.writeOpsPV->progressTintColor(), vd::CustomColors::customColorDuVo());
    ASSERT_TRUE(cs.runWriteFailureAC);
    EXPECT_NE(run().writeFailure, vd::WriteFailure::none);
    EXPECT_EQ(cs.runWriteFailureAC->message(),
              vd::CameraScreen::runWriteFailureMessage(limit - 4, limit, run().writeFailure));
    EXPECT_TRUE(driver().savePng((screenshotDir() / "app_camera_write_failed.png").string(), 1.0));
    EXPECT_EQ(vd::getPhotosOfSet(docs() / "Vududadoro" / "bl_001").size(), 4u);
}

// While the run is written: every photo through the writing is counted, and
// from the first photo the full disk refused, the write bar shows the failure tint.
TEST_F(CameraRunFlowTest, WhileARunIsWrittenTheCounterCountsEachPhotoAndTheFailureTintShowsFromTheFirstLostPhoto) {
    platform::UserDefaults::standard().setBool("proCaptureEn", true);
    launchIntoHome();
    enterAndWarmUp();
    const std::int32_t runLimit = run().maxVizodCaptureLimit;
    ASSERT_GT(runLimit, 6);
    files.room = runLimit - 3;
    runner().setPhotoFiles(&files);
    const vd::CameraScreenState& cs = camera().screen().state();
    struct Seen {
        int events = 0;
        std::string counter;
        bool tinted = false, onScreen = false;
    } written, failed;
    bool pngSaved = false;
    const int sub = engine().events().subscribe([&](const vd::CaptureEvent& e) {
        if (e.kind != vd::CaptureEventKind::photoWritten && e.kind != vd::CaptureEventKind::photoFailed) return;
        camera().screen().presentRunState();  // what the next display refresh shows
        Seen& seen = e.kind == vd::CaptureEventKind::photoFailed ? failed : written;
        if (seen.events++ > 0) return;
        seen.counter = cs.vizodPhotosStatusLabel ? cs.vizodPhotosStatusLabel->text() : "";
        seen.onScreen = cs.writeOpsView && cs.writeOpsView->superview() && cs.vizodPhotosStatusView &&
                        cs.vizodPhotosStatusView->superview();
        seen.tinted = cs.writeOpsPV && cs.writeOpsPV->progressTintColor() == vd::CustomColors::customColorDuVo();
        if (e.kind == vd::CaptureEventKind::photoFailed && !pngSaved)
            pngSaved = driver().savePng((screenshotDir() / "app_camera_writing_disk_full.png").string(), 1.0);
    });
    const std::int64_t before = runner().runsWritten();
    captureARun();
    ASSERT_TRUE(runner().waitForRunsWritten(before, 120.0));
    loop().runPending();
    driver().advance(0.05);
    engine().events().unsubscribe(sub);
    ASSERT_GE(written.events, 1);
    ASSERT_GE(failed.events, 1);
    EXPECT_TRUE(written.onScreen && failed.onScreen) << "the bars or the counter were not shown while writing";
    EXPECT_GE(std::atoi(written.counter.c_str()), 1) << written.counter;
    EXPECT_GE(std::atoi(failed.counter.c_str()), files.room + 1) << "the counter did not reach the first lost photo";
    EXPECT_TRUE(failed.tinted) << "no failure tint once photos were lost";
    EXPECT_TRUE(pngSaved);
    EXPECT_EQ(run().photosNotWritten, limit - files.room);
    // A Display P3 JPEG run gets the colour profile after its encoding: the encoding bar turns purple.
    ASSERT_EQ(engine().state().choices.cameraColorMode.load(), 1);
    ASSERT_TRUE(cs.postOpsPV);
    EXPECT_EQ(cs.postOpsPV->progressTintColor(), ui::Color::purple());
}

TEST_F(CameraRunFlowTest, WatermarkButtonIsThereAtCameraStartAndARotationRefillsThePhotosPerSetBox) {
    platform::UserDefaults::standard().setBool("proCaptureEn", true);
    launchIntoHome();
    // The user's watermark image.
    const fs::path wm = docs() / "Misc" / "Watermarks";
    fs::create_directories(wm);
    {
        ui::Image img = ui::Image::filled(ui::Size(8, 8), ui::Color::red());
        ASSERT_TRUE(img.savePng(wm / "custom.png"));
    }
    enterAndWarmUp();
    auto cw = camera().screen().state().customWatermarkButton;
    ASSERT_TRUE(cw && cw->superview()) << "no CW button at camera start";
    EXPECT_EQ(cw->currentTitle(), "CW");

    auto box = camera().screen().state().numOfPhotosIndicatorLabel;
    ASSERT_TRUE(box);
    driver().advance(0.05);
    const std::string figure = box->text();
    ASSERT_FALSE(figure.empty());
    camera().updateCameraToSizePostRotate(window().bounds().size);
    loop().runPending();
    auto rebuilt = camera().screen().state().numOfPhotosIndicatorLabel;
    ASSERT_TRUE(rebuilt && rebuilt != box && rebuilt->superview());
    EXPECT_EQ(rebuilt->text(), figure) << "the photos-per-set box is empty after the rotation";
}

TEST_F(CameraRunFlowTest, HomeButtonRestartsTheIdleFailSafeClock) {
    platform::UserDefaults::standard().setBool("proCaptureEn", true);
    platform::UserDefaults::standard().setFloat("cameraFailSafeThreshold", 600.0f);
    launchIntoHome();
    enterAndWarmUp();
    engine().session()->deliverFramesForTesting(30);  // a second of the idle camera
    loop().runPending();
    const double before = engine().state().counters.cameraFailSafeBegin.load();
    ASSERT_FALSE(std::isnan(before));
    auto home = camera().screen().state().cameraHomeButton;
    ASSERT_TRUE(home && home->superview());
    driver().tap(*home);
    EXPECT_GT(engine().state().counters.cameraFailSafeBegin.load(), before);
}

}  // namespace
}  // namespace vdtest
