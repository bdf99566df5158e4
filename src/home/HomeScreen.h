// The home screen: the stored sets newest first as text rows and a picture
// over the thumbwheel, the delete and share modes, the main toolbar, and the
// keyboard and pointer navigation. Operations of the central controller; the
// controller hands in what they need through HomeHost. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <list>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/SettingsCatalogue.h"
#include "home/HomeHost.h"
#include "home/HomeState.h"
#include "home/ThumbwheelGeometry.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Gesture.h"

namespace vd {

// The views of the home screen (numbered families indexed by their number).
struct HomeViews {
    std::array<std::shared_ptr<platform::ui::TextField>, 5> blbTextField;  // name fields, rows 1..4
    std::array<std::shared_ptr<platform::ui::TextField>, 5> bldTextField;  // count fields
    std::array<std::shared_ptr<platform::ui::SegmentedControl>, 5> blSegment;
    std::array<std::shared_ptr<platform::ui::Label>, 5> p3Label;
    std::array<std::shared_ptr<platform::ui::Label>, 5> orientationLabel;
    std::array<std::shared_ptr<platform::ui::Button>, 5> editButtonForRow;
    std::array<std::shared_ptr<platform::ui::Button>, 5> shareButtonForRow;

    std::shared_ptr<platform::ui::ImageView> imageButton1;
    std::array<std::shared_ptr<platform::ui::Button>, 7> imageButton;       // 2..6
    std::array<std::shared_ptr<platform::ui::Label>, 7> imageButton_Label;  // 1..6
    std::shared_ptr<platform::ui::TapGestureRecognizer> imageButtonOneSingleTapGR;

    platform::ui::ViewPtr customNavThumbwheelView;
    std::shared_ptr<platform::ui::ScrollView> customNavThumbwheel;

    platform::ui::ViewPtr mainToolbar;
    std::shared_ptr<platform::ui::Button> mainToolbarDeleteButton, mainToolbarShareButton, toolbarMenuButton,
        vizodVideoMakerButton, vizodCameraButton;

    std::shared_ptr<platform::ui::HoverGestureRecognizer> homeViewHoverGR, videoMakerHoverGR;
};

// A first photo as the home screen shows it: a picture decoded at display size
// and the photo's upright size in pixels.
struct HomePicture {
    platform::ui::Image image;
    int uprightWidth = 0, uprightHeight = 0;
};

class HomeScreen : public platform::ui::ScrollViewDelegate, public platform::ui::TextFieldDelegate {
  public:
    // `settings`: the application instance's settings (the secret-code digits).
    HomeScreen(HomeHost& host, Settings settings);
    ~HomeScreen() override;
    HomeScreen(const HomeScreen&) = delete;
    HomeScreen& operator=(const HomeScreen&) = delete;

    HomeState state;
    HomeViews views;

    // ---- the home screen's part of the home container build
    // Rows for the layout, tags, the set-index pass, the container's delegate
    // and the re-centring, on the host's current home container.
    void buildHomeScreen();
    // After a size transition: back to the newest set with the wheel at its
    // top; `keepPosition` asks the next pass to place the wheel again.
    void resetThumbwheelForTransition(bool keepPosition);

    // ---- set-index pass
    void processDocsDir(int mode, std::int32_t offset);

    // ---- rows
    void configRow(int n);
    void configP3LabelTags();
    void configOrientationLabels();
    void configSegmentForRow(int n);
    void updateOrientationLabel(int n);
    void setP3LabelTag(int n, const std::string& pathToPhoto);
    void blSegmentAction(int n);
    void cleanupRowObjects();

    // ---- text fields
    bool textFieldShouldBeginEditing(platform::ui::TextField& f) override;
    void textFieldDidBeginEditing(platform::ui::TextField& f) override;
    bool textFieldShouldEndEditing(platform::ui::TextField&) override { return true; }
    void textFieldDidEndEditing(platform::ui::TextField& f) override;
    bool textFieldShouldClear(platform::ui::TextField&) override { return true; }
    bool textFieldShouldReturn(platform::ui::TextField& f) override;
    // The number pad's bar: Cancel puts the field's text back and stores
    // nothing; Done ends editing (which stores the digit).
    void mvcNumberPadCancelAction();
    void mvcNumberPadDoneAction();
    void touchesBegan();

    // ---- image buttons
    void configImageButtonsStructure();
    void configImageButtonsWithVududadoro(bool unused);
    void configImageButtonsAlignment(bool unused, std::int32_t num);
    // Sizes and centres button 1 for a picture of `size` (upright pixels).
    void applyOrientationFixIfNecessary(platform::ui::Size size, std::int32_t buttonNumber);
    void navThumbwheelImageButtonsUpdateAction(std::int32_t offset);
    void singleTapDetectedForImageButton1();

    // ---- delete and share modes
    void enEditButtonAction();
    void editDoneButtonAction();
    void enPublishButtonAction();
    void publishDoneButtonAction();
    void configEditOrPublishForRow(int n, bool share);
    void editForRowAction(int n);
    void publishForRowAction(int n);

    // ---- thumbwheel
    void configVududadoroNavCtlSeg();
    void runGuidedTourBaseAction(bool up);
    // The guided tour: the home window shows the given sets one after another, newest first,
    // each for kGuidedTourStepSeconds, then the toolbar comes back. A click on the home screen or
    // a key ends it early; so does resign-active (invalidateGuidedTourTimer). Another screen
    // taking over (camera, player, set picker) ends it without the toolbar, which that screen owns.
    static constexpr double kGuidedTourStepSeconds = 2.0;
    void startGuidedTour(const std::vector<std::string>& setNames);
    void invalidateGuidedTourTimer();
    bool guidedTourIsRunning() const { return guidedTourTimer_.isValid(); }
    void updateCustomNavThumbwheelForcedPosition();
    void reCenterMain();

