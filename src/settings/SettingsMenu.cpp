/*
 * Builds the menus, the settings dialogs and the rating request as alerts, and runs what the user
 * picks in them. A menu collects its facts, turns them into entries through the menu plan, and
 * each tap goes through runEntry to a host callback, an info screen or a dialog here. The settings
 * dialogs are shown first and filled with controls in the presentation's completion, from two
 * static tables whose rows tie a control to a settings key. An alert is stored in its member
 * before it is presented, because the completion checks that member. Opening a menu takes the main
 * toolbar away, and the closing paths bring it back.
 */
#include "settings/SettingsMenu.h"

#include <algorithm>
#include <chrono>

#include "common/DialogSwitch.h"
#include "common/Palette.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UrlOpener.h"
#include "settings/info/InfoScreens.h"
#include "store/SetDirectories.h"
#include "store/SetLists.h"

namespace vd::menu {
namespace ui = platform::ui;
namespace fs = std::filesystem;

namespace {

ui::Font bold(double size) {
    return ui::Font::withName("helveticaNeue-Bold", size);
}

// makeMenu does not ask for Default, since such an entry keeps the alert's own colour; black is
// the fallback for any other caller.
ui::Color entryColour(EntryColour c) {
    switch (c) {
        case EntryColour::Black:
            return ui::Color::black();
        case EntryColour::Red:
            return ui::Color::red();
        case EntryColour::DuVo:
            return CustomColors::customColorDuVo();
        case EntryColour::AppIcon:
            return CustomColors::customColorAppIcon();
        case EntryColour::Default:
            break;
    }
    return ui::Color::black();
}

// Counts files and folders alike: a folder holding two files counts as 3 when recursive and 1 when
// not. Errors go to ec instead of being thrown, so a missing folder gives 0 and a failure midway
// gives the count reached so far.
std::size_t entriesBelow(const fs::path& dir, bool recursive) {
    std::error_code ec;
    std::size_t n = 0;
    if (recursive) {
        for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec))
            ++n;
    } else {
        for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
            ++n;
    }
    return n;
}

// Wall-clock seconds, used for the date that is stored; intervals in this class are measured with
// mainNow instead.
double nowSince1970() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

// ---------------------------------------------------------------- the controls' table

enum class Gate { None, DelayIndicator, PowerUser, VideoHdr };
enum class LabelStyle { Red, Black, AppIcon, WhiteBold, White15, White16 };

// One row of the switch table. rowY is the centre of the row in the panel, labelX the label's
// centre as a fraction of the panel's width. The id also serves as map key, accessibility
// identifier and stem of the action name, so it must be unique.
struct SettingsMenu::SwitchSpec {
    const char* id;
    const char* label;
    settings::BoolKey key;
    double rowY;
    LabelStyle style;
    Gate gate = Gate::None;
    bool twoLines = false;
    double labelX = 0.375;
};

// titles and values run in parallel: the segment at index i stores values[i], so both lists need
// the same length and order. disabled is the index of a segment that cannot be chosen, -1 for
// none.
struct SettingsMenu::SegmentSpec {
    const char* id;
    std::vector<std::string> titles;
    std::vector<std::int64_t> values;
    settings::IntKey key;
    double rowY;
    int disabled = -1;
};

namespace {

// Every switch of the settings dialogs that this subsystem builds.
const std::vector<SettingsMenu::SwitchSpec>& switchTable() {
    using S = SettingsMenu::SwitchSpec;
    // The table is static because addSwitch hands the address of a row to the switch's handler,
    // which uses it long after the dialog was built. Rows must not be copied into temporaries on
    // the way there.
    static const std::vector<S> t = {
        {"deleteAllJpegHeicPhotosSwitch", "Delete All Photos", settings::kDeleteAllVududadoroAtNextLaunch, 50,
         LabelStyle::Red},
        {"darkModeSwitch", "Dark Mode", settings::kEnDarkModeUI, 100, LabelStyle::Black},
        {"proCaptureSwitch", "Single Tap Shutter", settings::kProCaptureEn, 200, LabelStyle::Black},
        {"remoteCameraShutterSwitch", "External Shutter", settings::kRemoteCameraShutterEn, 250,
         LabelStyle::Black},
        {"videoHdrEnSwitch", "\u2191\uFE0E Dynamic Range\nCapture", settings::kUserEnablesVideoHDR, 350,
         LabelStyle::Black, Gate::VideoHdr, true},
        // "More Settings": two rows that would overlap moved apart (31-60 to 100, start-up to 500).
        {"powerUserSwitch", "Power User", settings::kPowerUserEn, 50, LabelStyle::AppIcon, Gate::PowerUser},
        {"intelligentCameraStartupSwitch", "Capture 31-60\nphotos/set", settings::kIntelligentCameraStartupSwitchEn,
         100, LabelStyle::AppIcon, Gate::PowerUser, true},
        {"deleteAllRgbPhotosSwitch", "Delete All UN-comp.", settings::kDeleteAllRgbPhotos, 150,
         LabelStyle::White15},
        {"resetSetCounterSwitch", "Reset Set Counter", settings::kResetBurstlingCounter, 200, LabelStyle::White16},
        // White on More Settings' dark panel, where black could not be read.
        {"delayIndicatorSwitch", "Delay Indicator", settings::kCameraDelayIndicatorEn, 250, LabelStyle::WhiteBold,
         Gate::DelayIndicator},
        {"startupInTheCameraSwitch", "Startup in the Camera", settings::kStartupInTheCamera, 500,
         LabelStyle::White15, Gate::None, false, 0.34375},
    };
    return t;
}

const std::vector<SettingsMenu::SegmentSpec>& segmentTable() {
    using S = SettingsMenu::SegmentSpec;
    // Stored values need not equal positions: in the start-up camera row "Front" is index 3 but
    // stores 5, and "Rocket", index 2, is the disabled one.
    static const std::vector<S> t = {
        {"shutterCaptureDelaySeg", {"OFF", "1 sec", "3 sec", "5 sec"}, {0, 1, 3, 5},
         settings::kCameraShutterCaptureDelay, 300},
        {"backToBackCaptureRunsSeg", {"OFF", "2 B2B", "3 B2B"}, {0, 2, 3},
         settings::kNumOfCameraBackToBackCaptureRuns, 350},
        {"cameraStartupCameraSeg", {"Wide", "Tele", "Rocket", "Front"}, {0, 1, 6, 5},
         settings::kCameraStartupCamera, 400, 2},
        {"backCameraStartupResolutionSeg", {"8 Mpx", "4K", "12 Mpx"}, {0, 1, 2},
         settings::kBackCameraStartupResolution, 450},
    };
    return t;
}

// Gives null for an unknown id. The dialog builders dereference the result at once, so every id
// they pass must have a row in switchTable().
const SettingsMenu::SwitchSpec* findSwitch(const std::string& id) {
    for (const auto& s : switchTable())
        if (id == s.id) return &s;
    return nullptr;
}

}  // namespace

