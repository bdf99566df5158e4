// The thumbnail map in the controller: the home rows' segments open the
// maker, whose host is the controller (its window, home rows, toolbar,
// Thumbnails directory and counter, and the share sheet).
#include "app/ContainerVC.h"
#include "app/ContainerVideoMaker.h"
#include "common/SettingsCatalogue.h"
#include "home/HomeScreen.h"
#include "share/ShareController.h"

namespace vd {

namespace fs = std::filesystem;

// Made at first use and then kept, with this object as its host. It has no alive() check;
// presentThumbnailMakerAC() makes that check before coming here.
ThumbnailMapMaker& ContainerVideoMaker::thumbnailMap() {
    if (!thumbnailMap_) thumbnailMap_ = std::make_unique<ThumbnailMapMaker>(*this);
    return *thumbnailMap_;
}

void ContainerVideoMaker::presentThumbnailMakerAC(int row) {
    if (alive()) thumbnailMap().presentThumbnailMakerAC(row);
}

// The sizes and dark-mode flag are copied at the time of the call, so a layout kept across a size
// change goes stale.
ThumbnailMapLayout ContainerVideoMaker::thumbnailMapLayout() {
    ThumbnailMapLayout L;
    L.inWidth = vc_.rootFrame().inWidth;
    L.inHeight = vc_.rootFrame().inHeight;
    L.iPhone6P = vc_.deviceModels().iPhone6P;
    L.enDarkModeUI = vc_.rootFrame().enDarkModeUI;
    return L;
}

fs::path ContainerVideoMaker::setDirectoryOfRow(int row) {
    return vc_.services().home->pathToSubDir(row);
}

void ContainerVideoMaker::deselectRowSegment(int row) {
    HomeScreen* home = vc_.homeScreen();
    // The row is used directly as the array index, so the range check has to come first: 1 to 4
    // pass, while 0 and 5 return. There is no home screen here when the home service was supplied
    // from outside.
    if (!home || row < 1 || row > 4) return;
    if (const auto& s = home->views.blSegment[static_cast<std::size_t>(row)]) s->setSelectedSegmentIndex(-1);
}

fs::path ContainerVideoMaker::thumbnailsDir() {
    if (!vc_.directoryPaths().pathToThumbnailsDir.empty()) return vc_.directoryPaths().pathToThumbnailsDir;
    return vc_.directoryPaths().pathToDocsDir / "Misc" / "Thumbnails";
}

std::int32_t ContainerVideoMaker::thumbnailsCntr() {
    return static_cast<std::int32_t>(vc_.userSettings().get(settings::kThumbnailsCntr));
}

// Writes the stored setting first and then the controller's own copy, so the two agree afterwards;
// thumbnailsCntr() reads the stored one.
void ContainerVideoMaker::storeThumbnailsCntr(std::int32_t n) {
    Settings d = vc_.userSettings();
    d.set(settings::kThumbnailsCntr, n);
    d.synchronize();
    vc_.setThumbnailsCntr(n);
}

void ContainerVideoMaker::shareThumbnailMap(const fs::path& map) {
    // Null when the share service was supplied from outside; otherwise this call builds the
    // ShareController if it does not exist yet.
    share::ShareController* share = vc_.shareController();
    if (!share) return;
    share->request.setFiles({map});
    share->request.shareAsBurstling = true;
    share->request.sharePhotosPlusVideoInZltxContainer = false;
    share->triggerShareActivity();
}

}  // namespace vd
