// The viewer's window, driven as its user does: pick the instance, type the
// code, Connect, watch the preview and a run come in, Shutter, Play Sets.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>

#include "platform/foundation/Files.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Controls.h"
#include "platform/ui/UiDriver.h"
#include "support/TestMain.h"
#include "viewer/ViewerController.h"
#include "viewer/ViewerMain.h"
#include "viewer/ViewerScreen.h"
#include "ViewerTestSupport.h"

using namespace viewertest;
using vd::viewer::ViewerController;
namespace ui = platform::ui;
namespace fs = std::filesystem;

namespace {
// The window tests join a real ViewerController and ViewerScreen to a LinkInstance over an
// in-process registry, with everything on one loop that moves only when a test runs it. Taps and
// typed text go in through the UiDriver, the controller reports back through `changed`, which
// refreshes the screen, and labels are then read by their ids. Waiting on the loop therefore comes
// first, then settle(), then the checks on what is shown. Runs are also checked as files on disk
// and as decoded pixels. The option tests need no window: they parse argument lists and call
// viewerMain directly.
fs::path screenshotDir(const fs::path& fallback) {
    const char* d = std::getenv("VD_SCREENSHOT_DIR");
    fs::path p = d && *d ? fs::path(d) : fallback;
    std::error_code ec;
    fs::create_directories(p, ec);
    return p;
}

std::string labelText(const ui::UiDriver& d, const std::string& id) {
    auto l = d.findAs<ui::Label>(id);
    return l ? l->text() : "<none>";
}
}  // namespace

// The viewer's window on an in-process registry, started and refreshed on every change.
class ViewerWindow : public ::testing::Test {
protected:
    ViewerWindow() {
        // The callback is in place before start(), so a change reported during the start already
        // reaches the screen.
        w.setRootView(screen.view());
        c.changed = [this] { screen.refresh(); };
        c.start();
    }
    // Members are destroyed in reverse order, the screen before the controller. Clearing the
    // callback first keeps a late change from refreshing a screen that is gone.
    ~ViewerWindow() override { c.changed = nullptr; }

    // The order of these members matters: the settings file lives in `dir`, the controller takes
    // the registry, loop and store, and the screen takes the controller and the window's size.
    vdtest::ManualLoopScope scope;
    vdtest::TempDir dir;
    decltype(scope.loop())& loop = scope.loop();
    decltype(net::makeInProcessRegistry()) reg = net::makeInProcessRegistry();
    platform::UserDefaults store{dir.path() / "settings.plist"};
    ViewerController c{*reg, loop, vd::Settings(store), {dir.path() / "out", "Viewer", "1.00"}};
    ui::Window w{ui::Size(1280, 800)};
    vd::viewer::ViewerScreen screen{c, w.size()};
    ui::UiDriver d{w};
};