// ---------------------------------------------------------------- construction

SettingsMenu::SettingsMenu(MenuHost host, Settings settings)
    : host_(std::move(host)), settings_(settings), info_(std::make_unique<InfoScreens>(*this)) {
    // The observer reports that a review prompt has appeared; windowDidBecomeVisible raises the
    // flag that the launch monitor waits for.
    promptObserver_ = ui::ReviewPrompt::observeBecameVisible(
        context_.wrap([this](ui::AlertController&) { windowDidBecomeVisible(); }));
}

// The wrapped callbacks capture this, so their context is ended first, and the monitor's timer is
// stopped before the members go.
SettingsMenu::~SettingsMenu() {
    context_.end();
    monitorTimer_.invalidate();
}

// Without a presenter nothing is shown and the completion is not called either, so a settings
// dialog gets no controls in that case.
void SettingsMenu::present(const std::shared_ptr<ui::AlertController>& ac, std::function<void()> completion) {
    ui::ViewController* p = host_.presenter ? host_.presenter() : nullptr;
    if (!p) return;
    p->presentViewController(ac, false, std::move(completion));
}

// Callers run this after present(), as it reaches into the subviews of the alert. If the first two
// levels are not there it stops early, with only the tint set.
void SettingsMenu::styleFrame(ui::AlertController& ac, const ui::Color& background) {
    // On this device the border and corner sizes are two thirds of the usual ones, here 3.33 for 5
    // and 6.67 for 10.
    const bool six = host_.device().iPhone6P;
    ac.view()->setTintColor(ui::Color::blue());
    const auto& panel = ac.view();
    if (panel->subviews().empty() || panel->subviews()[0]->subviews().empty()) return;
    for (const auto& v : panel->subviews()[0]->subviews()[0]->subviews()) {
        v->setAlpha(1.0);
        v->setBackgroundColor(background);
        v->setBorderColor(CustomColors::customColorAppIcon());
        v->setBorderWidth(six ? 3.33 : 5.0);
        v->setCornerRadius(six ? 6.67 : 10.0);
    }
}

// An empty callback means the host lacks the feature, and notAvailable is told its name. With
// neither set, the call does nothing.
void SettingsMenu::callOr(const std::function<void()>& f, const std::string& feature) {
    if (f)
        f();
    else if (host_.notAvailable)
        host_.notAvailable(feature);
}

// ---------------------------------------------------------------- menus

std::shared_ptr<ui::AlertController> SettingsMenu::makeMenu(const std::string& title,
                                                            const std::vector<MenuEntry>& entries,
                                                            const std::vector<std::string>& sets) {
    // Shared by both menus: builds the alert from the entries, presents it, then sets title and
    // frame style.
    auto ac = ui::AlertController::alertControllerWithTitle("", "");
    for (const MenuEntry& e : entries) {
        // The handler keeps its own copy of the set list, because the caller's vector is gone by
        // the time of the tap. An entry therefore works on the sets as they were when the menu
        // opened.
        auto a = ui::AlertAction::actionWithTitle(
            e.title, e.cancelStyle ? ui::AlertActionStyle::Cancel : ui::AlertActionStyle::Default,
            context_.wrap([this, action = e.action, sets](ui::AlertAction&) {
                // Let go before the entry runs, so that an alert the entry may store here is not
                // wiped afterwards.
                menuAC_.reset();
                runEntry(action, sets);
            }));
        if (e.colour != EntryColour::Default) a->setTitleTextColor(entryColour(e.colour));
        ac->addAction(a);
    }
    menuAC_ = ac;
    present(ac);
    ac->setAttributedTitle(ui::AttributedString(title, bold(15), ui::Color::blue()));
    styleFrame(*ac, CustomColors::customColorCamera());
    return ac;
}

