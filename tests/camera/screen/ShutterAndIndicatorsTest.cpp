/*
 * Checks how the camera screen's shutter button, abort button and run indicators answer touches
 * and changes of the run state. A test builds a fixture for a named device model, sets its choices
 * before startCamera, and ends the warm-up when it needs a shutter button. From there it either
 * sends touches through the UI driver and the window, or edits f.host.run and calls
 * presentRunState to have the screen redraw. Results are read on two sides: the calls and flags
 * the host recorded, and the views held in the screen's state. Layout is checked after settle.
 */
#include "camera/screen/CameraScreenFixture.h"

using namespace vd;
namespace ui = platform::ui;

TEST(ShutterControls, TapArmsARunInSingleTapMode) {
    vdtest::CameraScreenFixture f("iPhone14,2");
    f.screen.state().choices.singleTapShutterEn = true;
    f.startCamera();
    f.endWarmUp();
    auto b = f.screen.state().vizodCameraStartButton;
    EXPECT_EQ(b->backgroundColor(), vd::CustomColors::customColorDuVo());
    // With no recognizer on the button, a long press has nothing to start from in this mode, so a
    // touch can arm the run just as a plain tap.
    EXPECT_TRUE(b->gestureRecognizers().empty());
    f.driver.tap(*b);
    EXPECT_EQ(f.host.count("vizodCameraStartButtonAction"), 1);
    EXPECT_FALSE(f.host.proCaptureDisabledCaptureEn());
}

TEST(ShutterControls, HoldArmsAHoldRunAndReleaseOrCancelEndsIt) {
    // A lifted finger and a touch cancelled by the system must end the hold in the same way, so
    // both go through one body with a fresh fixture.
    for (bool cancel : {false, true}) {
        SCOPED_TRACE(cancel);
        vdtest::CameraScreenFixture f("iPhone14,2");
        // The mode lives in two places, the screen's choices and the run state the host reports.
        // Both are set to hold mode, and before the camera starts, so the button that appears
        // after the warm-up is the hold version.
        f.screen.state().choices.singleTapShutterEn = false;
        f.host.run.singleTapShutterEn = false;  // the engine runs hold-to-capture
        f.startCamera();
        f.endWarmUp();
        // This copy of the pointer outlives the one in the screen's state, which is null after the
        // release. Without it the removed button's superview could not be checked.
        auto b = f.screen.state().vizodCameraStartButton;
        EXPECT_EQ(b->backgroundColor(), vd::CustomColors::customColorAppIcon());
        // The last argument leaves the finger down. The press is ended further below by the
        // window's touchCancel or touchUp, so the state in between can be examined.
        f.driver.longPress(*b, 0.1, false);
        EXPECT_TRUE(f.host.proCaptureDisabledCaptureEn());
        // The count is already 1 while the finger is down. The same check after the release proves
        // that letting go adds no second call.
        EXPECT_EQ(f.host.count("vizodCameraStartButtonAction"), 1);
        if (cancel) {
            f.host.window().touchCancel();
        } else {
            f.host.window().touchUp(ui::UiDriver::centerOf(*b));
        }
        f.settle();
        EXPECT_FALSE(f.host.proCaptureDisabledCaptureEn());
        EXPECT_EQ(f.screen.state().vizodCameraStartButton, nullptr);
        EXPECT_EQ(b->superview(), nullptr);
        EXPECT_EQ(f.host.count("vizodCameraStartButtonAction"), 1);  // the hold fired no tap
    }
}

// A held run can end while the finger is still down (a run aborted by the
// engine); the camera re-arms and offers a new button. Lifting the finger
// then ends the old press only: the new button stays.
TEST(ShutterControls, AReleaseAfterTheCameraReArmedLeavesTheNewButton) {
    vdtest::CameraScreenFixture f("iPhone14,2");
    f.screen.state().choices.singleTapShutterEn = false;
    f.host.run.singleTapShutterEn = false;
    f.startCamera();
    f.endWarmUp();
    auto held = f.screen.state().vizodCameraStartButton;
    f.driver.longPress(*held, 0.1, false);
    ASSERT_TRUE(f.host.proCaptureDisabledCaptureEn());
    // The two events replay what the screen hears when a run ends under the finger. After the
    // second one a new button is on offer, while the window still tracks the touch that began on
    // the old one.
    f.screen.captureEvent({CaptureEventKind::cameraRearmed});
    f.screen.captureEvent({CaptureEventKind::cameraReady});
    auto offered = f.screen.state().vizodCameraStartButton;
    ASSERT_NE(offered, held);
    ASSERT_NE(offered->superview(), nullptr);
    // The finger lifts where the old button was. The handler that ends the hold must compare
    // against the button it was pressed on, or it would remove the button that is now current.
    f.host.window().touchUp(ui::UiDriver::centerOf(*held));
    f.settle();
    EXPECT_FALSE(f.host.proCaptureDisabledCaptureEn());
    EXPECT_EQ(f.screen.state().vizodCameraStartButton, offered);
    EXPECT_NE(offered->superview(), nullptr) << "the old press took the new shutter away";
}

