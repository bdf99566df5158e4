// The video maker in the controller: the video job, its views and the way
// back home. It answers the shell's VideoMakerServices, and the capture run's
// on-the-fly video (CaptureRunServices) at the end of a run.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/Services.h"
#include "capture/CaptureRunner.h"
#include "video/VideoMakerViews.h"
#include "video/VideoStoryJob.h"
#include "video/VideoStoryMaker.h"

namespace vd {

class ContainerVC;

// The output settings of a user story (the output-settings dialog's choices).
struct VideoStorySettings {
    bool inputDisplayP3 = true;  // vsmColorSpaceSegMode 1
    bool hevc = true;            // vsmVideoFormatSegMode 1
    int resolutionMode = 0;      // videoAdMakerOutputResolutionSegMode
    bool primariesP3 = false;    // videoMakerVideoPrimariesSegMode 1
    std::vector<std::filesystem::path> slideshow;  // the marked photos, when the slideshow is on
};

class ContainerVideoMaker : public VideoMakerServices,
                            public CaptureRunServices,
                            public VideoMakerViewsHost,
                            public VideoStoryMakerHost {
  public:
    ContainerVideoMaker(ContainerVC& vc, std::weak_ptr<void> alive);
    ~ContainerVideoMaker() override;

    // The user story's entry (main thread): the photos of the scenes in
    // `scenes`, in order. False, with a dialog, when no job starts.
    bool craftVideoStory(const std::vector<std::filesystem::path>& photos,
                         const std::vector<std::filesystem::path>& scenes, const std::string& nameOfVideo,
                         const VideoStorySettings& settings);
    // "DuVo_%d" with the next free number of "bvmNameCntr"; stored at once with `store`.
    std::string generateNameForVideo(bool store, const std::filesystem::path& dir);

    VideoJobRunner& runner() { return runner_; }
    VideoMakerViews& views() { return views_; }
    // The story maker's front-end (input filters, by date, picker, output settings).
    VideoStoryMaker& story() { return story_; }

    // VideoMakerServices
    bool videoMakerIsActive() const override { return runner_.isActive(); }
    void setVideoMakerExitEarly() override { runner_.requestStop(); }
    void cleanupVizodVideoMaker(std::int32_t mode) override;
    void removeVideoMakerBackingView() override {}
    void vizodVideoMakerButtonAction() override;
    // The thumbnail map is not built yet.
    void presentThumbnailMakerAC(int row) override;
    const VideoMakerPickerViews* videoMakerPicker() const override;

    // CaptureRunServices (on the capture queue)
    bool craftVideoStory(const OnTheFlyVideoInput& input) override;

    // VideoMakerViewsHost
    platform::ui::ViewPtr containerView2() override;
    VideoMakerLayout videoMakerLayout() override;
    platform::ui::ViewController& presenter() override;
    void videoMakerExitEarly() override { runner_.requestStop(); }
    void playVideo(const std::filesystem::path& file) override;
    void returnHomeFromVideoMaker() override { cleanupVizodVideoMaker(1); }

    // VideoStoryMakerHost
    std::shared_ptr<platform::ui::ScrollView> homeScrollView() override;
    platform::ui::ViewPtr rootView() override;
    StoryMakerLayout storyLayout() override;
    platform::ui::ViewController& storyPresenter() override { return presenter(); }
    StoryMakerPaths storyPaths() override;
    Settings storySettings() override;
    bool supportsHwHevcEncoding() override;
    void removeMainToolbar() override;
    void configMainToolbar() override;
    void removeHomeImageButtons() override;
    void storyPickerShown() override;
    void storyPickerGone() override;
    void rebuildHomeAfterVideoMaker() override { cleanupVizodVideoMaker(1); }
    bool makeStoryVideo(const StoryVideo& video) override;
    std::string storyVideoName(bool store) override { return generateNameForVideo(store, moviesDir()); }
    void airDropByDate(const std::vector<std::filesystem::path>& firstPhotos,
                       const std::vector<std::filesystem::path>& dayAudio) override;
    void deleteByDate(const std::vector<std::string>& firstPhotos, const std::string& topString,
                      int audioListIndex) override;
    void shareStoryPicks(const std::vector<std::filesystem::path>& picks) override;
    // A home row's share opens the picker on its set's photos; the share item hands the picks here.
    void setSharePicksHandler(std::function<void(const std::vector<std::filesystem::path>&)> h) {
        sharePicks_ = std::move(h);
    }
    // mode 3's day: audioDataByDateArrayNum.
    int audioDataByDateArrayNum() const { return audioDataByDateArrayNum_; }

  private:
    std::filesystem::path moviesDir() const;
    std::filesystem::path onTheFlyDir() const;
    std::optional<std::int8_t> contentIdentifier() const;

    ContainerVC& vc_;
    std::weak_ptr<void> alive_;
    VideoJobRunner runner_;
    VideoMakerViews views_;
    VideoStoryMaker story_;
    mutable VideoMakerPickerViews pickerViews_;
    std::function<void(const std::vector<std::filesystem::path>&)> sharePicks_;
    int audioDataByDateArrayNum_ = 0;
};

}  // namespace vd
