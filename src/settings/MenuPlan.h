// What the main menu, the More menu and the in-app settings dialog offer,
// decided from plain facts (no views), so that the tables can be tested alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vd::menu {

// The colour of an entry's title.
enum class EntryColour { Black, Red, DuVo, AppIcon, Default };

// What an entry does; the component maps each to its handler.
enum class EntryAction {
    ManageLossless,
    ManageRaw,
    AirDropByDate,
    DeleteByDate,
    InAppSettings,
    KeyStats,
    DeleteAllOnMac,
    GuidedTourByDate,
    StorageSnapshot,
    AppNavigation,
    QuickStartTable,
    KeyApplicationsTable,
    CaptureLimitsTableOfVuzad,
    OverviewTable,
    CaptureLimitsTable,
    RunPhotoDiagnostics,
    ExampleVideo,
    HireAnExpert,
    CustomGraph,
    TechSpecs,
    WhatsNew,
    SupportByTier,
    RateInAppStore,
    ScoreTargets,
    SmeFunctions,
    DeveloperTools,
    AdvancedTools,
    MoreSettings,
    Information,
    UserGuide,
    BrandingPhoto,
    Dismiss,
};

struct MenuEntry {
    std::string title;
    EntryColour colour = EntryColour::Black;
    EntryAction action = EntryAction::Dismiss;
    bool cancelStyle = false;
};

// What the main menu looks at when it opens.
struct MenuFacts {
    bool appleSiMac = false;
    std::size_t rgbEntriesWithSubs = 0;  // every entry at any depth below "Rgb"
    std::size_t rgb3Entries = 0;
    std::size_t rawEntries = 0;
    std::size_t sets = 0;
};

// "\nMain Menu": the entries that apply, in order, "Dismiss" last.
std::vector<MenuEntry> mainMenuEntries(const MenuFacts& facts);

// "\nMore": the entries the main menu defines but does not offer, in their
// order and colours, then the screens no table names, "Dismiss" last.
std::vector<MenuEntry> moreMenuEntries();

// The in-app settings dialog's "Audio Capture" entry: Pro iPhones 12 to 16
// and iPads whose platform string starts with "iPad16,".
bool inAppSettingsOffersAudioCapture(const std::string& platformString, bool proIPhone);
// The dialog's height limit: (vertical allowance + 450) + 100 with "Audio Capture".
double inAppSettingsMaximumHeight(float dialogVertAdjust, bool audioCapture);

}  // namespace vd::menu
