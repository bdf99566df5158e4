// What a running video job shows: the two progress boxes over the home
// scroll view, and for a user story the preview of the frame being written
// and its "EE" button; and how the job's end is shown: the boxes go, a story
// plays its video or says why none was made and returns home.
//
// Main thread only. It is the job's observer: the job posts to it.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Controls.h"
#include "platform/ui/ViewController.h"
#include "video/VideoStoryJob.h"

namespace vd {

struct VideoMakerLayout {
    double inWidth = 390;
    double inHeight = 844;
    bool iPad = false;
    bool iPhone = true;
    bool iPhone6P = false;
    int deviceOrientation = 1;  // 1, 2 portrait; 3, 4 landscape
};

class VideoMakerViewsHost {
  public:
    virtual ~VideoMakerViewsHost() = default;
    virtual platform::ui::ViewPtr containerView2() = 0;  // the home scroll view
    virtual VideoMakerLayout videoMakerLayout() = 0;
    virtual platform::ui::ViewController& presenter() = 0;
    // "EE": the running job stops at its next frame.
    virtual void videoMakerExitEarly() = 0;
    // A finished story's A/V timing records and concerns, just before its video plays.
    virtual void storyTimingRecords(const std::vector<std::string>& /*records*/,
                                    const std::vector<std::string>& /*concerns*/) {}
    // A finished story's video (the player).
    virtual void playVideo(const std::filesystem::path& file) = 0;
    // Back to the home screen (cleanupVizodVideoMaker: 1).
    virtual void returnHomeFromVideoMaker() = 0;
    // An on-the-fly video ended (made or not); the camera goes on.
    virtual void onTheFlyVideoEnded(const VideoJobResult& /*result*/) {}
};

class VideoMakerViews : public VideoJobObserver {
  public:
    explicit VideoMakerViews(VideoMakerViewsHost& host) : host_(host) {}

    // The two boxes: mode 3 for an on-the-fly video, 2 for a story.
    void configVideoMakerProgressView(int mode);
    void configVizodVideoMakerIV();
    void configVideoMakerKillButton();
    void videoMakerKillButtonAction();
    void updateVideoMakerTitle(const std::string& title);
    void updateVideoMakerPreview(const platform::pixels::BgrxImage& frame);
    void updateVideoMakerFrameProgress(int i, int frames, int scene, VideoStoryKind kind, int listPhotos);
    // Removes the boxes (and the "EE" button).
    void removeVideoMakerProgressViews();
    // Removes the preview too.
    void removeVizodVideoMakerIV();
    // "\nVideo NOT Made !" with the video's name and the reason, "Dismiss".
    void presentVideoNotMadeAC(const std::string& title, const std::string& reason);

    void setLossless(bool on) { lossless_ = on; }

    // VideoJobObserver
    void videoJobStarted(VideoStoryKind kind) override;
    void videoJobTitle(const std::string& title) override { updateVideoMakerTitle(title); }
    void videoJobPreview(std::shared_ptr<const platform::pixels::BgrxImage> frame) override {
        if (frame) updateVideoMakerPreview(*frame);
    }
    void videoJobFrameProgress(int i, int frames, int scene, VideoStoryKind kind, int listPhotos) override {
        updateVideoMakerFrameProgress(i, frames, scene, kind, listPhotos);
    }
    void videoJobEnded(const VideoJobResult& result) override;

    // Views, for the shell and tests.
    const platform::ui::ViewPtr& videoMakerView() const { return videoMakerView_; }
    const platform::ui::ViewPtr& videoMakerView2() const { return videoMakerView2_; }
    const std::shared_ptr<platform::ui::Label>& videoMakerProgressLabel() const { return videoMakerProgressLabel_; }
    const std::shared_ptr<platform::ui::Label>& videoMakerProgressLabel2() const { return videoMakerProgressLabel2_; }
    const std::shared_ptr<platform::ui::ProgressView>& videoMakerPV() const { return videoMakerPV_; }
    const std::shared_ptr<platform::ui::ImageView>& vizodVideoMakerIV() const { return vizodVideoMakerIV_; }
    const std::shared_ptr<platform::ui::Button>& videoMakerKillButton() const { return videoMakerKillButton_; }
    const std::shared_ptr<platform::ui::AlertController>& videoNotMadeAC() const { return videoNotMadeAC_; }
    double createMovieProgress() const { return createMovieProgress_; }

  private:
    VideoMakerViewsHost& host_;
    platform::ui::ViewPtr videoMakerView_, videoMakerView2_;
    std::shared_ptr<platform::ui::Label> videoMakerProgressLabel_, videoMakerProgressLabel2_;
    std::shared_ptr<platform::ui::ProgressView> videoMakerPV_;
    std::shared_ptr<platform::ui::ImageView> vizodVideoMakerIV_;
    std::shared_ptr<platform::ui::Button> videoMakerKillButton_;
    std::shared_ptr<platform::ui::AlertController> videoNotMadeAC_;
    double createMovieProgress_ = 0;
    bool lossless_ = false;
};

}  // namespace vd
