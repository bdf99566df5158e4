// The video story maker's front-end: the input filters with their live count
// of matching sets, the no-match dialog, the by-date dialog (also for AirDrop
// and delete by date), the set picker with its scene sequence and actions
// (also for sharing one set's photos), the make action and the output
// settings, whose "Make Video" hands the story to the video job.
//
// Main thread only, except the picker's images, which are decoded at button
// size on the high-priority global queue and shown in button order.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/SettingsCatalogue.h"
#include "platform/dispatch/Context.h"
#include "platform/ui/Controls.h"
#include "platform/ui/ViewController.h"
#include "video/StoryRules.h"

namespace vd {

struct StoryMakerLayout {
    float inWidth = 390, inHeight = 844;
    bool iPhone6P = false, iPhoneX = false, appleSiMacEn = false;
    int deviceOrientation = 1;  // 3, 4 landscape
    double dialogVertAdjust = 95;
    bool landscape() const { return deviceOrientation == 3 || deviceOrientation == 4; }
};

struct StoryMakerPaths {
    std::filesystem::path vududadoroDir, rgbDir, audioDir;
};

// What "Make Video" hands to the video job.
struct StoryVideo {
    std::vector<std::filesystem::path> photos, slideshow, scenes;
    std::string name;
    bool inputDisplayP3 = true;
    bool hevc = false;
    int resolutionMode = 0;
    bool primariesP3 = false;
    bool capturedAudio = false;  // "Add Captured Audio"
    bool addCaptions = false;    // "Add Captions"
    bool lossless = false;       // "UN-comp.": the photos are ".rgb2" files
};

class VideoStoryMakerHost {
  public:
    virtual ~VideoStoryMakerHost() = default;
    virtual std::shared_ptr<platform::ui::ScrollView> homeScrollView() = 0;  // containerView2
    virtual platform::ui::ViewPtr rootView() = 0;
    virtual StoryMakerLayout storyLayout() = 0;
    virtual platform::ui::ViewController& storyPresenter() = 0;
    virtual StoryMakerPaths storyPaths() = 0;
    virtual Settings storySettings() = 0;
    virtual bool supportsHwHevcEncoding() = 0;
    virtual void removeMainToolbar() = 0;
    virtual void configMainToolbar() = 0;
    virtual void removeHomeImageButtons() = 0;
    // The picker is on screen (its hover recogniser) or gone.
    virtual void storyPickerShown() {}
    virtual void storyPickerGone() {}
    // The rest of cleanupVizodVideoMaker: 1: the home screen rebuilt with its swipes.
    virtual void rebuildHomeAfterVideoMaker() = 0;
    // False when no job started (the host says why).
    virtual bool makeStoryVideo(const StoryVideo& video) = 0;
    virtual void airDropByDate(const std::vector<std::filesystem::path>& firstPhotos,
                               const std::vector<std::filesystem::path>& dayAudio) = 0;
    virtual void deleteByDate(const std::vector<std::string>& firstPhotos, const std::string& topString,
                              int audioListIndex) = 0;
    // The home screen's guided tour through the sets of these first photos.
    virtual void guidedTour(const std::vector<std::filesystem::path>& firstPhotos) = 0;
    // The next video name ("DuVo_%d"); its number stored at once with `store`.
    virtual std::string storyVideoName(bool store) = 0;
    // Share mode's share item with the picks in order.
    virtual void shareStoryPicks(const std::vector<std::filesystem::path>& picks) = 0;
    // The lossless photos' decoder (filter counts, picker images, the make
    // action's size); empty when there is none.
    virtual LosslessPhotoDecoder losslessDecoder() { return {}; }
};

class VideoStoryMaker {
  public:
    explicit VideoStoryMaker(VideoStoryMakerHost& host);
    ~VideoStoryMaker();
    VideoStoryMaker(const VideoStoryMaker&) = delete;
    VideoStoryMaker& operator=(const VideoStoryMaker&) = delete;

