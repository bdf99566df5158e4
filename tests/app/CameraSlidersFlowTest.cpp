// The camera sliders through the controller with its own camera on the
// virtual clock: a click on the preview brings up the segment and the group's
// sliders, which set the capture device so that the next frames show it; a
// double click returns the group to automatic; the sliders hide 3 s after the
// last touch.
#include <cmath>

#include "CameraTestSupport.h"
#include "camera/Camera.h"
#include "camera/sliders/CameraSliders.h"
#include "capture/CaptureEngine.h"
#include "platform/av/CaptureDevice.h"
#include "platform/av/MediaClock.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Controls.h"

namespace vdtest {
namespace {
namespace ui = platform::ui;
namespace av = platform::av;

class CameraSlidersFlowTest : public CameraAppTest {
  protected:
    CameraSlidersFlowTest() : CameraAppTest("iPhone11,8") {}
    vd::CameraSliders& sliders() { return camera().screen().sliders(); }
    void enterAndWarmUp() {
        launchInWindowWithOwnCamera();
        ASSERT_TRUE(vc().containerView2());
        driver().swipe(*vc().containerView2(), ui::SwipeLeft);
        loop().runPending();
        ASSERT_TRUE(camera().engine().runState().inTheCamera);
        ASSERT_TRUE(runUntil(
            [&] {
                auto s = camera().engine().session();
                return s && s->isRunning();
            },
            20));
        ASSERT_TRUE(framesUntil(
            [&] { return !camera().engine().runState().primeThePump && AppTest::startButton(camera()); }, 400));
    }
    // Mean of one channel (0 blue, 1 green, 2 red) of the newest frame after `frames` more.
    double channelMean(int c, int frames = 2) {
        auto s = camera().engine().session();
        for (int i = 0; i < frames; ++i) {
            s->deliverFramesForTesting(1, true);
            loop().runPending();
        }
        std::uint64_t seen = 0;
        auto f = camera().screen().latestFrame().takeIfNewer(seen);
        if (!f) return -1;
        double sum = 0;
        for (int y = 0; y < f->height(); y += 4) {
            const std::uint8_t* row = f->baseAddress(0) + static_cast<std::size_t>(y) * f->bytesPerRow(0);
            for (int x = 0; x < f->width(); x += 4) sum += row[x * 4 + c];
        }
        return sum / (((f->height() + 3) / 4) * ((f->width() + 3) / 4));
    }
    ui::Point previewPoint() const { return {207, 300}; }
    // Lets `seconds` pass with the camera's frames coming at 30 a second (a camera
    // without frames would be taken for a stalled one).
    void tick(double seconds) {
        auto session = camera().engine().session();
        for (double t = 0; t < seconds; t += 1.0 / 30) {
            session->deliverFramesForTesting(1, true);
            driver().advance(1.0 / 30);
        }
    }
    // Drags a vertical slider's thumb by `dy` points (up is toward the maximum).
    void dragThumb(const ui::Slider& s, double dy) {
        const ui::Point c = ui::UiDriver::centerOf(s);
        const double len = s.bounds().size.width;
        const double frac = (s.value() - s.minimumValue()) / (s.maximumValue() - s.minimumValue());
        const ui::Point thumb{c.x, c.y + len / 2 - frac * len};
        driver().drag(thumb, {thumb.x, thumb.y + dy});
    }
};

TEST_F(CameraSlidersFlowTest, ClickShowsTheGroupAndItsSlidersSetTheCamera) {
    platform::UserDefaults::standard().setInteger("cameraSlidersSegMode", 2);  // "iii": white balance
    enterAndWarmUp();
    const double redOverBlue = channelMean(2) / channelMean(0);
    ASSERT_GT(redOverBlue, 0);

    driver().tapAt(previewPoint());
    tick(0.4);  // the single tap waits for the double tap to fail
    vd::CameraSliders& s = sliders();
    ASSERT_TRUE(s.cameraSlidersArePresented.load());
    ASSERT_TRUE(s.cameraSlidersSeg);
    EXPECT_EQ(s.cameraSlidersSeg->selectedSegmentIndex(), 2);
    ASSERT_TRUE(s.whiteBalanceTempSlider && s.whiteBalanceTintSlider);
    EXPECT_FALSE(s.zoomSlider);
    // iPhone11,8 in portrait: 414 x 896; sliders 400 long at W/8 and 7W/8, centred at H/2.
    const ui::Point left = ui::UiDriver::centerOf(*s.whiteBalanceTempSlider);
    EXPECT_NEAR(left.x, 414.0 / 8, 0.01);
    EXPECT_NEAR(left.y, 448, 0.01);
    EXPECT_NEAR(ui::UiDriver::centerOf(*s.whiteBalanceTintSlider).x, 7 * 414.0 / 8, 0.01);
    EXPECT_NEAR(ui::UiDriver::centerOf(*s.cameraSlidersSeg).y, 60, 0.01);  // scale 2 in portrait
    ASSERT_TRUE(s.whiteBalanceTempLabel2);
    EXPECT_EQ(s.whiteBalanceTempLabel2->text(), "5000");

    // Temperature up: the device locks its gains and red rises over blue.
    dragThumb(*s.whiteBalanceTempSlider, -150);
    EXPECT_TRUE(s.whiteBalanceTempIsLocked.load());
    EXPECT_TRUE(s.whiteBalanceTintIsLocked.load());
    auto dev = camera().engine().device();
    ASSERT_TRUE(dev);
    EXPECT_EQ(dev->whiteBalanceMode(), av::WhiteBalanceMode::Locked);
    EXPECT_GT(s.whiteBalanceTemp, 5300);
    EXPECT_GT(channelMean(2) / channelMean(0), redOverBlue * 1.05);
    tick(0.05);
    EXPECT_TRUE(driver().savePng((screenshotDir() / "app_camera_sliders_white_balance.png").string(), 1.0));

    // A double click in "iii" returns to automatic white balance.
    driver().doubleTapAt(previewPoint());
    tick(0.1);
    EXPECT_EQ(dev->whiteBalanceMode(), av::WhiteBalanceMode::ContinuousAutoWhiteBalance);
    EXPECT_FALSE(s.whiteBalanceTempIsLocked.load());
    EXPECT_NEAR(channelMean(2) / channelMean(0), redOverBlue, 0.02);

    // 3 s after the last touch the sliders go; the segment stays.
    tick(3.1);
    EXPECT_FALSE(s.cameraSlidersArePresented.load());
    EXPECT_FALSE(s.whiteBalanceTempSlider);
    EXPECT_TRUE(s.cameraSlidersSeg && s.cameraSlidersSeg->superview());
}

TEST_F(CameraSlidersFlowTest, ExposureDurationSliderDarkensThePreviewAndTheShutterRemovesTheSliders) {
    platform::UserDefaults::standard().setInteger("cameraSlidersSegMode", 1);  // "ii": duration and ISO
    enterAndWarmUp();
    EXPECT_NEAR(channelMean(1), 127, 6);
    driver().tapAt(previewPoint());
    tick(0.4);
    vd::CameraSliders& s = sliders();
    ASSERT_TRUE(s.exposureDurationSlider && s.exposureIsoSlider);
    EXPECT_FLOAT_EQ(s.exposureDurationSlider->value(), 0.2f);  // 1/60 s
    dragThumb(*s.exposureDurationSlider, -400);  // to the top: 1/480 s
    auto dev = camera().engine().device();
    EXPECT_EQ(dev->exposureMode(), av::ExposureMode::Custom);
    EXPECT_NEAR(dev->exposureDuration(), 1.0 / 480, 1e-9);
    EXPECT_NEAR(channelMean(1), 16, 4);
    tick(0.05);
    EXPECT_TRUE(driver().savePng((screenshotDir() / "app_camera_sliders_darker_preview.png").string(), 1.0));

    // A double click in "ii" returns to automatic exposure.
    driver().doubleTapAt(previewPoint());
    tick(0.1);
    EXPECT_EQ(dev->exposureMode(), av::ExposureMode::ContinuousAutoExposure);
    EXPECT_NEAR(channelMean(1), 127, 6);

    // The shutter takes the sliders and the segment away.
    driver().tapAt(previewPoint());
    tick(0.4);
    ASSERT_TRUE(s.cameraSlidersSeg);
    ui::ViewPtr button = AppTest::startButton(camera());
    ASSERT_TRUE(button);
    driver().tap(*button);
    EXPECT_FALSE(s.cameraSlidersSeg);
    EXPECT_FALSE(s.exposureIsoSlider);
}

TEST_F(CameraSlidersFlowTest, TheSegmentSwitchesGroupsStoresThemAndRaResetsFocusOnly) {
    platform::UserDefaults::standard().setInteger("cameraSlidersSegMode", 0);
    enterAndWarmUp();
    driver().tapAt(previewPoint());
    tick(0.4);
    vd::CameraSliders& s = sliders();
    ASSERT_TRUE(s.zoomSlider && s.exposureBiasSlider);
    EXPECT_TRUE(driver().savePng((screenshotDir() / "app_camera_sliders_group_i.png").string(), 1.0));
    // Items are 50 points wide around x = 207.
    auto item = [](int i) { return ui::Point{207 - 150 + 25 + 50.0 * i, 60}; };
    driver().tapAt(item(3));
    tick(0.1);
    ASSERT_TRUE(s.focusSlider);
    EXPECT_FALSE(s.zoomSlider);
    EXPECT_EQ(platform::UserDefaults::standard().integerForKey("cameraSlidersSegMode"), 3);
    auto dev = camera().engine().device();
    ASSERT_TRUE(dev->isLockingFocusWithCustomLensPositionSupported());
    dragThumb(*s.focusSlider, -100);  // the lens moves: the preview blurs
    EXPECT_GT(dev->lensPosition(), 0.6f);
    EXPECT_EQ(dev->focusMode(), platform::av::FocusMode::Locked);
    tick(0.05);
    EXPECT_TRUE(driver().savePng((screenshotDir() / "app_camera_sliders_group_iv.png").string(), 1.0));
    // "RA" resets the focus group only and is not stored.
    ASSERT_TRUE(dev->lockForConfiguration());
    dev->setVideoZoomFactor(1.5);
    dev->unlockForConfiguration();
    driver().tapAt(item(4));
    tick(0.1);
    EXPECT_EQ(dev->focusMode(), platform::av::FocusMode::ContinuousAutoFocus);
    EXPECT_DOUBLE_EQ(dev->videoZoomFactor(), 1.5);
    EXPECT_EQ(platform::UserDefaults::standard().integerForKey("cameraSlidersSegMode"), 3);
    // "D": the segment goes, no sliders.
    driver().tapAt(item(5));
    tick(0.1);
    EXPECT_FALSE(s.cameraSlidersSeg);
    EXPECT_FALSE(s.cameraSlidersArePresented.load());
}

// "D" shows the idle fail-safe's countdown: the frame handler fills the bar with
// the idle time over the threshold and leaves the camera when it is full; a
// click on the preview takes the bar away, so the sliders are worked without
// the camera being left. Without a threshold the bar stays empty.
class CameraSlidersCountdownFlowTest : public CameraSlidersFlowTest,
                                       public ::testing::WithParamInterface<float> {};

TEST_P(CameraSlidersCountdownFlowTest, DShowsTheIdleCountdownThatTheFramesFill) {
    const float threshold = GetParam();
    platform::UserDefaults::standard().setInteger("cameraSlidersSegMode", 0);
    platform::UserDefaults::standard().setFloat("cameraFailSafeThreshold", threshold);
    enterAndWarmUp();
    tick(0.5);
    const auto& cs = camera().screen().state();
    auto bar = [&]() -> std::shared_ptr<ui::ProgressView> {
        return cs.topShotCountdownPV && cs.topShotCountdownPV->superview() ? cs.topShotCountdownPV : nullptr;
    };
    // The warm-up's end shows the fail-safe's bar, counting.
    if (threshold > 0) {
        ASSERT_TRUE(bar());
        EXPECT_GT(bar()->progress(), 0.0f);
    }
    driver().tapAt(previewPoint());
    tick(0.4);
    ASSERT_TRUE(sliders().cameraSlidersSeg);
    EXPECT_FALSE(bar());
    EXPECT_FALSE(camera().engine().state().choices.cameraFailSafeProgressIsPresented.load());
    // "D": the segment goes, the bar comes at 0 and fills with the idle time.
    const ui::Point seg = ui::UiDriver::centerOf(*sliders().cameraSlidersSeg);
    driver().tapAt({seg.x - 150 + 25 + 50.0 * 5, seg.y});
    tick(0.1);
    EXPECT_FALSE(sliders().cameraSlidersSeg);
    ASSERT_TRUE(bar());
    EXPECT_LT(bar()->progress(), 0.05f);
    tick(2.0);
    ASSERT_TRUE(bar());
    if (threshold > 0) {
        EXPECT_NEAR(bar()->progress(), 2.1f / threshold, 0.03f);
        EXPECT_TRUE(driver().savePng((screenshotDir() / "app_camera_sliders_d_countdown.png").string(), 1.0));
    } else {
        EXPECT_EQ(bar()->progress(), 0.0f);
    }
    ASSERT_TRUE(camera().engine().runState().inTheCamera);
    // Full: the idle camera is left for the home screen.
    tick(2.5);
    EXPECT_EQ(camera().engine().runState().inTheCamera, threshold == 0);
}

INSTANTIATE_TEST_SUITE_P(Thresholds, CameraSlidersCountdownFlowTest, ::testing::Values(4.0f, 0.0f));

TEST_F(CameraSlidersFlowTest, ShutterAngleEightFixesAnEighthOfTheFrameAndPlusIsoReMeters) {
    platform::UserDefaults::standard().setDouble("cameraShutterAngle", 8.0);
    platform::UserDefaults::standard().setInteger("cameraSlidersSegMode", 1);
    enterAndWarmUp();
    tick(0.1);
    auto dev = camera().engine().device();
    ASSERT_TRUE(dev);
    // 30 frames a second, A = 8: 1/240 s at the ISO the camera had (100), a quarter as bright.
    EXPECT_EQ(dev->exposureMode(), av::ExposureMode::Custom);
    EXPECT_NEAR(dev->exposureDuration(), 1.0 / 240, 1e-9);
    EXPECT_FLOAT_EQ(dev->iso(), 100);
    EXPECT_NEAR(channelMean(1), 32, 5);
    vd::CameraSliders& s = sliders();
    ASSERT_TRUE(s.plusIsoButton && s.plusIsoButton->superview());
    ASSERT_TRUE(s.exposureDurationLabel);
    EXPECT_EQ(s.exposureDurationLabel->text(), "4.2");  // milliseconds

    // "ii" offers the ISO slider alone while the shutter angle holds the duration.
    driver().tapAt(previewPoint());
    tick(0.4);
    EXPECT_FALSE(s.exposureDurationSlider);
    EXPECT_TRUE(s.exposureIsoSlider);
    tick(3.2);

    // "+ISO": 0.2 s of metering, then the metered exposure at the fixed duration.
    driver().tap(*s.plusIsoButton);
    EXPECT_EQ(dev->exposureMode(), av::ExposureMode::ContinuousAutoExposure);
    tick(0.3);
    EXPECT_EQ(dev->exposureMode(), av::ExposureMode::Custom);
    EXPECT_NEAR(dev->exposureDuration(), 1.0 / 240, 1e-9);
    EXPECT_NEAR(dev->iso(), 400, 0.5);
    EXPECT_NEAR(channelMean(1), 127, 2);
    tick(0.05);
    EXPECT_TRUE(driver().savePng((screenshotDir() / "app_camera_plus_iso.png").string(), 1.0));
}


// iPhone14,2: 390 x 844 points in portrait, scale 3.
class CameraSlidersPhone14FlowTest : public CameraSlidersFlowTest {
  protected:
    CameraSlidersPhone14FlowTest() {
        auto p = platform::Device::loadProfile("iPhone14,2");
        EXPECT_TRUE(p.has_value());
        if (p) platform::Device::setCurrent(*p);
    }
    // The way in opens the camera settings dialog on this phone: Proceed.
    void enterAndWarmUp() {
        launchInWindowWithOwnCamera();
        ASSERT_TRUE(vc().containerView2());
        driver().swipe(*vc().containerView2(), ui::SwipeLeft);
        loop().runPending();
        ASSERT_TRUE(driver().tap("Proceed"));
        loop().runPending();
        ASSERT_TRUE(camera().engine().runState().inTheCamera);
        ASSERT_TRUE(runUntil(
            [&] {
                auto sess = camera().engine().session();
                return sess && sess->isRunning();
            },
            20));
        ASSERT_TRUE(framesUntil(
            [&] { return !camera().engine().runState().primeThePump && AppTest::startButton(camera()); }, 400));
    }
    // The sliders of group `g` (the right one may be absent).
    std::pair<ui::Slider*, ui::Slider*> groupSliders(int g) {
        vd::CameraSliders& s = sliders();
        switch (g) {
            case 0: return {s.zoomSlider.get(), s.exposureBiasSlider.get()};
            case 1: return {s.exposureDurationSlider.get(), s.exposureIsoSlider.get()};
            case 2: return {s.whiteBalanceTempSlider.get(), s.whiteBalanceTintSlider.get()};
            default: return {s.focusSlider.get(), nullptr};
        }
    }
    // Group `g`'s item of the six-item segment, 50 points each around its centre.
    ui::Point item(int g) {
        const ui::Point c = ui::UiDriver::centerOf(*sliders().cameraSlidersSeg);
        return {c.x - 150 + 25 + 50.0 * g, c.y};
    }
};

TEST_F(CameraSlidersPhone14FlowTest, GroupsOneToFourInPortraitAndLandscape) {
    platform::UserDefaults::standard().setInteger("cameraSlidersSegMode", 0);
    enterAndWarmUp();
    if (HasFatalFailure()) return;
    driver().tapAt(previewPoint());
    tick(0.4);
    vd::CameraSliders& s = sliders();
    ASSERT_TRUE(s.cameraSlidersSeg);
    const ui::Point seg = ui::UiDriver::centerOf(*s.cameraSlidersSeg);
    EXPECT_NEAR(seg.x, 195, 0.01);
    EXPECT_NEAR(seg.y, 90, 0.01);
    EXPECT_NEAR(s.cameraSlidersSeg->bounds().size.width, 6 * 50, 0.01);
    const char* names[] = {"i", "ii", "iii", "iv"};
    for (int g = 0; g < 4; ++g) {
        SCOPED_TRACE(names[g]);
        driver().tapAt(item(g));
        tick(0.1);
        auto [left, right] = groupSliders(g);
        ASSERT_TRUE(left);
        EXPECT_NEAR(left->bounds().size.width, 400, 0.01);
        EXPECT_NEAR(ui::UiDriver::centerOf(*left).x, 48.75, 0.01);
        EXPECT_NEAR(ui::UiDriver::centerOf(*left).y, 422, 0.01);
        if (right) {
            EXPECT_NEAR(right->bounds().size.width, 400, 0.01);
            EXPECT_NEAR(ui::UiDriver::centerOf(*right).x, 341.25, 0.01);
            EXPECT_NEAR(ui::UiDriver::centerOf(*right).y, 422, 0.01);
        }
        EXPECT_TRUE(driver().savePng(
            (screenshotDir() / (std::string("app_camera_sliders_portrait_group_") + names[g] + ".png")).string(),
            1.0));
    }

    // Landscape: the camera starts again for the new size.
    window().transitionToSize(ui::Size(844, 390));
    loop().runPending();
    ASSERT_TRUE(runUntil(
        [&] {
            auto sess = camera().engine().session();
            return sess && sess->isRunning();
        },
        20));
    ASSERT_TRUE(framesUntil(
        [&] { return !camera().engine().runState().primeThePump && AppTest::startButton(camera()); }, 400));
    driver().tapAt({300, 195});
    tick(0.4);
    ASSERT_TRUE(sliders().cameraSlidersSeg);
    for (int g = 0; g < 4; ++g) {
        SCOPED_TRACE(names[g]);
        driver().tapAt(item(g));
        tick(0.1);
        auto [left, right] = groupSliders(g);
        ASSERT_TRUE(left);
        // Beside the preview-size and home buttons, 90 points in.
        const auto& st = camera().screen().state();
        ASSERT_TRUE(st.cameraWysiwygButton && st.cameraHomeButton);
        EXPECT_NEAR(ui::UiDriver::centerOf(*left).x, ui::UiDriver::centerOf(*st.cameraWysiwygButton).x + 90, 0.01);
        if (right) {
            EXPECT_NEAR(ui::UiDriver::centerOf(*right).x, ui::UiDriver::centerOf(*st.cameraHomeButton).x - 90, 0.01);
        }
        EXPECT_TRUE(driver().savePng(
            (screenshotDir() / (std::string("app_camera_sliders_landscape_group_") + names[g] + ".png")).string(),
            1.0));
    }
}

TEST_F(CameraSlidersPhone14FlowTest, TheFramesShowTheExposureTheSlidersSet) {
    platform::UserDefaults::standard().setInteger("cameraSlidersSegMode", 1);  // "ii"
    enterAndWarmUp();
    if (HasFatalFailure()) return;
    EXPECT_NEAR(channelMean(1), 127, 2);  // automatic: the scene's 1/60 s at ISO 100
    driver().tapAt(previewPoint());
    tick(0.4);
    vd::CameraSliders& s = sliders();
    ASSERT_TRUE(s.exposureDurationSlider && s.exposureIsoSlider);
    dragThumb(*s.exposureDurationSlider, -400);  // the top: 1/480 s
    auto dev = camera().engine().device();
    EXPECT_NEAR(dev->exposureDuration(), 1.0 / 480, 1e-9);
    EXPECT_FLOAT_EQ(dev->iso(), 100);
    EXPECT_NEAR(channelMean(1), 16, 2);
    tick(0.1);
    EXPECT_NEAR(s.exposureTimeFloat.load(), 1.0 / 480, 1e-6);  // the frame's EXIF ExposureTime
    ASSERT_TRUE(s.exposureDurationLabel);
    EXPECT_EQ(s.exposureDurationLabel->text(), "2.1");  // milliseconds

    // 1/60 s at ISO 250: two and a half times the scene's light.
    ASSERT_TRUE(dev->lockForConfiguration());
    dev->setExposureModeCustom(1.0 / 60, 250);
    dev->unlockForConfiguration();
    EXPECT_NEAR(channelMean(1, 4), 204, 3);
    tick(0.1);
    EXPECT_FLOAT_EQ(s.isoSpeedRatingsInt.load(), 250);
}

}  // namespace
}  // namespace vdtest
