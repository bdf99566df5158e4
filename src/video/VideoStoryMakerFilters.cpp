// The story maker's five input filters with their live count of matching
// sets: the alert form, the custom form and their buttons.
#include "video/VideoStoryMaker.h"

#include <algorithm>

#include "common/DialogSwitch.h"
#include "common/Palette.h"
#include "video/StoryMakerParts.h"

namespace vd {

namespace ui = platform::ui;
using story::InputFilters;
using namespace storymaker;

// ---------------------------------------------------------------- the five filters

void VideoStoryMaker::buildFilterSegments(const ui::ViewPtr& container) {
    // The positions below are fractions of this width, so the form's view must be set before the
    // call; 270 stands in until there is one. At 540, W / 4 and 3 * W / 4 put the two landscape
    // columns at 135 and 405.
    const double W = vsmConfigDialogFirstSubview_ ? vsmConfigDialogFirstSubview_->bounds().width() : 270;
    // The two-column layout is for the custom form only. The alert form has no inputScroll_ and
    // keeps the single column in landscape too.
    const bool land = host_.storyLayout().landscape() && inputScroll_ != nullptr;
    // One filter: the member that holds its control, the item titles, the centre for either layout
    // and the function that writes the chosen index to filters.
    struct Row {
        Seg* seg;
        std::vector<std::string> items;
        ui::Point portrait, landscape;
        std::function<void(int)> choose;
    };
    std::vector<Row> rows = {
        {&vsmOrientationSeg, {"Portrait", "Landscape"}, {W / 2, 100}, {W / 4, 50},
         [this](int i) { story::chooseOrientation(filters, i); }},
        {&vsmResolutionSeg, {"8 Mpx", "4K", "12 Mpx"}, {W / 2, 165}, {3 * W / 4, 50},
         [this](int i) { story::chooseResolution(filters, i); }},
        {&vsmColorSpaceSeg, {"sRGB", "Display P3"}, {W / 2, 230}, {W / 4, 115},
         [this](int i) { story::chooseColorSpace(filters, i); }},
        {&vsmPhotoFormatSeg, {"JPEG/HEIC", "UN-comp."}, {W / 2, 295}, {3 * W / 4, 115},
         [this](int i) { story::choosePhotoFormat(filters, i); }},
        {&vsmSdrEdrHdrSeg, {"SDR", "EDR", "HDR"}, {W / 2, 360}, {W / 2, 180},
         [this](int i) { story::chooseDynamicRange(filters, i); }},
    };
    for (auto& r : rows) {
        // The form can be built more than once, so the control from the last time goes before a
        // new one takes its place.
        drop(*r.seg);
        auto seg = std::make_shared<ui::SegmentedControl>(r.items);
        styleSegment(*seg, W, land);
        seg->setCenter(land ? r.landscape : r.portrait);
        // choose is copied into the handler, because rows is gone by the time a segment is tapped.
        // The filter is written first and the redraw and recount follow, as both read filters.
        seg->addTarget(this, "segmentAction:",
                       [this, choose = r.choose](ui::Control& c) {
                           choose(static_cast<ui::SegmentedControl&>(c).selectedSegmentIndex());
                           onFilterChanged();
                       },
                       ui::ValueChanged);
        *r.seg = seg;
        addToDialog(seg, container);
    }
    // The new controls have no selection yet; this shows the choices already held in filters, so
    // they survive a rebuild of the form.
    refreshFilterSegments();
    // The orientation and dynamic-range builders recount.
    updateVideoMakerFilterStats();
    updateVideoMakerFilterStats();
}

// Carries filters over to the controls, not the other way round. A control that isn't built yet is
// skipped. Which items can be chosen is worked out from the filters as a whole, so a tap on one
// control can change what another offers.
void VideoStoryMaker::refreshFilterSegments() {
    const story::FilterEnables e = story::filterEnables(filters);
    if (vsmOrientationSeg) vsmOrientationSeg->setSelectedSegmentIndex(filters.orientation);
    if (vsmResolutionSeg) {
        // Only the outer items, 8 Mpx and 12 Mpx, depend on the other filters; 4K is not switched
        // here.
        vsmResolutionSeg->setEnabled(e.res8Mpx, 0);
        vsmResolutionSeg->setEnabled(e.res12Mpx, 2);
        vsmResolutionSeg->setSelectedSegmentIndex(filters.resolution);
    }
    if (vsmColorSpaceSeg) vsmColorSpaceSeg->setSelectedSegmentIndex(filters.colorSpace);
    if (vsmPhotoFormatSeg) {
        vsmPhotoFormatSeg->setEnabled(e.uncomp, 1);
        vsmPhotoFormatSeg->setSelectedSegmentIndex(filters.photoFormat);
    }
    if (vsmSdrEdrHdrSeg) {
        vsmSdrEdrHdrSeg->setEnabled(e.edr, 1);
        // HDR is shown but can't be chosen, whatever the other filters say.
        vsmSdrEdrHdrSeg->setEnabled(false, 2);
        vsmSdrEdrHdrSeg->setSelectedSegmentIndex(filters.dynamicRange);
    }
}

// Runs after a chooser has changed filters. The controls are redrawn from the new state, then the
// matching sets are counted again.
void VideoStoryMaker::onFilterChanged() {
    refreshFilterSegments();
    updateVideoMakerFilterStats();
}

void VideoStoryMaker::presentVideoStoryMakerConfigDialogAC() {
    auto ac = ui::AlertController::alertControllerWithTitle("", "");
    vsmConfigDialogAC_ = ac;
    ac->addAction(ui::AlertAction::actionWithTitle("Dismiss", ui::AlertActionStyle::Default,
                                                   context_.wrap([this](ui::AlertAction&) {
                                                       drop(matchesLabel_);
                                                       dismissAlert(vsmConfigDialogAC_);
                                                       cleanupVizodVideoMaker(1);
                                                   })));
    ac->addAction(ui::AlertAction::actionWithTitle("Proceed", ui::AlertActionStyle::Default,
                                                   [this](ui::AlertAction&) {
                                                       executeVideoMakerInputFiltersProceedAction();
                                                   }));
    // The lowest segment is centred at y 360 in the single-column layout; the device's own
    // adjustment comes on top.
    ac->setMaximumHeight(360 + host_.storyLayout().dialogVertAdjust);
    ac->setAttributedTitle({"Video Maker Input Filters", bold(18), ui::Color::blue()});
    // The message is nothing but blank lines: they hold the alert open to make room for the
    // segments laid over it.
    ac->setAttributedMessage({std::string(18, '\n'), bold(16), ui::Color::black()});
    // The segments need the alert's view and its width, so they are built once it has been
    // presented.
    host_.storyPresenter().presentViewController(ac, false, context_.wrap([this] {
        // The alert may have been dismissed before this runs; then there is no view to build in.
        if (!vsmConfigDialogAC_) return;
        const auto& panel = vsmConfigDialogAC_->view();
        // The first subview gives the width and height to lay out by, while the segments are added
        // to the panel itself. Without subviews the panel serves for both.
        vsmConfigDialogFirstSubview_ = panel->subviews().empty() ? panel : panel->subviews()[0];
        if (matchesLabel_ && backingView_) {
            matchesLabel_->setTextColor(ui::Color::white());
            // The count sits a third of the way down the height the form leaves free: with a
            // screen of 844 and a form of 394, at (844 - 394) / 3 = 150.
            matchesLabel_->setCenter(ui::Point(backingView_->bounds().width() / 2,
                                               (host_.storyLayout().inHeight -
                                                vsmConfigDialogFirstSubview_->bounds().height()) / 3));
        }
        buildFilterSegments(panel);
    }));
    styleAlert(*ac, 18, 16);
}

void VideoStoryMaker::configVideoMakerCustomInputFilterDialog() {
    const StoryMakerLayout L = host_.storyLayout();
    const bool land = L.landscape();
    drop(inputScroll_);
    const double width = land ? 540 : 405, content = land ? 380 : 560;
    // The form leaves 100 points of the screen free and scrolls when its content is taller. In
    // landscape at a height of 390, 290 of the 380 points show and the other 90 are reached by
    // scrolling.
    const double visible = std::min<double>(content, L.inHeight - 100);
    inputScroll_ = std::make_shared<ui::ScrollView>(ui::Rect(0, 0, width, visible));
    inputScroll_->setCenter(ui::Point(L.inWidth / 2, L.inHeight / 2));
    inputScroll_->setZPosition(103);
    inputScroll_->setBackgroundColor(CustomColors::customColorBorders());
    inputScroll_->setContentSize(ui::Size(width, content));
    inputScroll_->setBorderColor(CustomColors::customColorAppIcon());
    inputScroll_->setBorderWidth(5);
    inputScroll_->setCornerRadius(5);
    inputScroll_->setClipsToBounds(true);
    if (backingView_) backingView_->addSubview(inputScroll_);
    // Must be set before buildFilterSegments, which takes its width from here.
    vsmConfigDialogFirstSubview_ = inputScroll_;
    if (matchesLabel_ && backingView_) {
        matchesLabel_->setTextColor(ui::Color::white());
        const double bh = backingView_->bounds().height();
        // Places the count just above the form's top edge, which lies half the visible height
        // above the middle. In portrait with 844 and 560 that is 422 - 280 - 50 = 92.
        matchesLabel_->setCenter(
            ui::Point(backingView_->bounds().width() / 2, bh / 2 - visible / 2 - (land ? 25 : 50)));
    }
    auto title = makeLabel(210, 30, "Video Maker Input Filters", 13, ui::Color::blue());
    title->setNumberOfLines(0);
    title->setCenter(ui::Point(width / 2, 12.5));
    inputScroll_->addSubview(title);
    buildFilterSegments(inputScroll_);
    // Both layouts put the buttons 100 points below the lowest segment, which is centred at 180 in
    // landscape and 360 in portrait.
    const double y = land ? 280 : 460;
    inputScroll_->addSubview(circleButton("Dismiss", ui::Color::blue(), width / 3, y,
                                          [this] { customInputFilterDismissButtonAction(); }));
    inputScroll_->addSubview(circleButton("Proceed", ui::Color::red(), 2 * width / 3, y,
                                          [this] { customInputFilterProceedButtonAction(); }));
}

void VideoStoryMaker::customInputFilterDismissButtonAction() {
    drop(matchesLabel_);
    drop(inputScroll_);
    cleanupVizodVideoMaker(1);
}

// The form can go before the next step runs, because the choices are kept in filters and not in
// the controls.
void VideoStoryMaker::customInputFilterProceedButtonAction() {
    drop(matchesLabel_);
    drop(inputScroll_);
    executeVideoMakerInputFiltersProceedAction();
}

}  // namespace vd
