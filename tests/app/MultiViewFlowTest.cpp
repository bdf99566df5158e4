// A master and a slave instance in one process, linked over the in-process
// registry and loopback TCP: the roles and the code set in the multi-view
// settings dialog, the networking switch and Proceed of the camera settings
// dialog, the proved link's indicators, the slave's previews in the master's
// multi-view view, a run on the master starting one on the slave, and a
// wrong code that gets nothing.
#include <functional>
#include <set>
#include <optional>

#include "AppTestSupport.h"
#include "capture/CaptureEngine.h"
#include "capture/CaptureRunner.h"
#include "camera/Camera.h"
#include "app/ContainerMultiView.h"
#include "common/SettingsCatalogue.h"
#include "platform/av/CaptureDevice.h"
#include "platform/av/CaptureSession.h"
#include "platform/av/MediaClock.h"
#include "platform/foundation/Sandbox.h"
#include "platform/net/Net.h"
#include "camera/photo/PhotoOutputPath.h"
#include "platform/foundation/UserDefaults.h"
#include "store/SetLists.h"

namespace vdtest {
namespace {
namespace fs = std::filesystem;
namespace ui = platform::ui;
namespace av = platform::av;
using vd::mvc::IndicatorColour;
using namespace vd::settings;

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
    vd::mvc::MultiViewController& mvc() {
        return dynamic_cast<vd::ContainerMultiView&>(*vc().services().multiview).controller();
    }
    fs::path sets() { return vc().container().documents() / "Vududadoro"; }
};

class MultiViewFlowTest : public AppTest {
  protected:
    MultiViewFlowTest() {
        av::setCameraCatalogueOverride(std::nullopt);
        av::MediaClock::useVirtualClock(1000.0);
        av::setSimulatedAuthorization(av::AuthorizationStatus::Authorized);
        platform::net::setSharedRegistry(platform::net::makeInProcessRegistry());
    }
    ~MultiViewFlowTest() override {
        for (Instance* i : {&slave, &master}) {
            i->app.reset();
            i->host.reset();
        }
        platform::dispatch::drainGlobalQueue();
        platform::net::setSharedRegistry(nullptr);
        av::MediaClock::useRealClock();
    }

    void start(Instance& in, const char* profile, std::optional<platform::sandbox::Container> container,
               const std::function<void(Instance&)>& beforeTheViewShows = {}) {
        auto p = platform::Device::loadProfile(profile);
        ASSERT_TRUE(p.has_value());
        platform::Device::setCurrent(*p);
        in.host = std::make_shared<vd::ToolkitWindowHost>(ui::Size(p->screenWidth, p->screenHeight));
        vd::ContainerServices s{nullptr, nullptr, nullptr, in.rec.video, in.rec.menu, in.rec.diagnostics,
                                nullptr, nullptr, nullptr, in.rec.managers, nullptr, nullptr};
        in.app = std::make_unique<vd::AppDelegate>(s, in.rec.share, in.host, std::move(container));
        ASSERT_TRUE(in.app->applicationDidFinishLaunchingWithOptions());
        in.app->applicationDidBecomeActive();
        if (beforeTheViewShows) beforeTheViewShows(in);
        in.app->viewDidAppear();
        loop().runPending();
    }
    // Counts the camera set-ups of `in` from now on.
    void countCameraStarts(Instance& in, int& starts) {
        in.engine().events().subscribe([&starts](const vd::CaptureEvent& e) {
            if (e.kind == vd::CaptureEventKind::cameraStarting) ++starts;
        });
    }

    // The settings dialog: the role switch, the six code digits typed on the number pad, Dismiss.
    void setRoleAndCode(Instance& in, bool master, const std::array<int, 6>& code) {
        auto d = in.driver();
        ASSERT_TRUE(d.pressKey(0, "m"));
        loop().runPending();
        auto& c = in.mvc();
        ASSERT_TRUE(c.settingsAC());
        d.tap(*(master ? c.masterSwitch() : c.slaveSwitch()));
        for (int i = 1; i <= 6; ++i) {
            d.tap(*c.codeField(i));
            d.typeText(std::to_string(code[static_cast<std::size_t>(i - 1)]));
            d.tap(*c.numberPadButton("Done"));
        }
        d.savePng((screenshotDir() / (master ? "mvc_settings_dialog_master.png" : "mvc_settings_dialog_slave.png")).string(), 1.0);
        ASSERT_TRUE(d.tap("Dismiss"));
        loop().runPending();
    }