// The facts are read afresh at each opening, so entries come and go with the folders' contents.
// "Rgb" is counted at any depth, the other two folders at their top level only.
void SettingsMenu::menuButtonAction() {
    if (host_.removeMainToolbar) host_.removeMainToolbar();
    if (host_.releaseCaptureBuffers) host_.releaseCaptureBuffers();
    const fs::path docs = host_.documents();
    std::vector<std::string> sets = getSortedListOfFilesInVududadoroDir(docs / "Vududadoro");
    MenuFacts f;
    f.appleSiMac = host_.device().appleSiMac;
    f.rgbEntriesWithSubs = entriesBelow(docs / "Rgb", true);
    f.rgb3Entries = entriesBelow(docs / "RGB3", false);
    f.rawEntries = entriesBelow(docs / "RAW", false);
    f.sets = sets.size();
    makeMenu("\nMain Menu", mainMenuEntries(f), sets);
}

// The entries are fixed, yet the set list is still read, because "Guided Tour by Date" passes it
// on.
void SettingsMenu::moreMenuButtonAction() {
    if (host_.removeMainToolbar) host_.removeMainToolbar();
    std::vector<std::string> sets = getSortedListOfFilesInVududadoroDir(host_.documents() / "Vududadoro");
    makeMenu("\nMore", moreMenuEntries(), sets);
}

// Has one case for each EntryAction and no default, so a compiler can warn when a new action is
// left out. The host callbacks are optional and are tested before use.
void SettingsMenu::runEntry(EntryAction a, const std::vector<std::string>& sets) {
    // The three by-date entries share one host dialog and differ in the mode: 1 for the tour, 2
    // for AirDrop, 3 for deletion. It needs arguments, so it repeats callOr's fallback rather than
    // using it.
    auto byDate = [&](int mode, const char* feature) {
        if (host_.presentVideoMakerFilterByDateDialog)
            host_.presentVideoMakerFilterByDateDialog(mode, sets);
        else if (host_.notAvailable)
            host_.notAvailable(feature);
    };
    switch (a) {
        case EntryAction::ManageLossless:
            return callOr(host_.presentManageRgbPhotosAC, "The lossless photo manager");
        case EntryAction::ManageRaw:
            return callOr(host_.presentManageRawDngAC, "The RAW DNG manager");
        case EntryAction::AirDropByDate:
            return byDate(2, "AirDrop by date");
        case EntryAction::DeleteByDate:
            return byDate(3, "Deletion by date");
        case EntryAction::GuidedTourByDate:
            return byDate(1, "The guided tour");
        case EntryAction::InAppSettings:
            return presentInAppSettingsDialog();
        case EntryAction::KeyStats:
            return callOr(host_.presentCheckDramAC, "Key STATs");
        case EntryAction::DeleteAllOnMac:
            return callOr(host_.presentDeleteAllOnAppleSiMacDialog, "Deleting every set");
        case EntryAction::StorageSnapshot:
            // The callback is only tested here; the info screen is what gets opened. The empty
            // function passed to callOr leads straight to the not-available message.
            if (!host_.getStorageSnapshot) return callOr({}, "The storage snapshot");
            return info_->presentAppStoreDescriptionTextView(1);
        case EntryAction::AppNavigation:
            return info_->presentAppStoreDescriptionTextView(0);
        case EntryAction::QuickStartTable:
            return info_->presentTechSpecsScrollView(3);
        case EntryAction::KeyApplicationsTable:
            return info_->presentTechSpecsScrollView(4);
        case EntryAction::CaptureLimitsTableOfVuzad:
            return info_->presentTechSpecsScrollView(5);
        case EntryAction::OverviewTable:
            // The number picks the table and does not follow the menu's order: this entry stands
            // before "Capture Limits Table" but is 7 against its 6.
            return info_->presentTechSpecsScrollView(7);
        case EntryAction::CaptureLimitsTable:
            return info_->presentTechSpecsScrollView(6);
        case EntryAction::RunPhotoDiagnostics:
            return callOr(host_.getArrayOfSuspectPhotos, "Photo diagnostics");
        case EntryAction::ExampleVideo:
            return info_->presentExampleVideosAC();
        case EntryAction::HireAnExpert:
            return info_->presentHireAnExpertAC();
        case EntryAction::CustomGraph:
            return info_->presentCustomReportediPhoneRevenueGraphDialog();
        case EntryAction::TechSpecs:
            return info_->presentTechSpecsDialog();
        case EntryAction::WhatsNew:
            return info_->presentPdfView(2);
        case EntryAction::SupportByTier:
            return info_->presentPdfView(3);
        case EntryAction::RateInAppStore:
            return rateInAppStore();
        case EntryAction::ScoreTargets:
            return callOr(host_.presentScoreTargetsDialog, "Target scoring");
        case EntryAction::SmeFunctions:
            return callOr(host_.presentSmeFunctionsDialog, "The developer probes");
        case EntryAction::DeveloperTools:
            return callOr(host_.presentDeveloperToolsMenu, "The developer tools");
        case EntryAction::AdvancedTools:
            return presentAdvancedInAppSettingsDialog();
        case EntryAction::MoreSettings:
            return presentMoreSettingsDialog();
        case EntryAction::Information:
            return info_->presentInformationMenu();
        case EntryAction::UserGuide:
            return info_->presentUserGuide();
        case EntryAction::BrandingPhoto:
            return info_->presentBrandingDecisions(1);
        case EntryAction::Dismiss:
            // Opening the menu removed the toolbar, so leaving without a choice has to rebuild it.
            if (host_.configMainToolbar) host_.configMainToolbar();
            return;
    }
}

