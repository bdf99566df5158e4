/*
 * Builds one SettingsMenu on demand and gives it a MenuHost, the set of callbacks through which
 * the menu reaches the controller, the camera, sharing, video and the home screen. menu() runs the
 * fill functions once, in a fixed order, and moves the finished host into the menu. Button actions
 * are passed on only while the controller's context is running, and queries that need no menu do
 * not create one. Control also comes in from the camera: connect() subscribes to its events, and
 * leaving the camera is posted to the main queue, where it reaches the menu.
 */
#include "app/ContainerMenu.h"

#include "camera/Camera.h"
#include "app/ContainerMultiView.h"
#include "app/ContainerShare.h"
#include "app/ContainerVC.h"
#include "app/ContainerVideoMaker.h"
#include "app/DocumentsLayout.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Sandbox.h"
#include "settings/SettingsMenu.h"
#include "settings/info/InfoScreens.h"
#include "share/ShareController.h"
#include "store/SetLists.h"

namespace vd {
namespace fs = std::filesystem;
namespace ui = platform::ui;

ContainerMenu::ContainerMenu(ContainerVC& vc, const platform::dispatch::Context& context)
    : vc_(vc), context_(context) {}

ContainerMenu::~ContainerMenu() {
    // cameraEvents_ stays 0 until connect() has subscribed, so an unconnected menu has nothing to
    // undo.
    if (cameraEvents_ && vc_.camera()) vc_.camera()->engine().events().unsubscribe(cameraEvents_);
}

void ContainerMenu::connect() {
    Camera* camera = vc_.camera();
    // A token that is already set means an earlier call subscribed; a second subscription would
    // report each departure from the camera twice.
    if (!camera || cameraEvents_) return;
    // The event may come on any thread: what it posts is wrapped here.
    auto left = context_.wrap([this] { menu().cameraWasLeft(); });
    // The subscriber holds only its copy of the wrapped call and does not touch the menu on the
    // event's thread. menu() may build the whole host, and that happens on the main queue.
    cameraEvents_ = camera->engine().events().subscribe([left](const CaptureEvent& e) {
        if (e.kind != CaptureEventKind::cameraLeft) return;
        // After the home screen is rebuilt.
        platform::dispatch::mainAsync(left);
    });
}

// The window the menu presents on, the device facts, the documents and the home toolbar.
void ContainerMenu::fillWindowAndDevice(menu::MenuHost& h) {
    // The lambda carries its own watch on the context and is asked before `this` is used, so a
    // late call gets a null presenter and does not reach for the controller.
    auto live = [alive = context_.watch()] { return !alive.expired(); };
    h.presenter = [this, live]() -> ui::ViewController* { return live() ? vc_.viewController().get() : nullptr; };
    h.device = [this] {
        const DeviceModelTable& t = vc_.deviceModels();
        menu::MenuDevice d;
        d.appleSiMac = t.appleSiMacEn;
        d.iPhone6P = t.iPhone6P;
        d.proIPhone = t.anyProModelOfThe12To16Families();
        d.platformString = t.platformString;
        d.supportsVideoHDR = t.supportsVideoHDR;
        d.k12Mpx30IsSupportedOnTheBackWideCam = vc_.cameraCapabilities().k12Mpx30IsSupportedOnTheBackWideCam;
        d.phyMemInMB = t.phyMemInMB;
        d.userIsHereInTheStates = vc_.userIsHereInTheStates();
        // An adjustment of 0 or less counts as not set: -3 gives 95, while 120 stays 120.
        d.dialogVertAdjust = vc_.dialogVertAdjust() > 0 ? vc_.dialogVertAdjust() : 95.0f;
        return d;
    };
    h.documents = [this] {
        // Decided at each call: the sandbox's directory serves until the controller has a
        // documents path of its own.
        return vc_.directoryPaths().pathToDocsDir.empty() ? platform::sandbox::documentsDirectory() : vc_.directoryPaths().pathToDocsDir;
    };
    h.configMainToolbar = context_.wrap([this] { vc_.services().home->configMainToolbar(); });
    h.removeMainToolbar = context_.wrap([this] { vc_.services().home->removeMainToolbar(); });
}

// A menu's screen that is not built: its alert's Dismiss gives the home screen its toolbar back.
void ContainerMenu::toolbarAfterAlert() {
    vc_.setFeatureNotAvailableAfterDismiss(context_.wrap([this] { vc_.services().home->configMainToolbar(); }));
}

// The alerts and managers the main menu's entries open.
void ContainerMenu::fillAlertsAndManagers(menu::MenuHost& h) {
    h.notAvailable = context_.wrap([this](const std::string& feature) {
        vc_.presentFeatureNotAvailableAC(feature);
        toolbarAfterAlert();
    });
    h.presentManageRgbPhotosAC = context_.wrap([this] {
        vc_.services().managers->presentManageRgbPhotosAC();
        toolbarAfterAlert();
    });
    h.presentManageRawDngAC = context_.wrap([this] {
        vc_.services().managers->presentManageRawDngAC();
        toolbarAfterAlert();
    });
    h.presentDeleteAllOnAppleSiMacDialog = context_.wrap([this] { vc_.presentDeleteAllOnAppleSiMacDialog(); });
    h.checkForDeleteAllSettingsChangeFromTheAppDelegate = context_.wrap([this] {
        vc_.services().store->checkForDeleteAllSettingsChangeFromTheAppDelegate();
    });
    h.presentCheckDramAC = context_.wrap([this] {
        // True means the diagnostics showed their own dialog; only on false does the alert follow.
        if (vc_.services().diagnostics->presentCheckDramAC()) return;
        vc_.presentFeatureNotAvailableAC("Key STATs");
        toolbarAfterAlert();
    });
}

// The developer tools and the diagnostics behind them.
void ContainerMenu::fillDeveloperTools(menu::MenuHost& h) {
    const ContainerServices& s = vc_.services();
    // Makes one callback for each diagnostics entry. The member pointer is applied to the service
    // found at the time of the call, and a false result brings up the alert with the feature's
    // name. That name is kept as a bare pointer, so pass string literals, as below.
    auto diagnostic = [this](bool (DiagnosticsServices::*present)(), const char* feature) {
        return context_.wrap([this, present, feature] {
            if ((vc_.services().diagnostics.get()->*present)()) return;
            vc_.presentFeatureNotAvailableAC(feature);
            toolbarAfterAlert();
        });
    };
    h.getArrayOfSuspectPhotos = diagnostic(&DiagnosticsServices::getArrayOfSuspectPhotos, "Photo diagnostics");
    h.presentScoreTargetsDialog = diagnostic(&DiagnosticsServices::presentScoreTargetsDialog, "Target scoring");
    h.presentSmeFunctionsDialog = diagnostic(&DiagnosticsServices::presentSmeFunctionsDialog, "The developer probes");
    // The snapshot callback is set only when the service offers it and otherwise stays as MenuHost
    // left it.
    h.presentDeveloperToolsMenu = diagnostic(&DiagnosticsServices::presentDeveloperToolsMenu, "The developer tools");
    if (s.diagnostics && s.diagnostics->offersStorageSnapshot())
        h.getStorageSnapshot = [this](const fs::path& dir) { return vc_.services().diagnostics->getStorageSnapshot(dir); };
}

// The camera's controls of the settings dialogs.
void ContainerMenu::fillCameraControls(menu::MenuHost& h) {
    // The callbacks keep the bare camera pointer, so the camera has to outlive the menu. Those
    // that add controls to a dialog are called directly, without the context's wrapper.
    if (Camera* camera = vc_.camera()) {
        h.presentAudioCaptureAC = context_.wrap([camera] { camera->screen().presentAudioCaptureAC(); });
        h.addFireworksModeSwitch = [camera](ui::View& dialog) { camera->addFireworksModeSwitch(dialog); };
        h.addSrgbP3d65HlgApplelogSegment = [camera](ui::View& dialog) {
            camera->addSrgbP3d65HlgApplelogSegment(dialog);
        };
        h.addJpegHeicRawProRawSegment = [camera](ui::View& dialog) { camera->addJpegHeicRawProRawSegment(dialog); };
        h.addRgb2Rgb3Segment = [camera](ui::View& dialog) { camera->addRgb2Rgb3Segment(dialog); };
        h.requestCameraUse = context_.wrap([this] { vc_.requestCameraUse(); });
        h.cameraUseIsAuthorized = [this] { return vc_.cameraUseIsAuthorized(); };
    } else {
        // Without a camera only the audio entry gets a replacement, the alert; the other camera
        // callbacks are left unset.
        h.presentAudioCaptureAC = context_.wrap([this] {
            vc_.presentFeatureNotAvailableAC("Audio capture");
            toolbarAfterAlert();
        });
    }
}

// The other screens' controls of the settings dialogs.
void ContainerMenu::fillLinkAndSharing(menu::MenuHost& h) {
    const ContainerServices& s = vc_.services();
    // The multi-view link's settings dialog.
    if (dynamic_cast<ContainerMultiView*>(s.multiview.get()))
        h.presentMultiViewCaptureSettingsDialog = context_.wrap([this] {
            vc_.services().multiview->presentMultiViewCaptureSettingsDialog();
        });
    // Sharing's "AirDrop with ZLTX" switch.
    if (auto* share = dynamic_cast<ContainerShare*>(s.share.get())) {
        h.addUseZltxForAirDropSwitch = [share](ui::View& dialog) {
            // The switch is laid out to the width of the dialog's first subview, or to 270 when
            // the dialog is still empty.
            const double w = dialog.subviews().empty() ? 270 : dialog.subviews()[0]->frame().width();
            share->controller().configUseZltxForAirDropSwitch(dialog, w);
            // Asked for after the configuring call, and tested because there may be no switch to
            // label.
            if (auto sw = share->controller().useZltxWithAirDropSwitch())
                sw->setAccessibilityIdentifier("useZltxWithAirDropSwitch");
        };
    }
}

// The home screen, the player and the story maker as the More menu reaches them.
void ContainerMenu::fillHomeAndVideo(menu::MenuHost& h) {
    auto live = [alive = context_.watch()] { return !alive.expired(); };
    h.recolourHome = context_.wrap([this](bool dark) {
        // The colour mode and window offset are in place before the rebuild; the toolbar and
        // swipes are dealt with after it, on the screen as rebuilt.
        vc_.setEnDarkModeUI(dark);
        vc_.setHomeWindowOffset(0);
        vc_.updateUI(UpdateUIMode::rebuild);
        vc_.services().home->removeMainToolbar();
        vc_.configSwipeGestureRecognizers(ViewIndex::home);
    });
    h.customB2BEn = [this] { return vc_.cameraSeries().customB2BEn; };
    h.freeMemoryInMB = [this, live] {
        // Bytes to megabytes: 3145728 / 1048576 gives 3.0. The 0.0 after the context's end is a
        // fallback, not a measurement.
        return live() ? double(vc_.getBytesOfFreeMemory(0)) / 1048576.0 : 0.0;
    };
    if (ContainerVideoMaker* video = vc_.videoMaker()) {
        h.playVideo = context_.wrap([video](const fs::path& f) { video->playVideo(f); });
        // The by-date dialog for the guided tour (1), AirDrop (2) and deletion (3).
        h.presentVideoMakerFilterByDateDialog =
            context_.wrap([video](int mode, const std::vector<std::string>& sets) {
                video->story().presentVideoMakerFilterByDateDialog(mode, sets);
            });
    }
    h.photosOfRow = [this, live](int row) {
        std::vector<fs::path> out;
        // An ended context and a row without a directory both give an empty list.
        if (!live()) return out;
        fs::path dir = vc_.services().home->pathToSubDir(row);
        return dir.empty() ? out : getPhotosOfSet(dir);
    };
    h.homeScrollView = [this, live]() -> ui::ViewPtr { return live() ? ui::ViewPtr(vc_.containerView2()) : nullptr; };
    h.screenSize = [this] { return vc_.screenSize(); };
    h.rebuildHome = context_.wrap([this] {
        vc_.updateUI(UpdateUIMode::rebuild);
        vc_.configSwipeGestureRecognizers(ViewIndex::home);
    });
    h.screenScale = [] { return platform::Device::current().screenScale; };
}

menu::SettingsMenu& ContainerMenu::menu() {
    // The first call fixes which optional callbacks exist, since the fill functions look at the
    // camera, services and video maker only then. One that appears later is not picked up, so
    // these have to be in place before the menu is first asked for.
    if (menu_) return *menu_;
    menu::MenuHost h;
    fillWindowAndDevice(h);
    fillAlertsAndManagers(h);
    fillDeveloperTools(h);
    fillCameraControls(h);
    fillLinkAndSharing(h);
    fillHomeAndVideo(h);
    menu_ = std::make_unique<menu::SettingsMenu>(std::move(h), vc_.userSettings());
    return *menu_;
}

std::optional<double> ContainerMenu::userOkTimestamp() const {
    // A menu that was not built yet has no timestamp, and asking for one should not build it.
    return menu_ ? menu_->userOkTimestamp() : std::nullopt;
}

void ContainerMenu::cleanupInAppSettingsDialog() {
    if (menu_) menu_->cleanupInAppSettingsDialog();
}

void ContainerMenu::menuButtonAction() {
    // Tested before menu(), so that a late tap does not build a menu for a controller that has
    // ended.
    if (alive()) menu().menuButtonAction();
}

void ContainerMenu::moreMenuButtonAction() {
    if (alive()) menu().moreMenuButtonAction();
}

void ContainerMenu::homeDidTransition() {
    if (menu_) menu_->info().homeDidTransition();
}

void ContainerMenu::presentRatingsRequestAC() {
    if (alive()) menu().presentRatingsRequestAC();
}

}  // namespace vd