TEST_F(ViewerWindow, TheWindowJoinsShowsThePreviewAndTheRunStripAndPlaysTheSets) {

    LinkInstance inst(*reg, loop, "Studio iPhone");
    ASSERT_TRUE(loop.runUntil([&] { return !c.instances().empty(); }, kWait));
    d.settle();
    EXPECT_EQ(labelText(d, "peerName"), "on Viewer");
    // The row's text is the instance's name, three spaces, then "v" and the version that
    // LinkInstance advertises.
    ASSERT_TRUE(d.tap("Studio iPhone   v10.27"));
    EXPECT_EQ(c.selected(), 0);
    ASSERT_TRUE(d.tap("secretCodeField"));
    d.typeText(kCode);
    auto field = d.findAs<ui::TextField>("secretCodeField");
    ASSERT_TRUE(field);
    EXPECT_EQ(field->text(), kCode);
    std::string bullets;
    // One bullet for each byte of the code, which equals one for each character because kCode is
    // plain ASCII.
    for (std::size_t i = 0; i < kCode.size(); ++i) bullets += "\u2022";
    EXPECT_EQ(field->accessibilityText(), bullets);  // what the field shows
    ASSERT_TRUE(d.tap("Connect"));
    EXPECT_EQ(c.secretCode(), kCode);
    // Both ends are awaited, since the instance can count the viewer as joined before the
    // controller has heard of it.
    ASSERT_TRUE(loop.runUntil([&] { return inst.link->viewerConnected() && c.link() == ViewerController::Link::Connected; }, kWait));
    d.settle();
    EXPECT_EQ(labelText(d, "viewerStatus"), "Connected to Studio iPhone");
    ASSERT_TRUE(d.find("Disconnect"));

    const Bytes px = frame(960, 720, 3);
    ASSERT_TRUE(inst.link->sendPreview(px, 960, 720, 960 * 4, 1));
    ASSERT_TRUE(loop.runUntil([&] { return c.previewCount() == 1; }, kWait));
    std::vector<Bytes> photos;
    // The seeds run 1, 2, 3, 0 and repeat, so neighbouring photos differ.
    for (int n = 1; n <= 12; ++n) photos.push_back(jpeg(160, 120, n % 4));
    inst.link->startRun(mv::StreamFormat::Jpeg, 12);
    int fed = 0;
    // Each call hands over one photo and passes itself as the callback that asks for the next.
    // `fed` goes up before photo() is called, so the callback sees the new count even if it runs
    // at once; after the twelfth it just returns.
    std::function<void()> next = [&] {
        if (fed == 12) return;
        ++fed;
        inst.link->photo(fed, photos[static_cast<std::size_t>(fed - 1)], next);
    };
    next();
    // The empty() test must come first, as runs()[0] does not exist until the run has begun to
    // arrive.
    ASSERT_TRUE(loop.runUntil([&] { return !c.runs().empty() && c.runs()[0].photos.size() == 12; }, kWait));
    d.settle();
    EXPECT_EQ(labelText(d, "runStrip"), "Run 1: 12 of 12");
    // rfind with position 0 matches only at the start, so this checks the prefix and leaves the
    // rest of the label free.
    EXPECT_EQ(labelText(d, "streamLabel").rfind("Vududadoro MVC : LIVE PREVIEW", 0), 0u);
    auto thumb = d.findAs<ui::ImageView>("stripPhoto10");
    ASSERT_TRUE(thumb);
    EXPECT_FALSE(thumb->image().isNull());
    EXPECT_TRUE(d.savePng((screenshotDir(dir.path()) / "viewer_preview_and_run_strip.png").string(), 1.0));

    ASSERT_TRUE(d.tap("Shutter"));
    // The tap has to cross the link, so the instance's count rises only once the loop has run.
    ASSERT_TRUE(loop.runUntil([&] { return inst.shutters == 1; }, kWait));

    ASSERT_TRUE(d.tap("Play Sets on Mac"));
    EXPECT_EQ(labelText(d, "playbackLabel"), "Playing 1 of 12");
    d.advance(0.1);
    EXPECT_EQ(labelText(d, "playbackLabel"), "Playing 2 of 12");
    // One photo passed in the first 0.1 s. At that pace twelve take 1.2 s, and 0.1 + 1.2 = 1.3 s
    // is beyond the end.
    d.advance(1.2);
    EXPECT_FALSE(c.playing());

    ASSERT_TRUE(d.tap("Disconnect"));
    ASSERT_TRUE(loop.runUntil([&] { return !inst.link->viewerConnected(); }, kWait));
    d.settle();
    EXPECT_EQ(labelText(d, "viewerStatus"), "Connection closed");
    c.changed = nullptr;
}

