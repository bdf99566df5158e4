/*
 * Keeps an ordered log of the capture engine's calls and answers its queries from values the test
 * sets. Log and settings share one mutex, so calls may come from several threads. Each method
 * locks for itself, so none may call another locking one while it holds the mutex.
 */
#include "support/capture/RecordingCaptureHost.h"

#include <algorithm>

#include "platform/foundation/Strings.h"

namespace vd {

namespace str = platform::str;

std::int64_t RecordingCaptureHost::getInterfaceOrientation() {
    std::lock_guard lock(mu_);
    return orientation_;
}
float RecordingCaptureHost::audioSessionOutputVolume() {
    std::lock_guard lock(mu_);
    return volume_;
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

void RecordingCaptureHost::leaveTheCamera() {
    // Logged before the action runs, so lines the action causes come after this one.
    add("leaveTheCamera");
    std::function<void()> action;
    {
        std::lock_guard lock(mu_);
        // Copied under the lock but run outside it: an action that calls back into this host, for
        // instance to log a line, would otherwise block on the mutex this thread already holds.
        action = leaveAction_;
    }
    if (action) action();
}
void RecordingCaptureHost::setLeaveTheCameraAction(std::function<void()> action) {
    std::lock_guard lock(mu_);
    leaveAction_ = std::move(action);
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
void RecordingCaptureHost::configCameraSwipes() {
    add("configCameraSwipes");
}

std::uint64_t RecordingCaptureHost::checkFlashStorage() {
    std::lock_guard lock(mu_);
    // Appends directly because the lock is already held; add() would lock the same mutex again.
    calls_.push_back("checkFlashStorage");
    return freeFlashMB_;
}

void RecordingCaptureHost::logBenchmarkTimingLine(const BenchmarkLineFields& f) {
    // Flags are written as 0 or 1 and the time with two decimals, for example
    // "logBenchmarkTimingLine 1 0 1 12 0 33.33".
    add(str::format("logBenchmarkTimingLine %d %d %d %d %d %.2f", f.startButtonCntr, int(f.primeThePump),
                    int(f.enableVizodCapture), f.captureCntr, f.longPressCaptureCntr, f.cycleTimeMs));
}

void RecordingCaptureHost::writeBenchmarkTimingReport(std::int32_t startButtonCntr, std::int32_t width) {
    add(str::format("writeBenchmarkTimingReport %d %d", startButtonCntr, width));
}

void RecordingCaptureHost::resetBenchmarkTimingReport() {
    add("resetBenchmarkTimingReport");
}

MultiViewState RecordingCaptureHost::multiViewState() const {
    std::lock_guard lock(mu_);
    return mvc_;
}

bool RecordingCaptureHost::livePreviewStep(const platform::av::SampleBufferRef&) {
    // Neither looks at the frame nor logs the call.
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

std::vector<std::string> RecordingCaptureHost::calls() const {
    std::lock_guard lock(mu_);
    return calls_;
}

bool RecordingCaptureHost::contains(const std::string& line) const {
    return indexOf(line) >= 0;
}

int RecordingCaptureHost::count(const std::string& line) const {
    std::lock_guard lock(mu_);
    return static_cast<int>(std::count(calls_.begin(), calls_.end(), line));
}

int RecordingCaptureHost::indexOf(const std::string& line, int from) const {
    std::lock_guard lock(mu_);
    // A negative `from` counts as 0, and one past the end skips the loop and gives -1. To check an
    // order, pass the earlier hit plus 1, but test that hit first: a missing line gives -1, and -1
    // + 1 searches from the start.
    for (std::size_t i = static_cast<std::size_t>(std::max(0, from)); i < calls_.size(); ++i)
        if (calls_[i] == line) return static_cast<int>(i);
    return -1;
}

void RecordingCaptureHost::clear() {
    std::lock_guard lock(mu_);
    // Empties the log only; the settings and the leave action stay in force.
    calls_.clear();
}

}  // namespace vd
