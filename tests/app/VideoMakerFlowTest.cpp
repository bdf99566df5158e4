// The controller with its own camera and video maker: a run with the
// on-the-fly video setting leaves a video beside its set, thins the set,
// and a story handed to the video maker's entry becomes a video or says why
// it did not.
#include <chrono>
#include <functional>
#include <thread>

#include "../video/VideoProbe.h"
#include "AppTestSupport.h"
#include "capture/CaptureEngine.h"
#include "capture/CaptureRunner.h"
#include "app/ContainerCamera.h"
#include "app/ContainerVideoMaker.h"
#include "camera/screen/CameraScreen.h"
#include "platform/av/CaptureDevice.h"
#include "platform/av/MediaClock.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/imageio/Properties.h"
#include "platform/ui/UiDriver.h"
#include "store/SetLists.h"
#include "video/MovieColour.h"

namespace vdtest {
namespace {
namespace fs = std::filesystem;
namespace ui = platform::ui;
namespace av = platform::av;

class VideoMakerFlowTest : public AppTest {
  protected:
    VideoMakerFlowTest() {
        auto p = platform::Device::loadProfile("iPhone16,1");  // the default device
        EXPECT_TRUE(p.has_value());
        if (p) platform::Device::setCurrent(*p);
        av::setCameraCatalogueOverride(std::nullopt);
        av::MediaClock::useVirtualClock(1000.0);
        av::setSimulatedAuthorization(av::AuthorizationStatus::Authorized);
        auto& d = platform::UserDefaults::standard();
        d.setBool("proCaptureEn", true);  // single-tap shutter
        d.setInteger("captureLimitSegMode", 2);
        d.setInteger("onTheFlyVideoMakerSegMode", 2);  // "HEVC"
    }
    ~VideoMakerFlowTest() override {
        app.reset();
        host.reset();
        platform::dispatch::drainGlobalQueue();
        av::MediaClock::useRealClock();
    }
    vd::ContainerCamera& camera() { return *vc().camera(); }
    vd::CaptureEngine& engine() { return camera().engine(); }
    vd::CaptureRunner& runner() { return camera().run(); }
    vd::ContainerVideoMaker& video() { return *vc().videoMaker(); }
    ui::UiDriver driver() { return ui::UiDriver(window()); }

