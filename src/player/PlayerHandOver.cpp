/*
 * Opens and closes the set player as a child of the host's controller and carries out what the
 * player reports back. startDisplayVC checks the directory, locks the host out and builds a
 * DisplayVC; triggerContainerVCWithNavBack later receives a code and either changes the photo
 * files of the played set or takes the player down. The lockout flag lasts from an opening until
 * one of the two leaving codes, so removeDisplayVC alone does not clear it.
 */
#include "player/PlayerHandOver.h"

#include <cstdio>

#include "platform/foundation/Log.h"
#include "player/DisplayVC.h"
#include "player/PlayerLogic.h"
#include "store/Deletion.h"
#include "store/MipMarks.h"
#include "store/SetDirectories.h"
#include "store/SetLists.h"

namespace vd {
namespace fs = std::filesystem;
namespace ui = platform::ui;

namespace {

// A single directory name of the Vududadoro directory, nothing that leads elsewhere.
bool isPlainName(const std::string& name) {
    // The name is appended to the sets directory, so "..", or a name with a slash, would resolve
    // to some other place.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

}  // namespace

PlayerHandOver::PlayerHandOver(PlayerHandOverHost& host) : host_(host) {}

PlayerHandOver::~PlayerHandOver() {
    removeDisplayVC();
}

void PlayerHandOver::placePlayerView() {
    const ui::Size out = host_.outSize();
    displayVC_->view()->setFrame(ui::Rect(0, 0, out.width, out.height));
    if (ui::ViewPtr c = host_.containerView2()) c->addSubview(displayVC_->view());
}

// Both checks come before the first change to the host, so a refused name leaves the toolbar, the
// lockout and a player already open as they were.
void PlayerHandOver::startDisplayVC(std::int32_t, const std::string& subDir) {
    if (!isPlainName(subDir)) {
        VD_LOG(platform::log::kLogPlayer, Warning, "not a set directory name: %s", subDir.c_str());
        return;
    }
    // Only a real set directory opens: a link may lead outside the container.
    if (!isSetDirectoryPath(host_.vududadoroDir() / subDir, host_.vududadoroDir())) {
        VD_LOG(platform::log::kLogPlayer, Warning, "not a set directory of the sets directory: %s", subDir.c_str());
        return;
    }
    host_.removeMainToolbar();
    lockoutDueToDisplayVC_ = true;
    if (host_.cameraColorModeIsDisplayP3()) host_.setDisplayP3CaptureSticky();
    if (displayVC_) removeDisplayVC();
    displayVC_ = std::make_shared<DisplayVC>(host_.vududadoroDir());
    displayVC_->iPhoneXstyle = host_.iPhoneX();
    // shared_from_this needs this object to be owned by a shared_ptr already; without one it
    // throws.
    displayVC_->delegate = shared_from_this();
    ui::ViewController& parent = host_.parentController();
    parent.addChildViewController(displayVC_);
    displayVC_->didMoveToParentViewController(&parent);
    placePlayerView();
    displayVC_->configPlayback(subDir);
}

void PlayerHandOver::removeDisplayVC() {
    if (!displayVC_) return;
    // The engine stops first, so that no tick asks for a photo while the player is being taken
    // apart. The check above makes a second call do nothing.
    displayVC_->engine.stop();
    displayVC_->willMoveToParentViewController(nullptr);
    displayVC_->setView(nullptr);
    displayVC_->removeFromParentViewController();
    displayVC_.reset();
}

void PlayerHandOver::playerViewDidChangeSize() {
    if (!displayVC_) return;
    // Held across updateUI, which may give the player another view; the old one is then taken out
    // of its superview, while an unchanged view stays in place.
    ui::ViewPtr old = displayVC_->view();
    displayVC_->updateUI(1);
    if (old && old != displayVC_->view()) old->removeFromSuperview();
    placePlayerView();
    displayVC_->configPlayback(displayVC_->nameOfSubDir);
}

void PlayerHandOver::triggerContainerVCWithNavBack(std::int32_t code) {
    switch (code) {
        case kNavBackSave: {
            if (!displayVC_) return;
            const player::AppliedTrim& a = displayVC_->engine.applied;
            // Copied before the trim is checked, so these fields show the reported values even
            // when the save is refused.
            usBegin = a.usBegin;
            usEnd = a.usEnd;
            usMIP = a.usMIP;
            // The store acts on the set the player shows, numbered as the player numbers it.
            const fs::path setDir = displayVC_->pathToVududadorOubDir;
            const bool trim = usBegin != kNone || usEnd != kNone;
            if (trim) {
                const auto n = static_cast<std::int32_t>(getPhotosOfSet(setDir).size());
                // In a set of 10, begin 9 with an open end keeps 2 photos and passes; begin 10
                // keeps 1 and is refused before any file is deleted.
                if (!player::trimKeepsEnough(n, usBegin, usEnd)) {
                    // The mark alone is kept when the set has its photo.
                    const bool mark = usMIP != kNone && usMIP >= 1 && usMIP <= n;
                    if (mark)
                        updateExifUserCommentForBurstling(setDir, usMIP, kNone, kNone, false,
                                                          displayVC_->pathToVududadoroDir);
                    displayVC_->saveWasRefused(mark);
                    return;
                }
            }
            // The mark is written before the deletion, while usMIP still counts in the full set:
            // with begin 4, photo 6 becomes number 3 once the trim is done.
            if (usMIP != kNone)
                updateExifUserCommentForBurstling(setDir, usMIP, usBegin, usEnd, false,
                                                  displayVC_->pathToVududadoroDir);
            if (!trim) return;
            deleteSelectedPhotosFromBurstling(setDir, usBegin, usEnd, displayVC_->pathToVududadoroDir);
            // The player's list still names the deleted files until it is read again.
            displayVC_->reloadListOfFiles();
            return;
        }
        case kNavBackClearMarks: {
            if (!displayVC_) return;
            const player::AppliedTrim& a = displayVC_->engine.applied;
            usBegin = a.usBegin;
            usEnd = a.usEnd;
            usMIP = a.usMIP;
            // Set only around the call below; the trim and mark copies keep their values.
            clearExistingMips = true;
            updateExifUserCommentForBurstling(displayVC_->pathToVududadorOubDir, kClearAllMarksPhoto, kNone,
                                              kNone, true, displayVC_->pathToVududadoroDir);
            clearExistingMips = false;
            return;
        }
        case kNavBackLeave:
            removeDisplayVC();
            host_.removeHomeScrollView();
            host_.switchLayoutFlagsAfterPlayer();
            host_.updateUI(UpdateUIMode::returnFromPlayer);
            host_.configMainToolbar();
            // The lockout still holds while the home screen and its toolbar are rebuilt, and is
            // lifted before the home gestures are configured.
            lockoutDueToDisplayVC_ = false;
            host_.configSwipeGestureRecognizers(ViewIndex::home);
            return;
        case kNavBackToCamera:
            removeDisplayVC();
            host_.removeHomeScrollView();
            lockoutDueToDisplayVC_ = false;
            host_.startCameraFromPlayer();
            return;
        default:
            return;
    }
}

}  // namespace vd
