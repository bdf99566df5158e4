/*
 * Shows touch sliders over the camera view and turns their movement into capture-device settings.
 * A single tap builds a six-item segment control and the sliders of the current group; choosing
 * another segment swaps the group, resets values or starts the host's countdown. A slider action
 * stores its value in a field, then writes it to the device inside withLockedDevice, and exposure
 * changes go through setCustomExposureDuration with a mode number. Taps and slider movements rearm
 * the timers that take the sliders away again. Frames report in through frameArrived, which keeps
 * readings in atomics and posts view work to context_.
 */
#include "camera/sliders/CameraSliders.h"

#include <cmath>

#include "common/Palette.h"
#include "platform/av/WhiteBalanceModel.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Strings.h"
#include "platform/ui/Font.h"

namespace vd {

namespace ui = platform::ui;
namespace av = platform::av;

namespace {
// Height of the slider's frame before buildSlider rotates it, so on screen this is the width of
// the upright slider.
constexpr double kSliderThickness = 45.0;
constexpr double kSlidersHideAfter = 3.0;
// Slightly longer than kSlidersHideAfter, so the host's callback falls 0.1 s after the sliders are
// due to be removed.
constexpr double kGridButtonsAfter = 3.1;
constexpr double kSlidersDepth = 101.0;
// The index is the meaning: 0 to 3 are slider groups, 4 runs a reset and 5 starts the host's
// countdown. Changing the order means changing cameraSlidersSegmentAction and the index ranges in
// configCameraSlidersSegment too.
const char* const kSegmentItems[6] = {"i", "ii", "iii", "iv", "RA", "D"};
}  // namespace

CameraSliders::CameraSliders(CameraSlidersHost& host, Settings settings)
    : host_(host), settings_(std::move(settings)) {}

// The timer callbacks reach back through this, so both timers are stopped before the members go.
CameraSliders::~CameraSliders() {
    cameraSlidersTimer_.invalidate();
    cameraGridButtonTimer_.invalidate();
}

// Runs f between a successful lock and the matching unlock. Without a device, or when the lock is
// refused, f is not run and the result is false. True means only that f ran, not that the device
// accepted the setting. The unlock is a plain statement after the call, so f has to return
// normally; a return inside the lambda is fine, since it leaves the lambda and still reaches the
// unlock.
template <class F> bool CameraSliders::withLockedDevice(F&& f) {
    auto d = host_.captureDevice();
    if (!d) return false;
    if (!d->lockForConfiguration()) {
        VD_LOG(platform::log::kLogCamera, Warning, "camera sliders: the capture device refused its lock");
        return false;
    }
    f(*d);
    d->unlockForConfiguration();
    return true;
}

// ---------------------------------------------------------------- taps

void CameraSliders::cameraSetUp() {
    cameraSlidersHaveBeenPresented = false;
    cameraSlidersArePresented.store(false);
    // With both locks cleared, frameArrived may again move the white-balance sliders to what the
    // device reports.
    whiteBalanceTempIsLocked.store(false);
    whiteBalanceTintIsLocked.store(false);
    // Mode 5 of setCustomExposureDuration raises this flag. While it is up the exposure-duration
    // slider is not built and the exposure reset does nothing to the device, so a new setup has to
    // start with it down.
    exposureDurationWasUpdatedDueToTheCameraShutterAngleSetting = false;
}

// Clears the controls from the view but leaves the tap recognizers, the exposure-duration label
// and the timers in place; leaveTheCamera deals with those.
void CameraSliders::removeForRun() {
    removeTheCameraSliders();
    removeCameraSlidersSegment();
    if (plusIsoButton) plusIsoButton->removeFromSuperview();
    plusIsoButton.reset();
}

void CameraSliders::leaveTheCamera() {
    // The timers stop first, so that neither a slider removal nor the host's button callback is
    // still due once the screen has been torn down.
    cameraSlidersTimer_.invalidate();
    cameraGridButtonTimer_.invalidate();
    removeForRun();
    removeCameraGestureRecognizers();
    plusIsoTimers_.clear();
    if (exposureDurationLabel) exposureDurationLabel->removeFromSuperview();
    exposureDurationLabel.reset();
}

void CameraSliders::configCameraGestureRecognizers() {
    // Removing the old pair first makes repeated calls harmless: one tap would otherwise be
    // handled by two recognizers. With no camera view, none are left installed.
    removeCameraGestureRecognizers();
    ui::ViewPtr view = host_.cameraView();
    if (!view) return;
    view->setUserInteractionEnabled(true);
    singleTapGR = std::make_shared<ui::TapGestureRecognizer>();
    singleTapGR->numberOfTapsRequired = 1;
    singleTapGR->addTarget(this, "singleTapDetected:", context_.wrap([this](ui::GestureRecognizer& g) {
        singleTapDetected(g);
    }));
    doubleTapGR = std::make_shared<ui::TapGestureRecognizer>();
    doubleTapGR->numberOfTapsRequired = 2;
    doubleTapGR->addTarget(this, "doubleTapDetected:", context_.wrap([this](ui::GestureRecognizer& g) {
        doubleTapDetected(g);
    }));
    // The single tap waits until the double tap has failed. Without this, the first half of a
    // double tap would rebuild the sliders just before the reset.
    singleTapGR->requireGestureRecognizerToFail(doubleTapGR);
    view->addGestureRecognizer(singleTapGR);
    view->addGestureRecognizer(doubleTapGR);
}

void CameraSliders::removeCameraGestureRecognizers() {
    for (auto* g : {&singleTapGR, &doubleTapGR}) {
        // The recognizer is asked for its own view instead of the host, so it comes off the view
        // it was added to even if the host now returns another one.
        if (*g && (*g)->view()) (*g)->view()->removeGestureRecognizer(*g);
        g->reset();
    }
}

void CameraSliders::singleTapDetected(ui::GestureRecognizer& g) {
    // These two calls come before the checks, so a tap that ends up showing no sliders still
    // clears the label and restarts the idle clock.
    host_.removeImageStabilizationLabel();
    host_.restartIdleClock();
    if (!host_.tapsAreOffered()) return;
    if (host_.multiViewCaptureViewIsPresented()) return;
    if (host_.mvcMasterEn()) host_.removeMvcButton();
    const SliderLayout l = host_.sliderLayout();
    // Screens of this length and scale get no sliders; configExposureDurationIndicator makes the
    // same test and shows no label there.
    if (l.screenMaxLength == 568 && l.screenScale == 2.0) return;
    if (g.state() != ui::GestureState::Ended) return;
    host_.removePassingOverlays();
    // Removal lowers cameraSlidersArePresented, so it must come before the flag is raised below;
    // in the other order frameArrived would take the new sliders for absent.
    removeTheCameraSliders();
    cameraSlidersHaveBeenPresented = true;
    cameraSlidersArePresented.store(true);
    // The segment comes before the group because building it sets cameraSlidersSegMode, from the
    // settings or to 0 under ProRes match. If the last choice was item 5, for instance, the mode
    // is replaced here before buildGroup reads it.
    configCameraSlidersSegment();
    buildGroup(cameraSlidersSegMode);
    rearmTimers();
}

void CameraSliders::doubleTapDetected(ui::GestureRecognizer& g) {
    host_.restartIdleClock();
    if (!host_.tapsAreOffered()) return;
    if (g.state() != ui::GestureState::Ended) return;
    rearmTimers();
    // The reset moves the thumbs of sliders that are showing and writes to the device; it builds
    // no sliders, so a double tap with none on screen still resets the group.
    resetTheCameraSliders(cameraSlidersSegMode);
}

// Cancels and restarts both countdowns, so they run from the latest touch. A drag that last moves
// at 2.0 s has its sliders removed at 5.0 s and the host called at 5.1 s. The first timer takes
// away the sliders and their labels, not the segment control.
void CameraSliders::rearmTimers() {
    cameraSlidersTimer_.invalidate();
    cameraSlidersTimer_.schedule(kSlidersHideAfter, context_.wrap([this] { removeTheCameraSliders(); }));
    cameraGridButtonTimer_.invalidate();
    cameraGridButtonTimer_.schedule(kGridButtonsAfter,
                                    context_.wrap([this] { host_.configCameraUiEnableButton(); }));
}

// ---------------------------------------------------------------- segment

void CameraSliders::removeCameraSlidersSegment() {
    if (cameraSlidersSeg) cameraSlidersSeg->removeFromSuperview();
    cameraSlidersSeg.reset();
}

void CameraSliders::configCameraSlidersSegment() {
    removeCameraSlidersSegment();
    const SliderLayout l = host_.sliderLayout();
    auto seg = std::make_shared<ui::SegmentedControl>(
        std::vector<std::string>(std::begin(kSegmentItems), std::end(kSegmentItems)));
    const SegmentTitleAttributes a0 = getUserInterfaceAttributes(0), a1 = getUserInterfaceAttributes(1);
    seg->setTitleTextAttributes({a0.font, a0.foregroundColor}, ui::StateNormal);
    seg->setTitleTextAttributes({a1.font, a1.foregroundColor}, ui::StateSelected);
    seg->setSelectedSegmentTintColor(CustomColors::customColorSilver());
    seg->setBackgroundColor(CustomColors::customColorDarkModeLight());
    seg->setBorderColor(CustomColors::customColorBorders());
    seg->setBorderWidth(l.iPhone6P ? 0.67 : 1.0);
    seg->setCornerRadius(l.iPhone6P ? 3.3 : 5.0);
    seg->setClipsToBounds(true);
    const double w = sliders::slidersSegmentItemWidth(l.width);
    for (int i = 0; i < 6; ++i) seg->setWidth(w, i);
    seg->setFrame(ui::Rect{0, 0, w * 6, 29});
    seg->setCenter(ui::Point{l.width / 2.0, sliders::slidersSegmentCenterY(l.screenScale, l.portrait())});
    seg->setTintColor(ui::Color::white());
    seg->addTarget(this, "cameraSlidersSegmentAction:",
                   context_.wrap([this](ui::Control&) { cameraSlidersSegmentAction(); }), ui::ValueChanged);
    // Under ProRes match, items 1 to 3 are disabled and group 0 is forced without touching the
    // settings, so the stored group returns once the match is off. Items 4 and 5 stay usable.
    const bool proRes = host_.proResMatchEn();
    for (int i = 1; i <= 3; ++i) seg->setEnabled(!proRes, i);
    if (proRes) {
        cameraSlidersSegMode = 0;
        seg->setSelectedSegmentIndex(0);
    } else {
        cameraSlidersSegMode = settings_.get32(settings::kCameraSlidersSegMode);
        // A stored number outside 0 to 3 selects no segment, which is what -1 stands for.
        seg->setSelectedSegmentIndex(cameraSlidersSegMode >= 0 && cameraSlidersSegMode <= 3 ? cameraSlidersSegMode
                                                                                             : -1);
    }
    // Stretches the 29-point control to about 38.6 points high around its centre, leaving its
    // width and position alone. It comes after the frame is set, because a frame is not meaningful
    // once a view carries a transform.
    seg->setTransform(ui::AffineTransform::makeScale(1.0, 1.33));
    cameraSlidersSeg = seg;
    if (ui::ViewPtr v = host_.cameraView()) v->addSubview(seg);
}

void CameraSliders::cameraSlidersSegmentAction() {
    rearmTimers();
    if (!cameraSlidersSeg) return;
    const int i = cameraSlidersSeg->selectedSegmentIndex();
    // With no segment selected the index is -1, and the previous mode stays in force.
    if (i >= 0 && i <= 5) cameraSlidersSegMode = i;
    // The old sliders go whichever item was chosen. This also lowers cameraSlidersArePresented,
    // which is why the slider branch raises it again before building.
    removeTheCameraSliders();
    if (cameraSlidersSegMode >= 0 && cameraSlidersSegMode <= 3) {
        // Only groups 0 to 3 are saved, and not under ProRes match, where group 0 is imposed and
        // would overwrite the user's own choice. As items 4 and 5 are never stored, the next
        // single tap returns to a slider group.
        if (!host_.proResMatchEn()) {
            settings_.set(settings::kCameraSlidersSegMode, cameraSlidersSegMode);
            settings_.synchronize();
        }
        cameraSlidersArePresented.store(true);
        buildGroup(cameraSlidersSegMode);
    } else if (cameraSlidersSegMode == 4) {
        resetTheCameraSliders(3);
    } else if (cameraSlidersSegMode == 5) {
        removeCameraSlidersSegment();
        host_.restartIdleClock();
        host_.presentFailSafeCountdown();
    }
}

void CameraSliders::buildGroup(std::int32_t group) {
    // A shutter angle that has fixed the exposure time changes which sliders the group gets, as
    // does the photo output path.
    const bool fixed = exposureDurationWasUpdatedDueToTheCameraShutterAngleSetting;
    for (sliders::SliderKind k : sliders::slidersOfGroup(group, host_.photoOutputPath(), fixed)) {
        switch (k) {
        case sliders::SliderKind::zoom: configZoomSlider(); break;
        case sliders::SliderKind::exposureBias: configExposureBiasSlider(); break;
        case sliders::SliderKind::exposureDuration: configExposureDurationSlider(); break;
        case sliders::SliderKind::exposureIso: configExposureIsoSlider(); break;
        case sliders::SliderKind::whiteBalanceTemp: configWhiteBalanceTempSlider(); break;
        case sliders::SliderKind::whiteBalanceTint: configWhiteBalanceTintSlider(); break;
        case sliders::SliderKind::focus: configFocusSlider(); break;
        }
    }
}

// ---------------------------------------------------------------- sliders

std::shared_ptr<ui::Slider> CameraSliders::buildSlider(Column col, float min, float max, float value,
                                                       const char* name, const char* action,
                                                       std::shared_ptr<ui::Label>& nameLabel,
                                                       std::shared_ptr<ui::Label>* valueLabel,
                                                       void (CameraSliders::*onChange)(ui::Slider&)) {
    // Builds a slider on its side, then turns it upright about its centre, so len becomes its
    // height and the minimum lies at the bottom. The labels are placed from the same centre: with
    // a view height of 400 and len of 200, cy is 200, the name sits at 310 below the slider and
    // the value at 90 above it. The column chooses only x. Callers drop the old slider first,
    // since the new label pointers overwrite the old ones here.
    const SliderLayout l = host_.sliderLayout();
    const double len = sliders::cameraSliderLength(l.height, l.screenMaxLength, l.portrait());
    const sliders::SliderColumns cols =
        sliders::cameraSliderColumns(l.width, l.portrait(), l.wysiwygButtonCenterX, l.homeButtonCenterX);
    const double x = col == Column::left ? cols.leftX : cols.rightX;
    const double cy = l.height / 2.0;
    auto s = std::make_shared<ui::Slider>(ui::Rect{0, 0, len, kSliderThickness});
    s->setCenter(ui::Point{x, cy});
    s->setTransform(ui::AffineTransform::makeRotation(-M_PI / 2.0));
    // The range goes in before the value, so that the value is set against its own limits and not
    // the control's defaults.
    s->setMinimumValue(min);
    s->setMaximumValue(max);
    s->setValue(value);
    s->setThumbTintColor(CustomColors::customColorBorders());
    s->setBackgroundColor(CustomColors::customColorDarkModeLighter());
    s->setMaximumTrackTintColor(ui::Color::yellow());
    s->setMinimumTrackTintColor(CustomColors::customColorBorders());
    s->setBorderColor(CustomColors::customColorBorders());
    s->setBorderWidth(l.iPhone6P ? 0.67 : 1.0);
    s->setCornerRadius(l.iPhone6P ? 3.33 : 5.0);
    s->setClipsToBounds(true);
    // Continuous reporting makes the action run during the drag, so each step rearms the timers
    // and reaches the device.
    s->setContinuous(true);
    // The cast holds because this target is added to s alone, which is a Slider. onChange lets one
    // builder serve the different action methods.
    s->addTarget(this, action, context_.wrap([this, onChange](ui::Control& ctl) {
        (this->*onChange)(static_cast<ui::Slider&>(ctl));
    }),
                 ui::ValueChanged);
    auto label = [&](double y, const char* font, const std::string& text) {
        auto lb = std::make_shared<ui::Label>(ui::Rect{0, 0, 60, 30});
        lb->setCenter(ui::Point{x, y});
        lb->setTextColor(ui::Color::yellow());
        lb->setFont(ui::Font::withName(font, 13));
        lb->setTextAlignment(ui::TextAlignment::Center);
        lb->setText(text);
        return lb;
    };
    nameLabel = label(cy + len / 2.0 + 10.0, "helveticaNeue-Bold", name);
    // The white-balance sliders pass a second label; the others pass null and show no number. The
    // number is cut toward zero, so 5432.7 reads 5432 and -3.6 reads -3.
    if (valueLabel)
        *valueLabel = label(cy - len / 2.0 - 10.0, "helveticaNeue",
                            platform::str::format("%0d", static_cast<int>(std::trunc(value))));
    if (ui::ViewPtr v = host_.cameraView()) {
        v->addSubview(s);
        v->addSubview(nameLabel);
        if (valueLabel) v->addSubview(*valueLabel);
    }
    return s;
}

namespace {
// Takes a slider and its labels off the view and then lets go of them. The view keeps its own
// reference to a subview, so resetting the pointer alone would leave it on screen. Null pointers
// are accepted, which lets the config methods call this before a first build and
// removeTheCameraSliders call it for groups that are not showing.
void drop(std::shared_ptr<ui::Slider>& s, std::initializer_list<std::shared_ptr<ui::Label>*> labels) {
    if (s) s->removeFromSuperview();
    s.reset();
    for (auto* l : labels) {
        if (*l) (*l)->removeFromSuperview();
        l->reset();
    }
}
}  // namespace

void CameraSliders::configZoomSlider() {
    drop(zoomSlider, {&zoomLabel});
    auto d = host_.captureDevice();
    zoomSlider = buildSlider(Column::left, 1.0f, 2.0f, d ? static_cast<float>(d->videoZoomFactor()) : 1.0f, "Zoom",
                             "zoomSliderAction:", zoomLabel, nullptr, &CameraSliders::zoomSliderAction);
    zoomSlider->setZPosition(kSlidersDepth);
}

void CameraSliders::configExposureBiasSlider() {
    drop(exposureBiasSlider, {&exposureBiasLabel});
    auto d = host_.captureDevice();
    exposureBiasSlider = buildSlider(Column::right, -2.0f, 2.0f, d ? d->exposureTargetBias() : 0.0f, "Exp Bias",
                                     "exposureBiasSliderAction:", exposureBiasLabel, nullptr,
                                     &CameraSliders::exposureBiasSliderAction);
}

void CameraSliders::configExposureDurationSlider() {
    drop(exposureDurationSlider, {&exposureDurationSliderLabel});
    // The check follows the drop, so a slider built before the shutter angle fixed the time is
    // still taken away.
    if (exposureDurationWasUpdatedDueToTheCameraShutterAngleSetting) return;
    // The slider starts from the latest frame's exposure time, except on the photo output path,
    // where the device is asked instead. Without a device that path uses 0.
    double s = exposureTimeFloat.load();
    if (host_.photoOutputPath()) {
        auto d = host_.captureDevice();
        s = d ? d->exposureDuration() : 0.0;
    }
    exposureDurationSlider = buildSlider(Column::left, 0.0f, 1.0f, sliders::exposureDurationSliderPosition(s),
                                         "Exp D.", "exposureDurationSliderAction:", exposureDurationSliderLabel,
                                         nullptr, &CameraSliders::exposureDurationSliderAction);
    exposureDurationSlider->setZPosition(kSlidersDepth);
}

void CameraSliders::configExposureIsoSlider() {
    drop(exposureIsoSlider, {&exposureIsoSliderLabel});
    auto d = host_.captureDevice();
    const auto f = d ? d->activeFormat() : std::nullopt;
    // The lower end comes from the active format, or 0 when there is none; the upper end is the
    // constant 250 passed below.
    const float minIso = f ? f->minISO : 0.0f;
    const float start = host_.photoOutputPath() ? (d ? d->iso() : 0.0f) : isoSpeedRatingsInt.load();
    exposureIsoSlider = buildSlider(Column::right, minIso, 250.0f, start, "ISO", "exposureIsoSliderAction:",
                                    exposureIsoSliderLabel, nullptr, &CameraSliders::exposureIsoSliderAction);
    exposureIsoSlider->setZPosition(kSlidersDepth);
}

// Converts the device's present gains to temperature and tint and takes over one of the two. The
// slider's range is centred again on the reading, so 5200 gives 4200 to 6200 with the thumb in the
// middle. The field is updated even with no slider showing. Without a device nothing changes.
void CameraSliders::readWhiteBalance(bool temperature) {
    auto d = host_.captureDevice();
    if (!d) return;
    const av::TemperatureAndTint tt =
        av::temperatureAndTintValuesForDeviceWhiteBalanceGains(d->deviceWhiteBalanceGains());
    if (temperature) {
        // updateWhiteBalance sends temperature and tint together, so a fresh reading here is also
        // what goes along when the tint slider is moved.
        whiteBalanceTemp = tt.temperature;
        if (whiteBalanceTempSlider) {
            whiteBalanceTempSlider->setMinimumValue(tt.temperature - 1000.0f);
            whiteBalanceTempSlider->setMaximumValue(tt.temperature + 1000.0f);
            whiteBalanceTempSlider->setValue(tt.temperature);
        }
        if (whiteBalanceTempLabel2)
            whiteBalanceTempLabel2->setText(platform::str::format("%0d", static_cast<int>(std::trunc(tt.temperature))));
    } else {
        whiteBalanceTint = tt.tint;
        if (whiteBalanceTintSlider) {
            whiteBalanceTintSlider->setMinimumValue(tt.tint - 100.0f);
            whiteBalanceTintSlider->setMaximumValue(tt.tint + 100.0f);
            whiteBalanceTintSlider->setValue(tt.tint);
        }
        if (whiteBalanceTintLabel2)
            whiteBalanceTintLabel2->setText(platform::str::format("%0d", static_cast<int>(std::trunc(tt.tint))));
    }
}

void CameraSliders::configWhiteBalanceTempSlider() {
    drop(whiteBalanceTempSlider, {&whiteBalanceTempLabel, &whiteBalanceTempLabel2});
    whiteBalanceTempSlider = buildSlider(Column::left, whiteBalanceTemp - 1000, whiteBalanceTemp + 1000,
                                         whiteBalanceTemp, "WB Temp", "whiteBalanceTempSliderAction:",
                                         whiteBalanceTempLabel, &whiteBalanceTempLabel2,
                                         &CameraSliders::whiteBalanceTempSliderAction);
    // The slider is built from the stored value and corrected at once to the device's own; with no
    // device the stored value stays.
    readWhiteBalance(true);
}

void CameraSliders::configWhiteBalanceTintSlider() {
    drop(whiteBalanceTintSlider, {&whiteBalanceTintLabel, &whiteBalanceTintLabel2});
    whiteBalanceTintSlider = buildSlider(Column::right, whiteBalanceTint - 100, whiteBalanceTint + 100,
                                         whiteBalanceTint, "WB Tint", "whiteBalanceTintSliderAction:",
                                         whiteBalanceTintLabel, &whiteBalanceTintLabel2,
                                         &CameraSliders::whiteBalanceTintSliderAction);
    readWhiteBalance(false);
}

void CameraSliders::configFocusSlider() {
    drop(focusSlider, {&focusSliderLabel});
    auto d = host_.captureDevice();
    focusSlider = buildSlider(Column::left, 0.0f, 1.0f, d ? d->lensPosition() : 0.5f, "Focus", "focusSliderAction:",
                              focusSliderLabel, nullptr, &CameraSliders::focusSliderAction);
    focusSlider->setZPosition(kSlidersDepth);
}

// Removes the sliders of every group, whichever is showing, and is also what the hide timer runs.
// Lowering the flag stops frameArrived from queueing white-balance refreshes, so code that builds
// sliders after this call must raise it again.
void CameraSliders::removeTheCameraSliders() {
    drop(zoomSlider, {&zoomLabel});
    drop(exposureBiasSlider, {&exposureBiasLabel});
    drop(exposureDurationSlider, {&exposureDurationSliderLabel});
    drop(exposureIsoSlider, {&exposureIsoSliderLabel});
    drop(whiteBalanceTempSlider, {&whiteBalanceTempLabel, &whiteBalanceTempLabel2});
    drop(whiteBalanceTintSlider, {&whiteBalanceTintLabel, &whiteBalanceTintLabel2});
    drop(focusSlider, {&focusSliderLabel});
    cameraSlidersArePresented.store(false);
}

void CameraSliders::updateWhiteBalanceTempSlider() {
    readWhiteBalance(true);
}

void CameraSliders::updateWhiteBalanceTintSlider() {
    readWhiteBalance(false);
}

// ---------------------------------------------------------------- actions

void CameraSliders::zoomSliderAction(ui::Slider& s) {
    rearmTimers();
    // The field takes the value before the lock is tried, so it holds the slider's position even
    // when the device refuses.
    zoomSliderValue = s.value();
    withLockedDevice([&](av::CaptureDevice& d) { d.setVideoZoomFactor(zoomSliderValue); });
}

void CameraSliders::exposureBiasSliderAction(ui::Slider& s) {
    rearmTimers();
    exposureTargetBias = s.value();
    withLockedDevice([&](av::CaptureDevice& d) { d.setExposureTargetBias(exposureTargetBias); });
}

void CameraSliders::exposureDurationSliderAction(ui::Slider& s) {
    rearmTimers();
    // The slider position becomes a timescale, the denominator of the exposure time, and mode 3
    // applies it while keeping the current ISO.
    customExposureDurationTimescale = sliders::exposureDurationTimescaleForPosition(s.value());
    setCustomExposureDuration(3);
}

void CameraSliders::exposureIsoSliderAction(ui::Slider& s) {
    rearmTimers();
    customExposureIso = s.value();
    // Mode 4 sets this ISO and keeps the current exposure time.
    setCustomExposureDuration(4);
}

void CameraSliders::whiteBalanceTempSliderAction(ui::Slider& s) {
    rearmTimers();
    whiteBalanceTemp = s.value();
    if (whiteBalanceTempLabel2)
        whiteBalanceTempLabel2->setText(platform::str::format("%0d", static_cast<int>(std::trunc(whiteBalanceTemp))));
    updateWhiteBalance();
}

void CameraSliders::whiteBalanceTintSliderAction(ui::Slider& s) {
    rearmTimers();
    whiteBalanceTint = s.value();
    if (whiteBalanceTintLabel2)
        whiteBalanceTintLabel2->setText(platform::str::format("%0d", static_cast<int>(std::trunc(whiteBalanceTint))));
    updateWhiteBalance();
}

void CameraSliders::focusSliderAction(ui::Slider& s) {
    rearmTimers();
    focusSliderValue = s.value();
    auto d = host_.captureDevice();
    // Support is checked before locking, so a device without custom lens positions is not locked
    // for nothing.
    if (!d || !d->isLockingFocusWithCustomLensPositionSupported()) return;
    withLockedDevice([&](av::CaptureDevice& dev) { dev.setFocusModeLockedWithLensPosition(focusSliderValue); });
}

// One set of gains carries both temperature and tint, so moving either slider sends the pair.
void CameraSliders::updateWhiteBalance() {
    auto d = host_.captureDevice();
    if (!d) return;
    const av::WhiteBalanceGains g =
        av::deviceWhiteBalanceGainsForTemperatureAndTintValues({whiteBalanceTemp, whiteBalanceTint});
    // The device takes gains from 1 to its maximum only: a gain the conversion puts
    // just under 1 would have the whole change refused.
    const sliders::Gains c =
        sliders::clampWhiteBalanceGains({g.redGain, g.greenGain, g.blueGain}, d->maxWhiteBalanceGain());
    if (!d->isLockingWhiteBalanceWithCustomDeviceGainsSupported()) return;
    // Both flags go up together because the gains fix both values. frameArrived then leaves the
    // sliders alone; otherwise its refresh would centre the range on a new reading while the user
    // is dragging.
    whiteBalanceTempIsLocked.store(true);
    whiteBalanceTintIsLocked.store(true);
    withLockedDevice([&](av::CaptureDevice& dev) {
        if (!dev.setWhiteBalanceModeLockedWithGains({c.red, c.green, c.blue}))
            VD_LOG(platform::log::kLogCamera, Warning, "camera sliders: white-balance gains refused");
    });
}

// Applies a custom exposure under the device lock. Mode 3 sets the time from the duration slider,
// 4 the ISO from its slider, 5 the time from the shutter angle, and 6 restores the fixed time with
// an ISO worked out from the current exposure. Other modes only bring the device into Custom.
void CameraSliders::setCustomExposureDuration(std::int32_t mode) {
    withLockedDevice([&](av::CaptureDevice& d) {
        // The mode is read back after the change, and nothing more is set unless the device really
        // is in Custom. Mode 6 usually enters here from automatic exposure, which the +ISO tap
        // switched on.
        if (d.exposureMode() != av::ExposureMode::Custom) {
            if (!d.isExposureModeSupported(av::ExposureMode::Custom)) return;
            d.setExposureMode(av::ExposureMode::Custom);
            if (d.exposureMode() != av::ExposureMode::Custom) return;
        }
        // A timescale of 48 gives 1/48 s, about 0.0208 s.
        const double fixed = 1.0 / customExposureDurationTimescale;
        if (mode == 4) {
            d.setExposureModeCustom(av::CaptureDevice::kExposureDurationCurrent, customExposureIso);
        } else if (mode == 6) {
            const auto f = d.activeFormat();
            if (!f) return;
            // The calculation takes the current ISO and time, the fixed time and the format's ISO
            // limits. If it yields no value, the exposure values are left alone.
            if (auto iso = sliders::carriedOverIso(d.iso(), d.exposureDuration(), fixed, f->minISO, f->maxISO))
                d.setExposureModeCustom(fixed, *iso);
        } else if (mode == 3 || mode == 5) {
            d.setExposureModeCustom(fixed, av::CaptureDevice::kISOCurrent);
            if (mode == 5) exposureDurationWasUpdatedDueToTheCameraShutterAngleSetting = true;
        }
    });
}

// 0 returns focus to automatic and 1 does the same for exposure. Continuous mode is preferred, the
// one-shot mode is the fallback, and a device with neither keeps its present mode. Exposure is
// skipped while a shutter angle holds the time, so a reset cannot undo that angle.
void CameraSliders::setCameraFocusAndExposure(std::int32_t what) {
    withLockedDevice([&](av::CaptureDevice& d) {
        if (what == 0) {
            if (d.isFocusModeSupported(av::FocusMode::ContinuousAutoFocus))
                d.setFocusMode(av::FocusMode::ContinuousAutoFocus);
            else if (d.isFocusModeSupported(av::FocusMode::AutoFocus))
                d.setFocusMode(av::FocusMode::AutoFocus);
        } else if (what == 1 && !exposureDurationWasUpdatedDueToTheCameraShutterAngleSetting) {
            if (d.isExposureModeSupported(av::ExposureMode::ContinuousAutoExposure))
                d.setExposureMode(av::ExposureMode::ContinuousAutoExposure);
            else if (d.isExposureModeSupported(av::ExposureMode::AutoExpose))
                d.setExposureMode(av::ExposureMode::AutoExpose);
        }
    });
}

void CameraSliders::resetTheCameraSliders(std::int32_t group) {
    // One request can cover several groups; groupsToReset supplies the list and each group is
    // handled on its own.
    for (std::int32_t g : sliders::groupsToReset(group)) {
        auto d = host_.captureDevice();
        switch (g) {
        case 0:
            // Field, thumb and device are three separate writes: the thumb is moved only if the
            // slider exists, while the device is reset either way.
            zoomSliderValue = 1.0f;
            if (zoomSlider) zoomSlider->setValue(1.0f);
            exposureTargetBias = 0.0f;
            if (exposureBiasSlider) exposureBiasSlider->setValue(0.0f);
            withLockedDevice([](av::CaptureDevice& dev) {
                dev.setVideoZoomFactor(1.0);
                dev.setExposureTargetBias(0.0f);
            });
            break;
        case 1:
            setCameraFocusAndExposure(1);
            if (exposureDurationSlider)
                exposureDurationSlider->setValue(
                    sliders::exposureDurationSliderPosition(d ? d->activeMaxExposureDuration() : 0.0));
            if (exposureIsoSlider)
                exposureIsoSlider->setValue(host_.photoOutputPath() ? (d ? d->iso() : 0.0f)
                                                                    : isoSpeedRatingsInt.load());
            break;
        case 2:
            if (d && d->isWhiteBalanceModeSupported(av::WhiteBalanceMode::ContinuousAutoWhiteBalance)) {
                withLockedDevice([](av::CaptureDevice& dev) {
                    dev.setWhiteBalanceMode(av::WhiteBalanceMode::ContinuousAutoWhiteBalance);
                });
                // The locks are released only when the device can balance continuously. From then
                // on, frames move the sliders again.
                whiteBalanceTempIsLocked.store(false);
                whiteBalanceTintIsLocked.store(false);
            }
            break;
        case 3:
            setCameraFocusAndExposure(0);
            // 0.5 is just the middle of the slider; the lens goes where autofocus puts it, and the
            // thumb does not follow.
            focusSliderValue = 0.5f;
            if (focusSlider) focusSlider->setValue(0.5f);
            break;
        default: break;
        }
    }
}

// ---------------------------------------------------------------- frames

void CameraSliders::frameArrived(float iso, double exposureSeconds) {
    // Stored for each frame, even when the update below is skipped, so sliders built later start
    // from the latest readings.
    isoSpeedRatingsInt.store(iso);
    exposureTimeFloat.store(exposureSeconds);
    // At most one label update waits in the queue: frames arriving meanwhile find the flag up and
    // post nothing. The task lowers the flag before working, so a frame that arrives during the
    // update can queue the next one.
    if (!indicatorQueued_.exchange(true)) {
        context_.post([this] {
            indicatorQueued_.store(false);
            if (!exposureDurationLabel) return;
            auto d = host_.captureDevice();
            const double secs = d ? d->exposureDuration() : 0.0;
            // The time is shown in milliseconds: 1/48 s reads 20.8.
            exposureDurationLabel->setText(platform::str::format("%0.1f", secs * 1000.0));
        });
    }
    if (!cameraSlidersArePresented.load()) return;
    if (whiteBalanceTempIsLocked.load() && whiteBalanceTintIsLocked.load()) return;
    if (refreshQueued_.exchange(true)) return;  // one refresh in the queue at a time
    context_.post([this] {
        refreshQueued_.store(false);
        // The flags are tested again because a slider may have been moved, or the sliders removed,
        // between the post and this run.
        if (!whiteBalanceTempIsLocked.load()) updateWhiteBalanceTempSlider();
        if (cameraSlidersArePresented.load() && !whiteBalanceTintIsLocked.load())
            updateWhiteBalanceTintSlider();
    });
}

// ---------------------------------------------------------------- shutter angle and "+ISO"

namespace {
// Must be called with the device locked, as through withLockedDevice. Unlike
// setCameraFocusAndExposure(1), it pays no heed to the shutter-angle flag, and the +ISO button
// depends on that to leave the fixed exposure for a moment.
void toAutomaticExposure(av::CaptureDevice& d) {
    if (d.isExposureModeSupported(av::ExposureMode::ContinuousAutoExposure))
        d.setExposureMode(av::ExposureMode::ContinuousAutoExposure);
    else if (d.isExposureModeSupported(av::ExposureMode::AutoExpose))
        d.setExposureMode(av::ExposureMode::AutoExpose);
}
}  // namespace

void CameraSliders::cameraReady(float cameraShutterAngle) {
    auto d = host_.captureDevice();
    // An angle of 0 still goes on when the device is in Custom, because that call is what returns
    // it to automatic exposure.
    if (static_cast<std::int32_t>(cameraShutterAngle) > 0 || (d && d->exposureMode() == av::ExposureMode::Custom))
        makeShutterAngleChangesIfNecessary(cameraShutterAngle);
}

void CameraSliders::makeShutterAngleChangesIfNecessary(float cameraShutterAngle) {
    auto d = host_.captureDevice();
    if (!d) return;
    const std::int32_t a = static_cast<std::int32_t>(cameraShutterAngle);
    if (a == 0) {
        if (d->exposureMode() == av::ExposureMode::Custom) withLockedDevice(toAutomaticExposure);
        return;
    }
    // The setting is a divisor of the frame duration, not a number of degrees: 2 exposes for half
    // the frame, 4 for a quarter and 8 for an eighth. Other values change nothing.
    if (a != 2 && a != 4 && a != 8) return;
    const auto f = d->activeFormat();
    const double m = f ? f->minExposureDuration : 0.0;
    const double frame = d->activeVideoMinFrameDuration();
    // The wanted time must be longer than the shortest the format allows. At 24 frames per second
    // with a divisor of 2, that is 1/48 s. Writing the tests as negations also turns away a frame
    // duration that is not a number.
    if (!(frame > 0) || !(m < frame / a)) return;
    const double maxFrameRate = 1.0 / frame;
    // The small addition keeps a product that rounding left just under 48 from being cut to 47. A
    // true fraction is still cut: 23.976 frames per second times 2 is 47.952, giving 47.
    customExposureDurationTimescale = static_cast<std::int32_t>(std::trunc(maxFrameRate * a + 1e-9));
    if (customExposureDurationTimescale < 1) return;
    // The exposure is set first because configPlusIsoButton adds its button only when the device
    // is already in Custom.
    setCustomExposureDuration(5);
    configPlusIsoButton();
}

void CameraSliders::configPlusIsoButton() {
    auto d = host_.captureDevice();
    if (!d || d->exposureMode() != av::ExposureMode::Custom) return;
    if (plusIsoButton) plusIsoButton->removeFromSuperview();
    const SliderLayout l = host_.sliderLayout();
    auto b = std::make_shared<ui::Button>(ui::Rect{0, 0, 72, 72});
    // Orientation 4 puts the centre 128 points from the left edge, 3 the same distance from the
    // right, and other values 146 points above the bottom.
    b->setCenter(l.orientation == 4   ? ui::Point{128, l.height / 2}
                 : l.orientation == 3 ? ui::Point{l.width - 128, l.height / 2}
                                      : ui::Point{l.width / 2, l.height - 146});
    b->addTarget(this, "plusIsoButtonAction:", context_.wrap([this](ui::Control&) { plusIsoButtonAction(); }),
                 ui::TouchUpInside);
    b->setTitle("+ISO", ui::StateNormal);
    b->titleLabel()->setFont(ui::Font::withName("helveticaNeue-Bold", 13));
    b->setBackgroundColor(CustomColors::customColorDarkModeLight());
    b->setBorderColor(CustomColors::customColorBorders());
    b->setBorderWidth(5);
    // Half of the 72-point side, which makes the button a circle.
    b->setCornerRadius(36);
    b->setClipsToBounds(true);
    b->setAccessibilityIdentifier("plusIsoButton");
    plusIsoButton = b;
    if (ui::ViewPtr v = host_.cameraView()) v->addSubview(b);
}

// Lets automatic exposure run for 0.2 s, after which updateIso goes back to the fixed time with an
// ISO derived from what the device then reports. A second tap inside that time finds the device
// already automatic and just adds another timer.
void CameraSliders::plusIsoButtonAction() {
    auto d = host_.captureDevice();
    if (d && d->exposureMode() == av::ExposureMode::Custom) withLockedDevice(toAutomaticExposure);
    auto t = std::make_unique<platform::dispatch::Timer>();
    t->schedule(0.2, context_.wrap([this] { updateIso(); }));
    // Fired timers are let go at the next tap; each pending one keeps its own update.
    std::erase_if(plusIsoTimers_, [](const auto& p) { return !p->isValid(); });
    plusIsoTimers_.push_back(std::move(t));
}

void CameraSliders::updateIso() {
    setCustomExposureDuration(6);
}

void CameraSliders::configExposureDurationIndicator() {
    if (exposureDurationLabel) exposureDurationLabel->removeFromSuperview();
    const SliderLayout l = host_.sliderLayout();
    if (l.screenMaxLength == 568 && l.screenScale == 2.0) return;
    auto lb = std::make_shared<ui::Label>(ui::Rect{0, 0, 45, 30});
    // This matters only in orientation 4, where longer screens put the label 132 points from the
    // right edge instead of 96.
    const bool iPhoneX = l.screenMaxLength >= 812;
    lb->setCenter(l.portrait()                   ? ui::Point{l.width / 2 - 148.5, l.height - 119}
                  : (l.orientation == 4 && iPhoneX) ? ui::Point{l.width - 132, l.height / 2 - 166}
                                                    : ui::Point{l.width - 96, l.height / 2 - 166});
    lb->setTextColor(ui::Color::white());
    lb->setFont(ui::Font::withName("helveticaNeue-Bold", 13));
    lb->setTextAlignment(ui::TextAlignment::Center);
    lb->setBackgroundColor(CustomColors::customColorDarkModeLight());
    lb->setBorderColor(CustomColors::customColorBorders());
    lb->setBorderWidth(l.iPhone6P ? 0.67 : 1.0);
    lb->setCornerRadius(l.iPhone6P ? 3.33 : 5.0);
    lb->setClipsToBounds(true);
    lb->setAccessibilityIdentifier("exposureDurationLabel");
    exposureDurationLabel = lb;
    context_.post([this, lb] {
        // The label is added later, in posted work. If it has been replaced or the camera left by
        // then, the pointers differ and the stale label is not added; nothing would hold a pointer
        // to remove it by.
        if (exposureDurationLabel != lb) return;
        if (ui::ViewPtr v = host_.cameraView()) v->addSubview(lb);
    });
}

}  // namespace vd
