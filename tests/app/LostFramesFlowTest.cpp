// A run on a machine too busy for the camera, through the application as
// shipped on the manual clock: the frame handler is held up (as a loaded
// machine holds it), the camera drops the frames that arrive meanwhile, the
// set is kept, Capture STATs counts the frames the run lost, and a story made
// from the set lists them among its A/V timing concerns.
#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "CameraTestSupport.h"
#include "app/ContainerVideoMaker.h"
#include "camera/Camera.h"
#include "capture/CaptureEngine.h"
#include "capture/CaptureRunner.h"
#include "home/HomeScreen.h"
#include "platform/av/CaptureSession.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Font.h"
#include "platform/ui/ViewController.h"
#include "store/SetLists.h"

namespace vdtest {
namespace {
namespace ui = platform::ui;
namespace av = platform::av;
using Step = vd::CaptureRunner::FrameStep;

// Holds the frame handler at the start of one armed frame until let go.
struct HeldHandler {
    std::mutex mu;
    std::condition_variable cv;
    bool holding = false, go = false;
    void hold() {
        std::unique_lock lock(mu);
        holding = true;
        cv.notify_all();
        cv.wait(lock, [&] { return go; });
    }
    bool waitHolding() {
        std::unique_lock lock(mu);
        return cv.wait_for(lock, std::chrono::seconds(10), [&] { return holding; });
    }
    void release() {
        {
            std::lock_guard lock(mu);
            go = true;
        }
        cv.notify_all();
    }
    ~HeldHandler() { release(); }
};

class LostFramesFlowTest : public CameraAppTest {
  protected:
    // The default phone opens the camera at once.
    explicit LostFramesFlowTest(const char* profile = "iPhone11,8") : CameraAppTest(profile) {}
    ~LostFramesFlowTest() override {
        if (app && vc().camera()) runner().setFrameStepObserverForTesting(nullptr);
    }
    std::shared_ptr<ui::AlertController> shown() {
        return std::dynamic_pointer_cast<ui::AlertController>(window().topPresentedViewController());
    }
    // Where the label showing `text` is on the window (the first such label under `v`).
    static std::optional<ui::Rect> labelRect(const ui::View& v, const std::string& text) {
        if (auto l = dynamic_cast<const ui::Label*>(&v); l && l->text() == text)
            return v.convertRectToView(v.bounds(), nullptr);
        for (const auto& s : v.subviews())
            if (auto r = labelRect(*s, text)) return r;
        return std::nullopt;
    }
    // A single-tap run of the camera whose fourth photo's frame is held up, as
    // a loaded machine holds the frame handler: the camera drops the four
    // frames due meanwhile. Ends with the set written.
    void shootARunThatLosesFourFrames() {
        ASSERT_TRUE(framesUntil([&] { return !run().primeThePump && startButton(); }, 400));
        const std::int64_t runs = runner().runsWritten();
        driver().tap(*startButton());
        ASSERT_TRUE(run().enableVizodCapture);
        limit = run().maxVizodCaptureLimit;
        ASSERT_GE(limit, 6);
        ASSERT_TRUE(framesUntil([&] { return run().captureCntr >= 3; }, 10));
        HeldHandler held;
        int armedFrames = 0;
        runner().setFrameStepObserverForTesting([&](Step s) {
            if (s == Step::begun && ++armedFrames == 1) held.hold();
        });
        auto session = engine().session();
        session->deliverFramesForTesting(1, false);
        ASSERT_TRUE(held.waitHolding());
        session->deliverFramesForTesting(4, false);
        held.release();
        for (auto& out : session->outputs())  // the held frame is handled before the next one comes
            if (auto v = std::dynamic_pointer_cast<av::VideoDataOutput>(out)) v->waitUntilIdle();
        ASSERT_TRUE(framesUntil([&] { return !run().enableVizodCapture; }, limit + 20));
        runner().setFrameStepObserverForTesting(nullptr);
        ASSERT_TRUE(runner().waitForRunsWritten(runs, 120.0));
        loop().runPending();
    }
    void tapSegment(const std::shared_ptr<ui::SegmentedControl>& seg, int index) {
        ASSERT_TRUE(seg);
        ASSERT_TRUE(seg->isEnabledForSegment(index)) << index;
        const ui::Rect r = seg->segmentRect(index);
        driver().tapAt(seg->convertPointToView(ui::Point(r.midX(), r.midY()), nullptr));
        loop().runPending();
    }
    std::int32_t limit = 0;
};

TEST_F(LostFramesFlowTest, ARunThatLosesCameraFramesIsKeptAndCountedInCaptureStats) {
    platform::UserDefaults::standard().setBool("proCaptureEn", true);
    launchInWindowAsShipped();
    driver().swipe(*vc().containerView2(), ui::SwipeLeft);
    loop().runPending();
    ASSERT_TRUE(sessionRunsWithin(20));
    shootARunThatLosesFourFrames();

    // The set is kept, and the statistics count the run and its lost frames.
    EXPECT_EQ(vd::getPhotosOfSet(docs() / "Vududadoro" / "bl_001").size(), std::size_t(run().photosOnDisk));
    EXPECT_GE(run().photosOnDisk, limit - 1);  // the late frame drops the run's first photo
    platform::UserDefaults onDisk(vc().container().preferencesFile());
    EXPECT_EQ(onDisk.integerForKey("numOfSetsWithLostCameraFrames"), 1);
    EXPECT_EQ(onDisk.integerForKey("totalNumOfLostCameraFrames"), 4);

    // Capture STATs says so.
    ASSERT_TRUE(swipeHome());
    auto gear = vc().homeScreen()->views.toolbarMenuButton;
    ASSERT_TRUE(gear);
    driver().tap(*gear);
    loop().runPending();
    tapAction("Key STATs");
    tapAction("Capture STATs");
    ASSERT_TRUE(shown());
    EXPECT_NE(shown()->message().find("\nLost frames: 4 / 1 sets"), std::string::npos) << shown()->message();
    // The dialog is taller than its height allows: its text keeps its top under the
    // title and is cut at the bottom (a label squeezed shorter than its text centres it upwards).
    const auto title = labelRect(*shown()->view(), shown()->title());
    const auto message = labelRect(*shown()->view(), shown()->message());
    ASSERT_TRUE(title && message);
    EXPECT_GE(message->minY(), title->maxY()) << "the header overlaps the statistics";
    const double needed = ui::measureText(shown()->message(), ui::Font::withName("helveticaNeue-Bold", 18),
                                          message->width(), 0)
                              .height;
    EXPECT_GE(message->height() + 0.5, needed) << "the statistics are squeezed into the header";
    EXPECT_TRUE(driver().savePng((screenshotDir() / "diagnostics_capture_stats_lost_frames.png").string(), 1.0));
}

// The default phone, whose toolbar has the video maker: the camera settings
// dialog on the way in, 10 photos a set, no intelligent start-up.
class LostFramesStoryFlowTest : public LostFramesFlowTest {
  protected:
    LostFramesStoryFlowTest() : LostFramesFlowTest("iPhone16,1") {}
};

// A story made from such a set with the video maker says so: the player's
// A/V statistics list the camera frames the set lost between its photos.
TEST_F(LostFramesStoryFlowTest, AStoryOfASetThatLostCameraFramesShowsTheConcernInItsAvStatistics) {
    auto& d = platform::UserDefaults::standard();
    d.setBool("proCaptureEn", true);
    d.setBool("intelligentCameraStartupSwitchEn", false);
    launchInWindowAsShipped();
    vc().vizodCameraButtonAction();  // the toolbar's camera button: the camera settings dialog
    loop().runPending();
    ASSERT_TRUE(driver().tap("10"));
    ASSERT_TRUE(driver().tap("Proceed"));
    loop().runPending();
    ASSERT_TRUE(sessionRunsWithin(20));
    shootARunThatLosesFourFrames();
    const auto set = camera().pathToVududadorOubDir();
    ASSERT_TRUE(set);
    const std::string setName = set->filename().string();
    ASSERT_TRUE(swipeHome());

    // "VM", every set of the camera's resolution, no day chosen, the run's set, Make Video.
    ASSERT_TRUE(vc().videoMaker());
    vd::VideoStoryMaker& story = vc().videoMaker()->story();
    auto vm = vc().homeScreen()->views.vizodVideoMakerButton;
    ASSERT_TRUE(vm);
    driver().tap(*vm);
    loop().runPending();
    ASSERT_TRUE(story.vsmResolutionSeg);
    const int resolution = story.vsmResolutionSeg->isEnabledForSegment(2) ? 2 : 0;  // 12 Mpx, else 8 Mpx
    tapSegment(story.vsmResolutionSeg, resolution);
    ASSERT_TRUE(driver().tap("Proceed"));
    loop().runPending();
    ASSERT_TRUE(driver().tap("Dismiss"));  // no filter by date
    loop().runPending();
    ASSERT_TRUE(story.multiBurstlingVideoView) << "the set is not offered";
    ASSERT_TRUE(story.mblvButton[1]);
    driver().tap(*story.mblvButton[1]);  // the newest set: the run's
    loop().runPending();
    tapSegment(story.vsmActionsViewSeg, 2);  // Proceed
    ASSERT_TRUE(story.videoAdMakerMakeDialogAC());
    ASSERT_EQ(story.vsmPtrsToAllPhotos.size(), std::size_t(run().photosOnDisk));
    ASSERT_TRUE(driver().tap("Make Video"));
    const auto file = docs() / "Videos" / "DuVo_1.mp4";
    vd::ContainerVideoMaker& video = *vc().videoMaker();
    ASSERT_TRUE(runUntil([&] { return !video.videoMakerIsActive() && std::filesystem::exists(file); }, 120.0))
        << video.runner().lastResult().reason;
    loop().runPending();

    // The player's "A/V STATs", then "Concerns".
    tapSegment(video.playerScreen().videoPlayerSegment(), 2);
    ASSERT_TRUE(video.stats().isPresented());
    ASSERT_TRUE(driver().tap("Concerns"));
    loop().runPending();
    const std::string text = video.stats().videoMakerStatsLabel()->text();
    EXPECT_EQ(text.find("NO A/V Timing Concerns"), std::string::npos) << text;
    const int setNumber = std::stoi(setName.substr(3));
    EXPECT_NE(text.find(platform::str::format("1 : %d  (4 camera frames lost)", setNumber)),
              std::string::npos)
        << text;
    EXPECT_TRUE(driver().savePng((screenshotDir() / "video_av_concerns_lost_frames.png").string(), 1.0));
}

}  // namespace
}  // namespace vdtest
