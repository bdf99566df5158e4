/*
 * Builds a single ShareController on demand and passes the share port's calls to it. The
 * controller gets its directories and its callbacks into the central controller when it is built,
 * so directories that change later do not reach it. Only a new receive directory makes
 * processZltxRxFiles() discard it and build another. A row's photos go through the video maker's
 * set picker when there is a maker, and straight to the ShareController otherwise.
 */
#include "app/ContainerShare.h"

#include <algorithm>
#include <system_error>

#include "app/ContainerVC.h"
#include "app/ContainerVideoMaker.h"
#include "app/DocumentsLayout.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Sandbox.h"
#include "share/ShareController.h"
#include "store/SetDirectories.h"
#include "store/SetFillingRegistry.h"

namespace vd {
namespace fs = std::filesystem;

ContainerShare::ContainerShare(ContainerVC& vc, const platform::dispatch::Context& context)
    : vc_(vc), context_(context) {}

ContainerShare::~ContainerShare() = default;

// Reads vc_ without an alive() check of its own, so the callers in this class that may build it
// check first.
share::ShareController& ContainerShare::controller() {
    if (controller_) return *controller_;
    const DirectoryPaths& p = vc_.directoryPaths();
    // Each directory the controller has not set falls back to its usual place under Documents:
    // with docs at /D and no audio path, audio becomes /D joined with dirs::kAudio. The raw
    // directory has no fallback and stays empty.
    fs::path docs = p.pathToDocsDir.empty() ? platform::sandbox::documentsDirectory() : p.pathToDocsDir;
    fs::path receive = receiveDir_;
    // A directory given to processZltxRxFiles() takes precedence; the platform's default is used
    // only before one is known.
    if (receive.empty())
        receive = platform::Device::current().iOSAppOnMac ? platform::sandbox::appGroupContainer() / dirs::kRx
                                                           : docs / dirs::kZltx;
    fs::path vududadoro = p.pathToVududadoroDir.empty() ? docs / dirs::kVududadoro : p.pathToVududadoroDir;
    share::SharePaths paths{receive, p.pathToAudioDir.empty() ? docs / dirs::kAudio : p.pathToAudioDir,
                            p.pathToTmpSubDir.empty() ? docs / dirs::kTmp : p.pathToTmpSubDir, vududadoro, docs};
    fs::path raw = p.pathToRawDngDir;

    share::ShareHost h;
    // Holds the context's watch by value, so the test itself does not go through this; the
    // callbacks that use it touch vc_ only after it has passed.
    auto live = [alive = context_.watch()] { return !alive.expired(); };
    h.presenter = [this, live]() -> platform::ui::ViewController* {
        return live() ? vc_.viewController().get() : nullptr;
    };
    h.homeScrollView = [this, live]() -> platform::ui::ViewPtr {
        return live() ? platform::ui::ViewPtr(vc_.containerView2()) : nullptr;
    };
    h.screenSize = [this] { return vc_.screenSize(); };
    platform::UserDefaults& store = vc_.userSettings().store();
    // Captures copies of the two paths and a reference to the store, so it needs neither this nor
    // vc_. An empty raw path is left out instead of being searched as a directory.
    h.drawSetNumber = [vududadoro, raw, &store] {
        std::vector<fs::path> dirs{vududadoro};
        if (!raw.empty()) dirs.push_back(raw);
        return drawSetNumber(dirs, store);
    };
    h.rebuildHome = context_.wrap([this] { vc_.updateUI(UpdateUIMode::rebuild); });
    h.configMainToolbar = context_.wrap([this] { vc_.services().home->configMainToolbar(); });
    h.presentRatingsRequest = context_.wrap([this] { vc_.services().menu->presentRatingsRequestAC(); });
    h.videoPlayerIsActive = [this, live] { return live() && vc_.services().video->videoPlayerIsActive(); };
    h.isPad = [this] { return vc_.deviceModels().iPad; };
    h.userIsHereInTheStates = [this] { return vc_.userIsHereInTheStates(); };
    // Gives full paths in name order, whatever order the listing came in. The order is by
    // character, so "10.jpg" comes before "9.jpg". An ended context or a row without a directory
    // gives an empty list.
    h.photosOfRow = [this, live](int row) {
        std::vector<fs::path> out;
        if (!live()) return out;
        fs::path dir = vc_.services().home->pathToSubDir(row);
        if (dir.empty()) return out;
        auto names = platform::files::listDirectory(dir, true);
        std::sort(names.begin(), names.end());
        for (auto& n : names) out.push_back(dir / n);
        return out;
    };
    controller_ = std::make_unique<share::ShareController>(std::move(paths), std::move(h), vc_.appVerFloat(), store);
    return *controller_;
}

void ContainerShare::processZltxRxFiles(const fs::path& receiveDir) {
    if (!alive()) return;
    // The comparison must come before the assignment. The ShareController keeps the receive
    // directory it was built with, so a different one drops it, and controller() below builds a
    // new one from the updated receiveDir_. The old one's pending request goes with it.
    if (receiveDir_ != receiveDir) controller_.reset();
    receiveDir_ = receiveDir;
    controller().processZltxRxFiles();
}

// Does not build the ShareController just to ask: without one, nothing is being received.
bool ContainerShare::receiveIsActive() const { return controller_ && controller_->receiveIsActive(); }

void ContainerShare::openFile(const fs::path& file, bool zltxDecoderEn) {
    if (alive()) controller().openFile(file, zltxDecoderEn);
}

void ContainerShare::configShareSupportv3(int row) {
    if (!alive()) return;
    ContainerVideoMaker* maker = vc_.videoMaker();
    if (!maker) {
        controller().configShareSupportv3(row);
        return;
    }
    // The set picker in share mode: the row's photos; its share item hands the picks on.
    std::vector<fs::path> photos;
    // Only rows 1 to 4 are looked up. Row 0 or 5 leaves the list empty, as does a row with no
    // directory or no files, and the method then returns without opening a picker or setting the
    // flag.
    if (row >= 1 && row <= 4) {
        const fs::path dir = vc_.services().home->pathToSubDir(row);
        if (!dir.empty()) {
            auto names = platform::files::listDirectory(dir, true);
            std::sort(names.begin(), names.end());
            for (auto& n : names) photos.push_back(dir / n);
        }
    }
    if (photos.empty()) return;
    controller().airDropOfPhotosOrCompleteBurstlingIsActive = true;
    // The handler asks for controller() when the picks arrive instead of keeping a reference now,
    // because a new receive directory may have replaced the ShareController in the meantime.
    maker->setSharePicksHandler(context_.wrap([this](const std::vector<fs::path>& picks) {
        controller().proceedWithPicks(picks);
    }));
    maker->story().openSharePicker(photos, true);
}

void ContainerShare::setupArraysForAirDropByDate(const std::vector<fs::path>& firstPhotos,
                                                 const std::vector<fs::path>& dayAudio) {
    if (alive()) controller().setupArraysForAirDropByDate(firstPhotos, dayAudio);
}

void ContainerShare::shareVideoFile(const fs::path& file) {
    if (!alive()) return;
    auto& c = controller();
    // The request belongs to the ShareController and persists between calls, so both flags are set
    // each time; otherwise an earlier share's values could carry over.
    c.request.setFiles({file});
    c.request.shareAsBurstling = true;
    c.request.sharePhotosPlusVideoInZltxContainer = false;
    c.triggerShareActivity();
}

void ContainerShare::removeAirDropByDateWithZltxView() {
    // Uses controller_ directly: if it was never built there is no view to remove, and building it
    // here would be wasted work.
    if (controller_) controller_->removeAirDropByDateWithZltxView();
}

void ContainerShare::configUseZltxForAirDropSwitch(platform::ui::View& settingsView, double referenceWidth) {
    if (!alive()) return;
    controller().configUseZltxForAirDropSwitch(settingsView, referenceWidth);
}

}  // namespace vd
