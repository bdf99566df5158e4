/*
 * Turns display-link ticks into photos: startPlayback arms a fresh link whose ticks run
 * decoderLoopCT, which advances photoCntr, fetches that photo through the host and hands it back
 * for display. Transport commands move the same counter, so a paused run goes on from the photo a
 * step left it at. timerInvalidated marks a finished or stopped run: while it is set, ticks are
 * ignored and the play command starts over from the first photo.
 */
#include "player/PlaybackEngine.h"

namespace vd::player {

PlaybackEngine::PlaybackEngine(PlaybackEngineHost& host, double refreshRate)
    : host_(host), refreshRate_(refreshRate > 0 ? refreshRate : 60.0) {}

PlaybackEngine::~PlaybackEngine() {
    // The link's callback captures this, so the link is invalidated before the members go away.
    stop();
}

void PlaybackEngine::startPlayback(std::int32_t n) {
    host_.playbackWillStart();
    playbackSpeedDivNum = n;
    if (!applied.usePostTrimNums) numOfPhotosToDisplayCT = host_.entryCount();
    fpsRate = nominalFpsForInterval(n);
    // Cleared before the new link starts, because decoderLoopCT drops its ticks while this is set.
    timerInvalidated = false;
    if (timer_) timer_->invalidate();
    timer_ = std::make_unique<platform::dispatch::DisplayLink>(
        [this](const platform::dispatch::DisplayLink::Tick& t) { decoderLoopCT(t.timestamp); }, refreshRate_);
    timer_->setFrameInterval(n);
    if (triggerMIPCheck) host_.checkForMIP();
    timer_->start();
}

void PlaybackEngine::decoderLoopCT(double timestamp) {
    if (timerInvalidated) return;
    ++photoCntr;
    const std::optional<double> previous = displayTimestamp_;
    displayTimestamp_ = timestamp;
    if (photoCntr == 1) {
        loopCycleTimeAgg = 0;
    } else if (photoCntr >= 2 && previous) {
        // Photo n closes n - 1 intervals. Ticks at 0, 0.0625 and 0.125 s add up to 125 ms by the
        // third photo, an average of 62.5 ms, shown as 16 fps.
        loopCycleTimeAgg += (timestamp - *previous) * 1000.0;
        loopCycleTimeAvg = static_cast<float>(loopCycleTimeAgg / (photoCntr - 1));
        fpsRate = measuredFps(loopCycleTimeAvg);
    }
    // At (or, with a list that shrank, past) the last photo the link stops,
    // so that it can never tick on forever.
    if (photoCntr >= numOfPhotosToDisplayCT) {
        host_.setTransportPaused();
        timerInvalidated = true;
        if (timer_) timer_->invalidate();
    }
    // The last photo is still shown after the link was stopped: of 5 photos, the fifth tick stops
    // the link and shows photo 5. A counter past the count, or an empty set, shows nothing.
    if (photoCntr <= numOfPhotosToDisplayCT) {
        platform::ui::Image img = host_.fetchImage(photoCntr - 1);
        host_.showPhoto(img, photoCntr, numOfPhotosToDisplayCT, fpsRate);
    }
}

void PlaybackEngine::showPhoto(std::int32_t k) {
    if (k < 1 || k > numOfPhotosToDisplayCT) return;
    platform::ui::Image img = host_.fetchImage(k - 1);
    host_.showPhoto(img, k, numOfPhotosToDisplayCT, fpsRate);
}

void PlaybackEngine::triggerDisplayVCWithPlaybackNum(std::int32_t command) {
    triggerMIPCheck = false;
    auto pause = [this] {
        if (timer_ && timer_->isValid()) timer_->setPaused(true);
    };
    switch (command) {
        case kPlayPause:
            if (timerInvalidated) {
                photoCntr = 0;
                startPlayback(playbackSpeedDivNum);
            } else if (timer_ && timer_->isPaused()) {
                if (photoCntr >= numOfPhotosToDisplayCT) photoCntr = applied.replayStart();
                timer_->setPaused(false);
            } else {
                pause();
            }
            break;
        case kStepForward:
            pause();
            // At the last photo the counter stays and the same photo is shown again.
            if (photoCntr < numOfPhotosToDisplayCT) ++photoCntr;
            showPhoto(photoCntr);
            break;
        case kStepBack:
            pause();
            if (photoCntr >= 2) --photoCntr;
            showPhoto(photoCntr);
            break;
        case kGoToEnd:
            pause();
            photoCntr = numOfPhotosToDisplayCT;
            showPhoto(photoCntr);
            break;
        case kGoToBeginning:
            pause();
            // An empty set gets 0, which showPhoto rejects.
            photoCntr = numOfPhotosToDisplayCT > 0 ? 1 : 0;
            showPhoto(photoCntr);
            break;
        default:
            break;
    }
}

void PlaybackEngine::stop() {
    timerInvalidated = true;
    if (timer_) timer_->invalidate();
}

void PlaybackEngine::resetState() {
    stop();
    photoCntr = 0;
    displayTimestamp_.reset();
}

bool PlaybackEngine::isRunning() const {
    return timer_ && timer_->isValid() && !timer_->isPaused();
}
bool PlaybackEngine::isPaused() const {
    return timer_ && timer_->isValid() && timer_->isPaused();
}

}  // namespace vd::player
