// The controller with its own camera and the photo output switched on
// ("avCapturePhotoOutputEn"): the camera button opens the "Alt. Camera"
// dialog, whose Proceed starts a RAW DNG camera; the warm-up's passes make the
// camera ready, and a tap on the start button makes a run of RAW photos that
// the worker writes into Documents/RAW/bl_NNN. A Port camera (started the way
// the multi-view link starts it) hands its photos with their matte and
// disparity to the frame handler, and in HEIC the worker writes them into
// the photos' files as auxiliary images. The main loop and the media clock are
// virtual; the photo output's callbacks and the worker are waited for with a
// bound.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "AppTestSupport.h"
#include "camera/Camera.h"
#include "camera/photo/AltCameraDialog.h"
#include "camera/photo/PhotoOutputPath.h"
#include "capture/CaptureEngine.h"
#include "capture/CaptureRunner.h"
#include "platform/av/CaptureDevice.h"
#include "platform/av/MediaClock.h"
#include "platform/av/PhotoOutput.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/imageio/AuxiliaryImages.h"
#include "platform/imageio/Dng.h"
#include "platform/imageio/Properties.h"
#include "platform/ui/Controls.h"

namespace vdtest {
namespace {
namespace fs = std::filesystem;
namespace ui = platform::ui;
namespace av = platform::av;

class PhotoOutputFlowTest : public AppTest {
  protected:
    void useDevice(const char* platformString) {
        auto p = platform::Device::loadProfile(platformString);
        ASSERT_TRUE(p.has_value());
        platform::Device::setCurrent(*p);
        av::setCameraCatalogueOverride(std::nullopt);
        av::resetDevicesForTesting();
    }
    PhotoOutputFlowTest() {
        useDevice("iPhone16,1");
        av::MediaClock::useVirtualClock(1000.0);
        av::setSimulatedAuthorization(av::AuthorizationStatus::Authorized);
        platform::UserDefaults::standard().setBool("avCapturePhotoOutputEn", true);
        platform::UserDefaults::standard().setBool("proCaptureEn", true);  // single-tap shutter
    }
    ~PhotoOutputFlowTest() override {
        app.reset();
        host.reset();
        platform::dispatch::drainGlobalQueue();
        av::MediaClock::useRealClock();
    }
    void launchIntoHome() {
        launchInWindowWithOwnCamera();
        ASSERT_TRUE(vc().camera());
        ASSERT_TRUE(vc().cameraUseIsAuthorized());
    }
    vd::Camera& camera() { return *vc().camera(); }
    vd::CaptureEngine& engine() { return camera().engine(); }
    vd::CaptureRunner& runner() { return camera().run(); }
    vd::PhotoOutputPath& path() { return *camera().photoPath(); }
    vd::CaptureRunState run() { return engine().runState(); }
    ui::UiDriver driver() { return ui::UiDriver(window()); }

