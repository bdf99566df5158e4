// The application as shipped (`ContainerVC` with every subsystem its own),
// headless in a toolkit window on a fresh container, with the simulated
// camera authorised and its media clock on the real clock: what the
// benchmarks of whole runs through the controller start from.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "app/AppDelegate.h"
#include "app/ContainerVC.h"
#include "app/ToolkitWindowHost.h"
#include "camera/Camera.h"
#include "camera/screen/CameraScreen.h"
#include "capture/CaptureEngine.h"
#include "platform/av/CameraCatalogue.h"
#include "platform/av/CaptureDevice.h"
#include "platform/av/MediaClock.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Controls.h"
#include "platform/ui/UiDriver.h"
#include "support/TestMain.h"

namespace vdtest {

// The machine's load average, "1 5 15" minutes.
inline std::string loadAverage() {
    std::ifstream f("/proc/loadavg");
    std::string a, b, c;
    f >> a >> b >> c;
    return a + " " + b + " " + c;
}

class RealClockApp {
  public:
    using Clock = std::chrono::steady_clock;

    // `store` writes the settings the run wants before the launch.
    explicit RealClockApp(const std::function<void(platform::UserDefaults&)>& store) {
        if (auto p = platform::Device::loadProfile("iPhone16,1")) platform::Device::setCurrent(*p);
        platform::av::setCameraCatalogueOverride(std::nullopt);
        platform::av::setSimulatedAuthorization(platform::av::AuthorizationStatus::Authorized);
        platform::av::MediaClock::useRealClock();
        auto& d = platform::UserDefaults::standard();
        store(d);
        d.synchronize();
        const platform::DeviceProfile dp = platform::Device::current();
        host_ = std::make_shared<vd::ToolkitWindowHost>(platform::ui::Size(dp.screenWidth, dp.screenHeight));
        app_ = std::make_unique<vd::AppDelegate>(vd::ContainerServices{}, nullptr, host_);
        app_->applicationDidFinishLaunchingWithOptions();
        app_->applicationDidBecomeActive();
        app_->viewDidAppear();
        pump(0.2);
    }
    ~RealClockApp() {
        app_.reset();
        host_.reset();
        platform::dispatch::drainGlobalQueue();
        loop().runPending();
    }
    RealClockApp(const RealClockApp&) = delete;
    RealClockApp& operator=(const RealClockApp&) = delete;

    vd::ContainerVC& vc() { return *app_->containerVC; }
    vd::Camera& camera() { return *vc().camera(); }
    vd::CaptureRunState run() { return camera().engine().runState(); }
    platform::ui::UiDriver driver() { return platform::ui::UiDriver(host_->window()); }
    platform::ui::Window& window() { return host_->window(); }
    platform::dispatch::ManualMainLoop& loop() { return loop_.loop(); }
    std::filesystem::path docs() const { return container_.documents(); }

    // Runs the main loop on the real clock for `seconds` (or until `pred`).
    bool pump(double seconds, const std::function<bool()>& pred = nullptr) {
        const auto start = Clock::now();
        auto last = start;
        while (std::chrono::duration<double>(Clock::now() - start).count() < seconds) {
            if (pred && pred()) return true;
            // The main loop keeps up with the real clock, but like a display it skips
            // the refreshes it missed rather than running them all afterwards.
            const auto now = Clock::now();
            loop().advance(std::min(0.05, std::chrono::duration<double>(now - last).count()));
            last = now;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return pred ? pred() : true;
    }
    // Taps item `index` of the segmented control `id` unless it is chosen already.
    void tapSegment(const char* id, int index) {
        auto seg = driver().findAs<platform::ui::SegmentedControl>(id);
        if (!seg || seg->selectedSegmentIndex() == index) return;
        const platform::ui::Rect b = seg->bounds();
        driver().tapAt(seg->convertPointToView(
            platform::ui::Point(b.width() * (index + 0.5) / seg->numberOfSegments(), b.midY()), nullptr));
        if (seg->selectedSegmentIndex() != index)
            std::fprintf(stderr, "could not choose segment %d of %s\n", index, id);
    }
    // The camera screen's shutter while it is on screen.
    platform::ui::ViewPtr startButton() {
        auto b = camera().screen().state().vizodCameraStartButton;
        return b && b->superview() ? b : nullptr;
    }

  private:
    ManualLoopScope loop_;
    ContainerScope container_;
    std::shared_ptr<vd::ToolkitWindowHost> host_;
    std::unique_ptr<vd::AppDelegate> app_;
};

}  // namespace vdtest
