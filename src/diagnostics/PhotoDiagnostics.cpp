/*
 * Searches the photo sets for files that have Exif data but no user comment and lists them in a
 * view laid over the home screen. Directory and metadata reading run on a background queue, which
 * posts the progress after each set and finally the result to the main queue. There the progress
 * bar gives way to a scrollable text with a dismiss button, whose action removes the view and has
 * the host set up its toolbar and swipes.
 */
#include "diagnostics/PhotoDiagnostics.h"

#include "common/Palette.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Strings.h"
#include "platform/imageio/Properties.h"

namespace vd::diag {
namespace ui = platform::ui;
namespace fs = std::filesystem;

SuspectScan scanForSuspectPhotos(const fs::path& dir, const std::vector<std::string>& sets,
                                 const std::function<void(std::size_t, std::size_t)>& afterSet) {
    SuspectScan scan;
    scan.setsChecked = std::int32_t(sets.size());
    for (std::size_t i = 0; i < sets.size(); ++i) {
        const fs::path setDir = dir / sets[i];
        const std::vector<std::string> entries = platform::files::listDirectory(setDir);
        // Counts directory entries of whatever kind, including those whose properties cannot be
        // read.
        scan.filesChecked += std::int64_t(entries.size());
        for (const std::string& e : entries) {
            const auto props = platform::imageio::copyProperties(setDir / e);
            // Files without readable properties or without Exif data are passed over, not
            // reported.
            if (!props || !props->hasExif || props->userComment) continue;
            // The number kept with a name is the entry count of its set, not of its suspects: two
            // suspects in a set of 30 both carry 30.
            scan.suspects.push_back({e, std::int32_t(entries.size())});
        }
        // Called for empty sets too, so that the progress still reaches its end.
        if (afterSet) afterSet(i, sets.size());
    }
    return scan;
}

std::string photoDiagnosticsText(const SuspectScan& s) {
    namespace str = platform::str;
    std::string t = str::format(
        "PHOTO DIAGNOSTIC RESULTS\n\nPHOTO SETS CHECKED\n%0d\n\nPHOTOS CHECKED\n%lld\n\n# of SUSPECT PHOTOS\n%0d",
        s.setsChecked, static_cast<long long>(s.filesChecked), int(s.suspects.size()));
    for (const SuspectPhoto& p : s.suspects) t += "\n\n" + p.fileName + str::format("  (%0d)", p.entriesOfItsSet);
    return t;
}

double photoDiagnosticsProgressWidth(double inWidth) {
    // A home width of 390 gives 351; at 430 the product is 387 and the cap of 362 applies.
    const double w = 0.9 * inWidth;
    return w > 362 ? 362 : w;
}

PhotoDiagnostics::PhotoDiagnostics(PhotoDiagnosticsHost host) : host_(std::move(host)) {}

PhotoDiagnostics::~PhotoDiagnostics() {
    // The callbacks end first, as a running scan may still post to the main queue. The view is
    // removed explicitly because its superview would otherwise keep it on screen.
    context_.end();
    if (view_) view_->removeFromSuperview();
}

void PhotoDiagnostics::getArrayOfSuspectPhotos() {
    ui::ViewPtr home = host_.homeScrollView ? host_.homeScrollView() : nullptr;
    if (!home) return;
    if (view_) view_->removeFromSuperview();
    const double w = home->bounds().width(), h = home->bounds().height();
    view_ = std::make_shared<ui::View>(ui::Rect(0, 0, w, h));
    // On the scroll view: at its visible offset.
    view_->setCenter({home->bounds().x() + w / 2, home->bounds().y() + h / 2});
    view_->setBackgroundColor(CustomColors::customColorText());
    view_->setAccessibilityIdentifier("photoDiagnosticsView");
    progress_ = std::make_shared<ui::ProgressView>(ui::Rect(0, 0, photoDiagnosticsProgressWidth(w), 75));
    progress_->setCenter({w / 2, h / 2});
    progress_->setTrackTintColor(CustomColors::customColorDuVo());
    progress_->setProgressTintColor(CustomColors::customColorAppIcon());
    view_->addSubview(progress_);
    home->addSubview(view_);
    resultRect_ = ui::Rect(0, 0, w, h);

    const fs::path dir = host_.vududadoroDir ? host_.vududadoroDir() : fs::path();
    auto namesOf = host_.setNames;
    // The scan touches nothing of the view; what it hands back runs on the main
    // thread while the view lasts.
    auto progressed = context_.wrap([this](float p) {
        if (progress_) progress_->setProgress(p);
    });
    auto scanned = context_.wrap([this](const SuspectScan& scan) { showResult(scan); });
    // Captures copies and not this, so the scan may outlast the object. The host's setNames is
    // also called on this background queue, not on the main thread.
    platform::dispatch::globalHighAsync([progressed, scanned, dir, namesOf] {
        const std::vector<std::string> sets = namesOf ? namesOf(dir) : std::vector<std::string>{};
        SuspectScan scan = scanForSuspectPhotos(dir, sets, [progressed](std::size_t i, std::size_t n) {
            // Four sets give 0.25, 0.5, 0.75 and 1.0. Without sets this is not reached, so n is at
            // least 1.
            const float p = float(i + 1) / float(n);
            platform::dispatch::mainAsync([progressed, p]() mutable { progressed(p); });
        });
        platform::dispatch::mainAsync([scanned, scan = std::move(scan)]() mutable { scanned(scan); });
    });
}

void PhotoDiagnostics::showResult(const SuspectScan& scan) {
    if (!view_) return;
    if (progress_) progress_->removeFromSuperview();
    progress_.reset();
    const ui::Rect r = resultRect_;
    scroll_ = std::make_shared<ui::ScrollView>(r);
    scroll_->setCenter({view_->frame().width() / 2, view_->frame().height() / 2});
    // Starts without height; with unlimited lines, sizeToFit() below derives it from the text.
    label_ = std::make_shared<ui::Label>(ui::Rect(0, 0, r.width(), 0));
    label_->setNumberOfLines(0);
    label_->setTextColor(ui::Color::black());
    label_->setFont(ui::Font::withName("helveticaNeue-Bold", 15));
    label_->setTextAlignment(ui::TextAlignment::Center);
    label_->setText(photoDiagnosticsText(scan));
    label_->setAccessibilityIdentifier("photoDiagnosticsLabel");
    label_->sizeToFit();
    // A text 300 high in a view of 700 gives 700 and is centred at 350; one of 1500 gives 1500 and
    // begins at the top.
    const double contentH = std::max(label_->frame().height(), scroll_->frame().height());
    scroll_->setContentSize({r.width(), contentH});
    label_->setCenter({scroll_->frame().width() / 2, contentH / 2});
    scroll_->addSubview(label_);
    view_->addSubview(scroll_);
    configPhotoDiagnosticsDismissButton();
}

void PhotoDiagnostics::configPhotoDiagnosticsDismissButton() {
    if (dismiss_) dismiss_->removeFromSuperview();
    dismiss_ = ui::Button::buttonWithType(ui::ButtonType::System);
    dismiss_->setTitle("Dismiss");
    dismiss_->setFrame(ui::Rect(0, 0, 90, 90));
    dismiss_->setZPosition(101);
    dismiss_->setCenter({view_->frame().width() / 2, view_->frame().height() - 90});
    dismiss_->titleLabel()->setFont(ui::Font::withName("helveticaNeue-Bold", 13));
    dismiss_->setTintColor(CustomColors::customColorText());
    dismiss_->setBackgroundColor(CustomColors::customColorDarkModeLighter());
    dismiss_->setBorderColor(CustomColors::customColorDarkModeDark());
    dismiss_->setBorderWidth(5);
    // Half of the 90-point side, which makes the button a circle.
    dismiss_->setCornerRadius(45);
    dismiss_->setClipsToBounds(true);
    dismiss_->setAccessibilityIdentifier("photoDiagnosticsDismissButton");
    dismiss_->addTarget(this, "photoDiagnosticsDismissButtonAction:",
                        context_.wrap([this](ui::Control&) { photoDiagnosticsDismissButtonAction(); }),
                        ui::TouchUpInside);
    // Added to the view and not to the scroll view, so the button stays in place while the text
    // scrolls.
    view_->addSubview(dismiss_);
}

void PhotoDiagnostics::photoDiagnosticsDismissButtonAction() {
    if (view_) view_->removeFromSuperview();
    view_.reset();
    scroll_.reset();
    label_.reset();
    dismiss_.reset();
    if (host_.configMainToolbar) host_.configMainToolbar();
    if (host_.configHomeSwipes) host_.configHomeSwipes();
}

}  // namespace vd::diag
