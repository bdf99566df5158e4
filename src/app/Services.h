// What the application shell asks of the other subsystems, one port per
// subsystem. The central controller holds one implementation of each, its
// own unless a test hands in a recording stand-in (tests/support/app/).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "capture/BenchmarkLine.h"
#include "capture/CaptureHost.h"
#include "camera/CameraServices.h"
#include "capture/CaptureRunState.h"
#include "common/ModeCodes.h"
#include "home/HomeHost.h"
#include "platform/av/SampleBuffer.h"
#include "platform/foundation/Value.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/View.h"
#include "video/LosslessPhotos.h"

namespace vd {

// The home screen's toolbar: the camera screen and the player take it off
// while they are shown and put it back.
class HomeToolbarPort {
  public:
    virtual ~HomeToolbarPort() = default;
    virtual void configMainToolbar() = 0;
    virtual void removeMainToolbar() = 0;
};

// The home screen.
class HomeScreenServices : public HomeToolbarPort {
  public:
    virtual void configP3LabelTags() = 0;
    // The set-index pass.
    virtual void processDocsDir(int mode, std::int32_t offset) = 0;
    // The guided tour's timer: invalidated on resign-active.
    virtual void invalidateGuidedTourTimer() = 0;
    // The guided tour through these sets (directory names), newest first.
    virtual void startGuidedTour(const std::vector<std::string>& setNames) { (void)setNames; }

    // ---- the home container build
    // Builds home row n (1 to 4) from the controller's geometry.
    virtual void configRow(int n) = 0;
    virtual void configOrientationLabels() = 0;
    // Takes orientationLabel1 to orientationLabel4 off the screen.
    virtual void removeOrientationLabels() = 0;
    virtual void reCenterMain() = 0;
    // The home screen becomes the scroll delegate of the current home container.
    virtual void becomeHomeContainerDelegate() {}
    // The image buttons' header label (hdr2ForTheImageButtonsLabel); nullptr when none.
    virtual platform::ui::ViewPtr hdr2ForTheImageButtonsLabel() = 0;
    // The thumbwheel back at its start: content offset (0, 0), both remembered offsets 0.
    virtual void resetThumbwheelForTransition() = 0;
    // customNavThumbwheelUpdate := YES.
    virtual void setCustomNavThumbwheelUpdate() = 0;
    virtual void cleanupRowObjects() = 0;
    // The home window starts at set `offset` of the list (0: the newest set).
    // The home screen keeps the offset; its own navigation moves it.
    virtual void setBlPtrOffset(std::int32_t offset) { (void)offset; }
    virtual std::int32_t blPtrOffset() const { return 0; }

    // ---- the delete mode and the rows
    virtual bool lockoutDueToEditRows() const = 0;
    virtual void enEditButtonAction(int unused) = 0;
    virtual void editDoneButtonAction(int unused) = 0;
    // pathToSubDir1 to pathToSubDir4 (empty when the row holds no set).
    virtual std::filesystem::path pathToSubDir(int row) const = 0;
    // nameOfSubDirForSet1 ("" when row 1 is empty).
    virtual std::string nameOfSubDirForSet1() const = 0;
    // Takes the six image buttons off the screen and forgets them.
    virtual void cleanupImageButtons() = 0;
    virtual void removeImageButton1Label() = 0;
    virtual void setImageButtonsLoadedWithVududadoro(bool loaded) = 0;
    // Before the camera: the images of image buttons 2 to 6 dropped; the image
    // buttons, navigation segment, row text fields and segments and the toolbar
    // taken off the screen.
    virtual void removeHomeViewsForCamera() = 0;

