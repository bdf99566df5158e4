// Constant-rate playback of a set on the display link: one photo per tick
// of a link that fires every n-th refresh, stopping at the last photo, with
// the transport commands play/pause, step and go-to.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/dispatch/DisplayLink.h"
#include "platform/ui/Image.h"
#include "player/PlayerLogic.h"

namespace vd::player {

// What the engine needs of the player controller.
class PlaybackEngineHost {
  public:
    virtual ~PlaybackEngineHost() = default;
    // A start: the first view leaves and the playback display is built.
    virtual void playbackWillStart() = 0;
    // The number of entries of the set (recounted at a start without a trim).
    virtual std::int32_t entryCount() = 0;
    // The decoded entry (from 0); a null image when it cannot be decoded.
    virtual platform::ui::Image fetchImage(std::int32_t index) = 0;
    virtual void showPhoto(const platform::ui::Image& image, std::int32_t photoCntr, std::int32_t count,
                           std::int32_t fpsRate) = 0;
    // The transport bar to its paused state (the last photo was reached).
    virtual void setTransportPaused() = 0;
    // Reads the set's stored marks (the first start after loading).
    virtual void checkForMIP() = 0;
};

class PlaybackEngine {
  public:
    explicit PlaybackEngine(PlaybackEngineHost& host, double refreshRate = 60.0);
    ~PlaybackEngine();
    PlaybackEngine(const PlaybackEngine&) = delete;
    PlaybackEngine& operator=(const PlaybackEngine&) = delete;

    // A start at frame interval n (refreshes per photo).
    void startPlayback(std::int32_t n);
    // The display link's action, with the tick's time in seconds.
    void decoderLoopCT(double timestamp);
    // A transport command (PlaybackCommand).
    void triggerDisplayVCWithPlaybackNum(std::int32_t command);
    // Stops the link for good (swipe back, size change, Apply, Reset).
    void stop();
    // Back to the state of a new player view.
    void resetState();

    bool isRunning() const;  // a link exists, is valid and not paused
    bool isPaused() const;
    const platform::dispatch::DisplayLink* displayLink() const { return timer_.get(); }

    // Fields the controller reads and writes.
    std::int32_t photoCntr = 0;
    std::int32_t numOfPhotosToDisplayCT = 0;
    std::int32_t fpsRate = 0;
    std::int32_t ctAction = 0;
    std::int32_t playbackSpeedDivNum = 0;
    bool timerInvalidated = true;
    bool triggerMIPCheck = true;
    AppliedTrim applied;
    double loopCycleTimeAgg = 0;
    float loopCycleTimeAvg = 0;

    // Puts photo k (from 1) on screen at once and makes it the current photo
    // (the player's counter and picture agree); playback, if running, goes on from it.
    void showPhotoAt(std::int32_t k) {
        if (k < 1 || k > numOfPhotosToDisplayCT) return;
        photoCntr = k;
        showPhoto(k);
    }

  private:
    void showPhoto(std::int32_t k);

    PlaybackEngineHost& host_;
    double refreshRate_;
    std::unique_ptr<platform::dispatch::DisplayLink> timer_;
    std::optional<double> displayTimestamp_;
};

}  // namespace vd::player
