// The camera's launch environment for the shell's tests: a shipped device
// profile with its own cameras, the virtual media clock, camera use
// authorised, and the controller's camera, engine and runner at hand. The
// teardown ends the application, drains the global queue and puts the real
// clock back.
#pragma once

#include <functional>
#include <optional>

#include "AppTestSupport.h"
#include "camera/Camera.h"
#include "capture/CaptureEngine.h"
#include "capture/CaptureRunner.h"
#include "platform/av/CaptureDevice.h"
#include "platform/av/MediaClock.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Device.h"
#include "platform/ui/Controls.h"
#include "platform/ui/UiDriver.h"

namespace vdtest {

class CameraAppTest : public AppTest {
  protected:
    // `profile`: the shipped device profile to run as ("iPhone11,8"); null
    // keeps the current device, for a test that picks its own.
    explicit CameraAppTest(const char* profile) {
        if (profile) {
            auto p = platform::Device::loadProfile(profile);
            EXPECT_TRUE(p.has_value()) << profile;
            if (p) platform::Device::setCurrent(*p);
        }
        platform::av::setCameraCatalogueOverride(std::nullopt);  // the device's own cameras
        platform::av::MediaClock::useVirtualClock(1000.0);
        platform::av::setSimulatedAuthorization(platform::av::AuthorizationStatus::Authorized);
    }
    ~CameraAppTest() override {
        app.reset();
        host.reset();
        platform::dispatch::drainGlobalQueue();
        platform::av::MediaClock::useRealClock();
    }

    using AppTest::framesUntil;
    using AppTest::startButton;
    vd::Camera& camera() { return *vc().camera(); }
    vd::CaptureEngine& engine() { return camera().engine(); }
    vd::CaptureRunner& runner() { return camera().run(); }
    vd::CaptureRunState run() { return engine().runState(); }
    platform::ui::UiDriver driver() { return platform::ui::UiDriver(window()); }
    bool framesUntil(const std::function<bool()>& pred, int maxFrames) {
        return AppTest::framesUntil(camera(), pred, maxFrames);
    }
    platform::ui::ViewPtr startButton() { return AppTest::startButton(camera()); }
    // Runs the main loop until the engine's capture session runs, at most `seconds`.
    bool sessionRunsWithin(double seconds) {
        return runUntil(
            [&] {
                auto s = engine().session();
                return s && s->isRunning();
            },
            seconds);
    }
    // Chooses item `index` of the camera dialog's format row (0 JPEG, 1 HEIC, 2 10-bit 4K) with a tap;
    // true when it is chosen.
    bool chooseDialogFormat(int index) {
        auto seg = driver().findAs<platform::ui::SegmentedControl>("jpegHeicLosslessSeg");
        if (!seg || !seg->isEnabledForSegment(index)) return false;
        const platform::ui::Rect b = seg->bounds();
        driver().tapAt(seg->convertPointToView(
            platform::ui::Point(b.width() * (index + 0.5) / seg->numberOfSegments(), b.midY()), nullptr));
        return seg->selectedSegmentIndex() == index;
    }
    // Leaves the camera with a swipe to the right; true once the home screen is back.
    bool swipeHome() {
        driver().swipe(*vc().containerView2(), platform::ui::SwipeRight);
        const bool home = runUntil([&] { return vc().currentViewIndex() == vd::ViewIndex::home; }, 20);
        loop().runPending();
        return home;
    }
};

}  // namespace vdtest
