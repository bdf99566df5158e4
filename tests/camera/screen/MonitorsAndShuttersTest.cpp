#include "camera/screen/CameraScreenFixture.h"
#include "platform/av/SampleBuffer.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/UserDefaults.h"

using namespace vd;
namespace ui = platform::ui;

namespace {
FrameArrival warmUpFrame(int idle) {
    FrameArrival a;
    a.primeThePump = true;
    a.cameraIdleCntr = idle;
    return a;
}
// Frames every 1/30 s for `seconds`, then nothing for `gap` seconds, then one frame.
void framesThenGap(vdtest::CameraScreenFixture& f, double seconds, double gap) {
    int idle = 1;
    for (double t = 0; t < seconds; t += 1.0 / 30) {
        f.screen.captureOutputHook(warmUpFrame(idle++));
        f.loop.loop().advance(1.0 / 30);
    }
    f.loop.loop().advance(gap);
    f.screen.captureOutputHook(warmUpFrame(idle));
    f.loop.loop().runPending();
}
}  // namespace

TEST(CaptureStallMonitor, AGapOverHalfASecondRaisesTheDialog) {
    struct Case {
        double gap;
        bool dialog;
    } cases[] = {{0.45, false}, {0.6, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gap);
        vdtest::CameraScreenFixture f("iPhone11,8");  // 2899 MB
        f.startCamera();
        f.screen.configAppleBugMonitorIndicatorView();
        framesThenGap(f, 0.3, c.gap);
        auto ac = f.screen.state().theAppleCameraFrameworkBugAC;
        EXPECT_EQ(ac != nullptr, c.dialog);
        if (!ac) {
            EXPECT_TRUE(f.screen.monitorForAppleCameraFrameworkBug());
            continue;
        }
        EXPECT_EQ(f.host.window().topPresentedViewController(), ac);
        EXPECT_EQ(ac->actions().size(), 1u);
        EXPECT_EQ(ac->actions()[0]->title(), "Exit the Camera");
        EXPECT_NE(ac->title().find("has \"stalled out\" !"), std::string::npos);
        EXPECT_NE(
            ac->message().find(platform::str::format("Cycles till Fault: %0d\n", f.screen.aaplBugMonCntr())),
            std::string::npos);
        EXPECT_FALSE(f.screen.monitorForAppleCameraFrameworkBug());
        ASSERT_TRUE(f.driver.tap("Exit the Camera"));
        f.settle();
        EXPECT_TRUE(f.host.contains("cameraSwipeRight"));
    }
}

TEST(CaptureStallMonitor, DotFollowsMonitoringAndDroppedFrames) {
    vdtest::CameraScreenFixture f("iPhone11,8");
    f.startCamera();
    f.screen.configAppleBugMonitorIndicatorView();
    auto dot = f.screen.state().appleBugMonIndicatorView;
    f.screen.captureOutputHook(warmUpFrame(1));
    f.settle();
    EXPECT_EQ(dot->backgroundColor(), ui::Color::blue());
    f.screen.captureOutputDidDropSampleBuffer();
    f.settle();
    EXPECT_EQ(dot->backgroundColor(), ui::Color::yellow());
    f.screen.captureOutputHook(warmUpFrame(2));
    f.settle();
    EXPECT_EQ(dot->backgroundColor(), ui::Color::blue());
    // After 301 monitored buffers the dot goes and no more checks run.
    for (int i = 0; i < 300; ++i) f.screen.captureOutputHook(warmUpFrame(3 + i));
    f.loop.loop().advance(0.15);
    EXPECT_EQ(dot->superview(), nullptr);
    f.loop.loop().advance(2.0);
    EXPECT_EQ(f.screen.state().theAppleCameraFrameworkBugAC, nullptr);
    // The next warm-up turns monitoring on again and checks once.
    f.screen.captureOutputHook(warmUpFrame(1));
    f.loop.loop().advance(2.0);
    EXPECT_TRUE(f.screen.monitorForAppleCameraFrameworkBug());
    EXPECT_EQ(f.screen.state().theAppleCameraFrameworkBugAC, nullptr);
}

TEST(CaptureStallMonitor, LargeMemoryDevicesAreNotMonitored) {
    vdtest::CameraScreenFixture f("iPhone14,2");
    f.startCamera();
    f.screen.captureOutputHook(warmUpFrame(1));
    f.loop.loop().advance(2.0);
    EXPECT_FALSE(f.screen.monitorForAppleCameraFrameworkBug());
    EXPECT_EQ(f.screen.state().theAppleCameraFrameworkBugAC, nullptr);
}

