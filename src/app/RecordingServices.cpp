/*
 * Implements the service interfaces by writing calls as text into a CallLog and answering from
 * values set beforehand. A log entry is the method name followed by its arguments, separated by
 * spaces, and CallLog::count relies on that form. A few methods also change state: the warm-up and
 * run flags, the pending access request and the video status. Some plain queries answer without
 * logging.
 */
#include "app/RecordingServices.h"

#include <algorithm>

#include "platform/foundation/Strings.h"
#include "platform/foundation/UserDefaults.h"

namespace vd {
using platform::str::format;

void CallLog::add(std::string call) {
    std::lock_guard lock(mu_);
    calls_.push_back(std::move(call));
}

std::vector<std::string> CallLog::calls() const {
    std::lock_guard lock(mu_);
    // Returns a copy made under the lock, so the caller can walk it while other threads keep
    // adding.
    return calls_;
}

size_t CallLog::count(std::string_view call) const {
    std::lock_guard lock(mu_);
    return static_cast<size_t>(std::count_if(calls_.begin(), calls_.end(), [&](const std::string& c) {
        // The space check keeps longer names apart: "processDocsDir" matches "processDocsDir 1 0"
        // but would not match "processDocsDirAll". Passing the arguments too narrows the count to
        // that exact call.
        return c == call ||
               (c.size() > call.size() && c.compare(0, call.size(), call) == 0 && c[call.size()] == ' ');
    }));
}

void CallLog::clear() {
    std::lock_guard lock(mu_);
    calls_.clear();
}

// ---- capture engine

void RecordingCaptureEngine::setActivity(const CaptureActivity& a) {
    std::lock_guard lock(mu_);
    activity_ = a;
}

CaptureActivity RecordingCaptureEngine::captureActivity() const {
    std::lock_guard lock(mu_);
    return activity_;
}

void RecordingCaptureEngine::stopWarmUp() {
    // The log has its own mutex and is finished with it before mu_ is taken, so the two locks are
    // never held together.
    log.add("stopWarmUp");
    std::lock_guard lock(mu_);
    activity_.primeThePump = false;
}

void RecordingCaptureEngine::clearRunAndPerformanceFlags() {
    log.add("clearRunAndPerformanceFlags");
    std::lock_guard lock(mu_);
    // Only these two flags are cleared; the rest of the activity stays as setActivity left it.
    activity_.primeThePump = false;
    activity_.enableVizodCapture = false;
}

void RecordingCaptureEngine::stopCaptureSession() {
    // Logs only: captureActivity keeps reporting what it did before, until setActivity or one of
    // the flag-clearing calls changes it.
    log.add("stopCaptureSession");
}

void RecordingCaptureEngine::cleanupPrimeThePumpObjects(bool keepFirstTen) {
    log.add(format("cleanupPrimeThePumpObjects %d", keepFirstTen ? 1 : 0));
}

std::optional<platform::Array> RecordingCaptureEngine::readInitCaptureRunInfoFromUserDefaults() {
    log.add("readInitCaptureRunInfoFromUserDefaults");
    auto v = platform::UserDefaults::standard().objectForKey("initCaptureRunInfoArray");
    // A missing key and a value that is not an array both give nullopt, while an empty array is
    // returned as an array.
    if (!v || !v->array()) return std::nullopt;
    return *v->array();
}

bool RecordingCaptureEngine::supportsHEIC() {
    return true;
}

void RecordingCaptureEngine::removeVizodCameraStartButton() {
    log.add("removeVizodCameraStartButton");
}

// ---- camera screen

AuthorizationStatus RecordingCameraScreen::videoAuthorizationStatus() {
    return videoStatus;
}
AuthorizationStatus RecordingCameraScreen::audioAuthorizationStatus() {
    log.add("audioAuthorizationStatus");
    return audioStatus;
}

// Keeps the answer for answerAccessRequest instead of calling it. A second request replaces a
// pending one, whose callback is then never run.
void RecordingCameraScreen::requestAccessForVideo(std::function<void(bool)> answer) {
    log.add("requestAccessForVideo");
    std::lock_guard lock(mu_);
    pendingAnswer_ = std::move(answer);
}

bool RecordingCameraScreen::answerAccessRequest(bool granted) {
    std::function<void(bool)> answer;
    {
        // The lock covers only the hand-over. The callback runs after it is released, so it may
        // call requestAccessForVideo again without deadlock.
        std::lock_guard lock(mu_);
        answer = std::move(pendingAnswer_);
        // A moved-from std::function has an unspecified state, so it is cleared explicitly;
        // otherwise a second answer might find something to call.
        pendingAnswer_ = nullptr;
    }
    // With nothing pending, videoStatus stays as it was.
    if (!answer) return false;
    // Set before the callback, so code that checks the status from inside it sees the new
    // decision.
    videoStatus = granted ? AuthorizationStatus::Authorized : AuthorizationStatus::Denied;
    answer(granted);
    return true;
}

float RecordingCameraScreen::configAmbientAudioSession() {
    log.add("configAmbientAudioSession");
    return outputVolume;
}

void RecordingCameraScreen::restartTheAudioSessionFromTheAppDelegate() {
    log.add("restartTheAudioSessionFromTheAppDelegate");
}

// ---- home screen

void RecordingHomeScreen::configP3LabelTags() {
    log.add("configP3LabelTags");
}
void RecordingHomeScreen::processDocsDir(int mode, std::int32_t offset) {
    log.add(format("processDocsDir %d %d", mode, offset));
}
void RecordingHomeScreen::configMainToolbar() {
    log.add("configMainToolbar");
}
void RecordingHomeScreen::invalidateGuidedTourTimer() {
    log.add("invalidateGuidedTourTimer");
}

// ---- the rest

void RecordingReceive::processZltxRxFiles(const std::filesystem::path& receiveDir) {
    log.add("processZltxRxFiles " + receiveDir.string());
}

void RecordingMenu::setUserOkTimestamp(std::optional<double> t) {
    std::lock_guard lock(mu_);
    userOk_ = t;
}

std::optional<double> RecordingMenu::userOkTimestamp() const {
    std::lock_guard lock(mu_);
    return userOk_;
}

void RecordingDiagnostics::updateBenchmarkModeTimingInfo(std::int32_t kind, double cycleTime) {
    // The time is logged with one decimal, so 12.34 appears as "12.3"; a count that includes the
    // arguments has to use that form.
    log.add(format("updateBenchmarkModeTimingInfo %d %.1f", kind, cycleTime));
}

void RecordingSetStore::deleteOneOrAllVududadoroInDocsDir(int mode, std::int32_t setNum,
                                                          const std::filesystem::path& dir) {
    // The format ends in a space, so the path follows as the last argument, as in
    // "deleteOneOrAllVududadoroInDocsDir 1 3 /docs".
    log.add(format("deleteOneOrAllVududadoroInDocsDir %d %d ", mode, setNum) + dir.string());
}

void RecordingSetStore::checkForDeleteAllSettingsChangeFromTheAppDelegate() {
    log.add("checkForDeleteAllSettingsChangeFromTheAppDelegate");
}

void RecordingNavigation::configSwipeGestureRecognizers(std::int32_t viewIndex) {
    log.add(format("configSwipeGestureRecognizers %d", viewIndex));
}

void RecordingNavigation::cameraSwipeRight() {
    log.add("cameraSwipeRight");
}

}  // namespace vd
