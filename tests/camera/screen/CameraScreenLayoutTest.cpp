/*
 * Checks where the camera screen puts its preview and controls, and how they react to taps,
 * frames, permission answers and rotation. Most tests build a fixture for one device, call
 * startCamera(), add endWarmUp() when they need the shutter, preview-size or home button, and then
 * read the views from the screen's state. Positions are in points and are derived from the screen
 * size, with the preview kept at 4:3 around the centre. Time moves only when a test runs or
 * advances the manual loop, so delays and refreshes are exact.
 */
#include "camera/screen/CameraScreenFixture.h"
#include "platform/av/CaptureDevice.h"
#include "platform/av/TestPattern.h"
#include "platform/foundation/UserDefaults.h"

using namespace vd;
namespace ui = platform::ui;

namespace {
// Compares a view's centre with a point to within a thousandth. The ASSERT leaves this helper but
// not the calling test, so one missing view does not hide the checks after it; the text tells
// which view failed.
void expectCenter(const ui::ViewPtr& v, ui::Point p, const char* what) {
    ASSERT_NE(v, nullptr) << what;
    EXPECT_NEAR(v->center().x, p.x, 1e-3) << what;
    EXPECT_NEAR(v->center().y, p.y, 1e-3) << what;
}
}  // namespace

TEST(CameraScreenLayout, PortraitPreviewAndControls) {
    vdtest::CameraScreenFixture f("iPhone14,2");
    f.startCamera();
    f.endWarmUp();
    auto& s = f.screen.state();
    // The screen size of this device in points. The expected positions are written as offsets from
    // the middle or the far edges.
    const double W = 390, H = 844;
    ASSERT_NE(s.capturePreviewLayer, nullptr);
    EXPECT_NEAR(s.capturePreviewLayer->frame().width(), 390, 1e-3);
    // The preview takes the full width, and its height follows from 4:3: 390 x 4 / 3 = 520.
    EXPECT_NEAR(s.capturePreviewLayer->frame().height(), 520, 1e-3);
    expectCenter(s.capturePreviewLayer, {195, 422}, "preview");
    expectCenter(s.vizodCameraStartButton, {W / 2, H - 64}, "shutter");
    expectCenter(s.isoLabel, {W / 2 - 148.5, H - 44}, "iso");
    expectCenter(s.exposureTimeLabel, {W / 2 - 148.5, H - 84}, "exposure");
    expectCenter(s.cameraWysiwygButton, {W - 40, H - 120}, "preview size");
    expectCenter(s.cameraHomeButton, {W - 40, H - 40}, "home");
    expectCenter(s.primeThePumpIndicatorView, {W / 2 - 53.5, H - 64}, "warm-up dot");
    expectCenter(s.numOfPhotosIndicatorView, {W / 2 - 93.5, H - 64}, "photos per set");
    EXPECT_EQ(s.isoLabel->text(), "xx");
    EXPECT_NE(s.isoLabel->superview(), nullptr);
    EXPECT_EQ(s.cameraHomeButton->zPosition(), 101);
    EXPECT_EQ(s.vizodCameraStartButton->cornerRadius(), 36);
    // The backing view fills the bands the preview leaves, below it.
    auto& subs = f.host.containerView2()->subviews();
    // Gives a view's place in the container's list. Earlier views lie further back, so the smaller
    // index is the lower view.
    auto at = [&](const ui::ViewPtr& v) { return std::find(subs.begin(), subs.end(), v) - subs.begin(); };
    EXPECT_LT(at(s.cameraBackingIV), at(s.capturePreviewLayer));
    f.screen.addImageStabilizationLabelToTheCameraUI();
    expectCenter(s.cameraUiIsLabel, {W / 2, 100}, "stabilisation");  // scale 3 with a sensor housing
    EXPECT_EQ(s.cameraUiIsLabel->text(), "IS: STANDARD");
}