// Uncompressed runs: a 3088 x 2316 RGB888 run and a BGRA one are saved as
// .rgb and .bgra of their exact bytes, shown in the strip and played.
TEST_F(ViewerWindow, UncompressedRunsAreSavedShownAndPlayed) {
    LinkInstance inst(*reg, loop, "Studio iPhone");
    ASSERT_TRUE(loop.runUntil([&] { return !c.instances().empty(); }, kWait));
    // The code is set on the controller directly; typing it is covered by the test above.
    c.setSecretCode(kCode);
    ASSERT_TRUE(c.connect());
    ASSERT_TRUE(loop.runUntil([&] { return inst.link->viewerConnected() && c.link() == ViewerController::Link::Connected; }, kWait));

    // One photo is 3088 * 2316 = 7,151,808 pixels: 21,455,424 bytes at 3 bytes a pixel and
    // 28,607,232 at 4.
    constexpr int W = 3088, H = 2316;
    auto raw = [](int bpp, int seed) {
        Bytes b(std::size_t(W) * H * std::size_t(bpp));
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                std::uint8_t* p = &b[(std::size_t(y) * W + std::size_t(x)) * std::size_t(bpp)];
                // Red grows with x, green with y, and blue is flat for the whole photo. A swapped
                // channel, a wrong row length or a mixed-up photo thus shows in the values. Seeds
                // up to 4 keep blue within a byte (60 * 4 = 240).
                const auto r = std::uint8_t(x * 255 / W), g = std::uint8_t(y * 255 / H), bl = std::uint8_t(60 * seed);
                if (bpp == 3) p[0] = r, p[1] = g, p[2] = bl;
                else p[0] = bl, p[1] = g, p[2] = r, p[3] = 255;
            }
        return b;
    };
    // Sends one whole run and returns whether it arrived in time. The count taken beforehand makes
    // the wait look at the new run, not at an earlier one that is already complete.
    auto stream = [&](mv::StreamFormat f, const std::vector<Bytes>& photos) {
        const std::size_t runsBefore = c.runs().size();
        inst.link->startRun(f, static_cast<int>(photos.size()));
        std::size_t fed = 0;
        std::function<void()> next = [&] {
            if (fed == photos.size()) return;
            ++fed;
            inst.link->photo(static_cast<int>(fed), photos[fed - 1], next);
        };
        next();
        return loop.runUntil([&] { return c.runs().size() > runsBefore && c.runs().back().photos.size() == photos.size() &&
                                          c.runs().back().run.received == static_cast<int>(photos.size()); }, kWait);
    };
    // The seeds 1 to 4 give the photos blues of 60, 120, 180 and 240, so no two of the four are
    // alike.
    const std::vector<Bytes> rgb{raw(3, 1), raw(3, 2)}, bgra{raw(4, 3), raw(4, 4)};
    ASSERT_TRUE(stream(mv::StreamFormat::Rgb, rgb));
    ASSERT_TRUE(stream(mv::StreamFormat::Bgra, bgra));
    ASSERT_EQ(c.runs().size(), 2u);
    // File numbers start again at 01 in each run's own directory.
    for (int n = 1; n <= 2; ++n) {
        const fs::path r = c.runs()[0].run.dir / (n == 1 ? "01.rgb" : "02.rgb");
        const fs::path b = c.runs()[1].run.dir / (n == 1 ? "01.bgra" : "02.bgra");
        EXPECT_EQ(platform::files::readAll(r), rgb[std::size_t(n - 1)]) << r;
        EXPECT_EQ(platform::files::readAll(b), bgra[std::size_t(n - 1)]) << b;
    }
    d.settle();
    EXPECT_EQ(labelText(d, "runStrip"), "Run 2: 2 of 2");
    auto thumb = d.findAs<ui::ImageView>("stripPhoto2");
    ASSERT_TRUE(thumb);
    ASSERT_FALSE(thumb->image().isNull());
    // 3088 / 160 and 2316 / 120 are both about 19.3, so the step rounds up to 20, and 3088 / 20
    // gives 154 whole pixels.
    EXPECT_EQ(thumb->image().pixelWidth(), 154);  // every 20th pixel into 160 x 120
    // The pictures as they were: RGB888 (x, y) = (red, green), BGRA the same way round.
    for (int run = 0; run < 2; ++run) {
        auto img = vd::viewer::loadSavedPhoto(c.runs()[std::size_t(run)].photos[1], 160, 120);
        ASSERT_TRUE(img);
        // Pixel (140, 100) of the reduced picture is (2800, 2000) in the source, so red is 2800 *
        // 255 / 3088 = 231 and green 2000 * 255 / 2316 = 220. The loaded pixels are in BGRA order
        // for both formats.
        const std::uint8_t* p = &img->pixels[(std::size_t(100) * std::size_t(img->width) + 140) * 4];
        EXPECT_NEAR(p[2], 140 * 20 * 255 / W, 1) << run;  // red
        EXPECT_NEAR(p[1], 100 * 20 * 255 / H, 1) << run;  // green
        // photos[1] is the second of each run, made with seed 2 or 4: 60 * 2 = 120 and 60 * 4 =
        // 240.
        EXPECT_EQ(p[0], run == 0 ? 120 : 240);             // blue
    }
    EXPECT_TRUE(d.savePng((screenshotDir(dir.path()) / "viewer_uncompressed_run_strip.png").string(), 1.0));

    c.playSets();
    // Playback goes through both runs, two photos each, hence 4.
    EXPECT_EQ(c.playbackText(), "Playing 1 of 4");
    ASSERT_TRUE(c.playbackFrame());
    // 3088 / 1600 = 1.93 rounds up to a step of 2, giving a width of 1544.
    EXPECT_EQ(c.playbackFrame()->width, W / 2);  // every 2nd pixel into 1600 x 1600
    c.stopPlayback();
    c.changed = nullptr;
}