TEST(ShutterControls, AShortTouchInHoldModeIsATap) {
    vdtest::CameraScreenFixture f("iPhone14,2");
    f.screen.state().choices.singleTapShutterEn = false;
    f.host.run.singleTapShutterEn = false;
    f.startCamera();
    f.endWarmUp();
    auto b = f.screen.state().vizodCameraStartButton;
    f.host.window().touchDown(ui::UiDriver::centerOf(*b));
    // The touch lasts 0.01 s, against the 0.1 s press that starts a hold in the other tests. The
    // long press therefore does not begin, and the release counts as a tap: one call, and the hold
    // flag stays false.
    f.loop.loop().advance(0.01);
    f.host.window().touchUp(ui::UiDriver::centerOf(*b));
    f.settle();
    EXPECT_EQ(f.host.count("vizodCameraStartButtonAction"), 1);
    EXPECT_FALSE(f.host.proCaptureDisabledCaptureEn());
}

TEST(ShutterControls, AbortCallsTheEnginesAbort) {
    vdtest::CameraScreenFixture f("iPhone14,2");
    f.startCamera();
    // The abort button is put up directly, without a run in progress. The tap must do two things:
    // reach the engine's abort and take the button off the screen.
    f.screen.configVizodCameraAbortButton();
    auto abort = f.screen.state().vizodCameraAbortButton;
    EXPECT_EQ(abort->borderColor(), vd::CustomColors::customColorVizodAlbums());
    f.driver.tap(*abort);
    EXPECT_EQ(f.host.count("abortVizodCaptureRun"), 1);
    EXPECT_EQ(abort->superview(), nullptr);
}

TEST(CameraIndicators, FollowTheRunStateTheEngineReports) {
    vdtest::CameraScreenFixture f("iPhone14,6");  // 375 x 667 at scale 2: not the large-phone layout
    // Set before startCamera, so the indicator is already green when the screen is first built,
    // before any presentRunState.
    f.host.run.primeThePump = true;
    f.startCamera();
    // A reference, not a copy: the screen creates and drops cameraPrepPV2 during this test, and
    // the checks must see the current pointer.
    auto& s = f.screen.state();
    EXPECT_EQ(s.primeThePumpIndicatorView->backgroundColor(), ui::Color::green());
    f.screen.presentRunState();
    ASSERT_NE(s.cameraPrepPV2, nullptr);
    EXPECT_NE(s.cameraPrepPV2->superview(), nullptr);
    f.host.run.primeThePump = false;
    f.screen.presentRunState();
    EXPECT_EQ(s.primeThePumpIndicatorView->backgroundColor(), vd::CustomColors::customColorDarkModeLighter());
    EXPECT_EQ(s.cameraPrepPV2, nullptr);

    f.screen.setNumOfPhotosIndicator(20, ui::Color::yellow());
    EXPECT_EQ(s.numOfPhotosIndicatorLabel->text(), "20");

    // The progress frame: 0.9 W x 60 at (W/2, H - 190), bars 30 narrower at 15, 30 and 45.
    f.screen.configVizodCaptureProgressView();
    f.settle();
    ASSERT_NE(s.writeOpsView->superview(), nullptr);
    // Worked for a 375 x 667 screen: 0.9 x 375 = 337.5 wide, centred at x = 187.5 and y = 477. The
    // bars are 337.5 - 30 = 307.5 wide.
    EXPECT_EQ(s.writeOpsView->frame().size, ui::Size(337.5, 60));
    EXPECT_EQ(s.writeOpsView->center(), ui::Point(187.5, 667 - 190));
    EXPECT_EQ(s.captureOpsPV->bounds().width(), 307.5);
    EXPECT_EQ(s.captureOpsPV->center().y, 15);
    EXPECT_EQ(s.postOpsPV->center().y, 30);
    EXPECT_EQ(s.writeOpsPV->center().y, 45);

    f.host.run.enableVizodCapture = true;
    f.host.run.phase = vd::RunPhase::counting;
    f.host.run.maxVizodCaptureLimit = 30;
    f.host.run.captureCntr = 1;
    f.screen.presentRunState();
    EXPECT_EQ(s.vizodPhotosStatusView->superview(), nullptr);  // no counter for the first photo
    // What the engine publishes at photo 15: the fraction done and the counter.
    f.host.run.captureCntr = 15;
    // Photo 15 of a limit of 30 gives the fraction 0.5. The bar takes it from captureProgress and
    // the label takes its text from runCounterPhotos, so the two are set separately here.
    f.host.run.captureProgress = 0.5f;
    f.host.run.runCounter = vd::RunCounter::photos;
    f.host.run.runCounterPhotos = 15;
    f.host.run.captureTimingViolation = true;
    f.screen.presentRunState();
    EXPECT_FLOAT_EQ(s.captureOpsPV->progress(), 0.5f);
    EXPECT_EQ(s.captureOpsPV->progressTintColor(), ui::Color::blue());
    ASSERT_NE(s.vizodPhotosStatusView->superview(), nullptr);
    EXPECT_EQ(s.vizodPhotosStatusLabel->text(), "15");
    EXPECT_EQ(s.vizodPhotosStatusView->center(), ui::Point(187.5, 667 - 130));

    // While the run is written, the encoding bar's tint: a photo that could
    // not be converted outweighs the colour profile's step.
    f.host.run.enableVizodCapture = false;
    f.host.run.phase = vd::RunPhase::writing;
    // The third row has both flags set and expects the conversion failure's colour, which fixes
    // the precedence between the two. The second row shows the profile step's purple when nothing
    // failed.
    struct Tint {
        bool conversionFailed, iccStep;
        ui::Color expected;
    } tints[] = {{false, false, vd::CustomColors::customColorAppIcon()},
                 {false, true, ui::Color::purple()},
                 {true, true, vd::CustomColors::customColorDuVo()}};
    for (const Tint& t : tints) {
        f.host.run.conversionFailed = t.conversionFailed;
        f.host.run.iccStep = t.iccStep;
        f.screen.presentRunState();
        EXPECT_EQ(s.postOpsPV->progressTintColor(), t.expected) << t.conversionFailed << t.iccStep;
    }
}