void SettingsMenu::rateInAppStore() {
    const std::string address = settings_.get(settings::kStoreReviewAddress);
    platform::UrlOpener& opener = platform::urlOpener();
    // The tests run left to right and stop at the first failure, so an empty address is never
    // passed to the opener. A true result from openURL is what counts as opened.
    if (!address.empty() && opener.canOpenURL(address) && opener.openURL(address)) {
        if (host_.configMainToolbar) host_.configMainToolbar();
        return;
    }
    // No address, or none that opens here: say so; its Dismiss rebuilds the toolbar.
    info_->presentAddressAlert("\nRate in App Store",
                               address.empty() ? "\nNo review address is configured.\n"
                                               : "\nThe review page could not be opened:\n" + address + "\n");
}

// Tears down whatever this class still has on screen, for leaving without a tap on "Dismiss".
// Members already empty are skipped, so calling it twice does no harm. Switches not listed below
// keep their map entries until addSwitch replaces them under the same id.
void SettingsMenu::cleanupInAppSettingsDialog() {
    // The loop goes over pointers to the members, so reset() empties the members themselves and
    // not copies.
    for (auto* ac : {&menuAC_, &inAppSettingsAC_, &advancedInAppSettingsAC_, &moreSettingsAC_, &ratingsRequestAC_}) {
        if (*ac) (*ac)->dismissViewControllerAnimated(false);
        ac->reset();
    }
    for (const char* id : {"darkModeSwitch", "deleteAllJpegHeicPhotosSwitch", "deleteAllRgbPhotosSwitch",
                           "resetSetCounterSwitch", "delayIndicatorSwitch", "startupInTheCameraSwitch"}) {
        switches_.erase(id);
        labels_.erase(id);
    }
    for (const char* id : {"shutterCaptureDelaySeg", "backToBackCaptureRunsSeg", "cameraStartupCameraSeg",
                           "backCameraStartupResolutionSeg"})
        segments_.erase(id);
    info_->cleanupForTransition();
}

// ---------------------------------------------------------------- settings dialogs

std::shared_ptr<ui::AlertController> SettingsMenu::settingsDialog(std::int32_t newlines, double maxHeight) {
    // The message consists of line breaks alone; they give the alert the height over which the
    // controls are laid later. newlines must not be negative, as it is converted to an unsigned
    // length.
    auto ac = ui::AlertController::alertControllerWithTitle("", "");
    // This is the alert's first and only action here; presentInAppSettingsDialog relies on finding
    // it at the front.
    ac->addAction(ui::AlertAction::actionWithTitle(
        "Dismiss", ui::AlertActionStyle::Cancel,
        context_.wrap([this](ui::AlertAction&) { dismissSettingsDialog(); })));
    ac->setMaximumHeight(maxHeight);
    ac->setAttributedTitle(ui::AttributedString("", bold(18), ui::Color::blue()));
    ac->setAttributedMessage(ui::AttributedString(std::string(std::size_t(newlines), '\n'), bold(16),
                                                  ui::Color::black()));
    return ac;
}

// Runs on "Dismiss" of any of the three settings dialogs, so it clears all three members without
// asking which was open.
void SettingsMenu::dismissSettingsDialog() {
    inAppSettingsAC_.reset();
    advancedInAppSettingsAC_.reset();
    moreSettingsAC_.reset();
    switches_.erase("deleteAllJpegHeicPhotosSwitch");
    labels_.erase("deleteAllJpegHeicPhotosSwitch");
    switches_.erase("darkModeSwitch");
    labels_.erase("darkModeSwitch");
    // With the deletion switch on, the host's check takes over in place of the toolbar rebuild. If
    // the switch is off, or the host has no such check, the toolbar is rebuilt.
    if (deleteAllJpegHeicPhotos_ && host_.checkForDeleteAllSettingsChangeFromTheAppDelegate)
        host_.checkForDeleteAllSettingsChangeFromTheAppDelegate();
    else if (host_.configMainToolbar)
        host_.configMainToolbar();
}

