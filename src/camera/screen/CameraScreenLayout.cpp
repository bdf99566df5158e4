// The camera screen's control builders: the layout pass, the preview, the
// small controls, the shutter, abort and hold-to-capture controls and the
// status and progress indicators. What they show during a run is set by the
// run presenter (CameraRunPresenter.cpp); the event reactions and the alerts
// are in CameraRunEvents.cpp.
#include <algorithm>
#include <cmath>

#include "camera/screen/CameraScreen.h"
#include "camera/sliders/CameraSliders.h"
#include "common/Palette.h"
#include "platform/av/CaptureDevice.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Strings.h"
#include "platform/ui/Image.h"

namespace vd {

namespace ui = platform::ui;

namespace {
// Long side over short side of the preview. A host 390 points wide gives a portrait preview about
// 520 high. It is a float used in double arithmetic, so results can be off in the last digits and
// shouldn't be compared for equality.
constexpr float kFourThirds = 1.3333334f;
// A progress view keeps the platform's own bar height whatever height its frame asks for.
constexpr double kProgressBarHeight = 4;

// Where a control sits: iPhoneX landscape left, other landscape, portrait (also orientation 0).
ui::Point placeBy(std::int64_t orientation, bool iPhoneX, ui::Point xLeft, ui::Point landscape,
                  ui::Point portrait) {
    // The separate point for an iPhoneX in landscape left matters only where the caller passes a
    // different one: the readouts move from W - 46 to W - 82, 36 points further in, while the
    // round corner buttons pass the same point for both landscape cases.
    if (orientation == 3 || orientation == 4) return (iPhoneX && orientation == 4) ? xLeft : landscape;
    return portrait;
}
}  // namespace

// The corner radius is half the side, so a 72-point square becomes a circle of radius 36; the mask
// clips the content to it. The frame is set first because the centre then positions a rectangle of
// known size. The caller adds the action, the look and the superview.
std::shared_ptr<ui::Button> CameraScreen::circleButton(double size, ui::Point center) {
    auto b = ui::Button::buttonWithType(ui::ButtonType::System);
    b->setFrame(ui::Rect(0, 0, size, size));
    b->setCenter(center);
    b->setCornerRadius(size / 2);
    b->setMasksToBounds(true);
    return b;
}

// ---------------------------------------------------------------- layout pass

void CameraScreen::applyPreviewGeometry() {
    // Needs both the preview and its host, so the layout pass assigns viewLayer before it calls
    // this. Without either, nothing is changed.
    auto& p = s_.capturePreviewLayer;
    if (!p || !s_.viewLayer) return;
    const ui::Rect b = s_.viewLayer->bounds();
    const bool previewPortrait = portrait();
    // In portrait the preview takes the host's full width, otherwise its full height, and the
    // other side follows from 4:3. A 390 x 844 host gives about 390 x 520; turned to 844 x 390 it
    // gives about 520 x 390. The origin doesn't matter, as the centre is set below.
    ui::Rect f = previewPortrait ? ui::Rect(b.origin, ui::Size(b.width(), b.width() * kFourThirds))
                                 : ui::Rect(b.origin, ui::Size(b.height() * kFourThirds, b.height()));
    // The scale is taken off before the frame is set and put back afterwards. A frame assigned
    // while a scale is in force would be read in scaled coordinates, so the size would come to
    // depend on the zoom. Scaling also works about the centre, which is why the centre is set
    // last.
    p->setTransform(ui::AffineTransform::identity());
    p->setFrame(f);
    p->setTransform(ui::AffineTransform::makeScale(s_.previewZoomFactor, s_.previewZoomFactor));
    p->setCenter(b.center());
    p->setOrientation(photoOrientationForThePreview());
}

// The EXIF orientation the capture engine gives the photos for the interface
// orientation (it maps portrait and upside down to capture orientation 0,
// landscape right to 1, landscape left to 2); the front camera's are mirrored.
// The preview turns its frames alike, so it shows what the photos show.
int CameraScreen::photoOrientationForThePreview() const {
    const bool front = s_.choices.wideTeleNoneFrontCameraMode == 3;
    switch (s_.deviceOrientation) {
        case 3:
            return front ? 4 : 1;
        case 4:
            return front ? 2 : 3;
        // Upside down has no case of its own and turns the frames just as portrait does, in line
        // with the engine giving both the same capture orientation.
        default:
            return front ? 5 : 6;
    }
}

// The layout pass. Mode 0 is the full build at a camera start: it measures the screen and creates
// the preview. The other modes reuse that preview and the sizes already in the state, so a caller
// must update those first, as the rotation handler does before mode 3. Mode 4 stops once the
// preview is placed; mode 5 also puts the shutter and the corner buttons on the screen.
void CameraScreen::configCameraUserInterfaceControls(std::int32_t mode) {
    auto c2 = host_.containerView2();
    const auto& t = host_.deviceModelTable();
    removeView(s_.isoLabel);
    removeView(s_.exposureTimeLabel);
    // The preview only leaves its superview here; it is inserted again further down, at the bottom
    // of the stack, once its geometry is set.
    removeView(s_.capturePreviewLayer);
    if (mode == 0) {
        s_.deviceOrientation = host_.getInterfaceOrientation();
        // The inner size comes from the scroll view the controls are laid on, the outer size from
        // the root view. Without a root view the inner size serves for both, so later divisions by
        // two still give a centre on the screen.
        s_.inWidth = c2->bounds().width(), s_.inHeight = c2->bounds().height();
        auto root = host_.containerView();
        s_.outWidth = root ? root->bounds().width() : s_.inWidth;
        s_.outHeight = root ? root->bounds().height() : s_.inHeight;
        const auto& profile = platform::Device::current();
        // The preview shares the frame slot that latestFrame() hands out, so frames reach it
        // without passing through this class's main-thread state. Shared ownership keeps the slot
        // alive as long as the preview holds it.
        s_.capturePreviewLayer =
            std::make_shared<LivePreviewView>(latest_, t.screenScale, profile.refreshRate);
        s_.capturePreviewLayer->setAccessibilityIdentifier("capturePreviewLayer");
        s_.vizodCameraUserInterfaceIsPresented = true;
        // Has to follow the creation of the preview, because it installs the first-frame handler
        // on it without a null check.
        configCameraStartingLabel();
    }
    // The preview is null before the first mode 0 pass and again after exitTheCamera, so a late
    // re-layout ends here instead of building controls for a camera that has been left.
    if (!s_.capturePreviewLayer) return;
    s_.viewLayer = c2;  // the multi-view view hosts it in mode 4 (its own subsystem)
    applyPreviewGeometry();
    // The preview goes in after other controls may already be on the screen, so its place is given
    // explicitly: just above the backing image, or at the very bottom when there is none. A plain
    // addSubview would put it over the controls and the starting label.
    if (s_.cameraBackingIV && s_.cameraBackingIV->superview().get() == c2.get()) {
        c2->insertSubviewAbove(s_.capturePreviewLayer, s_.cameraBackingIV);
    } else {
        c2->insertSubview(s_.capturePreviewLayer, 0);
    }
    if (mode == 4) return;

    // Builds the shutter but doesn't show it; addVizodCameraStartButton puts it on the screen, so
    // it can't be pressed before the camera is offered.
    configVizodCameraStartButton();
    // The engine found the user's watermark image when it set the camera up.
    s_.customWatermarkEn = engine_.runState().customWatermarkEn;
    if (s_.customWatermarkEn) configCustomWatermarkButton();

    const double W = s_.inWidth, H = s_.inHeight;
    const auto o = s_.deviceOrientation;
    // Builds a 45 x 30 readout without adding it to a view. In portrait the ISO and exposure
    // readouts lie 20 points below and above the shutter's centre line at H - 64; in landscape
    // they stack 40 points apart. With W = 390 their portrait centre is x = 46.5, so they span 24
    // to 69.
    auto makeReadout = [&](ui::Point xLeft, ui::Point land, ui::Point port) {
        auto l = std::make_shared<ui::Label>(ui::Rect(0, 0, 45, 30));
        l->setCenter(placeBy(o, t.iPhoneX, xLeft, land, port));
        l->setFont(ui::Font::withName("helveticaNeue-Bold", 13));
        l->setTextAlignment(ui::TextAlignment::Center);
        l->setBackgroundColor(CustomColors::customColorDarkModeLight());
        l->setBorderColor(CustomColors::customColorBorders());
        l->setBorderWidth(t.iPhone6P ? 0.67 : 1);
        l->setCornerRadius(t.iPhone6P ? 3.33 : 5);
        l->setMasksToBounds(true);
        return l;
    };
    s_.isoLabel = makeReadout({W - 82, H / 2 - 126}, {W - 46, H / 2 - 126}, {W / 2 - 148.5, H - 44});
    s_.isoLabel->setAccessibilityIdentifier("isoLabel");
    s_.exposureTimeLabel = makeReadout({W - 82, H / 2 - 166}, {W - 46, H / 2 - 166}, {W / 2 - 148.5, H - 84});
    s_.exposureTimeLabel->setTextColor(ui::Color::white());
    s_.exposureTimeLabel->setAccessibilityIdentifier("exposureTimeLabel");
    // Only builds the counter box; it isn't added to the screen here. The other modes keep the box
    // they already have.
    if (mode == 0 || mode == 3 || mode == 5) configVizodPhotosStatusView();

    // For ProRes nothing further is posted: the two readouts exist and can take values but stay
    // off the screen, and mode 5 adds no buttons.
    if (engine_.runState().proResMatchEn) return;
    // The block takes only the mode along and fetches the views, the device table and the labels
    // afresh when it runs. If another layout pass has replaced the labels by then, it adds the new
    // ones and not labels that were already discarded.
    postToMain([mode](CameraScreen& self) {
        auto c2 = self.host_.containerView2();
        const auto& t = self.host_.deviceModelTable();
        const bool photoPath = self.s_.choices.avCapturePhotoOutputEn;
        self.s_.isoLabel->setText("xx");
        // On the photo-output path the readouts still get their placeholder text but are not
        // shown; the exposure duration indicator is left out with them.
        if (!photoPath) c2->addSubview(self.s_.isoLabel);
        if (!t.iPhone5s) {
            self.s_.exposureTimeLabel->setText("xx");
            if (!photoPath) {
                c2->addSubview(self.s_.exposureTimeLabel);
                self.host_.configExposureDurationIndicator();
            }
        }
        if (mode == 5) {
            self.addVizodCameraStartButton();
            self.configCameraUiEnableButton();
            self.host_.configCameraMvcButton();
        }
    });
}

// Covers the root view, not just the scroll view, and reads the root's size again so that the
// outer size is current. It is added on top of whatever is there, so it has to be built before the
// layout pass, which then slots the preview in directly above it.
void CameraScreen::configCameraBackingImageView(bool unused) {
    (void)unused;
    removeView(s_.cameraBackingIV);
    auto root = host_.containerView();
    if (root) s_.outWidth = root->bounds().width(), s_.outHeight = root->bounds().height();
    auto iv = std::make_shared<ui::ImageView>(ui::Rect(0, 0, s_.outWidth, s_.outHeight));
    iv->setCenter({s_.outWidth / 2, s_.outHeight / 2});
    iv->setBackgroundColor(CustomColors::customColorDarkModeLight());
    iv->setAccessibilityIdentifier("cameraBackingIV");
    s_.cameraBackingIV = iv;
    host_.containerView2()->addSubview(iv);
}

// Builds the yellow label that names the active stabilisation mode. The 150 x 50 box is centred on
// y, so at y = 10 it reaches 15 points above the top edge; only the centred text needs to be in
// view.
void CameraScreen::addImageStabilizationLabelToTheCameraUI() {
    removeView(s_.cameraUiIsLabel);
    const auto& t = host_.deviceModelTable();
    const bool p = portrait();
    double y = 0;
    if (t.screenScale == 3.0 && t.iPhoneX) {
        y = p ? 100 : 30;
    } else if (t.screenScale == 3.0) {
        y = p ? 33.3 : 10;
    } else {
        y = p ? 66.7 : 20;
    }
    auto l = std::make_shared<ui::Label>(ui::Rect(0, 0, 150, 50));
    l->setCenter({s_.inWidth / 2, y});
    l->setTextColor(ui::Color::yellow());
    l->setFont(ui::Font::withName("helveticaNeue-Bold", 11));
    l->setTextAlignment(ui::TextAlignment::Center);
    switch (engine_.activeVideoStabilizationMode()) {
        case -1:
            l->setText("IS: AUTO");
            break;
        case 0:
            l->setText("IS: OFF");
            break;
        case 1:
            l->setText("IS: STANDARD");
            break;
        case 2:
            l->setText("IS: CINEMATIC");
            break;
        case 3:
            l->setText("IS: CINEMATIC EXTENDED");
            break;
        // With no video connection (99) or an unknown mode the label is still added, but with no
        // text; the clearance step below then skips it.
        default:
            break;
    }
    l->setAccessibilityIdentifier("cameraUiIsLabel");
    s_.cameraUiIsLabel = l;
    host_.containerView2()->addSubview(l);
    // Comes last because the clearance step works only on a label that already has a superview and
    // a text.
    keepStabilizationLabelClearOfAudioLabels();
}

namespace {

// Where a centred single-line label's text stands, in its superview.
ui::Rect labelTextRect(const ui::Label& l) {
    // The huge limit makes the label report its natural text size, which is then capped by the
    // frame. A text of 60 x 13 in a 150 x 50 frame centred on (195, 100) gives the rectangle from
    // (165, 93.5) to (225, 106.5).
    const ui::Size fit = l.sizeThatFits(ui::Size(1e6, 1e6));
    const ui::Rect f = l.frame();
    const double w = std::min(fit.width, f.width()), h = std::min(fit.height, f.height());
    return ui::Rect(f.midX() - w / 2, f.midY() - h / 2, w, h);
}

}  // namespace

// Compares the texts and not the frames, since the frames are mostly empty and would overlap long
// before the words do. Only the stabilisation label is moved; the audio labels stay put. Labels
// that are missing, off the screen or empty are passed over.
void CameraScreen::keepStabilizationLabelClearOfAudioLabels() {
    const auto& is = s_.cameraUiIsLabel;
    if (!is || !is->superview() || is->text().empty()) return;
    // The outer width stands in as long as the inner one has not been measured.
    const double W = s_.inWidth > 0 ? s_.inWidth : s_.outWidth;
    for (const auto& a : {s_.audioCaptureInputDataSourceLabel, s_.audioCaptureSampleRateLabel,
                          s_.audioCapturePolarPatternLabel}) {
        if (!a || !a->superview() || a->text().empty()) continue;
        const ui::Rect at = labelTextRect(*a);
        // Measured again for each audio label, because the previous round may have moved the
        // stabilisation label.
        ui::Rect it = labelTextRect(*is);
        if (!at.intersects(it)) continue;
        // To the right of the audio text when there is room, else below it.
        const double dx = at.maxX() + 6 - it.minX();
        // Keeps 4 points free at the right edge. If the audio text ends at x = 150 and the label's
        // text runs from 130 to 260, dx is 26 and the text ends at 286, which fits a width of 390.
        // A text running to 370 would end at 396, beyond 386, so it goes below instead.
        if (it.maxX() + dx <= W - 4) {
            is->setCenter(ui::Point(is->center().x + dx, is->center().y));
        } else {
            // Moves the text down until its top is 4 points under the audio text. With the audio
            // text ending at y = 107 and this one starting at 93.5, the shift is 17.5.
            is->setCenter(ui::Point(is->center().x, is->center().y + (at.maxY() + 4 - it.minY())));
        }
    }
}

void CameraScreen::configCustomWatermarkButton() {
    removeView(s_.customWatermarkButton);
    const auto& t = host_.deviceModelTable();
    const double W = s_.inWidth;
    auto b = circleButton(
        60, placeBy(s_.deviceOrientation, t.iPhoneX, {W * 0.0625, 40}, {W * 0.0625, 40}, {W - 40, 120}));
    // Draws the button above siblings with a lower position whatever the order they are added in,
    // so a view added later doesn't cover it.
    b->setZPosition(101);
    b->setTitle("CW");
    b->titleLabel()->setFont(ui::Font::withName("helveticaNeue-Bold", 12));
    b->addTarget(
        this, "customWatermarkButtonAction:", [this](ui::Control&) { customWatermarkButtonAction(); },
        ui::TouchUpInside);
    // Read from the settings at every build, so a button rebuilt after a rotation shows the last
    // choice. Yellow tint and border mean the watermark is on.
    s_.customWatermarkToggleSwitchEn = settings_.get(settings::kCustomWatermarkToggleSwitchEn);
    b->setBackgroundColor(CustomColors::customColorDarkModeLighter());
    b->setBorderWidth(1);
    b->setAccessibilityIdentifier("customWatermarkButton");
    s_.customWatermarkButton = b;
    b->setTintColor(s_.customWatermarkToggleSwitchEn ? ui::Color::yellow() : CustomColors::customColorText());
    b->setBorderColor(s_.customWatermarkToggleSwitchEn ? ui::Color::yellow()
                                                       : CustomColors::customColorDarkModeDark());
    host_.containerView2()->addSubview(b);
}

// Flips the choice in the state, recolours the button in place and stores the value at once.
// Without the store, the next rebuild of the button would read the old setting back and undo the
// tap.
void CameraScreen::customWatermarkButtonAction() {
    s_.customWatermarkToggleSwitchEn = !s_.customWatermarkToggleSwitchEn;
    if (s_.customWatermarkButton) {
        s_.customWatermarkButton->setTintColor(
            s_.customWatermarkToggleSwitchEn ? ui::Color::yellow() : CustomColors::customColorText());
        s_.customWatermarkButton->setBorderColor(
            s_.customWatermarkToggleSwitchEn ? ui::Color::yellow() : CustomColors::customColorDarkModeDark());
    }
    Settings d = settings_;
    d.set(settings::kCustomWatermarkToggleSwitchEn, s_.customWatermarkToggleSwitchEn);
    d.synchronize();
}

// An iPad gets the home button only.
void CameraScreen::configCameraUiEnableButton() {
    if (!host_.deviceModelTable().iPad) configCameraWysiwygButton();
    configCameraHomeButton();
}

void CameraScreen::configCameraWysiwygButton() {
    removeView(s_.cameraWysiwygButton);
    const auto& t = host_.deviceModelTable();
    const double W = s_.inWidth, H = s_.inHeight;
    // In landscape this button and the home button take opposite bottom corners. In portrait they
    // share the right edge with centres 80 points apart, which leaves 20 points between two
    // 60-point circles.
    auto b = circleButton(60, placeBy(s_.deviceOrientation, t.iPhoneX, {W * 0.0625, H - 40},
                                      {W * 0.0625, H - 40}, {W - 40, H - 120}));
    b->setZPosition(101);
    // The glyph U+2317 is in none of the fonts the toolkit draws with, so the button shows the
    // grid symbol instead of that title.
    b->setImage(ui::Image::systemImage("rectangle.split.3x3.fill", 24));
    b->setTintColor(CustomColors::customColorText());
    b->setBackgroundColor(CustomColors::customColorDarkModeLighter());
    b->setBorderColor(CustomColors::customColorDarkModeDark());
    b->setBorderWidth(1);
    b->addTarget(
        this, "cameraWysiwygButtonAction:", [this](ui::Control&) { cameraWysiwygButtonAction(); },
        ui::TouchUpInside);
    b->setAccessibilityIdentifier("cameraWysiwygButton");
    s_.cameraWysiwygButton = b;
    host_.containerView2()->addSubview(b);
}

// Steps the preview through three sizes. With a zoom factor of 1 and a host 390 wide, the portrait
// width goes 390, 780, 2340 and back to 390: the second step triples the already doubled frame, so
// it is six times the start.
void CameraScreen::cameraWysiwygButtonAction() {
    auto& p = s_.capturePreviewLayer;
    if (!p || !s_.viewLayer) return;
    ui::Rect f;
    if (s_.cameraWysiwygButtonMode == 0) {
        s_.cameraWysiwygButtonMode = 1;
        f = p->frame();
        f.size = ui::Size(f.width() * 2, f.height() * 2);
    } else if (s_.cameraWysiwygButtonMode == 1) {
        s_.cameraWysiwygButtonMode = 2;
        f = p->frame();
        f.size = ui::Size(f.width() * 3, f.height() * 3);
    } else {
        s_.cameraWysiwygButtonMode = 0;
        f = s_.viewLayer->bounds();
    }
    // Only one side of the frame above counts, the width in portrait and the height otherwise. The
    // other is derived again, which also gives the third step, taken from the host's bounds, its
    // 4:3 shape.
    if (portrait()) {
        f.size.height = f.width() * kFourThirds;
    } else {
        f.size.width = f.height() * kFourThirds;
    }
    // Same order as in applyPreviewGeometry: scale off, frame, scale on, centre. The frame
    // orientation is left alone, since a change of size doesn't turn the picture.
    p->setTransform(ui::AffineTransform::identity());
    p->setFrame(f);
    p->setTransform(ui::AffineTransform::makeScale(s_.previewZoomFactor, s_.previewZoomFactor));
    p->setCenter(s_.viewLayer->bounds().center());
}

void CameraScreen::configCameraHomeButton() {
    removeView(s_.cameraHomeButton);
    // A new button starts with the flag clear, so its first press leads home.
    s_.cameraHomeButtonMode = false;
    const auto& t = host_.deviceModelTable();
    const double W = s_.inWidth, H = s_.inHeight;
    auto b = circleButton(60, placeBy(s_.deviceOrientation, t.iPhoneX, {W * 0.9375, H - 40},
                                      {W * 0.9375, H - 40}, {W - 40, H - 40}));
    b->setImage(ui::Image::systemImage("house", 28));
    b->setZPosition(101);
    b->setTintColor(CustomColors::customColorText());
    b->setBackgroundColor(CustomColors::customColorDarkModeLighter());
    b->setBorderColor(CustomColors::customColorDarkModeDark());
    b->setBorderWidth(1);
    b->addTarget(
        this, "cameraHomeButtonAction:", [this](ui::Control&) { cameraHomeButtonAction(); },
        ui::TouchUpInside);
    b->setAccessibilityIdentifier("cameraHomeButton");
    s_.cameraHomeButton = b;
    host_.containerView2()->addSubview(b);
}

void CameraScreen::cameraHomeButtonAction() {
    if (auto root = host_.containerView()) root->setBackgroundColor(CustomColors::customColorBorders());
    // The idle camera's fail-safe counts from the press: the way home is not cut short by it.
    engine_.restartCameraIdleClock();
    // Only a press that finds the flag clear asks for the way home. A quick second tap finds it
    // set, clears it and posts nothing, so one double tap doesn't leave the camera twice. The exit
    // is posted, not run inside the button's own handler.
    const bool wasSet = s_.cameraHomeButtonMode;
    s_.cameraHomeButtonMode = !s_.cameraHomeButtonMode;
    if (!wasSet) postToMain([](CameraScreen& self) { self.cameraSwipeRight(); });
}

// Lays the camera out again for the new size in one posted block. The order matters: orientation,
// sizes and container frames come first because every builder computes its positions from them,
// then the backing image, then the controls that go above it.
void CameraScreen::updateCameraToSizePostRotate(ui::Size size) {
    postToMain([size](CameraScreen& self) {
        auto& s = self.s_;
        // configVizodPhotosStatusView doesn't take its predecessor off the screen, so that is done
        // here; otherwise the old counter box would stay at its former place after a turn.
        removeView(s.vizodPhotosStatusView);
        removeView(s.writeOpsView);
        s.deviceOrientation = self.host_.getInterfaceOrientation();
        s.outWidth = size.width, s.outHeight = size.height;
        if (auto root = self.host_.containerView()) root->setFrame(ui::Rect(0, 0, size.width, size.height));
        auto c2 = self.host_.containerView2();
        c2->setFrame(ui::Rect(0, 0, size.width, size.height));
        s.inWidth = size.width, s.inHeight = size.height;
        c2->setContentSize(size);
        self.configCameraBackingImageView(false);
        const CaptureRunState rs = self.engine_.runState();
        // The progress box is rebuilt only when the run already has a photo. Its capture bar
        // starts at 0, so it is set from the run below: 12 photos of 30 give 0.4. The check on the
        // limit keeps the division from meeting a zero.
        if (rs.captureCntr >= 1) self.configVizodCaptureProgressView();
        if (s.captureOpsPV && rs.maxVizodCaptureLimit > 0)
            s.captureOpsPV->setProgress(float(rs.captureCntr) / float(rs.maxVizodCaptureLimit));
        // The layout does not depend on the photos being written, so the re-layout never waits for them.
        self.configCameraUserInterfaceControls(3);
        if (!rs.proResMatchEn) self.configPrimeThePumpIndicatorView();
        // The countdown bar belongs to holding the remote shutter, so it is restored only when
        // that shutter is on and single taps are off. The clamp keeps the engine's figure within a
        // bar's range of 0 to 1.
        if (s.choices.remoteCameraShutterEn && !s.choices.singleTapShutterEn) {
            self.configTopShotCountdownPV();
            s.topShotCountdownPV->setProgress(std::clamp(rs.topShotCountdownProgress, 0.0f, 1.0f));
            c2->addSubview(s.topShotCountdownPV);
        }
        self.host_.configSwipeGestureRecognizers(ViewIndex::camera);
        // The rebuilt photos-per-set box shows the figure again at once (a fresh memory check).
        if (!self.engine_.runState().captureInProgress) {
            self.engine_.updateNumOfPhotosPerVududadorOtatus(0);
            self.presentRunState(self.engine_.runState());
        }
        if (s.vizodCameraStartButton && !s.choices.remoteCameraShutterEn) {
            // When checkFlashStorage reports less than 512, the session stops and the camera is
            // left instead of offering the shutter again. The return matters: the steps after it
            // would put controls back on a screen that is being left.
            if (self.host_.checkFlashStorage() < 512) {
                self.engine_.stopCaptureSession();
                self.cameraSwipeRight();
                return;
            }
            // Mode 3 has only built the new shutter, so it is put on the screen here, together
            // with the corner buttons.
            self.addVizodCameraStartButton();
            self.configCameraUiEnableButton();
        }
        if (self.host_.mvcMasterEn()) self.host_.configCameraMvcButton();
    });
}

void CameraScreen::requestCameraUse(std::function<void(bool)> done) {
    namespace av = platform::av;
    auto finish = [done](bool ok) {
        if (done) done(ok);
    };
    // Only a granted access is remembered. A denial is read from the system at each call, so
    // access switched on later takes effect at the next request.
    if (cameraAuthorized_.load()) return finish(true);
    switch (av::authorizationStatusForVideo()) {
        case av::AuthorizationStatus::Denied:
            return finish(false);
        case av::AuthorizationStatus::Authorized:
            cameraAuthorized_.store(true);
            return finish(true);
        default:
            break;
    }
    s_.cameraUseHasBeenRequested = true;
    // The token tells the answer to this request from one to an earlier request. The shared flag
    // settles the race between answer and time limit: exchange returns false for the first of the
    // two only, so `done` doesn't run twice. It is shared because both callbacks outlive this
    // call.
    const std::uint64_t token = ++cameraRequestToken_;
    auto answered = std::make_shared<std::atomic<bool>>(false);
    // The answer or the 45 s limit, whichever comes first, ends the request; neither blocks.
    cameraRequestTimer_.schedule(45.0, [this, answered, finish] {
        if (answered->exchange(true)) return;
        finish(cameraAuthorized_.load());
    });
    // The answer may come on any thread: it only posts, and the posted block
    // runs while the screen lasts.
    auto onAnswer = context_.wrap([this, token, answered, finish](bool granted) {
        // An answer to an older request, or one that comes after the 45 seconds, is dropped. A
        // late grant isn't lost: the next call finds the system's status authorized and remembers
        // it then.
        if (token != cameraRequestToken_ || answered->exchange(true)) return;
        cameraRequestTimer_.invalidate();
        if (granted) cameraAuthorized_.store(true);
        finish(granted);
    });
    av::requestAccessForVideo([onAnswer](bool granted) {
        platform::dispatch::mainAsync([onAnswer, granted]() mutable { onAnswer(granted); });
    });
}

// The ISO value is cut, not rounded, while the colour uses the exact one: 99.9 shows as a green
// "99", but 100.4 shows as a yellow "100".
void CameraScreen::setIsoAndExposureLabels(float iso, double exposureSeconds) {
    if (s_.isoLabel) {
        s_.isoLabel->setText(platform::str::format("%0d", int(iso)));
        s_.isoLabel->setTextColor(iso <= 100 ? ui::Color::green() : ui::Color::yellow());
    }
    // Shown as a fraction of a second: 0.00833 gives 1/120. A zero or negative time would break
    // the reciprocal, so the last text stays.
    if (s_.exposureTimeLabel && exposureSeconds > 0)
        s_.exposureTimeLabel->setText(
            platform::str::format("1/%0d", int(std::lround(1.0 / exposureSeconds))));
}

// Takes the camera's views off the screen and ends what could still act on it. Further controls
// may need adding to this list, since a view that is not in it stays on the home scroll view.
void CameraScreen::exitTheCamera() {
    for (const ViewPtr& v : std::initializer_list<ViewPtr>{s_.isoLabel,
                                                           s_.exposureTimeLabel,
                                                           s_.cameraUiIsLabel,
                                                           s_.customWatermarkButton,
                                                           s_.cameraWysiwygButton,
                                                           s_.cameraHomeButton,
                                                           s_.cameraBackingIV,
                                                           s_.capturePreviewLayer,
                                                           s_.vizodCameraStartButton,
                                                           s_.vizodCameraAbortButton,
                                                           s_.writeOpsView,
                                                           s_.vizodPhotosStatusView,
                                                           s_.primeThePumpIndicatorView,
                                                           s_.numOfPhotosIndicatorView,
                                                           s_.cameraPrepPV2,
                                                           s_.appleBugMonIndicatorView,
                                                           s_.topShotCountdownPV,
                                                           s_.audioCaptureInputDataSourceLabel,
                                                           s_.audioCaptureSampleRateLabel,
                                                           s_.audioCapturePolarPatternLabel,
                                                           s_.cameraStartingLabel})
        removeView(v);
    s_.cameraStartingLabel.reset();
    sliders().leaveTheCamera();
    // Dropping these two pointers is what stops late calls: a layout pass other than mode 0
    // returns without a preview, and addVizodCameraStartButton does nothing without a button.
    s_.capturePreviewLayer.reset();
    s_.vizodCameraStartButton.reset();
    s_.vizodCameraStartButtonIsPresented = false;
    s_.vizodCameraUserInterfaceIsPresented = false;
    // A delayed run still pending would otherwise arm after the camera has been left.
    invalidateTorchOffAndShutterDelayTimers();
    stopStallMonitor();
}

// ---------------------------------------------------------------- shutter, abort, hold

void CameraScreen::configVizodCameraStartButton() {
    removeView(s_.vizodCameraStartButton);
    const double W = s_.inWidth, H = s_.inHeight;
    const auto o = s_.deviceOrientation;
    // At the left edge in landscape left, the right edge in landscape right, else bottom centre.
    // Centred 46 points in, a 72-point circle keeps 10 points from the edge. The abort button is
    // built with the same size and centres, so it appears exactly where the shutter was.
    auto b = circleButton(72, o == 4   ? ui::Point(46, H / 2)
                              : o == 3 ? ui::Point(W - 46, H / 2)
                                       : ui::Point(W / 2, H - 64));
    b->addTarget(
        this,
        "vizodCameraStartButtonAction:",
        [this](ui::Control&) {
            // The sliders come off before the engine starts arming; a hold in handleLongPress
            // keeps the same order.
            sliders().removeForRun();
            engine_.vizodCameraStartButtonAction();
        },
        ui::TouchUpInside);
    // The button offers the shutter mode the engine runs: the user's, or
    // single taps for ProRes movies, a back-to-back series and the visit of
    // an intelligent start-up. A hold button on a single-tap engine would end
    // its run while still held.
    const CaptureRunState rs = engine_.runState();
    const bool singleTap = rs.singleTapShutterEn || rs.proResMatchEn;
    b->setBackgroundColor(singleTap ? CustomColors::customColorDuVo() : CustomColors::customColorAppIcon());
    b->setBorderColor(CustomColors::customColorBorders());
    b->setBorderWidth(5);
    b->setAccessibilityIdentifier("vizodCameraStartButton");
    s_.vizodCameraStartButton = b;
    // A new button isn't held yet, so a hold flag left over from the button it replaces is
    // cleared.
    engine_.setProCaptureDisabledCaptureEn(false);
    if (!singleTap) addLongPressToCameraStartButton();
}

// There may be no button to show: a released hold and exitTheCamera both leave the pointer null
// until the next layout pass builds one.
void CameraScreen::addVizodCameraStartButton() {
    if (!s_.vizodCameraStartButton) return;
    s_.vizodCameraStartButtonIsPresented = true;
    host_.containerView2()->addSubview(s_.vizodCameraStartButton);
}

void CameraScreen::addLongPressToCameraStartButton() {
    auto g = std::make_shared<ui::LongPressGestureRecognizer>();
    // A press counts as a hold after a thirtieth of a second, so the run starts almost at once.
    // The wide movement allowance keeps a slipping finger from failing the gesture in that time.
    // The recogniser's view is passed on so that the handler can tell an old button from a new
    // one.
    g->minimumPressDuration = double(0.033333335f);
    g->allowableMovement = 100;
    g->addTarget(this, "handleLongPress:", [this](ui::GestureRecognizer& r) { handleLongPress(r.state(), r.view()); });
    s_.longPress = g;
    if (s_.vizodCameraStartButton) s_.vizodCameraStartButton->addGestureRecognizer(g);
}

void CameraScreen::handleLongPress(ui::GestureState state, const ui::View* pressed) {
    switch (state) {
        case ui::GestureState::Began:
            // Set before the shutter action, so that the engine already sees the button as held
            // while it arms the run.
            engine_.setProCaptureDisabledCaptureEn(true);
            sliders().removeForRun();
            engine_.vizodCameraStartButtonAction();
            break;
        case ui::GestureState::Ended:
        case ui::GestureState::Cancelled: {
            // A hold the system cancels ends like a release, so the run never rolls on unattended.
            engine_.setProCaptureDisabledCaptureEn(false);
            // A run that ended while still held (the camera re-armed meanwhile)
            // has put a new button up: the old press does not take it away.
            if (pressed && pressed != s_.vizodCameraStartButton.get()) break;
            // Moving the pointer out empties the state before the view goes, so nothing else can
            // show this button again; the next one comes from configVizodCameraStartButton.
            // `pressed` is only compared above, so it needn't point to the shown button.
            auto button = std::move(s_.vizodCameraStartButton);
            s_.vizodCameraStartButtonIsPresented = false;
            if (button) {
                button->removeFromSuperview();
                // Released after the recogniser's action has returned.
                platform::dispatch::mainAsync([button] {});
            }
            break;
        }
        default:
            break;
    }
}

void CameraScreen::configVizodCameraAbortButton() {
    removeView(s_.vizodCameraAbortButton);
    const double W = s_.inWidth, H = s_.inHeight;
    const auto o = s_.deviceOrientation;
    auto b = circleButton(72, o == 4   ? ui::Point(46, H / 2)
                              : o == 3 ? ui::Point(W - 46, H / 2)
                                       : ui::Point(W / 2, H - 64));
    b->addTarget(
        this, "vizodCameraAbortButtonAction:", [this](ui::Control&) { vizodCameraAbortButtonAction(); },
        ui::TouchUpInside);
    b->setBackgroundColor(CustomColors::customColorDarkModeLighter());
    b->setImage(ui::Image::systemImage("trash", 30));
    b->setTintColor(ui::Color::white());
    b->setBorderColor(CustomColors::customColorVizodAlbums());
    b->setBorderWidth(5);
    b->setAccessibilityIdentifier("vizodCameraAbortButton");
    s_.vizodCameraAbortButton = b;
    host_.containerView2()->addSubview(b);
}

void CameraScreen::vizodCameraAbortButtonAction() {
    // The button goes before the engine is told, so a second tap can't send another abort.
    removeView(s_.vizodCameraAbortButton);
    engine_.abortVizodCaptureRun();
}

// ---------------------------------------------------------------- indicators

void CameraScreen::configVizodCaptureProgressView() {
    removeView(s_.writeOpsView);
    const auto& t = host_.deviceModelTable();
    const double W = s_.inWidth, H = s_.inHeight;
    const bool p = portrait();
    // An iPad gets a fixed 500 x 60 box. A phone gets 90 % of its width, at most 362 in portrait
    // and 568 in landscape: 390 gives 351.
    double w = 500, h = 60;
    if (!t.iPad) {
        w = std::min(0.9 * W, p ? 362.0 : 568.0);
        h = t.iPhone6P ? 40 : 60;
    }
    auto frame = std::make_shared<ui::View>(ui::Rect(0, 0, w, h));
    // In portrait the box's lower edge stays 160 points above the bottom whatever its height,
    // clear of the shutter. In landscape its centre is one box height up, so a 60-point box ends
    // 30 points above the bottom.
    frame->setCenter({W / 2, p ? H - 160 - h / 2 : H - h});
    frame->setBackgroundColor(CustomColors::customColorDarkModeLighter());
    frame->setBorderColor(CustomColors::customColorBorders());
    frame->setBorderWidth(t.iPhone6P ? 1.33 : 2);
    frame->setCornerRadius(t.iPhone6P ? 3.33 : 5);
    frame->setMasksToBounds(true);
    frame->setAccessibilityIdentifier("writeOpsView");
    // Places a bar at a fraction of the box's height, in the box's own coordinates. The bar keeps
    // its 4-point height, so it is thickened by scaling to 6 points.
    auto bar = [&](double yFraction, const char* name) {
        auto pv = std::make_shared<ui::ProgressView>(
            ui::Rect(0, 0, t.iPhone6P ? w - 20 : w - 30, kProgressBarHeight));
        pv->setProgress(0);
        pv->setTrackTintColor(ui::Color::white());
        pv->setProgressTintColor(CustomColors::customColorAppIcon());
        pv->setCenter({w / 2, h * yFraction});
        pv->setTransform(ui::AffineTransform::makeScale(1, 1.5));
        pv->setAccessibilityIdentifier(name);
        return pv;
    };
    const auto& st = s_.choices;
    const bool raw = st.avCapturePhotoOutputEn && st.portRawMultiExpSegMode == 2;
    const bool lossless = st.userEnablesRgbInZltxCaptureAndLocalStore;
    // The bars are spread evenly over the box. In a 60-point box, the lossless kind shows two at
    // 20 and 40, and RAW shows four at 12, 24, 36 and 48. The lossless postOpsPV is built but not
    // added; the colouring below still reaches through its pointer.
    if (lossless) {
        s_.captureOpsPV = bar(1.0 / 3, "captureOpsPV");
        s_.postOpsPV = bar(0.5, "postOpsPV");
        s_.writeOpsPV = bar(2.0 / 3, "writeOpsPV");
    } else if (raw) {
        s_.captureOpsPV = bar(0.2, "captureOpsPV");
        s_.rawDngWriteOpsPV = bar(0.4, "rawDngWriteOpsPV");
        s_.postOpsPV = bar(0.6, "postOpsPV");
        s_.writeOpsPV = bar(0.8, "writeOpsPV");
    } else if (host_.cameraCaptureRegion() == 1 || host_.cameraCaptureRegion() == 2) {
        // The region's photos get a bar of their own, below the bar of the photos before it.
        s_.captureOpsPV = bar(0.2, "captureOpsPV");
        s_.cameraCaptureRegionPV = bar(0.4, "cameraCaptureRegionPV");
        s_.postOpsPV = bar(0.6, "postOpsPV");
        s_.writeOpsPV = bar(0.8, "writeOpsPV");
    } else {
        s_.captureOpsPV = bar(0.25, "captureOpsPV");
        s_.postOpsPV = bar(0.5, "postOpsPV");
        s_.writeOpsPV = bar(0.75, "writeOpsPV");
    }
    const bool region = !lossless && !raw && s_.cameraCaptureRegionPV &&
                        (host_.cameraCaptureRegion() == 1 || host_.cameraCaptureRegion() == 2);
    // A region bar left from an earlier build would otherwise be added to the new box by the
    // posted block, which goes by the pointer alone.
    if (!region) s_.cameraCaptureRegionPV.reset();
    // A back-to-back series turns the three bars that every kind has blue; the RAW and region bars
    // keep their usual colour.
    if (s_.choices.series.customB2BEn) {
        for (auto* pv : {&s_.captureOpsPV, &s_.postOpsPV, &s_.writeOpsPV})
            (*pv)->setProgressTintColor(ui::Color::blue());
    }
    s_.writeOpsView = frame;
    // The bars are read from the state, not captured. That works because the check on the frame
    // comes first: as long as this box is the current one, the bars in the state are those built
    // with it.
    postToMain([frame, lossless, raw](CameraScreen& self) {
        auto& s = self.s_;
        if (s.writeOpsView != frame) return;  // replaced meanwhile
        frame->addSubview(s.captureOpsPV);
        if (s.cameraCaptureRegionPV) frame->addSubview(s.cameraCaptureRegionPV);
        if (!lossless) {
            if (raw) frame->addSubview(s.rawDngWriteOpsPV);
            frame->addSubview(s.postOpsPV);
        }
        frame->addSubview(s.writeOpsPV);
        self.host_.containerView2()->addSubview(frame);
    });
}

// Builds the counter box with its label and leaves adding them to the caller's side. In portrait
// it ends 15 points above the 72-point shutter: its centre is at H - 130, its lower edge at H -
// 115, the shutter's top at H - 100. The landscape places keep the same 15 points sideways.
void CameraScreen::configVizodPhotosStatusView() {
    const auto& t = host_.deviceModelTable();
    const double W = s_.inWidth, H = s_.inHeight;
    auto v = std::make_shared<ui::View>(ui::Rect(0, 0, 60, 30));
    ui::Point center;
    switch (s_.deviceOrientation) {
        case 1:
        case 2:
            center = {W / 2, H - 64 - 66};
            break;
        // Landscape left has the shutter at the left edge: the counter sits 81 pt right of it.
        case 4:
            center = {46 + 81, H / 2};
            break;
        default:
            center = {W - 46 - 81, H / 2};
            break;
    }
    v->setCenter(center);
    v->setBackgroundColor(CustomColors::customColorDarkModeLighter());
    v->setBorderColor(ui::Color::black());
    v->setBorderWidth(t.iPhone6P ? 0.67 : 1);
    v->setCornerRadius(t.iPhone6P ? 3.33 : 5);
    v->setMasksToBounds(true);
    v->setAccessibilityIdentifier("vizodPhotosStatusView");
    auto l = std::make_shared<ui::Label>(ui::Rect(0, 0, 60, 30));
    l->setCenter({30, 15});
    l->setText("...");
    l->setFont(ui::Font::withName("helveticaNeue-Bold", 15));
    l->setTextColor(ui::Color::yellow());
    l->setTextAlignment(ui::TextAlignment::Center);
    l->setAccessibilityIdentifier("vizodPhotosStatusLabel");
    s_.vizodPhotosStatusView = v;
    s_.vizodPhotosStatusLabel = l;
}

// The top-shot status stands 50 points below the lens slider's row in
// portrait and 50 above it in landscape, wide enough for "10:  33.3 ms".
void CameraScreen::placeTopShotStatus() {
    auto& v = s_.vizodPhotosStatusView;
    auto& l = s_.vizodPhotosStatusLabel;
    if (!v || !l) return;
    constexpr double kWidth = 120, kHeight = 30;
    // heightOfLensSlider has to be set by endOfWarmUpLayout first. With a height of 844 in
    // portrait it is 764.875, which puts this centre at 814.875.
    const ui::Point center(s_.inWidth / 2, portrait() ? s_.heightOfLensSlider + 50 : s_.heightOfLensSlider - 50);
    // The box is widened once, from the counter's 60 points. Setting the frame moves it to the
    // origin, so the centre is read only afterwards and then corrected. A repeated call with
    // nothing changed touches neither view.
    if (v->bounds().width() != kWidth) {
        v->setFrame(ui::Rect(0, 0, kWidth, kHeight));
        l->setFrame(ui::Rect(0, 0, kWidth, kHeight));
    }
    const ui::Point at = v->center();
    if (at.x != center.x || at.y != center.y) v->setCenter(center);
}

// Builds the prime-the-pump dot and the photos-per-set box and, unlike the counter box, adds them
// at once. In portrait they continue the row left of the shutter with 10-point gaps: dot from W/2
// - 61 to W/2 - 46, box from W/2 - 116 to W/2 - 71, then the readouts. In landscape the same gaps
// run upwards.
void CameraScreen::configPrimeThePumpIndicatorView() {
    removeView(s_.primeThePumpIndicatorView);
    removeView(s_.numOfPhotosIndicatorView);
    const auto& t = host_.deviceModelTable();
    const double W = s_.inWidth, H = s_.inHeight;
    const auto o = s_.deviceOrientation;
    auto dot = std::make_shared<ui::View>(ui::Rect(0, 0, 15, 15));
    dot->setCenter(
        placeBy(o, t.iPhoneX, {W - 82, H / 2 - 53.5}, {W - 46, H / 2 - 53.5}, {W / 2 - 53.5, H - 64}));
    dot->setCornerRadius(7.5);
    dot->setMasksToBounds(true);
    dot->setBorderWidth(1);
    dot->setBorderColor(CustomColors::customColorBorders());
    // Coloured from the engine's present state, so a dot rebuilt by a rotation in mid-run is right
    // at once. The number starts empty and comes through setNumOfPhotosIndicator.
    dot->setBackgroundColor(engine_.runState().primeThePump ? ui::Color::green()
                                                            : CustomColors::customColorDarkModeLighter());
    dot->setAccessibilityIdentifier("primeThePumpIndicatorView");
    auto box = std::make_shared<ui::View>(ui::Rect(0, 0, 45, 30));
    box->setCenter(placeBy(o, t.iPhoneX, {W - 82, H / 2 - 86}, {W - 46, H / 2 - 86}, {W / 2 - 93.5, H - 64}));
    box->setBackgroundColor(CustomColors::customColorDarkModeLight());
    box->setBorderColor(CustomColors::customColorBorders());
    box->setBorderWidth(t.iPhone6P ? 0.67 : 1);
    box->setCornerRadius(t.iPhone6P ? 3.33 : 5);
    box->setMasksToBounds(true);
    box->setAccessibilityIdentifier("numOfPhotosIndicatorView");
    auto l = std::make_shared<ui::Label>(ui::Rect(0, 0, 45, 30));
    l->setCenter({22.5, 15});
    l->setTextColor(CustomColors::customColorText());
    l->setFont(ui::Font::withName("helveticaNeue-Bold", 15));
    l->setTextAlignment(ui::TextAlignment::Center);
    l->setAccessibilityIdentifier("numOfPhotosIndicatorLabel");
    s_.primeThePumpIndicatorView = dot;
    s_.numOfPhotosIndicatorView = box;
    s_.numOfPhotosIndicatorLabel = l;
    auto c2 = host_.containerView2();
    c2->addSubview(dot);
    box->addSubview(l);
    c2->addSubview(box);
}

void CameraScreen::configCameraPrepPV2() {
    removeView(s_.cameraPrepPV2);
    auto pv = std::make_shared<ui::ProgressView>(
        ui::Rect(0, 0, std::min(0.9 * s_.inWidth, 362.0), kProgressBarHeight));
    // Centred by the outer size, while the width follows the inner one. The vertical scale of 2
    // makes the 4-point bar 8 points high.
    pv->setCenter({s_.outWidth / 2, s_.outHeight / 2});
    pv->setTransform(ui::AffineTransform::makeScale(1, 2));
    pv->setTrackTintColor(ui::Color::white());
    pv->setProgressTintColor(CustomColors::customColorAppIcon());
    pv->setAccessibilityIdentifier("cameraPrepPV2");
    s_.cameraPrepPV2 = pv;
    host_.containerView2()->addSubview(pv);
}

void CameraScreen::setNumOfPhotosIndicator(std::int32_t number, ui::Color color) {
    // The label is null until configPrimeThePumpIndicatorView has run; a number set before that is
    // dropped.
    if (!s_.numOfPhotosIndicatorLabel) return;
    s_.numOfPhotosIndicatorLabel->setText(platform::str::format("%0d", number));
    s_.numOfPhotosIndicatorLabel->setTextColor(color);
}

// "Starting the camera" over the preview until its first frame is shown.
void CameraScreen::configCameraStartingLabel() {
    removeView(s_.cameraStartingLabel);
    auto l = std::make_shared<ui::Label>(ui::Rect(0, 0, 240, 40));
    l->setText("Starting the camera\u2026");
    l->setTextColor(ui::Color::white());
    l->setFont(ui::Font::withName("helveticaNeue-Bold", 17));
    l->setTextAlignment(ui::TextAlignment::Center);
    // Above the warm-up's progress bar, which runs across the middle of the screen.
    l->setCenter({s_.inWidth / 2, s_.inHeight / 2 - 36});
    l->setAccessibilityIdentifier("cameraStartingLabel");
    s_.cameraStartingLabel = l;
    host_.containerView2()->addSubview(l);
    // Uses the preview directly, so it must exist: mode 0 creates it just before this call.
    // Wrapping the handler in the screen's context keeps it from running on a destroyed screen if
    // the first frame comes late.
    s_.capturePreviewLayer->setFirstFrameHandler(context_.wrap([this] {
        removeView(s_.cameraStartingLabel);
        s_.cameraStartingLabel.reset();
    }));
}

void CameraScreen::endOfWarmUpLayout() {
    const auto& t = host_.deviceModelTable();
    // The count goes up at every warm-up end, also on phones that fail the other tests, so only
    // the first one can set the height. Exactly 3101 MB is enough.
    if (++s_.warmUpEndsSinceCameraStart != 1 || !t.iPhoneX || t.phyMemInMB < 3101) return;
    // With a height of 844 in portrait this gives 764.875; with 390 in landscape, 341.25. It uses
    // inHeight and the orientation of this moment, and later warm-ups don't change it.
    s_.heightOfLensSlider = s_.inHeight * (portrait() ? 0.90625 : 0.875);
}

}  // namespace vd
