// The player's transport bar: go to the beginning, step back, play/pause,
// step forward, go to the end. A tap becomes a PlaybackCommand for the
// delegate; the bar itself keeps only the play/pause state.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/ui/Controls.h"
#include "player/PlayerTypes.h"

namespace vd {

class PbCtlrView : public platform::ui::View {
  public:
    explicit PbCtlrView(platform::ui::Rect frame);

    std::weak_ptr<PbCtlrViewPlaybackDelegate> delegate;
    float shiftAdjust = 69.4f;
    bool iPhone6P = false;
    // YES: playing (the pause button is installed, a tap pauses).
    bool iconIsAtPause = false;

    // Builds and installs the buttons against the bar's bounds; once per bar.
    void configTheCtlr(double inWidth, double horizScaleFactor);
    void configPlayResume(std::int32_t mode, bool dontToggle, bool dirCtlEn, bool setPlayPauseToPause);
    void triggerPlaybackAction(std::int32_t command);

    void playButtonAction();
    void pauseButtonAction();
    void fwdOneButtonAction();
    void backOneButtonAction();
    void goToEndButtonAction();
    void goToBeginningButtonAction();

    const std::shared_ptr<platform::ui::Button>& playButton() const { return playButton_; }
    const std::shared_ptr<platform::ui::Button>& pauseButton() const { return pauseButton_; }

  private:
    std::shared_ptr<platform::ui::Button> makeButton(const char* symbol, double k, double width,
                                                     void (PbCtlrView::*action)(), const char* name);
    std::shared_ptr<platform::ui::Button> playButton_, pauseButton_;
};

}  // namespace vd
