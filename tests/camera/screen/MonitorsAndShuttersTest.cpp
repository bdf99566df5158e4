/*
 * Checks what the camera screen does about stalled frames, delayed follow-on runs and frames
 * arriving while a volume key is pressed. Tests write the engine's facts into the host's run
 * snapshot, have the screen act on them, and read the result from the screen's state and the
 * host's recorded calls. Nothing delayed happens until the fixture's loop is advanced or settled,
 * so the order of those calls sets the timeline. The preview is the exception: its image comes
 * from a worker that has to be waited for.
 */
#include "camera/screen/CameraScreenFixture.h"
#include "platform/av/SampleBuffer.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/UserDefaults.h"

using namespace vd;
namespace ui = platform::ui;

TEST(CaptureStallMonitor, TheStallEventPresentsTheDialogThatLeavesTheCamera) {
    vdtest::CameraScreenFixture f("iPhone11,8");  // 2899 MB
    f.startCamera();
    // An arbitrary count that must turn up in the dialog's message, which shows that the message
    // is built from the run snapshot.
    f.host.run.frameStallMonitorCycles = 42;
    f.screen.captureEvent({CaptureEventKind::stall});
    // The dialog is looked for only after the loop has settled, and the same goes for its removal
    // after the tap.
    f.settle();
    auto ac = f.screen.state().theAppleCameraFrameworkBugAC;
    ASSERT_TRUE(ac);
    EXPECT_EQ(f.host.window().topPresentedViewController(), ac);
    // With a single action, leaving the camera is the only choice the alert offers.
    EXPECT_EQ(ac->actions().size(), 1u);
    EXPECT_EQ(ac->actions()[0]->title(), "Exit the Camera");
    EXPECT_NE(ac->title().find("has \"stalled out\" !"), std::string::npos);
    EXPECT_NE(ac->message().find("Cycles till Fault: 42\n"), std::string::npos);
    ASSERT_TRUE(f.driver.tap("Exit the Camera"));
    f.settle();
    EXPECT_EQ(f.screen.state().theAppleCameraFrameworkBugAC, nullptr);
    EXPECT_TRUE(f.host.contains("stopFrameStallMonitor"));  // the way out stops the watch
    EXPECT_TRUE(f.host.contains("cameraSwipeRight"));
}

TEST(CaptureStallMonitor, TheDotShowsThePublishedColourAndGoesWhenTheWatchEnds) {
    vdtest::CameraScreenFixture f("iPhone11,8");
    f.startCamera();
    f.host.run.frameStallMonitorEn = true;
    f.screen.configAppleBugMonitorIndicatorView();
    // Kept in a local so that the view can still be examined after the screen's state has dropped
    // it.
    auto dot = f.screen.state().appleBugMonIndicatorView;
    // Returns to monitored at the end, so the change from yellow back to blue is covered as well
    // as the first one.
    for (auto mark : {FrameStallMark::monitored, FrameStallMark::notMonitored, FrameStallMark::monitored}) {
        f.host.run.frameStall = mark;
        f.screen.presentRunState();
        EXPECT_EQ(dot->backgroundColor(),
                  mark == FrameStallMark::monitored ? ui::Color::blue() : ui::Color::yellow());
    }
    // Ending the watch must both take the dot off its superview and clear the state's reference;
    // presentRunState does this when it finds the flag off.
    f.host.run.frameStallMonitorEn = false;
    f.screen.presentRunState();
    EXPECT_EQ(dot->superview(), nullptr);
    EXPECT_EQ(f.screen.state().appleBugMonIndicatorView, nullptr);
}

