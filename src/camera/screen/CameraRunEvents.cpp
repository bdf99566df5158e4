// The camera screen's reactions to the engine's coarse events (on the main
// thread, in order): the controls laid out as the camera opens, gets ready,
// arms, writes, re-arms and is left, and the alerts after a run (photos not
// written, the run stopped) and when the camera did not start.
#include <algorithm>

#include "camera/screen/CameraScreen.h"
#include "camera/screen/RunPresentation.h"
#include "camera/screen/RunStateWording.h"
#include "camera/sliders/CameraSliders.h"
#include "platform/foundation/Strings.h"

namespace vd {

namespace ui = platform::ui;

// The "N of M photos" form needs a positive total that is not below the loss. With 3 lost of 20
// the text reads "3 of 20 photos of the run could not be written", while a loss of 1 with a total
// of 0 falls back to "1 photo". The total is dropped rather than shown when it makes no sense.
std::string CameraScreen::runWriteFailureMessage(std::int32_t notWritten, std::int32_t ofRun, WriteFailure why) {
    const char* reason = writeFailureReason(why);
    const std::string count = ofRun >= notWritten && ofRun > 0
                                  ? platform::str::format("%d of %d photos", notWritten, ofRun)
                                  : platform::str::format(notWritten == 1 ? "%d photo" : "%d photos", notWritten);
    // The reason is tested by its first character, so writeFailureReason must return a non-null
    // string. An empty one leaves out the colon too, and the sentence still ends in its full stop.
    return platform::str::format("%s of the run could not be written%s%s.", count.c_str(), *reason ? ": " : "",
                                 reason);
}

// Returns at once when no photo was lost, so the failure and end-of-run handlers can call it
// without testing first.
void CameraScreen::presentRunWriteFailureAC(const CaptureRunState& rs) {
    if (rs.photosNotWritten <= 0) return;
    // runLength_ is the highest photo number captured since arming, and the photos accounted for
    // may exceed it, so the larger wins. With runLength_ 10, 7 on disk and 2 not written, max(10,
    // 9) gives "2 of 10 photos"; with runLength_ 5 the same counts give "2 of 9 photos".
    const std::int32_t ofRun = std::max(runLength_, rs.photosOnDisk + rs.photosNotWritten);
    const std::string message = runWriteFailureMessage(rs.photosNotWritten, ofRun, rs.writeFailure);
    presentRunAlertAC("Photos Not Written", message);
}

// Zero or a negative count gets its own sentence, so the user never reads "0 photos were kept"; 1
// takes the singular wording.
std::string CameraScreen::runAbortedMessage(std::int32_t kept) {
    if (kept <= 0) return "The run was stopped before any photo was written.";
    return platform::str::format(kept == 1 ? "The run was stopped: %d photo was kept."
                                           : "The run was stopped: %d photos were kept.",
                                 kept);
}

void CameraScreen::presentRunAbortedAC(const CaptureRunState& rs) {
    presentRunAlertAC("Run Stopped", runAbortedMessage(rs.photosOnDisk));
}

// The one alert after a run (its outcome), with "OK"; a newer one replaces it.
void CameraScreen::presentRunAlertAC(const std::string& title, const std::string& message) {
    // The earlier alert has to be dismissed before the field is overwritten below, because the
    // field is what this class uses to reach it.
    if (s_.runWriteFailureAC) s_.runWriteFailureAC->dismissViewControllerAnimated(false);
    auto ac = ui::AlertController::alertControllerWithTitle(title, message);
    ac->addAction(ui::AlertAction::actionWithTitle("OK", ui::AlertActionStyle::Default,
                                                   context_.wrap([this](ui::AlertAction&) {
                                                       // The handler looks at the field when the button is
                                                       // tapped instead of holding the alert itself. Arming
                                                       // a new run may have cleared the field by then,
                                                       // hence the null test.
                                                       if (s_.runWriteFailureAC)
                                                           s_.runWriteFailureAC->dismissViewControllerAnimated(false);
                                                       s_.runWriteFailureAC.reset();
                                                   })));
    // Stored before it is presented, so that the OK handler and clearTheWayForArmedRun can find
    // the alert as soon as it is up.
    s_.runWriteFailureAC = ac;
    host_.presenter().presentViewController(ac, false);
}

void CameraScreen::captureEvent(const CaptureEvent& e) {
    // One snapshot of the run state serves the whole event, so the layout steps and the alerts it
    // leads to work from the same counts and flags.
    const CaptureRunState rs = engine_.runState();
    switch (e.kind) {
        case CaptureEventKind::cameraStarting:
            configCameraBackingImageView(false);
            if (rs.remoteCameraShutterEn) configRemoteCameraShutter();
            break;
        case CaptureEventKind::cameraOpened:
            layOutOpenedCamera(rs);
            break;
        case CaptureEventKind::cameraReady:
            offerReadyCamera(rs);
            break;
        case CaptureEventKind::runArmed:
            clearTheWayForArmedRun(rs);
            break;
        case CaptureEventKind::runWriting:
            // In single-tap mode the abort button was already put up when the run was armed;
            // otherwise it appears here, once writing begins.
            if (!rs.singleTapShutterEn) configVizodCameraAbortButton();
            break;
        case CaptureEventKind::photoCaptured:
            // Taking the maximum keeps the run length from shrinking if a photo number repeats or
            // comes out of order: after 5, a 4 leaves it at 5.
            runLength_ = std::max(runLength_, e.photoNumber);
            break;
        case CaptureEventKind::runWritten:
            endWrittenRun(rs);
            break;
        case CaptureEventKind::failure:
            // The indicators are brought up to date before the alert. A failure that lost no
            // photos updates them and shows no alert.
            presentRunState(rs);
            presentRunWriteFailureAC(rs);
            break;
        case CaptureEventKind::cameraRearmed:
            rearmRunControls(rs);
            break;
        case CaptureEventKind::cameraLeft:
            takeOffLeftCamera();
            break;
        case CaptureEventKind::stall:
            presentTheAppleCameraFrameworkBugDialog();
            break;
        case CaptureEventKind::cameraNotStarted:
            presentCameraNotStartedAC(cameraNotStartedText(rs.cameraNotStartedReason));
            break;
        // These kinds need no layout change. Counts and progress reach the screen through the
        // display-link refresh, which reads the engine's run state itself.
        case CaptureEventKind::progress:
        case CaptureEventKind::photoWritten:
        case CaptureEventKind::photoFailed:
        case CaptureEventKind::movieShutter:
            break;
    }
}

void CameraScreen::layOutOpenedCamera(const CaptureRunState& rs) {
    removeView(s_.vizodPhotosStatusView);
    if (rs.videoOutput) configMic();
    configCameraUserInterfaceControls(0);
    if (!rs.proResMatchEn) configPrimeThePumpIndicatorView();
    if (rs.frameStallMonitorEn) configAppleBugMonitorIndicatorView();
    // Comes last because applyRunPresentation skips indicators that do not exist yet; run earlier,
    // it would leave the ones made above without their state.
    presentRunState(rs);
}

void CameraScreen::offerReadyCamera(const CaptureRunState& rs) {
    // The movie mode has no warm-up: the camera is ready before its first preview frame.
    if (rs.proResMatchEn) {
        removeView(s_.cameraStartingLabel);
        s_.cameraStartingLabel.reset();
    }
    if (rs.startButtonOffered) {
        // The button is made if missing and attached if it has no superview, so a second ready
        // event neither rebuilds it nor adds it twice.
        if (!s_.vizodCameraStartButton) configVizodCameraStartButton();
        if (s_.vizodCameraStartButton && !s_.vizodCameraStartButton->superview()) addVizodCameraStartButton();
    }
    configCameraUiEnableButton();
    addImageStabilizationLabelToTheCameraUI();
    endOfWarmUpLayout();
    if (rs.startButtonOffered && !rs.remoteCameraShutterEn) sliders().cameraReady(rs.cameraShutterAngle);
}

void CameraScreen::clearTheWayForArmedRun(const CaptureRunState& rs) {
    // Without this reset a short run would be measured against a longer one before it: 2 photos
    // lost of 10 after a run of 50 would read "2 of 50 photos".
    runLength_ = 0;
    if (s_.runWriteFailureAC) {
        // An alert still open here belongs to the previous run, and its field is cleared so that
        // its OK handler finds nothing to dismiss.
        s_.runWriteFailureAC->dismissViewControllerAnimated(false);
        s_.runWriteFailureAC.reset();
    }
    // The ISO and exposure readouts stay through the run.
    if (!s_.writeOpsView || !s_.writeOpsView->superview()) configVizodCaptureProgressView();
    if (rs.singleTapShutterEn) {
        // In single-tap mode the start button gives way to the abort button already at arming. In
        // the other mode it is left alone here, and the abort button waits for the runWriting
        // event.
        removeView(s_.vizodCameraStartButton);
        s_.vizodCameraStartButtonIsPresented = false;
    }
    removeView(s_.cameraWysiwygButton);
    removeView(s_.cameraHomeButton);
    removeView(s_.primeThePumpIndicatorView);
    if (rs.singleTapShutterEn) configVizodCameraAbortButton();
    // Presented after the progress view has been set up, so that the new bars get their first
    // values at once.
    presentRunState(rs);
}

void CameraScreen::endWrittenRun(const CaptureRunState& rs) {
    // The bars at the run's end, then the end-of-writing update: a
    // back-to-back series goes on with its bars at 0, else they go.
    CaptureRunState last = rs;
    // The copy is shown as still writing, whatever phase the engine has reached, so the bars are
    // drawn in their end-of-writing state. The decisions below keep using the untouched rs.
    last.phase = RunPhase::writing;
    presentRunState(last);
    if (backToBackSeriesGoesOn(rs)) {
        for (const auto& pv : {s_.captureOpsPV, s_.cameraCaptureRegionPV, s_.postOpsPV, s_.writeOpsPV})
            if (pv) pv->setProgress(0);
    } else {
        // The container goes with its bars, and the next arming sees that it has no superview and
        // sets it up again.
        removeView(s_.writeOpsView);
    }
    // A stopped run gets one alert, with the number of photos kept. Presenting the write-failure
    // alert as well would replace it, since both share one field.
    if (rs.runAborted) {
        removeView(s_.vizodPhotosStatusView);
        presentRunAbortedAC(rs);
    } else {
        presentRunWriteFailureAC(rs);
    }
}

void CameraScreen::rearmRunControls(const CaptureRunState& rs) {
    removeView(s_.writeOpsView);
    removeView(s_.vizodPhotosStatusLabel);
    removeView(s_.vizodPhotosStatusView);
    if (rs.cameraIntMicEn) addAudioIndicatorsToCameraUI(false);
    removeView(s_.vizodCameraAbortButton);
    // Arming took this indicator off, so it has to be put back before the next run.
    configPrimeThePumpIndicatorView();
    configVizodCameraStartButton();
    if (rs.customWatermarkEn) configCustomWatermarkButton();
}

void CameraScreen::takeOffLeftCamera() {
    removeView(s_.cameraBackingIV);
    exitTheCamera();
    removeView(s_.capturePreviewLayer);
    // Arming takes off these same two buttons; removing them here covers a camera that is left
    // before a run was armed.
    removeView(s_.cameraWysiwygButton);
    removeView(s_.cameraHomeButton);
}

// The camera set-up stopped before the session ran: the reason, and "Dismiss" goes home.
void CameraScreen::presentCameraNotStartedAC(const std::string& reason) {
    if (s_.cameraNotStartedAC) s_.cameraNotStartedAC->dismissViewControllerAnimated(false);
    auto ac = ui::AlertController::alertControllerWithTitle("", "");
    // The plain title and message are left empty because the styled strings replace them; the
    // leading line break adds space above the text.
    ac->setAttributedTitle(ui::AttributedString("\nCamera Not Started", ui::Font::withName("helveticaNeue-Bold", 18),
                                                ui::Color::blue()));
    ac->setAttributedMessage(
        ui::AttributedString("\n" + reason, ui::Font::withName("helveticaNeue", 15), ui::Color::black()));
    ac->addAction(ui::AlertAction::actionWithTitle("Dismiss", ui::AlertActionStyle::Cancel,
                                                   context_.wrap([this](ui::AlertAction&) {
                                                       if (s_.cameraNotStartedAC)
                                                           s_.cameraNotStartedAC->dismissViewControllerAnimated(false);
                                                       s_.cameraNotStartedAC.reset();
                                                       // Leaves the camera after the alert has been
                                                       // dismissed and its field cleared, so no stale alert
                                                       // is held while the screen changes.
                                                       cameraSwipeRight();
                                                   })));
    s_.cameraNotStartedAC = ac;
    host_.presenter().presentViewController(ac, false);
}

}  // namespace vd
