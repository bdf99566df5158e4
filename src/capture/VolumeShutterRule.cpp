/*
 * Turns volume changes between frames into shutter presses. Each frame's volume is compared with
 * the baseline and then becomes the next baseline, so one change counts as one press. In
 * single-tap mode a press starts a run; otherwise presses begin and end a hold, whose flag lasts
 * from frame to frame under the mutex.
 */
#include "capture/VolumeShutterRule.h"

namespace vd {

void VolumeShutterRule::resetBaseline(float volume, bool endHold) {
    std::lock_guard lock(mu_);
    baselineSet_ = true;
    audioSessionOutputVolume_ = volume;
    audioSessionOutputVolume_1_ = volume;
    if (endHold) remoteCameraShutterLongPressIsActive_ = false;
}

VolumeFrameOutcome VolumeShutterRule::onFrame(const VolumeFrameInput& in) {
    std::lock_guard lock(mu_);
    VolumeFrameOutcome out;
    const float v = in.outputVolume;
    // Before a baseline exists the volume is compared with itself, so the first frame can't be a
    // press.
    const float b = baselineSet_ ? audioSessionOutputVolume_1_ : v;
    audioSessionOutputVolume_ = v;
    // Presses during a warm-up are absorbed: the baseline follows below.
    if (!in.primeThePump && (v < b || v > b)) {
        if (in.singleTapShutterEn) {
            // A press while the run already has photos is ignored.
            if (in.captureCntr == 0) out.press = VolumeFrameOutcome::Press::StartRun;
        } else if (in.captureCntr == 0) {
            remoteCameraShutterLongPressIsActive_ = true;
            out.press = VolumeFrameOutcome::Press::BeginHold;
        } else if (remoteCameraShutterLongPressIsActive_) {
            remoteCameraShutterLongPressIsActive_ = false;
            out.press = VolumeFrameOutcome::Press::EndHold;
        }
    }
    // Runs in the frame that begins the hold too, so the countdown advances at once; a hold just
    // ended above is skipped.
    if (remoteCameraShutterLongPressIsActive_) {
        // At 300 held photos the hold ends without a press.
        if (in.longPressCaptureCntr >= kHoldLimit) {
            remoteCameraShutterLongPressIsActive_ = false;
            out.press = VolumeFrameOutcome::Press::EndHold;
        } else {
            out.advanceCountdown = true;
        }
    }
    baselineSet_ = true;
    audioSessionOutputVolume_1_ = v;
    return out;
}

bool VolumeShutterRule::remoteCameraShutterLongPressIsActive() const {
    std::lock_guard lock(mu_);
    return remoteCameraShutterLongPressIsActive_;
}

float VolumeShutterRule::audioSessionOutputVolume() const {
    std::lock_guard lock(mu_);
    return audioSessionOutputVolume_;
}

float VolumeShutterRule::audioSessionOutputVolume_1() const {
    std::lock_guard lock(mu_);
    return audioSessionOutputVolume_1_;
}

}  // namespace vd