    // ---- scroll delegate
    void scrollViewDidScroll(platform::ui::ScrollView& s) override;
    void scrollViewDidEndDragging(platform::ui::ScrollView& s, bool willDecelerate) override;
    void scrollViewDidEndDecelerating(platform::ui::ScrollView& s) override;
    void scrollingHasEnded();

    // ---- main toolbar
    void configMainToolbar();
    void configMainToolbarDeleteButton(bool inDeleteMode);
    void configMainToolbarShareButton(bool inShareMode);
    void configToolbarMenuButton();
    void configVizodVideoMakerButton();
    void configVizodCameraButton();

    // ---- keyboard and pointer
    void configHomeViewHoverGestureRecognizer();
    void configVideoMakerHoverGestureRecognizer();
    void homeViewHoverDetected(platform::ui::GestureRecognizer& g);
    void videoMakerHoverDetected(platform::ui::GestureRecognizer& g);
    // True when the press was consumed; false: hand it on.
    bool pressesBegan(const platform::ui::KeyPress& press);
    bool pressesEnded(const platform::ui::KeyPress& press);
    // The set picker closed: its hover recogniser goes with it, and so does
    // its flag (which would otherwise keep swallowing keys).
    void cleanupVideoMakerHover();

    // ---- pictures
    // The first photo at `path`, decoded to cover maxW x maxH pixels. A photo
    // that does not decode gives a null image and no size. Any thread: it
    // touches nothing of the screen.
    static HomePicture decodePicture(const std::string& path, int maxWidth, int maxHeight);
    // Image button 1's picture: from the cache at once, else decoded on the
    // home screen's own queue and shown when it is ready (if its set is still
    // the one shown), so one slow or hostile photo never holds the window.
    void requestPicture(const std::string& path, int maxWidth, int maxHeight, const std::string& number);
    // Waits for the decodes under way and shows their pictures (main thread;
    // tests, and a screenshot that must show the picture).
    void finishPictureDecodes();
    // The upright pixel width of a photo (header only, cached); 0 when unreadable.
    std::int32_t pictureWidth(const std::string& path);
    // The photo carries a valid record in Display P3 (cached).
    bool photoIsDisplayP3(const std::string& path);
    // Counts of full decodes (tests and benchmarks), and of those that ran on the main thread.
    int pictureDecodeCount() const { return decodeCount_; }
    int pictureDecodesOnMainThread() const { return decodesOnMain_.load(); }

    // How many passes rebuilt the thumbwheel and the image buttons, and refreshed them.
    int thumbwheelBuildCount() const { return wheelBuilds_; }
    int imageRefreshCount() const { return imageRefreshes_; }
    int passCount() const { return passes_; }
    // Directory listings the set-index passes have done so far.
    std::size_t setIndexListings() const { return setIndex_.listings(); }

  private:
    // The steps of processDocsDir, in their order.
    void clearRowsForPass();
    std::int32_t readSetList(const std::filesystem::path& setsDir, const std::filesystem::path& documentsDir);
    void fillWindowRows(const std::filesystem::path& setsDir);
    void configWheelAndImageButtons(std::int32_t count);
    void configToolbarAndRows(std::int32_t count, std::int32_t offset);

    void guidedTourStep();
    platform::dispatch::Timer guidedTourTimer_;
    std::vector<std::int32_t> guidedTourOffsets_;
    std::size_t guidedTourNext_ = 0;
    const HomeGeometry& geom() { return host_.homeGeometry(); }
    void homeRepositioning(platform::ui::ScrollView& container);
    void wheelStep();
    std::shared_ptr<platform::ui::Button> makeToolbarButton(double side);

    HomeHost& host_;
    Settings settings_;
    ThumbwheelGeometry wheel_;
    SetIndexCache setIndex_;
    int wheelBuilds_ = 0, imageRefreshes_ = 0, decodeCount_ = 0, passes_ = 0;

    // Pictures decoded off the main thread, handed back under the lock.
    struct DecodedPicture {
        std::uint64_t request = 0;
        std::string key, path, number;
        HomePicture picture;
    };
    struct PictureHandOver {
        std::mutex mu;
        std::vector<DecodedPicture> ready;
        HomeScreen* owner = nullptr;  // main thread only; null once the screen is gone
    };
    void showDecodedPictures();
    void showPicture(const HomePicture& pic, const std::string& number);
    std::shared_ptr<PictureHandOver> handOver_ = std::make_shared<PictureHandOver>();
    std::unique_ptr<platform::dispatch::SerialQueue> decodeQueue_;
    std::uint64_t pictureRequest_ = 0;   // the latest request; older results are only cached
    std::string pictureRequestPath_;
    static std::atomic<int> decodesOnMain_;

    // Digit-field editing.
    std::weak_ptr<platform::ui::View> editingDigitField_;
    std::string digitTextAtBegin_;
    bool digitEditCancelled_ = false;

    struct CachedPicture {
        std::string key;
        HomePicture picture;
    };
    std::list<CachedPicture> pictureCache_;
    struct CachedWidth {
        std::string key;
        std::int32_t width;
    };
    std::list<CachedWidth> widthCache_;
    std::list<CachedWidth> p3Cache_;  // width 1: Display P3
};

}  // namespace vd
