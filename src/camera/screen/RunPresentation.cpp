// The run state → widget values map of the camera screen.
#include "camera/screen/RunPresentation.h"

#include <algorithm>

#include "camera/screen/RunStateWording.h"
#include "common/Palette.h"

namespace vd {

namespace ui = platform::ui;

bool backToBackSeriesGoesOn(const CaptureRunState& rs) {
    return rs.numOfBackToBackCaptureRunsAct >= 1 &&
           rs.numOfBackToBackCaptureRunsAct < rs.numOfBackToBackCaptureRunsExp && !rs.runAborted;
}

std::int32_t captureRegionStart(std::int32_t cameraCaptureRegion) {
    return cameraCaptureRegion == 2 ? 30 : cameraCaptureRegion == 1 ? 15 : 0;
}

namespace {

// The warm-up's dot and bar, the stall monitor's dot, the top-shot bar.
void presentIndicators(const CaptureRunState& rs, RunPresentation& p) {
    p.primeThePumpColor = rs.primeThePump ? ui::Color::green() : CustomColors::customColorDarkModeLighter();
    p.stallMonitorKept = rs.frameStallMonitorEn;
    p.stallColor = frameStallColor(rs.frameStall);
    p.prepBarShown = rs.primeThePump;
    if (rs.cameraPrepProgress != kNoProgress) p.prepProgress = std::clamp(rs.cameraPrepProgress, 0.0f, 1.0f);
    // The top-shot window, the remote shutter's countdown and the fail-safe share one bar.
    p.topShotBarShown = rs.inTheCamera && rs.topShotCountdownProgress != kNoProgress;
    if (p.topShotBarShown) p.topShotProgress = std::clamp(rs.topShotCountdownProgress, 0.0f, 1.0f);
}

// The capture, encoding and writing bars of a run.
void presentRunBars(const CaptureRunState& rs, const RunPresentationInputs& in, RunPresentation& p) {
    const ui::Color runTint = in.backToBackSeries ? ui::Color::blue() : CustomColors::customColorAppIcon();
    const float done = std::clamp(rs.captureProgress, 0.0f, 1.0f);
    const ui::Color captureTint =
        rs.captureTimingViolation || in.backToBackSeries ? ui::Color::blue() : CustomColors::customColorAppIcon();
    // With a capture region, the photos up to the region's start fill the
    // first bar, in blue; the fraction goes to the region's bar after them.
    const std::int32_t regionStart = in.captureRegionStart;
    if (regionStart > 0) {
        p.captureOps.tint = ui::Color::blue();
        p.captureRegion.tint = captureTint;
        if (rs.captureCntr <= regionStart) {
            p.captureOps.progress = done;
            p.captureRegion.progress = 0.0f;
        } else {
            // The first bar ends where the region starts, also when no refresh fell on that photo.
            if (rs.maxVizodCaptureLimit > 0)
                p.captureOps.progress = std::min(done, float(regionStart) / float(rs.maxVizodCaptureLimit));
            p.captureRegion.progress = done;
        }
    } else {
        p.captureOps.progress = done;
        p.captureOps.tint = captureTint;
    }
    p.postOps.progress = float(rs.postOpsProgress);
    // A photo that could not be converted; the colour profile being embedded.
    p.postOps.tint = rs.conversionFailed ? CustomColors::customColorDuVo()
                     : rs.iccStep        ? ui::Color::purple()
                                         : runTint;
    if (rs.writeProgress > 0)
        p.writeOps.progress = std::min(1.0f, rs.writeProgress);
    else if (rs.captureCntr > 0)
        p.writeOps.progress = std::min(1.0f, float(rs.numWritten) / float(rs.captureCntr));
    // The failure tint: photos of this run got no file.
    p.writeOps.tint = rs.photosNotWritten > 0 ? CustomColors::customColorDuVo() : runTint;
}

// The run's counter: the top-shot window's frames and cycle time, the
// photos captured from the second on, then, while the run is written, the
// photos encoded and the photos written.
void presentRunCounter(const CaptureRunState& rs, bool runEnded, RunPresentation& p) {
    const bool topShotWindow = rs.photosStatusTopShot && rs.inTheCamera && !rs.primeThePump;
    if (!(rs.enableVizodCapture || rs.phase == RunPhase::writing || (runEnded && !rs.runAborted) || topShotWindow))
        return;
    if (rs.enableVizodCapture && rs.captureCntr <= 1) {
        p.counter = RunCounterShown::removed;
    } else if (rs.runCounter != RunCounter::hidden) {
        p.counter = RunCounterShown::shown;
        p.counterText = runCounterText(rs);
        p.counterByTheLensSlider = rs.photosStatusTopShot;
    }
}

}  // namespace

RunPresentation presentationOf(const CaptureRunState& rs, const RunPresentationInputs& in) {
    RunPresentation p;
    presentIndicators(rs, p);
    // The bars follow a run from its arming to the end of its writing, and
    // show how it ended until the camera is re-armed; the end-of-writing
    // update resets them (a back-to-back series that goes on) or removes them.
    const bool runEnded = (rs.phase == RunPhase::written || rs.phase == RunPhase::failed) && !rs.primeThePump &&
                          !backToBackSeriesGoesOn(rs);
    p.runShown = rs.phase == RunPhase::armed || rs.phase == RunPhase::counting ||
                 rs.phase == RunPhase::writing || runEnded;
    if (p.runShown) presentRunBars(rs, in, p);
    presentRunCounter(rs, runEnded, p);
    p.numOfPhotos = {numOfPhotosText(rs), numOfPhotosColor(rs)};
    p.iso = {isoText(rs), isoColor(rs)};
    p.exposureTime = {exposureTimeText(rs), ui::Color::white()};
    p.captureLimitSegmentIndex = rs.captureLimitSegmentIndex;
    return p;
}

}  // namespace vd
