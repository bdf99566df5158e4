// Two application instances in one process, each with its own container,
// settings store, camera and controller: a burst shot in each lands in that
// instance's container only, and neither sees the other's sets or settings.
#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include "AppTestSupport.h"
#include "capture/CaptureEngine.h"
#include "capture/CaptureRunner.h"
#include "camera/Camera.h"
#include "common/SettingsCatalogue.h"
#include "platform/av/CaptureDevice.h"
#include "platform/av/MediaClock.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/UserDefaults.h"
#include "store/SetLists.h"

namespace vdtest {
namespace {
namespace fs = std::filesystem;
namespace ui = platform::ui;
namespace av = platform::av;
using namespace vd::settings;

// One running application and the recorders and window it was built with. The accessors reach
// through app without checking it, so they need start() to have succeeded. Because app is declared
// last, it is destroyed before the host and recorders it was given.
struct Instance {
    Recorders rec;
    std::shared_ptr<vd::ToolkitWindowHost> host;
    std::unique_ptr<vd::AppDelegate> app;

    vd::ContainerVC& vc() { return *app->containerVC; }
    vd::Camera& camera() { return *vc().camera(); }
    vd::CaptureEngine& engine() { return camera().engine(); }
    vd::CaptureRunner& runner() { return camera().run(); }
    vd::CaptureRunState run() { return engine().runState(); }
    ui::UiDriver driver() { return ui::UiDriver(host->window()); }
    // The path is built from this instance's container, so a burst saved in the other container is
    // not found here.
    fs::path sets() { return vc().container().documents() / "Vududadoro"; }
};

class TwoInstancesTest : public AppTest {
  protected:
    // These settings are process-wide and shared by both instances. The device must be set before
    // start(), which sizes the window from it.
    TwoInstancesTest() {
        auto p = platform::Device::loadProfile("iPhone11,8");
        EXPECT_TRUE(p.has_value());
        if (p) platform::Device::setCurrent(*p);
        av::setCameraCatalogueOverride(std::nullopt);
        av::MediaClock::useVirtualClock(1000.0);
        av::setSimulatedAuthorization(av::AuthorizationStatus::Authorized);
    }
    // Both applications go before their hosts, and the global queue is drained while the virtual
    // clock is still in use, so queued work does not run across the change to the real clock.
    ~TwoInstancesTest() override {
        for (Instance* i : {&first, &second}) {
            i->app.reset();
            i->host.reset();
        }
        platform::dispatch::drainGlobalQueue();
        av::MediaClock::useRealClock();
    }

    // Passing nullopt leaves the choice of container to the application; the test expects the
    // process's current one. The device profile must be set by now.
    void start(Instance& in, std::optional<platform::sandbox::Container> container) {
        const platform::DeviceProfile p = platform::Device::current();
        in.host = std::make_shared<vd::ToolkitWindowHost>(ui::Size(p.screenWidth, p.screenHeight));
        in.app = std::make_unique<vd::AppDelegate>(in.rec.servicesWithOwnCamera(), in.rec.share, in.host,
                                                   std::move(container));
        ASSERT_TRUE(in.app->applicationDidFinishLaunchingWithOptions());
        in.app->applicationDidBecomeActive();
        in.app->viewDidAppear();
        loop().runPending();
        ASSERT_TRUE(in.vc().camera());
    }

    bool framesUntil(Instance& in, const std::function<bool()>& pred, int maxFrames) {
        return AppTest::framesUntil(in.camera(), pred, maxFrames);
    }
    // The base helper takes a camera, so each call names the instance it means.
    static ui::ViewPtr startButton(Instance& in) { return AppTest::startButton(in.camera()); }

