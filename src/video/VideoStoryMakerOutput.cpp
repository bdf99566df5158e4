// The story maker's output settings: the alert form and the custom form,
// their segments and switches, and "Make Video", which hands the story to
// the video job.
#include "video/VideoStoryMaker.h"

#include <algorithm>
#include <functional>

#include "common/DialogSwitch.h"
#include "common/Palette.h"
#include "platform/foundation/Log.h"
#include "video/StoryMakerParts.h"

namespace vd {

namespace ui = platform::ui;
using namespace storymaker;

// ---------------------------------------------------------------- output settings

void VideoStoryMaker::buildOutputControls(const ui::ViewPtr& container, int captureWidth, bool p3En) {
    // The form's view must be set before this call, since the control positions are fractions of
    // its width; 270 is used when there is none.
    const double w = videoAdMakerMakeDialogFirstSubview_ ? videoAdMakerMakeDialogFirstSubview_->bounds().width() : 270;
    // As with the filters, two columns are used only in the custom form; the alert form stays in
    // one column in landscape.
    const bool land = host_.storyLayout().landscape() && outputScroll_ != nullptr;
    buildResolutionAndFormatSegments(container, captureWidth, w, land);
    // Without p3En the form ends after resolution and format. The colour segments and switches are
    // not built, and the members behind the switches keep the values they had.
    if (!p3En) return;
    buildColourSegments(container, w, land);
    buildOutputSwitches(container, w, land);
}

// A segment of the output settings, styled for the form's width and placed
// for the device's orientation.
void VideoStoryMaker::placeOutputSegment(const ui::ViewPtr& container, double w, bool land, const Seg& seg,
                                         ui::Point portrait, ui::Point landscape) {
    styleSegment(*seg, w, land);
    seg->setCenter(land ? landscape : portrait);
    addToDialog(seg, container);
}

// The resolution and format segments; the output settings start from the
// photos' colour space and the encoders at hand.
void VideoStoryMaker::buildResolutionAndFormatSegments(const ui::ViewPtr& container, int captureWidth, double w,
                                                       bool land) {
    drop(videoAdMakerOutputResolutionSeg);
    const story::ResolutionItems res = story::resolutionItems(captureWidth);
    videoAdMakerOutputResolutionSeg = std::make_shared<ui::SegmentedControl>(res.items);
    // Each build starts the output settings afresh, so choices from an earlier opening of the form
    // are lost. This has to come before refreshFormatSegment, which shows the format held in
    // output.
    output = story::initialOutputSettings(filters.colorSpace, host_.supportsHwHevcEncoding());
    // With no resolution on offer there is no item to enable or select.
    if (!res.items.empty()) {
        videoAdMakerOutputResolutionSeg->setEnabled(res.secondEnabled, 1);
        videoAdMakerOutputResolutionSeg->setSelectedSegmentIndex(0);
    }
    // The index goes into output as it is and reaches the video job as resolutionMode, so the
    // order of the items matters.
    videoAdMakerOutputResolutionSeg->addTarget(
        this, "videoAdMakerOutputResolutionSegmentAction:",
        [this](ui::Control& c) { output.resolution = static_cast<ui::SegmentedControl&>(c).selectedSegmentIndex(); },
        ui::ValueChanged);
    placeOutputSegment(container, w, land, videoAdMakerOutputResolutionSeg, {0.5 * w, 150}, {0.25 * w, 50});
    // Format.
    drop(vsmVideoFormatSeg);
    vsmVideoFormatSeg = std::make_shared<ui::SegmentedControl>(std::vector<std::string>{"H.264", "HEVC"});
    vsmVideoFormatSeg->addTarget(
        this, "videoStoryMakerVideoFormatSegmentAction:",
        [this](ui::Control& c) { output.format = static_cast<ui::SegmentedControl&>(c).selectedSegmentIndex(); },
        ui::ValueChanged);
    placeOutputSegment(container, w, land, vsmVideoFormatSeg, {0.5 * w, 215}, {0.75 * w, 50});
    // Selects the starting format and greys out a format that output marks as not available.
    refreshFormatSegment();
}

// The primaries, transfer and matrix segments (Display P3 photos only).
void VideoStoryMaker::buildColourSegments(const ui::ViewPtr& container, double w, bool land) {
    // Builds a segment in which only the first enabledItems items can be chosen; the others are
    // shown greyed. The primaries pass 2, so 709 and P3 D65 are open and 2020 is not; transfer and
    // matrix pass 1 and are fixed to their first item.
    auto fixedSeg = [&](Seg& seg, std::vector<std::string> items, int enabledItems, ui::Point p, ui::Point l,
                        std::function<void(int)> act) {
        drop(seg);
        seg = std::make_shared<ui::SegmentedControl>(items);
        for (int i = 0; i < seg->numberOfSegments(); ++i) seg->setEnabled(i < enabledItems, i);
        seg->setSelectedSegmentIndex(0);
        // The first item's title doubles as the action's name. act is copied into the handler,
        // which outlives this function.
        seg->addTarget(this, items[0],
                       [act](ui::Control& c) { act(static_cast<ui::SegmentedControl&>(c).selectedSegmentIndex()); },
                       ui::ValueChanged);
        placeOutputSegment(container, w, land, seg, p, l);
    };
    fixedSeg(videoMakerVideoPrimariesSeg, {"709", "P3 D65", "2020"}, 2, {0.5 * w, 280}, {0.25 * w, 115}, [this](int i) {
        // The primaries can change which formats are allowed, so the format segment is redrawn
        // after them. The transfer and matrix segments go back to their first item with each
        // choice.
        story::choosePrimaries(output, i, filters.dynamicRange);
        refreshFormatSegment();
        if (videoMakerVideoTransferSeg) videoMakerVideoTransferSeg->setSelectedSegmentIndex(0);
        if (videoMakerVideoMatrixSeg) videoMakerVideoMatrixSeg->setSelectedSegmentIndex(0);
    });
    fixedSeg(videoMakerVideoTransferSeg, {"SDR", "PQ", "HLG"}, 1, {0.5 * w, 345}, {0.75 * w, 115},
             [this](int i) { output.transfer = i; });
    fixedSeg(videoMakerVideoMatrixSeg, {"709", "2020"}, 1, {0.5 * w, 410}, {0.25 * w, 180},
             [this](int i) { output.matrix = i; });
}

// The captured audio, slideshow and captions switches with their labels.
void VideoStoryMaker::buildOutputSwitches(const ui::ViewPtr& container, double w, bool land) {
    // Captured audio and slideshow start as they were last stored; captions start switched off
    // each time the switches are built.
    Settings s = host_.storySettings();
    videoMakerCapturedAudioEn = s.get(settings::kVideoMakerCapturedAudioEn);
    bvmSlideshowEn = s.get(settings::kBvmSlideshowEn);
    addCaptionsEn = false;
    // One switch with its label: p and l are the centres of switch and label in one column, pl and
    // ll in two. At a width of 405 the single column has its switches at about 304 and its labels
    // at about 139.
    struct Sw {
        std::shared_ptr<ui::Switch>* sw;
        const char* text;
        double size;
        bool on;
        ui::Point p, pl, l, ll;
        std::function<void(bool)> act;
    };
    std::vector<Sw> rows = {
        {&videoMakerCapturedAudioSwitch, "Add Captured Audio", 15.5, videoMakerCapturedAudioEn, {0.75 * w, 475},
         {0.75 * w + 60, 180}, {0.34375 * w, 475}, {0.75 * w - 60, 180},
         [this](bool on) {
             // The choice is stored at the tap, so it is remembered even if no video is made. The
             // settings are fetched again because the s above is gone by then.
             videoMakerCapturedAudioEn = on;
             Settings st = host_.storySettings();
             st.set(settings::kVideoMakerCapturedAudioEn, on);
             st.synchronize();
         }},
        {&bvmSlideshowSwitch, "Append Slideshow", 16, bvmSlideshowEn, {0.75 * w, 525}, {0.25 * w + 50, 245},
         {0.34375 * w, 525}, {0.25 * w - 50, 245},
         [this](bool on) {
             bvmSlideshowEn = on;
             Settings st = host_.storySettings();
             st.set(settings::kBvmSlideshowEn, on);
             st.synchronize();
         }},
        {&addCaptionsSwitch, "Add Captions", 16, false, {0.75 * w, 575}, {0.75 * w + 50, 245}, {0.34375 * w, 575},
         {0.75 * w - 50, 245}, [this](bool on) { addCaptionsEn = on; }},
    };
    for (auto& r : rows) {
        drop(*r.sw);
        auto sw = std::make_shared<ui::Switch>(ui::Rect(0, 0, 150, 30));
        styleDialogSwitch(*sw);
        sw->setOn(r.on);
        sw->setAccessibilityIdentifier(r.text);
        sw->setCenter(land ? r.pl : r.p);
        // The action is copied out of the row, which does not outlive this function.
        sw->addTarget(this, r.text, [act = r.act](ui::Control& c) { act(static_cast<ui::Switch&>(c).isOn()); },
                      ui::ValueChanged);
        *r.sw = sw;
        auto label = makeLabel(150, 30, r.text, r.size, ui::Color::black());
        // A long text is shrunk, down to half its size at the least, to fit the label's 150
        // points.
        label->setAdjustsFontSizeToFitWidth(true);
        label->setMinimumScaleFactor(0.5);
        label->setCenter(land ? r.ll : r.l);
        addToDialog(sw, container);
        addToDialog(label, container);
    }
}

// Item 0 is H.264 and item 1 HEVC, the same numbers output.format holds. Called when the segment
// is built and again after a change of primaries.
void VideoStoryMaker::refreshFormatSegment() {
    if (!vsmVideoFormatSeg) return;
    vsmVideoFormatSeg->setEnabled(output.h264Enabled, 0);
    vsmVideoFormatSeg->setEnabled(output.hevcEnabled, 1);
    vsmVideoFormatSeg->setSelectedSegmentIndex(output.format);
}

void VideoStoryMaker::presentVideoAdMakerMakeDialogAC(int captureWidth, bool p3En) {
    // Read again at each opening, because making a video adds one and stores it.
    videoMakerMakeVideoCntr = host_.storySettings().get(settings::kVideoMakerMakeVideoCntr);
    // With false the name is only shown in the form; its number is taken when the video is made.
    nameOfVideo = generateNameForVideo(false);
    auto ac = ui::AlertController::alertControllerWithTitle("", "");
    makeDialogAC_ = ac;
    ac->addAction(ui::AlertAction::actionWithTitle("Dismiss", ui::AlertActionStyle::Default, [this](ui::AlertAction&) {
        dismissAlert(makeDialogAC_);
        cleanupVizodVideoMaker(1);
    }));
    ac->addAction(ui::AlertAction::actionWithTitle("Make Video", ui::AlertActionStyle::Default,
                                                   [this](ui::AlertAction&) { executeVideoMakerOutputSettingsMakeVideoAction(); }));
    // The heights follow the lowest row of the single column: the format segment at 215, or the
    // captions switch at 575 when the P3 controls are there too.
    ac->setMaximumHeight(host_.storyLayout().dialogVertAdjust + (p3En ? 575 : 215));
    ac->setAttributedTitle({"Video Maker Output Settings", bold(18), ui::Color::blue()});
    ac->setAttributedMessage({story::outputSettingsMessage(nameOfVideo, p3En), bold(16), ui::Color::black()});
    // As with the filter alert, the controls wait until the alert is presented, since they need
    // its view and width.
    host_.storyPresenter().presentViewController(ac, false, context_.wrap([this, captureWidth, p3En] {
        // If the alert has been dismissed in the meantime there is nothing to fill.
        if (!makeDialogAC_) return;
        const auto& panel = makeDialogAC_->view();
        videoAdMakerMakeDialogFirstSubview_ = panel->subviews().empty() ? panel : panel->subviews()[0];
        buildOutputControls(panel, captureWidth, p3En);
    }));
    styleAlert(*ac, 18, 16);
}

void VideoStoryMaker::configVideoMakerCustomOutputSettingsDialog(int captureWidth, bool p3En) {
    const StoryMakerLayout L = host_.storyLayout();
    const bool land = L.landscape();
    drop(outputScroll_);
    videoMakerMakeVideoCntr = host_.storySettings().get(settings::kVideoMakerMakeVideoCntr);
    nameOfVideo = generateNameForVideo(false);
    const double width = land ? 540 : 405, content = land ? 445 : 775;
    // At most the screen height less 100 is visible. In portrait at 844, 744 of the 775 points
    // show and the form scrolls by the remaining 31.
    const double height = std::min<double>(content, L.inHeight - 100);
    outputScroll_ = std::make_shared<ui::ScrollView>(ui::Rect(0, 0, width, height));
    outputScroll_->setZPosition(103);
    outputScroll_->setCenter(ui::Point(L.inWidth / 2, L.inHeight / 2));
    outputScroll_->setBackgroundColor(CustomColors::customColorBorders());
    outputScroll_->setContentSize(ui::Size(width, content));
    outputScroll_->setBorderColor(CustomColors::customColorAppIcon());
    outputScroll_->setBorderWidth(5);
    outputScroll_->setCornerRadius(5);
    outputScroll_->setClipsToBounds(true);
    if (backingView_) backingView_->addSubview(outputScroll_);
    // Set before buildOutputControls, which reads the width from it.
    videoAdMakerMakeDialogFirstSubview_ = outputScroll_;
    auto title = makeLabel(210, 30, "Video Maker Output Settings", 13, ui::Color::blue());
    title->setNumberOfLines(0);
    title->setCenter(ui::Point(width / 2, 12.5));
    outputScroll_->addSubview(title);
    buildOutputControls(outputScroll_, captureWidth, p3En);
    // The buttons stand 100 points below the captions row, which is at 245 in two columns and 575
    // in one.
    const double y = land ? 345 : 675;
    outputScroll_->addSubview(circleButton("Dismiss", ui::Color::blue(), width / 3, y, [this] { cleanupVizodVideoMaker(1); }));
    // The form goes first; the choices are already in output and the switch members.
    outputScroll_->addSubview(circleButton("Make\nVideo", ui::Color::red(), 2 * width / 3, y, [this] {
        drop(outputScroll_);
        executeVideoMakerOutputSettingsMakeVideoAction();
    }));
}

void VideoStoryMaker::executeVideoMakerOutputSettingsMakeVideoAction() {
    Settings s = host_.storySettings();
    // The name's number is taken now.
    nameOfVideo = generateNameForVideo(true);
    // The counter is raised and stored before the job is handed over, so it stays raised even when
    // the story is not started.
    ++videoMakerMakeVideoCntr;
    s.set(settings::kVideoMakerMakeVideoCntr, videoMakerMakeVideoCntr);
    s.synchronize();
    dismissAlert(makeDialogAC_);
    // The slideshow follows the switch as it stands now.
    const bool lossless = filters.photoFormat != 0;
    // With the switch off, photos gathered earlier are cleared so that none reach the video. With
    // it on, they are gathered here only if that has not been done; otherwise the list stands as
    // it is.
    if (!bvmSlideshowEn)
        vsmPtrsToAllMipPhotos.clear();
    else if (!slideshowGathered_)
        vsmPtrsToAllMipPhotos = story::gatherSlideshowPhotos(vsmPtrsToAllPhotos, lossless);
    StoryVideo v;
    v.photos = vsmPtrsToAllPhotos;
    v.slideshow = vsmPtrsToAllMipPhotos;
    // The scenes keep the order in which the sets were tapped in the picker.
    for (const auto& e : mblvArray) v.scenes.emplace_back(e);
    v.name = nameOfVideo;
    // The comparisons with 1 follow the order of the segment items: Display P3, HEVC and P3 D65
    // are each the second item of their segment.
    v.inputDisplayP3 = filters.colorSpace == 1;
    v.hevc = output.format == 1;
    v.resolutionMode = output.resolution;
    v.primariesP3 = output.primaries == 1;
    v.capturedAudio = videoMakerCapturedAudioEn;
    v.addCaptions = addCaptionsEn;
    v.lossless = lossless;
    // A refusal is only logged; the maker's state is left as it is at this point.
    if (!host_.makeStoryVideo(v)) VD_LOG(platform::log::kLogVideo, Warning, "the story %s was not started", v.name.c_str());
}

}  // namespace vd
