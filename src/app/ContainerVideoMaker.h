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
#include "platform/dispatch/Context.h"
#include "video/VideoMakerStats.h"
#include "video/ThumbnailMap.h"
#include "video/VideoMakerViews.h"
#include "video/VideoPlayerScreen.h"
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
    bool capturedAudio = false;  // videoMakerCapturedAudioEn ("Add Captured Audio")
    bool addCaptions = false;    // addCaptionsEn ("Add Captions"): the newest script of Misc/Captions
    bool lossless = false;       // vsmPhotoFormatSegMode 1: ".rgb2" photos
    std::vector<std::filesystem::path> slideshow;  // the marked photos, when the slideshow is on
};

class ContainerVideoMaker : public VideoMakerServices,
                            public CaptureRunServices,
                            public VideoMakerViewsHost,
                            public VideoPlayerHost,
                            public VideoStoryMakerHost,
                            public ThumbnailMapHost {
  public:
    ContainerVideoMaker(ContainerVC& vc, const platform::dispatch::Context& context);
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
    VideoPlayerScreen& playerScreen() { return playerScreen_; }
    VideoMakerStats& stats() { return stats_; }
    // The story maker's front-end (input filters, by date, picker, output settings).
    VideoStoryMaker& story() { return story_; }

    // VideoMakerServices
    bool videoMakerIsActive() const override { return runner_.isActive(); }
    bool videoPlayerIsActive() const override { return playerScreen_.videoPlayerIsActive(); }
    void setVideoMakerExitEarly() override { runner_.requestStop(); }
    // Quitting: a job ends at its next frame and leaves no video.
    void cancelVideoMaker() { runner_.requestCancel(); }
    void cleanupVizodVideoMaker(std::int32_t mode) override;
    void removeVideoMakerBackingView() override {}
    void vizodVideoMakerButtonAction() override;
    // The thumbnail map (ContainerThumbnailMap.cpp).
    void presentThumbnailMakerAC(int row) override;
    ThumbnailMapMaker& thumbnailMap();
    const VideoMakerPickerViews* videoMakerPicker() const override;

    // CaptureRunServices (on the capture queue)
    bool craftVideoStory(const OnTheFlyVideoInput& input) override;
    // The lossless store of 10-bit 4K runs (ContainerLossless.cpp).
    bool rgbInZltxSetNumberInUse(const std::filesystem::path& dir, std::int32_t n) override;
    LosslessPhotoStored packageRgbInZltx(const LosslessRunPhoto& photo) override;

    // VideoMakerViewsHost
    platform::ui::ViewPtr containerView2() override;
    VideoMakerLayout videoMakerLayout() override;
    platform::ui::ViewController& presenter() override;
    void videoMakerExitEarly() override { runner_.requestStop(); }
    void storyTimingRecords(const std::vector<std::string>& records, const std::vector<std::string>& concerns) override {
        stats_.setLists(records, concerns);
    }
    void playVideo(const std::filesystem::path& file) override;
    void returnHomeFromVideoMaker() override { cleanupVizodVideoMaker(1); }

    // VideoPlayerHost
    void shareVideoFile(const std::filesystem::path& file) override;
    void setAudioSessionCategoryMode(int mode) override;
    std::unique_ptr<platform::media::AudioSink> makeAudioSink() override;
    double screenScale() const override;
    // Tests: where the player's sound goes (the system's output when unset).
    std::function<std::unique_ptr<platform::media::AudioSink>()> audioSinkFactory;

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
    void guidedTour(const std::vector<std::filesystem::path>& firstPhotos) override;
    void airDropByDate(const std::vector<std::filesystem::path>& firstPhotos,
                       const std::vector<std::filesystem::path>& dayAudio) override;
    void deleteByDate(const std::vector<std::string>& firstPhotos, const std::string& topString,
                      int audioListIndex) override;
    void shareStoryPicks(const std::vector<std::filesystem::path>& picks) override;
    // The lossless decoder of the shell's ManagerServices.
    LosslessPhotoDecoder losslessDecoder() override;
    // A home row's share opens the picker on its set's photos; the share item hands the picks here.
    void setSharePicksHandler(std::function<void(const std::vector<std::filesystem::path>&)> h) {
        sharePicks_ = std::move(h);
    }
    // mode 3's day: audioDataByDateArrayNum.
    int audioDataByDateArrayNum() const { return audioDataByDateArrayNum_; }

    // ThumbnailMapHost
    ThumbnailMapLayout thumbnailMapLayout() override;
    std::filesystem::path setDirectoryOfRow(int row) override;
    void deselectRowSegment(int row) override;
    std::filesystem::path thumbnailsDir() override;
    std::int32_t thumbnailsCntr() override;
    void storeThumbnailsCntr(std::int32_t n) override;
    void shareThumbnailMap(const std::filesystem::path& map) override;

  private:
    std::filesystem::path moviesDir() const;
    std::filesystem::path onTheFlyDir() const;
    std::filesystem::path audioDir() const;  // Documents/"Audio": the runs' ".zlta" files
    std::vector<std::string> loadCaptionsScript() const;
    std::optional<std::int8_t> contentIdentifier() const;

    ContainerVC& vc_;
    const platform::dispatch::Context& context_;
    bool alive() const { return !context_.ended(); }
    VideoJobRunner runner_;
    VideoMakerViews views_;
    std::unique_ptr<ThumbnailMapMaker> thumbnailMap_;
    VideoStoryMaker story_;
    mutable VideoMakerPickerViews pickerViews_;
    std::function<void(const std::vector<std::filesystem::path>&)> sharePicks_;
    int audioDataByDateArrayNum_ = 0;
    VideoMakerStats stats_{*this};
    VideoPlayerScreen playerScreen_{*this, stats_};
};

}  // namespace vd
