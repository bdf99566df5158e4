// The desktop-viewer link from the window: the toolbar's settings button
// opens the page, a tap on a code field opens the session-code dialog, JPEG
// and Start start the viewer session; a viewer made of the link's units in
// the same process (in-process registry, loopback) connects with the code,
// gets the streaming-enabled dialog on the instance, previews of half the
// capture size and a run's photos byte for byte; a wrong code gets nothing.
#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include "AppTestSupport.h"
#include "app/ContainerMultiView.h"
#include "capture/CaptureEngine.h"
#include "capture/CaptureRunner.h"
#include "capture/post/PhotoMetadata.h"
#include "multiview/viewer/RunReceiver.h"
#include "platform/av/CaptureSession.h"
#include "platform/av/MediaClock.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/Strings.h"
#include "platform/imageio/Decode.h"
#include "platform/net/Net.h"
#include "store/SetLists.h"

namespace vdtest {
namespace {
namespace fs = std::filesystem;
namespace ui = platform::ui;
namespace av = platform::av;
namespace net = platform::net;
using namespace vd::mvc::viewer;
using Bytes = std::vector<std::uint8_t>;

// A desktop viewer as its program runs it: finds the instance, proves the
// code, saves what streams in and acknowledges each whole packet.
struct Viewer {
    std::unique_ptr<net::Browser> browser;
    std::unique_ptr<PeerSession> session;
    std::optional<net::ServiceEndpoint> found;
    PacketReader reader;
    std::uint16_t ackStream = 0;
    std::unique_ptr<RunReceiver> receiver;
    std::vector<Bytes> previews;
    bool acknowledge = true;
    int photoPayloads = 0;  // whole payloads taken while a run was open
    std::vector<std::string> texts;

