/*
 * Shows the photo counts of the latest benchmark runs in a styled alert and saves numbered
 * screenshots from a switch laid over it. Counts, versions and sizes come from the host's
 * callbacks; free functions turn them into the title and message, which are applied once the alert
 * is up. `ac_` holds the current alert, and the button handlers, the completion and the clean-up
 * test it before use, because any of them may find it already released. The screenshot number
 * lives in the settings, so it carries on between launches.
 */
#include "diagnostics/BenchmarkModeResults.h"

#include "common/Palette.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Strings.h"

namespace vd::diag {
namespace ui = platform::ui;
namespace str = platform::str;
namespace fs = std::filesystem;

// The capture width alone picks the title; any other width, including the 0 used when the host
// gives none, gets the general one.
std::string benchmarkModeResultsTitle(std::int32_t w) {
    switch (w) {
        case 4032:
            return "Benchmark Mode\n\n12 Mpx Photos @ 30 fps";
        case 3840:
            return "Benchmark Mode\n\n4K Photos @ 30 fps";
        case 3264:
            return "Benchmark Mode\n\n8 Mpx Photos @ 30 fps";
        case 3088:
            return "Benchmark Mode\n\n7 Mpx Photos @ 30 fps";
        default:
            return "Benchmark Mode\n\nPhotos @ 30 fps";
    }
}

std::string benchmarkModeResultsMessage(const std::vector<std::int32_t>& runs,
                                        const std::string& appVerString, const OsVersion& os,
                                        std::int32_t phyMemInMB) {
    std::array<std::int32_t, 5> sets{};
    const std::size_t n = std::min<std::size_t>(runs.size(), 5);
    // Takes the last five runs, oldest first. With 7 runs n is 5 and the sets are runs[2] to
    // runs[6]; with 2 runs they fill sets 1 and 2 and the other three show 0.
    for (std::size_t i = 0; i < n; ++i) sets[i] = runs[runs.size() - n + i];
    std::string m = str::format("\n• Set #1: %0d", sets[0]);
    for (int i = 1; i < 5; ++i) m += str::format("\n\n• Set #%0d: %0d", i + 1, sets[std::size_t(i)]);
    // A patch level of 0 is left out, giving two numbers instead of three.
    m += os.patch >= 1
             ? str::format("\n\n%s on iOS %0d.%0d.%0d", appVerString.c_str(), os.major, os.minor, os.patch)
             : str::format("\n\n%s on iOS %0d.%0d", appVerString.c_str(), os.major, os.minor);
    m += str::format("\n\nDRAM:  %0d  MB\n\n", phyMemInMB);
    // With the two newlines above, three follow the memory line. The switch and its label sit
    // there at a fixed y, so adding or removing message lines means changing that y too.
    return m + "\n";
}

// Cycles through 0 to 999, the range the catalogue allows for the stored counter: 998 gives 999,
// 999 gives 0, and a negative number gives 0. After the wrap, file names repeat.
std::int32_t nextScreenShotNumber(std::int32_t n) {
    return n >= 999 || n < 0 ? 0 : n + 1;
}

BenchmarkModeResults::BenchmarkModeResults(BenchmarkModeResultsHost host, Settings settings)
    : host_(std::move(host)), settings_(settings) {
    // The counter goes on from the stored one while screenshots are kept.
    std::error_code ec;
    const fs::path dir = host_.screenShotsDir ? host_.screenShotsDir() : fs::path();
    bool files = false;
    // One entry of any kind is enough. A directory that doesn't exist sets `ec` instead of
    // throwing and leaves the loop without a pass.
    if (!dir.empty())
        for (const auto& e : fs::directory_iterator(dir, ec)) {
            (void)e;
            files = true;
            break;
        }
    // With no files the count restarts, and the first screenshot is ss_1.PNG; with files and a
    // stored 12 the next is ss_13.PNG.
    screenShotsCntr_ = files ? settings_.get32(settings::kScreenShotsCntr) : 0;
}

BenchmarkModeResults::~BenchmarkModeResults() = default;

void BenchmarkModeResults::presentBenchmarkModeTestResultsAC() {
    // A copy taken before the host is asked to reset, so the message shows the counts as they
    // were.
    const std::vector<std::int32_t> runs =
        host_.photoCountsOfThisLaunch ? host_.photoCountsOfThisLaunch() : std::vector<std::int32_t>{};
    if (host_.resetPhotosOfThisLaunch) host_.resetPhotosOfThisLaunch();
    const std::string title =
        benchmarkModeResultsTitle(host_.imageCaptureWidth ? host_.imageCaptureWidth() : 0);
    const std::string message = benchmarkModeResultsMessage(
        runs, host_.appVerString, parseOsVersion(host_.osVersion ? host_.osVersion() : ""),
        host_.phyMemInMB ? host_.phyMemInMB() : 0);
    // Created with empty texts; the real title and message go in through styleAlert at the end.
    auto ac = ui::AlertController::alertControllerWithTitle("", "");
    if (host_.outSize) ac->view()->setFrame(ui::Rect(0, 0, host_.outSize().width, host_.outSize().height));
    ac->addAction(ui::AlertAction::actionWithTitle("Timing Histogram", ui::AlertActionStyle::Default,
                                                   context_.wrap([this](ui::AlertAction&) {
                                                       if (ac_) ac_->dismissViewControllerAnimated(false);
                                                       // Released before the histogram is presented, so the
                                                       // results alert is no longer held by then.
                                                       ac_.reset();
                                                       presentBenchmarkModeTimingHistogram();
                                                   })));
    ac->addAction(ui::AlertAction::actionWithTitle(
        "Dismiss", ui::AlertActionStyle::Cancel, context_.wrap([this](ui::AlertAction&) {
            if (ac_) ac_->dismissViewControllerAnimated(false);
            ac_.reset();
            ui::ViewPtr home = host_.homeScrollView ? host_.homeScrollView() : nullptr;
            if (home && host_.cameraButtons)
                for (const auto& b : host_.cameraButtons())
                    if (b) home->addSubview(b);
        })));
    // Must be set before presentAlert, because the completion returns early without it.
    ac_ = ac;
    const bool ok = presentAlert(host_, ac, context_.wrap([this] {
        if (!ac_) return;
        ui::View& panel = *ac_->view();
        // Kept only for its width, which places the switch and label.
        firstSubview_ = panel.subviews().empty() ? nullptr : panel.subviews()[0];
        configTakeScreenshotSwitch(1);
        panel.addSubview(switch_);
        panel.addSubview(label_);
    }));
    if (!ok) return;
    AlertLook look;
    look.titleSize = 18;
    look.messageSize = 18;
    look.titleColour = ui::Color::black();
    look.messageColour = ui::Color::white();
    look.tint = ui::Color::white();
    look.defaultColours = false;
    look.background = CustomColors::customColorVududadoro();
    look.border = CustomColors::customColorBorders();
    look.borderWidth6P = 1.33;
    look.borderWidth = 2;
    styleAlert(*ac, title, message, host_.iPhone6P && host_.iPhone6P(), look);
}

void BenchmarkModeResults::configTakeScreenshotSwitch(std::int32_t) {
    // A pair left from an earlier presentation is taken off its view before the members are
    // replaced.
    removeFromSuperview(switch_);
    removeFromSuperview(label_);
    // Without a first subview the width is taken as 270, which puts the label at x = 101.25.
    const double W = firstSubview_ ? firstSubview_->frame().width() : 270;
    // Below the message's last line (the memory), in the room its trailing newlines leave.
    const double y = 432;
    switch_ = makeDialogSwitch(W, y, "takeScreenshotSwitch");
    switch_->addTarget(this, "takeScreenshotSwitchAction:",
                       context_.wrap([this](ui::Control&) { takeScreenshotSwitchAction(); }),
                       ui::ValueChanged);
    label_ = makeDialogLabel("ScreenShot", 100, {0.375 * W, y});
    takeScreenshotEn_ = false;
}

void BenchmarkModeResults::takeScreenshotSwitchAction() {
    // The number is advanced and stored before anything is written, so a failed write uses it up:
    // after a failed 13 the next file is ss_14.PNG.
    screenShotsCntr_ = nextScreenShotNumber(screenShotsCntr_);
    settings_.set(settings::kScreenShotsCntr, screenShotsCntr_);
    settings_.synchronize();
    const fs::path dir = host_.screenShotsDir ? host_.screenShotsDir() : fs::path();
    if (dir.empty()) return;
    std::error_code ec;
    fs::create_directories(dir, ec);
    const fs::path file = dir / str::format("ss_%0d.PNG", screenShotsCntr_);
    if (!host_.saveWindowPng || !host_.saveWindowPng(file))
        VD_LOG(kLogDiagnostics, Error, "the screenshot %s was not written", file.string().c_str());
}

// May be called with no alert showing, and again after it has run, since `ac_` is then empty.
void BenchmarkModeResults::cleanupForTransition() {
    if (ac_) ac_->dismissViewControllerAnimated(false);
    ac_.reset();
}

}  // namespace vd::diag
