// The player's playback screen: the current photo, the transport bar, the
// photo counter, the measured rate, the set number, the zoom and shift
// sliders, and the trim and mark control with its timeline. The view stores
// what it is given and asks for a redraw; the redraw places the subviews and
// sets every text.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "platform/dispatch/Dispatch.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Gesture.h"
#include "player/PbCtlrView.h"
#include "player/PlayerLogic.h"
#include "player/PlayerTypes.h"

namespace vd {

class DisplayView : public platform::ui::View, public PbCtlrViewPlaybackDelegate {
  public:
    // Builds the view; call init() right after make_shared (it needs the
    // shared owner for the bar's delegate).
    explicit DisplayView(platform::ui::Rect frame);
    static std::shared_ptr<DisplayView> create(platform::ui::Rect frame);

    std::weak_ptr<DisplayViewPlaybackDelegate> delegate2;
    std::weak_ptr<DisplayViewTrimAndMIPDelegate> delegate4;
    std::shared_ptr<PbCtlrView> pbCtlrView;
    std::shared_ptr<platform::ui::ImageView> imageView;

    // Layout fields, fixed at creation.
    float inWidth = 0, inHeight = 0;
    bool iPhone6P = false;
    float iPhonePlusFontSize = 13.125f;
    bool iPhoneXstyle = false;
    std::int64_t deviceOrientation = 0;
    platform::ui::Rect pbCtlrFrame;
    float horizScaleFactor = 1;
    bool scaleDownNeeded = false;

    // Photo fields.
    platform::ui::Image image_0;
    std::int32_t photoCntr = 0, photoCntrFromVC = 0, numOfPhotosToDisplay = 0, fpsRate = 0;
    bool showUIControls = false;
    float destFrameWidth = 0;
    bool focusPhotoDetected = false;
    std::int32_t setNum = 0;
    std::shared_ptr<platform::ui::Label> photoCntrLabel, fpsRateLabel, setNumLabel;

    // Zoom and shift.
    float zoomInSliderValue = 1, horizAdjustSliderValue = 0, vertAdjustSliderValue = 0;
    float imageOffsetX = 0, imageOffsetY = 0;
    std::shared_ptr<platform::ui::Slider> zoomInSlider, horizAdjustSlider, vertAdjustSlider;
    bool slidersArePresented = false;
    platform::dispatch::Timer zoomInSliderTimer;
    std::shared_ptr<platform::ui::TapGestureRecognizer> singleTapGR, doubleTapGR;

    // Trim and marks.
    bool showTrimAndMIPTimelineAndControls = false;
    bool addCoreGraphicsTimeline = false;
    std::shared_ptr<platform::ui::SegmentedControl> usSegment;
    std::shared_ptr<platform::ui::ImageView> timelineImageView;
    platform::ui::Rect timelineFrame;
    std::shared_ptr<platform::ui::Label> listOfFavoritesLabel;
    std::int32_t usBegin = kNotChosen, usMIP = kNotChosen, usEnd = kNotChosen;
    bool updateTrimBegin = false, updateTrimEnd = false, updateMIP = false;
    platform::ui::Point bPoint_1, bPoint_2, ePoint_1, ePoint_2, mipPoint_1, mipPoint_2;
    std::array<std::int32_t, 5> indexOfMip{kNotChosen, kNotChosen, kNotChosen, kNotChosen, kNotChosen};
    std::int32_t indexNumOfMIPFromDisplayVC = kNone;
    // Set by the controller when a Save removed the photos outside the trim.
    bool trimWasSaved = false;

    // Builds the photo view, its tap recognisers and the set-number label
    // (the earlier ones of this view are removed first).
    void configAll();
    void updateDisplay(const platform::ui::Image& photo, std::int32_t photoCntr,
                       std::int32_t numOfPhotosInSet, std::int32_t fpsRate, bool previewMode,
                       bool showUIControls);
    // Replaces the transport bar by one placed for the iPhone X style layout,
    // on the main loop's next turn (requests until then merge into one).
    void requestTransportBarRebuild();
    // Asks for a redraw; requests until the next turn of the main loop merge into one.
    void requestRedraw();
    // The redraw: places the subviews and sets the texts.
    void drawRect();
    std::int32_t redrawCount() const { return redrawCount_; }
    void cleanupUI();

    void toDisplayViewFromPbCtlrView(PbCtlrView& bar, std::int32_t command) override;

    void singleTapDetected();
    void doubleTapDetected();
    void zoomInSliderAction();
    void horizAdjustSliderAction();
    void vertAdjustSliderAction();
    void removeTheSliders();
    void updateImageViewSizeAndOrPos();

    // Trim and mark control.
    void userSelectedSegmentAction();
    void updateUserSelectedSegmentEnables(std::int32_t);
    platform::ui::Image getUpdatedTimelineImage();
    void applyOrSaveTrimAndMIPChanges(std::int32_t command);
    void updateListOfFavoritesLabel();

    static std::int64_t getInterfaceOrientation();

  private:
    void init();
    void configTransportBar(bool rebuild);
    void configZoomInSlider();
    void configHorizAdjustSlider();
    void configVertAdjustSlider();
    std::shared_ptr<platform::ui::Slider> makeAdjustSlider(double centreX, float min, float max, float value,
                                                           void (DisplayView::*action)(), const char* name);
    void restartSliderTimer();
    void configUserSelectedSegment();
    void configTimelineView();
    void configListOfFavoritesLabel();
    void styleCornerLabel(platform::ui::Label& l);
    bool zoomedOrShifted() const { return zoomInSliderValue > 1 || imageOffsetX != 0 || imageOffsetY != 0; }

    bool redrawPending_ = false;
    bool barRebuildPending_ = false;
    std::int32_t redrawCount_ = 0;
};

}  // namespace vd
