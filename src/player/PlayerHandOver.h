// The central controller's side of the set player: opening the player on
// one set directory, detaching it, and acting on its reports (close, save
// the trim and the mark, clear the marks, go to the camera). The central
// controller owns one PlayerHandOver and implements PlayerHandOverHost.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "common/ModeCodes.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"
#include "player/PlayerTypes.h"

namespace vd {

class DisplayVC;

// What the hand-over needs of the central controller.
class PlayerHandOverHost {
  public:
    virtual ~PlayerHandOverHost() = default;
    // The controller the player becomes a child of.
    virtual platform::ui::ViewController& parentController() = 0;
    // The home scroll view (`containerView2`) the player's view goes into.
    virtual platform::ui::ViewPtr containerView2() = 0;
    // `outWidth`, `outHeight`.
    virtual platform::ui::Size outSize() = 0;
    // Documents/"Vududadoro".
    virtual std::filesystem::path vududadoroDir() = 0;
    virtual bool iPhoneX() = 0;
    // `cameraColorMode` is 1 (Display P3): the opening sets `displayP3CaptureSticky`.
    virtual bool cameraColorModeIsDisplayP3() = 0;
    virtual void setDisplayP3CaptureSticky() = 0;
    virtual void removeMainToolbar() = 0;
    virtual void configMainToolbar() = 0;
    // Removes `containerView2` (with the player's view in it) from the root view.
    virtual void removeHomeScrollView() = 0;
    // A phone of scale 2 and 667 points not in full screen takes the pad layout flags.
    virtual void switchLayoutFlagsAfterPlayer() = 0;
    virtual void updateUI(UpdateUIMode mode) = 0;
    virtual void configSwipeGestureRecognizers(ViewIndex viewIndex) = 0;
    // Code 4: set up the camera and re-arm it for the next run.
    virtual void startCameraFromPlayer() = 0;
};

class PlayerHandOver : public DisplayVCNavBackDelegate, public std::enable_shared_from_this<PlayerHandOver> {
  public:
    explicit PlayerHandOver(PlayerHandOverHost& host);
    ~PlayerHandOver() override;

    // Opens the player on the set directory `subDir` ("bl_%03d") of the
    // Vududadoro directory. A name that is not a plain directory name opens
    // nothing. The first argument is not used.
    void startDisplayVC(std::int32_t unused, const std::string& subDir);
    void removeDisplayVC();
    void triggerContainerVCWithNavBack(std::int32_t code) override;
    // After a size change with the player open: a new player view for the
    // new size, the same set loaded again.
    void playerViewDidChangeSize();

    bool lockoutDueToDisplayVC() const { return lockoutDueToDisplayVC_; }
    const std::shared_ptr<DisplayVC>& displayVC() const { return displayVC_; }

    // The copies of the player's applied trim and mark taken at each report.
    std::int32_t usBegin = kNone, usEnd = kNone, usMIP = kNone;
    bool clearExistingMips = false;

  private:
    void placePlayerView();
    PlayerHandOverHost& host_;
    std::shared_ptr<DisplayVC> displayVC_;
    bool lockoutDueToDisplayVC_ = false;
};

}  // namespace vd
