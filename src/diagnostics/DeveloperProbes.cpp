/*
 * Presents a dialog of developer probes; each probe button closes it, runs one probe and shows the
 * answer in a second alert. The figures come from host callbacks, and where a probe's source is
 * not set it works with zero, an empty list or no value. The memory sampler is the one probe that
 * outlives its button: it re-arms its own timer until its count is reached or stopSampler() ends
 * it. Dismiss, in either alert, asks the host to put the main toolbar back.
 */
#include "diagnostics/DeveloperProbes.h"

#include "common/Palette.h"
#include "platform/foundation/Strings.h"

namespace vd::diag {
namespace ui = platform::ui;
namespace str = platform::str;

// One block per encoder, each closed by a line of 25 equals signs; an empty list gives an empty
// text.
std::string encoderListText(const std::vector<platform::media::VideoEncoderInfo>& encoders) {
    std::string out;
    for (const auto& e : encoders) {
        out += "Name: " + e.name + "\n";
        out += "Display Name: " + e.displayName + "\n";
        out += "Id: " + e.id + "\n";
        out += std::string(25, '=') + "\n";
    }
    return out;
}

// A fixed list; the device is not asked.
std::vector<std::string> getListOfPixelFormatTypes() {
    return {"420v", "420f", "x420", "x422", "BGRA"};
}

DeveloperProbes::DeveloperProbes(DeveloperProbesHost host) : host_(std::move(host)) {}
DeveloperProbes::~DeveloperProbes() = default;

void DeveloperProbes::configSpinItUpEnSwitch() {
    removeFromSuperview(switch_);
    removeFromSuperview(switchLabel_);
    // Positions scale with the width of the panel's first subview, or with 270 when there is none.
    // At 270 the label's centre lies at 0.34375 x 270 = 92.8.
    const double W = firstSubview_ ? firstSubview_->frame().width() : 270;
    switch_ = makeDialogSwitch(W, 340, "spinItUpEnSwitch");
    // The cast to Switch holds because this handler is attached to no other control.
    switch_->addTarget(this, "spinItUpEnSwitchAction:", context_.wrap([this](ui::Control& c) {
        userEnablesSpinItUp_ = static_cast<ui::Switch&>(c).isOn();
    }),
                       ui::ValueChanged);
    switchLabel_ =
        makeDialogLabel("Prime the Pump 3 sec", 150, {0.34375 * W, 340}, ui::Color::black(), regularFont(13));
    // Each showing of the dialog starts with the choice off, so an earlier one does not carry
    // over.
    userEnablesSpinItUp_ = false;
}

void DeveloperProbes::configCaptureStatsTableView() {
    removeFromSuperview(table_);
    const double W = firstSubview_ ? firstSubview_->frame().width() : 270;
    const bool six = host_.iPhone6P && host_.iPhone6P();
    // Four rows of 44 points below the title.
    table_ = std::make_shared<ui::View>(ui::Rect(0, 0, 0.9 * W, 176));
    // With a height of 176 around a centre of 165 the table covers 77 to 253, which keeps it clear
    // of the switch centred at 340.
    table_->setCenter({0.5 * W, 165});
    table_->setBackgroundColor(ui::Color::white());
    table_->setBorderColor(ui::Color::black());
    table_->setBorderWidth(six ? 0.67 : 1);
    table_->setCornerRadius(six ? 3.33 : 5);
    table_->setClipsToBounds(true);
    table_->setUserInteractionEnabled(false);
    table_->setAccessibilityIdentifier("captureStatsTableView");
    // Four rows of a plain table; only the first has text.
    for (int row = 0; row < 4; ++row) {
        // Cells start 15 points in and end at the table's right edge: for a width of 270 the table
        // is 243 wide and a cell 228.
        auto cell = std::make_shared<ui::Label>(ui::Rect(15, 44.0 * row, 0.9 * W - 15, 44));
        cell->setText(row == 0 ? "Res / Sets / Photos / Avg / Max" : "");
        cell->setTextColor(ui::Color::black());
        cell->setFont(regularFont(15));
        table_->addSubview(cell);
    }
}

void DeveloperProbes::presentDeveloperProbesAC() {
    auto ac = ui::AlertController::alertControllerWithTitle("", "");
    // The helper captures locals by reference, which is fine because it is used only while this
    // method runs. The handler it stores outlives the method and therefore holds its own copy of
    // `then`.
    auto action = [&](const char* title, std::function<void()> then) {
        ac->addAction(ui::AlertAction::actionWithTitle(title, ui::AlertActionStyle::Default,
                                                       context_.wrap([this, then](ui::AlertAction&) {
                                                           // The dialog is dismissed and dropped before the
                                                           // probe runs, since the probe presents an alert of
                                                           // its own.
                                                           if (ac_) ac_->dismissViewControllerAnimated(false);
                                                           ac_.reset();
                                                           then();
                                                       })));
    };
    action("Sample Free Memory", [this] {
        // Counter and flag must be set before the first sample, which is taken at once and reads
        // both to decide on the next one. Pressing the button during a run starts the count of 100
        // again.
        debugTimerCntr_ = 0;
        debugTimerEn_ = true;
        freeRunGetBytesOfFreeMemory();
        showResult("\nFree Memory", "\nSampling every 0.5 s, 100 samples.\n");
    });
    action("Pixel Formats", [this] {
        std::string m = "\n";
        for (const auto& f : getListOfPixelFormatTypes()) m += f + "\n";
        VD_LOG(kLogDiagnostics, Info, "pixel formats: %s", m.c_str());
        showResult("\nPixel Formats", m);
    });
    action("Video Encoders", [this] {
        const auto names = getListOfHwEncoders();
        std::string m = str::format("\n%zu encoders\n\n", names.size());
        for (std::size_t i = 0; i < names.size(); ++i) m += (i ? ", " : "") + names[i];
        showResult("\nVideo Encoders", m + "\n");
    });
    action("Battery State", [this] {
        const auto b = reportBatteryState();
        showResult("\nBattery State", "\n" + (b ? *b : std::string("Neither charging nor full")) + "\n");
    });
    action("Presentation Times", [this] {
        std::string m = "\n";
        for (const auto& l : presentationTimeDeltasOfTheNewestSet()) m += l + "\n";
        // Nothing was appended to the opening newline, so there were no deltas: the set was
        // missing or held fewer than two records.
        if (m == "\n") m = "\nNo set with two photos.\n";
        showResult("\nPresentation Times", m);
    });
    ac->addAction(ui::AlertAction::actionWithTitle("Dismiss", ui::AlertActionStyle::Cancel,
                                                   context_.wrap([this](ui::AlertAction&) {
                                                       if (ac_) ac_->dismissViewControllerAnimated(false);
                                                       ac_.reset();
                                                       if (host_.configMainToolbar) host_.configMainToolbar();
                                                   })));
    // Set before presenting, because the callback below reaches the dialog through this member.
    ac_ = ac;
    const bool ok = presentAlert(host_, ac, context_.wrap([this] {
        // The dialog may already have been closed and dropped when the callback runs.
        if (!ac_) return;
        ui::View& panel = *ac_->view();
        // Must come before the two config calls, which take their width from this subview.
        firstSubview_ = panel.subviews().empty() ? nullptr : panel.subviews()[0];
        configCaptureStatsTableView();
        panel.addSubview(table_);
        configSpinItUpEnSwitch();
        panel.addSubview(switch_);
        panel.addSubview(switchLabel_);
    }));
    if (!ok) return;
    // The message is nothing but 22 line breaks, which hold room in the panel for the table and
    // the switch added over it.
    styleAlert(*ac, "\nDeveloper Probes", std::string(22, '\n'), host_.iPhone6P && host_.iPhone6P());
}

// The result alert has its own member, so it does not depend on the probe dialog, which is already
// gone by then.
void DeveloperProbes::showResult(const std::string& title, const std::string& message) {
    auto ac = ui::AlertController::alertControllerWithTitle("", "");
    ac->addAction(ui::AlertAction::actionWithTitle("Dismiss", ui::AlertActionStyle::Cancel,
                                                   context_.wrap([this](ui::AlertAction&) {
                                                       if (resultAC_)
                                                           resultAC_->dismissViewControllerAnimated(false);
                                                       resultAC_.reset();
                                                       if (host_.configMainToolbar) host_.configMainToolbar();
                                                   })));
    resultAC_ = ac;
    if (!presentAlert(host_, ac)) return;
    AlertLook look;
    look.messageSize = 13;
    styleAlert(*ac, title, message, host_.iPhone6P && host_.iPhone6P(), look);
}

void DeveloperProbes::freeRunGetBytesOfFreeMemory() {
    // Cancels a pending sample first, so starting the probe again leaves one chain of samples and
    // not two.
    debugTimer_.invalidate();
    const std::int64_t bytes = host_.freeMemoryBytes ? host_.freeMemoryBytes() : 0;
    // Whole mebibytes, rounded down: 1,600,000,000 bytes give 1525.
    const std::int32_t mb = std::int32_t(bytes / 1048576);
    if (host_.freeMemorySampled) host_.freeMemorySampled(bytes, mb);
    VD_LOG(kLogDiagnostics, Info, "free memory sample %d: %d MiB", debugTimerCntr_ + 1, mb);
    const std::int32_t n = debugTimerCntr_++;
    // n is the count before this sample. Sample 99 has n = 98 and arms one more; sample 100 has n
    // = 99 and ends the run, after 99 pauses of 0.5 s, or about 50 s.
    if (debugTimerEn_ && n <= 98) {
        debugTimer_.schedule(0.5, context_.wrap([this] { freeRunGetBytesOfFreeMemory(); }));
    }
}

// Clears the flag as well as the timer. If the host calls this from its sample callback, no timer
// is pending yet, and only the flag keeps that sample from arming the next.
void DeveloperProbes::stopSampler() {
    debugTimer_.invalidate();
    debugTimerEn_ = false;
}

std::optional<std::string> DeveloperProbes::reportBatteryState() {
    return host_.batteryState ? host_.batteryState() : std::nullopt;
}

// The full details go to the log; the caller gets only the names, in the host's order.
std::vector<std::string> DeveloperProbes::getListOfHwEncoders() {
    const auto list =
        host_.videoEncoders ? host_.videoEncoders() : std::vector<platform::media::VideoEncoderInfo>{};
    const std::string text = encoderListText(list);
    VD_LOG(kLogDiagnostics, Info, "video encoders:\n%s", text.c_str());
    std::vector<std::string> names;
    for (const auto& e : list) names.push_back(e.name);
    return names;
}

std::vector<std::string> DeveloperProbes::presentationTimeDeltasOfTheNewestSet() {
    // One object takes all the records in order, so it must live outside the loop.
    PresentationTimeDelta d;
    std::vector<std::string> out;
    bool first = true;
    for (const auto& record :
         host_.recordsOfTheNewestSet ? host_.recordsOfTheNewestSet() : std::vector<std::string>{}) {
        const float ms = d.calcDeltaPresTime(str::components(record, ","));
        // The first record has no predecessor, so its result is dropped, but the call above must
        // still be made for it. Three records give two lines, a single one gives none.
        if (!first) out.push_back(str::format("%0.1f ms", double(ms)));
        first = false;
    }
    return out;
}

}  // namespace vd::diag
