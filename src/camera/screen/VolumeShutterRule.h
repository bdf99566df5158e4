// The volume-button shutter's rule, one step per camera frame: a change of the
// output volume between two frames is a press. Runs on the frame queue; the
// baseline may be reset from the main thread, so the state sits behind a mutex.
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
    enum class Press { None, StartRun, BeginHold, EndHold };
    Press press = Press::None;
    bool stopAndLeave = false;      // 300 photos in a remote hold
    bool advanceCountdown = false;  // one step of the countdown bar
};

class VolumeShutterRule {
  public:
    static constexpr std::int32_t kHoldLimit = 300;
    // configRemoteCameraShutter and the return to the foreground: both volumes are `volume`.
    void resetBaseline(float volume);
    VolumeFrameOutcome onFrame(const VolumeFrameInput& in);
    bool remoteCameraShutterLongPressIsActive() const;
    void clearRemoteHold();
    float audioSessionOutputVolume() const;
    float audioSessionOutputVolume_1() const;

  private:
    mutable std::mutex mu_;
    float audioSessionOutputVolume_ = 0;
    float audioSessionOutputVolume_1_ = 0;
    bool remoteCameraShutterLongPressIsActive_ = false;
};

}  // namespace vd
