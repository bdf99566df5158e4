// The story maker's coordinator: its looks, the way in, the routing after
// the filters, the make action and the clean-up. The filters, the by-date
// dialog, the set picker and the output settings have files of their own.
#include "video/VideoStoryMaker.h"

#include <algorithm>

#include "common/DialogSwitch.h"
#include "common/Palette.h"
#include "platform/foundation/Log.h"
#include "store/SetLists.h"
#include "video/StoryMakerParts.h"
#include "video/StoryPickerDecode.h"

namespace vd {

namespace fs = std::filesystem;
namespace ui = platform::ui;
using story::InputFilters;
using namespace storymaker;

VideoStoryMaker::VideoStoryMaker(VideoStoryMakerHost& host) : host_(host) {}

// The context ends first, so actions and posted work wrapped by it can't enter an object whose
// members are going away. The cancelled flag is then raised in the shared decode state. Releasing
// decode_ alone would tell nothing to another holder of that state.
VideoStoryMaker::~VideoStoryMaker() {
    context_.end();
    if (decode_) decode_->cancelled.store(true);
}

// ---------------------------------------------------------------- looks

void VideoStoryMaker::styleAlert(ui::AlertController& ac, double, double) {
    // The iPhone6P layout uses about two thirds of the usual measures: a border of 3.33 for 5 and
    // a radius of 6.67 for 10.
    const bool six = host_.storyLayout().iPhone6P;
    ac.view()->setTintColor(ui::Color::blue());
    const auto& panel = ac.view();
    // The restyled views sit two levels down, each reached by index 0, so both levels must have a
    // child. If either is empty the alert keeps only its tint.
    if (panel->subviews().empty() || panel->subviews()[0]->subviews().empty()) return;
    for (const auto& v : panel->subviews()[0]->subviews()[0]->subviews()) {
        v->setAlpha(1.0);
        v->setBackgroundColor(CustomColors::customColorTextLight());
        v->setBorderColor(CustomColors::customColorAppIcon());
        v->setBorderWidth(six ? 3.33 : 5.0);
        v->setCornerRadius(six ? 6.67 : 10.0);
    }
}

// Sizes the control from the container width W: 90 percent of it, halved when two columns stand
// side by side, then split evenly over the segments. With W = 390, two columns and three segments,
// 390 * 0.9 * 0.5 / 3 = 58.5 is floored to 58, and the frame becomes 174 wide.
void VideoStoryMaker::styleSegment(ui::SegmentedControl& seg, double W, bool twoColumns) {
    const bool six = host_.storyLayout().iPhone6P;
    const auto n = getUserInterfaceAttributes(0), s = getUserInterfaceAttributes(1);
    seg.setTitleTextAttributes({n.font, n.foregroundColor}, ui::StateNormal);
    seg.setTitleTextAttributes({s.font, s.foregroundColor}, ui::StateSelected);
    seg.setSelectedSegmentTintColor(CustomColors::customColorSilver());
    seg.setBackgroundColor(CustomColors::customColorDarkModeLight());
    seg.setBorderColor(CustomColors::customColorBorders());
    seg.setBorderWidth(six ? 0.67 : 1.0);
    seg.setCornerRadius(six ? 3.3 : 5.0);
    seg.setMasksToBounds(true);
    seg.setTintColor(ui::Color::white());
    // A control without segments counts as one here, which keeps the division below from dividing
    // by zero.
    const int items = std::max(1, seg.numberOfSegments());
    const double w = std::floor(W * 0.9 * (twoColumns ? 0.5 : 1.0) / items);
    // The frame is a multiple of the floored width, not the raw 90 percent, so the segments fill
    // it exactly with no leftover strip.
    seg.setFrame(ui::Rect(0, 0, w * items, 29));
    for (int i = 0; i < seg.numberOfSegments(); ++i) seg.setWidth(w, i);
    // Only the height is stretched, so the 29 point frame shows 43.5 points high while the segment
    // widths set above still hold.
    seg.setTransform(ui::AffineTransform::makeScale(1.0, 1.5));
}

// Does nothing when either side is null, so callers need not test before adding.
void VideoStoryMaker::addToDialog(const ui::ViewPtr& v, const ui::ViewPtr& container) {
    if (v && container) container->addSubview(v);
}

// The corner radius is half the 90 point side, which makes the square a circle; change the size
// and the radius together.
std::shared_ptr<ui::Button> VideoStoryMaker::circleButton(const std::string& title, const ui::Color& tint, double cx,
                                                          double cy, std::function<void()> action) {
    auto b = ui::Button::buttonWithType(ui::ButtonType::System);
    b->setFrame(ui::Rect(0, 0, 90, 90));
    b->setTitle(title);
    b->titleLabel()->setFont(bold(15));
    b->titleLabel()->setNumberOfLines(0);
    b->setTintColor(tint);
    b->setBackgroundColor(ui::Color::white());
    b->setBorderColor(CustomColors::customColorDarkModeDark());
    b->setBorderWidth(5);
    b->setCornerRadius(45);
    b->setMasksToBounds(true);
    b->setCenter(ui::Point(cx, cy));
    // The action goes through context_, so a tap that arrives after the maker has gone runs
    // nothing.
    b->addTarget(this, title, context_.wrap([f = std::move(action)](ui::Control&) { f(); }),
                 ui::TouchUpInside);
    return b;
}

// ---------------------------------------------------------------- entry

void VideoStoryMaker::vizodVideoMakerButtonAction() {
    // Share mode uses the same picker, and this flag steers the route after the filters, so a
    // value left from sharing must not survive into a video run.
    setScrollViewEn = false;
    airDropOfPhotosOrCompleteBurstlingIsActive = false;
    if (auto root = host_.rootView()) root->setBackgroundColor(CustomColors::customColorDarkModeDark());
    configVsmBackingView();
    resetFilters();
    host_.removeHomeImageButtons();
    const StoryMakerLayout L = host_.storyLayout();
    // A Mac or a device held in landscape gets the scrolling dialog, the others an alert.
    // vsmMakeButtonAction() makes the same choice for the output settings.
    if (L.appleSiMacEn || L.landscape())
        configVideoMakerCustomInputFilterDialog();
    else
        presentVideoStoryMakerConfigDialogAC();
}

void VideoStoryMaker::configVsmBackingView() {
    const StoryMakerLayout L = host_.storyLayout();
    host_.removeMainToolbar();
    // Views of an earlier entry go first, so entering twice doesn't stack two backing views.
    // isOpen() depends on backingView_ alone.
    drop(backingView_);
    drop(matchesLabel_);
    backingView_ = std::make_shared<ui::View>(ui::Rect(0, 0, L.inWidth, L.inHeight));
    backingView_->setBackgroundColor(CustomColors::customColorDarkModeDark());
    backingView_->setBorderColor(CustomColors::customColorBorders());
    backingView_->setBorderWidth(L.iPhone6P ? 1.33 : 2);
    backingView_->setCornerRadius(L.iPhone6P ? 3.33 : 5);
    backingView_->setClipsToBounds(true);
    matchesLabel_ = makeLabel(250, 30, "", 30, ui::Color::black());
    matchesLabel_->setCenter(ui::Point(L.inWidth / 2, L.inHeight / 2));
    if (auto c = host_.homeScrollView()) c->addSubview(backingView_);
    // The order matters: the candidates must be read before they can be counted, and the label
    // must already exist because the count writes its text there.
    prepForVsmAnalysis();
    updateVideoMakerFilterStats();
    backingView_->addSubview(matchesLabel_);
}

void VideoStoryMaker::prepForVsmAnalysis() {
    const StoryMakerPaths P = host_.storyPaths();
    // Rebuilds the candidate lists from disk. Later filter changes only recount these facts, so
    // files added or removed afterwards go unnoticed until this runs again.
    sortedListOfURLsToFirstPhotos = firstPhotosOfSets(P.vududadoroDir, getSortedListOfFilesInVududadoroDir(P.vududadoroDir));
    listOfFilesInRgbDirPlusSubs.clear();
    sortedListOfURLsToFirstRgbPhotos.clear();
    std::error_code ec;
    // With the error_code forms a missing or unreadable directory gives an empty or shortened list
    // instead of an exception.
    fs::recursive_directory_iterator it(P.rgbDir, ec), end;
    if (!ec) {
        for (; it != end; it.increment(ec)) {
            if (ec) break;
            listOfFilesInRgbDirPlusSubs.push_back(fs::relative(it->path(), P.rgbDir, ec).string());
        }
    }
    std::sort(listOfFilesInRgbDirPlusSubs.begin(), listOfFilesInRgbDirPlusSubs.end());
    std::vector<std::string> headers;
    for (const auto& rel : listOfFilesInRgbDirPlusSubs)
        if (fs::path(rel).extension() == ".zltx") headers.push_back(rel);
    std::sort(headers.begin(), headers.end());
    // Each ".zltx" header stands for one lossless candidate, whose photo has the same stem:
    // "a/b.zltx" gives "a/b.rgb2" under rgbDir. The name is derived only; whether the photo exists
    // isn't checked here.
    for (const auto& h : headers) sortedListOfURLsToFirstRgbPhotos.push_back(P.rgbDir / (h.substr(0, h.find(".zltx")) + ".rgb2"));
    // Each candidate's facts are read once per entry; every recount uses them.
    facts_.clear();
    rgbFacts_.clear();
    for (const auto& u : sortedListOfURLsToFirstPhotos) facts_.push_back(story::readCandidateFacts(u, false));
    // Clearing the flag together with rgbFacts_ makes the next lossless count read the facts
    // afresh. One without the other would leave the list empty or fill it twice.
    rgbFactsRead_ = false;
}

void VideoStoryMaker::updateVideoMakerFilterStats() {
    // Both result lists are emptied but only the one of the current photo format is refilled, so
    // matches of the other format never linger.
    sortedListOfURLsToFirstPhotosv2.clear();
    sortedListOfURLsToFirstRgbPhotosv2.clear();
    int count = 0;
    // A flag is tested rather than an empty rgbFacts_, so having no lossless candidates doesn't
    // repeat the pass at every count.
    if (filters.photoFormat != 0 && !rgbFactsRead_) {
        // Each lossless candidate is decoded whole, so only once a count needs it.
        const LosslessPhotoDecoder decoder = host_.losslessDecoder();
        for (const auto& u : sortedListOfURLsToFirstRgbPhotos) rgbFacts_.push_back(story::readCandidateFacts(u, true, decoder));
        rgbFactsRead_ = true;
    }
    const auto& facts = filters.photoFormat == 0 ? facts_ : rgbFacts_;
    auto& out = filters.photoFormat == 0 ? sortedListOfURLsToFirstPhotosv2 : sortedListOfURLsToFirstRgbPhotosv2;
    // Matches keep the order of the candidates, and the count always equals the length of the
    // filled list.
    for (const auto& c : facts) {
        if (!story::candidateMatches(c, filters)) continue;
        ++count;
        out.push_back(c.url);
    }
    numOfVideoStoryMakerFilterMatches = count;
    if (matchesLabel_) matchesLabel_->setText(story::matchesLabelText(count));
}

// ---------------------------------------------------------------- routing

void VideoStoryMaker::executeVideoMakerInputFiltersProceedAction() {
    dismissAlert(vsmConfigDialogAC_);
    const int m = numOfVideoStoryMakerFilterMatches;
    bool groupZero = false;
    // Grouping comes before the routing because the route depends on whether the first date group
    // holds anything. When no grouping is needed, groupZero stays false.
    if (story::proceedNeedsGrouping(m, setScrollViewEn, filters.photoFormat)) {
        generateVideoMakerFilterByDateArrays(sortedListOfURLsToFirstPhotosv2, false);
        groupZero = !byDate.groups.empty() && !byDate.groups[0].empty();
    }
    switch (story::proceedRoute(m, setScrollViewEn, filters.photoFormat, groupZero)) {
        case story::ProceedRoute::noMatch: presentReasonForExitingTheVsmAC(); break;
        case story::ProceedRoute::picker: setupVsmImagePicker(); break;
        case story::ProceedRoute::byDate: presentVideoMakerFilterByDateDialog(0, {}); break;
    }
}

void VideoStoryMaker::presentReasonForExitingTheVsmAC() {
    auto ac = ui::AlertController::alertControllerWithTitle("", "");
    // Kept in a member so that the handlers below can dismiss the alert they belong to.
    reasonAC_ = ac;
    ac->addAction(ui::AlertAction::actionWithTitle("Dismiss", ui::AlertActionStyle::Default, [this](ui::AlertAction&) {
        dismissAlert(reasonAC_);
        cleanupVizodVideoMaker(1);
    }));
    // Retry stays inside the maker: the backing view and the facts already read remain, and only
    // the filters return to their defaults before the dialog opens again. Dismiss leaves the maker
    // altogether.
    ac->addAction(ui::AlertAction::actionWithTitle("Retry", ui::AlertActionStyle::Default, [this](ui::AlertAction&) {
        dismissAlert(reasonAC_);
        resetFilters();
        presentVideoStoryMakerConfigDialogAC();
    }));
    ac->setAttributedTitle({"\nNO matching \"sets\" !", bold(18), ui::Color::blue()});
    ac->setAttributedMessage({"\nThe Input Filter does NOT match any burstlings !\n\n", bold(18), ui::Color::black()});
    host_.storyPresenter().presentViewController(ac, false);
    // Styling comes after the presentation because it walks the panel's subviews and gives up when
    // there are none.
    styleAlert(*ac, 18, 18);
}

// ---------------------------------------------------------------- make action

void VideoStoryMaker::vsmMakeButtonAction() {
    const bool lossless = filters.photoFormat != 0;
    const StoryMakerPaths P = host_.storyPaths();
    std::vector<fs::path> photos = story::gatherStoryPhotos(mblvArray, lossless, listOfFilesInRgbDirPlusSubs, P.rgbDir);
    if (lossless) std::sort(listOfFilesInRgbDirPlusSubs.begin(), listOfFilesInRgbDirPlusSubs.end());
    // Tested before any view is removed or the story counter moves on, so a refused make costs
    // nothing. It also guarantees the front() calls below a photo.
    if (photos.empty()) {
        // Nothing to make a video of: the picker stays as it is.
        showNoPhotosAC();
        return;
    }
    drop(matchesLabel_);
    removeView(multiBurstlingVideoView);
    if (auto c = host_.homeScrollView()) {
        const auto L = host_.storyLayout();
        c->setContentSize(ui::Size(L.inWidth, L.inHeight));
        c->setContentOffset(ui::Point(0, 0));  // what follows is laid out for the unscrolled view
    }
    vsmPtrsToAllPhotos = std::move(photos);
    Settings s = host_.storySettings();
    bvmSlideshowEn = s.get(settings::kBvmSlideshowEn);
    // Cleared even when the slideshow is off, or the marked photos of an earlier story would
    // remain in the list.
    vsmPtrsToAllMipPhotos.clear();
    if (bvmSlideshowEn) vsmPtrsToAllMipPhotos = story::gatherSlideshowPhotos(vsmPtrsToAllPhotos, lossless);
    // Remembers whether the slideshow list was gathered for this story, since the setting alone
    // can't tell.
    slideshowGathered_ = bvmSlideshowEn;
    s.set(settings::kVsmCntr, story::nextStoryCounter(s.get(settings::kVsmCntr)));
    s.synchronize();
    // Stays 0 when a lossless story has no decoder or its first photo can't be decoded; the output
    // settings are then opened with that 0.
    int width = 0;
    if (!lossless) {
        width = story::captureWidthOf(vsmPtrsToAllPhotos.front());
    } else if (const LosslessPhotoDecoder decoder = host_.losslessDecoder()) {
        // The displayed width of the story's first photo.
        if (const auto photo = decoder(vsmPtrsToAllPhotos.front(), 1, nullptr)) width = photo->displayedWidth();
    }
    const bool p3 = filters.colorSpace == 1;
    const StoryMakerLayout L = host_.storyLayout();
    if (L.appleSiMacEn || L.landscape())
        configVideoMakerCustomOutputSettingsDialog(width, p3);
    else
        presentVideoAdMakerMakeDialogAC(width, p3);
}

void VideoStoryMaker::showNoPhotosAC() {
    auto ac = ui::AlertController::alertControllerWithTitle("", "");
    noPhotosAC_ = ac;
    ac->addAction(ui::AlertAction::actionWithTitle("Dismiss", ui::AlertActionStyle::Default,
                                                   [this](ui::AlertAction&) { dismissAlert(noPhotosAC_); }));
    host_.storyPresenter().presentViewController(ac, false);
    ac->setAttributedTitle({"\nNO Photos !", bold(18), ui::Color::blue()});
    ac->setAttributedMessage({"\nThe chosen sets hold no photos.\n", bold(16), ui::Color::black()});
    styleAlert(*ac, 18, 16);
}

std::string VideoStoryMaker::generateNameForVideo(bool store) {
    return host_.storyVideoName(store);
}

// ---------------------------------------------------------------- clean-up

void VideoStoryMaker::dismissAll() {
    // Covers the alerts one by one without asking which is up; a new alert member must be added
    // here, or a full clean-up would leave it on screen.
    dismissAlert(vsmConfigDialogAC_);
    dismissAlert(reasonAC_);
    dismissAlert(byDateAC_);
    dismissAlert(limitAC_);
    dismissAlert(makeDialogAC_);
    dismissAlert(noPhotosAC_);
}

void VideoStoryMaker::removeViews(int mode) {
    if (mode == 1) {
        dismissAll();
        // The flag is set before the reference is dropped, since afterwards this object could no
        // longer reach the decode to cancel it.
        if (decode_) decode_->cancelled.store(true);
        decode_.reset();
        drop(multiBurstlingVideoView);
        drop(inputScroll_);
        drop(outputScroll_);
        drop(matchesLabel_);
        drop(backingView_);
    }
    // Runs in both modes. With mode 0 only these buttons go, and the labels, bars, backing view
    // and flags stay as they were.
    for (auto& b : mblvButton) drop(b);
    if (mode != 1) return;
    for (auto& l : mblvLabel) drop(l);
    for (auto& l : mblvTapToSelectLabel) drop(l);
    drop(mblvSequenceView);
    drop(mblvActionsView);
    mblvSequenceLabel.reset();
    vsmActionsViewSeg.reset();
    vududadoroTvScrollingEn = false;
    airDropOfPhotosOrCompleteBurstlingIsActive = false;
    setScrollViewEn = false;
    // Told last, when the picker's views are gone and the share and scrolling flags are cleared,
    // so the host sees the final state.
    host_.storyPickerGone();
}

void VideoStoryMaker::cleanupVizodVideoMaker(int mode) {
    // Mode 1 relies on the host to call removeViews(1) from its rebuild; a host that skipped it
    // would leave backingView_ set and isOpen() true.
    if (mode == 1)
        host_.rebuildHomeAfterVideoMaker();  // which removes the views first
    else
        removeViews(mode);
}

}  // namespace vd
