/*
 * Gives the app tests a fixed device to run on and the tools to drive the app. The fixture
 * overrides the device profile, camera list and memory figures; its launch methods create an
 * AppDelegate over different sets of services and make the same start-up calls in the same order.
 * Other helpers inspect the running app, tap its alerts, put photo sets on disk or wait for a
 * condition. Work posted to the main loop waits until the loop is pumped, which is why launches
 * and taps end with runPending().
 */
#include "AppTestSupport.h"

#include "capture/CaptureEngine.h"

#include <algorithm>
#include <thread>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "app/SystemServices.h"
#include "camera/screen/LivePreviewView.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/imageio/Encode.h"
#include "store/PhotoNames.h"
#include "support/platform/ui/AlertActions.h"

namespace vdtest {
namespace fs = std::filesystem;
namespace av = platform::av;

namespace {
av::CameraDevice camera(av::DeviceType type, av::Position pos, int width, int height) {
    av::CameraDevice d;
    d.deviceType = type;
    d.position = pos;
    av::CameraFormat f;
    f.dimensions = {width, height};
    f.mediaSubtype = av::kPixelFormat420f;
    f.videoSupportedFrameRateRanges = {{1, 30}};
    d.formats = {f};
    d.defaultActiveFormatIndex = 0;
    return d;
}
}  // namespace

av::CameraCatalogue twelveMpxCatalogue() {
    av::CameraCatalogue c;
    c.devices = {camera(av::DeviceType::WideAngle, av::Position::Back, 4032, 3024),
                 camera(av::DeviceType::TrueDepth, av::Position::Front, 4032, 3024)};
    return c;
}

av::CameraCatalogue eightMpxFrontCatalogue() {
    av::CameraCatalogue c;
    c.devices = {camera(av::DeviceType::WideAngle, av::Position::Back, 4032, 3024),
                 camera(av::DeviceType::TrueDepth, av::Position::Front, 3264, 2448)};
    return c;
}

// The windowed launches use the unscaled 393 by 852 as their window size; at scale 3 that is 1179
// by 2556 pixels.
platform::DeviceProfile testProfile() {
    platform::DeviceProfile p;
    p.platform = "iPhone16,1";
    p.physicalMemoryMB = 8192;
    p.screenWidth = 393;
    p.screenHeight = 852;
    p.screenScale = 3.0;
    p.osVersion = "17.7.1";
    p.localeCountry = "US";
    return p;
}

// The overrides go in before an app exists, so that start-up already sees them. Resetting the
// shared services keeps an earlier test's state out of this one.
AppTest::AppTest() {
    platform::Device::setCurrent(testProfile());
    av::setCameraCatalogueOverride(twelveMpxCatalogue());
    platform::SystemMemory::overrideAvailableBytes(4096 * kMB);
    platform::SystemMemory::overrideResidentBytes(200 * kMB);
    platform::SystemMemory::overridePeakResidentBytes(250 * kMB);
    platform::SystemMemory::overrideFreeStorageBytes(64000 * kMB);
    vd::ApplicationServices::shared().reset();
}

// The order matters: the app goes before its window host, then background work is drained and the
// main loop run, so that late work still meets this test's overrides before they are lifted. The
// host total is cleared although the constructor doesn't set it, so a test's own override doesn't
// outlive the test.
AppTest::~AppTest() {
    app.reset();
    host.reset();
    platform::dispatch::drainGlobalQueue();
    loop().runPending();
    av::setCameraCatalogueOverride(std::nullopt);
    platform::SystemMemory::overrideAvailableBytes(std::nullopt);
    platform::SystemMemory::overrideHostTotalBytes(std::nullopt);
    platform::SystemMemory::overrideResidentBytes(std::nullopt);
    platform::SystemMemory::overridePeakResidentBytes(std::nullopt);
    platform::SystemMemory::overrideFreeStorageBytes(std::nullopt);
    platform::Device::setCurrent(testProfile());
    vd::ApplicationServices::shared().reset();
}

// Launches without a window host. EXPECT_TRUE doesn't return, so after a failed start the
// remaining calls still run.
vd::AppDelegate& AppTest::launch() {
    app = std::make_unique<vd::AppDelegate>(rec.services(), rec.share);
    EXPECT_TRUE(app->applicationDidFinishLaunchingWithOptions());
    app->applicationDidBecomeActive();
    app->viewDidAppear();
    loop().runPending();
    return *app;
}

// The window takes its size from the current profile, so a test that wants another screen must
// call Device::setCurrent() first.
vd::AppDelegate& AppTest::launchInWindow() {
    platform::DeviceProfile p = platform::Device::current();
    host = std::make_shared<vd::ToolkitWindowHost>(platform::ui::Size(p.screenWidth, p.screenHeight));
    app = std::make_unique<vd::AppDelegate>(rec.servicesWithOwnHubAndStore(), rec.share, host);
    EXPECT_TRUE(app->applicationDidFinishLaunchingWithOptions());
    app->applicationDidBecomeActive();
    app->viewDidAppear();
    loop().runPending();
    return *app;
}

vd::AppDelegate& AppTest::launchInWindowWithOwnScreens() {
    platform::DeviceProfile p = platform::Device::current();
    host = std::make_shared<vd::ToolkitWindowHost>(platform::ui::Size(p.screenWidth, p.screenHeight));
    app = std::make_unique<vd::AppDelegate>(rec.servicesWithOwnScreens(), rec.share, host);
    EXPECT_TRUE(app->applicationDidFinishLaunchingWithOptions());
    app->applicationDidBecomeActive();
    app->viewDidAppear();
    loop().runPending();
    return *app;
}

vd::AppDelegate& AppTest::launchInWindowWithOwnSharing() {
    platform::DeviceProfile p = platform::Device::current();
    host = std::make_shared<vd::ToolkitWindowHost>(platform::ui::Size(p.screenWidth, p.screenHeight));
    app = std::make_unique<vd::AppDelegate>(rec.servicesWithOwnScreens(), nullptr, host);
    EXPECT_TRUE(app->applicationDidFinishLaunchingWithOptions());
    app->applicationDidBecomeActive();
    app->viewDidAppear();
    loop().runPending();
    finishReceives();
    return *app;
}

// A missing app counts as finished, so the condition doesn't go on to vc() without one.
void AppTest::finishReceives() {
    // The receive worker's report comes back on the main loop.
    EXPECT_TRUE(loop().runUntil([this] { return !app || !vc().services().share->receiveIsActive(); }));
    loop().runPending();
}

vd::AppDelegate& AppTest::launchInWindowWithOwnCamera(bool ownVideoMaker) {
    platform::DeviceProfile p = platform::Device::current();
    host = std::make_shared<vd::ToolkitWindowHost>(platform::ui::Size(p.screenWidth, p.screenHeight));
    vd::ContainerServices services = rec.servicesWithOwnCamera();
    if (ownVideoMaker) services.video = nullptr;
    app = std::make_unique<vd::AppDelegate>(services, rec.share, host);
    EXPECT_TRUE(app->applicationDidFinishLaunchingWithOptions());
    app->applicationDidBecomeActive();
    app->viewDidAppear();
    loop().runPending();
    return *app;
}

vd::AppDelegate& AppTest::launchInWindowAsShipped(vd::ContainerServices services) {
    platform::DeviceProfile p = platform::Device::current();
    host = std::make_shared<vd::ToolkitWindowHost>(platform::ui::Size(p.screenWidth, p.screenHeight));
    app = std::make_unique<vd::AppDelegate>(std::move(services), nullptr, host);
    EXPECT_TRUE(app->applicationDidFinishLaunchingWithOptions());
    app->applicationDidBecomeActive();
    app->viewDidAppear();
    loop().runPending();
    return *app;
}

// Needs a launched app. Without a home view or a confirm view in it the result stays empty, so a
// test should check the view before the rest.
AppTest::ConfirmDeleteOnScreen AppTest::confirmDeleteOnScreen() const {
    ConfirmDeleteOnScreen c;
    const auto& home = app->containerVC->containerView2();
    if (!home) return c;
    for (const auto& v : home->subviews())
        if (v->accessibilityIdentifier() == "confirmDeleteView") c.view = v;
    if (!c.view) return c;
    // The labels are told apart by order alone: the first one found becomes info, a later one
    // info2.
    for (const auto& v : c.view->subviews()) {
        if (auto b = std::dynamic_pointer_cast<platform::ui::Button>(v)) {
            if (b->currentTitle() == "Delete") c.deleteButton = b;
            if (b->currentTitle() == "Dismiss") c.dismissButton = b;
        } else if (auto l = std::dynamic_pointer_cast<platform::ui::Label>(v)) {
            (c.info ? c.info2 : c.info) = l;
        } else if (auto iv = std::dynamic_pointer_cast<platform::ui::ImageView>(v)) {
            c.picture = iv;
        }
    }
    return c;
}

void AppTest::tapAction(const std::string& title) {
    tapAction(std::dynamic_pointer_cast<platform::ui::AlertController>(window().topPresentedViewController()), title);
}

void AppTest::tapAction(const std::shared_ptr<platform::ui::AlertController>& alert, const std::string& title) {
    // ASSERT_TRUE returns from this function only, so the calling test goes on after a failure
    // unless it checks for one.
    ASSERT_TRUE(alert) << title;
    platform::ui::UiDriver driver(window());
    ASSERT_TRUE(platform::ui::tapAlertAction(driver, *alert, title)) << title;
    loop().runPending();
}

// Without a direction every swipe counts. With one, the values must be equal, so a recognizer set
// for two directions at once isn't counted for either alone.
size_t homeSwipeCount(const vd::ContainerVC& vc, std::optional<unsigned> direction) {
    const auto& c = vc.containerView2();
    if (!c) return 0;
    size_t n = 0;
    for (const auto& g : c->gestureRecognizers())
        if (auto* s = dynamic_cast<platform::ui::SwipeGestureRecognizer*>(g.get()))
            if (!direction || s->direction == *direction) ++n;
    return n;
}

std::vector<std::string> homeSwipeActions(const vd::ContainerVC& vc) {
    std::vector<std::string> out;
    if (const auto& c = vc.containerView2())
        for (const auto& g : c->gestureRecognizers())
            if (dynamic_cast<platform::ui::SwipeGestureRecognizer*>(g.get())) out.push_back(g->debugName);
    return out;
}

// Number 107 with two photos makes bl_107 holding zlt_07_001.jpg and zlt_07_002.jpg: the file
// names keep only the last two digits. The files hold plain text, so tests that decode pictures
// need makePhotoSet().
fs::path AppTest::makeSet(int number, int photos) {
    char name[16];
    std::snprintf(name, sizeof name, "bl_%03d", number);
    fs::path dir = docs() / "Vududadoro" / name;
    fs::create_directories(dir);
    for (int k = 1; k <= photos; ++k) {
        char photo[32];
        std::snprintf(photo, sizeof photo, "zlt_%02d_0%02d.jpg", number % 100, k);
        writeFile(dir / photo, "photo");
    }
    return dir;
}

// Writes real JPEGs of one colour, with the photo's number k as the ninth field of the EXIF
// comment. Colour components must lie between 0 and 1; 0.5 becomes 127, as the cast drops the
// fraction.
fs::path AppTest::makePhotoSet(int number, int photos, platform::ui::Color colour) {
    const fs::path dir = docs() / "Vududadoro" / platform::str::format("bl_%03d", number);
    fs::create_directories(dir);
    constexpr int kW = 64, kH = 48;
    std::vector<std::uint8_t> px(kW * kH * 3);
    for (size_t i = 0; i < px.size(); i += 3) {
        px[i] = static_cast<std::uint8_t>(colour.r * 255);
        px[i + 1] = static_cast<std::uint8_t>(colour.g * 255);
        px[i + 2] = static_cast<std::uint8_t>(colour.b * 255);
    }
    for (int k = 1; k <= photos; ++k) {
        platform::imageio::EncodeOptions o;
        o.exif["UserComment"] = platform::str::format(
            "Vududadoro, 10.31, 3, 8-bit sRGB, xxxx, xxxx, 33.36, 1, %d, 0, 30, 0, 75, 000123456, 41.27", k);
        platform::imageio::ImageView v{px.data(), kW, kH, 0, platform::imageio::PixelLayout::RGB};
        platform::Data bytes = platform::imageio::encodeJpeg(v, o).value_or(platform::Data{});
        EXPECT_FALSE(bytes.empty());
        const fs::path p = dir / vd::photoFileName(number, vd::PhotoKind::Burst, k, false);
        EXPECT_TRUE(platform::files::writeAtomically(p, bytes.data(), bytes.size()));
    }
    // The sets order by modification time: the number decides.
    std::error_code ec;
    // Has to follow the writing of the photos, because adding files to a directory renews its
    // time. Set 7 is dated 7 seconds after a base 100 hours back, so it sorts as newer than a set
    // 3 made alongside it.
    fs::last_write_time(
        dir, fs::file_time_type::clock::now() - std::chrono::hours(100) + std::chrono::seconds(number), ec);
    return dir;
}

fs::path AppTest::screenshotDir() const {
    const char* dir = std::getenv("VD_SCREENSHOT_DIR");
    fs::path base = dir && *dir ? fs::path(dir) : docs().parent_path();
    std::error_code ec;
    fs::create_directories(base, ec);
    return base;
}

// The old app is destroyed before the recorders whose services it was given are replaced. Files on
// disk stay, so the new app finds what the old one saved. References to the old app are invalid
// afterwards, and the new one runs without a window host.
vd::AppDelegate& AppTest::relaunch() {
    app.reset();
    loop().runPending();
    // A new process: the registration domain is gone and the store reads its file.
    platform::UserDefaults::standard().attach(platform::sandbox::preferencesFile());
    rec = Recorders();
    return launch();
}

// Lists files and directories directly inside dir. A missing directory gives an empty set instead
// of an exception.
std::set<std::string> AppTest::entries(const fs::path& dir) {
    std::set<std::string> out;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        out.insert(it->path().filename().string());
    return out;
}

void AppTest::writeFile(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// A missing file gives nullopt and an empty one an empty string, so a test can tell them apart.
std::optional<std::string> AppTest::readFile(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    if (!f) return std::nullopt;
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

bool AppTest::runUntil(const std::function<bool()>& pred, double seconds) {
    // The bound only catches a hang: background work (session start, encoders) on a
    // machine loaded by other builds can take many times its usual time, and
    // several times more again under the sanitizers (a HEIC run with its auxiliary
    // images at twice the cores' load: over 180 s).
#if defined(__SANITIZE_ADDRESS__)
    constexpr double kInstrumented = 2.5;
#else
    constexpr double kInstrumented = 1.0;
#endif
    // 180 is a floor: a request for 5 seconds may wait 180, or 450 in the instrumented build,
    // while 300 stays 300 without it. A condition that comes true ends the wait early.
    const double bound = std::max(seconds, 180.0) * kInstrumented;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(bound);
    for (;;) {
        // Pumping comes before the check because background work may report through the loop. The
        // condition is also checked before the time, so a result that arrives just past the bound
        // still counts.
        loop().runPending();
        if (pred()) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// The condition is tested before each frame, so no frame follows the one that met it, and once
// more after the last. With maxFrames 0 only the condition is tested; without a session the result
// is false and pred isn't called.
bool AppTest::framesUntil(vd::Camera& camera, const std::function<bool()>& pred, int maxFrames) {
    auto session = camera.engine().session();
    if (!session) return false;
    for (int i = 0; i < maxFrames; ++i) {
        if (pred()) return true;
        session->deliverFramesForTesting(1, true);
        loop().runPending();
    }
    return pred();
}

// A button that exists but has no superview counts as absent.
platform::ui::ViewPtr AppTest::startButton(vd::Camera& camera) {
    auto b = camera.screen().state().vizodCameraStartButton;
    return b && b->superview() ? b : nullptr;
}

// Averages green over every 16th pixel both ways: a 64 by 48 picture gives 4 x 3 = 12 samples. The
// worker is waited for first, so that a picture still in progress is not missed. The result is -1
// when there is nothing to measure, so check for it before comparing means.
double AppTest::previewGreenMean(vd::Camera& camera) {
    auto preview = camera.screen().state().capturePreviewLayer;
    if (!preview || !preview->superview()) return -1;
    preview->waitForWorker();
    if (preview->shownImage().isNull()) return -1;
    const platform::ui::Image& img = preview->shownImage();
    double sum = 0;
    int n = 0;
    for (int y = 0; y < img.pixelHeight(); y += 16)
        for (int x = 0; x < img.pixelWidth(); x += 16, ++n) sum += img.pixel(x, y).g;
    return n ? sum / n : -1;
}

}  // namespace vdtest
