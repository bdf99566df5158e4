// The volume-button shutter's rule, one step per camera frame: a change of the
// output volume between two frames is a press. The capture run applies it in
// its frame steps (on the frame queue); the camera set-up and the return to
// the foreground reset the baseline from the main thread, so the state sits
// behind a mutex.
#pragma once

#include <cstdint>
#include <mutex>

namespace vd {

struct VolumeFrameInput {
    float outputVolume = 0;
    bool primeThePump = false;
    bool singleTapShutterEn = true;
    std::int32_t captureCntr = 0;
    std::int32_t longPressCaptureCntr = 0;
};

struct VolumeFrameOutcome {
    // EndHold: a second press, or the hold has captured its limit of photos;
    // either way the hold counts as released and the run is written.
    enum class Press { None, StartRun, BeginHold, EndHold };
    Press press = Press::None;
    bool advanceCountdown = false;  // one step of the countdown bar
};

class VolumeShutterRule {
  public:
    static constexpr std::int32_t kHoldLimit = 300;
    // The camera set-up and the return to the foreground: the baseline is `volume`;
    // with `endHold` no remote hold is in progress either.
    void resetBaseline(float volume, bool endHold = false);
    VolumeFrameOutcome onFrame(const VolumeFrameInput& in);
    bool remoteCameraShutterLongPressIsActive() const;
    float audioSessionOutputVolume() const;
    float audioSessionOutputVolume_1() const;

  private:
    mutable std::mutex mu_;
    bool baselineSet_ = false;  // until then the first frame's volume is the baseline
    float audioSessionOutputVolume_ = 0;
    float audioSessionOutputVolume_1_ = 0;
    bool remoteCameraShutterLongPressIsActive_ = false;
};

}  // namespace vd