// Walks one timeline: torch on at 0 s, off at 0.75 s, capture triggered at 1.0 s. The advances
// stop just before and just after each mark, at 0.74, 0.76, 0.99 and 1.01 s. The second pass
// leaves the camera right after the torch is lit.
TEST(ShutterDelay, TorchAnnouncesTheFollowOnRunAndLeavingCancelsBoth) {
    for (bool leave : {false, true}) {
        SCOPED_TRACE(leave);
        vdtest::CameraScreenFixture f("iPhone14,2");
        auto& s = f.screen.state();
        s.choices.series.cameraShutterCaptureDelay = 1;
        s.choices.series.cameraDelayIndicatorEn = true;
        // One run of three is done, which makes the next one a follow-on run that may be delayed.
        f.host.run.numOfBackToBackCaptureRunsAct = 1;
        f.host.run.numOfBackToBackCaptureRunsExp = 3;
        // True means the start is put off and triggerDelayedCapture follows later; false means
        // there is no delay to wait for.
        ASSERT_TRUE(f.screen.shutterDelayStep());
        EXPECT_FLOAT_EQ(f.host.torchLevel, 0.1f);
        if (leave) {
            f.screen.cameraSwipeRight();
            EXPECT_TRUE(f.host.contains("torch off"));  // put out at once
            // Runs past both the 0.75 s and the 1.0 s marks, so a timer left alive would show up
            // as a second "torch off" or as a trigger.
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

// Takes away one condition at a time: first the follow-on run, then the torch, then the indicator.
// Each alone is enough for shutterDelayStep to return false.
TEST(ShutterDelay, OnlyFollowOnRunsWithATorchAreDelayed) {
    vdtest::CameraScreenFixture f("iPhone14,2");
    auto& s = f.screen.state();
    s.choices.series.cameraShutterCaptureDelay = 1;
    s.choices.series.cameraDelayIndicatorEn = true;
    f.host.run.numOfBackToBackCaptureRunsExp = 3;
    f.host.run.numOfBackToBackCaptureRunsAct = 0;  // the user's own run
    EXPECT_FALSE(f.screen.shutterDelayStep());
    f.host.run.numOfBackToBackCaptureRunsAct = 1;
    f.host.torch = false;
    EXPECT_FALSE(f.screen.shutterDelayStep());
    platform::UserDefaults::standard().setBool("customB2BEn", true);
    // Replaces the series choices set by hand above, including the indicator flag. That is why the
    // last step returns false although the torch is back and a delay of 1 is still set.
    f.screen.readDelaySettings();
    EXPECT_EQ(s.choices.series.cameraShutterCaptureDelay, 1);
    EXPECT_EQ(s.choices.series.numOfCameraBackToBackCaptureRuns, 3);
    f.host.torch = true;
    EXPECT_FALSE(f.screen.shutterDelayStep());  // no indicator: armed at once
}

// The hook feeds the preview; the volume keys are the run's own frame step
// (one rule per frame), so the hook starts no run of its own.
TEST(VolumeShutter, FrameHookFeedsThePreviewAndLeavesTheVolumeKeysToTheRun) {
    vdtest::CameraScreenFixture f("iPhone14,2");
    f.screen.state().choices.singleTapShutterEn = true;
    f.startCamera();
    f.screen.configRemoteCameraShutter();
    auto pixels = platform::av::PixelBuffer::create(platform::av::kPixelFormatBGRA, 64, 48);
    FrameArrival a;
    a.frame = platform::av::makeVideoSampleBuffer(pixels, {}, 1);
    platform::dispatch::SerialQueue queue("VideoDataOutputQueue");
    // One frame comes before the key press and two after it, so a hook that reacted to the volume
    // would have had its chance. Using sync makes each hook call finish on the queue before the
    // test goes on.
    queue.sync([&] { f.screen.captureOutputHook(a); });
    f.driver.volume(+1);
    queue.sync([&] {
        f.screen.captureOutputHook(a);
        f.screen.captureOutputHook(a);
    });
    // Gives any start posted to the loop time to run before the count is checked for zero.
    f.loop.loop().advance(0.05);
    EXPECT_EQ(f.host.count("vizodCameraStartButtonAction"), 0);
    // The shown image is ready only after the preview's worker has finished, so reading it without
    // this wait would race.
    f.screen.state().capturePreviewLayer->waitForWorker();
    EXPECT_FALSE(f.screen.state().capturePreviewLayer->shownImage().isNull());
}