// The screen is 844 x 390 in both cases. The shutter changes sides, 46 points from the right edge
// (798) or from the left (46), and the run counter sits 81 points inward from it: 717 or 127. The
// ISO label stays on the right in both, at 798 or 762.
TEST(CameraScreenLayout, LandscapeControlsByOrientation) {
    struct Case {
        std::int64_t orientation;
        ui::Point shutter, iso, counter;
    } cases[] = {{3, {798, 195}, {798, 69}, {717, 195}}, {4, {46, 195}, {762, 69}, {127, 195}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.orientation);
        // The landscape flag swaps the profile's width and height, while the orientation number
        // picks the side for the controls. Both are needed.
        vdtest::CameraScreenFixture f("iPhone14,2", 0, true, c.orientation);
        f.startCamera();
        auto& s = f.screen.state();
        // In landscape the height is the limit: 390 x 4 / 3 = 520 points wide.
        EXPECT_NEAR(s.capturePreviewLayer->frame().width(), 520, 1e-3);
        EXPECT_NEAR(s.capturePreviewLayer->frame().height(), 390, 1e-3);
        expectCenter(s.capturePreviewLayer, {422, 195}, "preview");
        expectCenter(s.vizodCameraStartButton, c.shutter, "shutter");
        expectCenter(s.isoLabel, c.iso, "iso");
        // The run counter stays on the screen in both landscape orientations.
        expectCenter(s.vizodPhotosStatusView, c.counter, "run counter");
        f.screen.configVizodCameraAbortButton();
        // The abort button takes the shutter's exact place, so it has to follow the same side.
        expectCenter(s.vizodCameraAbortButton, c.shutter, "abort");
    }
}

TEST(CameraScreenLayout, PreviewSizeStepsAndThePadHasNoPreviewSizeButton) {
    vdtest::CameraScreenFixture f("iPhone14,2");
    f.startCamera();
    f.endWarmUp();
    auto& s = f.screen.state();
    const double widths[] = {780, 2340, 390};  // 2x, 6x, then the base size
    // Each tap moves one step and the last wraps round: 390 to 780, to 2340, and back to 390. The
    // height follows at 4:3, for example 780 x 4 / 3 = 1040. The centre stays put, so the larger
    // sizes reach past the screen on all sides.
    for (double w : widths) {
        ASSERT_TRUE(f.driver.tap("cameraWysiwygButton"));
        EXPECT_NEAR(s.capturePreviewLayer->frame().width(), w, 1e-2)
            << s.capturePreviewLayer->frame().width();
        EXPECT_NEAR(s.capturePreviewLayer->frame().height(), w * 4 / 3, 1e-1);
        expectCenter(s.capturePreviewLayer, {195, 422}, "preview");
    }

    vdtest::CameraScreenFixture pad("iPad14,3");
    pad.startCamera();
    pad.endWarmUp();
    // The pad still gets its home button, so the missing preview-size button is not a warm-up that
    // failed to finish.
    EXPECT_EQ(pad.screen.state().cameraWysiwygButton, nullptr);
    EXPECT_NE(pad.screen.state().cameraHomeButton, nullptr);
}

TEST(CameraScreenLayout, HomeButtonLeavesOnce) {
    vdtest::CameraScreenFixture f("iPhone14,2");
    f.startCamera();
    f.endWarmUp();
    // A copy of the pointer keeps the button alive for the second tap, even if the first one makes
    // the screen let go of it.
    auto home = f.screen.state().cameraHomeButton;
    f.driver.tap(*home);
    f.driver.tap(*home);
    f.settle();
    // Both taps come before the loop settles, so the second arrives while the first is still being
    // handled and must not leave again.
    EXPECT_EQ(f.host.count("cameraSwipeRight"), 1);
}

TEST(CameraScreenLayout, PreviewShowsTheNewestFrameAtDisplayRate) {
    vdtest::CameraScreenFixture f("iPhone14,2");
    f.startCamera();
    auto pixels = platform::av::PixelBuffer::create(platform::av::kPixelFormatBGRA, 400, 300);
    platform::av::renderTestPattern(*pixels, 1);
    FrameArrival a;
    a.frame = platform::av::makeVideoSampleBuffer(pixels, {}, 1);
    // The hook just takes the frame in. Drawing waits for the display refresh, so a fast camera
    // cannot flood the screen.
    f.screen.captureOutputHook(a);
    auto& preview = *f.screen.state().capturePreviewLayer;
    EXPECT_TRUE(preview.shownImage().isNull());  // nothing is drawn from the frame queue
    // 20 ms is longer than one refresh at 60 Hz, about 16.7 ms.
    f.loop.loop().advance(0.02);
    // The worker runs outside the manual loop, so advancing the time is not enough; without this
    // wait the image might not be ready.
    preview.waitForWorker();  // the refresh handed the frame to the preview worker
    ASSERT_FALSE(preview.shownImage().isNull());
    // Aspect fill of a 4:3 landscape frame into a 3:4 portrait preview.
    EXPECT_EQ(preview.shownImage().pixelWidth() * 4, preview.shownImage().pixelHeight() * 3);
}