    Viewer(net::ServiceRegistry& reg, platform::dispatch::ManualMainLoop& loop, const fs::path& out) {
        receiver = std::make_unique<RunReceiver>(out, "instance");
        receiver->preview = [this](const Bytes& b) { previews.push_back(b); };
        browser = std::make_unique<net::Browser>(reg, kViewerServiceType, "local", loop);
        browser->setResultsHandler([this](unsigned change, const net::ServiceEndpoint& e) {
            if (change == net::kBrowseResultAdded) found = e;
        });
        browser->start();
    }
    void connect(platform::dispatch::ManualMainLoop& loop, const std::string& code) {
        PeerSession::Handlers h;
        h.state = [this](PeerSessionState s) {
            if (s == PeerSessionState::Connected) ackStream = session->openStream("acks");
        };
        h.streamData = [this](std::uint16_t, const Bytes& b) {
            for (auto& p : reader.feed(b)) {
                if (receiver->inRun() && p.id != kHeaderOnlyId) ++photoPayloads;
                if (auto a = receiver->take(std::move(p)); a && acknowledge) session->writeStream(ackStream, *a);
            }
        };
        h.data = [this](const Bytes& m) {
            texts.emplace_back(m.begin(), m.end());
            if (parseTextCommand(m) == TextCommand::ExitingEarly) receiver->exitingEarly();
        };
        reader = PacketReader{};
        session = std::make_unique<PeerSession>(PeerSession::Role::Inviter, std::make_unique<net::Connection>(*found, loop),
                                                code, Bytes{'v', 'e', 'r', 's', 'i', 'o', 'n'}, loop, h);
        session->start();
    }
    bool shutter() {
        const auto t = textOf(TextCommand::Trigger);
        return session->sendData(Bytes(t.begin(), t.end()));
    }
};

class ViewerLinkFlowTest : public AppTest {
  protected:
    ViewerLinkFlowTest() {
        av::setCameraCatalogueOverride(twelveMpxCatalogue());
        av::MediaClock::useVirtualClock(1000.0);
        av::setSimulatedAuthorization(av::AuthorizationStatus::Authorized);
        registry_ = std::shared_ptr<net::ServiceRegistry>(net::makeInProcessRegistry());
        net::setSharedRegistry(registry_);
    }
    ~ViewerLinkFlowTest() override {
        viewer.reset();
        app.reset();
        host.reset();
        platform::dispatch::drainGlobalQueue();
        net::setSharedRegistry(nullptr);
        av::MediaClock::useRealClock();
        av::setCameraCatalogueOverride(std::nullopt);
    }
    vd::ContainerMultiView& mv() { return dynamic_cast<vd::ContainerMultiView&>(*vc().services().multiview); }
    ViewerLinkController& link() { return mv().viewerLink(); }
    ui::UiDriver driver() { return ui::UiDriver(window()); }
    void settle() {
        for (int i = 0; i < 5; ++i) loop().runUntil([] { return false; }, 0.001);
    }
    // Posted work (from the link's threads too) runs, but the virtual clock
    // stays where it is: settle() lets it follow real time, and a stalled
    // machine would carry a timer that is just short of due past its time.
    void settleInPlace() {
        for (int i = 0; i < 5; ++i) {
            loop().runPending();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        loop().runPending();
    }
    // Pumps the main loop without moving its clock until `pred` holds or
    // `realSeconds` pass: timers counted from now keep their count however
    // long a busy machine takes.
    bool waitInPlace(const std::function<bool()>& pred, double realSeconds) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(realSeconds);
        for (;;) {
            loop().runPending();
            if (pred()) return true;
            if (std::chrono::steady_clock::now() >= until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    void tapSegment(const ui::SegmentedControl& s, int index) {
        const ui::Point c = ui::UiDriver::centerOf(s);
        const double w = s.frame().width() / s.numberOfSegments();
        driver().tapAt({c.x + (index - (s.numberOfSegments() - 1) / 2.0) * w, c.y});
    }
    // The page opened from the toolbar, the code set, a format (0 JPEG, 1 HEIC, 2 RGB) and Start.
    void startStreaming(const std::string& code, int format = 0) {
        auto d = driver();
        ASSERT_TRUE(d.tap("toolbarSettingsButton"));
        ASSERT_EQ(link().shownDialogKind(), vd::mvc::viewer::ViewerDialog::Instructions);
        d.savePng((screenshotDir() / "viewer_instructions_dialog.png").string(), 1.0);
        ASSERT_TRUE(d.tap("Proceed"));
        auto& page = mv().settingsPage();
        ASSERT_TRUE(page.isPresented());
        d.tap(*page.viewerCodeField);
        ASSERT_EQ(link().shownDialogKind(), vd::mvc::viewer::ViewerDialog::SessionCode);
        d.typeText(code);
        d.savePng((screenshotDir() / "viewer_session_code_dialog.png").string(), 1.0);
        ASSERT_TRUE(d.tap("Proceed"));
        // Neither role is set: the multi-view capture is disabled.
        ASSERT_EQ(link().shownDialogKind(), vd::mvc::viewer::ViewerDialog::MultiViewDisabled);
        d.savePng((screenshotDir() / "viewer_multiview_disabled_dialog.png").string(), 1.0);
        ASSERT_TRUE(d.tap("OK"));
        EXPECT_EQ(page.viewerCodeField->text(), code);
        EXPECT_EQ(vc().userSettings().get(vd::settings::kMultiViewCaptureSecretCode), code);
        tapSegment(*page.formatSegment, format);
        EXPECT_EQ(link().chosenFormat(), format + 1);
        tapSegment(*page.streamSegment, 1);
        ASSERT_TRUE(link().viewerSessionExists());
        EXPECT_TRUE(link().notDetectedTimerArmed());
        d.savePng((screenshotDir() / "viewer_settings_page_portrait.png").string(), 1.0);
    }

    // A viewer joins with the code; the instance's streaming-enabled dialog is dismissed.
    void connectViewer(const fs::path& out, const std::string& code) {
        viewer = std::make_unique<Viewer>(*registry_, loop(), out);
        ASSERT_TRUE(runUntil([&] { return viewer->found.has_value(); }, 10));
        viewer->connect(loop(), code);
        ASSERT_TRUE(runUntil([&] { return link().shownDialogKind() == ViewerDialog::StreamingEnabled; }, 10));
        ASSERT_TRUE(driver().tap("OK"));
    }
    // The page closed with a right swipe, the camera opened and warmed up.
    void openCamera() {
        driver().swipe(*mv().settingsPage().scrollView(), ui::SwipeRight);
        ASSERT_FALSE(mv().settingsPage().isPresented());
        driver().swipe(*vc().containerView2(), ui::SwipeLeft);
        ASSERT_TRUE(driver().tap("Proceed"));
        ASSERT_TRUE(runUntil([&] { auto s = vc().camera()->engine().session(); return s && s->isRunning(); }, 20));
        ASSERT_TRUE(framesUntil(*vc().camera(), [&] { return !vc().camera()->engine().runState().primeThePump; }, 400));
    }
    // The camera back on screen after a run, warmed up for the next.
    void rearmed() {
        auto& cam = *vc().camera();
        ASSERT_TRUE(runUntil([&] { return !cam.engine().state().run.processCapturedPhotosIsActive.load(); }, 120));
        ASSERT_TRUE(framesUntil(cam, [&] {
            settle();
            return startButton(cam) && !cam.engine().runState().primeThePump && !cam.engine().runState().enableVizodCapture;
        }, 400));
    }
    // Frames until the armed run has captured; the worker then hands its
    // photos over on the main loop, so the frames here do not wait for it.
    // A frame that finds the handler still busy is dropped as a camera drops
    // it, so the bound counts the frames the handler was given (a loaded
    // machine drops many), with a real-time bound against a hang.
    void captureArmedRun() {
        auto& cam = *vc().camera();
        auto session = cam.engine().session();
        std::shared_ptr<av::VideoDataOutput> output;
        for (auto& out : session->outputs())
            if (auto v = std::dynamic_pointer_cast<av::VideoDataOutput>(out)) output = v;
        ASSERT_TRUE(output);
        const std::int64_t first = output->statistics().delivered;
        const std::int64_t limit = cam.engine().runState().maxVizodCaptureLimit + 40;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(450);
        while (cam.engine().runState().enableVizodCapture && output->statistics().delivered - first < limit &&
               std::chrono::steady_clock::now() < end) {
            session->deliverFramesForTesting(1, false);
            loop().runUntil([&] { return false; }, 0.05);
        }
        ASSERT_FALSE(cam.engine().runState().enableVizodCapture);
    }
    // A run of `photos` by the shutter (the engine's own limit made smaller).
    void shootRun(int photos) {
        auto& cam = *vc().camera();
        cam.engine().state().choices.userDefinedVizodCaptureLimit.store(photos);
        driver().tap(*startButton(cam));
        ASSERT_TRUE(cam.engine().runState().enableVizodCapture);
        EXPECT_EQ(cam.engine().runState().maxVizodCaptureLimit, photos);
        captureArmedRun();
    }
    const RunReceiver::Run* viewerRun(std::size_t i) const {
        const auto& runs = viewer->receiver->runs();
        return i < runs.size() ? &runs[i] : nullptr;
    }

    std::shared_ptr<net::ServiceRegistry> registry_;
    std::unique_ptr<Viewer> viewer;
};

TEST_F(ViewerLinkFlowTest, APageStartedSessionStreamsPreviewsAndARunToAProvedViewer) {
    TempDir out;
    launchInWindowAsShipped();
    startStreaming("Tide 42");
    viewer = std::make_unique<Viewer>(*registry_, loop(), out.path());
    ASSERT_TRUE(runUntil([&] { return viewer->found.has_value(); }, 10));
    viewer->connect(loop(), "Tide 42");
    ASSERT_TRUE(runUntil([&] { return link().shownDialogKind() == vd::mvc::viewer::ViewerDialog::StreamingEnabled; }, 10));
    // The connection cancelled the not-detected dialog's timer.
    EXPECT_FALSE(link().notDetectedTimerArmed());
    EXPECT_NE(link().shownDialog()->message().find("Capture = Full-Res JPEG"), std::string::npos);
    driver().savePng((screenshotDir() / "viewer_streaming_enabled_dialog.png").string(), 1.0);
    ASSERT_TRUE(driver().tap("OK"));
    loop().advance(2.5);
    EXPECT_NE(link().shownDialogKind(), vd::mvc::viewer::ViewerDialog::NotDetected);
    EXPECT_EQ(link().btvSessionCount(), 1);

    // The page closes with a right swipe; the camera opens with its labels.
    openCamera();
    ASSERT_TRUE(link().statusLabel(2));
    EXPECT_EQ(link().statusLabel(2)->text(), "BTV: 1");
    EXPECT_EQ(link().statusLabel(2)->textColor(), ui::Color::green());
    ASSERT_TRUE(link().indicatorView());
    EXPECT_EQ(link().indicator(), DeviceViewerLink::Indicator::Green);

    // Previews at half the capture size.
    ASSERT_TRUE(framesUntil(*vc().camera(), [&] { settle(); return viewer->previews.size() >= 3; }, 60));
    auto img = platform::imageio::decodeImage(viewer->previews.back().data(), viewer->previews.back().size());
    ASSERT_TRUE(img);
    EXPECT_EQ(std::max(img->width, img->height), 2016);
    EXPECT_EQ(std::min(img->width, img->height), 1512);
    driver().savePng((screenshotDir() / "viewer_camera_screen.png").string(), 1.0);

    // A run: the set is written as usual and its photos stream, byte for byte.
    auto& cam = *vc().camera();
    const std::int64_t written = cam.run().runsWritten();
    driver().tap(*startButton(cam));
    ASSERT_TRUE(cam.engine().runState().enableVizodCapture);
    ASSERT_NO_FATAL_FAILURE(captureArmedRun());
    // The worker hands the photos over on the main loop: it runs while we wait.
    ASSERT_TRUE(runUntil([&] {
        const auto& runs = viewer->receiver->runs();
        return cam.run().runsWritten() > written && runs.size() == 1 && runs[0].received == runs[0].expected;
    }, 120)) << "runs written " << cam.run().runsWritten() - written << ", viewer runs "
               << viewer->receiver->runs().size() << ", "
               << (viewer->receiver->runs().empty() ? std::string() : viewer->receiver->runs()[0].status())
               << ", link run " << (link().link() && link().link()->run() ? "yes" : "no");
    const fs::path set = docs() / "Vududadoro" / "bl_001";
    const auto photos = vd::getPhotosOfSet(set);
    ASSERT_GE(photos.size(), 2u);
    const auto& run = viewer->receiver->runs()[0];
    EXPECT_EQ(run.expected, static_cast<int>(std::min<std::size_t>(photos.size(), 62)));
    EXPECT_FALSE(run.stoppedEarly);
    for (int n = 1; n <= run.expected; ++n) {
        const auto mine = readFile(set / photos[static_cast<std::size_t>(n - 1)]);
        const auto theirs = readFile(run.dir / platform::str::format("%02d.jpg", n));
        ASSERT_TRUE(mine && theirs) << n;
        EXPECT_TRUE(*mine == *theirs) << n;
    }
    // The camera re-arms and the previews resume.
    const std::size_t before = viewer->previews.size();
    ASSERT_TRUE(framesUntil(cam, [&] { settle(); return viewer->previews.size() > before; }, 400));
}

}  // namespace
}  // namespace vdtest

namespace vdtest {
namespace {

TEST_F(ViewerLinkFlowTest, TheViewerSessionAdvertisesThePeerName) {
    TempDir out;
    vd::ContainerServices services;
    services.peerName = "Studio \xC3\x89" "ast";
    launchInWindowAsShipped(std::move(services));
    startStreaming("Tide 42");
    viewer = std::make_unique<Viewer>(*registry_, loop(), out.path());
    ASSERT_TRUE(runUntil([&] { return viewer->found.has_value(); }, 10));
    EXPECT_EQ(viewer->found->name, "Studio \xC3\x89" "ast");
}

TEST_F(ViewerLinkFlowTest, AWrongCodeIsRefusedAndGetsNothing) {
    TempDir out;
    launchInWindowAsShipped();
    startStreaming("Tide 42");
    viewer = std::make_unique<Viewer>(*registry_, loop(), out.path());
    ASSERT_TRUE(runUntil([&] { return viewer->found.has_value(); }, 10));
    viewer->connect(loop(), "Tide 43");
    ASSERT_TRUE(runUntil([&] { return viewer->session->end() == PeerEnd::Refused; }, 20));
    settle();
    EXPECT_EQ(link().btvSessionCount(), 0);
    EXPECT_NE(link().shownDialogKind(), vd::mvc::viewer::ViewerDialog::StreamingEnabled);
    // No viewer came: the not-detected dialog follows the Start.
    loop().advance(2.1);
    settle();
    ASSERT_EQ(link().shownDialogKind(), vd::mvc::viewer::ViewerDialog::NotDetected);
    driver().savePng((screenshotDir() / "viewer_not_detected_dialog.png").string(), 1.0);
    ASSERT_TRUE(driver().tap("Dismiss"));
    EXPECT_TRUE(viewer->previews.empty());
    EXPECT_TRUE(viewer->receiver->runs().empty());
}

// Two instances in one process with a role and "On" on their pages.
class PeerBrowserFlowTest : public AppTest {
  protected:
    struct Instance {
        Recorders rec;
        std::shared_ptr<vd::ToolkitWindowHost> host;
        std::unique_ptr<vd::AppDelegate> app;
        vd::ContainerVC& vc() { return *app->containerVC; }
        ui::UiDriver driver() { return ui::UiDriver(host->window()); }
        ViewerLinkController& link() {
            return dynamic_cast<vd::ContainerMultiView&>(*vc().services().multiview).viewerLink();
        }
        vd::menu::SettingsPage& page() {
            return dynamic_cast<vd::ContainerMultiView&>(*vc().services().multiview).settingsPage();
        }
    };
    PeerBrowserFlowTest() { net::setSharedRegistry(net::makeInProcessRegistry()); }
    ~PeerBrowserFlowTest() override {
        for (Instance* i : {&b, &a}) {
            i->app.reset();
            i->host.reset();
        }
        platform::dispatch::drainGlobalQueue();
        net::setSharedRegistry(nullptr);
    }
    void start(Instance& in, std::optional<platform::sandbox::Container> container, std::string peerName = "") {
        auto p = platform::Device::loadProfile("iPhone16,1");
        ASSERT_TRUE(p.has_value());
        platform::Device::setCurrent(*p);
        in.host = std::make_shared<vd::ToolkitWindowHost>(ui::Size(p->screenWidth, p->screenHeight));
        vd::ContainerServices s{nullptr, nullptr, nullptr, in.rec.video, in.rec.menu, in.rec.diagnostics,
                                nullptr, nullptr, nullptr, in.rec.managers, nullptr, nullptr, std::move(peerName)};
        in.app = std::make_unique<vd::AppDelegate>(s, in.rec.share, in.host, std::move(container));
        ASSERT_TRUE(in.app->applicationDidFinishLaunchingWithOptions());
        in.app->applicationDidBecomeActive();
        in.app->viewDidAppear();
        loop().runPending();
    }
    void segmentTap(Instance& in, const ui::SegmentedControl& s, int index) {
        const ui::Point c = ui::UiDriver::centerOf(s);
        const double w = s.frame().width() / s.numberOfSegments();
        in.driver().tapAt({c.x + (index - (s.numberOfSegments() - 1) / 2.0) * w, c.y});
    }
    // The role, then On: with no session code stored, On asks for one first.
    void roleAndOn(Instance& in, int role, const std::string& code = "our own code") {
        auto d = in.driver();
        ASSERT_TRUE(d.tap("toolbarSettingsButton"));
        ASSERT_TRUE(d.tap("Proceed"));
        auto& page = in.page();
        segmentTap(in, *page.roleSegment, role);
        EXPECT_EQ(in.link().multiViewCaptureMode(), role + 1);
        ASSERT_TRUE(page.onOffSegment->isEnabledForSegment(1));
        const bool stored = !in.vc().userSettings().get(vd::settings::kMultiViewCaptureSecretCode).empty();
        segmentTap(in, *page.onOffSegment, 1);
        if (!stored) {
            EXPECT_FALSE(in.link().peerSessionExists());
            ASSERT_EQ(in.link().shownDialogKind(), ViewerDialog::SessionCode);
            d.typeText(code);
            ASSERT_TRUE(d.tap("Proceed"));
            loop().runPending();
        }
        ASSERT_TRUE(in.link().peerBrowser());
    }
    Instance a, b;
};

TEST_F(PeerBrowserFlowTest, TwoInstancesListEachOtherAndATapJoinsThem) {
    TempDir otherRoot;
    start(a, std::nullopt, "Left");
    start(b, platform::sandbox::makeContainer(otherRoot.path() / "container"), "Right");
    roleAndOn(a, 0);
    roleAndOn(b, 1);
    ASSERT_TRUE(runUntil([&] { return a.link().peerLink()->peers().size() == 1 && b.link().peerLink()->peers().size() == 1; }, 30));
    a.driver().savePng((screenshotDir() / "viewer_peer_browser.png").string(), 1.0);
    const std::string other = a.link().peerLink()->peers()[0].name;
    EXPECT_EQ(other, "Right");
    EXPECT_EQ(b.link().peerLink()->peers()[0].name, "Left");
    auto row = a.link().peerBrowser()->rowFor(other);
    ASSERT_TRUE(row);
    a.driver().tap(*row);
    ASSERT_TRUE(runUntil([&] { return a.link().peerLink()->connectedCount() == 1 && b.link().peerLink()->connectedCount() == 1; }, 30));
    EXPECT_EQ(b.link().peerLink()->filter().mvcSessionCount, 1);
    a.driver().savePng((screenshotDir() / "viewer_peer_browser_connected.png").string(), 1.0);
    ASSERT_TRUE(a.driver().tap("Done"));
    loop().runPending();
    EXPECT_TRUE(a.link().peerSessionExists());
    a.link().configCameraScreenViews();
    ASSERT_TRUE(a.link().statusLabel(1));
    EXPECT_EQ(a.link().statusLabel(1)->text(), "MVC: 1");
}

TEST_F(PeerBrowserFlowTest, APeerWithAnotherCodeIsNeverListed) {
    TempDir otherRoot;
    start(a, std::nullopt);
    start(b, platform::sandbox::makeContainer(otherRoot.path() / "container"));
    roleAndOn(a, 0);
    roleAndOn(b, 1, "another");
    loop().runUntil([] { return false; }, 3.0);
    EXPECT_TRUE(a.link().peerLink()->peers().empty());
    EXPECT_TRUE(b.link().peerLink()->peers().empty());
    EXPECT_EQ(a.link().peerLink()->connectedCount(), 0);
}

}  // namespace
}  // namespace vdtest

namespace vdtest {
namespace {

TEST_F(ViewerLinkFlowTest, ThePageInLandscapeAndStartWithoutAFormat) {
    launchInWindowAsShipped();
    window().transitionToSize(ui::Size(852, 393));
    loop().advance(1.0);
    settle();
    ASSERT_TRUE(driver().tap("toolbarSettingsButton"));
    ASSERT_TRUE(driver().tap("Proceed"));
    auto& page = mv().settingsPage();
    ASSERT_TRUE(page.isPresented());
    EXPECT_FLOAT_EQ(page.geometry().width, 734);
    EXPECT_DOUBLE_EQ(page.scrollView()->contentSize().height, 2 * 393.0);
    driver().savePng((screenshotDir() / "viewer_settings_page_landscape.png").string(), 1.0);
    // No format chosen: only "Off" can be tapped; Start from code shows the format dialog.
    EXPECT_FALSE(page.streamSegment->isEnabledForSegment(1));
    tapSegment(*page.streamSegment, 1);
    EXPECT_EQ(link().startStopSegMode(), 0);
    link().configVududadoroTvStartStopControl(1);
    EXPECT_EQ(link().shownDialogKind(), vd::mvc::viewer::ViewerDialog::ViewerDisabled);
    EXPECT_FALSE(link().viewerSessionExists());
    driver().savePng((screenshotDir() / "viewer_format_disabled_dialog.png").string(), 1.0);
    ASSERT_TRUE(driver().tap("OK"));
    // A format enables "Start"; "Off" sets the format back to none.
    tapSegment(*page.formatSegment, 1);
    EXPECT_EQ(link().vududadoroTvMode(), 2);
    EXPECT_TRUE(page.streamSegment->isEnabledForSegment(1));
    EXPECT_FALSE(page.streamSegment->isEnabledForSegment(2));
    // A fresh container has no session code: Start asks for one and nothing
    // is advertised; an empty code starts nothing; a stored one starts the
    // session the Start asked for.
    std::vector<std::string> adverts;
    const auto browseId = registry_->browse(vd::mvc::viewer::kViewerServiceType, "local",
                                            [&](unsigned change, const net::ServiceEndpoint& e) {
                                                if (change == net::kBrowseResultAdded) adverts.push_back(e.name);
                                            });
    tapSegment(*page.streamSegment, 1);
    EXPECT_FALSE(link().viewerSessionExists());
    ASSERT_EQ(link().shownDialogKind(), vd::mvc::viewer::ViewerDialog::SessionCode);
    driver().savePng((screenshotDir() / "viewer_start_asks_for_a_code.png").string(), 1.0);
    ASSERT_TRUE(driver().tap("Proceed"));
    settle();
    EXPECT_FALSE(link().viewerSessionExists());
    EXPECT_TRUE(adverts.empty());
    if (link().shownDialogKind() == vd::mvc::viewer::ViewerDialog::MultiViewDisabled) {
        ASSERT_TRUE(driver().tap("OK"));
    }
    // The Start still waits: a code typed in the page's field starts it.
    driver().tap(*page.viewerCodeField);
    ASSERT_EQ(link().shownDialogKind(), vd::mvc::viewer::ViewerDialog::SessionCode);
    driver().typeText("a code of our own");
    ASSERT_TRUE(driver().tap("Proceed"));
    settle();
    if (link().shownDialogKind() == vd::mvc::viewer::ViewerDialog::MultiViewDisabled) {
        ASSERT_TRUE(driver().tap("OK"));
    }
    EXPECT_TRUE(link().viewerSessionExists());
    EXPECT_EQ(vc().userSettings().get(vd::settings::kVududadoroTvSecretCode), "a code of our own");
    ASSERT_TRUE(runUntil([&] { return !adverts.empty(); }, 10));
    registry_->stopBrowse(browseId);
    EXPECT_EQ(link().vududadoroTvMode(), 5);
    EXPECT_FALSE(page.streamSegment->isEnabledForSegment(0));
    tapSegment(*page.streamSegment, 2);
    EXPECT_FALSE(link().viewerSessionExists());
    tapSegment(*page.streamSegment, 0);
    EXPECT_EQ(link().vududadoroTvMode(), 0);
    loop().advance(2.5);  // the not-detected dialog of the Start
    settle();
    ASSERT_EQ(link().shownDialogKind(), vd::mvc::viewer::ViewerDialog::NotDetected);
    ASSERT_TRUE(driver().tap("Dismiss"));
    // "Remote Shutter via Mac" snaps back off without a viewer session.
    page.scrollView()->setContentOffset({0, 393});
    settle();
    driver().tap(*page.remoteShutterSwitch);
    EXPECT_FALSE(page.remoteShutterSwitch->isOn());
    EXPECT_FALSE(link().multiViewCaptureEn());
    driver().swipe(*page.scrollView(), ui::SwipeRight);
    EXPECT_FALSE(page.isPresented());
}

}  // namespace
}  // namespace vdtest

namespace vdtest {
namespace {

std::string runPhotoName(int n, const char* ext) { return platform::str::format("%02d%s", n, ext); }

// A viewer that stops acknowledging a HEIC run: the wait for photo 1 ends
// after 25 polls of 0.2 s, the viewer hears "...ExitingEarly", the camera's
// indicator turns red, the session restarts; the set is written whole, the
// camera re-arms and the next run streams to the viewer that joins again.
TEST_F(ViewerLinkFlowTest, AViewerThatStopsAcknowledgingAHeicRunGetsExitingEarlyAndTheNextRunStreams) {
    if (!vd::supportsHEIC()) GTEST_SKIP() << "no HEVC encoder in this build";
    TempDir out;
    launchInWindowAsShipped();
    startStreaming("Tide 42", 1);
    connectViewer(out.path(), "Tide 42");
    openCamera();
    auto& cam = *vc().camera();
    ASSERT_EQ(link().indicator(), DeviceViewerLink::Indicator::Green);

    viewer->acknowledge = false;
    const std::int64_t written = cam.run().runsWritten();
    shootRun(3);
    // Photo 1 arrives whole; no acknowledgement goes back. The wait for it
    // leaves the clock where it is, so the polls for its answer are all ahead.
    ASSERT_TRUE(waitInPlace([&] { return viewerRun(0) && viewerRun(0)->received == 1; }, 120));
    EXPECT_EQ(viewerRun(0)->expected, 3);
    EXPECT_EQ(viewerRun(0)->dir.filename(), "run_001");
    EXPECT_TRUE(fs::exists(viewerRun(0)->dir / runPhotoName(1, ".heic")));
    loop().advance(PhotoStreamRun::kPollSeconds * 24 + 0.1);  // 24 polls: still waiting
    settleInPlace();
    EXPECT_TRUE(viewer->texts.empty());
    EXPECT_EQ(link().indicator(), DeviceViewerLink::Indicator::Green);
    loop().advance(PhotoStreamRun::kPollSeconds);  // the 25th
    const std::string early(textOf(TextCommand::ExitingEarly));
    ASSERT_TRUE(runUntil([&] {
        return !viewer->texts.empty() && viewer->session->state() == PeerSessionState::NotConnected;
    }, 30));
    EXPECT_EQ(viewer->texts, std::vector<std::string>{early});
    EXPECT_TRUE(viewerRun(0)->stoppedEarly);
    EXPECT_EQ(viewer->photoPayloads, 1);  // photos 2 and 3 never went
    EXPECT_EQ(link().indicator(), DeviceViewerLink::Indicator::Red);
    ASSERT_TRUE(link().indicatorView());
    EXPECT_EQ(link().indicatorView()->backgroundColor(), ui::Color::red());
    driver().savePng((screenshotDir() / "viewer_camera_screen_indicator_red.png").string(), 1.0);

    // The set is whole; the camera re-arms.
    ASSERT_TRUE(runUntil([&] { return cam.run().runsWritten() > written; }, 120));
    const fs::path set1 = docs() / "Vududadoro" / "bl_001";
    EXPECT_EQ(vd::getPhotosOfSet(set1).size(), 3u);
    rearmed();

    // The viewer joins again and acknowledges: the next run streams whole.
    viewer->acknowledge = true;
    viewer->connect(loop(), "Tide 42");
    ASSERT_TRUE(runUntil([&] { return link().indicator() == DeviceViewerLink::Indicator::Green; }, 30));
    if (link().shownDialogKind() == ViewerDialog::StreamingEnabled) {
        ASSERT_TRUE(driver().tap("OK"));
    }
    shootRun(2);
    ASSERT_TRUE(runUntil([&] { return viewerRun(1) && viewerRun(1)->received == viewerRun(1)->expected; }, 120))
        << (viewerRun(1) ? viewerRun(1)->status() : std::string("no second run"));
    EXPECT_EQ(viewerRun(1)->expected, 2);
    EXPECT_FALSE(viewerRun(1)->stoppedEarly);
    const fs::path set2 = docs() / "Vududadoro" / "bl_002";
    ASSERT_TRUE(runUntil([&] { return vd::getPhotosOfSet(set2).size() == 2; }, 120));
    for (int n = 1; n <= 2; ++n)
        EXPECT_TRUE(readFile(set2 / vd::getPhotosOfSet(set2)[std::size_t(n - 1)]) ==
                    readFile(viewerRun(1)->dir / runPhotoName(n, ".heic"))) << n;
    EXPECT_EQ(link().indicator(), DeviceViewerLink::Indicator::Green);
}

// The shutter keeps a run to 30 photos; the worker is handed 63 slots of one
// camera-sized frame, as a longer run would leave them: 62 stream (the count
// says so), the set holds all 63.
TEST_F(ViewerLinkFlowTest, ARunOf63PhotosStreams62AndTheSetHoldsThemAll) {
    TempDir out;
    launchInWindowAsShipped();
    startStreaming("Tide 42");
    connectViewer(out.path(), "Tide 42");
    openCamera();
    auto& cam = *vc().camera();
    auto& s = cam.engine().state();
    const int w = s.device.captureFrameWidth.load() > 0 ? s.device.captureFrameWidth.load()
                                                        : s.device.imageCaptureWidth.load();
    const int h = s.device.captureFrameHeight.load() > 0 ? s.device.captureFrameHeight.load()
                                                         : s.device.imageCaptureHeight.load();
    ASSERT_GT(w * h, 0);
    Bytes px(std::size_t(w) * std::size_t(h) * 3);
    for (int y = 0; y < h; ++y)
        std::fill_n(px.begin() + std::ptrdiff_t(std::size_t(y) * w * 3), std::size_t(w) * 3, std::uint8_t(y * 255 / h));
    const vd::SlotData frame = vd::ByteBuffer::copyOf(px.data(), px.size());
    px.clear();
    {
        std::lock_guard lock(s.buffers.slotsMutex);
        for (int n = 1; n <= 63; ++n) s.buffers.slots[n].rgbImageData = frame;
    }
    s.counters.captureCntr.store(63);
    const fs::path set = docs() / "Vududadoro" / "bl_063";
    fs::create_directories(set);
    const std::int64_t written = cam.run().runsWritten();
    cam.run().processCapturedPhotos(set, 63);
    ASSERT_TRUE(runUntil([&] {
        return cam.run().runsWritten() > written && viewerRun(0) && viewerRun(0)->received == viewerRun(0)->expected;
    }, 300)) << (viewerRun(0) ? viewerRun(0)->status() : std::string("no run"));
    const auto photos = vd::getPhotosOfSet(set);
    EXPECT_EQ(photos.size(), 63u);
    const auto& run = *viewerRun(0);
    EXPECT_EQ(run.expected, 62);
    EXPECT_EQ(viewer->photoPayloads, 62);
    EXPECT_FALSE(run.stoppedEarly);
    EXPECT_FALSE(viewer->receiver->inRun());
    ASSERT_EQ(photos.size(), 63u);
    for (int n = 1; n <= 62; ++n) {
        const auto mine = readFile(set / photos[std::size_t(n - 1)]);
        const auto theirs = readFile(run.dir / runPhotoName(n, ".jpg"));
        ASSERT_TRUE(mine && theirs) << n;
        EXPECT_TRUE(*mine == *theirs) << n;
    }
    EXPECT_EQ(entries(run.dir).size(), 62u);
}

// The viewer's Shutter starts a run while "Remote Shutter via Mac" is on and
// does nothing while it is off.
TEST_F(ViewerLinkFlowTest, TheViewersShutterStartsARunOnlyWhileRemoteShutterIsOn) {
    TempDir out;
    launchInWindowAsShipped();
    startStreaming("Tide 42");
    connectViewer(out.path(), "Tide 42");
    auto& page = mv().settingsPage();
    ASSERT_TRUE(page.remoteShutterSwitch->isOn());  // on at launch
    driver().tap(*page.remoteShutterSwitch);
    ASSERT_FALSE(page.remoteShutterSwitch->isOn());
    EXPECT_FALSE(link().multiViewCaptureEn());
    openCamera();
    auto& cam = *vc().camera();
    const std::int64_t written = cam.run().runsWritten();
    ASSERT_TRUE(viewer->shutter());
    loop().runUntil([] { return false; }, 0.5);  // the text has arrived over loopback by now
    framesUntil(cam, [&] { settle(); return false; }, 20);
    EXPECT_FALSE(cam.engine().runState().enableVizodCapture);
    EXPECT_EQ(cam.run().runsWritten(), written);

    // Back on the page, the switch on again: the same text starts a run.
    driver().swipe(*vc().containerView2(), ui::SwipeRight);
    ASSERT_TRUE(runUntil([&] { return !cam.cameraScreenFlags().vizodCameraUserInterfaceIsPresented; }, 20));
    ASSERT_TRUE(driver().tap("toolbarSettingsButton"));
    if (link().shownDialogKind() == ViewerDialog::Instructions) {
        ASSERT_TRUE(driver().tap("Proceed"));
    }
    ASSERT_TRUE(page.isPresented());
    driver().tap(*page.remoteShutterSwitch);
    ASSERT_TRUE(page.remoteShutterSwitch->isOn());
    EXPECT_TRUE(link().multiViewCaptureEn());
    openCamera();
    cam.engine().state().choices.userDefinedVizodCaptureLimit.store(2);
    ASSERT_TRUE(viewer->shutter());
    ASSERT_TRUE(runUntil([&] { return cam.engine().runState().enableVizodCapture; }, 20));
    captureArmedRun();
    ASSERT_TRUE(runUntil([&] { return cam.run().runsWritten() > written; }, 120));
    ASSERT_TRUE(runUntil([&] { return viewerRun(0) && viewerRun(0)->received == viewerRun(0)->expected; }, 120));
    EXPECT_EQ(viewerRun(0)->expected, 2);
}

// An "RGB" run streams every photo's capture slot as packed RGB888, unchanged;
// the viewer saves NN.rgb of the frame's size and shows it; the set is JPEG.
TEST_F(ViewerLinkFlowTest, AnRgbRunStreamsTheSlotsPixelsAndTheSetStaysJpeg) {
    TempDir out;
    launchInWindowAsShipped();
    startStreaming("Tide 42", 2);
    viewer = std::make_unique<Viewer>(*registry_, loop(), out.path());
    ASSERT_TRUE(runUntil([&] { return viewer->found.has_value(); }, 10));
    viewer->connect(loop(), "Tide 42");
    ASSERT_TRUE(runUntil([&] { return link().shownDialogKind() == ViewerDialog::StreamingEnabled; }, 10));
    EXPECT_NE(link().shownDialog()->message().find("UN-compressed RGB"), std::string::npos);
    ASSERT_TRUE(driver().tap("OK"));
    openCamera();
    auto& cam = *vc().camera();
    const int w = cam.engine().state().device.imageCaptureWidth.load(),
              h = cam.engine().state().device.imageCaptureHeight.load();
    shootRun(2);
    ASSERT_TRUE(runUntil([&] { return viewerRun(0) && viewerRun(0)->received == 2; }, 120));
    const fs::path set = docs() / "Vududadoro" / "bl_001";
    ASSERT_TRUE(runUntil([&] { return vd::getPhotosOfSet(set).size() == 2; }, 120));
    EXPECT_FALSE(viewerRun(0)->stoppedEarly);
    for (int n = 1; n <= 2; ++n) {
        const fs::path raw = viewerRun(0)->dir / runPhotoName(n, ".rgb");
        ASSERT_TRUE(fs::exists(raw)) << n;
        EXPECT_EQ(fs::file_size(raw), std::uintmax_t(w) * std::uintmax_t(h) * 3) << n;
        // The same picture as the set's photo, which is its JPEG (stored turned).
        const auto pixels = readFile(raw);
        platform::imageio::DecodeOptions o;
        o.layout = platform::imageio::PixelLayout::RGB;
        o.applyOrientation = false;
        const auto jpeg = platform::imageio::decodeImage(set / vd::getPhotosOfSet(set)[std::size_t(n - 1)], o);
        ASSERT_TRUE(pixels && jpeg) << n;
        ASSERT_EQ(jpeg->width, w);
        ASSERT_EQ(jpeg->pixels.size(), pixels->size());
        double diff = 0;
        for (std::size_t i = 0; i < pixels->size(); i += 997)
            diff += std::abs(int(std::uint8_t((*pixels)[i])) - int(jpeg->pixels[i]));
        EXPECT_LT(diff / double(pixels->size() / 997), 12.0) << n;
        EXPECT_FALSE(platform::imageio::decodeImage(raw).has_value());  // no JPEG, no HEIC
        EXPECT_TRUE(rawPhotoImage({reinterpret_cast<const std::uint8_t*>(pixels->data()), pixels->size()}, 160, 120));
    }
}

}  // namespace
}  // namespace vdtest
