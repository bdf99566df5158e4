// The set player's view controller: loads one set directory, shows its
// first view (the first photo and the speed slider), plays it on the
// display link, goes back to the first view on a swipe right, closes on a
// swipe right there, and applies, saves or resets the trim and the marks.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/dispatch/Dispatch.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Gesture.h"
#include "platform/ui/ViewController.h"
#include "player/DisplayView.h"
#include "player/PhotoPrefetcher.h"
#include "player/PlaybackEngine.h"
#include "player/PlayerTypes.h"

namespace vd {

class DisplayVC : public platform::ui::ViewController,
                  public DisplayViewPlaybackDelegate,
                  public DisplayViewTrimAndMIPDelegate,
                  public player::PlaybackEngineHost {
  public:
    static constexpr int kMaxMattes = 45;
    static constexpr double kPlaybackRefreshRate = 60.0;

    // `vududadoroDir`: the directory of the set directories (Documents/"Vududadoro").
    explicit DisplayVC(std::filesystem::path vududadoroDir);
    ~DisplayVC() override;

    std::weak_ptr<DisplayVCNavBackDelegate> delegate;
    std::shared_ptr<DisplayView> displayView;
    bool inViewOne = true, inViewTwo = false;

    std::string nameOfSubDir;
    std::filesystem::path pathToVududadoroDir, pathToVududadorOubDir;
    std::vector<std::string> listOfFilesInDocsDir;
    // Decodes the next photos of the playback ahead of the display link, for
    // the view size it was made for.
    std::unique_ptr<player::PhotoPrefetcher> prefetcher;
    platform::ui::Size prefetchSize;
    std::int32_t metadataOrientation = 1;
    std::int64_t deviceOrientation = 0;
    float inWidth = 0, inHeight = 0, heightOfSlider = 0;
    bool iPhone6P = false, iPhoneXstyle = false;

    platform::ui::ViewPtr lowerView;
    std::shared_ptr<platform::ui::ImageView> initPhotoIV;
    platform::ui::Image image;
    std::shared_ptr<platform::ui::Slider> initSpeedSelSlider;
    std::shared_ptr<platform::ui::Label> initSpeedSelLabel;
    std::int32_t initSpeedSel = 2;
    platform::dispatch::Timer sliderActionToSwipeGestureEnTimer;
    std::shared_ptr<platform::ui::TapGestureRecognizer> singleTapGR;
    std::shared_ptr<platform::ui::SwipeGestureRecognizer> swipeRight;
    std::int32_t photoExt = 0;

    // The playback engine and, in it, the applied trim and mark.
    player::PlaybackEngine engine;
    std::vector<std::int32_t> arrayOfMips;
    std::int32_t indexNumOfMIP = kNotChosen;

    // Portrait sets: the mattes of the first 45 entries and the RGB/PEM control.
    std::array<platform::ui::Image, kMaxMattes> matteImage;
    std::shared_ptr<platform::ui::SegmentedControl> rgbPemSeg;
    std::int32_t rgbPemSegMode = 0;

    // ---- life cycle
    void loadView() override;
    void viewDidLoad() override;
    void viewWillTransitionToSize(platform::ui::Size size, platform::ui::TransitionCoordinator& c) override;

    // ---- operations
    void updateUI(std::int32_t mode);
    void configPlayback(const std::string& subDir);
    void configNumOfPhotosToDisplay();
    // Reads the set directory's entries again (after the photos outside a trim were removed).
    void reloadListOfFiles();
    void configLowerView();
    void configInitSpeedSelSlider();
    void initSpeedSelSliderAction();
    void reEnableEditorViewSwipeGestures();
    void configGestureRecognizers();
    void singleTapDetected(platform::ui::GestureRecognizer& g);
    void playButtonAction();
    void configSwipeGestureRecognizers(std::int32_t n);
    void editorSwipeRight();
    std::filesystem::path entryPath(std::size_t i) const;

    // ---- a refused Save
    // The one-line alert that tells why a Save kept nothing or only the mark.
    std::shared_ptr<platform::ui::AlertController> saveRefusedAC;
    // A mark the current set can take (a photo number within it).
    bool markIsValid(std::int32_t mip) const;
    // The hand-over found that the set on disk does not allow the trim.
    void saveWasRefused(bool markSaved);
    void showSaveRefused(bool markSaved);

    // ---- portrait sets
    bool genListOfPortraitEffectsMatteImages();
    void configRgbPemSegment(bool onPlayerView);
    void rgbPemSegmentAction();

    // ---- delegate methods
    void triggerDisplayVCWithPlaybackNum(std::int32_t command) override;
    void triggerDisplayVCWithApplyOrSaveTrimAndMIPChanges(std::int32_t c, std::int32_t b, std::int32_t e,
                                                          std::int32_t m) override;
    void checkForMIP() override;

    // ---- the engine's host
    void playbackWillStart() override;
    std::int32_t entryCount() override { return static_cast<std::int32_t>(listOfFilesInDocsDir.size()); }
    platform::ui::Image fetchImage(std::int32_t index) override;
    void showPhoto(const platform::ui::Image& image, std::int32_t photoCntr, std::int32_t count,
                   std::int32_t fpsRate) override;
    void setTransportPaused() override;

    // The main screen's bounds, each side truncated to whole points.
    static platform::ui::Size mainScreenSize();
    // A photo decoded for a view of `pointSize` at the screen's scale; a
    // null image when the file cannot be decoded. `thumbnailCoverage`: see
    // DecodeOptions (playback takes a HEIC thumbnail a little smaller than
    // the view rather than decoding the whole photo at every tick).
    static platform::ui::Image decodeForDisplay(const std::filesystem::path& file,
                                                platform::ui::Size pointSize, double thumbnailCoverage = 1.0);
    static constexpr double kPlaybackThumbnailCoverage = 0.75;

  private:
    void report(std::int32_t code);
    // The steps of triggerDisplayVCWithApplyOrSaveTrimAndMIPChanges.
    bool takeTrimChoices(std::int32_t c, std::int32_t b, std::int32_t e, std::int32_t m);
    void saveMarkWithoutTrim(std::int32_t mip);
    void saveTrimAndMark();
    // The prefetcher for the current view size and list of photos.
    player::PhotoPrefetcher& ensurePrefetcher();
    bool saveRefused_ = false;
};

}  // namespace vd