void SettingsMenu::presentInAppSettingsDialog() {
    const MenuDevice d = host_.device();
    const bool audio = inAppSettingsOffersAudioCapture(d.platformString, d.proIPhone);
    auto ac = settingsDialog(23, inAppSettingsMaximumHeight(d.dialogVertAdjust, audio));
    // "Audio Capture" (where offered) and "Multi View Capture" come before "Dismiss".
    auto dismiss = ac->actions().front();
    // Actions show in the order they were added and "Dismiss" is already in ac. A second alert
    // therefore takes the other actions first, then the same "Dismiss", and copies the height,
    // title and message.
    auto fresh = ui::AlertController::alertControllerWithTitle("", "");
    if (audio)
        fresh->addAction(ui::AlertAction::actionWithTitle(
            "Audio Capture", ui::AlertActionStyle::Default, context_.wrap([this](ui::AlertAction&) {
                // Cleared first, so the settings dialog no longer counts as open while the audio
                // one is shown.
                inAppSettingsAC_.reset();
                callOr(host_.presentAudioCaptureAC, "Audio capture");
            })));
    fresh->addAction(ui::AlertAction::actionWithTitle(
        "Multi View Capture", ui::AlertActionStyle::Default, context_.wrap([this](ui::AlertAction&) {
            inAppSettingsAC_.reset();
            callOr(host_.presentMultiViewCaptureSettingsDialog, "Multi-view capture");
        })));
    fresh->addAction(dismiss);
    fresh->setMaximumHeight(ac->maximumHeight());
    fresh->setAttributedTitle(ac->attributedTitle());
    fresh->setAttributedMessage(ac->attributedMessage());
    ac = fresh;
    // Must be set before present(), because the completion adds no controls when it finds this
    // member empty.
    inAppSettingsAC_ = ac;
    // The deletion mirror follows the key from the moment the dialog opens.
    deleteAllJpegHeicPhotos_ = settings_.get(settings::kDeleteAllVududadoroAtNextLaunch);
    present(ac, context_.wrap([this] {
        // The dialog may have been dismissed or cleaned up before the completion runs; then there
        // is no panel to fill.
        if (!inAppSettingsAC_) return;
        ui::View& panel = *inAppSettingsAC_->view();
        // The order of these calls does not place the switches; each one's rowY in the table does.
        addSwitch(panel, *findSwitch("deleteAllJpegHeicPhotosSwitch"));
        addSwitch(panel, *findSwitch("darkModeSwitch"));
        if (host_.addUseZltxForAirDropSwitch) host_.addUseZltxForAirDropSwitch(panel);
        addSwitch(panel, *findSwitch("proCaptureSwitch"));
        addSwitch(panel, *findSwitch("remoteCameraShutterSwitch"));
        if (host_.addFireworksModeSwitch) host_.addFireworksModeSwitch(panel);
        addSwitch(panel, *findSwitch("videoHdrEnSwitch"));
        if (host_.addSrgbP3d65HlgApplelogSegment) host_.addSrgbP3d65HlgApplelogSegment(panel);
        vizodPhotoCaptureRateSegMode_ = 0;
    }));
    styleFrame(*ac, CustomColors::customColorTextLight());
}

void SettingsMenu::presentMoreSettingsDialog() {
    const MenuDevice d = host_.device();
    auto ac = settingsDialog(27, 0);
    moreSettingsAC_ = ac;
    // This dialog has no deletion switch, but its "Dismiss" reads the mirror. Loading it here
    // keeps a value left by an earlier dialog from deciding what happens.
    deleteAllJpegHeicPhotos_ = settings_.get(settings::kDeleteAllVududadoroAtNextLaunch);
    present(ac, context_.wrap([this] {
        if (!moreSettingsAC_) return;
        ui::View& panel = *moreSettingsAC_->view();
        // By their rowY these switches take rows 50 to 250 and 500, and the four segments fill 300
        // to 450 between them. A new row has to fit into that spacing.
        for (const char* id : {"powerUserSwitch", "intelligentCameraStartupSwitch", "deleteAllRgbPhotosSwitch",
                               "resetSetCounterSwitch", "delayIndicatorSwitch", "startupInTheCameraSwitch"})
            addSwitch(panel, *findSwitch(id));
        for (const auto& seg : segmentTable()) addSegment(panel, seg);
    }));
    styleFrame(*ac, CustomColors::customColorDarkModeDark());
}

void SettingsMenu::presentAdvancedInAppSettingsDialog() {
    const MenuDevice d = host_.device();
    // The height limit is the allowance plus 450, so an allowance of 50 gives 500.
    auto ac = settingsDialog(25, double(d.dialogVertAdjust + 250.0f) + 200.0);
    advancedInAppSettingsAC_ = ac;
    // Loaded for "Dismiss", as in the other settings dialogs, though no deletion switch is shown.
    deleteAllJpegHeicPhotos_ = settings_.get(settings::kDeleteAllVududadoroAtNextLaunch);
    present(ac, context_.wrap([this] {
        if (!advancedInAppSettingsAC_) return;
        ui::View& panel = *advancedInAppSettingsAC_->view();
        // Same row and id as in the in-app settings dialog, so the map entry then refers to the
        // switch built last.
        addSwitch(panel, *findSwitch("videoHdrEnSwitch"));
        if (host_.addJpegHeicRawProRawSegment) host_.addJpegHeicRawProRawSegment(panel);
        if (host_.addFireworksModeSwitch) host_.addFireworksModeSwitch(panel);
        if (host_.addRgb2Rgb3Segment) host_.addRgb2Rgb3Segment(panel);
    }));
    styleFrame(*ac, CustomColors::customColorTextLight());
}

