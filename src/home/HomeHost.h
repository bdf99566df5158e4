// What the home screen takes from the central controller: the home container
// and its geometry, the controller's flags, and the hand-overs to the other
// screens. The controller implements it; the tests' RecordingHomeHost
// (tests/support/home/) stands in for it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "common/ModeCodes.h"
#include "home/HomeLayout.h"
#include "platform/ui/Controls.h"

namespace vd {

struct HomePaths {
    std::filesystem::path documents;
    std::filesystem::path vududadoro() const { return documents / "Vududadoro"; }
    std::filesystem::path rgb() const { return documents / "Rgb"; }
};

// Flags of other screens the home screen reads.
struct HomeHostFlags {
    bool vizodCameraUserInterfaceIsPresented = false;
    bool lockoutDueToDisplayVC = false;
    bool cameraSettingsDialogIsActive = false;
    bool scaledDownCameraSettingsDialogIsActive = false;
    bool stopButtonAction = false;
    bool bpcBadgeNotificationEn = false;
    bool badgeNotificationEn = false;
    bool vududadoroTvScrollingEn = false;  // the video maker's set picker is open
};

// The video maker's set picker while it is open in the home container.
struct VideoMakerPickerViews {
    platform::ui::ViewPtr multiBurstlingVideoView;
    platform::ui::ViewPtr mblvSequenceView;
    platform::ui::ViewPtr mblvActionsView;
    double entryHeight = 0;  // the height of mblvButton_1
    std::int32_t numOfPhotosOrSets = 0;
};

class HomeHost {
  public:
    virtual ~HomeHost() = default;
    // The home container (containerView2) and its layout values.
    virtual std::shared_ptr<platform::ui::ScrollView> containerView2() = 0;
    virtual const HomeGeometry& homeGeometry() = 0;
    virtual HomePaths homePaths() = 0;
    virtual HomeHostFlags homeHostFlags() = 0;
    virtual std::int64_t getInterfaceOrientation() = 0;
    // Frees the capture buffers a stopped run left (rgbBuffer, bgraBuffer).
    virtual void freeStoppedRunBuffers() = 0;
    virtual void processBadgeNotification(int unused) = 0;
    // Rebuilds the home container and the home screen on it.
    virtual void updateUI(UpdateUIMode mode) = 0;
    virtual void configSwipeGestureRecognizers(ViewIndex viewIndex) = 0;
    virtual void startDisplayVC(int mode, const std::string& nameOfSubDir) = 0;
    virtual void vizodCameraButtonAction() = 0;
    virtual void vizodVideoMakerButtonAction() = 0;
    virtual void menuButtonAction() = 0;
    // The settings page's toolbar button of side `side`, or nothing where the page is not built.
    virtual std::shared_ptr<platform::ui::Button> toolbarSettingsButton(double side) {
        (void)side;
        return nullptr;
    }
    // The menu button held (a long press): the More menu.
    virtual void moreMenuButtonAction() {}
    virtual void presentThumbnailMakerAC(int row) = 0;
    virtual void configShareSupportv3(int row) = 0;
    virtual void presentConfirmDeleteOfSingleSetAC(int row) = 0;
    virtual void cleanupMoviesAndTmpSubDirs() = 0;
    // nullptr while the picker is not open.
    virtual const VideoMakerPickerViews* videoMakerPicker() = 0;
    // The RAW DNG manager's list (nullptr when none).
    virtual platform::ui::ScrollView* rawDngScrollView() = 0;
    // Ends editing in the controller's whole view.
    virtual void endEditingInRootView() = 0;
};

}  // namespace vd
