/*
 * Links the slider controls to the camera screen in both directions. `CameraScreenSliders` answers
 * the sliders' questions about layout, device and run state from the screen's host, engine and
 * widgets, and carries out their requests on the overlays. It keeps only a reference to the
 * screen, which must outlive it. The other way, `CameraScreen` passes the ISO and exposure time of
 * arriving video frames to the sliders.
 */
#include "camera/sliders/CameraScreenSliders.h"

#include <algorithm>
#include <cstdlib>

#include "camera/screen/CameraScreen.h"
#include "platform/foundation/Device.h"

namespace vd {

namespace ui = platform::ui;

// `sliders_` receives `*this` while this object is still being built. Members are initialised in
// the order of their declaration, so `screen_` has to be declared first if the sliders call back
// from their constructor.
CameraScreenSliders::CameraScreenSliders(CameraScreen& screen, Settings settings)
    : screen_(screen), sliders_(*this, std::move(settings)) {}

ui::ViewPtr CameraScreenSliders::cameraView() {
    return screen_.host_.containerView2();
}

std::shared_ptr<platform::av::CaptureDevice> CameraScreenSliders::captureDevice() {
    return screen_.engine_.captureDevice();
}

SliderLayout CameraScreenSliders::sliderLayout() const {
    SliderLayout l;
    const platform::DeviceProfile p = platform::Device::current();
    l.orientation = screen_.host_.getInterfaceOrientation();
    // Orientations 0, 1 and 2 count as portrait, the rest as landscape. A 390 x 844 screen gives
    // width 390 and height 844 in portrait, and the two swapped in landscape.
    const bool portrait = l.orientation == 1 || l.orientation == 2 || l.orientation == 0;
    const double shortSide = std::min(p.screenWidth, p.screenHeight);
    const double longSide = std::max(p.screenWidth, p.screenHeight);
    l.width = portrait ? shortSide : longSide;
    l.height = portrait ? longSide : shortSide;
    if (ui::ViewPtr root = screen_.host_.containerView()) {
        const ui::Rect b = root->bounds();
        // The root view's own size wins over the screen's, but only once it has one; with empty
        // bounds the screen-based size stays.
        if (b.size.width > 0 && b.size.height > 0) {
            l.width = b.size.width;
            l.height = b.size.height;
        }
    }
    // Taken from the screen and not from the bounds, so a smaller root view does not change the
    // device test below.
    l.screenMaxLength = static_cast<int>(longSide);
    l.screenScale = p.screenScale;
    l.iPhone6P = p.screenScale == 3.0 || (p.screenScale == 2.0 && l.screenMaxLength == 896);
    const CameraScreenState& s = screen_.s_;
    // Either button may be absent; its centre then keeps the layout's default.
    if (s.cameraWysiwygButton) l.wysiwygButtonCenterX = s.cameraWysiwygButton->center().x;
    if (s.cameraHomeButton) l.homeButtonCenterX = s.cameraHomeButton->center().x;
    return l;
}

bool CameraScreenSliders::photoOutputPath() const {
    return screen_.s_.choices.avCapturePhotoOutputEn;
}

bool CameraScreenSliders::proResMatchEn() const {
    return screen_.engine_.runState().proResMatchEn;
}

bool CameraScreenSliders::tapsAreOffered() const {
    // One snapshot serves all three tests, so they cannot mix two moments of a run.
    const CaptureRunState rs = screen_.engine_.runState();
    return rs.inTheCamera && rs.phase != RunPhase::armed && rs.phase != RunPhase::counting;
}

bool CameraScreenSliders::mvcMasterEn() const {
    return screen_.host_.mvcMasterEn();
}

void CameraScreenSliders::restartIdleClock() {
    screen_.engine_.restartCameraIdleClock();
}

void CameraScreenSliders::removeImageStabilizationLabel() {
    if (screen_.s_.cameraUiIsLabel) screen_.s_.cameraUiIsLabel->removeFromSuperview();
}

// The engine is asked to dismiss the countdown even when no bar exists, since that call stands
// first in the condition. The bar goes only if the call returns true, because the top-shot window
// and the remote countdown use the same bar.
void CameraScreenSliders::removePassingOverlays() {
    CameraScreenState& s = screen_.s_;
    // The labels and the button are converted to one pointer type to share the loop; those not
    // created yet are null and skipped.
    for (const ui::ViewPtr& v : {ui::ViewPtr(s.audioCaptureInputDataSourceLabel), ui::ViewPtr(s.audioCaptureSampleRateLabel),
                                 ui::ViewPtr(s.audioCapturePolarPatternLabel), ui::ViewPtr(s.customWatermarkButton)})
        if (v) v->removeFromSuperview();
    // The idle fail-safe's bar goes while the sliders are worked (the camera is not left meanwhile).
    if (screen_.engine_.dismissCameraFailSafeCountdown() && s.topShotCountdownPV)
        s.topShotCountdownPV->removeFromSuperview();
}

void CameraScreenSliders::presentFailSafeCountdown() {
    CameraScreenState& s = screen_.s_;
    // From now on the frame handler fills the bar with the idle time (when the fail-safe is on).
    screen_.engine_.restartCameraFailSafeCountdown();
    // The bar is made on first use, then tested again in case none was made.
    if (!s.topShotCountdownPV) screen_.configTopShotCountdownPV();
    if (!s.topShotCountdownPV) return;
    // The bar is reused, so an earlier fraction is cleared before it is shown.
    s.topShotCountdownPV->setProgress(0.0f);
    if (ui::ViewPtr v = cameraView()) v->addSubview(s.topShotCountdownPV);
}

void CameraScreenSliders::configCameraUiEnableButton() {
    screen_.configCameraUiEnableButton();
}

// ---------------------------------------------------------------- the camera screen's side

CameraSliders& CameraScreen::sliders() {
    return sliders_->sliders();
}

// Without an EXIF dictionary the sliders are not called at all; with one, a missing ISO or
// exposure time reaches them as 0.
void CameraScreen::slidersFrameHook(const FrameArrival& f) {
    if (!f.video || !f.frame) return;
    const platform::Dict& meta = f.frame->attachments;
    auto e = meta.find(platform::av::kExifDictionaryKey);
    if (e == meta.end()) return;
    const platform::Dict* exif = e->second.dict();
    if (!exif) return;
    float iso = 0;
    double exposure = 0;
    if (auto it = exif->find(platform::av::kExifISOSpeedRatings); it != exif->end()) {
        // The ISO entry may be a list, whose first value is used, or a single number.
        if (const auto* a = it->second.array(); a && !a->empty())
            iso = static_cast<float>(a->front().toInteger());
        else
            iso = static_cast<float>(it->second.toInteger());
    }
    if (auto it = exif->find(platform::av::kExifExposureTime); it != exif->end()) exposure = it->second.toReal();
    sliders_->sliders().frameArrived(iso, exposure);
}

}  // namespace vd
