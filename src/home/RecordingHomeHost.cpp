/*
 * Plays the controller's part for the home screen: requests are written as text into calls, and
 * few of them do more than that. It owns a real root view with one scroll container, which
 * updateUI replaces together with the geometry. A delete comes in two steps:
 * presentConfirmDeleteOfSingleSetAC notes the row, and confirmDelete later removes the set from
 * disk and brings the screen's state in line.
 */
#include "home/RecordingHomeHost.h"

#include "common/Palette.h"
#include "home/HomeScreen.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/UserDefaults.h"
#include "store/Deletion.h"
#include "store/SetLists.h"

namespace vd {
namespace ui = platform::ui;

// Makes an empty container and a first geometry but builds no rows; updateUI does that once home_
// is set.
RecordingHomeHost::RecordingHomeHost(std::filesystem::path documents, HomeDeviceClass device, ui::Size screen,
                                     std::int64_t orientation)
    : documents_(std::move(documents)), device_(device), screen_(screen), orientation_(orientation) {
    root_ = std::make_shared<ui::View>(ui::Rect(0, 0, screen.width, screen.height));
    root_->setBackgroundColor(CustomColors::customColorBorders());
    geometry_ = computeHomeGeometry(device_, static_cast<float>(screen.width),
                                    static_cast<float>(screen.height), orientation_);
    container_ = std::make_shared<ui::ScrollView>(root_->bounds());
    container_->setContentSize(root_->bounds().size);
    root_->addSubview(container_);
}

// Only notes the new size: root view, container and geometry keep the old one until the next
// updateUI.
void RecordingHomeHost::setScreen(ui::Size screen, std::int64_t orientation) {
    screen_ = screen;
    orientation_ = orientation;
}

// Compares the recorded text, so a short prefix gathers more calls: after "updateUI:1" and
// "updateUI:2", "updateUI" gives 2 and "updateUI:1" gives 1.
int RecordingHomeHost::count(const std::string& prefix) const {
    int n = 0;
    for (const auto& c : calls) n += platform::str::hasPrefix(c, prefix) ? 1 : 0;
    return n;
}

void RecordingHomeHost::updateUI(UpdateUIMode mode) {
    calls.push_back(platform::str::format("updateUI:%d", code(mode)));
    root_->setFrame(ui::Rect(0, 0, screen_.width, screen_.height));
    if (container_) {
        // Detached first, so an old container still held elsewhere no longer reports to the home
        // screen. Another delegate is left in place.
        if (home_ && container_->delegate() == home_) container_->setDelegate(nullptr);
        container_->removeFromSuperview();
    }
    auto c = std::make_shared<ui::ScrollView>(ui::Rect(0, 0, screen_.width, screen_.height));
    c->setBackgroundColor(dark_ ? CustomColors::customColorDarkModeDark()
                                : CustomColors::customColorBorders());
    c->setContentSize(c->frame().size);
    container_ = c;
    root_->addSubview(c);
    // Must come before buildHomeScreen, since the home screen reads its geometry from the host.
    // The assignment replaces the whole struct, so the dark mode flag is set again after it.
    geometry_ = computeHomeGeometry(device_, static_cast<float>(screen_.width),
                                    static_cast<float>(screen_.height), orientation_);
    geometry_.enDarkModeUI = dark_;
    if (home_ && mode != UpdateUIMode::launchBuild) home_->buildHomeScreen();
}

void RecordingHomeHost::configSwipeGestureRecognizers(ViewIndex viewIndex) {
    calls.push_back(platform::str::format("configSwipeGestureRecognizers:%d", code(viewIndex)));
}

void RecordingHomeHost::startDisplayVC(int mode, const std::string& nameOfSubDir) {
    calls.push_back(platform::str::format("startDisplayVC:%d:%s", mode, nameOfSubDir.c_str()));
}

void RecordingHomeHost::presentThumbnailMakerAC(int row) {
    calls.push_back(platform::str::format("presentThumbnailMakerAC:%d", row));
}

void RecordingHomeHost::configShareSupportv3(int row) {
    calls.push_back(platform::str::format("configShareSupportv3:%d", row));
}

// Asks nobody: the row waits in pendingDeleteRow for confirmDelete, and a second request replaces
// the first.
void RecordingHomeHost::presentConfirmDeleteOfSingleSetAC(int row) {
    calls.push_back(platform::str::format("presentConfirmDeleteOfSingleSetAC:%d", row));
    pendingDeleteRow = row;
}

// Besides recording the call, this empties the Tmp directory on disk.
void RecordingHomeHost::cleanupMoviesAndTmpSubDirs() {
    calls.push_back("cleanupMoviesAndTmpSubDirs");
    platform::files::emptyDirectory(documents_ / "Tmp");
}

void RecordingHomeHost::endEditingInRootView() {
    calls.push_back("endEditing");
    root_->endEditing(true);
}

void RecordingHomeHost::confirmDelete() {
    const int row = pendingDeleteRow;
    // Cleared before anything else, so a second call finds row 0 and returns without deleting
    // again.
    pendingDeleteRow = 0;
    if (!home_ || row < 1 || row > 4) return;
    // Read before updateUI, whose rebuild runs over the same window state.
    const std::string dir = home_->state.window.pathToSubDir[row];
    if (!dir.empty())
        deleteOneOrAllVududadoroInDocsDir(kDeleteOneSet, dir, StoreDirs{documents_},
                                          platform::UserDefaults::standard());
    updateUI(UpdateUIMode::rebuild);
    home_->enEditButtonAction();
    // Read again from disk, so the count below is that after the delete.
    home_->state.listOfFilesInDocsDir = getSortedListOfFilesInVududadoroDir(homePaths().vududadoro());
    const size_t left = home_->state.listOfFilesInDocsDir.size();
    if (left < 2 && home_->views.imageButton_Label[1])
        home_->views.imageButton_Label[1]->removeFromSuperview();
    // With no set left there is nothing to delete, so delete mode ends and the toolbar is set up
    // anew.
    if (left == 0) {
        home_->state.imageButtonsLoadedWithVududadoro = false;
        home_->editDoneButtonAction();
        home_->configMainToolbar();
        configSwipeGestureRecognizers(ViewIndex::home);
    }
}

}  // namespace vd