TEST(CameraScreenLayout, CameraPermissionIsAskedWithoutBlocking) {
    namespace av = platform::av;
    {
        vdtest::CameraScreenFixture f("iPhone14,2");
        // No simulated answer means that the user leaves the question open, so only the time limit
        // can end the request.
        av::setSimulatedAuthorization(av::AuthorizationStatus::NotDetermined, std::nullopt);
        int answers = 0;
        bool result = true;
        f.screen.requestCameraUse([&](bool ok) { ++answers, result = ok; });
        EXPECT_EQ(answers, 0);  // returned at once
        f.loop.loop().advance(44.9);
        EXPECT_EQ(answers, 0);
        // This moves the clock from 44.9 s to 45.1 s. The request gives up between the two and
        // reports a refusal, once.
        f.loop.loop().advance(0.2);
        EXPECT_EQ(answers, 1);
        EXPECT_FALSE(result);
    }
    {
        vdtest::CameraScreenFixture f("iPhone14,2");
        av::setSimulatedAuthorization(av::AuthorizationStatus::NotDetermined, true);
        int answers = 0;
        // A yes adds 1 and a no adds 100, so a total of 1 proves exactly one answer, and that it
        // was yes.
        f.screen.requestCameraUse([&](bool ok) { answers += ok ? 1 : 100; });
        EXPECT_TRUE(f.loop.loop().runUntil([&] { return answers > 0; }));
        EXPECT_EQ(answers, 1);
        EXPECT_TRUE(f.screen.cameraUseIsAuthorized());
    }
    {
        vdtest::CameraScreenFixture f("iPhone14,2");
        av::setSimulatedAuthorization(av::AuthorizationStatus::Denied, true);
        bool result = true;
        f.screen.requestCameraUse([&](bool ok) { result = ok; });
        // The loop has not run, so a refusal already on record is answered inside the call. The
        // simulated yes plays no part.
        EXPECT_FALSE(result);
    }
    // The simulated permission is set outside the fixtures, so it is put back here for the tests
    // that follow.
    av::setSimulatedAuthorization(av::AuthorizationStatus::Authorized, true);
}

TEST(CameraScreenLayout, WatermarkButtonTogglesItsSetting) {
    vdtest::CameraScreenFixture f("iPhone14,2");
    // This has to be set before the camera starts, because the start is what builds the button.
    f.host.run.customWatermarkEn = true;  // the engine found the watermark image
    f.startCamera();
    auto b = f.screen.state().customWatermarkButton;
    ASSERT_NE(b, nullptr);
    expectCenter(b, {350, 120}, "CW");
    f.driver.tap(*b);
    EXPECT_TRUE(platform::UserDefaults::standard().boolForKey("customWatermarkToggleSwitchEn"));
    EXPECT_EQ(b->borderColor(), ui::Color::yellow());
    f.driver.tap(*b);
    EXPECT_FALSE(platform::UserDefaults::standard().boolForKey("customWatermarkToggleSwitchEn"));
}

TEST(CameraScreenLayout, RotationRelaysTheScreenForTheNewSize) {
    vdtest::CameraScreenFixture f("iPhone14,2");
    f.startCamera();
    f.endWarmUp();
    f.host.run.captureCntr = 0;
    // The orientation and the window size are changed first, since the relayout reads the new
    // state and not the old one.
    f.host.orientation = 4;
    f.host.window().transitionToSize(ui::Size(844, 390));
    f.screen.updateCameraToSizePostRotate(ui::Size(844, 390));
    f.settle();
    auto& s = f.screen.state();
    EXPECT_EQ(s.inWidth, 844);
    EXPECT_NEAR(s.capturePreviewLayer->frame().width(), 520, 1e-3);
    expectCenter(s.capturePreviewLayer, {422, 195}, "preview");
    // The shutter is at the left, the same place as when the camera starts in orientation 4.
    expectCenter(s.vizodCameraStartButton, {46, 195}, "shutter");
    // The relayout must leave the shutter in the view tree; a correct centre alone would not show
    // that.
    EXPECT_NE(s.vizodCameraStartButton->superview(), nullptr);
    expectCenter(s.cameraHomeButton, {844 * 0.9375, 350}, "home");
    EXPECT_TRUE(f.host.contains("configSwipeGestureRecognizers 0"));
    // Too little flash space after a rotation leaves the camera.
    f.host.freeFlashMB = 500;
    f.screen.updateCameraToSizePostRotate(ui::Size(390, 844));
    f.settle();
    // The capture session is stopped as well as the screen left, so the camera does not go on
    // running behind the home screen.
    EXPECT_TRUE(f.host.contains("stopCaptureSession"));
    EXPECT_TRUE(f.host.contains("cameraSwipeRight"));
}
