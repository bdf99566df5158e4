// The small integer codes passed between the set player's objects and the
// central controller, the sentinels of trim and mark numbers, and the
// one-method delegate interfaces that connect them.
#pragma once

#include <cstdint>

namespace vd {

class PbCtlrView;

// What the player reports to the central controller.
enum PlayerNavBackCode : std::int32_t {
    kNavBackLeave = 1,       // close the player, rebuild the home screen
    kNavBackSave = 2,        // write the applied trim and mark into the played set
    kNavBackClearMarks = 3,  // clear every mark of the played set
    kNavBackToCamera = 4,    // leave the player for the camera (no control sends it yet)
};

// Transport commands, from the bar through the player view to the controller.
enum PlaybackCommand : std::int32_t {
    kPlayPause = 1,
    kStepForward = 2,
    kStepBack = 3,
    kGoToEnd = 4,
    kGoToBeginning = 5,
};

// Commands of the trim and mark control.
enum TrimAndMIPCommand : std::int32_t {
    kTrimReset = 0,
    kTrimApply = 1,
    kTrimSave = 2,
};

// Photo numbers count from 1 in the player's file order.
inline constexpr std::int32_t kNotChosen = 998;  // a chosen value not chosen (or left unchanged)
inline constexpr std::int32_t kNone = 999;       // an applied value that does not exist
inline constexpr std::int32_t kClearAllMarksPhoto = 301;

class DisplayVCNavBackDelegate {
  public:
    virtual ~DisplayVCNavBackDelegate() = default;
    virtual void triggerContainerVCWithNavBack(std::int32_t code) = 0;
};

class DisplayViewPlaybackDelegate {
  public:
    virtual ~DisplayViewPlaybackDelegate() = default;
    virtual void triggerDisplayVCWithPlaybackNum(std::int32_t command) = 0;
};

class DisplayViewTrimAndMIPDelegate {
  public:
    virtual ~DisplayViewTrimAndMIPDelegate() = default;
    virtual void triggerDisplayVCWithApplyOrSaveTrimAndMIPChanges(std::int32_t command, std::int32_t begin,
                                                                  std::int32_t end, std::int32_t mip) = 0;
};

class PbCtlrViewPlaybackDelegate {
  public:
    virtual ~PbCtlrViewPlaybackDelegate() = default;
    virtual void toDisplayViewFromPbCtlrView(PbCtlrView& bar, std::int32_t command) = 0;
};

}  // namespace vd
