// The live preview's worker through the controller with its own camera on the
// manual clock: a preview that cannot keep up (a loaded machine) skips
// preview frames, while the run it is shown beside keeps every camera frame.
#include <condition_variable>
#include <mutex>

#include "CameraTestSupport.h"
#include "camera/Camera.h"
#include "camera/screen/CameraScreen.h"
#include "capture/CaptureEngine.h"
#include "capture/CaptureRunner.h"
#include "platform/av/CaptureSession.h"
#include "platform/foundation/UserDefaults.h"
#include "store/SetLists.h"

namespace vdtest {
namespace {
namespace ui = platform::ui;
namespace av = platform::av;

class LivePreviewFlowTest : public CameraAppTest {
  protected:
    LivePreviewFlowTest() : CameraAppTest("iPhone11,8") {}  // the camera opens at once
    av::VideoDataOutput::Statistics cameraStatistics() {
        for (auto& out : engine().session()->outputs())
            if (auto v = std::dynamic_pointer_cast<av::VideoDataOutput>(out)) return v->statistics();
        return {};
    }
    // One camera frame, then the main loop a frame's time on (the display refreshes).
    void frameAndRefresh() {
        engine().session()->deliverFramesForTesting(1, true);
        driver().advance(1.0 / 30.0);
    }
};

// The worker stands still as on a machine short of time; it is let go at the end.
struct StalledWorker {
    std::mutex mu;
    std::condition_variable cv;
    bool go = false;
    int entered = 0;
    void hook() {
        std::unique_lock lock(mu);
        ++entered;
        cv.notify_all();
        cv.wait(lock, [&] { return go; });
    }
    bool waitEntered() {
        std::unique_lock lock(mu);
        return cv.wait_for(lock, std::chrono::seconds(10), [&] { return entered > 0; });
    }
    void release() {
        {
            std::lock_guard lock(mu);
            go = true;
        }
        cv.notify_all();
    }
    ~StalledWorker() { release(); }
};

TEST_F(LivePreviewFlowTest, ABusyPreviewSkipsItsFramesAndTheRunKeepsEveryCameraFrame) {
    platform::UserDefaults::standard().setBool("proCaptureEn", true);
    launchInWindowWithOwnCamera();
    driver().swipe(*vc().containerView2(), ui::SwipeLeft);
    loop().runPending();
    ASSERT_TRUE(sessionRunsWithin(20));
    ASSERT_TRUE(framesUntil([&] { return !run().primeThePump && startButton(); }, 400));
    auto preview = camera().screen().state().capturePreviewLayer;
    ASSERT_TRUE(preview);
    frameAndRefresh();
    preview->waitForWorker();
    ASSERT_FALSE(preview->shownImage().isNull());

    StalledWorker stalled;
    preview->setWorkerHookForTesting([&] { stalled.hook(); });
    frameAndRefresh();  // the refresh hands the frame over; the worker now holds it
    ASSERT_TRUE(stalled.waitEntered());
    const std::int64_t shown = preview->framesShown(), skipped = preview->framesSkipped();
    const av::VideoDataOutput::Statistics before = cameraStatistics();

    const std::int64_t runs = runner().runsWritten();
    driver().tap(*startButton());
    ASSERT_TRUE(run().enableVizodCapture);
    const std::int32_t limit = run().maxVizodCaptureLimit;
    for (int i = 0; i < limit + 20 && run().enableVizodCapture; ++i) frameAndRefresh();
    ASSERT_FALSE(run().enableVizodCapture) << "the run did not end";
    ASSERT_TRUE(runner().waitForRunsWritten(runs, 120.0));
    loop().runPending();

    // Every camera frame reached the run; the preview passed its frames over.
    const av::VideoDataOutput::Statistics after = cameraStatistics();
    EXPECT_EQ(after.droppedBusy, before.droppedBusy);
    EXPECT_EQ(after.noBuffer, before.noBuffer) << "the preview held frames the camera needed";
    EXPECT_EQ(run().photosOnDisk, limit);
    EXPECT_EQ(vd::getPhotosOfSet(docs() / "Vududadoro" / "bl_001").size(), std::size_t(limit));
    EXPECT_GE(preview->framesSkipped() - skipped, limit);
    EXPECT_EQ(preview->framesShown(), shown);

    // Let go, the worker finishes its frame and the next refresh samples the newest.
    stalled.release();
    preview->waitForWorker();
    EXPECT_EQ(preview->framesShown(), shown + 1);
    preview->setWorkerHookForTesting(nullptr);
    frameAndRefresh();
    preview->waitForWorker();
    EXPECT_EQ(preview->framesShown(), shown + 2);
}

}  // namespace
}  // namespace vdtest