    // Into the camera, one tap of the shutter, the run written, back home.
    void shootBurst(Instance& in) {
        ASSERT_TRUE(in.vc().containerView2());
        in.driver().swipe(*in.vc().containerView2(), ui::SwipeLeft);
        loop().runPending();
        ASSERT_TRUE(in.run().inTheCamera);
        // The session pointer may still be null here, so the predicate tests it before asking
        // whether it runs.
        ASSERT_TRUE(runUntil(
            [&] {
                auto s = in.engine().session();
                return s && s->isRunning();
            },
            20));
        // Waiting for the button as well as the end of priming is what lets the tap below
        // dereference startButton().
        ASSERT_TRUE(framesUntil(
            in, [&] { return !in.run().primeThePump && startButton(in); }, 400));
        in.driver().tap(*startButton(in));
        ASSERT_TRUE(in.run().enableVizodCapture);
        // Read before the run can finish. Taken later, the count could already include this run,
        // and the wait below would be for another one.
        const std::int64_t before = in.runner().runsWritten();
        // The budget is the run's own limit plus 20 spare frames: a limit of 30 allows 50.
        ASSERT_TRUE(framesUntil(
            in, [&] { return !in.run().enableVizodCapture; }, in.run().maxVizodCaptureLimit + 20));
        ASSERT_TRUE(in.runner().waitForRunsWritten(before, 120.0));
        loop().runPending();
        in.driver().swipe(*in.vc().containerView2(), ui::SwipeRight);
        ASSERT_TRUE(runUntil([&] { return in.vc().currentViewIndex() == vd::ViewIndex::home; }, 20));
        loop().runPending();
    }

    Instance first, second;
};

TEST_F(TwoInstancesTest, EachInstanceShootsIntoItsOwnContainerAndKeepsItsOwnSettings) {
    TempDir otherRoot;
    const platform::sandbox::Container other =
        platform::sandbox::makeContainer(otherRoot.path() / "container");
    {
        // The second instance's settings file, as an earlier run of it left it.
        platform::UserDefaults earlier(other.preferencesFile());
        // Dark mode is the marker that tells the two stores apart. It must be on disk before the
        // second instance starts, hence the synchronize and the closed scope.
        earlier.setBool(kEnDarkModeUI.name, true);
        ASSERT_TRUE(earlier.synchronize());
    }
    start(first, std::nullopt);
    start(second, other);
    ASSERT_NE(first.vc().container().root, second.vc().container().root);
    EXPECT_EQ(first.vc().container().root, platform::sandbox::currentContainer().root);
    EXPECT_FALSE(first.vc().rootFrame().enDarkModeUI);
    EXPECT_TRUE(second.vc().rootFrame().enDarkModeUI);

    shootBurst(first);
    shootBurst(second);

    // The bursts ran one after the other, so shared numbering would show up here: the second set
    // would be bl_002 and the second counter 2.
    for (Instance* in : {&first, &second}) {
        SCOPED_TRACE(in->vc().container().root.string());
        // Each instance draws its own set numbers and lists only its own set.
        EXPECT_EQ(entries(in->sets()), (std::set<std::string>{"bl_001"}));
        EXPECT_FALSE(vd::getPhotosOfSet(in->sets() / "bl_001").empty());
        EXPECT_EQ(in->vc().homeLayout().listOfFilesInDocsDir, (std::vector<std::string>{"bl_001"}));
        EXPECT_EQ(in->vc().services().home->nameOfSubDirForSet1(), "bl_001");
        const vd::Settings s = in->vc().userSettings();
        EXPECT_EQ(s.get(kBurstlingCntr), 1);
        EXPECT_EQ(s.get(kCaptureStatistics[0].sets), 1);  // 12 Mpx
    }
    EXPECT_FALSE(first.vc().userSettings().get(kEnDarkModeUI));
    EXPECT_TRUE(second.vc().userSettings().get(kEnDarkModeUI));

    // A change in one store is seen by that instance only.
    std::vector<std::string> heardBySecond;
    // The callback holds heardBySecond by reference; declared first, the vector outlives the
    // subscription.
    auto subscription =
        second.vc().userSettings().subscribe([&](const std::string& k) { heardBySecond.push_back(k); });
    vd::Settings(first.vc().userSettings()).set(kFireworksModeEn, true);
    EXPECT_TRUE(heardBySecond.empty());
    EXPECT_FALSE(second.vc().userSettings().get(kFireworksModeEn));

    // What each wrote is in its own settings file.
    first.vc().userSettings().synchronize();
    second.vc().userSettings().synchronize();
    EXPECT_NE(first.vc().userSettings().store().file(), second.vc().userSettings().store().file());
    // A fresh object on the second instance's file checks what was written out, not what the live
    // store holds in memory.
    platform::UserDefaults reread(second.vc().container().preferencesFile());
    EXPECT_EQ(reread.integerForKey(kBurstlingCntr.name), 1);
    EXPECT_FALSE(reread.boolForKey(kFireworksModeEn.name));
}

}  // namespace
}  // namespace vdtest