    // ---- entry and input filters
    void vizodVideoMakerButtonAction();
    void configVsmBackingView();
    void presentVideoStoryMakerConfigDialogAC();
    void configVideoMakerCustomInputFilterDialog();
    void customInputFilterDismissButtonAction();
    void customInputFilterProceedButtonAction();
    void prepForVsmAnalysis();
    void updateVideoMakerFilterStats();
    void executeVideoMakerInputFiltersProceedAction();
    void presentReasonForExitingTheVsmAC();

    // ---- by date (mode 0 video maker, 2 AirDrop, 3 delete)
    void generateVideoMakerFilterByDateArrays(const std::vector<std::filesystem::path>& firstPhotos,
                                              bool withAudio);
    void presentVideoMakerFilterByDateDialog(int mode, const std::vector<std::string>& setNames);

    // ---- set picker
    void setupVsmImagePicker();
    // Share mode: one set's photos.
    void openSharePicker(const std::vector<std::filesystem::path>& photos, bool photoShareUnderWay);
    void mblvButtonAction(int n);  // mblvButton_1_Action: .. mblvButton_60_Action:
    void updateMblvSequenceLabel();
    void presentMblvBurstlingLimitAC();
    void multiBurstlingVideoResetButtonAction();
    void vsmActionsViewSegmentAction(int index);
    void setSequenceForALLVideoScenes(int direction);
    // Runs the picker's image deliveries that arrived (main thread).
    void deliverPickerImages();

    // ---- make action and output settings
    void vsmMakeButtonAction();
    void presentVideoAdMakerMakeDialogAC(int captureWidth, bool p3En);
    void configVideoMakerCustomOutputSettingsDialog(int captureWidth, bool p3En);
    void executeVideoMakerOutputSettingsMakeVideoAction();
    std::string generateNameForVideo(bool store);

    // 1: every view and dialog of the front-end goes and the home screen is
    // rebuilt; 0: only the picker's buttons go.
    void cleanupVizodVideoMaker(int mode);
    // The views of cleanupVizodVideoMaker without the home rebuild.
    void removeViews(int mode);
    bool isOpen() const { return backingView_ != nullptr; }

    // ---- state (tests and the shell read it)
    story::InputFilters filters;
    bool setScrollViewEn = false;  // share mode
    bool airDropOfPhotosOrCompleteBurstlingIsActive = false;
    int numOfVideoStoryMakerFilterMatches = 0;
    std::vector<std::filesystem::path> sortedListOfURLsToFirstPhotos, sortedListOfURLsToFirstRgbPhotos;
    std::vector<std::filesystem::path> sortedListOfURLsToFirstPhotosv2, sortedListOfURLsToFirstRgbPhotosv2;
    std::vector<std::filesystem::path> sortedListOfURLsToPhotos;  // share mode
    std::vector<std::string> listOfFilesInRgbDirPlusSubs;
    story::DateGrouping byDate;
    std::vector<std::vector<std::filesystem::path>> filterByDateAudioData;
    bool airDropByDateEn = false, deleteByDateEn = false;
    std::vector<std::string> mblvArray;
    int mblvTapToSelectCntr = 0;
    int numOfPhotosOrSets = 0;
    bool vududadoroTvScrollingEn = false;
    story::PickerGeometry pickerGeometry;
    std::array<std::string, story::kPickerButtons + 1> mblvPathToSubDir{};
    std::vector<std::filesystem::path> vsmPtrsToAllPhotos, vsmPtrsToAllMipPhotos;
    story::OutputSettings output;
    bool videoMakerCapturedAudioEn = false, bvmSlideshowEn = false, addCaptionsEn = false;
    std::string nameOfVideo;
    std::int64_t bvmNameCntr = 0, videoMakerMakeVideoCntr = 0;
    int pickerImagesShown = 0;  // images given to their buttons so far

