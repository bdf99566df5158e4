// The main menu and settings: the home toolbar's main menu and its "More"
// menu, the in-app settings dialog, "More Settings" and "Advanced Tools"
// with their switches and segments, the rating request with its prompt and
// the prompt's observer, and the way into the information screens (see
// info/). Operations of the central controller kept under their names; the
// controller answers the host. Main thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/SettingsCatalogue.h"
#include "platform/dispatch/Context.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/ui/Controls.h"
#include "platform/ui/ReviewPrompt.h"
#include "platform/ui/ViewController.h"
#include "settings/MenuPlan.h"

namespace vd::menu {

class InfoScreens;

// Device facts the dialogs read.
struct MenuDevice {
    bool appleSiMac = false;
    bool iPhone6P = false;
    bool proIPhone = false;  // any Pro or Pro Max of the iPhone 12 to 16 families
    std::string platformString;
    bool supportsVideoHDR = false;
    bool k12Mpx30IsSupportedOnTheBackWideCam = false;
    std::int32_t phyMemInMB = 0;
    bool userIsHereInTheStates = false;
    float dialogVertAdjust = 95.0f;
};

// What the menu asks of the rest of the application. An empty function is a
// feature not built: its entry answers with `notAvailable`, its control row
// stays empty.
struct MenuHost {
    std::function<platform::ui::ViewController*()> presenter;
    std::function<MenuDevice()> device;
    std::function<std::filesystem::path()> documents;
    std::function<void()> configMainToolbar, removeMainToolbar;
    std::function<void()> releaseCaptureBuffers;  // deallocBufferData: 2
    // The shell's "<feature> is not available in this build".
    std::function<void(const std::string& feature)> notAvailable;

    // ---- what the menus open
    std::function<void()> presentManageRgbPhotosAC, presentManageRawDngAC;
    // The by-date dialog (1 guided tour, 2 AirDrop, 3 deletion) with the sets, newest first.
    std::function<void(int mode, const std::vector<std::string>& sets)> presentVideoMakerFilterByDateDialog;
    std::function<void()> presentDeleteAllOnAppleSiMacDialog;
    std::function<void()> checkForDeleteAllSettingsChangeFromTheAppDelegate;
    // Diagnostics: "Key STATs", the photo diagnostics, target scoring, the probes.
    std::function<void()> presentCheckDramAC, getArrayOfSuspectPhotos, presentScoreTargetsDialog,
        presentSmeFunctionsDialog, presentDeveloperToolsMenu;
    // The size of one set directory in MiB (the storage snapshot).
    std::function<std::int32_t(const std::filesystem::path& setDir)> getStorageSnapshot;

    // ---- the controls other subsystems build into the settings dialogs
    std::function<void()> presentAudioCaptureAC;
    // The multi-view link's settings dialog (roles and code); its Dismiss restores the toolbar.
    std::function<void()> presentMultiViewCaptureSettingsDialog;
    // Each builds its control (and label) for `dialog`, laid out against the width of its first subview.
    std::function<void(platform::ui::View& dialog)> addUseZltxForAirDropSwitch, addFireworksModeSwitch,
        addSrgbP3d65HlgApplelogSegment, addJpegHeicRawProRawSegment, addRgb2Rgb3Segment;
    // The dark-mode switch: the home screen rebuilt in the new colours from its newest set,
    // without its toolbar (the dialog is still open), with its swipes.
    std::function<void(bool darkMode)> recolourHome;
    // The back-to-back settings the camera runs with.
    std::function<bool()> customB2BEn;

    // ---- information screens
    std::function<double()> freeMemoryInMB;
    std::function<void(const std::filesystem::path& video)> playVideo;
    // The photos of home row 1..4 in name order.
    std::function<std::vector<std::filesystem::path>(int row)> photosOfRow;
    // The home scroll view (text views lie over it) and the size of the root view.
    std::function<platform::ui::ViewPtr()> homeScrollView;
    std::function<platform::ui::Size()> screenSize;
    std::function<double()> screenScale;
    // The home screen rebuilt from its first set, with its swipes (a full-screen viewer closed).
    std::function<void()> rebuildHome;
    std::function<void()> requestCameraUse;
    std::function<bool()> cameraUseIsAuthorized;
};

class SettingsMenu {
  public:
    SettingsMenu(MenuHost host, Settings settings);
    ~SettingsMenu();
    SettingsMenu(const SettingsMenu&) = delete;
    SettingsMenu& operator=(const SettingsMenu&) = delete;