    // Home to the camera through the camera settings dialog with "MVC Networking" on.
    void enterCameraWithNetworking(Instance& in) {
        in.driver().swipe(*in.vc().containerView2(), ui::SwipeLeft);
        loop().runPending();
        auto sw = in.driver().findAs<ui::Switch>("mvcNetworkingSwitch");
        ASSERT_TRUE(sw);
        if (!sw->isOn()) in.driver().tap(*sw);
        in.driver().savePng((screenshotDir() / ("mvc_camera_settings_" + in.vc().deviceModels().platformString + ".png")).string(), 1.0);
        ASSERT_TRUE(in.driver().tap("Proceed"));
        loop().runPending();
        ASSERT_TRUE(runUntil([&] { auto s = in.engine().session(); return s && s->isRunning(); }, 20));
    }

    // Frames on both cameras, one each in turn, until `pred` holds; the
    // main loop and the sockets settle after each pair.
    bool framesUntil(const std::function<bool()>& pred, int maxFrames) {
        for (int i = 0; i < maxFrames; ++i) {
            if (pred()) return true;
            for (Instance* in : {&master, &slave}) {
                if (!in->app) continue;
                if (auto s = in->engine().session()) s->deliverFramesForTesting(1, true);
                loop().runPending();
            }
            settle();
        }
        return pred();
    }
    // Waits for the queues and socket bytes without moving the clock. The
    // slave sends at most one preview at a time and skips the frames that come
    // while one is on its way, so a preview still being sent is waited for (a
    // busy machine takes longer than the first few turns of the loop).
    void settle() {
        for (int i = 0; i < 5; ++i) loop().runUntil([] { return false; }, 0.001);
        auto sending = [this] { return slave.app && slave.mvc().link().stream().sendOpInProgress.load(); };
        for (int i = 0; i < 5000 && sending(); ++i) loop().runUntil([] { return false; }, 0.001);
    }

