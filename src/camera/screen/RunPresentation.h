// What the camera screen's run widgets show for one published run state: a
// pure map from the engine's snapshot (and the two screen facts it depends
// on: the back-to-back tint and where the capture region's bar starts) to
// the values of the warm-up and stall indicators, the progress bars, the
// run's counter, the labels and the limit segment. It touches no widget;
// `CameraScreen::presentRunState` applies it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "capture/CaptureRunState.h"
#include "platform/ui/Color.h"

namespace vd {

// More runs of a back-to-back series follow the one that was written.
bool backToBackSeriesGoesOn(const CaptureRunState& rs);

// Photos of a run that fill the first bar before the capture region's bar
// takes over, for the region the user chose (0: none, 1: from 15, 2: from 30).
std::int32_t captureRegionStart(std::int32_t cameraCaptureRegion);

struct RunPresentationInputs {
    bool backToBackSeries = false;         // the back-to-back series is on: the bars are blue
    std::int32_t captureRegionStart = 0;   // 0: the screen shows no capture region bar
};

// A bar's fraction (none: left as it is) and tint.
struct BarValue {
    std::optional<float> progress;
    platform::ui::Color tint;
};

// A label's text ("" leaves the label as it is) and colour.
struct LabelValue {
    std::string text;
    platform::ui::Color color;
};

enum class RunCounterShown {
    untouched,  // the status line stays as it is
    removed,    // a run's first photo: the status line goes
    shown,      // the status line shows `counterText`
};

struct RunPresentation {
    platform::ui::Color primeThePumpColor;          // green while the warm-up runs
    bool stallMonitorKept = false;                  // false: the stall indicator goes
    std::optional<platform::ui::Color> stallColor;  // none: the dot keeps its colour
    bool prepBarShown = false;                      // the warm-up's bar
    std::optional<float> prepProgress;
    bool topShotBarShown = false;  // the top-shot window, the remote countdown, the fail-safe
    float topShotProgress = 0;
    bool runShown = false;  // the run's bars follow the state
    BarValue captureOps, captureRegion, postOps, writeOps;
    RunCounterShown counter = RunCounterShown::untouched;
    std::string counterText;
    bool counterByTheLensSlider = false;  // the status line counts the top-shot window
    LabelValue numOfPhotos, iso, exposureTime;
    std::int32_t captureLimitSegmentIndex = -1;  // -1: the segment stays as it is
};

RunPresentation presentationOf(const CaptureRunState& rs, const RunPresentationInputs& in);

}  // namespace vd
