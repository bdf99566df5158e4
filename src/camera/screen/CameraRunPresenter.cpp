// The camera screen's run presenter: applies what `presentationOf` maps the
// engine's run state to onto the indicators, bars, counter and labels, at
// every display refresh while presenting and on demand.
#include "camera/screen/CameraScreen.h"
#include "camera/screen/RunPresentation.h"

namespace vd {

namespace ui = platform::ui;

namespace {

// An empty text means "leave this label as it is", colour included. The text is compared first
// because this runs at each display refresh, and an unchanged label need not be set again.
void setLabel(const std::shared_ptr<ui::Label>& l, const LabelValue& v) {
    if (!l || v.text.empty()) return;
    if (l->text() != v.text) l->setText(v.text);
    l->setTextColor(v.color);
}

// A missing progress value keeps the bar where it stands while the tint still changes. The pointer
// is not tested here, so callers must check it.
void setBar(const std::shared_ptr<ui::ProgressView>& pv, const BarValue& v) {
    if (v.progress) pv->setProgress(*v.progress);
    pv->setProgressTintColor(v.tint);
}

}  // namespace

void CameraScreen::presentRunState() {
    presentRunState(engine_.runState());
}

void CameraScreen::presentRunState(const CaptureRunState& rs) {
    RunPresentationInputs in;
    in.backToBackSeries = s_.choices.series.customB2BEn;
    // The region's start is worked out only while its bar exists; otherwise 0 is passed.
    in.captureRegionStart = s_.cameraCaptureRegionPV ? captureRegionStart(host_.cameraCaptureRegion()) : 0;
    applyRunPresentation(presentationOf(rs, in));
}

void CameraScreen::applyRunPresentation(const RunPresentation& p) {
    applyRunIndicators(p);
    applyRunBars(p);
    applyRunCounter(p);
    setLabel(s_.numOfPhotosIndicatorLabel, p.numOfPhotos);
    setLabel(s_.isoLabel, p.iso);
    setLabel(s_.exposureTimeLabel, p.exposureTime);
    // A negative index means there is no segment to select, and an equal one is skipped so the
    // control is not set again at each refresh.
    if (s_.captureLimitSeg && p.captureLimitSegmentIndex >= 0 &&
        s_.captureLimitSeg->selectedSegmentIndex() != p.captureLimitSegmentIndex)
        s_.captureLimitSeg->setSelectedSegmentIndex(p.captureLimitSegmentIndex);
}

void CameraScreen::applyRunIndicators(const RunPresentation& p) {
    if (s_.primeThePumpIndicatorView) s_.primeThePumpIndicatorView->setBackgroundColor(p.primeThePumpColor);
    if (s_.appleBugMonIndicatorView && !p.stallMonitorKept) {
        // Resetting the pointer as well makes the colour step below skip the indicator from now
        // on.
        removeView(s_.appleBugMonIndicatorView);  // watched long enough
        s_.appleBugMonIndicatorView.reset();
    }
    if (s_.appleBugMonIndicatorView && p.stallColor) s_.appleBugMonIndicatorView->setBackgroundColor(*p.stallColor);
    // The warm-up's progress bar lives while the warm-up runs.
    if (p.prepBarShown) {
        if (!s_.cameraPrepPV2) configCameraPrepPV2();
        // Progress is optional: without it a bar that is already up keeps its last value.
        if (s_.cameraPrepPV2 && p.prepProgress) s_.cameraPrepPV2->setProgress(*p.prepProgress);
    } else if (s_.cameraPrepPV2) {
        removeView(s_.cameraPrepPV2);
        // Dropped as well as removed, so the next warm-up builds a new bar instead of reusing the
        // old one with its last progress.
        s_.cameraPrepPV2.reset();
    }
    if (p.topShotBarShown) {
        if (!s_.topShotCountdownPV) configTopShotCountdownPV();
        if (s_.topShotCountdownPV) {
            s_.topShotCountdownPV->setProgress(p.topShotProgress);
            auto c2 = host_.containerView2();
            // The parent is checked at each refresh, so the bar is attached again after a removal
            // and moved if it sits in another view.
            if (c2 && s_.topShotCountdownPV->superview().get() != c2.get()) c2->addSubview(s_.topShotCountdownPV);
        }
    } else if (s_.topShotCountdownPV) {
        // The pointer is kept, unlike the warm-up bar's, so the same bar can be attached again
        // later.
        removeView(s_.topShotCountdownPV);
    }
}

void CameraScreen::applyRunBars(const RunPresentation& p) {
    // With no run to show, the bars keep their last values; taking them down is left to the event
    // handlers.
    if (!p.runShown) return;
    if (s_.captureOpsPV) {
        setBar(s_.captureOpsPV, p.captureOps);
        // Without a progress value this bar keeps its tint too, unlike the others, whose tint is
        // set in any case.
        if (s_.cameraCaptureRegionPV && p.captureRegion.progress) setBar(s_.cameraCaptureRegionPV, p.captureRegion);
    }
    if (s_.postOpsPV) setBar(s_.postOpsPV, p.postOps);
    if (s_.writeOpsPV) setBar(s_.writeOpsPV, p.writeOps);
}

// Any counter value other than removed or shown leaves the counter untouched.
void CameraScreen::applyRunCounter(const RunPresentation& p) {
    if (p.counter == RunCounterShown::removed) {
        removeView(s_.vizodPhotosStatusView);
        removeView(s_.vizodPhotosStatusLabel);
    } else if (p.counter == RunCounterShown::shown) {
        // The view and the label are used below without a null test, so
        // configVizodPhotosStatusView must leave both set.
        if (!s_.vizodPhotosStatusView) configVizodPhotosStatusView();
        if (p.counterByTheLensSlider) placeTopShotStatus();
        if (s_.vizodPhotosStatusLabel->text() != p.counterText) s_.vizodPhotosStatusLabel->setText(p.counterText);
        // The event handlers take these views off the screen without clearing the pointers, so
        // they are attached again here when they have no superview.
        if (!s_.vizodPhotosStatusLabel->superview()) s_.vizodPhotosStatusView->addSubview(s_.vizodPhotosStatusLabel);
        if (!s_.vizodPhotosStatusView->superview()) host_.containerView2()->addSubview(s_.vizodPhotosStatusView);
    }
}

void CameraScreen::startPresenting(double refreshRate) {
    // A second call changes nothing, even with another refresh rate; call stopPresenting first to
    // change the rate. The callback holds a bare this, so the link must not outlive the screen.
    if (presenter_) return;
    presenter_ = std::make_unique<platform::dispatch::DisplayLink>(
        [this](const platform::dispatch::DisplayLink::Tick&) {
            // Ticks do nothing unless the camera interface is up or the engine is in the camera.
            if (s_.vizodCameraUserInterfaceIsPresented || engine_.runState().inTheCamera) presentRunState();
        },
        refreshRate);
    presenter_->start();
}

void CameraScreen::stopPresenting() {
    // The link is invalidated before it is released. Calling this with no link running is
    // harmless, and startPresenting can then make a new one.
    if (presenter_) presenter_->invalidate();
    presenter_.reset();
}

}  // namespace vd
