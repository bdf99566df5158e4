// The controller with its own camera and video maker: a run with the
// on-the-fly video setting leaves a video beside its set, thins the set,
// and a story handed to the video maker's entry becomes a video or says why
// it did not.
#include <chrono>
#include <functional>
#include <thread>

#include "../video/VideoProbe.h"
#include "CameraTestSupport.h"
#include "capture/CaptureEngine.h"
#include "capture/CaptureRunner.h"
#include "camera/Camera.h"
#include "app/ContainerVideoMaker.h"
#include "camera/screen/CameraScreen.h"
#include "platform/av/CaptureDevice.h"
#include "platform/av/MediaClock.h"
#include "platform/foundation/Device.h"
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

class VideoMakerFlowTest : public CameraAppTest {
  protected:
    VideoMakerFlowTest() : CameraAppTest("iPhone16,1") {  // the default device
        auto& d = platform::UserDefaults::standard();
        d.setBool("proCaptureEn", true);  // single-tap shutter
        d.setInteger("captureLimitSegMode", 2);
        d.setInteger("onTheFlyVideoMakerSegMode", 2);  // "HEVC"
    }
    ~VideoMakerFlowTest() override {
        platform::SystemMemory::overrideAvailableBytes(std::nullopt);
    }
    vd::ContainerVideoMaker& video() { return *vc().videoMaker(); }

    // A run of the camera in Display P3 with the on-the-fly video setting
    // (2 "HEVC", 1 "H.264"). `afterShutter` runs once the run is armed; a
    // `heldPhotos` run is a held press released at that many photos. With
    // `handOverLastFrame` the run's last frame is handed over without waiting
    // for its writing and video, which go on while the main loop runs.
    void shootOneRun(int onTheFlyMode = 2, const std::function<void()>& afterShutter = {}, int heldPhotos = 0,
                     bool handOverLastFrame = false) {
        platform::UserDefaults::standard().setBool("proCaptureEn", heldPhotos == 0);
        launchInWindowWithOwnCamera(true);
        ASSERT_TRUE(vc().videoMaker());
        vc().vizodCameraButtonAction();  // the toolbar's camera button: the camera settings dialog
        loop().runPending();
        auto& st = camera().screen().state().choices;
        ASSERT_TRUE(driver().tap("30"));
        st.onTheFlyVideoMakerSegMode = onTheFlyMode;  // this dialog shows no such row
        st.cameraColorMode = 1;                       // Display P3
        st.intelligentCameraStartupSwitchEn = false;  // a plain run: a start-up run makes no video
        ASSERT_TRUE(driver().tap("Proceed"));
        loop().runPending();
        ASSERT_TRUE(sessionRunsWithin(20));
        ASSERT_TRUE(framesUntil([&] { return !engine().runState().primeThePump; }, 400));
        const std::int64_t before = runner().runsWritten();
        if (heldPhotos > 0)
            camera().screen().handleLongPress(ui::GestureState::Began);
        else if (auto b = startButton())
            driver().tap(*b);
        else
            runner().vizodCameraStartButtonAction();  // the shutter
        ASSERT_TRUE(engine().runState().enableVizodCapture);
        if (afterShutter) afterShutter();
        if (heldPhotos > 0) {
            // The frame after the release is the run's last photo.
            ASSERT_TRUE(framesUntil([&] { return engine().runState().captureCntr >= heldPhotos - 1; }, 60));
            camera().screen().handleLongPress(ui::GestureState::Ended);
        }
        if (handOverLastFrame) {
            const int limit = engine().runState().maxVizodCaptureLimit;
            ASSERT_TRUE(framesUntil([&] { return engine().runState().captureCntr >= limit - 1; }, limit + 20));
            engine().session()->deliverFramesForTesting(1, false);
            return;
        }
        ASSERT_TRUE(framesUntil([&] { return !engine().runState().enableVizodCapture; }, 60));
        ASSERT_TRUE(runner().waitForRunsWritten(before, 120.0));
        loop().runPending();
    }
    fs::path set1() { return docs() / "Vududadoro" / "bl_001"; }
    fs::path onTheFlyVideo() { return docs() / "Videos_OTF" / "DuVo_1.mp4"; }
};