// Says whether a switch may be turned on at this moment. It is asked when the switch is built and
// again at each change to on, since the settings it reads can change while the dialog is open.
bool SettingsMenu::switchGateOpen(const SwitchSpec& control) const {
    switch (control.gate) {
        case Gate::None:
            return true;
        case Gate::DelayIndicator: {
            // The host's answer, where it gives one, takes precedence over the stored key.
            const bool custom = host_.customB2BEn ? host_.customB2BEn() : settings_.get(settings::kCustomB2BEn);
            // Open only while back-to-back runs are chosen and the custom mode is off: a stored 2
            // opens it, a stored 0 shuts it.
            return !custom && settings_.get(settings::kNumOfCameraBackToBackCaptureRuns) != 0;
        }
        case Gate::PowerUser: {
            const MenuDevice d = host_.device();
            // Both are needed: the camera's support and at least 2900 MB of memory, 2900 itself
            // included.
            return d.k12Mpx30IsSupportedOnTheBackWideCam && d.phyMemInMB >= 2900;
        }
        case Gate::VideoHdr:
            return host_.device().supportsVideoHDR;
    }
    return true;
}

// Builds switch and label for one table row and files them under the row's id. control must be a
// row of the static table, because the handler keeps its address.
void SettingsMenu::addSwitch(ui::View& dialog, const SwitchSpec& control) {
    const std::string id = control.id;
    // A switch still held from an earlier dialog is removed first, so that one id never stands for
    // two views.
    removeView(switches_[id]);
    removeView(labels_[id]);
    // Positions are fractions of the panel's width, with 270 used while the panel has no subviews.
    // At 270 the switch is centred at 202.5 and a usual label at 101.25.
    const double W = dialog.subviews().empty() ? 270 : dialog.subviews()[0]->frame().width();
    auto sw = std::make_shared<ui::Switch>(ui::Rect(0, 0, 150, 30));
    sw->setCenter({0.75 * W, control.rowY});
    styleDialogSwitch(*sw);
    sw->setAccessibilityIdentifier(id);
    const SwitchSpec* s = &control;
    // The handler goes through switchAction, so the gate, the mirror and the saving are the same
    // for every row.
    sw->addTarget(this, id + "Action:",
                  context_.wrap([this, s](ui::Control& c) { switchAction(*s, static_cast<ui::Switch&>(c)); }),
                  ui::ValueChanged);

    auto label = std::make_shared<ui::Label>(ui::Rect(0, 0, 150, control.twoLines ? 60 : 30));
    // Zero lifts the limit on lines, which lets the "\n" in the text break it; the frame is 60
    // high instead of 30 to hold both lines.
    if (control.twoLines) label->setNumberOfLines(0);
    label->setCenter({control.labelX * W, control.rowY});
    label->setText(control.label);
    switch (control.style) {
        case LabelStyle::Red:
            label->setTextColor(ui::Color::red());
            label->setFont(bold(16));
            break;
        case LabelStyle::Black:
            label->setTextColor(ui::Color::black());
            label->setFont(bold(16));
            break;
        case LabelStyle::AppIcon:
            label->setTextColor(CustomColors::customColorAppIcon());
            label->setFont(bold(16));
            break;
        case LabelStyle::WhiteBold:
            label->setTextColor(ui::Color::white());
            label->setFont(bold(16));
            break;
        case LabelStyle::White15:
            label->setTextColor(ui::Color::white());
            label->setFont(ui::Font::withName("helveticaNeue", 15));
            break;
        case LabelStyle::White16:
            label->setTextColor(ui::Color::white());
            label->setFont(ui::Font::withName("helveticaNeue", 16));
            break;
    }
    label->setTextAlignment(ui::TextAlignment::Center);
    label->setAdjustsFontSizeToFitWidth(true);
    label->setMinimumScaleFactor(0.6);

    // The stored value, unless the gate shuts the switch.
    bool on = false;
    // The dynamic-range switch shows its stored value even when its gate is shut, so a stored YES
    // can still be turned off. The other gated switches show off then, while the stored value
    // stays as it is.
    if (control.gate == Gate::VideoHdr || switchGateOpen(control)) on = settings_.get(control.key);
    // Keeps the mirror equal to what is displayed, as dismissSettingsDialog decides by the mirror
    // and not by the key.
    if (id == "deleteAllJpegHeicPhotosSwitch") deleteAllJpegHeicPhotos_ = on;
    sw->setOn(on);
    dialog.addSubview(sw);
    dialog.addSubview(label);
    switches_[id] = sw;
    labels_[id] = label;
}

// The path of every change by the user: check the gate, update the mirror, store, then recolour.
// Turning a switch off is never refused.
void SettingsMenu::switchAction(const SwitchSpec& control, ui::Switch& sw) {
    const std::string id = control.id;
    bool on = sw.isOn();
    if (on && !switchGateOpen(control)) {
        // The switch has already moved under the finger, so a refusal must move it back.
        sw.setOn(false);
        // Refused: the dynamic-range and delay switches write nothing, the power-user pair writes NO.
        if (control.gate != Gate::PowerUser) return;
        on = false;
    }
    if (id == "deleteAllJpegHeicPhotosSwitch") deleteAllJpegHeicPhotos_ = on;
    // Stored and synchronized before the home screen is recoloured, so code that reads the key by
    // then finds the new value.
    settings_.set(control.key, on);
    settings_.synchronize();
    if (id == "darkModeSwitch" && host_.recolourHome) host_.recolourHome(on);
}