    // ---- menus
    void menuButtonAction();
    // Holding the toolbar's gear: the screens the main menu does not offer.
    void moreMenuButtonAction();
    // Every dialog of the menu goes (a size transition).
    void cleanupInAppSettingsDialog();

    // ---- settings dialogs
    void presentInAppSettingsDialog();
    void presentMoreSettingsDialog();
    void presentAdvancedInAppSettingsDialog();

    // ---- rating request and the prompt's observation
    void presentRatingsRequestAC();
    // The camera was left and the home screen rebuilt.
    void cameraWasLeft();
    std::optional<double> userOkTimestamp() const { return userOkTimestamp_; }
    // The observer of the prompt (the notification's receiver).
    void windowDidBecomeVisible();
    void appRatingsDialogLaunchMonitor();
    // Records the request time and starts the monitor (every 0.2 s for up to 3 s).
    void startAppRatingsDialogLaunchMonitor();
    std::int32_t ratingsDialogGrantedCntrForCurrentRequest() const { return grantedCntr_; }

    // ---- the alerts while shown (nullptr otherwise)
    const std::shared_ptr<platform::ui::AlertController>& menuAC() const { return menuAC_; }
    const std::shared_ptr<platform::ui::AlertController>& inAppSettingsAC() const { return inAppSettingsAC_; }
    const std::shared_ptr<platform::ui::AlertController>& ratingsRequestAC() const { return ratingsRequestAC_; }
    const std::shared_ptr<platform::ui::AlertController>& reviewPrompt() const { return reviewPrompt_; }
    // A control of the settings dialogs by its accessibility identifier ("darkModeSwitch").
    std::shared_ptr<platform::ui::Switch> settingsSwitch(const std::string& id) const;
    std::shared_ptr<platform::ui::SegmentedControl> settingsSegment(const std::string& id) const;

    InfoScreens& info() { return *info_; }
    MenuHost& host() { return host_; }
    Settings settings() const { return settings_; }

    // The controls' table rows (SettingsMenu.cpp).
    struct SwitchSpec;
    struct SegmentSpec;

  private:
    void present(const std::shared_ptr<platform::ui::AlertController>& ac, std::function<void()> completion = {});
    void styleFrame(platform::ui::AlertController& ac, const platform::ui::Color& background);
    std::shared_ptr<platform::ui::AlertController> makeMenu(const std::string& title,
                                                            const std::vector<MenuEntry>& entries,
                                                            const std::vector<std::string>& sets);
    void runEntry(EntryAction a, const std::vector<std::string>& sets);
    void callOr(const std::function<void()>& f, const std::string& feature);
    void dismissSettingsDialog();
    std::shared_ptr<platform::ui::AlertController> settingsDialog(std::int32_t newlines, double maxHeight);
    void addSwitch(platform::ui::View& dialog, const SwitchSpec& control);
    void addSegment(platform::ui::View& dialog, const SegmentSpec& control);
    void switchAction(const SwitchSpec& control, platform::ui::Switch& sw);
    bool switchGateOpen(const SwitchSpec& control) const;
    void rateInAppStore();
    std::int32_t highestSetNumber() const;
    bool ratingGatesOpen();

    MenuHost host_;
    Settings settings_;
    platform::dispatch::Context context_;
    std::shared_ptr<platform::ui::AlertController> menuAC_, inAppSettingsAC_, advancedInAppSettingsAC_,
        moreSettingsAC_, ratingsRequestAC_, reviewPrompt_;
    std::map<std::string, std::shared_ptr<platform::ui::Switch>> switches_;
    std::map<std::string, std::shared_ptr<platform::ui::Label>> labels_;
    std::map<std::string, std::shared_ptr<platform::ui::SegmentedControl>> segments_;
    bool deleteAllJpegHeicPhotos_ = false;
    std::int32_t vizodPhotoCaptureRateSegMode_ = 0;
    std::optional<double> userOkTimestamp_;
    // The rating prompt's observation.
    bool appStoreRatingsDialogIsPresented_ = false;
    std::optional<double> grantedTimestamp_, grantedTimestamp1_, requestedTimestamp_;
    std::int32_t grantedCntr_ = 0;
    platform::dispatch::Timer monitorTimer_;
    platform::ui::ReviewPrompt::Token promptObserver_;
    std::unique_ptr<InfoScreens> info_;
};

}  // namespace vd::menu