TEST_F(VideoMakerFlowTest, ARunWithTheHevcSettingLeavesAVideoAndTheFirstTenPhotos) {
    shootOneRun();
    const fs::path file = onTheFlyVideo();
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
    EXPECT_EQ(vc().currentViewIndex(), vd::ViewIndex::home);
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

// "H.264" gives a Constrained Baseline video; 300 MB of free memory at the
// end of the run still makes one.
TEST_F(VideoMakerFlowTest, ARunWithTheH264SettingLeavesABaselineVideo) {
    shootOneRun(1, [] { platform::SystemMemory::overrideAvailableBytes(300ull << 20); });
    ASSERT_TRUE(runUntil([&] { return !video().videoMakerIsActive() && fs::exists(onTheFlyVideo()); }, 60.0))
        << video().runner().lastResult().reason;
    const auto p = probeVideo(onTheFlyVideo());
    EXPECT_EQ(p.codec, "h264");
    EXPECT_EQ(p.profile, 66 | 0x200);  // FF_PROFILE_H264_CONSTRAINED_BASELINE
    EXPECT_EQ(p.frames, 30);
    EXPECT_EQ(p.rotation, -90);
    EXPECT_EQ(p.keyFrames, 30);
    EXPECT_EQ(vd::getPhotosOfSet(set1()).size(), 10u);
}

// A run of 24 photos, or one that ends with 299 MB of free memory, makes no
// video and keeps its whole set; a held run of 25 makes one and keeps its last ten.
struct OnTheFlyRuleCase {
    const char* name;
    int heldPhotos;
    std::optional<std::uint64_t> freeMemory;
    bool video;
    std::size_t photosLeft;
};
class OnTheFlyRuleTest : public VideoMakerFlowTest, public ::testing::WithParamInterface<OnTheFlyRuleCase> {};

TEST_P(OnTheFlyRuleTest, VideoAndSet) {
    const OnTheFlyRuleCase& c = GetParam();
    shootOneRun(2, [&] { platform::SystemMemory::overrideAvailableBytes(c.freeMemory); }, c.heldPhotos);
    // The camera's worker asks for the video after the set is written.
    ASSERT_TRUE(runUntil([&] {
        return !engine().state().run.onTheFlyVideoMakerIsActive.load() && !video().videoMakerIsActive();
    }, 60.0));
    loop().runPending();
    EXPECT_EQ(fs::exists(onTheFlyVideo()), c.video);
    if (c.video) {
        EXPECT_EQ(probeVideo(onTheFlyVideo()).frames, c.heldPhotos);
    }
    const auto left = vd::getPhotosOfSet(set1());
    ASSERT_EQ(left.size(), c.photosLeft);
    if (c.video) {
        EXPECT_EQ(left.front().filename(), "zlt_01_016.jpg");  // held: the last ten
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rules, OnTheFlyRuleTest,
    ::testing::Values(OnTheFlyRuleCase{"TwentyFourPhotos", 24, std::nullopt, false, 24},
                      OnTheFlyRuleCase{"TwentyFivePhotos", 25, std::nullopt, true, 10},
                      OnTheFlyRuleCase{"TwoHundredNinetyNineMegabytesFree", 0, 299ull << 20, false, 30}),
    [](const auto& info) { return std::string(info.param.name); });

// A resize while the video is written stops it: a shorter video, and the set
// keeps every photo.
TEST_F(VideoMakerFlowTest, AResizeWhileWritingGivesAShorterVideoAndTheSetWhole) {
    shootOneRun(2, {}, 0, true);
    ASSERT_TRUE(runUntil([&] { return video().videoMakerIsActive() && video().views().createMovieProgress() > 0; },
                         60.0));
    window().transitionToSize(ui::Size(852, 393));
    ASSERT_TRUE(runUntil([&] { return !video().videoMakerIsActive(); }, 60.0));
    loop().runPending();
    const auto p = probeVideo(onTheFlyVideo());
    EXPECT_GT(p.frames, 0);
    EXPECT_LT(p.frames, 30);
    EXPECT_EQ(p.keyFrames, p.frames);
    EXPECT_EQ(vd::getPhotosOfSet(set1()).size(), 30u);
}

}  // namespace
}  // namespace vdtest
