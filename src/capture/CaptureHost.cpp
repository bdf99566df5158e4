/*
 * Turns the camera enums into their names and keeps a log of host calls as text lines, in the
 * order they came. Most calls do nothing but append a line; the getters answer with values set
 * beforehand through the setters. The log, those values and the swipe action share one mutex, mu_.
 * add() takes that mutex itself, so methods that check state first let go of it before calling
 * add(). Lines can then be searched by exact text, counted or cleared.
 */
#include "capture/CaptureHost.h"

#include <algorithm>

#include "platform/foundation/Strings.h"

namespace vd {

namespace str = platform::str;

// The macro makes one case per entry of VD_CAMERA_UI_CALLS, so each name is the enumerator's own
// spelling and a new entry needs no change here.
const char* cameraUiName(CameraUi c) {
    switch (c) {
#define VD_NAME_ITEM(n) \
    case CameraUi::n:   \
        return #n;
        VD_CAMERA_UI_CALLS(VD_NAME_ITEM)
#undef VD_NAME_ITEM
    }
    // Reached only by a value outside the list. With no default label, a compiler can still warn
    // about an enumerator that lacks a case.
    return "?";
}

const char* indicatorName(Indicator i) {
    switch (i) {
        case Indicator::appleBugMonIndicatorView:
            return "appleBugMonIndicatorView";
        case Indicator::primeThePumpIndicatorView:
            return "primeThePumpIndicatorView";
        case Indicator::adjustingFocusIndicatorView:
            return "adjustingFocusIndicatorView";
    }
    return "?";
}

const char* indicatorColorName(IndicatorColor c) {
    switch (c) {
        case IndicatorColor::clear:
            return "clear";
        case IndicatorColor::blue:
            return "blue";
        case IndicatorColor::yellow:
            return "yellow";
        case IndicatorColor::green:
            return "green";
        case IndicatorColor::red:
            return "red";
        case IndicatorColor::white:
            return "white";
        case IndicatorColor::customColorDarkModeLighter:
            return "customColorDarkModeLighter";
    }
    return "?";
}

// The names go into recorded lines, so changing one changes the text that contains(), count() and
// indexOf() have to be given.
const char* labelName(Label l) {
    switch (l) {
        case Label::numOfPhotosIndicatorLabel:
            return "numOfPhotosIndicatorLabel";
        case Label::exposureDurationLabel:
            return "exposureDurationLabel";
        case Label::isoLabel:
            return "isoLabel";
        case Label::exposureTimeLabel:
            return "exposureTimeLabel";
        case Label::vizodPhotosStatusLabel:
            return "vizodPhotosStatusLabel";
    }
    return "?";
}

const char* progressViewName(ProgressView p) {
    switch (p) {
        case ProgressView::cameraPrepPV2:
            return "cameraPrepPV2";
        case ProgressView::topShotCountdownPV:
            return "topShotCountdownPV";
        case ProgressView::captureOpsPV:
            return "captureOpsPV";
        case ProgressView::postOpsPV:
            return "postOpsPV";
        case ProgressView::writeOpsPV:
            return "writeOpsPV";
    }
    return "?";
}

std::int64_t RecordingCaptureHost::getInterfaceOrientation() {
    std::lock_guard lock(mu_);
    return orientation_;
}
float RecordingCaptureHost::audioSessionOutputVolume() {
    std::lock_guard lock(mu_);
    return volume_;
}
void RecordingCaptureHost::photoWriteFailed(std::int32_t photoNumber) {
    add(str::format("photoWriteFailed %d", photoNumber));
}
void RecordingCaptureHost::setInterfaceOrientation(std::int64_t o) {
    std::lock_guard lock(mu_);
    orientation_ = o;
}
void RecordingCaptureHost::setOutputVolume(float v) {
    std::lock_guard lock(mu_);
    volume_ = v;
}

void RecordingCaptureHost::add(std::string line) {
    std::lock_guard lock(mu_);
    calls_.push_back(std::move(line));
}

void RecordingCaptureHost::cameraUi(CameraUi call) {
    add(std::string("cameraUi ") + cameraUiName(call));
}

// With progress recording off, a repaint equal to the last line is skipped. Blue, blue leaves one
// line; blue, a label line, blue leaves all three, because only the last line is compared.
void RecordingCaptureHost::setIndicatorColor(Indicator view, IndicatorColor color) {
    {
        std::lock_guard lock(mu_);
        if (!recordProgress_ && !calls_.empty() &&
            calls_.back() ==
                std::string("indicator ") + indicatorName(view) + " " + indicatorColorName(color))
            return;  // per-frame repaints of the same colour
    }
    add(std::string("indicator ") + indicatorName(view) + " " + indicatorColorName(color));
}

// Four of the labels are recorded only with progress recording on; numOfPhotosIndicatorLabel
// always gets its line.
void RecordingCaptureHost::setLabel(Label label, const std::string& text, IndicatorColor color) {
    if (label == Label::exposureDurationLabel || label == Label::isoLabel ||
        label == Label::exposureTimeLabel || label == Label::vizodPhotosStatusLabel) {
        std::lock_guard lock(mu_);
        if (!recordProgress_) return;
    }
    add(std::string("label ") + labelName(label) + " " + text + " " + indicatorColorName(color));
}

// Recorded with two decimals, so 0.333 on captureOpsPV reads "progress captureOpsPV 0.33". With
// progress recording off nothing is added.
void RecordingCaptureHost::setProgress(ProgressView view, float progress) {
    {
        std::lock_guard lock(mu_);
        if (!recordProgress_) return;
    }
    add(std::string("progress ") + progressViewName(view) + " " +
        str::format("%.2f", static_cast<double>(progress)));
}

void RecordingCaptureHost::setCaptureLimitSegmentIndex(std::int32_t index) {
    add(str::format("captureLimitSeg %d", index));
}

// The line is added before the action runs, so whatever the action records comes after it. The
// action is copied under the lock and called outside it, which lets it call back into this host
// without deadlock.
void RecordingCaptureHost::cameraSwipeRight() {
    add("cameraSwipeRight");
    std::function<void()> action;
    {
        std::lock_guard lock(mu_);
        action = swipeRightAction_;
    }
    if (action) action();
}
void RecordingCaptureHost::setCameraSwipeRightAction(std::function<void()> action) {
    std::lock_guard lock(mu_);
    swipeRightAction_ = std::move(action);
}
void RecordingCaptureHost::exitTheCamera(std::int32_t code) {
    add(str::format("exitTheCamera %d", code));
}
void RecordingCaptureHost::updateUI(UpdateUIMode mode) {
    add(str::format("updateUI %d", code(mode)));
}
void RecordingCaptureHost::vizodCameraStartButtonAction() {
    add("vizodCameraStartButtonAction");
}
void RecordingCaptureHost::configSwipeGestureRecognizers(ViewIndex viewIndex) {
    add(str::format("configSwipeGestureRecognizers %d", code(viewIndex)));
}

// Appends directly instead of through add(), because mu_ is already held here; line and returned
// value belong to the same locked step.
std::uint64_t RecordingCaptureHost::checkFlashStorage() {
    std::lock_guard lock(mu_);
    calls_.push_back("checkFlashStorage");
    return freeFlashMB_;
}

// The time is rounded to two decimals: kind 1 with 33.3333 ends in "1 33.33".
void RecordingCaptureHost::updateBenchmarkModeTimingInfo(std::int32_t kind, double cycleTimeMs) {
    add(str::format("updateBenchmarkModeTimingInfo %d %.2f", kind, cycleTimeMs));
}

void RecordingCaptureHost::writeBenchmarkTimingReport(std::int32_t startButtonCntr) {
    add(str::format("writeBenchmarkTimingReport %d", startButtonCntr));
}

MultiViewState RecordingCaptureHost::multiViewState() const {
    std::lock_guard lock(mu_);
    return mvc_;
}

// False lets the frame handler carry on with the frame; true would end its call there.
bool RecordingCaptureHost::livePreviewStep(const platform::av::SampleBufferRef&) {
    return false;
}

void RecordingCaptureHost::setFreeFlashMB(std::uint64_t mb) {
    std::lock_guard lock(mu_);
    freeFlashMB_ = mb;
}

void RecordingCaptureHost::setMultiViewState(const MultiViewState& s) {
    std::lock_guard lock(mu_);
    mvc_ = s;
}

// Affects later calls only: lines skipped while it was off aren't added afterwards.
void RecordingCaptureHost::setRecordProgress(bool on) {
    std::lock_guard lock(mu_);
    recordProgress_ = on;
}

// A copy, so the caller can walk through it while further calls are recorded.
std::vector<std::string> RecordingCaptureHost::calls() const {
    std::lock_guard lock(mu_);
    return calls_;
}

// Matches a whole line, not a part: "updateUI" doesn't find "updateUI 1".
bool RecordingCaptureHost::contains(const std::string& line) const {
    return indexOf(line) >= 0;
}

int RecordingCaptureHost::count(const std::string& line) const {
    std::lock_guard lock(mu_);
    return static_cast<int>(std::count(calls_.begin(), calls_.end(), line));
}

// A negative `from` starts at 0, and one past the end gives -1. Passing the previous hit plus one
// checks order: in the lines A, B, A, searching A from 1 gives 2.
int RecordingCaptureHost::indexOf(const std::string& line, int from) const {
    std::lock_guard lock(mu_);
    for (std::size_t i = static_cast<std::size_t>(std::max(0, from)); i < calls_.size(); ++i)
        if (calls_[i] == line) return static_cast<int>(i);
    return -1;
}

// Empties the log alone; the preset values, the progress switch and the swipe action stay as they
// were.
void RecordingCaptureHost::clear() {
    std::lock_guard lock(mu_);
    calls_.clear();
}

}  // namespace vd