TEST(CameraIndicators, ProgressFrameModes) {
    // The bars share a frame 60 points high at equal steps of 60 / (number of bars + 1). Four bars
    // give steps of 12 and two give steps of 20, as the usual three give 15.
    struct Case {
        bool raw, lossless;
        std::vector<double> ys;  // capture, RAW, post, write (absent bars skipped)
    } cases[] = {{true, false, {12, 24, 36, 48}}, {false, true, {20, 40}}};
    for (const auto& c : cases) {
        vdtest::CameraScreenFixture f("iPhone14,6");
        auto& st = f.screen.state().choices;
        // The RAW bar needs both settings, the photo output switched on and mode 2, so the case's
        // flag drives the two together.
        st.avCapturePhotoOutputEn = c.raw;
        st.portRawMultiExpSegMode = c.raw ? 2 : 0;
        st.userEnablesRgbInZltxCaptureAndLocalStore = c.lossless;
        f.startCamera();
        f.screen.configVizodCaptureProgressView();
        f.settle();
        const auto& bars = f.screen.state().writeOpsView->subviews();
        // Must hold before the loop, which indexes the expected positions by the number of bars
        // found.
        ASSERT_EQ(bars.size(), c.ys.size());
        for (size_t i = 0; i < bars.size(); ++i) EXPECT_NEAR(bars[i]->center().y, c.ys[i], 1e-9);
    }
}

TEST(CameraIndicators, RunThatLostPhotosTintsTheWriteBarAndSaysHowManyAndWhy) {
    vdtest::CameraScreenFixture f("iPhone14,6");
    f.startCamera();
    auto& s = f.screen.state();
    f.screen.configVizodCaptureProgressView();
    f.settle();
    ASSERT_TRUE(s.writeOpsPV);
    f.screen.captureEvent({vd::CaptureEventKind::runArmed});
    // Ten photos are reported as captured, which matches the ten that the two outcomes below add
    // up to: 10 + 0, then 5 + 5.
    for (int n = 1; n <= 10; ++n) f.screen.captureEvent({vd::CaptureEventKind::photoCaptured, n});

    // A run whose photos all reached the disk: no tint, no alert.
    f.host.run.writeProgress = 1.0f;
    f.host.run.photosOnDisk = 10;
    f.screen.captureEvent({vd::CaptureEventKind::runWritten});
    EXPECT_NE(s.writeOpsPV->progressTintColor(), vd::CustomColors::customColorDuVo());
    EXPECT_EQ(s.runWriteFailureAC, nullptr);

    // Half of the run found the storage full.
    f.host.run.photosOnDisk = 5;
    f.host.run.photosNotWritten = 5;
    f.host.run.writeFailure = vd::WriteFailure::diskFull;
    f.screen.captureEvent({vd::CaptureEventKind::runWritten});
    EXPECT_EQ(s.writeOpsPV->progressTintColor(), vd::CustomColors::customColorDuVo());
    ASSERT_NE(s.runWriteFailureAC, nullptr);
    // 5 on disk and 5 not written make the "5 of 10". With a single lost photo and none on disk,
    // as in the last check, the text turns singular and drops the "of".
    EXPECT_EQ(s.runWriteFailureAC->message(), "5 of 10 photos of the run could not be written: the storage is full.");

    // A run that got no set directory at all.
    EXPECT_EQ(vd::CameraScreen::runWriteFailureMessage(1, 0, vd::WriteFailure::setDirectory),
              "1 photo of the run could not be written: the set's folder could not be made.");
}
