// The stall monitor's dot and dialog, the shutter delay with its torch
// indicator, the frame hook (the live preview), the microphone choice with its
// dialog and labels, the volume-button shutter's audio session, and the
// capture options of the in-app settings.
#include <algorithm>

#include "camera/screen/CameraScreen.h"
#include "common/Palette.h"
#include "platform/foundation/Strings.h"

namespace vd {

namespace ui = platform::ui;

// ---------------------------------------------------------------- stall monitor
// The engine's frame handler watches the frames; the screen shows its dot and
// the dialog of its stall event.

void CameraScreen::configAppleBugMonitorIndicatorView() {
    // An earlier dot is removed before the new one is stored, so repeated calls leave one dot on
    // the container.
    removeView(s_.appleBugMonIndicatorView);
    auto dot = std::make_shared<ui::View>(ui::Rect(0, 0, 10, 10));
    dot->setCenter({25, 25});
    // The radius is half the 10-point side, which turns the square view into a circle; clipping
    // makes the content follow it.
    dot->setCornerRadius(5);
    dot->setClipsToBounds(true);
    dot->setBorderWidth(1);
    dot->setBorderColor(CustomColors::customColorBorders());
    dot->setAccessibilityIdentifier("appleBugMonIndicatorView");
    s_.appleBugMonIndicatorView = dot;
    host_.containerView2()->addSubview(dot);
}

void CameraScreen::stopStallMonitor() {
    engine_.stopFrameStallMonitor();
}

// Builds the dialog for a stalled capture. The only way out that it offers is to leave the camera,
// through the action below.
void CameraScreen::presentTheAppleCameraFrameworkBugDialog() {
    host_.dismissWaitingForMvcMasterAC();
    auto ac = ui::AlertController::alertControllerWithTitle("", "");
    ac->addAction(ui::AlertAction::actionWithTitle(
        "Exit the Camera", ui::AlertActionStyle::Default, context_.wrap([this](ui::AlertAction&) {
            // The dialog is closed and its pointer dropped before cameraSwipeRight runs, so
            // leaving the camera starts with no stall dialog on record.
            if (s_.theAppleCameraFrameworkBugAC)
                s_.theAppleCameraFrameworkBugAC->dismissViewControllerAnimated(false);
            s_.theAppleCameraFrameworkBugAC.reset();
            cameraSwipeRight();
        })));
    ac->setAttributedTitle(
        ui::AttributedString("The Apple\nCamera Framework's\ncaptureOutput: delegate\nhas \"stalled out\" !",
                             ui::Font::withName("helveticaNeue-Bold", 18), ui::Color::blue()));
    // The inner format returns a temporary string that lives until the whole expression ends, so
    // its c_str() stays valid during the outer call. "%0d" has no width and prints the plain
    // number: 120 cycles give "120".
    const std::string message = platform::str::format(
        "%s%s%s", "\nLive Preview still works,\nbut Capture now doesn't !",
        "\n\nThis issue was Discovered\nwhile working on v8.28.",
        platform::str::format("\n\nCycles till Fault: %0d\n", engine_.runState().frameStallMonitorCycles).c_str());
    ac->setAttributedMessage(
        ui::AttributedString(message, ui::Font::withName("helveticaNeue-Bold", 16), ui::Color::black()));
    // Stored before it is presented, because the action finds the dialog through this pointer.
    s_.theAppleCameraFrameworkBugAC = ac;
    host_.presenter().presentViewController(ac, false);
    styleDialog(*ac);
}

// ---------------------------------------------------------------- frame hook

void CameraScreen::captureOutputHook(const FrameArrival& f) {
    // The frame pointer is tested before its buffer is read. An arrival that is not video, or that
    // has no image buffer, leaves the last stored picture in place, yet still reaches
    // slidersFrameHook.
    if (f.video && f.frame && f.frame->imageBuffer) latest_->put(f.frame->imageBuffer);
    slidersFrameHook(f);
    // The stall monitor and the volume-button shutter are the engine's frame
    // steps; the screen sees them through the published run state.
}

// Copies the two choices into separate flags that are written with store(). They do not follow
// s_.choices by themselves: call this after changing either choice, as configRemoteCameraShutter
// does.
void CameraScreen::syncFrameFlags() {
    remoteShutterEn_.store(s_.choices.remoteCameraShutterEn);
    singleTapShutterEn_.store(s_.choices.singleTapShutterEn);
}

// ---------------------------------------------------------------- shutter delay

void CameraScreen::readDelaySettings() {
    // Takes over only the series part of the stored choices; the other fields of s_.choices keep
    // their current values.
    s_.choices.series = readCaptureChoices(settings_).series;
}

// Puts the delay between the shots of a back-to-back series. True means that the next capture is
// now left to the timer armed here; false means that no delayed capture was scheduled.
bool CameraScreen::shutterDelayStep() {
    const CaptureRunState rs = engine_.runState();
    const int delay = s_.choices.series.cameraShutterCaptureDelay;
    // The delay applies only between runs, not before the first or after the last. With 5 runs
    // expected, counts 1 to 4 qualify, while 0 and 5 do not. A delay below 1 switches the step
    // off.
    const bool followOn = delay >= 1 && rs.numOfBackToBackCaptureRunsAct >= 1 &&
                          rs.numOfBackToBackCaptureRunsAct < rs.numOfBackToBackCaptureRunsExp;
    if (!followOn) return false;
    // Clears the pair of timers from the previous run before a new pair is armed, so two
    // countdowns cannot overlap.
    invalidateTorchOffAndShutterDelayTimers();
    if (!s_.choices.series.cameraDelayIndicatorEn || !engine_.hasTorch()) return false;
    engine_.setTorchModeOnWithLevel(0.1f);
    // The torch goes out a quarter of a second before the shot, so the indicator does not light
    // the picture. A delay of 3 turns it off at 2.75 s and captures at 3 s. As the delay is at
    // least 1 here, this interval is never below 0.75 s.
    cameraTorchOffTimer_.schedule(delay - 0.25, context_.wrap([this] { setCameraTorchOff(); }));
    cameraShutterCaptureDelayTimer_.schedule(double(delay),
                                             context_.wrap([this] { engine_.triggerDelayedCapture(); }));
    return true;
}

void CameraScreen::setCameraTorchOff() {
    engine_.setTorchModeOff();
}

void CameraScreen::invalidateTorchOffAndShutterDelayTimers() {
    // Must be read before the timers are invalidated, since afterwards the answer would be lost.
    const bool torchCountsDown = cameraTorchOffTimer_.isValid();
    cameraTorchOffTimer_.invalidate();
    cameraShutterCaptureDelayTimer_.invalidate();
    // A cancelled timer can no longer turn the torch off, so it is done here. If no countdown was
    // pending, the torch is left as it is.
    if (torchCountsDown) setCameraTorchOff();
}

// ---------------------------------------------------------------- microphone

void CameraScreen::requestMicrophoneUse(std::function<void(bool)> done) {
    // Callers may pass no callback, as audioCaptureIntMicSegmentAction does, so an empty one is
    // skipped.
    auto finish = [done](bool ok) {
        if (done) done(ok);
    };
    // Either the remembered grant or the host's present answer is enough. In that case the
    // callback runs before this method returns, so callers must not count on it coming later.
    if (s_.microphoneUseIsAuthorized || host_.microphoneUseIsAuthorized()) {
        s_.microphoneUseIsAuthorized = true;
        return finish(true);
    }
    // A denial already on record is reported at once, with no prompt and no timer.
    if (host_.microphoneUseIsDenied()) return finish(false);
    // The timer and the permission answer share this flag, and whichever comes first sets it, so
    // the callback runs at most once. It is held by a shared pointer because both closures outlive
    // this call.
    auto answered = std::make_shared<bool>(false);
    // Asked without blocking: the answer, or the 45 s limit, ends the request.
    microphoneRequestTimer_.schedule(45.0, [answered, finish] {
        // The permission answer came first and has already reported the result.
        if (*answered) return;
        *answered = true;
        finish(false);
    });
    host_.requestAccessForMicrophone(context_.wrap([this, answered, finish](bool granted) {
        // A grant that arrives after the limit, say at 50 s, is ignored: the caller was told false
        // at 45 s. The next request asks the host again and can then succeed.
        if (*answered) return;
        *answered = true;
        // Stops the time limit, which has nothing left to end once the answer is in.
        microphoneRequestTimer_.invalidate();
        if (granted) s_.microphoneUseIsAuthorized = true;
        finish(granted);
    }));
}

void CameraScreen::presentAudioCaptureAC() {
    const MicrophoneFacts facts = host_.microphoneFacts();
    // These three flags are filled before the dialog is shown because
    // configAudioCaptureIntMicSegment uses them to decide which segments can be chosen.
    s_.intFrontMicEn = facts.hasFront;
    s_.intBackMicEn = facts.hasBack;
    s_.intBottomMicEn = facts.hasBottom;
    auto ac = ui::AlertController::alertControllerWithTitle("", "");
    s_.audioCaptureAC = ac;
    ac->addAction(ui::AlertAction::actionWithTitle(
        "Dismiss", ui::AlertActionStyle::Default, context_.wrap([this](ui::AlertAction&) {
            s_.audioCaptureAC->dismissViewControllerAnimated(false);
            if (host_.deleteAllJpegHeicPhotos()) {
                host_.checkForDeleteAllSettingsChangeFromTheAppDelegate();
            } else {
                host_.configMainToolbar();
            }
        })));
    ac->setMaximumHeight(215 + s_.dialogVertAdjust);
    ac->setAttributedTitle(ui::AttributedString("\nAudio Capture\n(Ext overrides Int)",
                                                ui::Font::withName("helveticaNeue-Bold", 18),
                                                ui::Color::blue()));
    // Eleven line breaks serve as the message: they hold open blank space in the alert, over which
    // the segment, the switch and their labels are placed.
    ac->setAttributedMessage(ui::AttributedString(
        std::string(11, '\n'), ui::Font::withName("helveticaNeue-Bold", 16), ui::Color::black()));
    // The controls are added in the completion, when the alert's view is on screen and has a width
    // to measure.
    host_.presenter().presentViewController(ac, false, context_.wrap([this] {
        // The dialog may be gone from the state by the time the completion runs.
        if (!s_.audioCaptureAC) return;
        auto panel = s_.audioCaptureAC->view();
        // Must be set before the two config calls below, which take their layout width from this
        // subview.
        s_.audioCaptureDialogFirstSubview = panel->subviews().at(0);
        // The config methods only build the controls and store them; attaching them to the panel
        // is done here.
        configAudioCaptureIntMicSegment();
        panel->addSubview(s_.audioCaptureIntMicSegLabel);
        panel->addSubview(s_.audioCaptureIntMicSeg);
        configCameraExtMicSwitch();
        panel->addSubview(s_.cameraExtMicSwitch);
        panel->addSubview(s_.cameraExtMicSwitchLabel);
    }));
    styleDialog(*ac);
}

void CameraScreen::configAudioCaptureIntMicSegment() {
    removeView(s_.audioCaptureIntMicSeg);
    removeView(s_.audioCaptureIntMicSegLabel);
    // Falls back to a width of 270 when no dialog subview has been recorded.
    const double W =
        s_.audioCaptureDialogFirstSubview ? s_.audioCaptureDialogFirstSubview->bounds().width() : 270;
    auto seg =
        std::make_shared<ui::SegmentedControl>(std::vector<std::string>{"OFF", "Front", "Back", "Bottom"});
    styleSegment(*seg, 4, W);
    seg->setCenter({W / 2, 150});
    seg->setTransform(ui::AffineTransform::makeScale(1, 1.33));
    // Segments 1 to 3 are open only for microphones the device reports. "OFF", segment 0, is not
    // restricted.
    seg->setEnabled(s_.intFrontMicEn, 1);
    seg->setEnabled(s_.intBackMicEn, 2);
    seg->setEnabled(s_.intBottomMicEn, 3);
    const int stored = std::int32_t(settings_.get(settings::kAudioCaptureIntMicSegMode));
    s_.choices.audioCaptureIntMicSegMode = stored;
    // A stored value outside 0 to 3 shows no selection, although the raw value stays in
    // s_.choices. A stored 7, for example, gives -1 here, and configMic treats it like "OFF".
    seg->setSelectedSegmentIndex(stored >= 0 && stored <= 3 ? stored : -1);
    seg->addTarget(
        this, "audioCaptureIntMicSegmentAction:", [this](ui::Control&) { audioCaptureIntMicSegmentAction(); },
        ui::ValueChanged);
    seg->setAccessibilityIdentifier("audioCaptureIntMicSeg");
    auto label = std::make_shared<ui::Label>(ui::Rect(0, 0, 150, 30));
    label->setCenter({W / 2, 100});
    label->setText("Internal Mic");
    label->setFont(ui::Font::withName("helveticaNeue-Bold", 16));
    label->setTextAlignment(ui::TextAlignment::Center);
    s_.audioCaptureIntMicSeg = seg;
    s_.audioCaptureIntMicSegLabel = label;
}

void CameraScreen::audioCaptureIntMicSegmentAction() {
    // The permission is read afresh from the host, so a remembered value that no longer holds does
    // not suppress the request below.
    s_.microphoneUseIsAuthorized = host_.microphoneUseIsAuthorized();
    const int i = s_.audioCaptureIntMicSeg->selectedSegmentIndex();
    // With no segment selected the index is -1, and neither the choice nor the stored setting
    // changes.
    if (i >= 0 && i < 4) {
        s_.choices.audioCaptureIntMicSegMode = i;
        Settings d = settings_;
        d.set(settings::kAudioCaptureIntMicSegMode, i);
        d.synchronize();
    }
    // The choice is saved before permission is asked for, so it survives a refusal. configMic
    // checks the permission itself before it sets anything up.
    if (!s_.microphoneUseIsAuthorized) requestMicrophoneUse();
}

void CameraScreen::configCameraExtMicSwitch() {
    removeView(s_.cameraExtMicSwitch);
    removeView(s_.cameraExtMicSwitchLabel);
    const double W =
        s_.audioCaptureDialogFirstSubview ? s_.audioCaptureDialogFirstSubview->bounds().width() : 270;
    auto sw = std::make_shared<ui::Switch>(ui::Rect(0, 0, 51, 31));
    // Positions are fractions of the dialog width. At 270 the switch is centred at about 199 and
    // its label at about 105, on the same row.
    sw->setCenter({0.7375 * W, 215});
    sw->setBackgroundColor(CustomColors::customColorDarkModeLight());
    sw->setTintColor(CustomColors::customColorBorders());
    sw->setThumbTintColor(ui::Color::white());
    sw->setOnTintColor(ui::Color::green());
    sw->setBorderColor(CustomColors::customColorBorders());
    sw->setBorderWidth(1);
    // Half the 31-point height, which gives the background and border the round ends of the
    // switch.
    sw->setCornerRadius(15.5);
    sw->setClipsToBounds(true);
    sw->setAccessibilityIdentifier("cameraExtMicSwitch");
    // The external microphone is used only while the stored setting read at launch holds:
    // building the switch and every move of it turn it off.
    s_.choices.cameraExtMicEn = false;
    sw->setOn(false);
    sw->addTarget(
        this, "cameraExtMicSwitchAction:", [this](ui::Control&) { cameraExtMicSwitchAction(); },
        ui::ValueChanged);
    auto label = std::make_shared<ui::Label>(ui::Rect(0, 0, 150, 30));
    label->setCenter({0.3875 * W, 215});
    label->setText("External Mic");
    label->setFont(ui::Font::withName("helveticaNeue-Bold", 16));
    label->setTextAlignment(ui::TextAlignment::Center);
    s_.cameraExtMicSwitch = sw;
    s_.cameraExtMicSwitchLabel = label;
}

void CameraScreen::cameraExtMicSwitchAction() {
    s_.choices.cameraExtMicEn = false;
    // Puts the control back to off, so that it shows the same state as the choice just cleared.
    if (s_.cameraExtMicSwitch) s_.cameraExtMicSwitch->setOn(false);
}

// Tries the external microphone first, then the internal one that fits the active camera, and
// records in the choices which of them could be set up. Without permission it configures nothing
// and adds no labels.
void CameraScreen::configMic() {
    auto& st = s_.choices;
    if (!host_.microphoneUseIsAuthorized()) {
        s_.microphoneUseIsAuthorized = false;
        return;
    }
    s_.microphoneUseIsAuthorized = true;
    bool ext = false;
    if (st.cameraExtMicEn) {
        ext = host_.configForAudioCapture(3);
        // Clearing the flag after a failure lets the internal choice be tried in this same call,
        // and keeps the label from reading "Ext Mic".
        if (!ext) st.cameraExtMicEn = false;
    }
    if (!ext) {
        const int m = st.audioCaptureIntMicSegMode;
        const int cam = st.wideTeleNoneFrontCameraMode;
        // Stays at -1 when microphone and camera do not go together. Camera modes 0 and 1 accept
        // the back microphone (2, giving 1) or the bottom one (3, giving 2); camera mode 3 accepts
        // the front one (1, giving 0).
        int audioMode = -1;
        if ((cam == 0 || cam == 1) && m == 2) audioMode = 1;
        if ((cam == 0 || cam == 1) && m == 3) audioMode = 2;
        if (cam == 3 && m == 1) audioMode = 0;
        if (m >= 1 && m <= 3) {
            // The range test comes first, so the host is never called with -1. Camera mode 0 with
            // the front microphone, for example, ends with the internal microphone marked as not
            // in use.
            st.cameraIntMicEn = audioMode >= 0 && host_.configForAudioCapture(audioMode);
        } else {
            // "OFF" records nothing, so nothing may claim an internal microphone.
            st.cameraIntMicEn = false;
        }
    }
    // Labels appear only if a microphone is marked as in use after the attempts above.
    if (st.cameraExtMicEn || st.cameraIntMicEn) addAudioIndicatorsToCameraUI(false);
}

void CameraScreen::addAudioIndicatorsToCameraUI(bool unused) {
    (void)unused;
    const MicrophoneFacts facts = host_.microphoneFacts();
    // The old labels go first, as the text and positions may have changed since the last call and
    // the new ones would be drawn over them.
    removeView(s_.audioCaptureInputDataSourceLabel);
    removeView(s_.audioCaptureSampleRateLabel);
    removeView(s_.audioCapturePolarPatternLabel);
    const double W = s_.outWidth, H = s_.outHeight;
    const bool scale3 = host_.deviceModelTable().screenScale == 3.0;
    auto make = [](std::string text, ui::Point center) {
        auto l = std::make_shared<ui::Label>(ui::Rect(0, 0, 150, 30));
        l->setText(std::move(text));
        l->setTextColor(ui::Color::yellow());
        l->setFont(ui::Font::withName("helveticaNeue-Bold", 15));
        l->setTextAlignment(ui::TextAlignment::Center);
        l->setCenter(center);
        return l;
    };
    ui::Point a, b, c;
    if (portrait()) {
        // In portrait the three lines stack downwards from the top, 30 points apart on 3x screens
        // and 45 apart on others.
        a = {W / 4, scale3 ? 60.0 : 90.0}, b = {W / 4, scale3 ? 90.0 : 135.0},
        c = {W / 4, scale3 ? 120.0 : 180.0};
    } else {
        // In landscape the same spacing is centred on half the height. With a height of 400 on a
        // 3x screen, the lines sit at 170, 200 and 230.
        const double d = scale3 ? 30 : 45;
        a = {W / 8, H / 2 - d}, b = {W / 8, H / 2}, c = {W / 8, H / 2 + d};
    }
    s_.audioCaptureInputDataSourceLabel = make(
        s_.choices.cameraExtMicEn ? std::string("Ext Mic")
                                   : platform::str::format("Int %s Mic", facts.currentDataSource.c_str()),
        a);
    // Prints the rate without decimals: 48000.0 becomes "48000 Hz".
    s_.audioCaptureSampleRateLabel = make(platform::str::format("%0.0f Hz", facts.sampleRate), b);
    // With no current data source there is no pattern to name, so the label is still created but
    // left empty.
    s_.audioCapturePolarPatternLabel =
        make(facts.currentDataSource.empty() ? std::string() : facts.polarPattern, c);
    s_.audioCaptureInputDataSourceLabel->setAccessibilityIdentifier("audioCaptureInputDataSourceLabel");
    auto c2 = host_.containerView2();
    c2->addSubview(s_.audioCaptureInputDataSourceLabel);
    c2->addSubview(s_.audioCaptureSampleRateLabel);
    c2->addSubview(s_.audioCapturePolarPatternLabel);
    // Comes last because it has to work with the positions of the labels just added.
    keepStabilizationLabelClearOfAudioLabels();
}

void CameraScreen::restartTheAudioSessionFromTheAppDelegate() {
    // Only modes 0 to 2 are activated again; with any other value the session is left alone.
    if (s_.audioSessionCategoryMode >= 0 && s_.audioSessionCategoryMode <= 2)
        host_.activateAudioSession(s_.audioSessionCategoryMode);
    // A change made while in the background is no press.
    engine_.resetVolumeShutter(host_.outputVolume(), false);
}

// ---------------------------------------------------------------- volume shutter

void CameraScreen::configRemoteCameraShutter() {
    // The session is activated before the output volume is read, so the level passed to the engine
    // is the one in force with this session.
    host_.activateAudioSession(1);
    // Remembered so that restartTheAudioSessionFromTheAppDelegate can bring back the same mode.
    s_.audioSessionCategoryMode = 1;
    engine_.resetVolumeShutter(host_.outputVolume(), true);
    s_.choices.remoteCameraShutterEn = true;
    // Needed after the choice changes, since the separate flag would otherwise keep its old value.
    syncFrameFlags();
}

// Builds and stores the countdown bar without adding it to a view. Its width is nine tenths of the
// available width, capped at 362: a width of 375 gives 337.5, while 430 would give 387 and is cut
// to 362.
void CameraScreen::configTopShotCountdownPV() {
    removeView(s_.topShotCountdownPV);
    const auto& t = host_.deviceModelTable();
    // The platform's progress bar height, whatever height the frame asks for.
    auto pv = std::make_shared<ui::ProgressView>(ui::Rect(0, 0, std::min(s_.inWidth * 0.9, 362.0), 4));
    double y = 0;
    // The narrower case has to be tested first, because such a device also satisfies the plain 3x
    // test below and would get the smaller offset.
    if (t.screenScale == 3.0 && t.iPhoneX) {
        y = portrait() ? 150 : 45;
    } else if (t.screenScale == 3.0) {
        y = portrait() ? 50 : 15;
    } else {
        y = portrait() ? 100 : 30;
    }
    pv->setCenter({s_.inWidth / 2, y});
    pv->setTrackTintColor(ui::Color::white());
    pv->setProgressTintColor(CustomColors::customColorAppIcon());
    pv->setAccessibilityIdentifier("topShotCountdownPV");
    s_.topShotCountdownPV = pv;
}

// ---------------------------------------------------------------- capture options

void CameraScreen::configFireworksModeSwitch() {
    // The same state fields are used each time the settings dialog is built, so the previous
    // switch and label are removed before new ones replace them.
    removeView(s_.fireworksModeSwitch);
    removeView(s_.fireworksModeSwitchLabel);
    const double W =
        s_.inAppSettingsDialogFirstSubview ? s_.inAppSettingsDialogFirstSubview->bounds().width() : 270;
    auto sw = std::make_shared<ui::Switch>(ui::Rect(0, 0, 51, 31));
    sw->setCenter({W * 0.75, 300});
    sw->setBackgroundColor(CustomColors::customColorDarkModeLight());
    sw->setTintColor(CustomColors::customColorBorders());
    sw->setThumbTintColor(ui::Color::white());
    sw->setOnTintColor(ui::Color::green());
    sw->setBorderColor(CustomColors::customColorBorders());
    sw->setBorderWidth(1);
    sw->setCornerRadius(15.5);
    sw->setClipsToBounds(true);
    sw->setAccessibilityIdentifier("fireworksModeSwitch");
    // The stored setting is loaded into the choices and then shown, so the switch and the capture
    // option start out equal.
    s_.choices.fireworksModeEn = settings_.get(settings::kFireworksModeEn);
    sw->setOn(s_.choices.fireworksModeEn);
    sw->addTarget(
        this, "fireworksModeSwitchAction:", [this](ui::Control&) { fireworksModeSwitchAction(); },
        ui::ValueChanged);
    auto label = std::make_shared<ui::Label>(ui::Rect(0, 0, 150, 60));
    // Zero lifts the limit on lines, which the two-line text needs.
    label->setNumberOfLines(0);
    label->setText("Fast Back2Back\nCapture");
    label->setFont(ui::Font::withName("helveticaNeue-Bold", 16));
    label->setTextAlignment(ui::TextAlignment::Center);
    label->setCenter({W * 0.375, 300});
    s_.fireworksModeSwitch = sw;
    s_.fireworksModeSwitchLabel = label;
}

void CameraScreen::fireworksModeSwitchAction() {
    // The choice takes effect in memory first and is then written to the settings, from where
    // configFireworksModeSwitch reads it the next time.
    s_.choices.fireworksModeEn = s_.fireworksModeSwitch->isOn();
    Settings d = settings_;
    d.set(settings::kFireworksModeEn, s_.choices.fireworksModeEn);
    d.synchronize();
}

void CameraScreen::configSrgbP3d65HlgApplelogSegment() {
    removeView(s_.srgbP3d65HlgApplelogSeg);
    removeView(s_.k10Bit4kCaptureXferFunctionLabel);
    const double W =
        s_.inAppSettingsDialogFirstSubview ? s_.inAppSettingsDialogFirstSubview->bounds().width() : 270;
    auto seg =
        std::make_shared<ui::SegmentedControl>(std::vector<std::string>{"sRGB", "P3 D65", "HLG", "ALog"});
    styleSegment(*seg, 4, W);
    seg->setZPosition(100);
    // "P3 D65" cannot be picked by hand. This does not stop a stored value of 1 from being shown
    // as the selection below.
    seg->setEnabled(false, 1);
    seg->setCenter({W * 0.5, 440});
    seg->setTransform(ui::AffineTransform::makeScale(1.0, 1.33));
    // Loaded only here: until the in-app settings have been opened the mode is sRGB.
    const int stored = std::int32_t(settings_.get(settings::kSrgbP3d65HlgApplelogSegMode));
    // The raw stored value is kept even when it is out of range; only the selection shown is
    // limited to 0 to 3.
    s_.choices.srgbP3d65HlgApplelogSegMode = stored;
    seg->setSelectedSegmentIndex(stored >= 0 && stored <= 3 ? stored : -1);
    seg->addTarget(
        this,
        "srgbP3d65HlgApplelogSegmentAction:", [this](ui::Control&) { srgbP3d65HlgApplelogSegmentAction(); },
        ui::ValueChanged);
    seg->setAccessibilityIdentifier("srgbP3d65HlgApplelogSeg");
    auto label = std::make_shared<ui::Label>(ui::Rect(0, 0, 150, 30));
    label->setText("10-bit 422 4K Capture");
    label->setFont(ui::Font::withName("helveticaNeue-Bold", 13));
    label->setTextAlignment(ui::TextAlignment::Center);
    // Sizing comes before centring, because it changes the label's bounds from the 150 by 30 given
    // above.
    label->sizeToFit();
    label->setCenter({W * 0.5, 400});
    s_.srgbP3d65HlgApplelogSeg = seg;
    s_.k10Bit4kCaptureXferFunctionLabel = label;
}

void CameraScreen::srgbP3d65HlgApplelogSegmentAction() {
    const int i = s_.srgbP3d65HlgApplelogSeg->selectedSegmentIndex();
    // An index of -1 leaves the mode unchanged, and the writes below then store the existing value
    // again.
    if (i >= 0 && i <= 3) s_.choices.srgbP3d65HlgApplelogSegMode = i;
    Settings d = settings_;
    d.set(settings::kSrgbP3d65HlgApplelogSegMode, s_.choices.srgbP3d65HlgApplelogSegMode);
    d.synchronize();
}

// Building this control also changes the capture choices: it selects RAW, turns HEIC off and may
// clear the 2x mode. Where the format should only be displayed, use configPhotoFormatInUseSegment,
// which alters no choice.
void CameraScreen::configJpegHeicRawProRawSegment() {
    removeView(s_.jpegHeicRawProRawSeg);
    auto& st = s_.choices;
    const double W =
        s_.inAppSettingsDialogFirstSubview ? s_.inAppSettingsDialogFirstSubview->bounds().width() : 270;
    // From now on every camera start of this run of the application uses RAW DNG capture.
    st.portRawMultiExpSegMode = 2;
    auto seg =
        std::make_shared<ui::SegmentedControl>(std::vector<std::string>{"JPEG", "HEIC", "RAW", "ProRAW"});
    styleSegment(*seg, 4, W);
    seg->setZPosition(100);
    for (int i = 0; i < 4; ++i) seg->setEnabled(false, i);
    // Opens "RAW" again after the loop has closed all four segments, and only on the device models
    // named by this test. The selection below is set in code and does not depend on it.
    seg->setEnabled(host_.deviceModelTable().anyProModelOfThe12To16Families(), 2);
    st.userEnablesHeicPhotoCapture = false;
    st.jpegHeicRawProRawSegMode = 2;
    seg->setSelectedSegmentIndex(2);
    // RAW capture runs without the back wide camera's 2x mode.
    if (st.wideTeleNoneFrontCameraMode == 0 && st.backWide2xModeEn) st.backWide2xModeEn = false;
    seg->setCenter({W * 0.5, 100});
    seg->setTransform(ui::AffineTransform::makeScale(1.0, 1.33));
    seg->addTarget(
        this, "jpegHeicRawProRawSegmentAction:", [this](ui::Control&) { jpegHeicRawProRawSegmentAction(); },
        ui::ValueChanged);
    seg->setAccessibilityIdentifier("jpegHeicRawProRawSeg");
    s_.jpegHeicRawProRawSeg = seg;
}

// Shows the format in use and reads the choices through a const reference. It shares its state
// field with configJpegHeicRawProRawSegment, so whichever runs later replaces the other's control.
void CameraScreen::configPhotoFormatInUseSegment() {
    removeView(s_.jpegHeicRawProRawSeg);
    const auto& st = s_.choices;
    const double W =
        s_.inAppSettingsDialogFirstSubview ? s_.inAppSettingsDialogFirstSubview->bounds().width() : 270;
    auto seg =
        std::make_shared<ui::SegmentedControl>(std::vector<std::string>{"JPEG", "HEIC", "RAW", "ProRAW"});
    styleSegment(*seg, 4, W);
    seg->setZPosition(100);
    // The format is chosen on the way into the camera; here it is only shown.
    for (int i = 0; i < 4; ++i) seg->setEnabled(false, i);
    // Both modes must be 2 for RAW to count as in use; either one alone is not enough.
    const bool raw = st.portRawMultiExpSegMode == 2 && st.jpegHeicRawProRawSegMode == 2;
    // RAW takes precedence over the HEIC choice, and JPEG is what remains. "ProRAW" is never
    // selected here.
    seg->setSelectedSegmentIndex(raw ? 2 : st.userEnablesHeicPhotoCapture ? 1 : 0);
    seg->setCenter({W * 0.5, 100});
    seg->setTransform(ui::AffineTransform::makeScale(1.0, 1.33));
    seg->setAccessibilityIdentifier("jpegHeicRawProRawSeg");
    s_.jpegHeicRawProRawSeg = seg;
}

void CameraScreen::jpegHeicRawProRawSegmentAction() {
    // Only "RAW" can be enabled, and it is already selected.
    const int i = s_.jpegHeicRawProRawSeg->selectedSegmentIndex();
    if (i == 2) s_.choices.jpegHeicRawProRawSegMode = 2;
}

void CameraScreen::configRgb2Rgb3Segment() {
    removeView(s_.rgb2Rgb3Seg);
    const double W =
        s_.inAppSettingsDialogFirstSubview ? s_.inAppSettingsDialogFirstSubview->bounds().width() : 270;
    auto seg = std::make_shared<ui::SegmentedControl>(std::vector<std::string>{"RGB2", "RGB3", "ALog RAW"});
    styleSegment(*seg, 3, W);
    seg->setZPosition(100);
    // The lossless store writes RGB3x files only: the other kinds are read and managed, never written.
    seg->setEnabled(false, 0);
    seg->setEnabled(false, 1);
    // The stored value sets only what is shown. The choice in s_.choices is changed by
    // rgb2Rgb3SegmentAction, when the user moves the segment.
    const int stored = std::int32_t(settings_.get(settings::kRgb2Rgb3SegMode));
    seg->setSelectedSegmentIndex(stored >= 0 && stored <= 2 ? stored : -1);
    seg->setCenter({W * 0.5, 400});
    seg->setTransform(ui::AffineTransform::makeScale(1.0, 1.33));
    seg->addTarget(
        this, "rgb2Rgb3SegmentAction:", [this](ui::Control&) { rgb2Rgb3SegmentAction(); }, ui::ValueChanged);
    seg->setAccessibilityIdentifier("rgb2Rgb3Seg");
    s_.rgb2Rgb3Seg = seg;
}

void CameraScreen::rgb2Rgb3SegmentAction() {
    const int i = s_.rgb2Rgb3Seg->selectedSegmentIndex();
    // Leaving early keeps an empty selection, -1, out of both the choices and the stored settings.
    if (i < 0 || i > 2) return;
    s_.choices.rgb2Rgb3AvifSegMode = i;
    Settings d = settings_;
    d.set(settings::kRgb2Rgb3SegMode, i);
    d.synchronize();
}

}  // namespace vd
