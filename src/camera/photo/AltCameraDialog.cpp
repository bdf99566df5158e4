/*
 * Shows the RAW capture dialog as an alert with rows of segmented controls laid over it.
 * presentRawCameraSettingsDialog creates the alert, and its completion builds the rows once there
 * is a canvas to measure. The rows write their choices into the camera screen's shared state as
 * they are built or tapped, not when Proceed is pressed. Proceed then starts the camera through
 * the screen, while Dismiss returns to the home controls and does not undo those choices.
 */
#include "camera/photo/AltCameraDialog.h"

#include <string>

namespace vd {

namespace ui = platform::ui;

AltCameraDialog::AltCameraDialog(CameraScreen& screen) : screen_(screen) {}

AltCameraDialog::~AltCameraDialog() {
    // The button and completion handlers capture this, so their context ends before the alert is
    // dismissed.
    context_.end();
    if (ac_) ac_->dismissViewControllerAnimated(false);
}

bool AltCameraDialog::rawIsOffered(const DeviceModelTable& t) {
    return t.iPhone12Pro || t.iPhone12ProMax || t.iPhone13Pro || t.iPhone13ProMax || t.iPhone14Pro ||
           t.iPhone14ProMax || t.iPhone15Pro || t.iPhone15ProMax || t.iPhone16Pro || t.iPhone16ProMax;
}

void AltCameraDialog::presentRawCameraSettingsDialog() {
    CameraScreenHost& host = screen_.host_;
    CameraScreenState& st = screen_.s_;
    // dismissAction puts the toolbar back; proceedAction leaves that out, as it goes on to the
    // camera.
    host.removeMainToolbar();
    active_ = true;
    st.deviceOrientation = host.getInterfaceOrientation();
    // Closes a dialog that is still up, since ac_ tracks just one.
    if (ac_) ac_->dismissViewControllerAnimated(false);
    auto ac = ui::AlertController::alertControllerWithTitle("", "");
    ac_ = ac;
    ac->addAction(
        ui::AlertAction::actionWithTitle("Dismiss", ui::AlertActionStyle::Cancel,
                                         context_.wrap([this](ui::AlertAction&) { dismissAction(); })));
    ac->addAction(
        ui::AlertAction::actionWithTitle("Proceed", ui::AlertActionStyle::Default,
                                         context_.wrap([this](ui::AlertAction&) { proceedAction(); })));
    ac->setMaximumHeight(kMaxHeight + st.dialogVertAdjust);
    ac->setAttributedTitle(
        ui::AttributedString("\nAlt. Camera", ui::Font::withName("helveticaNeue-Bold", 18), ui::Color::blue()));
    // The message is fifteen line breaks: blank height in the alert over which the rows are
    // placed.
    ac->setAttributedMessage(ui::AttributedString(std::string(15, '\n'), ui::Font::withName("helveticaNeue-Bold", 16),
                                                  ui::Color::black()));
    // The rows wait for the completion because their widths and centres come from the canvas,
    // which is taken from the presented view.
    host.presenter().presentViewController(ac, false, context_.wrap([this] {
        if (!ac_) return;
        active_ = true;
        canvas_ = ac_->view()->subviews().at(0);
        // The format row comes before the camera row because it can switch off the 2x mode, which
        // must be settled before the camera row is configured.
        configJpegHeicRawProRawSegment();
        addToCanvas(formatSeg_);
        configPlusJpegOrPlusHeicSegment();
        addToCanvas(companionSeg_);
        // The camera row of the full dialog, on this dialog's canvas (code 4).
        CameraScreenState& s = screen_.s_;
        // The shared state has to point at this canvas before the screen's own method configures
        // the camera row. That row may be absent, hence the test below.
        s.cameraSettingsDialogFirstSubview = canvas_;
        screen_.configWideWide2xTeleFrontSegment(4);
        if (s.wideWide2xTeleFrontSeg) {
            s.wideWide2xTeleFrontSeg->setCenter({canvas_->bounds().width() / 2, kCameraRowY});
            addToCanvas(s.wideWide2xTeleFrontSeg);
        }
        configRawCaptureLimitSegment();
        addToCanvas(limitSeg_);
    }));
    screen_.styleDialog(*ac);
}

void AltCameraDialog::addToCanvas(const ui::ViewPtr& v) {
    // Rows are added to the alert's view, not to canvas_, which serves for measuring. A null row
    // or an alert whose view is not loaded is passed over.
    if (v && ac_ && ac_->isViewLoaded()) ac_->view()->addSubview(v);
}

void AltCameraDialog::styleRow(ui::SegmentedControl& seg, int items) {
    // 270 stands in for the width while there is no canvas; the row methods use the same number
    // for centring and should stay in step with it.
    const double w = canvas_ ? canvas_->bounds().width() : 270;
    // Every row takes the width of a four-item row's items, the three-item row too.
    screen_.styleSegment(seg, 4, w);
    // The item width is read after styling for four items, then the frame is cut to the real
    // count: at 60 per item, a three-item row is 180 wide and a four-item row 240.
    const double itemWidth = seg.widthForSegment(0);
    seg.setFrame(ui::Rect(0, 0, itemWidth * items, 29));
    for (int i = 0; i < items; ++i) seg.setWidth(itemWidth, i);
    // The control is built 29 high and stretched to about 38.6 on screen, so row spacing must
    // allow for the larger height.
    seg.setTransform(ui::AffineTransform::makeScale(1.0, 1.33));
}

void AltCameraDialog::configJpegHeicRawProRawSegment() {
    if (formatSeg_) formatSeg_->removeFromSuperview();
    CaptureChoices& st = screen_.s_.choices;
    // From now on every camera start of this launch is a RAW DNG run.
    st.portRawMultiExpSegMode = 2;
    auto seg = std::make_shared<ui::SegmentedControl>(std::vector<std::string>{"JPEG", "HEIC", "RAW", "ProRAW"});
    seg->setAccessibilityIdentifier("jpegHeicRawProRawSeg");
    styleRow(*seg, 4);
    const bool raw = rawIsOffered(screen_.host_.deviceModelTable());
    // Only RAW can be enabled, and only on the listed models. Item 2 is selected and the choices
    // are set to RAW either way.
    for (int i = 0; i < 4; ++i) seg->setEnabled(i == 2 && raw, i);
    st.userEnablesHeicPhotoCapture = false;
    st.jpegHeicRawProRawSegMode = 2;
    seg->setSelectedSegmentIndex(2);
    seg->setCenter({(canvas_ ? canvas_->bounds().width() : 270) / 2, kFormatRowY});
    // RAW runs without the back wide camera's 2x mode.
    if (st.wideTeleNoneFrontCameraMode == 0 && st.backWide2xModeEn) {
        st.backWide2xModeEn = false;
        if (screen_.s_.wideWide2xTeleFrontSeg) screen_.s_.wideWide2xTeleFrontSeg->setSelectedSegmentIndex(0);
    }
    formatSeg_ = seg;
}

void AltCameraDialog::configPlusJpegOrPlusHeicSegment() {
    if (companionSeg_) companionSeg_->removeFromSuperview();
    auto seg = std::make_shared<ui::SegmentedControl>(std::vector<std::string>{"OFF", "+ JPEG", "+ HEIC"});
    seg->setAccessibilityIdentifier("plusJpegOrPlusHeicSeg");
    styleRow(*seg, 3);
    // With both companions disabled, OFF is the only possible choice, so the row needs no action.
    seg->setEnabled(false, 1);
    seg->setEnabled(false, 2);
    seg->setSelectedSegmentIndex(0);
    seg->setCenter({(canvas_ ? canvas_->bounds().width() : 270) / 2, kCompanionRowY});
    companionSeg_ = seg;
}

void AltCameraDialog::configRawCaptureLimitSegment() {
    if (limitSeg_) limitSeg_->removeFromSuperview();
    auto seg = std::make_shared<ui::SegmentedControl>(std::vector<std::string>{"5", "10", "15", "20"});
    seg->setAccessibilityIdentifier("rawCaptureLimitSeg");
    styleRow(*seg, 4);
    seg->addTarget(
        this, "rawCaptureLimitSegmentAction:", [this](ui::Control&) { rawCaptureLimitSegmentAction(); },
        ui::ValueChanged);
    // Each opening starts again at item 0, whatever was picked before. Its limit is written below
    // at once, so the state matches the row even if the user never taps it.
    seg->setSelectedSegmentIndex(0);
    CaptureChoices& st = screen_.s_.choices;
    const PhotoLimit limit = rawCaptureLimitOfItem(0);
    st.userDefinedVizodCaptureLimit = limit.userDefinedVizodCaptureLimit;
    st.customPrimeThePumpThreshold = limit.customPrimeThePumpThreshold;
    seg->setCenter({(canvas_ ? canvas_->bounds().width() : 270) / 2, kLimitRowY});
    limitSeg_ = seg;
}

void AltCameraDialog::rawCaptureLimitSegmentAction() {
    const int i = limitSeg_ ? limitSeg_->selectedSegmentIndex() : -1;
    // Covers a missing row and a control with no selection as well as an index beyond the four
    // items; the previous limit then stays.
    if (i < 0 || i > 3) return;
    CaptureChoices& st = screen_.s_.choices;
    const PhotoLimit limit = rawCaptureLimitOfItem(i);
    // The limit and its threshold come from the same item and must be updated as a pair.
    st.userDefinedVizodCaptureLimit = limit.userDefinedVizodCaptureLimit;
    st.customPrimeThePumpThreshold = limit.customPrimeThePumpThreshold;
}

void AltCameraDialog::proceedAction() {
    if (ac_) ac_->dismissViewControllerAnimated(false);
    active_ = false;
    // The settings are aligned before the proceed action runs, so that it works from the aligned
    // values.
    screen_.alignCameraSettingsWithInAppSettings();
    screen_.executeCameraSettingsProceedAction(1);
}

void AltCameraDialog::dismissAction() {
    if (ac_) ac_->dismissViewControllerAnimated(false);
    // Clears the active mark first, then restores the home swipes and the toolbar removed on
    // opening.
    active_ = false;
    screen_.host_.configSwipeGestureRecognizers(ViewIndex::home);
    screen_.host_.configMainToolbar();
}

}  // namespace vd