// Builds one segmented control from its table row. As with the switches, control must be a static
// table row, since the handler holds a pointer to it.
void SettingsMenu::addSegment(ui::View& dialog, const SegmentSpec& control) {
    const std::string id = control.id;
    removeView(segments_[id]);
    const double W = dialog.subviews().empty() ? 270 : dialog.subviews()[0]->frame().width();
    const int n = int(control.titles.size());
    auto seg = std::make_shared<ui::SegmentedControl>(control.titles);
    const bool six = host_.device().iPhone6P;
    SegmentTitleAttributes normal = getUserInterfaceAttributes(0), selected = getUserInterfaceAttributes(1);
    seg->setTitleTextAttributes({normal.font, normal.foregroundColor}, ui::StateNormal);
    seg->setTitleTextAttributes({selected.font, selected.foregroundColor}, ui::StateSelected);
    seg->setSelectedSegmentTintColor(ui::Color::white());
    seg->setBackgroundColor(CustomColors::customColorDarkModeLight());
    seg->setBorderColor(CustomColors::customColorBorders());
    seg->setBorderWidth(six ? 0.67 : 1);
    seg->setCornerRadius(six ? 3.3 : 5);
    seg->setClipsToBounds(true);
    // Nine tenths of the panel shared equally and cut to whole points: at a width of 270 four
    // segments get 60 each (60.75 cut), so the control is 240 wide. The frame uses the cut width,
    // so it matches the segments exactly.
    const int width = int(float(float(W) * 0.9f) / float(n));
    for (int i = 0; i < n; ++i) seg->setWidth(width, i);
    seg->setFrame(ui::Rect(0, 0, double(width) * n, 30));
    seg->setCenter({0.5 * W, control.rowY});
    for (const auto& sub : seg->subviews()) sub->setTintColor(ui::Color::white());
    const SegmentSpec* s = &control;
    seg->addTarget(this, id + "Action:", context_.wrap([this, s](ui::Control& c) {
        auto& sc = static_cast<ui::SegmentedControl&>(c);
        // Starts from the stored value, so an index outside the list, such as no selection, writes
        // back what was there.
        std::int64_t mirror = settings_.get(s->key);
        const int i = sc.selectedSegmentIndex();
        if (i >= 0 && i < int(s->values.size())) mirror = s->values[std::size_t(i)];
        settings_.set(s->key, mirror);
        settings_.synchronize();
    }),
                   ui::ValueChanged);
    // Disabling bars the choice, not the display: a stored value that belongs to this segment is
    // still shown as selected below.
    if (control.disabled >= 0) seg->setEnabled(false, control.disabled);
    const std::int64_t stored = settings_.get(control.key);
    // A stored value that is not in the list leaves no segment selected, rather than showing a
    // wrong one. For the capture delay a stored 3 selects index 2, and a stored 4 selects none.
    int sel = ui::SegmentedControl::kNoSegment;
    for (int i = 0; i < n; ++i)
        if (control.values[std::size_t(i)] == stored) sel = i;
    seg->setSelectedSegmentIndex(sel);
    // Stretches the height from 30 to 37.5 and leaves the width alone. It comes after the frame
    // and centre are set, which are given in unscaled sizes.
    seg->setTransform(ui::AffineTransform::makeScale(1.0, 1.25));
    seg->setAccessibilityIdentifier(id);
    dialog.addSubview(seg);
    segments_[id] = seg;
}

// Uses find and not operator[], so asking for an unknown id gives null and adds no entry to the
// map.
std::shared_ptr<ui::Switch> SettingsMenu::settingsSwitch(const std::string& id) const {
    auto it = switches_.find(id);
    return it == switches_.end() ? nullptr : it->second;
}

// Null when no segment of that id is held, for example after cleanupInAppSettingsDialog.
std::shared_ptr<ui::SegmentedControl> SettingsMenu::settingsSegment(const std::string& id) const {
    auto it = segments_.find(id);
    return it == segments_.end() ? nullptr : it->second;
}

// ---------------------------------------------------------------- rating request