    // The warm-up's passes, 25 ms apart on both clocks, until `pred` holds.
    bool passesUntil(const std::function<bool()>& pred, int maxSteps) {
        for (int i = 0; i < maxSteps; ++i) {
            if (pred()) return true;
            av::MediaClock::advance(0.025);
            loop().advance(0.025);
            if (camera().photoPath()) path().drainCaptureQueue();
            loop().runPending();
        }
        return pred();
    }
    void startedAndReady() {
        ASSERT_TRUE(run().inTheCamera);
        ASSERT_TRUE(runUntil(
            [&] {
                auto s = engine().session();
                return s && s->isRunning();
            },
            20));
        ASSERT_TRUE(passesUntil([&] { return path().ptpAltCameraPrepCntr() >= 1; }, 20)) << "no kick-off";
        // The warm-up feeds zeros of the capture size.
        if (auto b = path().warmUpBuffer()) {
            EXPECT_EQ(b->width(), engine().state().device.imageCaptureWidth.load());
            EXPECT_EQ(b->height(), engine().state().device.imageCaptureHeight.load());
            const std::uint8_t* p = b->baseAddress();
            EXPECT_EQ(std::count(p, p + b->bytesPerRow() * 4, 0), static_cast<long>(b->bytesPerRow() * 4));
        } else {
            ADD_FAILURE() << "no warm-up buffer";
        }
        ASSERT_TRUE(passesUntil([&] { return !run().primeThePump && AppTest::startButton(camera()); }, 150))
            << "the warm-up did not end with the start button";
    }
    void openAltCameraAndProceed() {
        vc().vizodCameraButtonAction();  // the toolbar's camera button
        loop().runPending();
        ASSERT_TRUE(camera().cameraScreenFlags().rawCameraSettingsDialogIsActive);
        ASSERT_TRUE(driver().tap("Proceed"));
        loop().runPending();
    }
    // `n` more frames of the session's camera: how many reached the camera screen's preview (the
    // photo output gives it none, the session feeds it).
    std::uint64_t previewFramesOf(int n) {
        const std::uint64_t before = camera().screen().latestFrame().sequence();
        engine().session()->deliverFramesForTesting(n);
        return camera().screen().latestFrame().sequence() - before;
    }
    // Taps the start button and waits for the run to be written (or dropped) and re-armed.
    void tapAndWaitForTheRearm(const std::function<void()>& whileRunning = {}) {
        auto button = AppTest::startButton(camera());
        ASSERT_TRUE(button);
        driver().tap(*button);
        ASSERT_TRUE(run().enableVizodCapture);
        if (whileRunning) whileRunning();
        ASSERT_TRUE(runUntil([&] { return !run().enableVizodCapture && run().primeThePump; }, 120))
            << "the run did not end and re-arm";
        ASSERT_TRUE(runUntil([&] { return path().kickoffTimerArmed() || path().ptpAltCameraPrepCntr() > 0; }, 20));
    }
    static std::string runTool(const std::string& cmd) {
        std::string out;
        if (FILE* p = popen((cmd + " 2>&1").c_str(), "r")) {
            char buf[512];
            while (fgets(buf, sizeof buf, p)) out += buf;
            pclose(p);
        }
        return out;
    }
};

TEST_F(PhotoOutputFlowTest, AltCameraRowsSitOnTheirLinesWith60PointItems) {
    struct Case {
        const char* device;
        bool landscape;
        bool rawEnabled;
        const char* png;
    } cases[] = {{"iPhone16,1", false, true, "alt_camera_iphone16_1.png"},
                 {"iPhone15,4", false, false, "alt_camera_iphone15_4.png"},
                 {"iPhone16,1", true, true, "alt_camera_landscape.png"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.png);
        app.reset();
        host.reset();
        useDevice(c.device);
        launchIntoHome();
        if (c.landscape) {
            const auto& prof = platform::Device::current();
            window().transitionToSize(ui::Size(prof.screenHeight, prof.screenWidth));
            loop().runPending();
        }
        vc().vizodCameraButtonAction();
        loop().runPending();
        vd::AltCameraDialog* d = camera().altCameraDialog();
        ASSERT_TRUE(d && d->rawCameraSettingsDialogIsActive());
        ASSERT_TRUE(d->rawCameraSettingsDialogFirstSubview());
        EXPECT_DOUBLE_EQ(d->rawCameraSettingsDialogFirstSubview()->bounds().width(), 270);
        const auto& cs = camera().screen().state();
        const std::pair<std::shared_ptr<ui::SegmentedControl>, double> rows[] = {
            {d->jpegHeicRawProRawSeg(), 100}, {d->plusJpegOrPlusHeicSeg(), 165},
            {cs.wideWide2xTeleFrontSeg, 230}, {d->rawCaptureLimitSeg(), 295}};
        for (const auto& [seg, y] : rows) {
            ASSERT_TRUE(seg);
            ASSERT_TRUE(seg->superview());
            EXPECT_DOUBLE_EQ(seg->center().y, y);
            EXPECT_DOUBLE_EQ(seg->center().x, 135);
            EXPECT_DOUBLE_EQ(seg->widthForSegment(0), 60);
        }
        EXPECT_EQ(d->jpegHeicRawProRawSeg()->selectedSegmentIndex(), 2);
        EXPECT_EQ(d->jpegHeicRawProRawSeg()->isEnabledForSegment(2), c.rawEnabled);
        EXPECT_FALSE(d->jpegHeicRawProRawSeg()->isEnabledForSegment(0));
        EXPECT_EQ(d->plusJpegOrPlusHeicSeg()->selectedSegmentIndex(), 0);
        EXPECT_EQ(cs.choices.portRawMultiExpSegMode, 2);
        EXPECT_EQ(cs.choices.jpegHeicRawProRawSegMode, 2);
        EXPECT_LE(d->rawCameraSettingsAC()->view()->frame().size.height, 390.0);
        EXPECT_TRUE(driver().savePng((screenshotDir() / c.png).string(), 1.0));
        // Limit "15" takes 15 photos and a threshold of 20; the next opening is back at "5".
        d->rawCaptureLimitSeg()->setSelectedSegmentIndex(2);
        d->rawCaptureLimitSegmentAction();
        EXPECT_EQ(cs.choices.userDefinedVizodCaptureLimit, 15);
        EXPECT_EQ(cs.choices.customPrimeThePumpThreshold, 20);
        ASSERT_TRUE(driver().tap("Dismiss"));
        loop().runPending();
        EXPECT_FALSE(d->rawCameraSettingsDialogIsActive());
        EXPECT_FALSE(run().inTheCamera);
        EXPECT_EQ(cs.choices.portRawMultiExpSegMode, 2);  // RAW stays the mode
        vc().vizodCameraButtonAction();
        loop().runPending();
        EXPECT_EQ(d->rawCaptureLimitSeg()->selectedSegmentIndex(), 0);
        EXPECT_EQ(cs.choices.userDefinedVizodCaptureLimit, 5);
        ASSERT_TRUE(driver().tap("Dismiss"));
        loop().runPending();
    }
}

// A size transition closes the open "Alt. Camera" dialog and opens it again,
// built for the new size; only the new one is shown.
TEST_F(PhotoOutputFlowTest, ARotationReopensTheAltCameraDialogForTheNewSize) {
    launchIntoHome();
    vc().vizodCameraButtonAction();
    loop().runPending();
    vd::AltCameraDialog* d = camera().altCameraDialog();
    ASSERT_TRUE(d && d->rawCameraSettingsDialogIsActive());
    const std::shared_ptr<ui::AlertController> before = d->rawCameraSettingsAC();
    ASSERT_TRUE(before && before->isPresented());

    const auto& prof = platform::Device::current();
    window().transitionToSize(ui::Size(prof.screenHeight, prof.screenWidth));
    loop().runPending();

    EXPECT_FALSE(before->isPresented());
    ASSERT_TRUE(d->rawCameraSettingsDialogIsActive());
    const auto after = d->rawCameraSettingsAC();
    ASSERT_TRUE(after && after != before);
    EXPECT_TRUE(after->isPresented());
    EXPECT_EQ(window().presentedViewControllers().size(), 1u);
    EXPECT_TRUE(driver().tap("Proceed"));
}

TEST_F(PhotoOutputFlowTest, RawRunOfFiveWritesFiveDngsIntoItsOwnRawSetAndRearms) {
    launchIntoHome();
    // A RAW set of an earlier run keeps its files: the new run takes a number of its own.
    fs::create_directories(docs() / "RAW" / "bl_001");
    writeFile(docs() / "RAW" / "bl_001" / "zlt_01_301.dng", "earlier");
    openAltCameraAndProceed();
    startedAndReady();
    // The warm-up fed zeros of the capture size.
    EXPECT_EQ(engine().session()->sessionPreset(), av::SessionPreset::Photo);
    auto out = path().photoOutput();
    ASSERT_TRUE(out);
    EXPECT_TRUE(out->isZeroShutterLagEnabled());
    EXPECT_EQ(run().maxVizodCaptureLimit, 5);
    // The camera's live picture, not the warm-up's zeros.
    EXPECT_EQ(previewFramesOf(3), 3u);
    driver().advance(0.1);
    EXPECT_NEAR(previewGreenMean(camera()), 0.5, 0.1);
    EXPECT_TRUE(driver().savePng((screenshotDir() / "app_photo_output_raw_preview.png").string(), 1.0));
    const std::int64_t requestsBefore = path().requestsSent();
    const std::int64_t before = runner().runsWritten();
    // The preview goes on while the chain of requests runs, and takes nothing from it.
    tapAndWaitForTheRearm([&] { EXPECT_EQ(previewFramesOf(10), 10u); });
    ASSERT_TRUE(runner().waitForRunsWritten(before, 120));
    EXPECT_EQ(path().requestsSent() - requestsBefore, 5);
    EXPECT_EQ(out->photosDelivered(), 5);
    EXPECT_EQ(readFile(docs() / "RAW" / "bl_001" / "zlt_01_301.dng"), std::optional<std::string>("earlier"));
    EXPECT_EQ(entries(docs() / "RAW" / "bl_001").size(), 1u);
    const fs::path dir = docs() / "RAW" / "bl_002";
    ASSERT_TRUE(fs::is_directory(dir));
    const std::set<std::string> expected = {"zlt_02_301.dng", "zlt_02_302.dng", "zlt_02_303.dng", "zlt_02_304.dng",
                                            "zlt_02_305.dng"};
    EXPECT_EQ(entries(dir), expected);
    // No photo of the set directory: a RAW run writes only its DNG files.
    EXPECT_FALSE(fs::exists(docs() / "Vududadoro" / "bl_002"));
    // Our renderer (LibRaw) develops them.
    auto renderer = platform::imageio::makeLibRawRenderer();
    auto img = renderer->renderHalfSize(dir / "zlt_02_303.dng");
    ASSERT_TRUE(img);
    EXPECT_EQ(img->width, 2016);
    EXPECT_EQ(img->height, 1512);
    // Independent readers, where installed.
    if (!runTool("command -v tiffinfo").empty()) {
        const std::string info = runTool("tiffinfo " + (dir / "zlt_02_301.dng").string());
        EXPECT_NE(info.find("Image Width: 4032 Image Length: 3024"), std::string::npos) << info;
    }
    if (!runTool("command -v exiftool").empty()) {
        const std::string info = runTool("exiftool -DNGVersion -s3 " + (dir / "zlt_02_305.dng").string());
        EXPECT_NE(info.find("1.4.0.0"), std::string::npos) << info;
        // The exposure the camera metered (1/60 s at ISO 100 in this scene) is the file's EXIF.
        const std::string exif =
            runTool("exiftool -s3 -ExifIFD:ExposureTime -ExifIFD:ISO " + (dir / "zlt_02_305.dng").string());
        EXPECT_EQ(exif, "1/60\n100\n") << exif;
    }
    // The RAW slots are empty again and the camera warms up for the next run.
    {
        std::lock_guard lock(engine().state().buffers.slotsMutex);
        for (const auto& d : engine().state().buffers.slots.rawDngData) EXPECT_FALSE(d);
    }
    ASSERT_TRUE(passesUntil([&] { return !run().primeThePump && AppTest::startButton(camera()); }, 150));
    EXPECT_EQ(previewFramesOf(2), 2u);
    driver().advance(0.1);  // the preview and the indicators at the display's refresh
    camera().screen().state().capturePreviewLayer->waitForWorker();
    EXPECT_FALSE(camera().screen().state().cameraStartingLabel) << "the preview never showed a frame";
    EXPECT_FALSE(camera().screen().state().cameraPrepPV2);
    EXPECT_TRUE(driver().savePng((screenshotDir() / "app_photo_output_raw_rearmed.png").string(), 1.0));
}

// The home screen after a RAW camera visit offers the RAW DNG manager, once.
TEST_F(PhotoOutputFlowTest, LeavingAfterARawRunOffersTheRawManagerOnce) {
    launchIntoHome();
    openAltCameraAndProceed();
    startedAndReady();
    const std::int64_t before = runner().runsWritten();
    tapAndWaitForTheRearm();
    ASSERT_TRUE(runner().waitForRunsWritten(before, 120));
    ASSERT_TRUE(fs::is_directory(docs() / "RAW" / "bl_001"));
    EXPECT_EQ(rec.managers->log.count("presentManageRawDngAC"), 0u);
    driver().swipe(*vc().containerView2(), ui::SwipeRight);
    ASSERT_TRUE(runUntil([&] { return vc().currentViewIndex() == vd::ViewIndex::home; }, 20));
    loop().runPending();
    EXPECT_EQ(rec.managers->log.count("presentManageRawDngAC"), 1u) << "no RAW manager after the RAW visit";
    EXPECT_EQ(rec.managers->log.count("presentManageRgbPhotosAC"), 0u);
    vc().updateUI(vd::UpdateUIMode::rebuild);
    loop().runPending();
    EXPECT_EQ(rec.managers->log.count("presentManageRawDngAC"), 1u);
}

TEST_F(PhotoOutputFlowTest, AnAbortedRawRunLeavesNoDirectoryAndRearms) {
    launchIntoHome();
    openAltCameraAndProceed();
    startedAndReady();
    tapAndWaitForTheRearm([&] {
        // The abort button while the chain runs.
        ASSERT_TRUE(runUntil([&] { return run().rawCaptureCntr >= 2; }, 60));
        runner().abortVizodCaptureRun();
    });
    platform::dispatch::drainGlobalQueue();
    EXPECT_FALSE(fs::exists(docs() / "RAW" / "bl_001"));
    EXPECT_FALSE(fs::exists(docs() / "RAW"));
    EXPECT_EQ(run().rawCaptureCntr, 0);
    ASSERT_TRUE(passesUntil([&] { return !run().primeThePump && AppTest::startButton(camera()); }, 150));
}

TEST_F(PhotoOutputFlowTest, AHeldRawRunKeepsItsLatestPhotosInOrder) {
    platform::UserDefaults::standard().setBool("proCaptureEn", false);  // hold to capture
    launchIntoHome();
    openAltCameraAndProceed();
    startedAndReady();
    auto out = path().photoOutput();
    ASSERT_TRUE(out);
    out->setPhotoSizeForTesting(av::Dimensions{64, 48});
    out->setKeepsDeliveredPhotosForTesting(5);
    const std::int64_t before = runner().runsWritten();
    runner().handleLongPress(vd::LongPressState::began);
    ASSERT_TRUE(run().enableVizodCapture);
    ASSERT_TRUE(runUntil([&] { return out->photosDelivered() >= 8; }, 60));
    runner().handleLongPress(vd::LongPressState::ended);
    ASSERT_TRUE(runner().waitForRunsWritten(before, 120));
    ASSERT_TRUE(runUntil([&] { return run().primeThePump; }, 60));
    const auto kept = out->keptPhotosForTesting();  // the last five delivered, oldest first
    ASSERT_EQ(kept.size(), 5u);
    ASSERT_GE(out->photosDelivered(), 8);
    const fs::path dir = docs() / "RAW" / "bl_001";
    ASSERT_EQ(entries(dir).size(), 5u);
    for (int k = 1; k <= 5; ++k) {
        SCOPED_TRACE(k);
        const auto bytes = platform::files::readAll(dir / platform::str::format("zlt_01_3%02d.dng", k));
        ASSERT_TRUE(bytes);
        ASSERT_TRUE(kept[static_cast<std::size_t>(k - 1)]->fileDataRepresentation());
        EXPECT_EQ(*bytes, *kept[static_cast<std::size_t>(k - 1)]->fileDataRepresentation());
    }
}

TEST_F(PhotoOutputFlowTest, ACameraWithoutRawSaysWhyItDidNotStartAndDismissGoesHome) {
    useDevice("iPhone11,2");
    launchIntoHome();
    openAltCameraAndProceed();
    ASSERT_TRUE(runUntil([&] { return camera().screen().state().cameraNotStartedAC != nullptr; }, 20));
    auto ac = camera().screen().state().cameraNotStartedAC;
    EXPECT_EQ(ac->attributedTitle().text, "\nCamera Not Started");
    EXPECT_NE(ac->attributedMessage().text.find("RAW"), std::string::npos);
    EXPECT_FALSE(engine().session());
    EXPECT_TRUE(driver().savePng((screenshotDir() / "app_camera_not_started.png").string(), 1.0));
    ASSERT_TRUE(driver().tap("Dismiss"));
    ASSERT_TRUE(runUntil([&] { return vc().currentViewIndex() == vd::ViewIndex::home; }, 20));
    EXPECT_FALSE(run().inTheCamera);
    EXPECT_TRUE(window().presentedViewControllers().empty());
}

// The Port camera starts the way the multi-view link starts it (its Proceed 10).
class PortFlowTest : public PhotoOutputFlowTest {
  protected:
    void startPort() {
        launchIntoHome();
        vd::CameraScreen& cs = camera().screen();
        cs.alignCameraSettingsWithInAppSettings();
        cs.executeCameraSettingsProceedAction(10);
        loop().runPending();
        startedAndReady();
    }
};

TEST_F(PortFlowTest, PortRunOnTheBackDualCameraHandsPhotosWithMatteAndDisparityToTheFrameHandler) {
    startPort();
    auto dev = engine().device();
    ASSERT_TRUE(dev);
    EXPECT_EQ(dev->deviceType(), av::DeviceType::Dual);
    // The warm-up's buffer was zeros of the capture size.
    EXPECT_EQ(engine().state().device.imageCaptureWidth.load(), 4032);
    const std::int32_t limit = run().maxVizodCaptureLimit;
    EXPECT_EQ(limit, 5);
    const std::int64_t before = runner().runsWritten();
    tapAndWaitForTheRearm();
    ASSERT_TRUE(runner().waitForRunsWritten(before, 120));
    const fs::path set = docs() / "Vududadoro" / "bl_001";
    std::set<std::string> expected;
    for (int i = 1; i <= limit; ++i) expected.insert(platform::str::format("zlt_01_2%02d.jpg", i));
    EXPECT_EQ(entries(set), expected);
    auto props = platform::imageio::copyProperties(set / "zlt_01_201.jpg");
    ASSERT_TRUE(props);
    EXPECT_EQ(props->pixelWidth * props->pixelHeight, 4032 * 3024);
    // The last photo's matte and disparity stay in entry 0.
    std::lock_guard lock(engine().state().buffers.slotsMutex);
    const auto& pem0 = engine().state().buffers.slots.pem[0];
    const auto& depth0 = engine().state().buffers.slots.depthData[0];
    ASSERT_TRUE(pem0);
    EXPECT_EQ(pem0->width, 2016);
    EXPECT_EQ(pem0->height, 1512);
    ASSERT_TRUE(depth0);
    EXPECT_EQ(depth0->width, 768);
    EXPECT_EQ(depth0->height, 576);
}

TEST_F(PortFlowTest, FailedAndMatteLessPhotosAtTheStartOfARun) {
    struct Case {
        const char* name;
        std::vector<av::PhotoScript> scripts;
        bool written;          // a set is written
        std::int64_t photos;   // photos the output delivered for the run
        bool failureAlert;
    };
    av::PhotoScript err, noPixels, bare;
    err.error = "sensor fault";
    noPixels.noPixels = true;
    bare.noMatte = bare.noDepth = true;
    const Case cases[] = {
        {"two failures, then good photos: asked for again", {err, noPixels}, true, 2 + 5, false},
        {"first photo without matte and depth, then good ones", {bare}, true, 5, false},
        {"first two photos without matte and depth: aborted with the second", {bare, bare}, false, 2, false},
        {"three failures at the start: as an abort, the failure shows", {err, noPixels, err}, false, 3, true},
    };
    startPort();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto out = path().photoOutput();
        ASSERT_TRUE(out);
        out->scriptNextPhotos(c.scripts);
        const std::int64_t delivered = out->photosDelivered();
        auto sets = [&] {
            return fs::exists(docs() / "Vududadoro") ? entries(docs() / "Vududadoro") : std::set<std::string>{};
        };
        const auto setsBefore = sets();
        tapAndWaitForTheRearm();
        platform::dispatch::drainGlobalQueue();
        loop().runPending();
        EXPECT_EQ(sets().size() > setsBefore.size(), c.written);
        EXPECT_EQ(out->photosDelivered() - delivered, c.photos);
        EXPECT_EQ(camera().screen().state().runWriteFailureAC != nullptr, c.failureAlert);
        ASSERT_TRUE(passesUntil([&] { return !run().primeThePump && AppTest::startButton(camera()); }, 150));
    }
}

// A Port run in HEIC, started with the choices the full camera settings dialog
// leaves (format "HEIC", and the front camera or the back one): every photo is
// written with its own auxiliary images, photo 1 with the matte and the
// disparity, photos 3, 5, 7 and 9 with the disparity alone.
TEST_F(PortFlowTest, PortHeicRunWritesTheMatteAndDisparityOfItsPhotosIntoTheirFiles) {
    namespace io = platform::imageio;
    struct Case {
        const char* name;
        bool front;
        av::DeviceType device;
        std::int32_t photos;
    } cases[] = {{"front TrueDepth camera", true, av::DeviceType::TrueDepth, 10},
                 {"back dual camera", false, av::DeviceType::Dual, 5}};
    const bool haveExiftool = !runTool("command -v exiftool").empty();
    const bool haveHeifInfo = !runTool("command -v heif-info").empty();
    int setNumber = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app.reset();
        host.reset();
        platform::dispatch::drainGlobalQueue();
        useDevice("iPhone16,1");
        launchIntoHome();
        vd::CameraScreen& cs = camera().screen();
        cs.alignCameraSettingsWithInAppSettings();
        auto& st = cs.state().choices;
        st.userEnablesHeicPhotoCapture = true;  // the format segment's "HEIC"
        st.captureLimitSegMode = 0;             // its limit segment's "10"
        st.userDefinedVizodCaptureLimit = 10;
        st.customPrimeThePumpThreshold = 15;
        if (c.front) {  // the camera segment's front item
            st.wideTeleNoneFrontCameraMode = 3;
            st.iPhoneXTrueDepthCameraEn = true;
        }
        cs.executeCameraSettingsProceedAction(10);
        loop().runPending();
        startedAndReady();
        auto dev = engine().device();
        ASSERT_TRUE(dev);
        EXPECT_EQ(dev->deviceType(), c.device);
        EXPECT_EQ(engine().state().device.imageCaptureWidth.load(), 4032);
        ASSERT_EQ(run().maxVizodCaptureLimit, c.photos);
        const std::int64_t before = runner().runsWritten();
        tapAndWaitForTheRearm([&] {
            // While the run is live, each stored slot holds its photo's matte and disparity.
            ASSERT_TRUE(runUntil([&] { return engine().state().counters.captureCntr.load() >= 2; }, 60));
            std::lock_guard lock(engine().state().buffers.slotsMutex);
            const auto& slots = engine().state().buffers.slots;
            // The counter moves on before its slot is stored: the slots below it are complete.
            const std::int32_t stored = engine().state().counters.captureCntr.load() - 1;
            if (stored < c.photos - 1) {
                for (std::size_t n = 1; n <= static_cast<std::size_t>(stored); ++n) {
                    EXPECT_TRUE(slots.pem[n]) << n;
                    EXPECT_TRUE(slots.depthData[n]) << n;
                }
            }
        });
        ASSERT_TRUE(runner().waitForRunsWritten(before, 120));
        platform::dispatch::drainGlobalQueue();
        ++setNumber;
        const fs::path set = docs() / "Vududadoro" / platform::str::format("bl_%03d", setNumber);
        std::set<std::string> expected;
        for (int n = 1; n <= c.photos; ++n)
            expected.insert(platform::str::format("zlt_%02d_1%02d.heic", setNumber, n));
        ASSERT_EQ(entries(set), expected);
        for (int n = 1; n <= c.photos; ++n) {
            SCOPED_TRACE(n);
            const fs::path file = set / platform::str::format("zlt_%02d_1%02d.heic", setNumber, n);
            const auto bytes = platform::files::readAll(file);
            ASSERT_TRUE(bytes);
            io::AuxiliaryReadOptions o;
            o.decodePixels = false;
            const auto aux = io::readAuxiliaryImages(bytes->data(), bytes->size(), o);
            const bool wantMatte = n == 1;
            const bool wantDisparity = n % 2 == 1 && n <= 9;
            std::vector<std::string> want;
            if (wantMatte) want.emplace_back(io::kPortraitEffectsMatteUrn);
            if (wantDisparity) want.emplace_back(io::kDisparityUrn);
            std::vector<std::string> got;
            for (const auto& a : aux) {
                got.push_back(a.type);
                if (a.type == io::kPortraitEffectsMatteUrn) {
                    EXPECT_EQ(a.width, 2016);
                    EXPECT_EQ(a.height, 1512);
                } else if (a.type == io::kDisparityUrn) {
                    EXPECT_EQ(a.width, 768);
                    EXPECT_EQ(a.height, 576);
                    EXPECT_TRUE(a.disparityMinimum && a.disparityMaximum);
                }
            }
            EXPECT_EQ(got, want);
            if (haveExiftool) {
                const std::string types =
                    runTool("exiftool -a -s3 -AuxiliaryImageType '" + file.string() + "'");
                EXPECT_EQ(types.find(io::kPortraitEffectsMatteUrn) != std::string::npos, wantMatte) << types;
                EXPECT_EQ(types.find(io::kDisparityUrn) != std::string::npos, wantDisparity) << types;
            }
            if (haveHeifInfo) {  // one top-level image: the photo
                const std::string info = runTool("heif-info '" + file.string() + "'");
                std::size_t images = 0;
                for (std::size_t at = 0; (at = info.find("\nimage: ", at)) != std::string::npos; ++at)
                    ++images;
                if (info.rfind("image: ", 0) == 0) ++images;
                EXPECT_EQ(images, 1u) << info;
            }
        }
    }
}

}  // namespace
}  // namespace vdtest