TEST(ViewerOptions, TheCommandLineIsReadOrRefused) {
    using vd::viewer::parseViewerOptions;
    auto ok = parseViewerOptions({"--registry", "in-process", "--output", "/tmp/o", "--peer-name", "Mac"});
    ASSERT_TRUE(ok.options);
    EXPECT_EQ(ok.options->registry, "in-process");
    EXPECT_EQ(ok.options->output, "/tmp/o");
    EXPECT_EQ(ok.options->peerName, "Mac");
    // One refusal of each kind: an unknown registry, an option without its value, a number that is
    // not one, and an unknown option.
    for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
             {"--registry", "bonjour"}, {"--output"}, {"--quit-after", "x"}, {"--what"}})
        EXPECT_FALSE(parseViewerOptions(bad).options) << bad[0];
}

// The viewer's name is one DNS-SD label, as the application's is.
TEST(ViewerOptions, APeerNameOfNoneOrMoreThan63BytesEndsWithStatus2) {
    using vd::viewer::parseViewerOptions;
    const std::string label63(63, 'n');
    struct Case {
        std::vector<std::string> args;
        bool ok;
    };
    // The limit counts bytes, not characters. "\xC3\x89" is one character in two bytes, so 61 + 2
    // = 63 passes while 62 + 2 = 64 is refused, though that is only 63 characters.
    for (const Case& c : std::vector<Case>{{{"--peer-name", label63}, true},
                                           {{"--peer-name", std::string(61, 'n') + "\xC3\x89"}, true},
                                           {{"--peer-name", label63 + "n"}, false},
                                           {{"--peer-name", std::string(62, 'n') + "\xC3\x89"}, false},
                                           {{"--peer-name", ""}, false},
                                           {{"--peer-name"}, false}}) {
        const auto r = parseViewerOptions(c.args);
        EXPECT_EQ(r.options.has_value(), c.ok) << c.args.back().size();
        if (!c.ok) {
            EXPECT_NE(r.error.find("1 to 63 bytes"), std::string::npos) << r.error;
        }
    }
    for (const std::string& name : {std::string(), label63 + "n"}) {
        std::vector<std::string> args{"daruzevodo-za", "--headless", "--peer-name", name};
        std::vector<char*> argv;
        // argv points into the strings of `args`, so `args` must be complete before this loop and
        // outlive the call.
        for (auto& a : args) argv.push_back(a.data());
        EXPECT_EQ(vd::viewer::viewerMain(static_cast<int>(argv.size()), argv.data()), 2) << name.size();
    }
    // The locale is shared by the whole process, so it is put back for the tests that follow.
    std::setlocale(LC_ALL, "C");  // the program takes the environment's locale
}
