// The way into the camera, the remembered camera choices and the camera
// settings dialogs (full and scaled-down) with their rows.
#include <cmath>

#include "camera/screen/CameraScreen.h"
#include "camera/sliders/CameraScreenSliders.h"
#include "common/Palette.h"
#include "platform/ui/Image.h"

namespace vd {

namespace ui = platform::ui;

namespace {
// The line breaks form an alert's message and so make the blank space its rows are laid on. n must
// not be negative, as the cast would turn it into a huge count.
std::string newlines(int n) {
    return std::string(std::size_t(n), '\n');
}
// The comma belongs to the match: "iPad16,3" fits, "iPad1,6" does not. These models are let
// through the front-camera checks of the way in and of the resolution row.
bool iPad16(const DeviceModelTable& t) {
    return t.firstSevenCharsOfThePlatformString == "iPad16,";
}
}  // namespace

CameraScreen::CameraScreen(CameraScreenHost& host, CameraEngineLink& engine, Settings settings)
    : host_(host),
      engine_(engine),
      settings_(settings),
      sliders_(std::make_unique<CameraScreenSliders>(*this, settings)) {
    // The series follow the settings menu's writes; a write on another thread is taken on the main thread.
    auto read = context_.wrap([this] { readDelaySettings(); });
    // The callback holds the wrapped read and not the screen, so a settings write that arrives
    // after the destructor has ended context_ changes nothing.
    seriesChanges_ = settings_.subscribe([read](const std::string& key) mutable {
        if (!isCaptureSeriesKey(key)) return;
        if (platform::dispatch::isMainThread())
            read();
        else
            platform::dispatch::mainAsync(read);
    });
}

CameraScreen::~CameraScreen() {
    // Ended first, so that closures posted to the main thread or handed to a dialog can no longer
    // reach the members taken down below.
    context_.end();
    // Nothing on the screen may call into a screen that is gone.
    exitTheCamera();
    cameraRequestTimer_.invalidate();
    microphoneRequestTimer_.invalidate();
    cameraTorchOffTimer_.invalidate();
    cameraShutterCaptureDelayTimer_.invalidate();
}

// The work is dropped if the screen goes away first. The screen is passed in as an argument, so
// callers need not capture it themselves.
void CameraScreen::postToMain(std::function<void(CameraScreen&)> f) {
    context_.post([this, f = std::move(f)] { f(*this); });
}

void CameraScreen::loadLaunchSettings() {
    s_.choices = readCaptureChoices(settings_);
    // rowCenter lays the rows out for the full dialog until presentScaledDownCameraSettingsAC sets
    // this flag.
    s_.deviceUsesTheScaledDownCameraSettingsAC = false;
    // The sticky flags are not read from the settings, so a remembered colour mode or telephoto
    // camera does not outlast the launch.
    s_.displayP3CaptureSticky = false;
    s_.telephotoSticky = false;
}

// ---------------------------------------------------------------- the way in

void CameraScreen::configVizodCameraButton() {
    // Takes away the button of an earlier call, so that repeated set-up does not stack buttons on
    // each other.
    if (s_.vizodCameraButton) s_.vizodCameraButton->removeFromSuperview();
    const auto& t = host_.deviceModelTable();
    auto b = ui::Button::buttonWithType(ui::ButtonType::System);
    // The corner radius is half the side, which makes the button a circle, and the symbol gets
    // half the side too: 33 in a 66-point button, 22 in a 44-point one.
    double side = t.iPhone6P ? 44 : 66;
    b->setFrame(ui::Rect(0, 0, side, side));
    b->addTarget(
        this, "vizodCameraButtonAction:", [this](ui::Control&) { vizodCameraButtonAction(); },
        ui::TouchUpInside);
    b->setBackgroundColor(CustomColors::customColorAppIcon());
    b->setImage(ui::Image::systemImage("camera", side * 0.5));
    b->setTintColor(ui::Color::white());
    b->setBorderWidth(1.0);
    b->setCornerRadius(side / 2);
    b->setMasksToBounds(true);
    b->setAccessibilityIdentifier("vizodCameraButton");
    s_.vizodCameraButton = b;
}

void CameraScreen::vizodCameraButtonAction() {
    // On a Mac the button opens the multi view before authorisation is looked at. mainSwipeLeft
    // asks for authorisation first on every device.
    if (host_.deviceModelTable().appleSiMacEn) {
        host_.configMultiViewControllerView(0);
        return;
    }
    if (!host_.cameraUseIsAuthorized()) return;
    host_.removeMainToolbar();
    takeTheWayIntoTheCamera();
}

void CameraScreen::mainSwipeLeft() {
    if (!host_.cameraUseIsAuthorized()) return;
    host_.removeMainToolbar();
    if (host_.deviceModelTable().appleSiMacEn) {
        host_.configMultiViewControllerView(0);
        return;
    }
    // Put off to a later turn of the main loop, so that the home swipes are removed after the
    // action of the swipe that led here has returned.
    postToMain([](CameraScreen& self) {
        self.host_.removeHomeSwipes();
        if (self.host_.lockoutDueToDisplayVC()) return;
        self.takeTheWayIntoTheCamera();
    });
}

void CameraScreen::triggerCameraAtStartup(std::int32_t startupCamera, std::int32_t backResolution) {
    if (!host_.cameraUseIsAuthorized()) return;
    const auto& t = host_.deviceModelTable();
    const auto& f = host_.cameraCapabilityFlags();
    auto& st = s_.choices;
    host_.removeMainToolbar();
    host_.removeHomeSwipes();
    // Done first, so that the camera, resolution and photo limit chosen below win over whatever is
    // taken from the in-app settings.
    alignCameraSettingsWithInAppSettings();
    // Cleared together because at most one of the three may be on; the branches below set the one
    // that fits the camera.
    st.backWide2xModeEn = st.iPhone7PlusTelephotoEn = st.iPhoneXTrueDepthCameraEn = false;
    if (startupCamera == 5) {
        st.wideTeleNoneFrontCameraMode = 3;
        st.iPhoneXTrueDepthCameraEn = true;
        // Mode 2 is 12 Mpx and 0 is 8 Mpx, as in the resolution row. The resolution argument is
        // for the back camera and is not used here.
        st.k7PlusVizodMode = f.k12Mpx30IsSupportedOnTheFrontCam ? 2 : 0;
    } else {
        // Telephoto is taken only where the device has that camera; other values of startupCamera
        // end up at the wide one.
        st.wideTeleNoneFrontCameraMode = startupCamera == 1 && t.backTeleCam ? 1 : 0;
        st.iPhone7PlusTelephotoEn = st.wideTeleNoneFrontCameraMode == 1;
        std::int32_t r = backResolution;
        // An unsupported choice drops straight to 8 Mpx: 2 without 12 Mpx support becomes 0, not
        // 1. A value out of range, such as 7, becomes 0 as well.
        if (r == 2 && !f.k12Mpx30IsSupportedOnTheBackWideCam) r = 0;
        if (r == 1 && !f.k4K30IsSupportedOnTheBackWideCam) r = 0;
        st.k7PlusVizodMode = r >= 0 && r <= 2 ? r : 0;
    }
    st.k4K60En = false;
    // The photo limit as the start-up takes it: 20 below the 30-photo mode, else 30.
    const std::int32_t stored = std::int32_t(settings_.get(settings::kCaptureLimitSegMode));
    // A stored 0, the "10" item, starts as item 1, and a stored 5 starts as item 2. Only the
    // choices change; the stored setting stays.
    st.captureLimitSegMode = stored < 2 ? 1 : 2;
    const PhotoLimit limit = captureLimitOfItem(st.captureLimitSegMode);
    st.userDefinedVizodCaptureLimit = limit.userDefinedVizodCaptureLimit;
    st.customPrimeThePumpThreshold = limit.customPrimeThePumpThreshold;
    // The same order as in the other ways to start: flags brought in line with the choices, the
    // warm-up count cleared, and only then the set-up.
    syncFrameFlags();
    s_.warmUpEndsSinceCameraStart = 0;
    engine_.setupCamera(SetupCameraCaller::startupInCamera, s_.choices);
}

void CameraScreen::takeTheWayIntoTheCamera() {
    const auto& t = host_.deviceModelTable();
    const auto& f = host_.cameraCapabilityFlags();
    // With the photo output on, the alternative dialog replaces both settings dialogs, whatever
    // the device supports.
    if (s_.choices.avCapturePhotoOutputEn) {
        host_.presentRawCameraSettingsDialog();
        return;
    }
    // Each side needs 12 Mpx, 4K30 and 4K60 together; one missing mode on either side rules the
    // full dialog out.
    const bool back = f.k12Mpx30IsSupportedOnTheBackWideCam && f.k4K60IsSupportedOnTheBackWideCam &&
                      f.k4K30IsSupportedOnTheBackWideCam;
    const bool front = (f.k12Mpx30IsSupportedOnTheFrontCam && f.k4K60IsSupportedOnTheFrontCam &&
                        f.k4K30IsSupportedOnTheFrontCam) ||
                       iPad16(t);
    // Examples: enough memory and complete cameras give the full dialog; enough memory but no 4K60
    // on the front camera gives the scaled-down one; too little memory starts the camera with no
    // dialog at all.
    if (back && front && t.phyMemInMB >= kSmallMemoryDeviceThresholdMB) {
        presentCameraSettingsDialogAC(0);
    } else if (t.phyMemInMB >= kSmallMemoryDeviceThresholdMB) {
        presentScaledDownCameraSettingsAC();
    } else {
        // No dialog on the way in: the in-app settings as they stand now.
        alignCameraSettingsWithInAppSettings();
        syncFrameFlags();
        s_.warmUpEndsSinceCameraStart = 0;
        engine_.setupCamera(SetupCameraCaller::homeOrSettingsDialog, s_.choices);
    }
}

void CameraScreen::executeCameraSettingsProceedAction(std::int32_t callerCode) {
    (void)callerCode;  // every caller takes the same steps
    // The dialog is closed on every call, also when a start is already queued and the call goes no
    // further.
    if (s_.cameraSettingsAC) s_.cameraSettingsAC->dismissViewControllerAnimated(false);
    // The multi-view link and the dialog that started it may both ask in one
    // turn: the camera is set up once.
    if (cameraStartQueued_) return;
    cameraStartQueued_ = true;
    // The choices are read when the closure runs, so changes made between the call and that turn
    // still reach the set-up. The flag is cleared there too, which lets a later call start the
    // camera again.
    postToMain([](CameraScreen& self) {
        self.cameraStartQueued_ = false;
        self.syncFrameFlags();
        self.s_.warmUpEndsSinceCameraStart = 0;
        self.engine_.setupCamera(SetupCameraCaller::homeOrSettingsDialog, self.s_.choices);
    });
}

void CameraScreen::alignCameraSettingsWithInAppSettings() {
    // Microphone use counts as permitted when either the host or the flag kept in the state says
    // so. The video row's action applies the same test.
    takeInAppSettings(s_.choices, settings_, host_.deviceModelTable().supportsVideoHDR,
                      host_.microphoneUseIsAuthorized() || s_.microphoneUseIsAuthorized);
}

// Only sets flags and leaves them alone otherwise; configCameraUsingStickyVars is what clears
// them.
void CameraScreen::updateCameraStickyVars() {
    if (s_.choices.cameraColorMode == 1) s_.displayP3CaptureSticky = true;
    if (s_.choices.wideTeleNoneFrontCameraMode == 1) s_.telephotoSticky = true;
}

void CameraScreen::configCameraUsingStickyVars() {
    auto& st = s_.choices;
    if (s_.displayP3CaptureSticky) {
        // Each flag is used up as it is applied: after leaving in the P3 colour mode, the first
        // call restores mode 1 and a second call changes nothing.
        s_.displayP3CaptureSticky = false;
        st.cameraColorMode = 1;
    }
    if (s_.telephotoSticky) {
        s_.telephotoSticky = false;
        st.iPhone7PlusEn = true;
        st.iPhone7PlusTelephotoEn = true;
        // The camera mode and the telephoto flag are set as a pair, since the camera row and the
        // set-up read one or the other.
        st.wideTeleNoneFrontCameraMode = 1;
    }
}

void CameraScreen::leaveTheCamera(std::function<void()> next) {
    // Stopped at once and not in the posted turn, so that a delayed shutter or the stall monitor
    // cannot fire while the departure is waiting.
    invalidateTorchOffAndShutterDelayTimers();
    stopStallMonitor();
    postToMain([next = std::move(next)](CameraScreen& self) {
        // Taken before the cancel action and the exit, while the choices still describe the camera
        // that is being left. next comes last, when the camera is down, and may be empty.
        self.updateCameraStickyVars();
        self.engine_.vizodCameraCancelButtonAction();
        self.exitTheCamera();
        if (next) next();
    });
}

void CameraScreen::cameraSwipeRight() {
    // Capturing the screen is fine here because next runs only from the closure leaveTheCamera
    // posts, which is dropped with the screen.
    leaveTheCamera([this] { host_.cameraSwipeRight(); });
}

// ---------------------------------------------------------------- dialog frame

void CameraScreen::styleDialog(ui::AlertController& ac) {
    const bool six = host_.deviceModelTable().iPhone6P;
    ac.view()->setTintColor(ui::Color::blue());
    const auto& panel = ac.view();
    // The loop below reaches into the alert's inner view tree. Where the tree is not nested that
    // deep, the panel keeps its plain look.
    if (panel->subviews().empty() || panel->subviews()[0]->subviews().empty()) return;
    for (const auto& v : panel->subviews()[0]->subviews()[0]->subviews()) {
        v->setAlpha(1.0);
        v->setBackgroundColor(CustomColors::customColorTextLight());
        v->setBorderColor(CustomColors::customColorAppIcon());
        // The iPhone6P sizes are the usual ones divided by 1.5: 5 gives 3.33 and 10 gives 6.67.
        // The camera button and the segment borders follow the same ratio.
        v->setBorderWidth(six ? 3.33 : 5.0);
        v->setCornerRadius(six ? 6.67 : 10.0);
    }
}

void CameraScreen::addToDialog(const ViewPtr& v) {
    // Asking an alert for its view before it is loaded would load it, hence the check. This serves
    // the full dialog only; the scaled-down one adds its rows itself.
    if (v && s_.cameraSettingsAC && s_.cameraSettingsAC->isViewLoaded())
        s_.cameraSettingsAC->view()->addSubview(v);
}

void CameraScreen::styleSegment(ui::SegmentedControl& seg, int items, double canvasWidth) {
    const bool six = host_.deviceModelTable().iPhone6P;
    const SegmentTitleAttributes a0 = getUserInterfaceAttributes(0), a1 = getUserInterfaceAttributes(1);
    seg.setTitleTextAttributes({a0.font, a0.foregroundColor}, ui::StateNormal);
    seg.setTitleTextAttributes({a1.font, a1.foregroundColor}, ui::StateSelected);
    seg.setSelectedSegmentTintColor(CustomColors::customColorSilver());
    seg.setBackgroundColor(CustomColors::customColorDarkModeLight());
    seg.setBorderColor(CustomColors::customColorBorders());
    seg.setBorderWidth(six ? 0.67 : 1.0);
    seg.setCornerRadius(six ? 3.3 : 5.0);
    seg.setMasksToBounds(true);
    seg.setTintColor(ui::Color::white());
    // Rounded down to whole points per item: on a 270-point canvas four items get 60 each (240 in
    // all), three get 81 (243) and six get 40 (240). items must not be zero.
    const double w = std::floor(canvasWidth * 0.9 / items);
    seg.setFrame(ui::Rect(0, 0, w * items, 29));
    for (int i = 0; i < items; ++i) seg.setWidth(w, i);
}

ui::Point CameraScreen::rowCenter(const std::string& row) const {
    // Rows are centred on the open dialog's canvas; 270 is the width used before that canvas is
    // known.
    const double cw =
        s_.cameraSettingsDialogFirstSubview ? s_.cameraSettingsDialogFirstSubview->bounds().width() : 270;
    const bool p = portrait();
    double y = 0;
    // The scaled-down dialog has three rows, at 50, 100 and 150, whatever the orientation.
    if (s_.deviceUsesTheScaledDownCameraSettingsAC && row != "camera") {
        y = row == "resolution" ? 50 : row == "format" ? 100 : 150;
    } else if (row == "camera") {
        y = 50;
    } else if (row == "alt") {
        // The same height as the camera row of the alternative dialog, which borrows the camera
        // segment.
        y = 230;
    } else if (row == "resolution") {
        y = p ? 115 : 100;
    } else if (row == "format") {
        y = p ? 180 : 150;
    } else if (row == "limit") {
        y = p ? 245 : 200;
    } else {
        // A name not listed above, such as "fifth", lands on the last row. Rows are 65 points
        // apart in portrait (50 to 310) and 50 apart in landscape (50 to 250).
        y = p ? 310 : 250;
    }
    return {cw / 2, y};
}

// ---------------------------------------------------------------- the full dialog

void CameraScreen::presentCameraSettingsDialogAC(std::int32_t code) {
    const auto& t = host_.deviceModelTable();
    const auto& f = host_.cameraCapabilityFlags();
    auto& st = s_.choices;
    s_.deviceOrientation = host_.getInterfaceOrientation();
    st.intelligentCameraStartupSwitchEn =
        f.k12Mpx30IsSupportedOnTheBackWideCam && t.phyMemInMB >= kSmallMemoryDeviceThresholdMB;
    // Needs the setting, 12 Mpx on the wide camera and enough memory together. It decides whether
    // the limit row offers three items or six.
    st.powerUserEn = settings_.get(settings::kPowerUserEn) && f.k12Mpx30IsSupportedOnTheBackWideCam &&
                     t.phyMemInMB >= kSmallMemoryDeviceThresholdMB;
    host_.removeMainToolbar();
    // Stays set while the dialog is up, also through a rotation, so that
    // presentDialogsAfterRotation knows which dialog to build again.
    s_.cameraSettingsDialogIsActive = true;
    s_.mvcSlaveEn = settings_.get(settings::kMvcSlaveEn);
    // Starts off each time; the format row turns it on again when the 10-bit 4K format is chosen.
    st.userEnablesRgbInZltxCaptureAndLocalStore = false;

    // More blank lines in portrait, where the last row sits at 310 instead of 250.
    auto ac = ui::AlertController::alertControllerWithTitle("", newlines(portrait() ? 19 : 15));
    s_.cameraSettingsAC = ac;
    auto proceed = ui::AlertAction::actionWithTitle(
        "Proceed", ui::AlertActionStyle::Default, context_.wrap([this, code](ui::AlertAction&) {
            s_.cameraSettingsDialogIsActive = false;
            // The "10" and "20" limits switch both helpers off for this start, and this has to
            // happen before the choices go to the set-up.
            if (s_.choices.captureLimitSegMode < 2)
                s_.choices.intelligentCameraStartupSwitchEn = s_.choices.powerUserEn = false;
            // On or off: the link takes the switch's state (off stops it and gives the plain camera).
            host_.configForMvcNetworking(0);
            // Comes after the rows have had their say and before the start is queued, so the
            // set-up gets the in-app settings as they stand at "Proceed".
            alignCameraSettingsWithInAppSettings();
            executeCameraSettingsProceedAction(code);
        }));
    auto dismiss = ui::AlertAction::actionWithTitle(
        "Dismiss", ui::AlertActionStyle::Default, context_.wrap([this](ui::AlertAction&) {
            s_.cameraSettingsAC->dismissViewControllerAnimated(false);
            s_.cameraSettingsDialogIsActive = false;
            // Gives back the toolbar and the home swipes that were taken away on the way in;
            // without this the home screen would be left without controls.
            host_.configMainToolbar();
            host_.configSwipeGestureRecognizers(ViewIndex::home);
        }));
    ac->addAction(dismiss);
    ac->addAction(proceed);
    ac->setMaximumHeight((portrait() ? 310.0 : 250.0) + s_.dialogVertAdjust);
    // The rows are made once the alert is on screen, because its first subview, their canvas, is
    // looked up there. at(0) throws if there is none.
    host_.presenter().presentViewController(ac, false, context_.wrap([this] {
        if (!s_.cameraSettingsAC) return;
        s_.cameraSettingsDialogFirstSubview = s_.cameraSettingsAC->view()->subviews().at(0);
        configWideWide2xTeleFrontSegment(0);
        addToDialog(s_.wideWide2xTeleFrontSeg);
        // The order of the rows matters: the large photo limits depend on the resolution, and the
        // video row reads the limit and may blank the three rows built before it.
        configCaptureResolutionSegment();
        addToDialog(s_.capResSeg);
        configJpegHeicLosslessSegment();
        addToDialog(s_.jpegHeicLosslessSeg);
        configCaptureLimitSegment();
        addToDialog(s_.captureLimitSeg);
        // The last row is shared: the networking switch takes the place of the video choices when
        // either networking role is on.
        if (host_.mvcMasterEn() || s_.mvcSlaveEn) {
            configMvcNetworkingSwitch();
            addToDialog(s_.mvcNetworkingSwitch);
            addToDialog(s_.mvcNetworkingSwitchLabel);
        } else {
            configOnTheFlyVideoMakerSegment();
            addToDialog(s_.onTheFlyVideoMakerSeg);
        }
    }));
    // Called after the presentation has been started, since it works on the alert's inner views.
    styleDialog(*ac);
}

void CameraScreen::presentScaledDownCameraSettingsAC() {
    host_.removeMainToolbar();
    s_.deviceOrientation = host_.getInterfaceOrientation();
    s_.scaledDownCameraSettingsDialogIsActive = true;
    // Must be set before the rows are built below, as rowCenter reads it to choose their heights.
    s_.deviceUsesTheScaledDownCameraSettingsAC = true;
    auto ac = ui::AlertController::alertControllerWithTitle("", newlines(10));
    s_.scaledDownCameraSettingsAC = ac;
    auto proceed = ui::AlertAction::actionWithTitle("Proceed", ui::AlertActionStyle::Default,
                                                    context_.wrap([this](ui::AlertAction&) {
                                                        // Unlike the full dialog, this one starts the camera
                                                        // in the same turn and from the choices as the rows
                                                        // left them, without taking the in-app settings
                                                        // again.
                                                        syncFrameFlags();
                                                        s_.warmUpEndsSinceCameraStart = 0;
                                                        engine_.setupCamera(SetupCameraCaller::homeOrSettingsDialog, s_.choices);
                                                        s_.scaledDownCameraSettingsDialogIsActive = false;
                                                    }));
    auto dismiss = ui::AlertAction::actionWithTitle(
        "Dismiss", ui::AlertActionStyle::Default, context_.wrap([this](ui::AlertAction&) {
            s_.scaledDownCameraSettingsAC->dismissViewControllerAnimated(false);
            s_.scaledDownCameraSettingsDialogIsActive = false;
            host_.configMainToolbar();
            host_.configSwipeGestureRecognizers(ViewIndex::home);
        }));
    ac->addAction(dismiss);
    ac->addAction(proceed);
    host_.presenter().presentViewController(ac, false, context_.wrap([this] {
        if (!s_.scaledDownCameraSettingsAC) return;
        // Both dialogs keep their canvas in the same field, so the row builders find the right
        // width without knowing which dialog is open.
        s_.cameraSettingsDialogFirstSubview = s_.scaledDownCameraSettingsAC->view()->subviews().at(0);
        // addToDialog puts views into the full dialog only, so this one has its own way to add
        // them.
        auto add = [this](const ViewPtr& v) { s_.scaledDownCameraSettingsAC->view()->addSubview(v); };
        configCaptureResolutionSegment();
        add(s_.capResSeg);
        configJpegHeicLosslessSegment();
        add(s_.jpegHeicLosslessSeg);
        configCaptureLimitSegment();
        add(s_.captureLimitSeg);
    }));
    styleDialog(*ac);
}

void CameraScreen::dismissDialogsForRotation() {
    // The alerts are closed but their active flags stay set, which is how the dialog comes back
    // after the rotation.
    if (s_.cameraSettingsAC) s_.cameraSettingsAC->dismissViewControllerAnimated(false);
    if (s_.scaledDownCameraSettingsAC) s_.scaledDownCameraSettingsAC->dismissViewControllerAnimated(false);
    stopStallMonitor();
    if (s_.theAppleCameraFrameworkBugAC) {
        s_.theAppleCameraFrameworkBugAC->dismissViewControllerAnimated(false);
        s_.theAppleCameraFrameworkBugAC.reset();
    }
    // The colour mode is remembered here because the camera may be set up again after the
    // rotation; only P3 is kept, not the telephoto choice.
    if (s_.choices.cameraColorMode == 1) s_.displayP3CaptureSticky = true;
}

void CameraScreen::presentDialogsAfterRotation() {
    // The dialog is built anew and not moved, since its height and row positions depend on the
    // orientation. If both flags were set, the full dialog would win.
    if (s_.cameraSettingsDialogIsActive) {
        presentCameraSettingsDialogAC(0);
    } else if (s_.scaledDownCameraSettingsDialogIsActive) {
        presentScaledDownCameraSettingsAC();
    }
}

// ---------------------------------------------------------------- rows

void CameraScreen::configWideWide2xTeleFrontSegment(std::int32_t canvasCode) {
    // The builder may run again for a new dialog, so the old row is taken off its view before the
    // new one replaces it.
    if (s_.wideWide2xTeleFrontSeg) s_.wideWide2xTeleFrontSeg->removeFromSuperview();
    const auto& t = host_.deviceModelTable();
    const auto& f = host_.cameraCapabilityFlags();
    auto& st = s_.choices;
    auto seg =
        std::make_shared<ui::SegmentedControl>(std::vector<std::string>{"Wide", "Wide 2x", "Tele", "Front"});
    s_.wideWide2xTeleFrontSeg = seg;
    seg->setAccessibilityIdentifier("wideWide2xTeleFrontSeg");
    const double cw =
        s_.cameraSettingsDialogFirstSubview ? s_.cameraSettingsDialogFirstSubview->bounds().width() : 270;
    styleSegment(*seg, 4, cw);
    seg->addTarget(
        this, "wideTeleFocusFrontSegmentAction:", [this](ui::Control&) { wideTeleFocusFrontSegmentAction(); },
        ui::ValueChanged);
    // "Wide 2x" is offered only with the lossless crop; "Wide" itself stays enabled in every case.
    seg->setEnabled(f.lossless2xIsSupported, 1);
    // canvasCode 4 is the alternative dialog, where "Tele" and "Front" stay disabled whatever the
    // device can do.
    seg->setEnabled(canvasCode != 4 && t.backTeleCam && f.k12Mpx30IsSupportedOnTheBackTeleCam &&
                        f.k4K30IsSupportedOnTheBackTeleCam && f.k4K60IsSupportedOnTheBackTeleCam,
                    2);
    seg->setEnabled(canvasCode != 4 && f.k12Mpx30IsSupportedOnTheFrontCam &&
                        f.k4K30IsSupportedOnTheFrontCam && f.k4K60IsSupportedOnTheFrontCam &&
                        t.phyMemInMB >= kSmallMemoryDeviceThresholdMB,
                    3);
    // The 10-bit 4K format works with the wide camera only, so another stored camera is put back
    // to it before the row shows its choice.
    if (st.k4kWithx422En) {
        if (st.wideTeleNoneFrontCameraMode == 1 || st.wideTeleNoneFrontCameraMode == 3)
            st.wideTeleNoneFrontCameraMode = 0;
        st.backWide2xModeEn = false;
        st.iPhone7PlusTelephotoEn = false;
        st.iPhoneXTrueDepthCameraEn = false;
        seg->setSelectedSegmentIndex(0);
    } else {
        switch (st.wideTeleNoneFrontCameraMode) {
            case 3:
                seg->setSelectedSegmentIndex(3);
                break;
            case 1:
                seg->setSelectedSegmentIndex(2);
                break;
            case 0:
                // "Wide 2x" is not a mode of its own: it is mode 0 with backWide2xModeEn set, so
                // the flag decides between items 0 and 1.
                seg->setSelectedSegmentIndex(st.backWide2xModeEn ? 1 : 0);
                break;
            default:
                seg->setSelectedSegmentIndex(-1);
                break;
        }
    }
    seg->setCenter(canvasCode == 4 ? rowCenter("alt") : rowCenter("camera"));
    // Stretches the 29-point row to about 38.6 points around its centre. It comes last because a
    // view's frame cannot be relied on once it has a transform.
    seg->setTransform(ui::AffineTransform::makeScale(1.0, 1.33));
}

void CameraScreen::wideTeleFocusFrontSegmentAction() {
    auto& st = s_.choices;
    auto& seg = *s_.wideWide2xTeleFrontSeg;
    // With the 10-bit 4K format on, a tap on another camera is undone at once and "Wide" stays.
    if (st.k4kWithx422En) {
        st.wideTeleNoneFrontCameraMode = 0;
        st.backWide2xModeEn = st.iPhone7PlusTelephotoEn = st.iPhoneXTrueDepthCameraEn = false;
        seg.setSelectedSegmentIndex(0);
        return;
    }
    // Kept for the refused "Front" case below, where the flags are already cleared but the earlier
    // camera has to be shown again.
    const int previousMode = st.wideTeleNoneFrontCameraMode;
    // Cleared before the switch, so at most one of the three is on afterwards.
    st.backWide2xModeEn = st.iPhone7PlusTelephotoEn = st.iPhoneXTrueDepthCameraEn = false;
    switch (seg.selectedSegmentIndex()) {
        case 0:
            st.wideTeleNoneFrontCameraMode = 0;
            break;
        case 1:
            st.wideTeleNoneFrontCameraMode = 0;
            // A RAW run of the photo output takes no 2x crop, so the row jumps back to "Wide" and
            // the flag stays off.
            if (st.avCapturePhotoOutputEn && host_.cameraCapabilityFlags().lossless2xIsSupported &&
                st.jpegHeicRawProRawSegMode == 2) {
                seg.setSelectedSegmentIndex(0);
            } else {
                st.backWide2xModeEn = true;
            }
            break;
        case 2:
            st.wideTeleNoneFrontCameraMode = 1;
            st.iPhone7PlusTelephotoEn = true;
            s_.telephotoSticky = true;
            break;
        case 3:
            // "ALog" excludes the front camera. Coming from "Tele", the row returns to item 2 and
            // the telephoto flag cleared above is set again; otherwise it returns to "Wide". The
            // mode itself is unchanged in both cases.
            if (st.onTheFlyVideoMakerSegMode == 3) {
                if (previousMode == 1) {
                    seg.setSelectedSegmentIndex(2);
                    st.iPhone7PlusTelephotoEn = true;
                } else {
                    seg.setSelectedSegmentIndex(0);
                }
            } else {
                st.wideTeleNoneFrontCameraMode = 3;
                st.iPhoneXTrueDepthCameraEn = true;
            }
            break;
        default:
            break;
    }
}

void CameraScreen::configCaptureResolutionSegment() {
    if (s_.capResSeg) s_.capResSeg->removeFromSuperview();
    const auto& t = host_.deviceModelTable();
    const auto& f = host_.cameraCapabilityFlags();
    auto& st = s_.choices;
    Settings d = settings_;
    auto seg =
        std::make_shared<ui::SegmentedControl>(std::vector<std::string>{"8 Mpx", "4K30", "4K60", "12 Mpx"});
    s_.capResSeg = seg;
    seg->setAccessibilityIdentifier("capResSeg");
    const double cw =
        s_.cameraSettingsDialogFirstSubview ? s_.cameraSettingsDialogFirstSubview->bounds().width() : 270;
    styleSegment(*seg, 4, cw);
    seg->addTarget(
        this, "captureResolutionSegmentAction:", [this](ui::Control&) { captureResolutionSegmentAction(); },
        ui::ValueChanged);
    // Devices below the memory threshold keep only "8 Mpx".
    if (t.phyMemInMB < kSmallMemoryDeviceThresholdMB) {
        for (int i = 1; i < 4; ++i) seg->setEnabled(false, i);
    } else {
        // A resolution must work on the back and the front camera, so that changing the camera
        // does not invalidate it. The iPad16 models are excused from the front half.
        seg->setEnabled(f.k4K30IsSupportedOnTheBackWideCam && (f.k4K30IsSupportedOnTheFrontCam || iPad16(t)),
                        1);
        seg->setEnabled(f.k4K60IsSupportedOnTheBackWideCam && (f.k4K60IsSupportedOnTheFrontCam || iPad16(t)),
                        2);
        seg->setEnabled(
            f.k12Mpx30IsSupportedOnTheBackWideCam && (f.k12Mpx30IsSupportedOnTheFrontCam || iPad16(t)), 3);
    }
    // The stored values replace those in the choices, so the row shows what was last picked.
    st.k7PlusVizodMode = std::int32_t(d.get(settings::k7PlusVizodMode));
    st.k4K60En = d.get(settings::k4K60En);
    // The 10-bit format needs 4K: a stored 8 or 12 Mpx becomes 4K30 and is written back. 4K60 is
    // mode 1 too and stays as it is.
    if (st.k4kWithx422En && (st.k7PlusVizodMode == 0 || st.k7PlusVizodMode == 2)) {
        st.k7PlusVizodMode = 1;
        st.k4K60En = false;
        d.set(settings::k7PlusVizodMode, 1);
        d.set(settings::k4K60En, false);
        d.synchronize();
    }
    switch (st.k7PlusVizodMode) {
        case 0:
            seg->setSelectedSegmentIndex(0);
            break;
        case 1:
            seg->setSelectedSegmentIndex(st.k4K60En ? 2 : 1);
            break;
        case 2:
            seg->setSelectedSegmentIndex(3);
            break;
        default:
            seg->setSelectedSegmentIndex(-1);
            break;
    }
    seg->setCenter(rowCenter("resolution"));
    seg->setTransform(ui::AffineTransform::makeScale(1.0, 1.33));
}

void CameraScreen::captureResolutionSegmentAction() {
    auto& st = s_.choices;
    auto& seg = *s_.capResSeg;
    // While "ALog" is chosen the photo rows show nothing, and a tap on them changes neither the
    // choices nor the settings.
    if (st.onTheFlyVideoMakerSegMode == 3) {
        seg.setSelectedSegmentIndex(-1);
        return;
    }
    // Cleared first, so that only the "4K60" item turns it on; 4K30 and 4K60 share mode 1 and
    // differ in this flag alone.
    st.k4K60En = false;
    switch (seg.selectedSegmentIndex()) {
        case 0:
            st.k7PlusVizodMode = 0;
            break;
        case 1:
            st.k7PlusVizodMode = 1;
            break;
        case 2:
            st.k7PlusVizodMode = 1, st.k4K60En = true;
            break;
        case 3:
            st.k7PlusVizodMode = 2;
            break;
        default:
            break;
    }
    // With the 10-bit format on, a tap on "8 Mpx" or "12 Mpx" ends at 4K30, and that is also what
    // gets stored below.
    if (st.k4kWithx422En && (seg.selectedSegmentIndex() == 0 || seg.selectedSegmentIndex() == 3)) {
        st.k7PlusVizodMode = 1;
        st.k4K60En = false;
        seg.setSelectedSegmentIndex(1);
    }
    Settings d = settings_;
    d.set(settings::k7PlusVizodMode, st.k7PlusVizodMode);
    d.set(settings::k4K60En, st.k4K60En);
    d.synchronize();
    // The large photo limits depend on the resolution, so the limit is worked out again after the
    // new one is stored. The limit row may not exist yet, hence the check.
    if (s_.captureLimitSeg) captureLimitSegmentAction();
}

void CameraScreen::configJpegHeicLosslessSegment() {
    if (s_.jpegHeicLosslessSeg) s_.jpegHeicLosslessSeg->removeFromSuperview();
    const auto& t = host_.deviceModelTable();
    auto& st = s_.choices;
    auto seg = std::make_shared<ui::SegmentedControl>(std::vector<std::string>{"JPEG", "HEIC", "10-bit 4K"});
    s_.jpegHeicLosslessSeg = seg;
    seg->setAccessibilityIdentifier("jpegHeicLosslessSeg");
    const double cw =
        s_.cameraSettingsDialogFirstSubview ? s_.cameraSettingsDialogFirstSubview->bounds().width() : 270;
    styleSegment(*seg, 3, cw);
    seg->addTarget(
        this, "jpegHeicLosslessSegmentAction:", [this](ui::Control&) { jpegHeicLosslessSegmentAction(); },
        ui::ValueChanged);
    // HEIC needs the hardware HEVC encoder, and the 10-bit format one of the listed model
    // families; "JPEG" is open to every device.
    seg->setEnabled(host_.supportsHwHevcEncoding(), 1);
    seg->setEnabled(t.anyModelOfThe15ProAnd16ProFamilies(), 2);
    // The first match decides: no HEVC encoder shows "JPEG" whatever was chosen, then comes the
    // 10-bit format, then the fireworks mode, which allows only JPEG, and last the stored JPEG or
    // HEIC choice.
    if (!host_.supportsHwHevcEncoding()) {
        seg->setSelectedSegmentIndex(0);
    } else if (st.k4kWithx422En) {
        st.fireworksModeEn = false;
        st.userEnablesHeicPhotoCapture = false;
        st.userEnablesRgbInZltxCaptureAndLocalStore = true;
        st.rgb2Rgb3AvifSegMode = 2;
        seg->setSelectedSegmentIndex(2);
    } else if (st.fireworksModeEn) {
        st.userEnablesHeicPhotoCapture = false;
        seg->setSelectedSegmentIndex(0);
    } else {
        seg->setSelectedSegmentIndex(st.userEnablesHeicPhotoCapture ? 1 : 0);
    }
    // The 10-bit format and video recording exclude each other. The video row may not be built
    // yet, in which case it picks the change up when it is.
    if (st.k4kWithx422En) {
        st.onTheFlyVideoMakerSegMode = 0;
        if (s_.onTheFlyVideoMakerSeg) s_.onTheFlyVideoMakerSeg->setSelectedSegmentIndex(0);
    }
    seg->setCenter(rowCenter("format"));
    seg->setTransform(ui::AffineTransform::makeScale(1.0, 1.33));
}

void CameraScreen::jpegHeicLosslessSegmentAction() {
    auto& st = s_.choices;
    auto& seg = *s_.jpegHeicLosslessSeg;
    if (st.onTheFlyVideoMakerSegMode == 3) {
        seg.setSelectedSegmentIndex(-1);
        return;
    }
    // Everything is switched off first, so "JPEG" needs no step of its own and "HEIC" just one.
    st.userEnablesHeicPhotoCapture = st.k4kWithx422En = st.userEnablesRgbInZltxCaptureAndLocalStore = false;
    st.rgb2Rgb3AvifSegMode = 2;
    const int i = seg.selectedSegmentIndex();
    if (i == 1) st.userEnablesHeicPhotoCapture = true;
    if (i != 2) return;
    st.k4kWithx422En = true;
    st.userEnablesRgbInZltxCaptureAndLocalStore = true;
    // Only a resolution that is not 4K is changed: 12 Mpx becomes 4K30, in the choices, the row
    // and the settings, while 4K60 stays.
    if (st.k7PlusVizodMode != 1) {
        if (s_.capResSeg) s_.capResSeg->setSelectedSegmentIndex(1);
        st.k7PlusVizodMode = 1;
        st.k4K60En = false;
        Settings d = settings_;
        d.set(settings::k7PlusVizodMode, 1);
        d.set(settings::k4K60En, false);
        d.synchronize();
        if (st.wideTeleNoneFrontCameraMode != 0) {
            st.wideTeleNoneFrontCameraMode = 0;
            if (s_.wideWide2xTeleFrontSeg) s_.wideWide2xTeleFrontSeg->setSelectedSegmentIndex(0);
            st.backWide2xModeEn = st.iPhone7PlusTelephotoEn = st.iPhoneXTrueDepthCameraEn = false;
        }
    }
    // Only the choice for this session goes to off; the stored video setting is not touched here.
    st.onTheFlyVideoMakerSegMode = 0;
    if (s_.onTheFlyVideoMakerSeg) s_.onTheFlyVideoMakerSeg->setSelectedSegmentIndex(0);
}

namespace {

// The large-limit item the row shows for the limit the large-limit table gave.
int largeLimitItemShown(std::int32_t limit) {
    // Turns the limit the table granted into the nearest item to show: 75 and up is "75", 50 to 74
    // is "60", 40 to 49 is "45", and less is "30". The thresholds lie below the labels, so a limit
    // slightly under one still finds its item.
    if (limit >= 75) return 5;
    if (limit >= 50) return 4;
    if (limit >= 40) return 3;
    return 2;
}

}  // namespace

void CameraScreen::configCaptureLimitSegment() {
    if (s_.captureLimitSeg) s_.captureLimitSeg->removeFromSuperview();
    auto& st = s_.choices;
    // The items beyond "30" exist only for power users, so index 3 to 5 is valid only while
    // powerUserEn is set.
    const std::vector<std::string> items =
        st.powerUserEn ? std::vector<std::string>{"10", "20", "30", "45", "60", "75"}
                       : std::vector<std::string>{"10", "20", "30"};
    auto seg = std::make_shared<ui::SegmentedControl>(items);
    s_.captureLimitSeg = seg;
    seg->setAccessibilityIdentifier("captureLimitSeg");
    const double cw =
        s_.cameraSettingsDialogFirstSubview ? s_.cameraSettingsDialogFirstSubview->bounds().width() : 270;
    styleSegment(*seg, int(items.size()), cw);
    seg->addTarget(
        this, "captureLimitSegmentAction:", [this](ui::Control&) { captureLimitSegmentAction(); },
        ui::ValueChanged);
    st.captureLimitSegMode = std::int32_t(settings_.get(settings::kCaptureLimitSegMode));
    const int m = st.captureLimitSegMode;
    // The first three items have fixed limits and thresholds from captureLimitOfItem, independent
    // of memory and resolution.
    if (m >= 0 && m <= 2) {
        seg->setSelectedSegmentIndex(m);
        const PhotoLimit limit = captureLimitOfItem(m);
        st.userDefinedVizodCaptureLimit = limit.userDefinedVizodCaptureLimit;
        st.customPrimeThePumpThreshold = limit.customPrimeThePumpThreshold;
    } else if (m > 2) {
        auto [limit, threshold] = engine_.setVizodCaptureRunLimitv2(m);
        st.userDefinedVizodCaptureLimit = limit;
        st.customPrimeThePumpThreshold = threshold;
        // A large limit stored earlier still applies when the power-user items are gone, but there
        // is no item to show it, so nothing is selected.
        seg->setSelectedSegmentIndex(st.powerUserEn ? largeLimitItemShown(limit) : -1);
    }
    // Below the "30" item no video is made during a run, so both microphones go off and an H.264
    // or HEVC choice is withdrawn.
    if (m < 2) {
        st.cameraIntMicEn = false;
        st.cameraExtMicEn = false;
        updateOnTheFlyVideoMakerSegmentIfNecessary();
    }
    seg->setCenter(rowCenter("limit"));
    seg->setTransform(ui::AffineTransform::makeScale(1.0, 1.33));
}

void CameraScreen::captureLimitSegmentAction() {
    auto& st = s_.choices;
    auto& seg = *s_.captureLimitSeg;
    // "ALog" uses no photo limit, so the row stays blank and the stored limit is kept for later.
    if (st.onTheFlyVideoMakerSegMode == 3) {
        seg.setSelectedSegmentIndex(-1);
        return;
    }
    const int i = seg.selectedSegmentIndex();
    if (i > 2 && i <= 5 && st.powerUserEn) {
        // A large limit: the table decides by memory and resolution, the row shows what it gave.
        st.captureLimitSegMode = i;
        auto [limit, threshold] = engine_.setVizodCaptureRunLimitv2(i);
        st.userDefinedVizodCaptureLimit = limit;
        st.customPrimeThePumpThreshold = threshold;
        // The setting keeps the item that was tapped, the row shows what was granted: tapping "75"
        // and getting 60 stores 5 but shows "60".
        seg.setSelectedSegmentIndex(largeLimitItemShown(limit));
        Settings d = settings_;
        d.set(settings::kCaptureLimitSegMode, i);
        d.synchronize();
        return;
    }
    // Also reached from captureResolutionSegmentAction while the row shows no choice; the limit in
    // force then stays.
    if (i < 0 || i > 2) return;  // nothing chosen: nothing to apply
    st.captureLimitSegMode = i;
    const PhotoLimit limit = captureLimitOfItem(i);
    st.userDefinedVizodCaptureLimit = limit.userDefinedVizodCaptureLimit;
    st.customPrimeThePumpThreshold = limit.customPrimeThePumpThreshold;
    Settings d = settings_;
    d.set(settings::kCaptureLimitSegMode, i);
    d.synchronize();
    // The same rule as in configCaptureLimitSegment, applied at the tap so that the video row
    // follows at once.
    if (i < 2) {
        st.cameraIntMicEn = false;
        st.cameraExtMicEn = false;
        updateOnTheFlyVideoMakerSegmentIfNecessary();
    }
}

// ---------------------------------------------------------------- the fifth row

void CameraScreen::configOnTheFlyVideoMakerSegment() {
    if (s_.onTheFlyVideoMakerSeg) s_.onTheFlyVideoMakerSeg->removeFromSuperview();
    const auto& t = host_.deviceModelTable();
    auto& st = s_.choices;
    auto seg =
        std::make_shared<ui::SegmentedControl>(std::vector<std::string>{"VM OFF", "H.264", "HEVC", "ALog"});
    s_.onTheFlyVideoMakerSeg = seg;
    seg->setAccessibilityIdentifier("onTheFlyVideoMakerSeg");
    const double cw =
        s_.cameraSettingsDialogFirstSubview ? s_.cameraSettingsDialogFirstSubview->bounds().width() : 270;
    styleSegment(*seg, 4, cw);
    seg->addTarget(
        this, "onTheFlyVideoMakerSegmentAction:", [this](ui::Control&) { onTheFlyVideoMakerSegmentAction(); },
        ui::ValueChanged);
    // Only "VM OFF" can be tapped on other models.
    for (int i = 1; i < 4; ++i) seg->setEnabled(t.anyModelOfThe15ProAnd16ProFamilies(), i);
    int m = std::int32_t(settings_.get(settings::kOnTheFlyVideoMakerSegMode));
    // H.264 and HEVC need at least the "30" limit and no 10-bit photos; otherwise the row opens at
    // "VM OFF". The stored setting is not changed, so the choice returns when the conditions are
    // met again.
    if ((m == 1 || m == 2) && (st.captureLimitSegMode < 2 || st.k4kWithx422En)) m = 0;
    if (m == 3 && st.k4kWithx422En) m = 0;
    st.onTheFlyVideoMakerSegMode = m;
    seg->setSelectedSegmentIndex(m >= 0 && m <= 3 ? m : -1);
    // These three rows must be built already, because building them would select their items again
    // and undo the blanks.
    if (m == 3) {
        if (s_.capResSeg) s_.capResSeg->setSelectedSegmentIndex(-1);
        if (s_.jpegHeicLosslessSeg) s_.jpegHeicLosslessSeg->setSelectedSegmentIndex(-1);
        if (s_.captureLimitSeg) s_.captureLimitSeg->setSelectedSegmentIndex(-1);
    }
    seg->setCenter(rowCenter("fifth"));
    seg->setTransform(ui::AffineTransform::makeScale(1.0, 1.33));
}

void CameraScreen::onTheFlyVideoMakerSegmentAction() {
    auto& st = s_.choices;
    auto& seg = *s_.onTheFlyVideoMakerSeg;
    int m = seg.selectedSegmentIndex();
    const bool mic = host_.microphoneUseIsAuthorized() || s_.microphoneUseIsAuthorized;
    if (st.k4kWithx422En) {
        // The 10-bit 4K photo format allows no video: back to "VM OFF", the stored choice kept.
        st.onTheFlyVideoMakerSegMode = 0;
        seg.setSelectedSegmentIndex(0);
        return;
    }
    // The same limit rule as when the row is built, but here the result is also stored below.
    if ((m == 1 || m == 2) && st.captureLimitSegMode < 2) m = 0;
    // "ALog" needs the microphone and excludes the front camera. Without permission the request is
    // sent and the row falls back to "VM OFF", so the user has to pick "ALog" again afterwards.
    if (m == 3 && (st.wideTeleNoneFrontCameraMode == 3 || !mic)) {
        if (!mic) requestMicrophoneUse();
        m = 0;
    }
    // Read before the choice is overwritten further down, since only a change away from "ALog" has
    // blank rows to fill in again.
    const bool wasALog = st.onTheFlyVideoMakerSegMode == 3;
    seg.setSelectedSegmentIndex(m);
    if (m == 3) {
        // Reached only when microphone use is permitted, so the state's own flag is brought in
        // line with the host's answer.
        s_.microphoneUseIsAuthorized = true;
        if (s_.capResSeg) s_.capResSeg->setSelectedSegmentIndex(-1);
        if (s_.jpegHeicLosslessSeg) s_.jpegHeicLosslessSeg->setSelectedSegmentIndex(-1);
        if (s_.captureLimitSeg) s_.captureLimitSeg->setSelectedSegmentIndex(-1);
    } else if (wasALog) {
        // The rows were blanked but their choices kept, so the selection is rebuilt from them:
        // mode 1 with k4K60En, for example, shows "4K60" again.
        if (s_.capResSeg)
            s_.capResSeg->setSelectedSegmentIndex(st.k7PlusVizodMode == 0   ? 0
                                                  : st.k7PlusVizodMode == 2 ? 3
                                                  : st.k4K60En              ? 2
                                                                            : 1);
        if (s_.jpegHeicLosslessSeg)
            s_.jpegHeicLosslessSeg->setSelectedSegmentIndex(st.k4kWithx422En                 ? 2
                                                            : st.userEnablesHeicPhotoCapture ? 1
                                                                                             : 0);
        if (s_.captureLimitSeg && st.captureLimitSegMode >= 0 && st.captureLimitSegMode <= 2)
            s_.captureLimitSeg->setSelectedSegmentIndex(st.captureLimitSegMode);
    }
    st.onTheFlyVideoMakerSegMode = m;
    Settings d = settings_;
    d.set(settings::kOnTheFlyVideoMakerSegMode, m);
    d.synchronize();
}

void CameraScreen::updateOnTheFlyVideoMakerSegmentIfNecessary() {
    auto& st = s_.choices;
    // "ALog", mode 3, is left alone because it does not depend on the photo limit. The stored
    // setting stays as well, and configOnTheFlyVideoMakerSegment checks it afresh the next time.
    if (st.onTheFlyVideoMakerSegMode == 1 || st.onTheFlyVideoMakerSegMode == 2) {
        st.onTheFlyVideoMakerSegMode = 0;
        if (s_.onTheFlyVideoMakerSeg) s_.onTheFlyVideoMakerSeg->setSelectedSegmentIndex(0);
    }
}

void CameraScreen::configMvcNetworkingSwitch() {
    if (s_.mvcNetworkingSwitch) s_.mvcNetworkingSwitch->removeFromSuperview();
    if (s_.mvcNetworkingSwitchLabel) s_.mvcNetworkingSwitchLabel->removeFromSuperview();
    const double cw =
        s_.cameraSettingsDialogFirstSubview ? s_.cameraSettingsDialogFirstSubview->bounds().width() : 270;
    // The same height as the video row, whose place this one takes.
    const double y = portrait() ? 310 : 250;
    auto sw = std::make_shared<ui::Switch>(ui::Rect(0, 0, 51, 31));
    sw->setOn(settings_.get(settings::kMvcNetworkingSwitchEn));
    // Switch and label share the row: on a 270-point canvas the label is centred at 101.25 and the
    // switch at 202.5.
    sw->setCenter({cw * 0.75, y});
    sw->setBackgroundColor(CustomColors::customColorDarkModeLight());
    sw->setOnTintColor(ui::Color::green());
    sw->setCornerRadius(15.5);
    sw->setAccessibilityIdentifier("mvcNetworkingSwitch");
    sw->addTarget(
        this, "mvcNetworkingSwitchAction:",
        [d = settings_](ui::Control& ctl) mutable {
            // A change is only stored here. Networking follows it at "Proceed", when
            // configForMvcNetworking is called, so "Dismiss" leaves the link as it was. The
            // handler has its own copy of the settings and does not need the screen.
            d.set(settings::kMvcNetworkingSwitchEn, static_cast<ui::Switch&>(ctl).isOn());
            d.synchronize();
        },
        ui::ValueChanged);
    auto label = std::make_shared<ui::Label>(ui::Rect(0, 0, 150, 30));
    label->setText("MVC Networking");
    label->setFont(ui::Font::withName("helveticaNeue-Bold", 16));
    label->setTextAlignment(ui::TextAlignment::Center);
    label->setCenter({cw * 0.375, y});
    s_.mvcNetworkingSwitch = sw;
    s_.mvcNetworkingSwitchLabel = label;
}

}  // namespace vd
