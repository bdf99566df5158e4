/*
 * Turns taps on five transport buttons into playback commands for a weakly held delegate, and
 * swaps the middle button to match the play state. Each tap handler sends its command first and
 * then calls configPlayResume, so the delegate runs while iconIsAtPause still holds the state from
 * before the tap.
 */
#include "player/PbCtlrView.h"

#include "common/Palette.h"
#include "player/PlayerLogic.h"

namespace vd {
namespace ui = platform::ui;
using namespace vd::player;

PbCtlrView::PbCtlrView(ui::Rect frame) : View(frame) {
    setBackgroundColor(CustomColors::customColorDarkModeLighter());
}

// Places the button k steps of shiftAdjust from the bar's centre: with 69.4 and k = -2 it sits
// 138.8 to the left. Bounds, shiftAdjust and iPhone6P are read here once, so they must be set
// before configTheCtlr runs.
std::shared_ptr<ui::Button> PbCtlrView::makeButton(const char* symbol, double k, double width,
                                                   void (PbCtlrView::*action)(), const char* name) {
    auto b = ui::make<ui::Button>(ui::Rect(0, 0, width, 40), ui::ButtonType::System);
    b->setCenter(ui::Point(bounds().width() / 2 + k * shiftAdjust, bounds().height() / 2));
    b->setImage(ui::Image::systemImage(symbol, 22), ui::StateNormal);
    b->setTintColor(CustomColors::customColorText());
    b->setBackgroundColor(CustomColors::customColorDarkModeLighter());
    b->setBorderColor(CustomColors::customColorBorders());
    b->setBorderWidth(iPhone6P ? 0.67 : 1.0);
    b->setCornerRadius(iPhone6P ? 3.33 : 5.0);
    b->setMasksToBounds(true);
    b->setAccessibilityIdentifier(name);
    b->addTarget(
        this, name, [this, action](ui::Control&) { (this->*action)(); }, ui::TouchUpInside);
    return b;
}

void PbCtlrView::configTheCtlr(double inWidth, double horizScaleFactor) {
    iconIsAtPause = true;
    const double w = transportButtonWidth(inWidth, horizScaleFactor);
    addSubview(
        makeButton("backward.end.fill", -2, w, &PbCtlrView::goToBeginningButtonAction, "goToBeginning"));
    addSubview(makeButton("backward.fill", -1, w, &PbCtlrView::backOneButtonAction, "backOne"));
    // Both middle buttons share one position and symbol, and only the pause button is installed,
    // matching iconIsAtPause. The members keep the removed one alive for the next swap.
    pauseButton_ = makeButton("playpause.fill", 0, w, &PbCtlrView::pauseButtonAction, "pause");
    playButton_ = makeButton("playpause.fill", 0, w, &PbCtlrView::playButtonAction, "play");
    addSubview(pauseButton_);
    addSubview(makeButton("forward.fill", 1, w, &PbCtlrView::fwdOneButtonAction, "fwdOne"));
    addSubview(makeButton("forward.end.fill", 2, w, &PbCtlrView::goToEndButtonAction, "goToEnd"));
}

void PbCtlrView::configPlayResume(std::int32_t, bool, bool, bool setPlayPauseToPause) {
    // Before configTheCtlr there are no buttons to swap, and iconIsAtPause stays as it was.
    if (!playButton_ || !pauseButton_) return;
    playButton_->removeFromSuperview();
    pauseButton_->removeFromSuperview();
    if (setPlayPauseToPause) {
        addSubview(pauseButton_);
        iconIsAtPause = true;
    } else {
        addSubview(playButton_);
        iconIsAtPause = false;
    }
}

// With the delegate gone the command is dropped, yet the calling handler still swaps the button.
void PbCtlrView::triggerPlaybackAction(std::int32_t command) {
    if (auto d = delegate.lock()) d->toDisplayViewFromPbCtlrView(*this, command);
}

void PbCtlrView::playButtonAction() {
    triggerPlaybackAction(kPlayPause);
    configPlayResume(0, false, true, true);
}
// Sends the same command as playButtonAction; only the button left installed differs.
void PbCtlrView::pauseButtonAction() {
    triggerPlaybackAction(kPlayPause);
    configPlayResume(0, false, true, false);
}
// Stepping or jumping leaves the play button installed, even if playback was running.
void PbCtlrView::fwdOneButtonAction() {
    triggerPlaybackAction(kStepForward);
    configPlayResume(0, false, true, false);
}
void PbCtlrView::backOneButtonAction() {
    triggerPlaybackAction(kStepBack);
    configPlayResume(0, false, true, false);
}
void PbCtlrView::goToEndButtonAction() {
    triggerPlaybackAction(kGoToEnd);
    configPlayResume(0, false, true, false);
}
void PbCtlrView::goToBeginningButtonAction() {
    triggerPlaybackAction(kGoToBeginning);
    configPlayResume(0, false, true, false);
}

}  // namespace vd