    // ---- views
    using Seg = std::shared_ptr<platform::ui::SegmentedControl>;
    using AlertPtr = std::shared_ptr<platform::ui::AlertController>;
    const platform::ui::ViewPtr& videoMakerBackingView() const { return backingView_; }
    const std::shared_ptr<platform::ui::Label>& vsmFilterMatchesLabel() const { return matchesLabel_; }
    const AlertPtr& vsmConfigDialogAC() const { return vsmConfigDialogAC_; }
    const AlertPtr& reasonForExitingTheVsmAC() const { return reasonAC_; }
    const AlertPtr& selectAllVideoScenesAC() const { return byDateAC_; }
    const AlertPtr& mblvBurstlingLimitAC() const { return limitAC_; }
    const AlertPtr& videoAdMakerMakeDialogAC() const { return makeDialogAC_; }
    const std::shared_ptr<platform::ui::ScrollView>& videoMakerCustomInputFilterScrollView() const {
        return inputScroll_;
    }
    const std::shared_ptr<platform::ui::ScrollView>& videoMakerCustomOutputSettingsScrollView() const {
        return outputScroll_;
    }
    Seg vsmOrientationSeg, vsmResolutionSeg, vsmColorSpaceSeg, vsmPhotoFormatSeg, vsmSdrEdrHdrSeg;
    Seg videoAdMakerOutputResolutionSeg, vsmVideoFormatSeg, videoMakerVideoPrimariesSeg,
        videoMakerVideoTransferSeg, videoMakerVideoMatrixSeg, vsmActionsViewSeg;
    std::shared_ptr<platform::ui::Switch> videoMakerCapturedAudioSwitch, bvmSlideshowSwitch, addCaptionsSwitch;
    platform::ui::ViewPtr multiBurstlingVideoView, mblvSequenceView, mblvActionsView;
    std::shared_ptr<platform::ui::Label> mblvSequenceLabel;
    std::array<std::shared_ptr<platform::ui::Button>, story::kPickerButtons + 1> mblvButton{};
    std::array<std::shared_ptr<platform::ui::Label>, story::kPickerButtons + 1> mblvLabel{}, mblvTapToSelectLabel{};

  private:
    struct PickerDecode;
    void resetFilters() { filters = story::InputFilters{}; }
    void styleAlert(platform::ui::AlertController& ac, double titleSize, double messageSize);
    void styleSegment(platform::ui::SegmentedControl& seg, double containerWidth, bool twoColumns);
    void addToDialog(const platform::ui::ViewPtr& v, const platform::ui::ViewPtr& container);
    void buildFilterSegments(const platform::ui::ViewPtr& container);
    void refreshFilterSegments();
    void onFilterChanged();
    void buildOutputControls(const platform::ui::ViewPtr& container, int captureWidth, bool p3En);
    void placeOutputSegment(const platform::ui::ViewPtr& container, double w, bool land, const Seg& seg,
                            platform::ui::Point portrait, platform::ui::Point landscape);
    void buildResolutionAndFormatSegments(const platform::ui::ViewPtr& container, int captureWidth, double w,
                                          bool land);
    void buildColourSegments(const platform::ui::ViewPtr& container, double w, bool land);
    void buildOutputSwitches(const platform::ui::ViewPtr& container, double w, bool land);
    void refreshFormatSegment();
    std::shared_ptr<platform::ui::Button> circleButton(const std::string& title, const platform::ui::Color& tint,
                                                       double cx, double cy, std::function<void()> action);
    void configMblvSequenceView();
    void configMblvActionsView();
    void configVsmActionsViewSegment();
    void pinPickerBars();
    void startPickerDecodes(const std::vector<std::filesystem::path>& list, int count, bool lossless);
    void showNoPhotosAC();
    void dismissAll();

    VideoStoryMakerHost& host_;
    platform::dispatch::Context
        context_;  // posted work and the controls' actions do nothing once the maker is gone
    platform::ui::ViewPtr backingView_;
    std::shared_ptr<platform::ui::Label> matchesLabel_;
    AlertPtr vsmConfigDialogAC_, reasonAC_, byDateAC_, limitAC_, makeDialogAC_, noPhotosAC_;
    std::shared_ptr<platform::ui::ScrollView> inputScroll_, outputScroll_;
    platform::ui::ViewPtr vsmConfigDialogFirstSubview_, videoAdMakerMakeDialogFirstSubview_;
    std::vector<story::CandidateFacts> facts_, rgbFacts_;
    bool rgbFactsRead_ = false;  // lossless candidates are decoded at the first "UN-comp." count
    int byDateMode_ = 0;
    bool slideshowGathered_ = false;
    std::shared_ptr<PickerDecode> decode_;
};

}  // namespace vd
