/*
 * Holds the audio session's settings in memory and answers from them, with the microphone's data
 * sources and polar pattern read from the current device profile. One mutex guards all the fields,
 * and methods lock it themselves. It is not recursive, so a method that builds on another, such as
 * setPreferredInput on availableInputs, must not hold it during that call.
 */
#include "platform/av/AudioSession.h"

#include <algorithm>

#include "platform/foundation/Device.h"

namespace platform::av {

AudioSession& AudioSession::shared() {
    static AudioSession s;
    return s;
}

AudioSession::AudioSession() = default;

void AudioSession::setCategory(AudioSessionCategory c) {
    std::lock_guard l(mu_);
    category_ = c;
}
AudioSessionCategory AudioSession::category() const {
    std::lock_guard l(mu_);
    return category_;
}
void AudioSession::setActive(bool a) {
    std::lock_guard l(mu_);
    active_ = a;
}
bool AudioSession::isActive() const {
    std::lock_guard l(mu_);
    return active_;
}
float AudioSession::outputVolume() const {
    std::lock_guard l(mu_);
    return volume_;
}
void AudioSession::setOutputVolume(float v) {
    std::lock_guard l(mu_);
    volume_ = std::clamp(v, 0.0f, 1.0f);
}
// A step is 1/16, so eight presses take the initial 0.5 to 1.0, and further ones stay there
// through the clamp.
void AudioSession::volumeUp() {
    setOutputVolume(outputVolume() + 1.0f / 16);
}
void AudioSession::volumeDown() {
    setOutputVolume(outputVolume() - 1.0f / 16);
}

RecordPermission AudioSession::recordPermission() const {
    std::lock_guard l(mu_);
    return permission_;
}
void AudioSession::requestRecordPermission(const std::function<void(bool)>& completion) {
    bool granted;
    {
        std::lock_guard l(mu_);
        // The simulated answer counts only while the permission is undetermined. It is then
        // stored, so later requests repeat the same result.
        if (permission_ == RecordPermission::Undetermined)
            permission_ = simulatedAnswer_ ? RecordPermission::Granted : RecordPermission::Denied;
        granted = permission_ == RecordPermission::Granted;
    }
    // Called after the lock is released, so the completion may use the session again without
    // deadlock.
    if (completion) completion(granted);
}
void AudioSession::setRecordPermission(RecordPermission p) {
    std::lock_guard l(mu_);
    permission_ = p;
}
void AudioSession::setSimulatedAnswer(bool g) {
    std::lock_guard l(mu_);
    simulatedAnswer_ = g;
}

namespace {
// The built-in microphone's data sources of the device profile
// ("microphoneDataSources"); a profile without the key has all three.
std::vector<std::string> builtInDataSources() {
    const DeviceProfile p = Device::current();
    auto it = p.extra.find("microphoneDataSources");
    // A value that is not an array counts as a missing key. An array with no known names gives an
    // empty list instead, not the three defaults.
    if (it == p.extra.end() || !it->second.array()) return {"Bottom", "Front", "Back"};
    std::vector<std::string> out;
    for (const auto& v : *it->second.array())
        if (const std::string* s = v.string(); s && (*s == "Bottom" || *s == "Front" || *s == "Back"))
            out.push_back(*s);
    return out;
}
}  // namespace

std::vector<AudioSessionPortDescription> AudioSession::availableInputs() const {
    // The profile is read before locking, so mu_ is not held during the call into Device.
    std::vector<std::string> sources = builtInDataSources();
    std::lock_guard l(mu_);
    // The built-in microphone must stay first: setPreferredDataSource takes the front entry
    // without checking its type.
    std::vector<AudioSessionPortDescription> v{{kPortBuiltInMic, "iPhone Microphone", std::move(sources)}};
    if (headset_) v.push_back({kPortHeadsetMic, "Headset Microphone", {}});
    return v;
}

std::string AudioSession::builtInPolarPattern() const {
    const DeviceProfile p = Device::current();
    auto it = p.extra.find("microphonePolarPattern");
    // A value that is not a string falls back to "Cardioid" as well; a string is returned as it
    // stands, unchecked.
    if (it != p.extra.end())
        if (const std::string* s = it->second.string()) return *s;
    return "Cardioid";
}
void AudioSession::setHeadsetMicrophoneConnected(bool c) {
    std::lock_guard l(mu_);
    headset_ = c;
    // Keeps the preference from naming an input that is no longer available; a preference for the
    // built-in microphone stays.
    if (!c && preferredInput_ == kPortHeadsetMic) preferredInput_.clear();
}
// Accepts just the types available now, so the headset is refused until it is connected. A refusal
// leaves the earlier preference in place.
bool AudioSession::setPreferredInput(const std::string& portType) {
    for (const auto& in : availableInputs())
        if (in.portType == portType) {
            std::lock_guard l(mu_);
            preferredInput_ = portType;
            return true;
        }
    return false;
}
std::string AudioSession::preferredInput() const {
    std::lock_guard l(mu_);
    return preferredInput_;
}
// Checks the name against the built-in microphone's sources, whichever input is preferred. If the
// profile lists only "Front", then "Back" returns false and changes nothing.
bool AudioSession::setPreferredDataSource(const std::string& name) {
    const auto inputs = availableInputs();
    const auto& ds = inputs.front().dataSources;
    if (std::find(ds.begin(), ds.end(), name) == ds.end()) return false;
    std::lock_guard l(mu_);
    preferredDataSource_ = name;
    return true;
}
std::string AudioSession::preferredDataSource() const {
    std::lock_guard l(mu_);
    return preferredDataSource_;
}

// Repeats the member initialisers of the header, so a changed default must be changed in both
// places. Permission returns to Granted, so a test of the simulated answer must first set it to
// Undetermined.
void AudioSession::resetForTesting() {
    std::lock_guard l(mu_);
    category_ = AudioSessionCategory::Ambient;
    active_ = false;
    volume_ = 0.5f;
    permission_ = RecordPermission::Granted;
    simulatedAnswer_ = true;
    headset_ = false;
    preferredInput_.clear();
    preferredDataSource_.clear();
}

}  // namespace platform::av
