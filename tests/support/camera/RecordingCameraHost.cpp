/*
 * Builds a camera screen's surroundings from a device profile and keeps a log of what the screen
 * asks for. The constructor derives the model table and capability flags from the profile's
 * catalogue, then sets up the window and its views. Most calls append one text line, and a few
 * also change the simulated microphone, torch or pending answer that later queries report. The log
 * has a lock; the other plain fields have none.
 */
#include "support/camera/RecordingCameraHost.h"

#include <algorithm>

#include "platform/av/CameraCatalogue.h"
#include "platform/foundation/Strings.h"

namespace vd {

namespace ui = platform::ui;

RecordingCameraHost::RecordingCameraHost(const platform::DeviceProfile& profile) {
    // The order matters: the table is built from the catalogue, and the probes need both.
    const auto catalogue = platform::av::loadCameraCatalogue(profile.cameraCatalogue);
    table_ = getDeviceModelTable(profile, catalogue);
    flags_ = runCameraCapabilityProbes(catalogue, table_);
    window_ = std::make_unique<ui::Window>(ui::Size(profile.screenWidth, profile.screenHeight));
    root_ = std::make_shared<ui::ViewController>();
    containerView_ = std::make_shared<ui::View>(ui::Rect(0, 0, profile.screenWidth, profile.screenHeight));
    containerView_->setBackgroundColor(ui::Color::black());
    root_->setView(containerView_);
    containerView2_ =
        std::make_shared<ui::ScrollView>(ui::Rect(0, 0, profile.screenWidth, profile.screenHeight));
    containerView2_->setContentSize(ui::Size(profile.screenWidth, profile.screenHeight));
    containerView_->addSubview(containerView2_);
    window_->setRootViewController(root_);
    // The volume buttons move the simulated output volume by 1/16, within 0..1.
    window_->onVolumeButton = [this](int direction) {
        // From 0.5, one press up gives 0.5625 and eight give 1.0; a ninth is clamped and stays at
        // 1.0.
        float v = volume.load() + float(direction) / 16.0f;
        volume.store(std::clamp(v, 0.0f, 1.0f));
    };
    mic.hasBack = mic.hasBottom = true;
    // Only the phone idiom gets a front microphone, so configForAudioCapture(0) fails on other
    // devices unless a test sets hasFront.
    mic.hasFront = profile.idiom == platform::Idiom::Phone;
    mic.currentDataSource = "Back";
    mic.polarPattern = "Cardioid";
}

RecordingCameraHost::~RecordingCameraHost() {
    // Done while all members still exist: the log and its mutex are declared after window_ and so
    // are destroyed before it, and a dismissal that calls back into the host would otherwise find
    // them gone.
    window_->dismissAllPresented();
}

void RecordingCameraHost::configSwipeGestureRecognizers(ViewIndex viewIndex) {
    add(platform::str::format("configSwipeGestureRecognizers %d", code(viewIndex)));
}


void RecordingCameraHost::configMultiViewControllerView(std::int32_t mode) {
    add(platform::str::format("configMultiViewControllerView %d", mode));
}

void RecordingCameraHost::requestAccessForMicrophone(std::function<void(bool)> answer) {
    add("requestAccessForMicrophone");
    // Kept without being called; the test plays the user by calling it. A second request replaces
    // the first one's answer.
    pendingMicrophoneAnswer = std::move(answer);
}

bool RecordingCameraHost::configForAudioCapture(std::int32_t mode) {
    add(platform::str::format("configForAudioCapture %d", mode));
    // Mode 3 asks for the headset and has to be handled before the range check, which would refuse
    // it. It leaves currentDataSource alone.
    if (mode == 3) return headset;
    const char* names[] = {"Front", "Back", "Bottom"};
    if (mode < 0 || mode > 2) return false;
    const bool has = mode == 0 ? mic.hasFront : mode == 1 ? mic.hasBack : mic.hasBottom;
    // The source changes only if the device has it: mode 1 with hasBack selects "Back" and returns
    // true, while mode 0 without a front microphone returns false and keeps the old source.
    if (has) mic.currentDataSource = names[mode];
    return has;
}

void RecordingCameraHost::activateAudioSession(std::int32_t categoryMode) {
    add(platform::str::format("activateAudioSession %d", categoryMode));
}

void RecordingCameraHost::setupCamera(SetupCameraCaller callerCode, const CaptureChoices& choices) {
    lastChoices = choices;
    add(platform::str::format("setupCamera %d", code(callerCode)));
}

std::pair<std::int32_t, std::int32_t> RecordingCameraHost::setVizodCaptureRunLimitv2(std::int32_t mode) {
    add(platform::str::format("setVizodCaptureRunLimitv2 %d", mode));
    // The same pair for every mode; the mode shows up only in the log.
    return {30, 35};
}

bool RecordingCameraHost::setTorchModeOnWithLevel(float level) {
    // Without a torch the call is refused before anything is logged, and torchLevel keeps its
    // value.
    if (!torch) return false;
    torchLevel = level;
    // Two decimals, so a level of 0.5 must be looked up as "torch 0.50".
    add(platform::str::format("torch %0.2f", double(level)));
    return true;
}

bool RecordingCameraHost::setTorchModeOff() {
    if (!torch) return false;
    torchLevel = 0;
    add("torch off");
    return true;
}

void RecordingCameraHost::add(std::string line) {
    std::lock_guard lock(mu_);
    calls_.push_back(std::move(line));
}

std::vector<std::string> RecordingCameraHost::calls() const {
    std::lock_guard lock(mu_);
    return calls_;
}

bool RecordingCameraHost::contains(const std::string& line) const {
    // Takes no lock itself: count() locks mu_, and a std::mutex must not be locked twice by one
    // thread.
    return count(line) > 0;
}

int RecordingCameraHost::count(const std::string& line) const {
    std::lock_guard lock(mu_);
    return int(std::count(calls_.begin(), calls_.end(), line));
}

void RecordingCameraHost::clear() {
    std::lock_guard lock(mu_);
    calls_.clear();
}

}  // namespace vd
