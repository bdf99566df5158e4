// The viewer's window, driven as its user does: pick the instance, type the
// code, Connect, watch the preview and a run come in, Shutter, Play Sets.
#include <gtest/gtest.h>

#include <cstdlib>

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

TEST(ViewerScreen, TheWindowJoinsShowsThePreviewAndTheRunStripAndPlaysTheSets) {
    vdtest::ManualLoopScope scope;
    vdtest::TempDir dir;
    auto& loop = scope.loop();
    auto reg = net::makeInProcessRegistry();
    platform::UserDefaults store(dir.path() / "settings.plist");
    ViewerController c(*reg, loop, vd::Settings(store), {dir.path() / "out", "Viewer", "1.00"});
    ui::Window w(ui::Size(1280, 800));
    vd::viewer::ViewerScreen screen(c, w.size());
    w.setRootView(screen.view());
    c.changed = [&] { screen.refresh(); };
    ui::UiDriver d(w);
    c.start();

    LinkInstance inst(*reg, loop, "Studio iPhone");
    ASSERT_TRUE(loop.runUntil([&] { return !c.instances().empty(); }, kWait));
    d.settle();
    EXPECT_EQ(labelText(d, "peerName"), "on Viewer");
    ASSERT_TRUE(d.tap("Studio iPhone   v10.27"));
    EXPECT_EQ(c.selected(), 0);
    ASSERT_TRUE(d.tap("secretCodeField"));
    d.typeText(kCode);
    auto field = d.findAs<ui::TextField>("secretCodeField");
    ASSERT_TRUE(field);
    EXPECT_EQ(field->text(), kCode);
    std::string bullets;
    for (std::size_t i = 0; i < kCode.size(); ++i) bullets += "\u2022";
    EXPECT_EQ(field->accessibilityText(), bullets);  // what the field shows
    ASSERT_TRUE(d.tap("Connect"));
    EXPECT_EQ(c.secretCode(), kCode);
    ASSERT_TRUE(loop.runUntil([&] { return inst.link->viewerConnected() && c.link() == ViewerController::Link::Connected; }, kWait));
    d.settle();
    EXPECT_EQ(labelText(d, "viewerStatus"), "Connected to Studio iPhone");
    ASSERT_TRUE(d.find("Disconnect"));

    const Bytes px = frame(960, 720, 3);
    ASSERT_TRUE(inst.link->sendPreview(px, 960, 720, 960 * 4, 1));
    ASSERT_TRUE(loop.runUntil([&] { return c.previewCount() == 1; }, kWait));
    std::vector<Bytes> photos;
    for (int n = 1; n <= 12; ++n) photos.push_back(jpeg(160, 120, n % 4));
    inst.link->startRun(mv::StreamFormat::Jpeg, 12);
    int fed = 0;
    std::function<void()> next = [&] {
        if (fed == 12) return;
        ++fed;
        inst.link->photo(fed, photos[static_cast<std::size_t>(fed - 1)], next);
    };
    next();
    ASSERT_TRUE(loop.runUntil([&] { return !c.runs().empty() && c.runs()[0].photos.size() == 12; }, kWait));
    d.settle();
    EXPECT_EQ(labelText(d, "runStrip"), "Run 1: 12 of 12");
    EXPECT_EQ(labelText(d, "streamLabel").rfind("Vududadoro MVC : LIVE PREVIEW", 0), 0u);
    auto thumb = d.findAs<ui::ImageView>("stripPhoto10");
    ASSERT_TRUE(thumb);
    EXPECT_FALSE(thumb->image().isNull());
    EXPECT_TRUE(d.savePng((screenshotDir(dir.path()) / "viewer_preview_and_run_strip.png").string(), 1.0));

    ASSERT_TRUE(d.tap("Shutter"));
    ASSERT_TRUE(loop.runUntil([&] { return inst.shutters == 1; }, kWait));

    ASSERT_TRUE(d.tap("Play Sets on Mac"));
    EXPECT_EQ(labelText(d, "playbackLabel"), "Playing 1 of 12");
    d.advance(0.1);
    EXPECT_EQ(labelText(d, "playbackLabel"), "Playing 2 of 12");
    d.advance(1.2);
    EXPECT_FALSE(c.playing());

    ASSERT_TRUE(d.tap("Disconnect"));
    ASSERT_TRUE(loop.runUntil([&] { return !inst.link->viewerConnected(); }, kWait));
    d.settle();
    EXPECT_EQ(labelText(d, "viewerStatus"), "Connection closed");
    c.changed = nullptr;
}

TEST(ViewerOptions, TheCommandLineIsReadOrRefused) {
    using vd::viewer::parseViewerOptions;
    auto ok = parseViewerOptions({"--registry", "in-process", "--output", "/tmp/o", "--peer-name", "Mac"});
    ASSERT_TRUE(ok.options);
    EXPECT_EQ(ok.options->registry, "in-process");
    EXPECT_EQ(ok.options->output, "/tmp/o");
    EXPECT_EQ(ok.options->peerName, "Mac");
    for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
             {"--registry", "bonjour"}, {"--output"}, {"--quit-after", "x"}, {"--what"}})
        EXPECT_FALSE(parseViewerOptions(bad).options) << bad[0];
}
