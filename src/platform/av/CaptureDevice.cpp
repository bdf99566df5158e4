/*
 * Simulates capture devices as state that callers configure, together with their discovery and the
 * camera permission. A setter for a device setting takes mu_, asks requireLock whether
 * lockForConfiguration came first, checks the request against the device and its active format,
 * and only then changes state and calls record. A refused request returns false and leaves the
 * settings as they were. discoverDevices hands out shared devices from a registry keyed by
 * uniqueID, so settings persist between discoveries. The permission state sits apart from the
 * devices under its own mutex.
 */
#include "platform/av/CaptureDevice.h"

#include "platform/av/WhiteBalanceModel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Strings.h"

namespace platform::av {

// Takes its own copy of the description, so the device does not depend on the catalogue it came
// from. Starting settings are then fitted to what the description supports.
CaptureDevice::CaptureDevice(CameraDevice info) : info_(std::move(info)) {
    activeFormat_ = info_.defaultActiveFormatIndex;
    // The catalogue reader already guarantees a valid index, but a CameraDevice made in code may
    // not have one. It then gets the last format, or -1 when there are no formats, and the other
    // methods test for that -1 before indexing.
    if (activeFormat_ < 0 || activeFormat_ >= static_cast<int>(info_.formats.size()))
        activeFormat_ = info_.formats.empty() ? -1 : static_cast<int>(info_.formats.size()) - 1;
    if (activeFormat_ >= 0) {
        const CameraFormat& f = info_.formats[static_cast<std::size_t>(activeFormat_)];
        double maxRate = 0;
        for (const auto& r : f.videoSupportedFrameRateRanges) maxRate = std::max(maxRate, r.maxFrameRate);
        // Starts at the highest rate any range offers, capped at 30 frames per second: a top rate
        // of 60 gives 1/30 s and a top rate of 24 gives 1/24 s. Without ranges both durations keep
        // their initial values.
        if (maxRate > 0) minFrameDuration_ = maxFrameDuration_ = 1.0 / std::min(30.0, maxRate);
        if (f.minISO > 0) iso_ = std::max(f.minISO, std::min(f.maxISO, iso_));
    }
    // The initial mode is kept if the device lists it; otherwise the first listed mode is used. An
    // empty list leaves the initial mode in place, although the setter will then accept none.
    if (!info_.focusModes.empty() && !info_.isFocusModeSupported(focusMode_))
        focusMode_ = info_.focusModes.front();
    if (!info_.exposureModes.empty() && !info_.isExposureModeSupported(exposureMode_))
        exposureMode_ = info_.exposureModes.front();
    wbGains_ = sceneWhiteBalanceGains();
}

// Automatic exposure meters the scene at 1/60 s and ISO 100 (within the format's ranges).
void CaptureDevice::meterTheScene() {
    exposureDuration_ = kSceneExposureDuration;
    iso_ = kSceneISO;
    if (activeFormat_ < 0) return;
    const CameraFormat& f = info_.formats[static_cast<std::size_t>(activeFormat_)];
    // A maximum of 0 means the format states no ISO range, so the scene's value stays. std::clamp
    // needs minISO <= maxISO, which the catalogue reader ensures.
    if (f.maxISO > 0) iso_ = std::clamp(iso_, f.minISO, f.maxISO);
}

// The configuration lock is a flag, not a mutex: it does not block, does not note which thread set
// it and does not nest. Calling it twice succeeds twice, and a single unlock then ends the
// configuration.
bool CaptureDevice::lockForConfiguration() {
    std::lock_guard lock(mu_);
    if (lockRefused_) return false;
    locked_ = true;
    if (recording_) log_.push_back("lockForConfiguration");
    return true;
}

void CaptureDevice::unlockForConfiguration() {
    std::lock_guard lock(mu_);
    // An unlock without a preceding lock is left out of the log, so recorded unlocks correspond to
    // a lock that was in force.
    if (locked_ && recording_) log_.push_back("unlockForConfiguration");
    locked_ = false;
}

bool CaptureDevice::isLockedForConfiguration() const {
    std::lock_guard lock(mu_);
    return locked_;
}

// Reads locked_ without taking mu_, so the caller must already hold it. Setters call it before any
// other check, which means a missing lock is reported even when the argument is invalid too.
bool CaptureDevice::requireLock(const char* what) const {
    if (locked_) return true;
    VD_LOG(platform::log::kLogCamera, Warning, "capture device %s: %s without the configuration lock ignored",
           info_.uniqueID.c_str(), what);
    return false;
}

// Also relies on the caller holding mu_. Entries are added after a change has succeeded, so
// refused calls do not appear in the log.
void CaptureDevice::record(std::string entry) {
    if (recording_) log_.push_back(std::move(entry));
}

int CaptureDevice::activeFormatIndex() const {
    std::lock_guard lock(mu_);
    return activeFormat_;
}

// Returns a copy, which stays valid after mu_ is released even if another thread switches the
// format.
std::optional<CameraFormat> CaptureDevice::activeFormat() const {
    std::lock_guard lock(mu_);
    if (activeFormat_ < 0) return std::nullopt;
    return info_.formats[static_cast<std::size_t>(activeFormat_)];
}

bool CaptureDevice::setActiveFormat(int index) {
    std::lock_guard lock(mu_);
    if (!requireLock("setActiveFormat")) return false;
    if (index < 0 || index >= static_cast<int>(info_.formats.size())) return false;
    activeFormat_ = index;
    const CameraFormat& f = info_.formats[static_cast<std::size_t>(index)];
    // The active colour space must be one the active format supports. It is kept when possible;
    // otherwise the first listed one is taken, so moving from HLG_BT2020 to a format listing sRGB
    // and P3_D65 selects sRGB.
    if (!f.supportsColorSpace(colorSpace_))
        colorSpace_ = f.supportedColorSpaces.empty() ? ColorSpace::sRGB : f.supportedColorSpaces.front();
    record(str::format("setActiveFormat %d", index));
    return true;
}

double CaptureDevice::activeVideoMinFrameDuration() const {
    std::lock_guard lock(mu_);
    return minFrameDuration_;
}

double CaptureDevice::activeVideoMaxFrameDuration() const {
    std::lock_guard lock(mu_);
    return maxFrameDuration_;
}

namespace {
// Turns the duration into a rate and looks for a range containing it. The 1e-6 margin absorbs the
// rounding of 1/d: 1.0 / 30 fits a range of 1 to 30, while the coarser 0.0333333 gives about
// 30.00003 and does not. A format without ranges accepts any positive duration; no format, zero,
// negative and NaN are refused.
bool durationSupported(const std::optional<CameraFormat>& f, double d) {
    if (!f || !(d > 0)) return false;
    for (const auto& r : f->videoSupportedFrameRateRanges) {
        const double rate = 1.0 / d;
        if (rate >= r.minFrameRate - 1e-6 && rate <= r.maxFrameRate + 1e-6) return true;
    }
    return f->videoSupportedFrameRateRanges.empty();
}
}  // namespace

bool CaptureDevice::setActiveVideoMinFrameDuration(double seconds) {
    std::lock_guard lock(mu_);
    if (!requireLock("setActiveVideoMinFrameDuration")) return false;
    // Stays empty when there is no active format, which makes durationSupported refuse every
    // duration.
    std::optional<CameraFormat> f;
    if (activeFormat_ >= 0) f = info_.formats[static_cast<std::size_t>(activeFormat_)];
    if (!durationSupported(f, seconds)) return false;
    minFrameDuration_ = seconds;
    record(str::format("setActiveVideoMinFrameDuration %.6f", seconds));
    return true;
}

bool CaptureDevice::setActiveVideoMaxFrameDuration(double seconds) {
    std::lock_guard lock(mu_);
    if (!requireLock("setActiveVideoMaxFrameDuration")) return false;
    std::optional<CameraFormat> f;
    if (activeFormat_ >= 0) f = info_.formats[static_cast<std::size_t>(activeFormat_)];
    if (!durationSupported(f, seconds)) return false;
    maxFrameDuration_ = seconds;
    record(str::format("setActiveVideoMaxFrameDuration %.6f", seconds));
    return true;
}

double CaptureDevice::frameDuration() const {
    std::lock_guard lock(mu_);
    // Falls back to 30 frames per second so that callers get a positive duration to divide by or
    // wait for.
    return minFrameDuration_ > 0 ? minFrameDuration_ : 1.0 / 30.0;
}

ColorSpace CaptureDevice::activeColorSpace() const {
    std::lock_guard lock(mu_);
    return colorSpace_;
}

bool CaptureDevice::setActiveColorSpace(ColorSpace c) {
    std::lock_guard lock(mu_);
    if (!requireLock("setActiveColorSpace")) return false;
    // The test for -1 must come first, since it protects the indexing that follows.
    if (activeFormat_ < 0 || !info_.formats[static_cast<std::size_t>(activeFormat_)].supportsColorSpace(c))
        return false;
    colorSpace_ = c;
    record(str::format("setActiveColorSpace %d", static_cast<int>(c)));
    return true;
}

bool CaptureDevice::isVideoHDREnabled() const {
    std::lock_guard lock(mu_);
    return videoHDR_;
}

bool CaptureDevice::automaticallyAdjustsVideoHDREnabled() const {
    std::lock_guard lock(mu_);
    return autoVideoHDR_;
}

bool CaptureDevice::setAutomaticallyAdjustsVideoHDREnabled(bool on) {
    std::lock_guard lock(mu_);
    if (!requireLock("setAutomaticallyAdjustsVideoHDREnabled")) return false;
    autoVideoHDR_ = on;
    record(str::format("setAutomaticallyAdjustsVideoHDREnabled %d", on ? 1 : 0));
    return true;
}

bool CaptureDevice::setVideoHDREnabled(bool on) {
    std::lock_guard lock(mu_);
    if (!requireLock("setVideoHDREnabled")) return false;
    // While automatic adjustment is on, the manual switch is refused, so callers must first call
    // setAutomaticallyAdjustsVideoHDREnabled(false).
    if (autoVideoHDR_) return false;
    // Only switching on depends on the format; switching off is accepted whatever the format
    // supports.
    if (on &&
        (activeFormat_ < 0 || !info_.formats[static_cast<std::size_t>(activeFormat_)].videoHDRSupported))
        return false;
    videoHDR_ = on;
    record(str::format("setVideoHDREnabled %d", on ? 1 : 0));
    return true;
}

FocusMode CaptureDevice::focusMode() const {
    std::lock_guard lock(mu_);
    return focusMode_;
}

bool CaptureDevice::setFocusMode(FocusMode m) {
    std::lock_guard lock(mu_);
    if (!requireLock("setFocusMode") || !info_.isFocusModeSupported(m)) return false;
    focusMode_ = m;
    record(str::format("setFocusMode %d", static_cast<int>(m)));
    return true;
}

ExposureMode CaptureDevice::exposureMode() const {
    std::lock_guard lock(mu_);
    return exposureMode_;
}

bool CaptureDevice::setExposureMode(ExposureMode m) {
    std::lock_guard lock(mu_);
    if (!requireLock("setExposureMode") || !info_.isExposureModeSupported(m)) return false;
    exposureMode_ = m;
    // Entering an automatic mode replaces the duration and ISO at once, so values set by
    // setExposureModeCustom do not survive it. Switching to Locked leaves the current values
    // frozen.
    if (m == ExposureMode::ContinuousAutoExposure || m == ExposureMode::AutoExpose) meterTheScene();
    record(str::format("setExposureMode %d", static_cast<int>(m)));
    return true;
}

float CaptureDevice::exposureTargetBias() const {
    std::lock_guard lock(mu_);
    return bias_;
}

bool CaptureDevice::setExposureTargetBias(float ev) {
    std::lock_guard lock(mu_);
    // The finite check is needed before clamping, because std::clamp would let a NaN through.
    if (!requireLock("setExposureTargetBias") || !std::isfinite(ev)) return false;
    // Out-of-range values are limited instead of refused: 12 becomes 8, and the log entry shows
    // the limited value.
    bias_ = std::clamp(ev, -8.0f, 8.0f);
    record(str::format("setExposureTargetBias %.2f", static_cast<double>(bias_)));
    return true;
}

double CaptureDevice::exposureDuration() const {
    std::lock_guard lock(mu_);
    return exposureDuration_;
}

float CaptureDevice::iso() const {
    std::lock_guard lock(mu_);
    return iso_;
}

bool CaptureDevice::setExposureModeCustom(double durationSeconds, float iso) {
    std::lock_guard lock(mu_);
    if (!requireLock("setExposureModeCustom") || !info_.isExposureModeSupported(ExposureMode::Custom))
        return false;
    if (activeFormat_ < 0) return false;
    const CameraFormat& f = info_.formats[static_cast<std::size_t>(activeFormat_)];
    // The two "current" markers are replaced before validation, so the values now in force have to
    // pass the active format's limits like any others.
    if (durationSeconds == kExposureDurationCurrent) durationSeconds = exposureDuration_;
    if (iso == kISOCurrent) iso = iso_;
    if (!(durationSeconds > 0) || !std::isfinite(durationSeconds) || !std::isfinite(iso)) return false;
    // A nanosecond of tolerance lets a duration that was computed rather than copied from the
    // format still match its limits; ISO gets a margin of 0.001 for the same reason. A format
    // whose maximum is 0 states no limit, and that check is skipped.
    constexpr double kSlack = 1e-9;
    if (f.maxExposureDuration > 0 &&
        (durationSeconds < f.minExposureDuration - kSlack || durationSeconds > f.maxExposureDuration + kSlack)) {
        VD_LOG(platform::log::kLogCamera, Warning, "capture device %s: exposure duration %.6f s outside the format",
               info_.uniqueID.c_str(), durationSeconds);
        return false;
    }
    if (f.maxISO > 0 && (iso < f.minISO - 1e-3f || iso > f.maxISO + 1e-3f)) {
        VD_LOG(platform::log::kLogCamera, Warning, "capture device %s: ISO %.1f outside the format",
               info_.uniqueID.c_str(), static_cast<double>(iso));
        return false;
    }
    // Nothing is assigned until both values have passed, so mode, duration and ISO change together
    // or not at all.
    exposureMode_ = ExposureMode::Custom;
    exposureDuration_ = durationSeconds;
    iso_ = iso;
    record(str::format("setExposureModeCustom %.6f %.0f", durationSeconds, static_cast<double>(iso)));
    return true;
}

double CaptureDevice::activeMaxExposureDuration() const {
    std::lock_guard lock(mu_);
    if (activeFormat_ < 0) return 0;
    return info_.formats[static_cast<std::size_t>(activeFormat_)].maxExposureDuration;
}

float CaptureDevice::lensPosition() const {
    std::lock_guard lock(mu_);
    return lensPosition_;
}

bool CaptureDevice::setFocusModeLockedWithLensPosition(float position) {
    std::lock_guard lock(mu_);
    if (!requireLock("setFocusModeLockedWithLensPosition") || !info_.lockingFocusWithCustomLensPositionSupported)
        return false;
    // Written as a negated range test so that NaN is refused along with values outside 0 to 1.
    if (!(position >= 0.0f && position <= 1.0f)) return false;
    lensPosition_ = position;
    // Setting a lens position implies the locked focus mode, so a separate setFocusMode call is
    // not needed.
    focusMode_ = FocusMode::Locked;
    record(str::format("setFocusModeLockedWithLensPosition %.2f", static_cast<double>(position)));
    return true;
}

WhiteBalanceMode CaptureDevice::whiteBalanceMode() const {
    std::lock_guard lock(mu_);
    return wbMode_;
}

bool CaptureDevice::setWhiteBalanceMode(WhiteBalanceMode m) {
    std::lock_guard lock(mu_);
    if (!requireLock("setWhiteBalanceMode")) return false;
    wbMode_ = m;
    // Every mode but Locked returns the gains to those of the scene. Locked keeps the gains in
    // force at that moment, which is how automatic values are frozen.
    if (m != WhiteBalanceMode::Locked) wbGains_ = sceneWhiteBalanceGains();
    record(str::format("setWhiteBalanceMode %d", static_cast<int>(m)));
    return true;
}

WhiteBalanceGains CaptureDevice::deviceWhiteBalanceGains() const {
    std::lock_guard lock(mu_);
    return wbGains_;
}

bool CaptureDevice::setWhiteBalanceModeLockedWithGains(WhiteBalanceGains g) {
    std::lock_guard lock(mu_);
    if (!requireLock("setWhiteBalanceModeLockedWithGains")) return false;
    const float mx = info_.maxWhiteBalanceGain;
    // All three gains are checked before any is stored. With the default maximum of 4, gains of 2,
    // 1 and 4.5 are refused together because of the last one, and NaN fails as well.
    for (float v : {g.redGain, g.greenGain, g.blueGain})
        if (!(v >= 1.0f && v <= mx)) return false;
    wbGains_ = g;
    wbMode_ = WhiteBalanceMode::Locked;
    record("setWhiteBalanceModeLockedWithGains");
    return true;
}

TorchMode CaptureDevice::torchMode() const {
    std::lock_guard lock(mu_);
    return torchMode_;
}

float CaptureDevice::torchLevel() const {
    std::lock_guard lock(mu_);
    return torchLevel_;
}

bool CaptureDevice::setTorchModeOnWithLevel(float level) {
    std::lock_guard lock(mu_);
    if (!requireLock("setTorchModeOnWithLevel") || !info_.hasTorch) return false;
    // A level of 0 is refused, so turning the torch off goes through setTorchMode.
    if (!(level > 0.0f && level <= info_.maxAvailableTorchLevel)) return false;
    torchMode_ = TorchMode::On;
    torchLevel_ = level;
    record(str::format("setTorchModeOnWithLevel %.2f", static_cast<double>(level)));
    return true;
}

bool CaptureDevice::setTorchMode(TorchMode m) {
    std::lock_guard lock(mu_);
    if (!requireLock("setTorchMode") || !info_.hasTorch) return false;
    torchMode_ = m;
    torchLevel_ = m == TorchMode::On ? 1.0f : 0.0f;
    record(str::format("setTorchMode %d", static_cast<int>(m)));
    return true;
}

double CaptureDevice::videoZoomFactor() const {
    std::lock_guard lock(mu_);
    return zoom_;
}

bool CaptureDevice::setVideoZoomFactor(double factor) {
    std::lock_guard lock(mu_);
    if (!requireLock("setVideoZoomFactor") || activeFormat_ < 0 || !std::isfinite(factor)) return false;
    const CameraFormat& f = info_.formats[static_cast<std::size_t>(activeFormat_)];
    // Zoom outside the format's range is limited, not refused: 15 in a range of 1 to 10 becomes
    // 10. The inner std::max keeps the upper bound from falling below the lower one, which
    // std::clamp requires.
    zoom_ = std::clamp(factor, f.videoMinZoomFactor, std::max(f.videoMinZoomFactor, f.videoMaxZoomFactor));
    record(str::format("setVideoZoomFactor %.2f", zoom_));
    return true;
}

// Affects later lockForConfiguration calls only; a configuration lock already held stays in force.
void CaptureDevice::setLockRefused(bool refused) {
    std::lock_guard lock(mu_);
    lockRefused_ = refused;
}

void CaptureDevice::setRecording(bool on) {
    std::lock_guard lock(mu_);
    // Switching recording off keeps the entries collected so far; clearOperationLog removes them.
    recording_ = on;
}

std::vector<std::string> CaptureDevice::operationLog() const {
    std::lock_guard lock(mu_);
    return log_;
}

void CaptureDevice::clearOperationLog() {
    std::lock_guard lock(mu_);
    log_.clear();
}

namespace {
// registryMu guards the registry, and authMu guards the two permission variables below it. No
// function here holds both.
std::mutex registryMu;
std::map<std::string, std::shared_ptr<CaptureDevice>> registry;

std::mutex authMu;
AuthorizationStatus authStatus = AuthorizationStatus::Authorized;
// The simulated user's reply to a permission request; nullopt stands for a user who does not
// reply.
std::optional<bool> authAnswer = true;
}  // namespace

std::vector<std::shared_ptr<CaptureDevice>> discoverDevices(DeviceType type, Position position) {
    // The catalogue is fetched before registryMu is taken, so a file load does not hold up other
    // registry users. It is kept in a local variable because devicesOfType returns pointers into
    // it.
    const CameraCatalogue cat = cameraCatalogueForCurrentDevice();
    std::vector<std::shared_ptr<CaptureDevice>> out;
    std::lock_guard lock(registryMu);
    for (const CameraDevice* d : cat.devicesOfType(type, position)) {
        // Indexing creates an empty slot for an unknown identifier, which is filled on first
        // discovery. Later discoveries return that same object with its first description, even if
        // the catalogue has changed since; resetDevicesForTesting makes new ones appear.
        auto& slot = registry[d->uniqueID];
        if (!slot) slot = std::make_shared<CaptureDevice>(*d);
        out.push_back(slot);
    }
    return out;
}

void resetDevicesForTesting() {
    std::lock_guard lock(registryMu);
    // Drops only the registry's references. Devices still held elsewhere live on, but the next
    // discovery creates separate objects.
    registry.clear();
}

AuthorizationStatus authorizationStatusForVideo() {
    std::lock_guard lock(authMu);
    return authStatus;
}

// Settles the answer under authMu and delivers it afterwards through the dispatch queue. A settled
// status decides by itself; otherwise the simulated reply is used and stored, so later requests
// take the first two branches. With no reply the status is unchanged and `completion` is dropped.
void requestAccessForVideo(std::function<void(bool)> completion) {
    std::optional<bool> answer;
    {
        std::lock_guard lock(authMu);
        if (authStatus == AuthorizationStatus::Authorized)
            answer = true;
        else if (authStatus == AuthorizationStatus::Denied || authStatus == AuthorizationStatus::Restricted)
            answer = false;
        else {
            answer = authAnswer;
            if (answer) authStatus = *answer ? AuthorizationStatus::Authorized : AuthorizationStatus::Denied;
        }
    }
    if (!answer || !completion) return;  // the user never answers
    // Runs outside the authMu scope, so the completion may itself query or request the permission
    // without deadlocking. An empty completion was filtered out above, after the status had been
    // updated.
    dispatch::globalHighAsync(
        [completion = std::move(completion), granted = *answer] { completion(granted); });
}

void setSimulatedAuthorization(AuthorizationStatus status, std::optional<bool> answer) {
    // Both values change under one lock, so a concurrent request cannot combine the new status
    // with the old reply.
    std::lock_guard lock(authMu);
    authStatus = status;
    authAnswer = answer;
}

}  // namespace platform::av
