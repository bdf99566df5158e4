// A run on a machine too busy for the camera, through the application as
// shipped on the manual clock: the frame handler is held up (as a loaded
// machine holds it), the camera drops the frames that arrive meanwhile, the
// set is kept, and Capture STATs counts the frames the run lost.
#include <condition_variable>
#include <mutex>

#include "CameraTestSupport.h"
#include "camera/Camera.h"
#include "capture/CaptureEngine.h"
#include "capture/CaptureRunner.h"
#include "home/HomeScreen.h"
#include "platform/av/CaptureSession.h"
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

class LostFramesFlowTest : public CameraAppTest {
  protected:
    LostFramesFlowTest() : CameraAppTest("iPhone11,8") {}  // the camera opens at once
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
    void tapAction(const std::string& title) {
        auto a = shown();
        ASSERT_TRUE(a) << title;
        auto b = a->buttonForAction(title);
        ASSERT_TRUE(b) << title;
        driver().tap(*b);
        loop().runPending();
    }
};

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

TEST_F(LostFramesFlowTest, ARunThatLosesCameraFramesIsKeptAndCountedInCaptureStats) {
    platform::UserDefaults::standard().setBool("proCaptureEn", true);
    launchInWindowAsShipped();
    driver().swipe(*vc().root.containerView2, ui::SwipeLeft);
    loop().runPending();
    ASSERT_TRUE(sessionRunsWithin(20));
    ASSERT_TRUE(framesUntil([&] { return !run().primeThePump && startButton(); }, 400));

    const std::int64_t runs = runner().runsWritten();
    driver().tap(*startButton());
    ASSERT_TRUE(run().enableVizodCapture);
    const std::int32_t limit = run().maxVizodCaptureLimit;
    ASSERT_GE(limit, 6);
    ASSERT_TRUE(framesUntil([&] { return run().captureCntr >= 3; }, 10));

    // The fourth photo's frame is held up; the camera drops the four frames due meanwhile.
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

}  // namespace
}  // namespace vdtest
