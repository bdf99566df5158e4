// A camera screen on the recording stand-in for one device profile, with the
// manual main loop and a fresh container.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "camera/screen/CameraScreen.h"
#include "support/camera/RecordingCameraHost.h"
#include "common/Palette.h"  // header-only colours; the tests take the application's palette
#include "platform/foundation/Device.h"
#include "platform/ui/UiDriver.h"
#include "support/TestMain.h"

namespace vdtest {

inline platform::DeviceProfile profileFor(const std::string& platformString, std::int64_t memoryMB = 0,
                                          bool landscape = false) {
    auto p = platform::Device::loadProfile(platformString);
    EXPECT_TRUE(p.has_value()) << platformString;
    platform::DeviceProfile profile = p.value_or(platform::DeviceProfile{});
    if (memoryMB > 0) profile.physicalMemoryMB = memoryMB;
    if (landscape) std::swap(profile.screenWidth, profile.screenHeight);
    return profile;
}

struct CameraScreenFixture {
    explicit CameraScreenFixture(const std::string& platformString, std::int64_t memoryMB = 0,
                                 bool landscape = false, std::int64_t orientation = 0)
        : previous(platform::Device::current()),
          profile(profileFor(platformString, memoryMB, landscape)),
          host((platform::Device::setCurrent(profile), profile)),
          screen(host, host, vd::Settings(container.store())),
          driver(host.window()) {
        host.orientation = orientation ? orientation : (landscape ? 3 : 1);
    }
    ~CameraScreenFixture() { platform::Device::setCurrent(previous); }

    // The camera start as the engine runs it: backing view, layout pass, warm-up dot.
    void startCamera() {
        screen.configCameraBackingImageView(false);
        screen.configCameraUserInterfaceControls(0);
        screen.configPrimeThePumpIndicatorView();
        loop.loop().runPending();
    }
    // The end of the first warm-up: the shutter and the preview-size and home buttons appear.
    void endWarmUp() {
        screen.addVizodCameraStartButton();
        screen.configCameraUiEnableButton();
        loop.loop().runPending();
    }
    void settle() { driver.settle(); }
    // Where a segment of `seg` is on the window.
    void tapSegment(const platform::ui::SegmentedControl& seg, int index) {
        driver.tapAt(seg.convertPointToView(seg.segmentRect(index).center(), nullptr));
    }
    void savePng(const std::string& name) {
        const char* dir = std::getenv("VD_SCREENSHOT_DIR");
        std::filesystem::path out = dir ? std::filesystem::path(dir) : shots.path();
        std::filesystem::create_directories(out);
        ASSERT_TRUE(driver.savePng((out / name).string(), 2.0));
    }

    ManualLoopScope loop;
    ContainerScope container;
    TempDir shots;
    platform::DeviceProfile previous;
    platform::DeviceProfile profile;
    vd::RecordingCameraHost host;
    vd::CameraScreen screen;
    platform::ui::UiDriver driver;
};

}  // namespace vdtest
