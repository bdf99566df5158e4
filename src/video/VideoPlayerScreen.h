// The player of a made story: the video over the home scroll view in an
// aspect-fit view inset 5 points, a progress bar near the bottom and a
// four-item segment (home, share, A/V statistics, play). It opens paused on
// the first frame; play starts from the beginning; home closes it and
// returns to the home screen.
//
// Main thread only. Frames are shown at each display-link tick; the bar
// follows a periodic observer every 2000/60000 s on the main loop.
#pragma once

#include <filesystem>
#include <memory>

#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/DisplayLink.h"
#include "platform/media/MoviePlayer.h"
#include "platform/ui/Controls.h"
#include "video/VideoMakerStats.h"
#include "video/VideoMakerViews.h"

namespace vd {

class VideoPlayerHost {
  public:
    virtual ~VideoPlayerHost() = default;
    virtual platform::ui::ViewPtr containerView2() = 0;  // the home scroll view
    virtual VideoMakerLayout videoMakerLayout() = 0;
    // The share sheet with this file alone.
    virtual void shareVideoFile(const std::filesystem::path& file) = 0;
    // Back to the home screen (cleanupVizodVideoMaker: 1).
    virtual void returnHomeFromVideoMaker() = 0;
    // audioSessionCategoryMode (2: Playback, re-applied on the next foreground start).
    virtual void setAudioSessionCategoryMode(int mode) = 0;
    // Where the sound goes (null: the system's output).
    virtual std::unique_ptr<platform::media::AudioSink> makeAudioSink() { return nullptr; }
    virtual double screenScale() const { return 1.0; }
};

// The segment's item width: base = the shorter side in landscape, else the
// width, less 60; a quarter of it, at most 90.
double videoPlayerSegmentItemWidth(double inWidth, double inHeight, int deviceOrientation);

class VideoPlayerScreen {
  public:
    VideoPlayerScreen(VideoPlayerHost& host, VideoMakerStats& stats) : host_(host), stats_(stats) {}
    ~VideoPlayerScreen();
    VideoPlayerScreen(const VideoPlayerScreen&) = delete;
    VideoPlayerScreen& operator=(const VideoPlayerScreen&) = delete;

    void playVideo(const std::filesystem::path& file);
    void configVideoPlayerSegment();
    void videoPlayerSegmentAction(int index);
    void videoPlayerReplayButtonAction();
    void videoPlayerDismissButtonAction();
    void updateVideoPlayerProgressBar();
    // The video maker's clean-up (a size transition, leaving it): the player
    // stops, its sound closes and the flag clears; nothing else is done.
    void close();

    bool videoPlayerIsActive() const { return videoPlayerIsActive_; }
    const std::filesystem::path& videoURL() const { return videoURL_; }
    platform::media::MoviePlayer* player() const { return player_.get(); }
    const std::shared_ptr<platform::ui::ImageView>& playerLayer() const { return playerLayer_; }
    const std::shared_ptr<platform::ui::ProgressView>& videoPlayerPV() const { return videoPlayerPV_; }
    const std::shared_ptr<platform::ui::SegmentedControl>& videoPlayerSegment() const { return videoPlayerSegment_; }
    // The display link's step (also for tests that drive frames by hand).
    void showDueFrame();

  private:
    void teardown();

    VideoPlayerHost& host_;
    VideoMakerStats& stats_;
    std::filesystem::path videoURL_;
    bool videoPlayerIsActive_ = false;
    bool sessionTaken_ = false;
    std::unique_ptr<platform::media::MoviePlayer> player_;
    std::shared_ptr<platform::ui::ImageView> playerLayer_;
    std::shared_ptr<platform::ui::ProgressView> videoPlayerPV_;
    std::shared_ptr<platform::ui::SegmentedControl> videoPlayerSegment_;
    std::unique_ptr<platform::dispatch::Timer> observer_;
    std::unique_ptr<platform::dispatch::DisplayLink> displayLink_;
};

}  // namespace vd