    // ---- keys and touches that no view took (true: consumed)
    virtual bool pressesBegan(const platform::ui::KeyPress& press) {
        (void)press;
        return false;
    }
    virtual bool pressesEnded(const platform::ui::KeyPress& press) {
        (void)press;
        return false;
    }
    virtual void touchesBegan() {}
};

// The video makers.
class VideoMakerServices {
  public:
    virtual ~VideoMakerServices() = default;
    virtual bool videoMakerIsActive() const = 0;  // any thread
    // The player of made videos is on screen.
    virtual bool videoPlayerIsActive() const { return false; }
    // videoMakerExitEarlyEn := YES: a running video maker stops.
    virtual void setVideoMakerExitEarly() = 0;
    // Removes the video makers' views and rebuilds the home screen.
    virtual void cleanupVizodVideoMaker(std::int32_t mode) = 0;
    // Removes videoMakerBackingView and clears it.
    virtual void removeVideoMakerBackingView() = 0;
    // The home toolbar's video-maker button.
    virtual void vizodVideoMakerButtonAction() = 0;
    // The thumbnail maker of home row `row`.
    virtual void presentThumbnailMakerAC(int row) = 0;
    // The set picker's views while it is open over the home screen; nullptr otherwise.
    virtual const VideoMakerPickerViews* videoMakerPicker() const { return nullptr; }
};

// Sharing: receiving container and audio files, a home row's share, AirDrop by date.
class ShareServices {
  public:
    virtual ~ShareServices() = default;
    // Hands every file of the receive directory, in name order, to the open-file handler.
    virtual void processZltxRxFiles(const std::filesystem::path& receiveDir) = 0;
    // A file the system opens (the command line's FILE arguments); it is never moved or removed.
    virtual void openFile(const std::filesystem::path& file, bool zltxDecoderEn) = 0;
    // A receive runs on its worker and has not been reported yet (main thread).
    virtual bool receiveIsActive() const { return false; }
    // The share button of home row 1 .. 4 in share mode.
    virtual void configShareSupportv3(int row) = 0;
    // The by-date dialog's day: its sets' first photos and that day's captured-audio files.
    virtual void setupArraysForAirDropByDate(const std::vector<std::filesystem::path>& firstPhotos,
                                             const std::vector<std::filesystem::path>& dayAudio) = 0;
    virtual void removeAirDropByDateWithZltxView() = 0;
    // The share sheet with one file alone (a made video).
    virtual void shareVideoFile(const std::filesystem::path& /*file*/) {}
    // The in-app settings dialog's row "AirDrop with ZLTX", laid out against
    // the dialog's reference width and added to `settingsView`.
    virtual void configUseZltxForAirDropSwitch(platform::ui::View& settingsView, double referenceWidth) {
        (void)settingsView;
        (void)referenceWidth;
    }
};

// The main menu and settings.
class MenuServices {
  public:
    virtual ~MenuServices() = default;
    // The moment (main-loop seconds) the user answered YES in the rating
    // request in this run of the process; nullopt until then.
    virtual std::optional<double> userOkTimestamp() const = 0;
    // Removes the in-app settings dialog's views.
    virtual void cleanupInAppSettingsDialog() = 0;
    // The home toolbar's menu button.
    virtual void menuButtonAction() = 0;
    // The rating request, after a container share.
    virtual void presentRatingsRequestAC() {}
    // Holding the home toolbar's menu button: the More menu.
    virtual void moreMenuButtonAction() {}
    // After a size transition rebuilt the home screen: an open document viewer is rebuilt for the new size.
    virtual void homeDidTransition() {}
};

// Diagnostics.
class DiagnosticsServices {
  public:
    virtual ~DiagnosticsServices() = default;
    // Appends one line to the benchmark report (kind 2: memory figures).
    virtual void updateBenchmarkModeTimingInfo(std::int32_t kind, double cycleTime) = 0;
    // A frame outside the tolerance window (the frame queue), the report written at the
    // re-arm after a run in benchmark mode, and the report started afresh.
    virtual void logBenchmarkTimingLine(const BenchmarkLineFields& line) { (void)line; }
    virtual void writeBenchmarkTimingReport(std::int32_t startButtonCntr, std::int32_t imageCaptureWidth) {
        (void)startButtonCntr;
        (void)imageCaptureWidth;
    }
    virtual void resetBenchmarkTimingReport() {}
    // The main menu's "Key STATs"; false when not built (the menu then shows
    // the shell's "not available" alert).
    virtual bool presentCheckDramAC() { return false; }
    // The More menu's photo diagnostics, target scoring and developer probes; false when not built.
    virtual bool getArrayOfSuspectPhotos() { return false; }
    virtual bool presentScoreTargetsDialog() { return false; }
    virtual bool presentSmeFunctionsDialog() { return false; }
    // The More menu's "Developer Tools"; false when not built.
    virtual bool presentDeveloperToolsMenu() { return false; }
    // A developer tool (test sets, CPU benchmark) holds the camera: its set-up starts nothing.
    virtual bool holdsTheCamera() const { return false; }
    // A size transition begins (its dialogs go) and has rebuilt the home screen.
    virtual void viewWillTransitionToSize() {}
    virtual void didTransitionToSize() {}
    // The More menu's storage text: the size of one set directory in MiB.
    virtual bool offersStorageSnapshot() const { return false; }
    virtual std::int32_t getStorageSnapshot(const std::filesystem::path& setDir) {
        (void)setDir;
        return 0;
    }
};

// The set store's deletions and confirmations.
class SetStoreServices {
  public:
    virtual ~SetStoreServices() = default;
    // Mode 0 one set, 1 every set (the Vududadoro directory), 2 empties a directory.
    virtual void deleteOneOrAllVududadoroInDocsDir(int mode, std::int32_t setNum,
                                                   const std::filesystem::path& dir) = 0;
    // The pending delete-all confirmation, or the home rebuild.
    virtual void checkForDeleteAllSettingsChangeFromTheAppDelegate() = 0;
};

// The set player.
class PlayerServices {
  public:
    virtual ~PlayerServices() = default;
    // lockoutDueToDisplayVC: the player is open over the home screen.
    virtual bool lockoutDueToDisplayVC() const = 0;
    // Opens the player on the named set.
    virtual void startDisplayVC(std::int32_t unused, const std::string& nameOfSubDir) = 0;
    // The player's view (nullptr when not open) and the set it plays.
    virtual platform::ui::ViewPtr displayView() = 0;
    virtual std::string nameOfSubDir() const = 0;
    // After a size change with the player open: the player re-laid for the
    // new view size on the current home container, its set loaded again.
    virtual void playerViewDidChangeSize() = 0;
    // Closes the player without rebuilding anything (the controller goes away).
    virtual void removeDisplayVC() {}
};

// The lossless and RAW DNG managers.
class ManagerServices {
  public:
    virtual ~ManagerServices() = default;
    virtual void presentManageRawDngAC() = 0;
    virtual void presentManageRgbPhotosAC() = 0;
    // rawDngScrollView exists.
    virtual bool rawDngManagerIsOpen() const = 0;
    virtual void transitionBackToHomeFromRawDngManager() = 0;
    // The lossless decoder the video makers read ".rgb2" photos through (the
    // writer, the set picker, the filter counts); any thread. The photo's set
    // header is looked up beside it. Nothing while the decoder is not built.
    virtual std::optional<LosslessPhoto> getImageFromUncompRgbImageData(const std::filesystem::path& photo,
                                                                        int photoFormatFilter,
                                                                        LosslessDecodedSize* decodedSize) {
        (void)photo;
        (void)photoFormatFilter;
        if (decodedSize) *decodedSize = {};
        return std::nullopt;
    }
};

// The multi-view capture link.
class MultiViewServices {
  public:
    virtual ~MultiViewServices() = default;
    virtual bool multiViewCaptureViewIsPresented() const = 0;
    // multiViewCaptureViewIsPresented := NO, cameraMvcButtonMode := 0.
    virtual void clearForTransition() = 0;
    virtual void configMultiViewControllerView(std::int32_t mode) = 0;
    // The camera's side of the link (nothing while it is not built).
    virtual void configForMvcNetworking(std::int32_t) {}
    virtual bool mvcCCReady() const { return false; }
    virtual void dismissWaitingForMvcMasterAC() {}
    virtual void configCameraMvcButton() {}
    // The slave's live-preview step for one camera frame (frame queue); true ends the frame's handling.
    virtual bool livePreviewStep(const platform::av::SampleBufferRef&) { return false; }
    virtual bool mvcLiveStreamEn() const { return false; }
    virtual std::pair<std::int32_t, std::int32_t> mvcLiveStreamSize() const { return {0, 0}; }
    virtual void presentMultiViewCaptureSettingsDialog() {}
    // The settings page's toolbar button (nothing where the page is not built).
    virtual std::shared_ptr<platform::ui::Button> toolbarSettingsButton(double) { return nullptr; }
    // The camera screen came or went (the viewer link's labels follow it).
    virtual void cameraScreenChanged(bool) {}
    // The desktop viewer's photo streaming (the post-capture worker), or nothing.
    virtual PhotoStreamPort* photoStreamPort() { return nullptr; }
};

// Screen navigation: the swipe hub.
class NavigationServices {
  public:
    virtual ~NavigationServices() = default;
    virtual void configSwipeGestureRecognizers(ViewIndex viewIndex) = 0;
    // Leaves the camera for the home screen (sender nil).
    virtual void cameraSwipeRight() = 0;
};

}  // namespace vd
