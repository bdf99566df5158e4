/*
 * Turns counts and device flags into ordered lists of menu entries, and computes when audio
 * capture is offered and how tall its dialog may grow. The functions hold no state and touch no
 * disk or view, so equal input gives equal output. The caller gathers the facts first, then draws
 * the returned entries in the order they come.
 */
#include "settings/MenuPlan.h"

namespace vd::menu {

// Entries are appended in display order, so moving a test moves its entry. With all counts zero
// and appleSiMac false the result is "In App Settings", "Key STATs", "Dismiss".
std::vector<MenuEntry> mainMenuEntries(const MenuFacts& f) {
    std::vector<MenuEntry> out;
    if (f.rgbEntriesWithSubs > 0 || f.rgb3Entries > 0)
        out.push_back({"Manage Lossless", EntryColour::Black, EntryAction::ManageLossless});
    if (f.rawEntries > 0) out.push_back({"Manage RAW", EntryColour::Black, EntryAction::ManageRaw});
    if (f.sets > 0) {
        out.push_back({"AirDrop by Date", EntryColour::Black, EntryAction::AirDropByDate});
        out.push_back({"Delete by Date", EntryColour::Black, EntryAction::DeleteByDate});
    }
    if (!f.appleSiMac) {
        out.push_back({"In App Settings", EntryColour::Red, EntryAction::InAppSettings});
        out.push_back({"Key STATs", EntryColour::Black, EntryAction::KeyStats});
    } else {
        out.push_back({"Delete ALL Photo Sets", EntryColour::Red, EntryAction::DeleteAllOnMac});
    }
    out.push_back({"Dismiss", EntryColour::Default, EntryAction::Dismiss, true});
    return out;
}

std::vector<MenuEntry> moreMenuEntries() {
    using C = EntryColour;
    using A = EntryAction;
    // The last field is set for "Dismiss" alone, which makes it the cancel-style button.
    return {
        {"Guided Tour by Date", C::Black, A::GuidedTourByDate},
        {"Get Storage Snapshot", C::Black, A::StorageSnapshot},
        {"App Navigation", C::DuVo, A::AppNavigation},
        {"Quick Start Table", C::DuVo, A::QuickStartTable},
        {"Key Applications Table", C::DuVo, A::KeyApplicationsTable},
        {"Vuzad Photo Capture Limits", C::DuVo, A::CaptureLimitsTableOfVuzad},
        {"Overview Table", C::DuVo, A::OverviewTable},
        {"Capture Limits Table", C::DuVo, A::CaptureLimitsTable},
        {"Run Photo Diagnostics", C::Black, A::RunPhotoDiagnostics},
        {"Example Video", C::Black, A::ExampleVideo},
        {"Hire an Expert", C::Black, A::HireAnExpert},
        {"Our Custom Graph", C::Black, A::CustomGraph},
        {"Tech Specs", C::Black, A::TechSpecs},
        {"Whats New (Land)", C::Black, A::WhatsNew},
        {"Support by Tier (Land)", C::Black, A::SupportByTier},
        {"Rate in App Store", C::Black, A::RateInAppStore},
        {"Score Targets", C::AppIcon, A::ScoreTargets},
        {"SME Functions", C::AppIcon, A::SmeFunctions},
        {"Developer Tools", C::AppIcon, A::DeveloperTools},
        {"Advanced Tools", C::Black, A::AdvancedTools},
        {"More Settings", C::Black, A::MoreSettings},
        {"Information", C::Black, A::Information},
        {"User Guide", C::Black, A::UserGuide},
        {"Branding Photo", C::Black, A::BrandingPhoto},
        {"Dismiss", C::Default, A::Dismiss, true},
    };
}

bool inAppSettingsOffersAudioCapture(const std::string& platformString, bool proIPhone) {
    // substr(0, 7) on a shorter or empty string yields what there is, so it compares unequal and
    // does not throw. The comma matters: "iPad16,3" matches, "iPad160,1" does not.
    return proIPhone || platformString.substr(0, 7) == "iPad16,";
}

double inAppSettingsMaximumHeight(float dialogVertAdjust, bool audioCapture) {
    // An allowance of 50 gives 500, or 600 with audio capture.
    const float e = audioCapture ? 100.0f : 0.0f;
    return double((dialogVertAdjust + 450.0f) + e);
}

}  // namespace vd::menu