TEST(ShutterDelay, TorchAnnouncesTheFollowOnRunAndLeavingCancelsBoth) {
    for (bool leave : {false, true}) {
        SCOPED_TRACE(leave);
        vdtest::CameraScreenFixture f("iPhone14,2");
        auto& s = f.screen.state();
        s.cameraShutterCaptureDelay = 1;
        s.cameraDelayIndicatorEn = true;
        f.host.run.numOfBackToBackCaptureRunsAct = 1;
        f.host.run.numOfBackToBackCaptureRunsExp = 3;
        ASSERT_TRUE(f.screen.shutterDelayStep());
        EXPECT_FLOAT_EQ(f.host.torchLevel, 0.1f);
        if (leave) {
            f.screen.cameraSwipeRight();
            EXPECT_TRUE(f.host.contains("torch off"));  // put out at once
            f.loop.loop().advance(2.0);
            EXPECT_EQ(f.host.count("torch off"), 1);
            EXPECT_FALSE(f.host.contains("triggerDelayedCapture"));
            continue;
        }
        f.loop.loop().advance(0.74);
        EXPECT_FALSE(f.host.contains("torch off"));
        f.loop.loop().advance(0.02);
        EXPECT_TRUE(f.host.contains("torch off"));  // lit for 0.75 s
        EXPECT_FALSE(f.host.contains("triggerDelayedCapture"));
        f.loop.loop().advance(0.23);
        EXPECT_FALSE(f.host.contains("triggerDelayedCapture"));
        f.loop.loop().advance(0.02);
        EXPECT_EQ(f.host.count("triggerDelayedCapture"), 1);  // armed at 1.0 s
    }
}

TEST(ShutterDelay, OnlyFollowOnRunsWithATorchAreDelayed) {
    vdtest::CameraScreenFixture f("iPhone14,2");
    auto& s = f.screen.state();
    s.cameraShutterCaptureDelay = 1;
    s.cameraDelayIndicatorEn = true;
    f.host.run.numOfBackToBackCaptureRunsExp = 3;
    f.host.run.numOfBackToBackCaptureRunsAct = 0;  // the user's own run
    EXPECT_FALSE(f.screen.shutterDelayStep());
    f.host.run.numOfBackToBackCaptureRunsAct = 1;
    f.host.torch = false;
    EXPECT_FALSE(f.screen.shutterDelayStep());
    platform::UserDefaults::standard().setBool("customB2BEn", true);
    f.screen.readDelaySettings();
    EXPECT_EQ(s.cameraShutterCaptureDelay, 1);
    EXPECT_EQ(s.numOfCameraBackToBackCaptureRuns, 3);
    f.host.torch = true;
    EXPECT_FALSE(f.screen.shutterDelayStep());  // no indicator: armed at once
}

TEST(VolumeShutterRule, PressesByModeAndState) {
    using Press = VolumeFrameOutcome::Press;
    VolumeShutterRule r;
    r.resetBaseline(0.5f);
    auto frame = [&](float v, bool warm, bool single, int captured, int held = 0) {
        return r.onFrame({v, warm, single, captured, held});
    };
    EXPECT_EQ(frame(0.5f, false, true, 0).press, Press::None);
    EXPECT_EQ(frame(0.5625f, true, true, 0).press, Press::None);   // absorbed by the warm-up
    EXPECT_EQ(frame(0.5625f, false, true, 0).press, Press::None);  // ... and not seen later
    EXPECT_EQ(frame(0.625f, false, true, 0).press, Press::StartRun);
    EXPECT_EQ(frame(0.6875f, false, true, 3).press, Press::None);  // during the run
    // Hold mode: first press starts, frames count down, second press ends.
    auto begin = frame(0.625f, false, false, 0);
    EXPECT_EQ(begin.press, Press::BeginHold);
    EXPECT_TRUE(begin.advanceCountdown);
    EXPECT_TRUE(frame(0.625f, false, false, 5, 5).advanceCountdown);
    EXPECT_TRUE(frame(0.625f, false, false, 300, 300).stopAndLeave);
    EXPECT_EQ(frame(0.5625f, false, false, 6, 6).press, Press::EndHold);
    EXPECT_FALSE(r.remoteCameraShutterLongPressIsActive());
    EXPECT_EQ(frame(0.5f, false, false, 7, 7).press, Press::None);  // photos but no remote hold
}

// The hook feeds the preview; the volume keys are the run's own frame step
// (one rule per frame), so the hook starts no run of its own.
TEST(VolumeShutter, FrameHookFeedsThePreviewAndLeavesTheVolumeKeysToTheRun) {
    vdtest::CameraScreenFixture f("iPhone14,2");
    f.screen.state().settings.singleTapShutterEn = true;
    f.startCamera();
    f.screen.configRemoteCameraShutter();
    auto pixels = platform::av::PixelBuffer::create(platform::av::kPixelFormatBGRA, 64, 48);
    FrameArrival a;
    a.frame = platform::av::makeVideoSampleBuffer(pixels, {}, 1);
    platform::dispatch::SerialQueue queue("VideoDataOutputQueue");
    queue.sync([&] { f.screen.captureOutputHook(a); });
    f.driver.volume(+1);
    queue.sync([&] {
        f.screen.captureOutputHook(a);
        f.screen.captureOutputHook(a);
    });
    f.loop.loop().advance(0.05);
    EXPECT_EQ(f.host.count("vizodCameraStartButtonAction"), 0);
    EXPECT_FALSE(f.screen.state().capturePreviewLayer->shownImage().isNull());
}