    Instance master, slave;
};

TEST_F(MultiViewFlowTest, AProvedSlaveStreamsToTheMasterAndFollowsItsRuns) {
    TempDir otherRoot;
    start(master, "iPad16,3", std::nullopt);
    start(slave, "iPhone16,1", platform::sandbox::makeContainer(otherRoot.path() / "container"));
    setRoleAndCode(master, true, {1, 2, 3, 4, 5, 6});
    setRoleAndCode(slave, false, {1, 2, 3, 4, 5, 6});
    EXPECT_TRUE(master.vc().userSettings().get(kMvcMasterEn));
    EXPECT_TRUE(slave.vc().userSettings().get(kMvcSlaveEn));
    EXPECT_EQ(slave.vc().userSettings().get(kMvcSecretCodeTF[3]), 3);

    enterCameraWithNetworking(master);
    ASSERT_TRUE(runUntil([&] { return master.mvc().link().advertising(); }, 10));
    EXPECT_EQ(master.mvc().indicator(1), IndicatorColour::Green);
    EXPECT_EQ(master.mvc().indicator(2), IndicatorColour::White);
    EXPECT_EQ(master.mvc().indicator(3), IndicatorColour::White);

    enterCameraWithNetworking(slave);
    ASSERT_TRUE(runUntil([&] { return slave.mvc().mvcCCReady() && master.mvc().link().slotTaken(1); }, 10));
    EXPECT_EQ(master.mvc().indicator(2), IndicatorColour::Green);
    EXPECT_EQ(slave.mvc().indicator(1), IndicatorColour::Green);
    EXPECT_EQ(slave.mvc().indicator(2), IndicatorColour::Green);

    // Both warm up; the master opens its view with the MVC button.
    ASSERT_TRUE(framesUntil([&] { return !master.run().primeThePump && !slave.run().primeThePump; }, 400));
    ASSERT_TRUE(master.mvc().cameraMvcButton());
    master.driver().tap(*master.mvc().cameraMvcButton());
    loop().runPending();
    ASSERT_TRUE(master.mvc().multiViewCaptureViewIsPresented());
    // 60 preview frames give 31 previews: counters 1, 2, 4, ..., 60.
    // The count starts once the first preview is in at the master, and ends once
    // the 60th is: the socket's bytes can take longer than a settle on a busy machine.
    ASSERT_TRUE(framesUntil([&] { return slave.mvc().streamer().counter() >= 1; }, 40));
    ASSERT_TRUE(runUntil([&] { return master.mvc().link().lastPreviewCounter(1) >= 1; }, 10));
    const std::int64_t before = master.mvc().link().previewsReceived(1);
    ASSERT_TRUE(framesUntil([&] { return slave.mvc().streamer().counter() >= 60; }, 80));
    ASSERT_TRUE(runUntil([&] { return master.mvc().link().lastPreviewCounter(1) >= 60; }, 10));
    settle();
    EXPECT_EQ(master.mvc().link().previewsReceived(1) - before, 30);  // the first was in before
    EXPECT_EQ(master.mvc().link().lastPreviewCounter(1), 60);
    // The portrait master shows the 960 x 720 preview turned right.
    const ui::Image& img = master.mvc().subView2IV()->image();
    EXPECT_EQ(img.pixelWidth(), 720);
    EXPECT_EQ(img.pixelHeight(), 960);
    master.driver().savePng((screenshotDir() / "mvc_master_view.png").string(), 1.0);
    slave.driver().savePng((screenshotDir() / "mvc_slave_camera.png").string(), 1.0);

    // A shutter tap on the master arms the slave's run within a turn of the loop.
    auto shutter = master.camera().screen().state().vizodCameraStartButton;
    ASSERT_TRUE(shutter);
    master.driver().tap(*shutter);
    ASSERT_TRUE(master.run().enableVizodCapture);
    const double tapped = loop().now();
    ASSERT_TRUE(loop().runUntil([&] { return slave.run().enableVizodCapture; }, 5));
    EXPECT_LE(loop().now() - tapped, 0.001);
    const std::int64_t mWritten = master.runner().runsWritten(), sWritten = slave.runner().runsWritten();
    ASSERT_TRUE(framesUntil([&] { return !master.run().enableVizodCapture && !slave.run().enableVizodCapture; },
                            master.run().maxVizodCaptureLimit + 40));
    ASSERT_TRUE(master.runner().waitForRunsWritten(mWritten, 120.0));
    ASSERT_TRUE(slave.runner().waitForRunsWritten(sWritten, 120.0));
    loop().runPending();
    for (Instance* in : {&master, &slave}) {
        EXPECT_EQ(entries(in->sets()), (std::set<std::string>{"bl_001"}));
        EXPECT_FALSE(vd::getPhotosOfSet(in->sets() / "bl_001").empty());
    }
    // Both re-arm and the slave streams again.
    const std::int64_t again = master.mvc().link().previewsReceived(1);
    ASSERT_TRUE(framesUntil([&] { return master.mvc().link().previewsReceived(1) > again + 2; }, 400));

    // Leaving the camera on the slave sends the cancel code: its slot frees.
    slave.driver().swipe(*slave.vc().containerView2(), ui::SwipeRight);
    ASSERT_TRUE(runUntil([&] { return !master.mvc().link().slotTaken(1); }, 10));
    EXPECT_EQ(master.mvc().indicator(2), IndicatorColour::White);
    ASSERT_TRUE(runUntil([&] { return slave.mvc().indicator(1) == IndicatorColour::Orange &&
                                      slave.mvc().indicator(2) == IndicatorColour::Orange; }, 10));
}

TEST_F(MultiViewFlowTest, AWrongCodeGetsNoSlotNoPreviewAndNoCommand) {
    TempDir otherRoot;
    start(master, "iPad16,3", std::nullopt);
    start(slave, "iPhone16,1", platform::sandbox::makeContainer(otherRoot.path() / "container"));
    setRoleAndCode(master, true, {1, 2, 3, 4, 5, 6});
    setRoleAndCode(slave, false, {1, 2, 3, 4, 5, 7});
    enterCameraWithNetworking(master);
    ASSERT_TRUE(runUntil([&] { return master.mvc().link().advertising(); }, 10));
    enterCameraWithNetworking(slave);
    ASSERT_TRUE(runUntil([&] { return slave.mvc().indicator(2) == IndicatorColour::Red &&
                                      master.mvc().indicator(2) == IndicatorColour::Red; }, 10));
    EXPECT_FALSE(master.mvc().link().slotTaken(1));
    EXPECT_FALSE(slave.mvc().mvcCCReady());
    // The slave's camera is ready without a proved master: the waiting dialog.
    ASSERT_TRUE(framesUntil([&] { return !slave.run().primeThePump; }, 400));
    loop().runPending();
    ASSERT_TRUE(slave.mvc().waitingForMvcMasterAC());
    slave.driver().savePng((screenshotDir() / "mvc_waiting_dialog.png").string(), 1.0);
    master.driver().tap(*master.camera().screen().state().vizodCameraStartButton);
    settle();
    EXPECT_EQ(master.mvc().link().previewsReceived(1), 0);
    EXPECT_FALSE(slave.run().enableVizodCapture);
}

// A slave waiting for its master turns "MVC Networking" off: the link stops
// and the next camera is a plain one, with no waiting dialog and a live shutter.
TEST_F(MultiViewFlowTest, TurningMvcNetworkingOffGivesThePlainCamera) {
    start(slave, "iPhone16,1", std::nullopt);
    setRoleAndCode(slave, false, {1, 2, 3, 4, 5, 6});
    enterCameraWithNetworking(slave);
    ASSERT_EQ(slave.mvc().link().role(), vd::mvc::MvcRole::Slave);
    ASSERT_TRUE(framesUntil([&] { return !slave.run().primeThePump; }, 400));
    loop().runPending();
    ASSERT_TRUE(slave.mvc().waitingForMvcMasterAC());
    ASSERT_TRUE(slave.driver().tap("Exit the Camera"));
    loop().runPending();
    settle();
    // Back into the camera with the switch off.
    slave.driver().swipe(*slave.vc().containerView2(), ui::SwipeLeft);
    loop().runPending();
    auto sw = slave.driver().findAs<ui::Switch>("mvcNetworkingSwitch");
    ASSERT_TRUE(sw);
    ASSERT_TRUE(sw->isOn());
    slave.driver().tap(*sw);
    EXPECT_FALSE(slave.vc().userSettings().get(kMvcNetworkingSwitchEn));
    ASSERT_TRUE(slave.driver().tap("Proceed"));
    loop().runPending();
    ASSERT_TRUE(runUntil([&] { auto s = slave.engine().session(); return s && s->isRunning(); }, 20));
    EXPECT_EQ(slave.mvc().link().role(), vd::mvc::MvcRole::None);
    ASSERT_TRUE(framesUntil([&] { return !slave.run().primeThePump; }, 400));
    loop().runPending();
    EXPECT_FALSE(slave.mvc().waitingForMvcMasterAC());
    slave.driver().savePng((screenshotDir() / "mvc_networking_off_plain_camera.png").string(), 1.0);
    slave.driver().tap(*slave.camera().screen().state().vizodCameraStartButton);
    loop().runPending();
    EXPECT_TRUE(slave.run().enableVizodCapture);
}

// The code fields keep the stored code: a field left empty stores nothing,
// and "Cancel" drops what was typed.
TEST_F(MultiViewFlowTest, TheCodeFieldsStoreOnlyADigitTypedAndDone) {
    start(slave, "iPhone16,1", std::nullopt);
    setRoleAndCode(slave, false, {7, 4, 5, 1, 2, 3});
    auto d = slave.driver();
    ASSERT_TRUE(d.pressKey(0, "m"));
    loop().runPending();
    auto& c = slave.mvc();
    ASSERT_TRUE(c.settingsAC());
    d.tap(*c.codeField(1));
    d.tap(*c.codeField(2));
    d.tap(*c.numberPadButton("Done"));
    d.tap(*c.codeField(3));
    d.typeText("9");
    d.tap(*c.numberPadButton("Cancel"));
    ASSERT_TRUE(d.tap("Dismiss"));
    loop().runPending();
    const auto& s = slave.vc().userSettings();
    EXPECT_EQ(s.get(kMvcSecretCodeTF[1]), 7);
    EXPECT_EQ(s.get(kMvcSecretCodeTF[2]), 4);
    EXPECT_EQ(s.get(kMvcSecretCodeTF[3]), 5);
    EXPECT_EQ(c.codeField(3)->placeholder(), "5");
}

TEST_F(MultiViewFlowTest, TheCameraSettingsDialogOffersMvcNetworkingInLandscape) {
    start(master, "iPad16,3", std::nullopt);
    setRoleAndCode(master, true, {1, 2, 3, 4, 5, 6});
    const auto p = platform::Device::loadProfile("iPad16,3");
    master.host->window().transitionToSize(ui::Size(p->screenHeight, p->screenWidth));
    loop().runPending();
    master.driver().swipe(*master.vc().containerView2(), ui::SwipeLeft);
    loop().runPending();
    auto sw = master.driver().findAs<ui::Switch>("mvcNetworkingSwitch");
    ASSERT_TRUE(sw);
    ASSERT_TRUE(sw->window());
    if (!sw->isOn()) master.driver().tap(*sw);
    EXPECT_TRUE(sw->isOn());
    EXPECT_GT(master.host->window().size().width, master.host->window().size().height);
    master.driver().savePng((screenshotDir() / "mvc_camera_settings_landscape.png").string(), 1.0);
    ASSERT_TRUE(master.driver().tap("Dismiss"));
    loop().runPending();
}

// The multi-view settings dialog holds its rows one under the other, inside
// the panel and above its "Dismiss" row, on a phone and on an iPad.
TEST_F(MultiViewFlowTest, TheSettingsDialogsControlsNeitherOverlapNorLeaveThePanel) {
    for (const char* profile : {"iPhone16,1", "iPad16,3"}) {
        SCOPED_TRACE(profile);
        Instance in;
        start(in, profile, std::nullopt);
        auto d = in.driver();
        ASSERT_TRUE(d.pressKey(0, "m"));
        loop().runPending();
        auto& c = in.mvc();
        ASSERT_TRUE(c.settingsAC());
        auto window = [](const ui::View& v) { return v.convertRectToView(v.bounds(), nullptr); };
        std::vector<std::pair<std::string, ui::Rect>> controls = {
            {"master", window(*c.masterSwitch())},
            {"slave", window(*c.slaveSwitch())},
            {"Cancel", window(*c.numberPadButton("Cancel"))},
            {"Done", window(*c.numberPadButton("Done"))},
            {"colour", window(*c.colourSegment())},
            {"slider", window(*c.scaleSlider())}};
        for (int i = 1; i <= 6; ++i)
            controls.push_back({"code " + std::to_string(i), window(*c.codeField(i))});
        const ui::Rect panel = window(*c.settingsAC()->backgroundView());
        const ui::Rect dismiss = window(*c.settingsAC()->buttonForAction("Dismiss"));
        for (size_t i = 0; i < controls.size(); ++i) {
            const auto& [name, r] = controls[i];
            EXPECT_GE(r.minX(), panel.minX()) << name;
            EXPECT_LE(r.maxX(), panel.maxX()) << name;
            EXPECT_GE(r.minY(), panel.minY()) << name;
            EXPECT_LE(r.maxY(), dismiss.minY()) << name << " reaches into the Dismiss row";
            for (size_t j = i + 1; j < controls.size(); ++j)
                EXPECT_FALSE(r.intersects(controls[j].second)) << name << " overlaps " << controls[j].first;
        }
        d.savePng((screenshotDir() / (std::string("mvc_settings_dialog_") + profile + ".png")).string(), 1.0);
        ASSERT_TRUE(d.tap("Dismiss"));
        loop().runPending();
        in.app.reset();
        in.host.reset();
    }
}

// The camera settings dialog comes back after a rotation; its Proceed leads
// into a camera whose MVC button still opens the multi-view view.
TEST_F(MultiViewFlowTest, TheMvcButtonOpensTheViewAfterARotationWithTheCameraSettingsDialogOpen) {
    start(master, "iPad16,3", std::nullopt);
    setRoleAndCode(master, true, {1, 2, 3, 4, 5, 6});
    master.driver().swipe(*master.vc().containerView2(), ui::SwipeLeft);
    loop().runPending();
    auto networking = master.driver().findAs<ui::Switch>("mvcNetworkingSwitch");
    ASSERT_TRUE(networking && networking->window());
    const auto p = platform::Device::loadProfile("iPad16,3");
    master.host->window().transitionToSize(ui::Size(p->screenHeight, p->screenWidth));
    loop().runPending();
    networking = master.driver().findAs<ui::Switch>("mvcNetworkingSwitch");
    ASSERT_TRUE(networking && networking->window())
        << "the camera settings dialog is back after the rotation";
    EXPECT_EQ(master.host->window().presentedViewControllers().size(), 1u)
        << "the old dialog is left under its copy";
    ASSERT_TRUE(master.driver().tap("Proceed"));
    loop().runPending();
    EXPECT_TRUE(master.host->window().presentedViewControllers().empty());
    ASSERT_TRUE(runUntil(
        [&] {
            auto s = master.engine().session();
            return s && s->isRunning();
        },
        20));
    ASSERT_TRUE(framesUntil([&] { return !master.run().primeThePump; }, 400));
    ASSERT_TRUE(framesUntil(
        [&] { return master.mvc().cameraMvcButton() && master.mvc().cameraMvcButton()->window(); }, 20));
    master.driver().tap(*master.mvc().cameraMvcButton());
    loop().runPending();
    ASSERT_TRUE(master.mvc().multiViewCaptureViewIsPresented());
    ASSERT_TRUE(master.mvc().multiViewCaptureView());
    EXPECT_TRUE(master.mvc().multiViewCaptureView()->window());
    EXPECT_TRUE(master.mvc().subView1()->frame().width() > 0);
    master.driver().savePng((screenshotDir() / "mvc_master_view_after_rotation.png").string(), 1.0);
    // The button closes it again and the camera screen comes back with it.
    master.driver().tap(*master.mvc().cameraMvcButton());
    loop().runPending();
    EXPECT_FALSE(master.mvc().multiViewCaptureViewIsPresented());
    ASSERT_TRUE(framesUntil(
        [&] { return master.mvc().cameraMvcButton() && master.mvc().cameraMvcButton()->window(); }, 20));
}

// A run started from the open view ends (here aborted) with the camera's home
// button laid out again over the view; leaving through it and coming back gives the master its
// MVC button and its camera swipes again, without a rotation.
TEST_F(MultiViewFlowTest, LeavingTheCameraWithTheViewOpenGivesBackTheMvcButtonAndSwipes) {
    start(master, "iPad16,3", std::nullopt);
    setRoleAndCode(master, true, {1, 2, 3, 4, 5, 6});
    enterCameraWithNetworking(master);
    ASSERT_TRUE(framesUntil([&] { return !master.run().primeThePump; }, 400));
    auto mvcButtonShown = [&] { return master.mvc().cameraMvcButton() && master.mvc().cameraMvcButton()->window(); };
    ASSERT_TRUE(framesUntil(mvcButtonShown, 20));
    master.driver().tap(*master.mvc().cameraMvcButton());
    loop().runPending();
    ASSERT_TRUE(master.mvc().multiViewCaptureViewIsPresented());
    auto shutter = master.camera().screen().state().vizodCameraStartButton;
    ASSERT_TRUE(shutter);
    master.driver().tap(*shutter);
    auto abort = [&] { return master.camera().screen().state().vizodCameraAbortButton; };
    ASSERT_TRUE(framesUntil([&] { return abort() && abort()->window(); }, 40));
    master.driver().tap(*abort());
    loop().runPending();
    auto home = [&] { return master.camera().screen().state().cameraHomeButton; };
    ASSERT_TRUE(framesUntil([&] { return home() && home()->window(); }, 100));
    auto atHome = [&] {
        return !master.camera().cameraScreenFlags().vizodCameraUserInterfaceIsPresented && homeSwipeCount(master.vc(), platform::ui::SwipeLeft) == 1 &&
               homeSwipeCount(master.vc(), platform::ui::SwipeRight) == 0;
    };
    master.driver().tap(*home());
    ASSERT_TRUE(runUntil(atHome, 10));

    master.driver().swipe(*master.vc().containerView2(), ui::SwipeLeft);
    loop().runPending();
    ASSERT_TRUE(master.driver().tap("Proceed"));
    loop().runPending();
    ASSERT_TRUE(framesUntil([&] { return !master.run().primeThePump; }, 400));
    EXPECT_TRUE(framesUntil(mvcButtonShown, 20)) << "the MVC button is back in the camera";
    EXPECT_FALSE(master.mvc().multiViewCaptureViewIsPresented());
    // The right swipe leaves the camera again.
    master.driver().swipe(*master.vc().containerView2(), ui::SwipeRight);
    EXPECT_TRUE(runUntil(atHome, 10));
}

TEST_F(MultiViewFlowTest, TheViewInLandscapeAndOnAMacWithoutACamera) {
    start(master, "iPad16,3", std::nullopt);
    setRoleAndCode(master, true, {1, 2, 3, 4, 5, 6});
    enterCameraWithNetworking(master);
    ASSERT_TRUE(framesUntil([&] { return !master.run().primeThePump; }, 400));
    const auto p = platform::Device::loadProfile("iPad16,3");
    master.host->window().transitionToSize(ui::Size(p->screenHeight, p->screenWidth));
    loop().runPending();
    ASSERT_TRUE(framesUntil([&] { return master.mvc().cameraMvcButton() && master.mvc().cameraMvcButton()->superview(); }, 100));
    master.driver().tap(*master.mvc().cameraMvcButton());
    loop().runPending();
    ASSERT_TRUE(master.mvc().multiViewCaptureViewIsPresented());
    // Landscape "L+L": two 16:9 boxes side by side.
    const auto f1 = master.mvc().subView1()->frame(), f2 = master.mvc().subView2()->frame();
    EXPECT_NEAR(f1.width() / f1.height(), 16.0 / 9.0, 1e-6);
    EXPECT_NEAR(f2.width() / f2.height(), 16.0 / 9.0, 1e-6);
    EXPECT_LT(f1.origin.x, f2.origin.x);
    master.driver().savePng((screenshotDir() / "mvc_master_view_landscape.png").string(), 1.0);
    master.app.reset();
    master.host.reset();

    // A Mac: the home screen's left swipe opens the view with two empty sub-views and no MVC button.
    start(slave, "MacBookPro18,3", std::nullopt);
    ASSERT_TRUE(slave.vc().deviceModels().appleSiMacEn);
    slave.vc().requestCameraUse();  // as the menu asks for it on a Mac
    ASSERT_TRUE(slave.vc().cameraUseIsAuthorized());
    slave.driver().swipe(*slave.vc().containerView2(), ui::SwipeLeft);
    loop().runPending();
    ASSERT_TRUE(slave.mvc().multiViewCaptureViewIsPresented());
    EXPECT_FALSE(slave.mvc().cameraMvcButton());
    EXPECT_TRUE(slave.mvc().subView2IV()->image().isNull());
    slave.driver().savePng((screenshotDir() / "mvc_mac_empty_view.png").string(), 1.0);
}

// A master entering the camera through the settings dialog with "MVC
// Networking" on: its confirmed advert asks for the camera (Proceed 10) while
// the dialog's own start runs, and the next entry, already advertising, takes
// Proceed 11 besides the dialog's: each entry sets the camera up once.
TEST_F(MultiViewFlowTest, EachCameraEntryOfAMasterSetsTheCameraUpOnce) {
    start(master, "iPad16,3", std::nullopt);
    setRoleAndCode(master, true, {1, 2, 3, 4, 5, 6});
    int starts = 0;
    countCameraStarts(master, starts);
    enterCameraWithNetworking(master);
    ASSERT_TRUE(runUntil([&] { return master.mvc().link().advertising(); }, 10));
    ASSERT_TRUE(framesUntil([&] { return !master.run().primeThePump; }, 400));
    EXPECT_EQ(starts, 1);
    master.driver().swipe(*master.vc().containerView2(), ui::SwipeRight);
    ASSERT_TRUE(runUntil([&] { return !master.camera().cameraScreenFlags().vizodCameraUserInterfaceIsPresented; }, 10));
    master.driver().swipe(*master.vc().containerView2(), ui::SwipeLeft);
    loop().runPending();
    ASSERT_TRUE(master.driver().tap("Proceed"));
    loop().runPending();
    ASSERT_TRUE(framesUntil([&] { return !master.run().primeThePump; }, 400));
    settle();
    EXPECT_EQ(starts, 2);
    EXPECT_TRUE(master.mvc().link().advertising());
}

// The Port camera from the window: a launch into the camera ("Startup in the
// Camera") of a multi-view master with its networking and the photo output
// on starts the link with the camera; the confirmed advert asks for the
// camera once more, and the camera is set up once, as a Port camera on the
// back dual camera whose run writes its five photos.
TEST_F(MultiViewFlowTest, ALaunchIntoTheCameraAsMasterStartsTheLinkAndOnePortCamera) {
    auto& d = platform::UserDefaults::standard();
    d.setBool("avCapturePhotoOutputEn", true);
    d.setBool("proCaptureEn", true);
    d.setBool("startupInTheCamera", true);
    d.setBool("mvcMasterEn", true);
    d.setBool("mvcNetworkingSwitchEn", true);
    for (int i = 1; i <= 6; ++i) d.setInteger("mvcSecretCodeTF_" + std::to_string(i), i);
    int starts = 0;
    start(master, "iPhone16,1", std::nullopt, [&](Instance& in) { countCameraStarts(in, starts); });
    ASSERT_TRUE(runUntil([&] { return master.mvc().link().advertising(); }, 10));
    ASSERT_TRUE(runUntil([&] { auto s = master.engine().session(); return s && s->isRunning(); }, 20));
    settle();
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(master.mvc().indicator(1), IndicatorColour::Green);
    auto dev = master.engine().device();
    ASSERT_TRUE(dev);
    EXPECT_EQ(dev->deviceType(), av::DeviceType::Dual);
    EXPECT_EQ(master.run().maxVizodCaptureLimit, 5);
    // The photo output's warm-up passes, then a run.
    auto* path = master.camera().photoPath();
    ASSERT_TRUE(path);
    auto passesUntil = [&](const std::function<bool()>& pred, int steps) {
        for (int i = 0; i < steps && !pred(); ++i) {
            av::MediaClock::advance(0.025);
            loop().advance(0.025);
            path->drainCaptureQueue();
            loop().runPending();
        }
        return pred();
    };
    ASSERT_TRUE(passesUntil([&] { return !master.run().primeThePump && startButton(master.camera()); }, 300));
    const std::int64_t written = master.runner().runsWritten();
    master.driver().tap(*startButton(master.camera()));
    ASSERT_TRUE(master.run().enableVizodCapture);
    ASSERT_TRUE(runUntil([&] { return !master.run().enableVizodCapture && master.run().primeThePump; }, 120));
    ASSERT_TRUE(master.runner().waitForRunsWritten(written, 120));
    std::set<std::string> photos;
    for (const auto& e : fs::directory_iterator(master.sets() / "bl_001")) photos.insert(e.path().filename().string());
    EXPECT_EQ(photos, (std::set<std::string>{"zlt_01_201.jpg", "zlt_01_202.jpg", "zlt_01_203.jpg", "zlt_01_204.jpg",
                                             "zlt_01_205.jpg"}));
    EXPECT_EQ(starts, 1);
}

}  // namespace
}  // namespace vdtest
