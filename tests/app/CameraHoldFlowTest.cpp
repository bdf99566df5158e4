// Hold-to-capture runs released at every point of a frame: whichever step
// of the frame handler the release meets, the run ends at one frame, every
// photo it counted is written, and what the camera says was kept is what is
// on disk.
#include <atomic>

#include "CameraTestSupport.h"
#include "camera/Camera.h"
#include "capture/CaptureEngine.h"
#include "capture/CaptureRunner.h"
#include "platform/av/CaptureDevice.h"
#include "platform/av/MediaClock.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/UserDefaults.h"
#include "store/SetLists.h"

namespace vdtest {
namespace {
namespace fs = std::filesystem;
namespace ui = platform::ui;
namespace av = platform::av;
using Step = vd::CaptureRunner::FrameStep;

struct ReleaseCase {
    const char* name;
    Step step;
    int frame;  // the held frame (1 the first) whose step meets the release; 0: past the limit
};
void PrintTo(const ReleaseCase& c, std::ostream* os) {
    *os << c.name;
}

class CameraHoldFlowTest : public CameraAppTest, public ::testing::WithParamInterface<ReleaseCase> {
  protected:
    CameraHoldFlowTest() : CameraAppTest("iPhone11,8") {}
    ~CameraHoldFlowTest() override {
        if (app && vc().camera()) runner().setFrameStepObserverForTesting(nullptr);
    }
};

TEST_P(CameraHoldFlowTest, ReleasingAtAnyPointOfAFrameKeepsAndCountsEveryPhoto) {
    const ReleaseCase c = GetParam();
    platform::UserDefaults::standard().setBool("proCaptureEn", false);  // hold to capture
    launchInWindowWithOwnCamera();
    ASSERT_TRUE(vc().camera());
    driver().swipe(*vc().containerView2(), ui::SwipeLeft);
    loop().runPending();
    ASSERT_TRUE(sessionRunsWithin(20));
    ASSERT_TRUE(framesUntil([&] { return !run().primeThePump && startButton(camera()); }, 400));

    // The press on the start button begins the hold.
    const ui::Point at = ui::UiDriver::centerOf(*startButton(camera()));
    driver().longPressAt(at, 0.2, false);
    ASSERT_TRUE(run().enableVizodCapture) << "the press armed no run";
    ASSERT_TRUE(run().proCaptureDisabledCaptureEn);
    const std::int32_t limit = run().maxVizodCaptureLimit;
    ASSERT_GT(limit, 3);
    const int releaseFrame = c.frame > 0 ? c.frame : limit + 3;

    // The finger lifts while the frame is at the case's step (the release
    // the screen's recogniser makes, on another thread than the frame's).
    std::atomic<int> frame{0};
    std::atomic<bool> released{false};
    runner().setFrameStepObserverForTesting([&](Step s) {
        if (s == Step::begun) frame.fetch_add(1);
        if (s == c.step && frame.load() == releaseFrame && !released.exchange(true))
            runner().setProCaptureDisabledCaptureEn(false);
    });
    const std::int64_t before = runner().runsWritten();
    ASSERT_TRUE(framesUntil([&] { return !run().enableVizodCapture; }, releaseFrame + 5));
    runner().setFrameStepObserverForTesting(nullptr);
    ASSERT_TRUE(released.load());
    window().touchUp(at);
    loop().runPending();
    // The run ends at the released frame or the next one.
    EXPECT_LE(frame.load(), releaseFrame + 1);
    ASSERT_TRUE(runner().waitForRunsWritten(before, 120.0));
    loop().runPending();
    driver().advance(0.05);

    const auto photos = vd::getPhotosOfSet(docs() / "Vududadoro" / "bl_001");
    const vd::CaptureRunState r = run();
    EXPECT_EQ(r.photosNotWritten, 0) << "the camera says photos were lost";
    EXPECT_EQ(r.photosOnDisk, static_cast<std::int32_t>(photos.size()));
    EXPECT_EQ(camera().screen().state().runWriteFailureAC, nullptr);
    // Every held frame up to the limit is kept (the newest ones after a roll).
    EXPECT_EQ(static_cast<std::int32_t>(photos.size()), std::min(frame.load(), limit));
}

INSTANTIATE_TEST_SUITE_P(
    ReleasePoints, CameraHoldFlowTest,
    ::testing::Values(ReleaseCase{"BeforeTheLimitAtItsStart", Step::begun, 3},
                      ReleaseCase{"BeforeTheLimitAfterTheRoll", Step::rolled, 3},
                      ReleaseCase{"BeforeTheLimitAfterTheCount", Step::counted, 3},
                      ReleaseCase{"BeforeTheLimitAfterTheStore", Step::stored, 3},
                      ReleaseCase{"AtTheLimitAtItsStart", Step::begun, 0},
                      ReleaseCase{"AtTheLimitAfterTheRoll", Step::rolled, 0},
                      ReleaseCase{"AtTheLimitAfterTheCount", Step::counted, 0},
                      ReleaseCase{"AtTheLimitAfterTheStore", Step::stored, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vdtest
