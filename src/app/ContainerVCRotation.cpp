// Size transitions (rotation, a resize of the window): what cannot follow the
// new size is closed before, and the screen that was shown is built again
// after.
//
// On the camera screen the re-layout waits until the run being written is on
// disk. The wait checks every 0.1 s on main-loop timers, so the window keeps
// running, and it ends after at most 30 s or as soon as the post-capture
// worker stops (a run cut short never reaches its count).
#include "app/ContainerVC.h"

#include "app/NotAvailableAlert.h"

namespace vd {
namespace ui = platform::ui;

namespace {
constexpr double kRunWritesCheckInterval = 0.1;
constexpr int kRunWritesMaxChecks = 300;
}  // namespace

void ContainerVC::viewWillTransitionToSize(ui::Size size, ui::TransitionCoordinator& coordinator) {
    transitionWaitTimer_.invalidate();  // an earlier transition's camera re-layout gives way to this one

    // The video maker stops; the AirDrop-by-date view and the home rows go.
    services_.video->setVideoMakerExitEarly();
    services_.share->removeAirDropByDateWithZltxView();
    services_.home->cleanupRowObjects();

    // The stall monitor and its dialog; the multi-view view; the camera sliders.
    services_.capture->stopAppleCameraFrameworkBugMonitor();
    services_.multiview->clearForTransition();
    services_.camera->removeTheCameraSliders();

    // Every dialog goes; each screen closes the ones it presented. The camera
    // settings dialogs keep their flags and come back after the transition,
    // built for the new size; the RAW camera settings dialog is closed like the
    // other two so that it is not shown twice. A camera dialog left open under
    // its rebuilt copy would catch every touch of the camera screen.
    services_.camera->dismissDialogsForRotation();
    services_.menu->cleanupInAppSettingsDialog();
    services_.diagnostics->viewWillTransitionToSize();
    if (services_.managers->rawDngManagerIsOpen())
        services_.managers->transitionBackToHomeFromRawDngManager();
    notAvailable_->dismiss();
    // The one-set delete confirmation is laid out for the old size: it goes too.
    removeConfirmDeleteViews();

    // The video maker's views; the home screen is rebuilt once, still for the old size.
    services_.video->cleanupVizodVideoMaker(1);
    if (root_.containerView) root_.containerView->setBackgroundColor(CustomColors::customColorBorders());
    services_.video->removeVideoMakerBackingView();

    root_.transitionOccurred = true;
    if (services_.camera->cameraScreenFlags().cameraColorMode == 1)
        services_.camera->setDisplayP3CaptureSticky();

    // During the change the controller takes the new size; after it, the rebuild.
    coordinator.animateAlongsideTransition([this, size] { screenSize_ = size; },
                                           whileAlive([this, size] { completeTransition(size); }));
}

void ContainerVC::completeTransition(ui::Size size) {
    const CameraScreenServices::Flags flags = services_.camera->cameraScreenFlags();
    if (!flags.vizodCameraUserInterfaceIsPresented) {
        // The home screen, with the player laid over it again when it was open.
        updateUI(UpdateUIMode::rebuild);
        PlayerServices& player = *services_.player;
        if (player.lockoutDueToDisplayVC() && root_.containerView2) {
            root_.containerView2->setContentSize(ui::Size(root_.inWidth, root_.inHeight));
            if (ui::ViewPtr pv = player.displayView()) {
                pv->setFrame(ui::Rect(0, 0, root_.outWidth, root_.outHeight));
                root_.containerView2->addSubview(pv);
            }
            player.playerViewDidChangeSize();
        }
        if (lifecycle_.currentViewIndex != ViewIndex::camera)
            configSwipeGestureRecognizers(lifecycle_.currentViewIndex);
        services_.menu->homeDidTransition();
    }
    services_.diagnostics->didTransitionToSize();

    // The delete mode ends.
    if (services_.home->lockoutDueToEditRows()) {
        services_.home->editDoneButtonAction(0);
        services_.home->configMainToolbar();
        configSwipeGestureRecognizers(ViewIndex::home);
    }
    if (!flags.vizodCameraUserInterfaceIsPresented) {
        reopenCameraSettingsDialog(flags);
        return;
    }
    // The camera screen, once the run being written is on disk; the dialog that
    // was open comes back over the new layout (whose steps run on the main queue).
    waitForRunWritesThen(kRunWritesMaxChecks, [this, size, flags] {
        relayoutCameraAfterTransition(size);
        postToMain([this, flags] { reopenCameraSettingsDialog(flags); });
    });
}

void ContainerVC::reopenCameraSettingsDialog(const CameraScreenServices::Flags& flags) {
    if (flags.cameraSettingsDialogIsActive)
        services_.camera->presentCameraSettingsDialogAC(0);
    else if (flags.scaledDownCameraSettingsDialogIsActive)
        services_.camera->presentScaledDownCameraSettingsAC();
    else if (flags.rawCameraSettingsDialogIsActive)
        services_.camera->presentRawCameraSettingsDialog();
}

void ContainerVC::waitForRunWritesThen(int checksLeft, std::function<void()> then) {
    CaptureRunState a = services_.capture->captureActivity();
    const bool writing = a.processCapturedPhotosIsActive && a.numWritten > 0 && a.numWritten < a.captureCntr;
    if (!writing || checksLeft <= 0) return then();
    transitionWaitTimer_.schedule(kRunWritesCheckInterval, [this, checksLeft, then = std::move(then)] {
        waitForRunWritesThen(checksLeft - 1, then);
    });
}

void ContainerVC::relayoutCameraAfterTransition(ui::Size size) {
    CameraScreenServices& camera = *services_.camera;
    camera.updateCameraToSizePostRotate(size);
    if (launch_.cameraFailSafeEn) {
        services_.capture->restartCameraFailSafeCountdown();
        postToMain([this] {
            ui::ViewPtr pv = services_.camera->configTopShotCountdownPV();
            if (pv && root_.containerView2) root_.containerView2->addSubview(pv);
        });
    }
    postToMain([this] {
        services_.camera->addImageStabilizationLabelToTheCameraUI();
        if (services_.camera->cameraScreenFlags().cameraIntMicEn)
            services_.camera->addAudioIndicatorsToCameraUI(1);
    });
    const CameraScreenServices::Flags flags = camera.cameraScreenFlags();
    if (static_cast<std::int32_t>(flags.cameraShutterAngle) >= 1 || flags.exposureModeIsCustom)
        postToMain([this] { services_.camera->makeShutterAngleChangesIfNecessary(); });
}

}  // namespace vd
