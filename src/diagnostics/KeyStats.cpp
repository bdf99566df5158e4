/*
 * Shows the device's key figures in one dialog and the stored capture statistics in a second one
 * that can be opened from it. Free functions turn settings and device data into message text;
 * KeyStatsDialogs presents the alerts and builds the statistics dialog's controls in the
 * completion of its presentation, when the panel can be measured. Changes to the benchmark
 * controls go to a member, then to the settings, then to the host. The alert pointers are cleared
 * on closing, so a late completion finds null and does nothing.
 */
#include "diagnostics/KeyStats.h"

#include "capture/post/CaptureStatistics.h"
#include "common/Palette.h"
#include "diagnostics/DialogStyle.h"
#include "platform/foundation/Strings.h"

namespace vd::diag {
namespace ui = platform::ui;

OsVersion parseOsVersion(const std::string& text) {
    // A shorter text leaves the rest at 0, so "17.7" gives {17, 7, 0}; a fourth part is ignored.
    const auto parts = platform::str::components(text, ".");
    OsVersion v;
    if (parts.size() > 0) v.major = platform::str::intValue(parts[0]);
    if (parts.size() > 1) v.minor = platform::str::intValue(parts[1]);
    if (parts.size() > 2) v.patch = platform::str::intValue(parts[2]);
    return v;
}

std::string keyStatsMessage(float appVerFloat, const OsVersion& os, std::int32_t phyMemInMB) {
    namespace str = platform::str;
    const double ver = double(appVerFloat);
    // A patch of 0, which a missing patch also gives, is left out: {17, 7, 0} reads "iOS 17.7".
    std::string version = os.patch >= 1
                              ? str::format("\n\nVududadoro v%0.2f\n\niOS %0d.%0d.%0d", ver, os.major, os.minor, os.patch)
                              : str::format("\n\nVududadoro v%0.2f\n\niOS %0d.%0d", ver, os.major, os.minor);
    // A GB is 1000 MB here, not 1024: 5770 is shown as 5.77.
    const float gb = float(phyMemInMB) / 1000.0f;
    return version + str::format("\n\n%0.2f GB DRAM\n\n", double(gb));
}

std::array<ClassFigures, 4> readCaptureStatistics(const Settings& s) {
    std::array<ClassFigures, 4> out;
    // The whole table is read in one call so that its figures belong to the same state of the
    // statistics. The lambda assigns and does not add, so running it again would not double
    // anything.
    readCaptureStatisticsConsistently([&] {
        for (std::size_t i = 0; i < out.size(); ++i) {
            const auto& k = settings::kCaptureStatistics[i];
            out[i] = {s.get32(k.sets), s.get32(k.photos), s.get32(k.maxPhotos)};
        }
    });
    return out;
}

LostFrameFigures readLostCameraFrames(const Settings& s) {
    LostFrameFigures out;
    // Both counters come from one read, so that the frames and sets shown belong together.
    readCaptureStatisticsConsistently([&] {
        out.sets = s.get32(settings::kNumOfSetsWithLostCameraFrames);
        out.frames = s.get32(settings::kTotalNumOfLostCameraFrames);
    });
    return out;
}

std::string captureStatsMessage(const std::array<ClassFigures, 4>& f, LostFrameFigures lost) {
    namespace str = platform::str;
    // One format for each shown class, in the order of indices 0 to 2. They all take int, int,
    // double, int for sets, photos, average and maximum. The format is picked at run time and its
    // warning is silenced below, so a change here must be matched by hand in the call.
    static const char* const kLines[3] = {"\n12 Mpx: %0d / %0d / %0.1f / %0d", "\n\n4K: %0d / %0d / %0.1f / %0d",
                                          "\n\n8 Mpx: %0d / %0d / %0.1f / %0d"};
    std::string m;
    // The fourth class is read but not shown. With 3 sets, 105 photos and a maximum of 45 a line
    // ends in "3 / 105 / 35.0 / 45".
    for (std::size_t i = 0; i < 3; ++i) {
        const ClassFigures& c = f[i];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        m += str::format(kLines[i], c.sets, c.photos, double(c.average()), c.maxPhotos);
#pragma GCC diagnostic pop
    }
    if (lost.sets > 0) m += str::format("\nLost frames: %0d / %0d sets", lost.frames, lost.sets);
    // Room for the controls.
    return m + std::string(10, '\n');
}

// ---------------------------------------------------------------- dialogs

KeyStatsDialogs::KeyStatsDialogs(KeyStatsHost host, Settings settings)
    : host_(std::move(host)), settings_(settings) {
    // Loaded here so that the getters return the stored values before a dialog opens; the host is
    // told only when the controls are built.
    benchmarkModeEn_ = settings_.get(settings::kBenchmarkModeEn);
    benchmarkModeSegMode_ = settings_.get(settings::kBenchmarkModeSegMode);
}

KeyStatsDialogs::~KeyStatsDialogs() = default;

// Without a presenter nothing is shown and the completion does not run, so the controls it would
// build are not built.
void KeyStatsDialogs::present(const std::shared_ptr<ui::AlertController>& ac, std::function<void()> completion) {
    ui::ViewController* p = host_.presenter ? host_.presenter() : nullptr;
    if (!p) return;
    p->presentViewController(ac, false, std::move(completion));
}

void KeyStatsDialogs::style(ui::AlertController& ac, const std::string& title, const std::string& message) {
    ac.setAttributedTitle(ui::AttributedString(title, boldFont(18), ui::Color::blue()));
    ac.setAttributedMessage(ui::AttributedString(message, boldFont(18), ui::Color::black()));
    ac.view()->setTintColor(ui::Color::blue());
    const bool six = host_.device ? host_.device().iPhone6P : false;
    const auto& panel = ac.view();
    // Both levels must exist before they are indexed below. A panel without them keeps its texts
    // and tint but gets no frames.
    if (panel->subviews().empty() || panel->subviews()[0]->subviews().empty()) return;
    for (const auto& v : panel->subviews()[0]->subviews()[0]->subviews()) {
        v->setAlpha(1.0);
        v->setBackgroundColor(CustomColors::customColorTextLight());
        v->setBorderColor(CustomColors::customColorAppIcon());
        v->setBorderWidth(six ? 3.33 : 5.0);
        v->setCornerRadius(six ? 6.67 : 10.0);
    }
}

// Asks the host for the device figures anew at each call and keeps the parsed version in osVer_
// for the getter.
void KeyStatsDialogs::presentCheckDramAC() {
    const KeyStatsDevice d = host_.device ? host_.device() : KeyStatsDevice{};
    osVer_ = parseOsVersion(d.osVersion);
    const std::string message = keyStatsMessage(d.appVerFloat, osVer_, d.phyMemInMB);
    auto ac = ui::AlertController::alertControllerWithTitle("", "");
    ac->addAction(ui::AlertAction::actionWithTitle("Capture STATs", ui::AlertActionStyle::Default,
                                                   context_.wrap([this](ui::AlertAction&) {
                                                       // The first dialog is dismissed before the second is
                                                       // presented, since a view controller presents one
                                                       // other at a time.
                                                       if (checkDramAC_)
                                                           checkDramAC_->dismissViewControllerAnimated(false);
                                                       checkDramAC_.reset();
                                                       presentCaptureStatsAC();
                                                   })));
    ac->addAction(ui::AlertAction::actionWithTitle("Dismiss", ui::AlertActionStyle::Cancel,
                                                   context_.wrap([this](ui::AlertAction&) {
                                                       if (checkDramAC_)
                                                           checkDramAC_->dismissViewControllerAnimated(false);
                                                       checkDramAC_.reset();
                                                       if (host_.configMainToolbar) host_.configMainToolbar();
                                                   })));
    // Stored before presenting, because the completion works on the member.
    checkDramAC_ = ac;
    present(ac, context_.wrap([this] {
        if (!checkDramAC_) return;
        const auto& subs = checkDramAC_->view()->subviews();
        captureStatusDialogFirstSubview_ = subs.empty() ? nullptr : subs[0];
    }));
    style(*ac, kKeyStatsTitle, message);
}

// The width by which the controls are placed: that of the panel's first subview, or 270 while none
// is known.
double KeyStatsDialogs::dialogWidth() const {
    if (captureStatsDialogFirstSubview_) return captureStatsDialogFirstSubview_->frame().width();
    return 270;
}

void KeyStatsDialogs::presentCaptureStatsAC() {
    const KeyStatsDevice d = host_.device ? host_.device() : KeyStatsDevice{};
    const std::string message =
        captureStatsMessage(readCaptureStatistics(settings_), readLostCameraFrames(settings_));
    auto ac = ui::AlertController::alertControllerWithTitle("", "");
    ac->addAction(ui::AlertAction::actionWithTitle(
        "Dismiss", ui::AlertActionStyle::Cancel, context_.wrap([this](ui::AlertAction&) {
            if (captureStatsAC_) captureStatsAC_->dismissViewControllerAnimated(false);
            captureStatsAC_.reset();
            // A reset switch still on zeroes the statistics once more.
            if (resetCaptureStatsEn_ && host_.resetCaptureStatistics) host_.resetCaptureStatistics();
            if (host_.configMainToolbar) host_.configMainToolbar();
        })));
    // With the default adjustment of 95 this allows 475 points. The lowest control, centred at 380
    // and about 40 high, ends near 400.
    ac->setMaximumHeight(double(d.dialogVertAdjust) + 380.0);
    captureStatsAC_ = ac;
    present(ac, context_.wrap([this] {
        if (!captureStatsAC_) return;
        ui::View& panel = *captureStatsAC_->view();
        // Must come before the config calls, as they take their positions from dialogWidth(),
        // which measures this view.
        captureStatsDialogFirstSubview_ = panel.subviews().empty() ? nullptr : panel.subviews()[0];
        configResetCaptureStatsSwitch();
        panel.addSubview(resetCaptureStatsSwitch_);
        panel.addSubview(resetCaptureStatsSwitchLabel_);
        configBenchmarkModeSwitch();
        panel.addSubview(benchmarkModeSwitch_);
        panel.addSubview(benchmarkModeSwitchLabel_);
        configBenchmarkModeSegment();
        panel.addSubview(benchmarkModeSeg_);
    }));
    style(*ac, kCaptureStatsTitle, message);
}

// Builds the switch and its label but does not add them to the panel; the completion in
// presentCaptureStatsAC() does. An earlier pair is taken off first.
void KeyStatsDialogs::configResetCaptureStatsSwitch() {
    removeFromSuperview(resetCaptureStatsSwitch_);
    removeFromSuperview(resetCaptureStatsSwitchLabel_);
    const double W = dialogWidth();
    resetCaptureStatsSwitch_ = makeDialogSwitch(W, 275, "resetCaptureStatsSwitch");
    resetCaptureStatsSwitch_->setOn(false);
    // Each opening starts with the reset off, so a choice made in an earlier dialog does not make
    // this one's Dismiss zero the statistics.
    resetCaptureStatsEn_ = false;
    // The handler receives a plain Control; the cast holds because this handler is registered on a
    // Switch only.
    resetCaptureStatsSwitch_->addTarget(
        this, "resetCaptureStatsSwitchAction:",
        context_.wrap([this](ui::Control& c) { resetCaptureStatsSwitchAction(static_cast<ui::Switch&>(c)); }),
        ui::ValueChanged);
    resetCaptureStatsSwitchLabel_ = makeDialogLabel("Reset STATs", 100, {0.3625 * W, 275}, ui::Color::black(),
                                                    boldFont(16));
    // Its 100 points hold the text in 14 points, not in 16.
    resetCaptureStatsSwitchLabel_->setFont(boldFont(14));
}

void KeyStatsDialogs::configBenchmarkModeSwitch() {
    removeFromSuperview(benchmarkModeSwitch_);
    removeFromSuperview(benchmarkModeSwitchLabel_);
    const double W = dialogWidth();
    benchmarkModeSwitch_ = makeDialogSwitch(W, 325, "benchmarkModeSwitch");
    // Read again in case the setting changed since construction. The segment index is published
    // along with it as currently held; configBenchmarkModeSegment() reloads that index and
    // publishes once more.
    benchmarkModeEn_ = settings_.get(settings::kBenchmarkModeEn);
    benchmarkModeSwitch_->setOn(benchmarkModeEn_);
    publishBenchmarkSettings();
    benchmarkModeSwitch_->addTarget(this, "benchmarkModeSwitchAction:", context_.wrap([this](ui::Control& c) {
        benchmarkModeSwitchAction(static_cast<ui::Switch&>(c));
    }),
                                    ui::ValueChanged);
    benchmarkModeSwitchLabel_ = makeDialogLabel("Benchmark Mode", 150, {0.375 * W, 325}, ui::Color::black(),
                                                 boldFont(16));
}

void KeyStatsDialogs::configBenchmarkModeSegment() {
    removeFromSuperview(benchmarkModeSeg_);
    const double W = dialogWidth();
    const bool six = host_.device ? host_.device().iPhone6P : false;
    auto seg = std::make_shared<ui::SegmentedControl>(std::vector<std::string>{"20%", "10%", "5%"});
    SegmentTitleAttributes normal = getUserInterfaceAttributes(0), selected = getUserInterfaceAttributes(1);
    seg->setTitleTextAttributes({normal.font, normal.foregroundColor}, ui::StateNormal);
    seg->setTitleTextAttributes({selected.font, selected.foregroundColor}, ui::StateSelected);
    seg->setSelectedSegmentTintColor(CustomColors::customColorSilver());
    seg->setBackgroundColor(CustomColors::customColorDarkModeLight());
    seg->setBorderColor(CustomColors::customColorBorders());
    seg->setBorderWidth(six ? 0.67 : 1);
    seg->setCornerRadius(six ? 3.3 : 5);
    seg->setClipsToBounds(true);
    // Cut to whole points, and the frame is made from the same value so that the three segments
    // fill it exactly: W = 275 gives 82.5, hence 82 each and 246 in all.
    const int width = int(0.9 * W / 3.0);
    for (int i = 0; i < 3; ++i) seg->setWidth(width, i);
    seg->setFrame(ui::Rect(0, 0, double(width) * 3, 30));
    seg->setCenter({0.5 * W, 380});
    for (const auto& sub : seg->subviews()) sub->setTintColor(ui::Color::white());
    benchmarkModeSegMode_ = settings_.get(settings::kBenchmarkModeSegMode);
    publishBenchmarkSettings();
    // An index outside 0 to 2 stays stored, and no segment is shown selected.
    seg->setSelectedSegmentIndex(benchmarkModeSegMode_ >= 0 && benchmarkModeSegMode_ <= 2
                                     ? int(benchmarkModeSegMode_)
                                     : ui::SegmentedControl::kNoSegment);
    // Stretches the height only: the 30 points appear as about 40 while the width stays as
    // computed.
    seg->setTransform(ui::AffineTransform::makeScale(1.0, 1.33));
    seg->setAccessibilityIdentifier("benchmarkModeSeg");
    seg->addTarget(this, "benchmarkModeSegmentAction:", context_.wrap([this](ui::Control& c) {
        benchmarkModeSegmentAction(static_cast<ui::SegmentedControl&>(c));
    }),
                   ui::ValueChanged);
    benchmarkModeSeg_ = seg;
}

void KeyStatsDialogs::publishBenchmarkSettings() {
    if (host_.benchmarkSettingsChanged) host_.benchmarkSettingsChanged(benchmarkModeEn_, benchmarkModeSegMode_);
}

void KeyStatsDialogs::resetCaptureStatsSwitchAction(ui::Switch& sw) {
    if (sw.isOn()) {
        resetCaptureStatsEn_ = true;
        // The reset happens at the tap, but the message was composed when the dialog opened, so
        // the earlier figures stay on screen until it is opened again.
        if (host_.resetCaptureStatistics) host_.resetCaptureStatistics();
    } else {
        // Turning it off restores nothing.
        resetCaptureStatsEn_ = false;
    }
}

void KeyStatsDialogs::benchmarkModeSwitchAction(ui::Switch& sw) {
    // The member is set first because publishBenchmarkSettings() sends the members, not the
    // settings.
    benchmarkModeEn_ = sw.isOn();
    settings_.set(settings::kBenchmarkModeEn, benchmarkModeEn_);
    settings_.synchronize();
    publishBenchmarkSettings();
}

void KeyStatsDialogs::benchmarkModeSegmentAction(ui::SegmentedControl& seg) {
    const int i = seg.selectedSegmentIndex();
    // Without a valid selection the held index stays and is written back unchanged.
    if (i >= 0 && i <= 2) benchmarkModeSegMode_ = i;
    settings_.set(settings::kBenchmarkModeSegMode, benchmarkModeSegMode_);
    settings_.synchronize();
    publishBenchmarkSettings();
}

// The buttons' handlers are not called from here, so a reset switch left on causes no second
// reset.
void KeyStatsDialogs::cleanupForTransition() {
    for (auto* ac : {&checkDramAC_, &captureStatsAC_}) {
        // An alert that was stored without a presenter, or is no longer shown, needs no dismissal
        // and is only released.
        if (*ac && (*ac)->isPresented()) {
            if (ui::ViewController* presenter = (*ac)->presentingViewController())
                presenter->dismissViewControllerAnimated(false);
            else
                (*ac)->dismissViewControllerAnimated(false);
        }
        ac->reset();
    }
}

}  // namespace vd::diag
