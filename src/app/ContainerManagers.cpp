/*
 * Creates a single LosslessManagers object on first demand and passes calls both ways between it
 * and ContainerVC. Requests to present a manager check alive() and then go through managers(),
 * which builds the object. The open query and the transition home look only at managers_, so they
 * do not build it. Calls coming back from the managers end in the controller's views, toolbar,
 * swipes, settings and share controller.
 */
#include "app/ContainerManagers.h"

#include "app/ContainerShare.h"
#include "app/ContainerVC.h"
#include "common/SettingsCatalogue.h"
#include "home/HomeScreen.h"
#include "platform/imageio/Dng.h"
#include "share/ShareController.h"
#include "store/SetDirectories.h"

namespace vd {

namespace fs = std::filesystem;

ContainerManagers::ContainerManagers(ContainerVC& vc, const platform::dispatch::Context& context,
                                     std::shared_ptr<platform::imageio::RawRenderer> renderer)
    : vc_(vc), context_(context), renderer_(std::move(renderer)) {}

ContainerManagers::~ContainerManagers() = default;

lossless::LosslessManagers& ContainerManagers::managers() {
    // Built once and kept until this object ends, so the paths below are worked out a single time.
    // An empty path falls back to a folder under the documents: no pathToRgb3Dir gives docs /
    // "RGB3".
    if (managers_) return *managers_;
    const DirectoryPaths& p = vc_.directoryPaths();
    const fs::path docs = p.pathToDocsDir;
    lossless::ManagerPaths paths;
    paths.rgbDir = p.pathToRgbDir.empty() ? docs / "Rgb" : p.pathToRgbDir;
    paths.rgb3Dir = p.pathToRgb3Dir.empty() ? docs / "RGB3" : p.pathToRgb3Dir;
    paths.tmpDir = p.pathToTmpSubDir.empty() ? docs / "Tmp" : p.pathToTmpSubDir;
    paths.rawDir = p.pathToRawDngDir.empty() ? docs / "RAW" : p.pathToRawDngDir;
    // LibRaw is the default only when neither the constructor nor setRawRenderer() supplied a
    // renderer.
    if (!renderer_) renderer_ = platform::imageio::makeLibRawRenderer();
    managers_ = std::make_unique<lossless::LosslessManagers>(paths, *this, renderer_);
    return *managers_;
}

void ContainerManagers::presentManageRawDngAC() {
    if (alive()) managers().presentManageRawDngAC();
}

void ContainerManagers::presentManageRgbPhotosAC() {
    if (alive()) managers().presentManageRgbPhotosAC();
}

bool ContainerManagers::rawDngManagerIsOpen() const {
    return managers_ && managers_->rawDngManagerIsOpen();
}

void ContainerManagers::transitionBackToHomeFromRawDngManager() {
    if (!managers_) return;
    // A rotation closes the delete confirmation first: nothing is deleted.
    managers_->dismissConfirmDeleteRawDngAC();
    managers_->transitionBackToHomeFromRawDngManager();
}

platform::ui::ViewController& ContainerManagers::presenter() {
    return *vc_.viewController();
}

platform::ui::ViewPtr ContainerManagers::containerView2() {
    return vc_.containerView2();
}

lossless::ManagerLayout ContainerManagers::managerLayout() {
    // Filled anew at each call, so after a rotation the managers have to ask again to get the
    // current width and height.
    lossless::ManagerLayout L;
    L.inWidth = vc_.rootFrame().inWidth;
    L.inHeight = vc_.rootFrame().inHeight;
    L.iPhone6P = vc_.deviceModels().iPhone6P;
    L.iPhoneX = vc_.deviceModels().iPhoneX;
    return L;
}

void ContainerManagers::configMainToolbar() {
    vc_.services().home->configMainToolbar();
}

void ContainerManagers::updateUI() {
    vc_.updateUI(UpdateUIMode::rebuild);
}

void ContainerManagers::configHomeSwipes() {
    vc_.configSwipeGestureRecognizers(ViewIndex::home);
}

void ContainerManagers::removeHomeSwipes() {
    vc_.removeHomeSwipes();
}

void ContainerManagers::setHomeRowOneShown(bool shown) {
    HomeScreen* home = vc_.homeScreen();
    if (!home) return;
    const auto& v = home->views;
    // Hiding only detaches the two controls; home->views still refers to them, so showing puts the
    // same objects back.
    if (shown) {
        if (v.customNavThumbwheelView) {
            if (v.customNavThumbwheel) v.customNavThumbwheelView->addSubview(v.customNavThumbwheel);
            if (v.imageButton1) v.customNavThumbwheelView->addSubview(v.imageButton1);
        }
    } else {
        if (v.imageButton1) v.imageButton1->removeFromSuperview();
        if (v.customNavThumbwheel) v.customNavThumbwheel->removeFromSuperview();
    }
}

void ContainerManagers::rgbStoreEmptied() {
    Settings d = vc_.userSettings();
    // The switch is turned off once the store is empty, so that it does not stay on for photos
    // taken later.
    d.set(settings::kDeleteAllRgbPhotos, false);
    d.synchronize();
    resetSetCounterIfPossible(StoreDirs{vc_.directoryPaths().pathToDocsDir}, d.store());
}

void ContainerManagers::triggerShareActivity(const std::vector<fs::path>& items, bool shareAsBurstling,
                                             bool sharePhotosPlusVideoInZltxContainer) {
    share::ShareController* share = vc_.shareController();
    if (!share || items.empty()) return;
    share->request.setFiles(items);
    // Both flags are written for each share, so values left from an earlier one do not carry over.
    // They must be set before the trigger, which takes no arguments.
    share->request.shareAsBurstling = shareAsBurstling;
    share->request.sharePhotosPlusVideoInZltxContainer = sharePhotosPlusVideoInZltxContainer;
    share->triggerShareActivity();
}

}  // namespace vd