void SettingsMenu::presentRatingsRequestAC() {
    // The request takes the toolbar away, so both answers have to rebuild it.
    if (host_.removeMainToolbar) host_.removeMainToolbar();
    auto ac = ui::AlertController::alertControllerWithTitle("", "");
    ac->addAction(ui::AlertAction::actionWithTitle("NO, Thanks", ui::AlertActionStyle::Default,
                                                   context_.wrap([this](ui::AlertAction&) {
                                                       // "NO" leaves the request counter as it was, so
                                                       // cameraWasLeft may ask again another time.
                                                       ratingsRequestAC_.reset();
                                                       if (host_.configMainToolbar) host_.configMainToolbar();
                                                   })));
    ac->addAction(ui::AlertAction::actionWithTitle(
        "YES, I'll Help", ui::AlertActionStyle::Default, context_.wrap([this](ui::AlertAction&) {
            ratingsRequestAC_.reset();
            // Once this is above zero, cameraWasLeft no longer asks. It is saved before the prompt
            // is requested, so it counts consent and not whether the prompt appeared.
            settings_.set(settings::kRequestReviewCntrForV1027, settings_.get(settings::kRequestReviewCntrForV1027) + 1);
            settings_.synchronize();
            if (host_.configMainToolbar) host_.configMainToolbar();
            // Two clocks on purpose: mainNow for measuring intervals in memory, the calendar date
            // for the stored setting.
            userOkTimestamp_ = platform::dispatch::mainNow();
            settings_.set(settings::kUserOkTimestamp, platform::Date{nowSince1970()});
            settings_.synchronize();
            // The prompt's observation starts with the request.
            requestedTimestamp_ = platform::dispatch::mainNow();
            ui::ViewController* p = host_.presenter ? host_.presenter() : nullptr;
            if (p) {
                // The prompt is held in the member until its callback releases it. The mask needs
                // its view, hence the test for null before it is used.
                reviewPrompt_ = ui::ReviewPrompt::requestReview(
                    *p, context_.wrap([this](int) { reviewPrompt_.reset(); }));
                if (reviewPrompt_) info_->presentRateAndReviewMask(reviewPrompt_->view());
            }
            // Started even without a presenter; then, unless a prompt shows up, the outcome is
            // stored as not presented once the time is over.
            appRatingsDialogLaunchMonitor();
        })));
    ratingsRequestAC_ = ac;
    present(ac);
    ac->setAttributedTitle(ui::AttributedString("\nEnjoying\n Vududadoro ?", bold(18), ui::Color::blue()));
    ac->setAttributedMessage(
        ui::AttributedString("\nIs Now a Good Time\n to Ask for a Rating ?\n\n", bold(16), ui::Color::black()));
    styleFrame(*ac, CustomColors::customColorTextLight());
}

// Reads the number from the name of each set's first photo and returns the largest. Sets without
// photos are skipped, and 0 means that none was found.
std::int32_t SettingsMenu::highestSetNumber() const {
    const fs::path dir = host_.documents() / "Vududadoro";
    std::int32_t best = 0;
    for (const std::string& name : getSortedListOfFilesInVududadoroDir(dir)) {
        std::vector<fs::path> photos = getPhotosOfSet(dir / name);
        if (photos.empty()) continue;
        best = std::max(best, getSetNumFromNameOfFirstPhoto(photos.front().filename().string()));
    }
    return best;
}

// Decides whether to ask for a rating on leaving the camera. The counter and device tests come
// first, as the last one has to go through the set folders. The highest set number must be at
// least 3.
void SettingsMenu::cameraWasLeft() {
    if (settings_.get(settings::kRequestReviewCntrForV1027) != 0) return;
    if (!host_.device().userIsHereInTheStates) return;
    if (highestSetNumber() <= 2) return;
    presentRatingsRequestAC();
}

// Tells the monitor that a prompt is up and counts appearances that follow each other within 10
// ms.
void SettingsMenu::windowDidBecomeVisible() {
    appStoreRatingsDialogIsPresented_ = true;
    const double now = platform::dispatch::mainNow();
    // The last time is moved aside before it is overwritten; the gap is taken between the two.
    grantedTimestamp1_ = grantedTimestamp_;
    grantedTimestamp_ = now;
    if (!grantedTimestamp1_) {
        grantedCntr_ = 1;
    } else {
        // In milliseconds: appearances at 20.000 and 20.004 s are 4 ms apart and raise the count
        // to 2, while one a second later starts again at 1. A gap of zero also restarts it, and a
        // negative one leaves it unchanged.
        const double d = (now - *grantedTimestamp1_) * 1000.0;
        if (d > 0 && d <= 10)
            grantedCntr_ += 1;
        else if (d > 10 || d == 0)
            grantedCntr_ = 1;
    }
    settings_.set(settings::kRequestReviewCntrForV837, grantedCntr_);
    settings_.synchronize();
}

// Opens a new three-second window without showing the request dialog; the time has to be set
// before the monitor first looks at it.
void SettingsMenu::startAppRatingsDialogLaunchMonitor() {
    requestedTimestamp_ = platform::dispatch::mainNow();
    appRatingsDialogLaunchMonitor();
}

// Looks for the prompt every 0.2 s, for up to three seconds, and stores one of two outcomes. Each
// look schedules the next, so no timer is left running after the outcome.
void SettingsMenu::appRatingsDialogLaunchMonitor() {
    // Drops a look still pending from an earlier request, so that only one chain of looks runs.
    monitorTimer_.invalidate();
    // Tested before the time, so a prompt seen at the last look still counts as presented. The
    // flag is taken back for the next request.
    if (appStoreRatingsDialogIsPresented_) {
        appStoreRatingsDialogIsPresented_ = false;
        settings_.set(settings::kAppStoreRatingsDialogWasPresented, true);
        settings_.synchronize();
        return;
    }
    // Without a start time the wait counts as long over, and the monitor ends at once.
    const double e = requestedTimestamp_ ? (platform::dispatch::mainNow() - *requestedTimestamp_) * 1000.0 : 1e9;
    if (e < 3000) {
        monitorTimer_.schedule(0.2, context_.wrap([this] { appRatingsDialogLaunchMonitor(); }));
    } else {
        // Each outcome has a key of its own and does not clear the other's, so both can be set
        // after several requests.
        settings_.set(settings::kAppStoreRatingsDialogWasNotPresented, true);
        settings_.synchronize();
    }
}

}  // namespace vd::menu