    bool framesUntil(const std::function<bool()>& pred, int maxFrames) {
        return AppTest::framesUntil(camera(), pred, maxFrames);
    }
    ui::ViewPtr startButton() { return AppTest::startButton(camera()); }
    // A run of the camera in Display P3 with the on-the-fly video setting.
    void shootOneRun() {
        launchInWindowWithOwnCamera(true);
        ASSERT_TRUE(vc().videoMaker());
        vc().vizodCameraButtonAction();  // the toolbar's camera button: the camera settings dialog
        loop().runPending();
        auto& st = camera().screen().state().settings;
        ASSERT_TRUE(driver().tap("30"));
        if (st.onTheFlyVideoMakerSegMode == 0) st.onTheFlyVideoMakerSegMode = 2;  // this dialog shows no such row
        st.cameraColorMode = 1;                                                   // Display P3
        st.intelligentCameraStartupSwitchEn = false;  // a plain run: a start-up run makes no video
        ASSERT_TRUE(driver().tap("Proceed"));
        loop().runPending();
        ASSERT_TRUE(runUntil(
            [&] {
                auto s = engine().session();
                return s && s->isRunning();
            },
            20));
        ASSERT_TRUE(framesUntil([&] { return !engine().runState().primeThePump; }, 400));
        const std::int64_t before = runner().runsWritten();
        if (auto b = startButton())
            driver().tap(*b);
        else
            runner().vizodCameraStartButtonAction();  // the shutter
        ASSERT_TRUE(engine().runState().enableVizodCapture);
        ASSERT_TRUE(framesUntil([&] { return !engine().runState().enableVizodCapture; }, 60));
        ASSERT_TRUE(runner().waitForRunsWritten(before, 120.0));
        loop().runPending();
    }
};

TEST_F(VideoMakerFlowTest, ARunWithTheHevcSettingLeavesAVideoAndTheFirstTenPhotos) {
    shootOneRun();
    const fs::path file = docs() / "Videos_OTF" / "DuVo_1.mp4";
    ASSERT_TRUE(runUntil([&] { return !video().videoMakerIsActive() && fs::exists(file); }, 60.0))
        << video().runner().lastResult().reason;
    const auto p = probeVideo(file, true);
    EXPECT_EQ(p.codec, "hevc");
    EXPECT_EQ(p.profile, 1);
    // The photos' stored (landscape) raster, turned on display.
    const auto left0 = vd::getPhotosOfSet(docs() / "Vududadoro" / "bl_001");
    ASSERT_FALSE(left0.empty());
    const auto props = platform::imageio::copyProperties(left0.front());
    ASSERT_TRUE(props);
    EXPECT_EQ(p.width, props->pixelWidth);
    EXPECT_EQ(p.height, props->pixelHeight);
    EXPECT_GT(p.width, p.height);
    EXPECT_EQ(p.rotation, -90);
    EXPECT_EQ(p.frames, 30);
    EXPECT_NEAR(p.durationSeconds, 1.0, 1e-3);
    const auto colour = vd::extractMovieHdrAtoms(file);
    ASSERT_TRUE(colour);
    EXPECT_EQ(*colour, (vd::MovieColour{1, 1, 1}));
    const auto left = vd::getPhotosOfSet(docs() / "Vududadoro" / "bl_001");
    ASSERT_EQ(left.size(), 10u);
    EXPECT_EQ(left.front().filename(), "zlt_01_001.jpg");
    EXPECT_EQ(left.back().filename(), "zlt_01_010.jpg");
    EXPECT_EQ(platform::UserDefaults::standard().integerForKey("bvmNameCntr"), 1);
    EXPECT_TRUE(driver().savePng((screenshotDir() / "app_camera_after_onthefly_video.png").string(), 1.0));
}

TEST_F(VideoMakerFlowTest, AStoryFailureReturnsHomeWithTheDialogAndTheNextStoryIsFine) {
    launchInWindowWithOwnCamera(true);
    const fs::path set = makePhotoSet(7, 20, ui::Color::red());
    std::vector<fs::path> photos = vd::getPhotosOfSet(set);
    ASSERT_EQ(photos.size(), 20u);
    writeFile(photos[16], "garbage");
    vd::VideoStorySettings settings;
    settings.inputDisplayP3 = false;
    settings.hevc = false;
    ASSERT_TRUE(video().craftVideoStory(photos, {set}, "DuVo_7", settings));
    ASSERT_TRUE(runUntil([&] { return !video().videoMakerIsActive() && video().views().videoNotMadeAC(); }, 60.0));
    EXPECT_EQ(video().views().videoNotMadeAC()->attributedMessage().text,
              "\nDuVo_7.mp4\n\nphoto 17 (zlt_07_017.jpg) could not be read\n");
    EXPECT_FALSE(fs::exists(docs() / "Videos" / "DuVo_7.mp4"));
    EXPECT_EQ(vc().lifecycle.currentViewIndex, vd::ViewIndex::home);
    EXPECT_EQ(swipeCount(), 1u);
    EXPECT_TRUE(driver().savePng((screenshotDir() / "app_video_not_made.png").string(), 1.0));
    ASSERT_TRUE(driver().tap("Dismiss"));
    photos.erase(photos.begin() + 16);
    ASSERT_TRUE(video().craftVideoStory(photos, {set}, "DuVo_8", settings));
    ASSERT_TRUE(runUntil([&] { return !video().videoMakerIsActive(); }, 60.0));
    loop().runPending();
    EXPECT_EQ(probeVideo(docs() / "Videos" / "DuVo_8.mp4").frames, 19);
    EXPECT_FALSE(video().views().videoNotMadeAC());
}

}  // namespace
}  // namespace vdtest
