/*
 * Test doubles for the services around the app's controller. Most methods do no work and append
 * their name to a call log, with arguments behind it, so a test can check which calls were made
 * and in what order. Some also keep a little state, such as run flags, dialog flags or the open
 * player, which is preset by the test or changed by the calls and then read back. State guarded by
 * a mutex may be used from several threads.
 */
#include "support/app/RecordingServices.h"

#include <algorithm>

#include "common/SettingsCatalogue.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/UserDefaults.h"

namespace vd {
using platform::str::format;

void CallLog::add(std::string call) {
    std::lock_guard lock(mu_);
    calls_.push_back(std::move(call));
}

// Returns a copy, so a caller can walk through it while other threads go on adding.
std::vector<std::string> CallLog::calls() const {
    std::lock_guard lock(mu_);
    return calls_;
}

// Counts lines that equal the given text or continue it after a space. Asking for setupCamera
// finds "setupCamera 2" but not "setupCameraForNextCaptureRun", because the character after the
// match is F. The size test comes first and keeps the index inside the string.
size_t CallLog::count(std::string_view call) const {
    std::lock_guard lock(mu_);
    return static_cast<size_t>(std::count_if(calls_.begin(), calls_.end(), [&](const std::string& c) {
        return c == call ||
               (c.size() > call.size() && c.compare(0, call.size(), call) == 0 && c[call.size()] == ' ');
    }));
}

void CallLog::clear() {
    std::lock_guard lock(mu_);
    calls_.clear();
}

// ---- capture engine

void RecordingCaptureEngine::setActivity(const CaptureRunState& a) {
    std::lock_guard lock(mu_);
    activity_ = a;
}

// Hands out a copy of the whole state taken under the lock, so the flags in it belong together.
CaptureRunState RecordingCaptureEngine::captureActivity() const {
    std::lock_guard lock(mu_);
    return activity_;
}

// Ends the warm-up only; enableVizodCapture keeps its value. The call is logged before mu_ is
// taken, so the two locks are not held together.
void RecordingCaptureEngine::stopWarmUp() {
    log.add("stopWarmUp");
    std::lock_guard lock(mu_);
    activity_.primeThePump = false;
}

// Clears both flags under one lock, so a reader cannot see one cleared and the other still set.
void RecordingCaptureEngine::clearRunAndPerformanceFlags() {
    log.add("clearRunAndPerformanceFlags");
    std::lock_guard lock(mu_);
    activity_.primeThePump = false;
    activity_.enableVizodCapture = false;
}

// Only logged: the activity stays as it was until setActivity or one of the clearing methods
// changes it.
void RecordingCaptureEngine::stopCaptureSession() {
    log.add("stopCaptureSession");
}

void RecordingCaptureEngine::cleanupPrimeThePumpObjects(bool keepFirstTen) {
    // Flags are logged as 1 or 0, so keeping the first ten reads "cleanupPrimeThePumpObjects 1".
    log.add(format("cleanupPrimeThePumpObjects %d", keepFirstTen ? 1 : 0));
}

// Unlike its neighbours this reads the real standard defaults, so a test supplies the array by
// storing it there. A missing value or one that is not an array gives nullopt.
std::optional<platform::Array> RecordingCaptureEngine::readInitCaptureRunInfoFromUserDefaults() {
    log.add("readInitCaptureRunInfoFromUserDefaults");
    auto v = Settings(platform::UserDefaults::standard()).get(settings::kInitCaptureRunInfoArray);
    if (!v || !v->array()) return std::nullopt;
    return *v->array();
}

bool RecordingCaptureEngine::supportsHEIC() {
    return true;
}

void RecordingCaptureEngine::removeVizodCameraStartButton() {
    log.add("removeVizodCameraStartButton");
}

void RecordingCaptureEngine::setupCamera(SetupCameraCaller callerCode) {
    // The caller is logged by its numeric code, which is what an expected line must contain.
    log.add(format("setupCamera %d", code(callerCode)));
}
void RecordingCaptureEngine::leaveTheCameraForHome() {
    log.add("leaveTheCameraForHome");
    // The hook is optional; calling an empty std::function would throw.
    if (onLeave) onLeave();
}
// Runs both callbacks at once on the calling thread, onLeave before openPlayer, so the leave hook
// has finished by the time the player opens.
void RecordingCaptureEngine::leaveTheCameraForPlayer(std::function<void()> openPlayer) {
    log.add("leaveTheCameraForPlayer");
    if (onLeave) onLeave();
    if (openPlayer) openPlayer();
}
void RecordingCaptureEngine::setupCameraForNextCaptureRun() {
    log.add("setupCameraForNextCaptureRun");
}
// Has the same effect on the flags as clearRunAndPerformanceFlags but its own name in the log, so
// a test can tell which of the two was called.
void RecordingCaptureEngine::clearPrimeThePumpAndEnableVizodCapture() {
    log.add("clearPrimeThePumpAndEnableVizodCapture");
    std::lock_guard lock(mu_);
    activity_.primeThePump = false;
    activity_.enableVizodCapture = false;
}
void RecordingCaptureEngine::stopAppleCameraFrameworkBugMonitor() {
    log.add("stopAppleCameraFrameworkBugMonitor");
}
// Reads back what setPathToVududadorOubDir stored last. Neither of the two is logged.
std::optional<std::filesystem::path> RecordingCaptureEngine::pathToVududadorOubDir() const {
    std::lock_guard lock(mu_);
    return lastSetDir_;
}
void RecordingCaptureEngine::setPathToVududadorOubDir(std::optional<std::filesystem::path> p) {
    std::lock_guard lock(mu_);
    lastSetDir_ = std::move(p);
}
void RecordingCaptureEngine::restartCameraFailSafeCountdown() {
    log.add("restartCameraFailSafeCountdown");
}

// ---- camera screen

AuthorizationStatus RecordingCameraScreen::videoAuthorizationStatus() {
    // Not logged, unlike the audio query, so reading the video status leaves no trace in the
    // expected calls.
    return videoStatus;
}
AuthorizationStatus RecordingCameraScreen::audioAuthorizationStatus() {
    log.add("audioAuthorizationStatus");
    return audioStatus;
}

// Keeps the callback instead of answering, which lets a test act while the request is open and
// then settle it with answerAccessRequest. A second request replaces the first, whose callback is
// then not called.
void RecordingCameraScreen::requestAccessForVideo(std::function<void(bool)> answer) {
    log.add("requestAccessForVideo");
    std::lock_guard lock(mu_);
    pendingAnswer_ = std::move(answer);
}

// Plays the user's reply to the open request. Returns false, with the status unchanged, when no
// request is waiting, and a request can be answered only once.
bool RecordingCameraScreen::answerAccessRequest(bool granted) {
    std::function<void(bool)> answer;
    {
        // The callback is taken out under the lock but called after it is released, so it may
        // itself request access again without blocking on mu_.
        std::lock_guard lock(mu_);
        answer = std::move(pendingAnswer_);
        // A moved-from std::function has an unspecified value, so it is emptied explicitly;
        // otherwise a second answer might call it again.
        pendingAnswer_ = nullptr;
    }
    if (!answer) return false;
    // Set before the callback runs, so code that queries the status from inside it sees the new
    // value.
    videoStatus = granted ? AuthorizationStatus::Authorized : AuthorizationStatus::Denied;
    answer(granted);
    return true;
}

float RecordingCameraScreen::configAmbientAudioSession() {
    log.add("configAmbientAudioSession");
    // The volume is whatever the test put into outputVolume.
    return outputVolume;
}

void RecordingCameraScreen::restartTheAudioSessionFromTheAppDelegate() {
    log.add("restartTheAudioSessionFromTheAppDelegate");
}

CameraScreenServices::Flags RecordingCameraScreen::cameraScreenFlags() const {
    std::lock_guard lock(mu_);
    return flags_;
}
// Replaces all flags at once. It is also the way to mark a dialog as closed, since the present
// methods below only switch their flag on.
void RecordingCameraScreen::setFlags(const Flags& f) {
    std::lock_guard lock(mu_);
    flags_ = f;
}
// Marks the dialog as active besides logging it, so a later cameraScreenFlags call reports it as
// open.
void RecordingCameraScreen::presentCameraSettingsDialogAC(std::int32_t code) {
    log.add(format("presentCameraSettingsDialogAC %d", code));
    std::lock_guard lock(mu_);
    flags_.cameraSettingsDialogIsActive = true;
}
void RecordingCameraScreen::presentScaledDownCameraSettingsAC() {
    log.add("presentScaledDownCameraSettingsAC");
    std::lock_guard lock(mu_);
    flags_.scaledDownCameraSettingsDialogIsActive = true;
}
void RecordingCameraScreen::presentRawCameraSettingsDialog() {
    log.add("presentRawCameraSettingsDialog");
    std::lock_guard lock(mu_);
    flags_.rawCameraSettingsDialogIsActive = true;
}
void RecordingCameraScreen::configCameraUsingStickyVars() {
    log.add("configCameraUsingStickyVars");
}
void RecordingCameraScreen::setDisplayP3CaptureSticky() {
    log.add("setDisplayP3CaptureSticky");
}
void RecordingCameraScreen::invalidateTorchOffAndShutterDelayTimers() {
    log.add("invalidateTorchOffAndShutterDelayTimers");
}
void RecordingCameraScreen::removeTheCameraSliders() {
    log.add("removeTheCameraSliders");
}
// Leaves the dialog flags alone, so a dialog marked active still counts as active afterwards.
void RecordingCameraScreen::dismissDialogsForRotation() {
    log.add("dismissDialogsForRotation");
}
void RecordingCameraScreen::updateCameraToSizePostRotate(platform::ui::Size size) {
    // Sizes are logged rounded to whole numbers, width first: 393 by 852 ends in "393 852".
    log.add(format("updateCameraToSizePostRotate %.0f %.0f", size.width, size.height));
}
// Makes a new view on each call and does not add it to any parent; that is left to the caller.
platform::ui::ViewPtr RecordingCameraScreen::configTopShotCountdownPV() {
    log.add("configTopShotCountdownPV");
    return std::make_shared<platform::ui::View>(platform::ui::Rect(0, 0, 100, 4));
}
void RecordingCameraScreen::addImageStabilizationLabelToTheCameraUI() {
    log.add("addImageStabilizationLabelToTheCameraUI");
}
void RecordingCameraScreen::addAudioIndicatorsToCameraUI(std::int32_t mode) {
    log.add(format("addAudioIndicatorsToCameraUI %d", mode));
}
void RecordingCameraScreen::makeShutterAngleChangesIfNecessary() {
    log.add("makeShutterAngleChangesIfNecessary");
}
void RecordingCameraScreen::resetPreviewZoom() {
    log.add("resetPreviewZoom");
}

// ---- home screen

void RecordingHomeScreen::configP3LabelTags() {
    log.add("configP3LabelTags");
}
void RecordingHomeScreen::processDocsDir(int mode, std::int32_t offset) {
    // The offset may be negative and is logged with its sign, as in "processDocsDir 1 -1".
    log.add(format("processDocsDir %d %d", mode, offset));
}
void RecordingHomeScreen::configMainToolbar() {
    log.add("configMainToolbar");
}
void RecordingHomeScreen::invalidateGuidedTourTimer() {
    log.add("invalidateGuidedTourTimer");
}

void RecordingHomeScreen::configRow(int n) {
    log.add(format("configRow %d", n));
}
void RecordingHomeScreen::configOrientationLabels() {
    log.add("configOrientationLabels");
}
void RecordingHomeScreen::removeOrientationLabels() {
    log.add("removeOrientationLabels");
}
void RecordingHomeScreen::reCenterMain() {
    log.add("reCenterMain");
}
void RecordingHomeScreen::resetThumbwheelForTransition() {
    log.add("resetThumbwheelForTransition");
}
void RecordingHomeScreen::setCustomNavThumbwheelUpdate() {
    log.add("setCustomNavThumbwheelUpdate");
}
void RecordingHomeScreen::cleanupRowObjects() {
    log.add("cleanupRowObjects");
}
// Switches row editing on, and editDoneButtonAction switches it off. The argument of either is
// ignored and does not appear in the log.
void RecordingHomeScreen::enEditButtonAction(int) {
    log.add("enEditButtonAction");
    editRows = true;
}
void RecordingHomeScreen::editDoneButtonAction(int) {
    log.add("editDoneButtonAction");
    editRows = false;
}
// Rows count from 1 to 4 and index rowPaths directly. Any other row gives an empty path instead of
// reading outside that range.
std::filesystem::path RecordingHomeScreen::pathToSubDir(int row) const {
    return row >= 1 && row <= 4 ? rowPaths[row] : std::filesystem::path();
}
std::string RecordingHomeScreen::nameOfSubDirForSet1() const {
    return set1Name;
}
void RecordingHomeScreen::cleanupImageButtons() {
    log.add("cleanupImageButtons");
}
void RecordingHomeScreen::removeImageButton1Label() {
    log.add("removeImageButton1Label");
}
void RecordingHomeScreen::setImageButtonsLoadedWithVududadoro(bool loaded) {
    log.add(format("setImageButtonsLoadedWithVududadoro %d", loaded ? 1 : 0));
}
void RecordingHomeScreen::removeMainToolbar() {
    log.add("removeMainToolbar");
}
void RecordingHomeScreen::removeHomeViewsForCamera() {
    log.add("removeHomeViewsForCamera");
}

// ---- video makers

void RecordingVideoMaker::setVideoMakerExitEarly() {
    log.add("setVideoMakerExitEarly");
}
void RecordingVideoMaker::cleanupVizodVideoMaker(std::int32_t mode) {
    log.add(format("cleanupVizodVideoMaker %d", mode));
}
void RecordingVideoMaker::removeVideoMakerBackingView() {
    log.add("removeVideoMakerBackingView");
}

// ---- player, managers, multi-view

void RecordingPlayer::startDisplayVC(std::int32_t unused, const std::string& nameOfSubDir) {
    log.add(format("startDisplayVC %d ", unused) + nameOfSubDir);
    open = true;
    playing = nameOfSubDir;
}
void RecordingPlayer::playerViewDidChangeSize() {
    log.add("playerViewDidChangeSize " + playing);
}

void RecordingManagers::presentManageRawDngAC() {
    log.add("presentManageRawDngAC");
}
void RecordingManagers::presentManageRgbPhotosAC() {
    log.add("presentManageRgbPhotosAC");
}
// Marks the manager as closed. The present methods above do not set rawDngOpen, so a test that
// needs it open sets it itself.
void RecordingManagers::transitionBackToHomeFromRawDngManager() {
    log.add("transitionBackToHomeFromRawDngManager");
    rawDngOpen = false;
}

// Undoes what configMultiViewControllerView did to presented. Showing the settings dialog does not
// touch it.
void RecordingMultiView::clearForTransition() {
    log.add("clearForTransition");
    presented = false;
}
void RecordingMultiView::presentMultiViewCaptureSettingsDialog() {
    log.add("presentMultiViewCaptureSettingsDialog");
}
void RecordingMultiView::configMultiViewControllerView(std::int32_t mode) {
    log.add(format("configMultiViewControllerView %d", mode));
    presented = true;
}

// ---- the rest

void RecordingShare::processZltxRxFiles(const std::filesystem::path& receiveDir) {
    log.add("processZltxRxFiles " + receiveDir.string());
}
// Only the path is logged; the flag passed with it is dropped.
void RecordingShare::openFile(const std::filesystem::path& file, bool) {
    log.add("openFile " + file.string());
}
void RecordingShare::configShareSupportv3(int row) {
    // The row follows a colon, not a space, so CallLog::count does not find this call by its bare
    // name. Ask for the whole text, such as "configShareSupportv3:2".
    log.add(format("configShareSupportv3:%d", row));
}
void RecordingShare::setupArraysForAirDropByDate(const std::vector<std::filesystem::path>& firstPhotos,
                                                 const std::vector<std::filesystem::path>&) {
    // Logs how many first photos were passed, not their paths; the second list is ignored.
    log.add(format("setupArraysForAirDropByDate %d", static_cast<int>(firstPhotos.size())));
}
void RecordingShare::removeAirDropByDateWithZltxView() {
    log.add("removeAirDropByDateWithZltxView");
}

// Passing nullopt takes the timestamp away again. Neither this nor the getter is logged.
void RecordingMenu::setUserOkTimestamp(std::optional<double> t) {
    std::lock_guard lock(mu_);
    userOk_ = t;
}

std::optional<double> RecordingMenu::userOkTimestamp() const {
    std::lock_guard lock(mu_);
    return userOk_;
}

void RecordingMenu::cleanupInAppSettingsDialog() {
    log.add("cleanupInAppSettingsDialog");
}

void RecordingDiagnostics::updateBenchmarkModeTimingInfo(std::int32_t kind, double cycleTime) {
    // The time is rounded to one decimal, so 33.36 with kind 2 is logged as
    // "updateBenchmarkModeTimingInfo 2 33.4".
    log.add(format("updateBenchmarkModeTimingInfo %d %.1f", kind, cycleTime));
}

// Deletes nothing: files a test has placed in the directory are still there afterwards, and only
// the mode, set number and path are logged.
void RecordingSetStore::deleteOneOrAllVududadoroInDocsDir(int mode, std::int32_t setNum,
                                                          const std::filesystem::path& dir) {
    log.add(format("deleteOneOrAllVududadoroInDocsDir %d %d ", mode, setNum) + dir.string());
}

void RecordingSetStore::checkForDeleteAllSettingsChangeFromTheAppDelegate() {
    log.add("checkForDeleteAllSettingsChangeFromTheAppDelegate");
}

void RecordingNavigation::configSwipeGestureRecognizers(ViewIndex viewIndex) {
    // The view is logged by its numeric code, as setupCamera does with its caller.
    log.add(format("configSwipeGestureRecognizers %d", code(viewIndex)));
}

void RecordingNavigation::cameraSwipeRight() {
    log.add("cameraSwipeRight");
}

}  // namespace vd
