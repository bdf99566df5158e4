#include "video/VideoStoryMaker.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <optional>
#include <system_error>

#include "common/DialogSwitch.h"
#include "common/Palette.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/imageio/Decode.h"
#include "store/SetLists.h"

namespace vd {

namespace px = platform::pixels;

namespace fs = std::filesystem;
namespace ui = platform::ui;
namespace io = platform::imageio;
using story::InputFilters;

namespace {

ui::Font bold(double size) {
    return ui::Font::withName("helveticaNeue-Bold", size);
}

std::shared_ptr<ui::Label> makeLabel(double w, double h, const std::string& text, double size, ui::Color color) {
    auto l = std::make_shared<ui::Label>(ui::Rect(0, 0, w, h));
    l->setText(text);
    l->setFont(bold(size));
    l->setTextColor(color);
    l->setTextAlignment(ui::TextAlignment::Center);
    return l;
}

void removeView(const ui::ViewPtr& v) {
    if (v) v->removeFromSuperview();
}

template <class T>
void drop(std::shared_ptr<T>& v) {
    if (v) v->removeFromSuperview();
    v.reset();
}

void dismissAlert(std::shared_ptr<ui::AlertController>& ac) {
    if (ac && ac->isPresented()) {
        if (ui::ViewController* p = ac->presentingViewController())
            p->dismissViewControllerAnimated(false);
        else
            ac->dismissViewControllerAnimated(false);
    }
    ac.reset();
}

std::string firstFileOf(const fs::path& dir) {
    std::error_code ec;
    std::vector<std::string> names;
    fs::directory_iterator it(dir, ec), end;
    if (ec) return {};
    for (; it != end; it.increment(ec)) {
        if (ec) break;
        names.push_back(it->path().filename().string());
    }
    names = getSortedListOfFiles(names);
    return names.empty() ? std::string() : names.front();
}

std::vector<fs::path> firstPhotosOfSets(const fs::path& vududadoroDir, const std::vector<std::string>& names) {
    std::vector<fs::path> out;
    for (const std::string& n : names) {
        const std::string first = firstFileOf(vududadoroDir / n);
        if (!first.empty()) out.push_back(vududadoroDir / n / first);
    }
    return out;
}

}  // namespace

// The picker's images: decoded at button size on worker threads, handed to
// the main thread in button order.
struct VideoStoryMaker::PickerDecode {
    std::vector<fs::path> files;
    LosslessPhotoDecoder lossless;  // set for lossless photos
    int width = 0, height = 0;
    std::atomic<int> next{0};
    std::atomic<bool> cancelled{false};
    std::mutex mu;
    std::vector<std::optional<ui::Image>> done;  // guarded by mu; set once decoded (null image: none)
};

namespace {

// A lossless photo for a picker button: upright, scaled to cover the button.
ui::Image losslessButtonImage(const LosslessPhotoDecoder& decoder, const fs::path& file, int width, int height) {
    const auto photo = decoder(file, 1, nullptr);
    if (!photo || !photo->image) return {};
    const int w = photo->displayedWidth(), h = photo->displayedHeight();
    if (w <= 0 || h <= 0) return {};
    const double f = std::min(1.0, std::max(static_cast<double>(width) / w, static_cast<double>(height) / h));
    const int sw = std::max(1, static_cast<int>(std::lround(w * f)));
    const int sh = std::max(1, static_cast<int>(std::lround(h * f)));
    // Scaled before it is turned: the turn then moves few pixels.
    const bool turned = photo->orientation == px::Orientation::Right || photo->orientation == px::Orientation::Left;
    px::BgrxImage small = px::scaleBgrx(*photo->image, turned ? sh : sw, turned ? sw : sh);
    if (!small.valid()) return {};
    if (photo->orientation != px::Orientation::Up) small = px::orientBgrx(small, photo->orientation);
    if (!small.valid()) return {};
    return ui::Image::fromBGRA(small.pixels.data(), small.width, small.height);
}

}  // namespace

VideoStoryMaker::VideoStoryMaker(VideoStoryMakerHost& host) : host_(host) {}

VideoStoryMaker::~VideoStoryMaker() {
    context_.end();
    if (decode_) decode_->cancelled.store(true);
}

// ---------------------------------------------------------------- looks

void VideoStoryMaker::styleAlert(ui::AlertController& ac, double, double) {
    const bool six = host_.storyLayout().iPhone6P;
    ac.view()->setTintColor(ui::Color::blue());
    const auto& panel = ac.view();
    if (panel->subviews().empty() || panel->subviews()[0]->subviews().empty()) return;
    for (const auto& v : panel->subviews()[0]->subviews()[0]->subviews()) {
        v->setAlpha(1.0);
        v->setBackgroundColor(CustomColors::customColorTextLight());
        v->setBorderColor(CustomColors::customColorAppIcon());
        v->setBorderWidth(six ? 3.33 : 5.0);
        v->setCornerRadius(six ? 6.67 : 10.0);
    }
}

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
    const int items = std::max(1, seg.numberOfSegments());
    const double w = std::floor(W * 0.9 * (twoColumns ? 0.5 : 1.0) / items);
    seg.setFrame(ui::Rect(0, 0, w * items, 29));
    for (int i = 0; i < seg.numberOfSegments(); ++i) seg.setWidth(w, i);
    seg.setTransform(ui::AffineTransform::makeScale(1.0, 1.5));
}

void VideoStoryMaker::addToDialog(const ui::ViewPtr& v, const ui::ViewPtr& container) {
    if (v && container) container->addSubview(v);
}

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
    b->addTarget(this, title, context_.wrap([f = std::move(action)](ui::Control&) { f(); }),
                 ui::TouchUpInside);
    return b;
}

// ---------------------------------------------------------------- entry

void VideoStoryMaker::vizodVideoMakerButtonAction() {
    setScrollViewEn = false;
    airDropOfPhotosOrCompleteBurstlingIsActive = false;
    if (auto root = host_.rootView()) root->setBackgroundColor(CustomColors::customColorDarkModeDark());
    configVsmBackingView();
    resetFilters();
    host_.removeHomeImageButtons();
    const StoryMakerLayout L = host_.storyLayout();
    if (L.appleSiMacEn || L.landscape())
        configVideoMakerCustomInputFilterDialog();
    else
        presentVideoStoryMakerConfigDialogAC();
}

void VideoStoryMaker::configVsmBackingView() {
    const StoryMakerLayout L = host_.storyLayout();
    host_.removeMainToolbar();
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
    prepForVsmAnalysis();
    updateVideoMakerFilterStats();
    backingView_->addSubview(matchesLabel_);
}

void VideoStoryMaker::prepForVsmAnalysis() {
    const StoryMakerPaths P = host_.storyPaths();
    sortedListOfURLsToFirstPhotos = firstPhotosOfSets(P.vududadoroDir, getSortedListOfFilesInVududadoroDir(P.vududadoroDir));
    listOfFilesInRgbDirPlusSubs.clear();
    sortedListOfURLsToFirstRgbPhotos.clear();
    std::error_code ec;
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
    for (const auto& h : headers) sortedListOfURLsToFirstRgbPhotos.push_back(P.rgbDir / (h.substr(0, h.find(".zltx")) + ".rgb2"));
    // Each candidate's facts are read once per entry; every recount uses them.
    facts_.clear();
    rgbFacts_.clear();
    for (const auto& u : sortedListOfURLsToFirstPhotos) facts_.push_back(story::readCandidateFacts(u, false));
    rgbFactsRead_ = false;
}

void VideoStoryMaker::updateVideoMakerFilterStats() {
    sortedListOfURLsToFirstPhotosv2.clear();
    sortedListOfURLsToFirstRgbPhotosv2.clear();
    int count = 0;
    if (filters.photoFormat != 0 && !rgbFactsRead_) {
        // Each lossless candidate is decoded whole, so only once a count needs it.
        const LosslessPhotoDecoder decoder = host_.losslessDecoder();
        for (const auto& u : sortedListOfURLsToFirstRgbPhotos) rgbFacts_.push_back(story::readCandidateFacts(u, true, decoder));
        rgbFactsRead_ = true;
    }
    const auto& facts = filters.photoFormat == 0 ? facts_ : rgbFacts_;
    auto& out = filters.photoFormat == 0 ? sortedListOfURLsToFirstPhotosv2 : sortedListOfURLsToFirstRgbPhotosv2;
    for (const auto& c : facts) {
        if (!story::candidateMatches(c, filters)) continue;
        ++count;
        out.push_back(c.url);
    }
    numOfVideoStoryMakerFilterMatches = count;
    if (matchesLabel_) matchesLabel_->setText(story::matchesLabelText(count));
}

// ---------------------------------------------------------------- the five filters

void VideoStoryMaker::buildFilterSegments(const ui::ViewPtr& container) {
    const double W = vsmConfigDialogFirstSubview_ ? vsmConfigDialogFirstSubview_->bounds().width() : 270;
    const bool land = host_.storyLayout().landscape() && inputScroll_ != nullptr;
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
        drop(*r.seg);
        auto seg = std::make_shared<ui::SegmentedControl>(r.items);
        styleSegment(*seg, W, land);
        seg->setCenter(land ? r.landscape : r.portrait);
        seg->addTarget(this, "segmentAction:",
                       [this, choose = r.choose](ui::Control& c) {
                           choose(static_cast<ui::SegmentedControl&>(c).selectedSegmentIndex());
                           onFilterChanged();
                       },
                       ui::ValueChanged);
        *r.seg = seg;
        addToDialog(seg, container);
    }
    refreshFilterSegments();
    // The orientation and dynamic-range builders recount.
    updateVideoMakerFilterStats();
    updateVideoMakerFilterStats();
}

void VideoStoryMaker::refreshFilterSegments() {
    const story::FilterEnables e = story::filterEnables(filters);
    if (vsmOrientationSeg) vsmOrientationSeg->setSelectedSegmentIndex(filters.orientation);
    if (vsmResolutionSeg) {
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
        vsmSdrEdrHdrSeg->setEnabled(false, 2);
        vsmSdrEdrHdrSeg->setSelectedSegmentIndex(filters.dynamicRange);
    }
}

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
    ac->setMaximumHeight(360 + host_.storyLayout().dialogVertAdjust);
    ac->setAttributedTitle({"Video Maker Input Filters", bold(18), ui::Color::blue()});
    ac->setAttributedMessage({std::string(18, '\n'), bold(16), ui::Color::black()});
    host_.storyPresenter().presentViewController(ac, false, context_.wrap([this] {
        if (!vsmConfigDialogAC_) return;
        const auto& panel = vsmConfigDialogAC_->view();
        vsmConfigDialogFirstSubview_ = panel->subviews().empty() ? panel : panel->subviews()[0];
        if (matchesLabel_ && backingView_) {
            matchesLabel_->setTextColor(ui::Color::white());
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
    vsmConfigDialogFirstSubview_ = inputScroll_;
    if (matchesLabel_ && backingView_) {
        matchesLabel_->setTextColor(ui::Color::white());
        const double bh = backingView_->bounds().height();
        matchesLabel_->setCenter(
            ui::Point(backingView_->bounds().width() / 2, bh / 2 - visible / 2 - (land ? 25 : 50)));
    }
    auto title = makeLabel(210, 30, "Video Maker Input Filters", 13, ui::Color::blue());
    title->setNumberOfLines(0);
    title->setCenter(ui::Point(width / 2, 12.5));
    inputScroll_->addSubview(title);
    buildFilterSegments(inputScroll_);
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

void VideoStoryMaker::customInputFilterProceedButtonAction() {
    drop(matchesLabel_);
    drop(inputScroll_);
    executeVideoMakerInputFiltersProceedAction();
}

// ---------------------------------------------------------------- routing

void VideoStoryMaker::executeVideoMakerInputFiltersProceedAction() {
    dismissAlert(vsmConfigDialogAC_);
    const int m = numOfVideoStoryMakerFilterMatches;
    bool groupZero = false;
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
    reasonAC_ = ac;
    ac->addAction(ui::AlertAction::actionWithTitle("Dismiss", ui::AlertActionStyle::Default, [this](ui::AlertAction&) {
        dismissAlert(reasonAC_);
        cleanupVizodVideoMaker(1);
    }));
    ac->addAction(ui::AlertAction::actionWithTitle("Retry", ui::AlertActionStyle::Default, [this](ui::AlertAction&) {
        dismissAlert(reasonAC_);
        resetFilters();
        presentVideoStoryMakerConfigDialogAC();
    }));
    ac->setAttributedTitle({"\nNO matching \"sets\" !", bold(18), ui::Color::blue()});
    ac->setAttributedMessage({"\nThe Input Filter does NOT match any burstlings !\n\n", bold(18), ui::Color::black()});
    host_.storyPresenter().presentViewController(ac, false);
    styleAlert(*ac, 18, 18);
}

// ---------------------------------------------------------------- by date

void VideoStoryMaker::generateVideoMakerFilterByDateArrays(const std::vector<fs::path>& firstPhotos, bool withAudio) {
    byDate = story::groupByDate(firstPhotos, story::readCaptureDate, story::getStorageSnapshot);
    filterByDateAudioData.assign(story::kDateGroups, {});
    if (!withAudio) return;
    const fs::path audioDir = host_.storyPaths().audioDir;
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(audioDir, ec), end;
    if (!ec)
        for (; it != end; it.increment(ec)) {
            if (ec) break;
            names.push_back(it->path().filename().string());
        }
    std::sort(names.begin(), names.end());
    filterByDateAudioData = story::audioListsByDate(byDate.dates, names, audioDir);
}

void VideoStoryMaker::presentVideoMakerFilterByDateDialog(int mode, const std::vector<std::string>& setNames) {
    byDateMode_ = mode;
    airDropByDateEn = mode == 2;
    deleteByDateEn = mode == 3;
    std::string title;
    if (mode == 0) {
        drop(matchesLabel_);
        title = story::byDateTitle(0, static_cast<int>(sortedListOfURLsToFirstPhotosv2.size()));
    } else {
        host_.removeMainToolbar();
        sortedListOfURLsToFirstPhotosv2 = firstPhotosOfSets(host_.storyPaths().vududadoroDir, setNames);
        generateVideoMakerFilterByDateArrays(sortedListOfURLsToFirstPhotosv2, true);
        title = story::byDateTitle(mode, static_cast<int>(sortedListOfURLsToFirstPhotosv2.size()));
    }
    auto ac = ui::AlertController::alertControllerWithTitle("", "");
    byDateAC_ = ac;
    auto after = [this](std::function<void()> f) {
        return [this, f = std::move(f)](ui::AlertAction&) {
            dismissAlert(byDateAC_);
            f();
        };
    };
    for (int k = 0; k < story::kDateGroups && k < byDate.groupCount(); ++k) {
        const auto& group = byDate.groups[k];
        if (group.empty()) continue;
        const std::string t = story::dateButtonTitle(byDate.labels[k], static_cast<int>(group.size()));
        ac->addAction(ui::AlertAction::actionWithTitle(t, ui::AlertActionStyle::Default, after([this, k, t, mode] {
            const auto& g = byDate.groups[k];
            if (mode == 0) {
                sortedListOfURLsToFirstPhotosv2 = g;
                setupVsmImagePicker();
            } else if (mode == 2) {
                host_.airDropByDate(g, filterByDateAudioData[k]);
            } else if (mode == 1) {
                host_.guidedTour(g);
            } else if (mode == 3) {
                std::vector<std::string> urls;
                for (const auto& p : g) urls.push_back(p.string());
                host_.deleteByDate(urls, t, k);
            }
        })));
    }
    if (mode == 0) {
        if (byDate.oldestThree.size() >= 5)
            ac->addAction(ui::AlertAction::actionWithTitle(
                "First 3 Sets/Date (" + std::to_string(byDate.oldestThree.size()) + " sets)",
                ui::AlertActionStyle::Default, after([this] {
                    sortedListOfURLsToFirstPhotosv2 = byDate.oldestThree;
                    setupVsmImagePicker();
                })));
        if (byDate.newestThree.size() >= 5)
            ac->addAction(ui::AlertAction::actionWithTitle(
                "Last 3 Sets/Date (" + std::to_string(byDate.newestThree.size()) + " sets)",
                ui::AlertActionStyle::Default, after([this] {
                    sortedListOfURLsToFirstPhotosv2 = byDate.newestThree;
                    setupVsmImagePicker();
                })));
    }
    ac->addAction(ui::AlertAction::actionWithTitle("Dismiss", ui::AlertActionStyle::Cancel, after([this, mode] {
        if (mode == 0)
            setupVsmImagePicker();
        else
            host_.configMainToolbar();
    })));
    host_.storyPresenter().presentViewController(ac, false);
    ac->setAttributedTitle({title, bold(18), CustomColors::customColorAppIcon()});
    ac->setAttributedMessage({"", bold(16), ui::Color::black()});
    styleAlert(*ac, 18, 16);
}

// ---------------------------------------------------------------- set picker

void VideoStoryMaker::openSharePicker(const std::vector<fs::path>& photos, bool photoShareUnderWay) {
    setScrollViewEn = true;
    airDropOfPhotosOrCompleteBurstlingIsActive = photoShareUnderWay;
    sortedListOfURLsToPhotos = photos;
    if (photos.empty()) return;
    setupVsmImagePicker();
}

void VideoStoryMaker::setupVsmImagePicker() {
    const StoryMakerLayout L = host_.storyLayout();
    auto container = host_.homeScrollView();
    host_.removeMainToolbar();
    if (decode_) decode_->cancelled.store(true);
    decode_.reset();
    drop(multiBurstlingVideoView);
    mblvArray.clear();
    vududadoroTvScrollingEn = true;
    mblvTapToSelectCntr = 0;
    pickerImagesShown = 0;

    const bool lossless = !setScrollViewEn && filters.photoFormat != 0;
    const std::vector<fs::path>& list = setScrollViewEn ? sortedListOfURLsToPhotos
                                        : lossless       ? sortedListOfURLsToFirstRgbPhotosv2
                                                         : sortedListOfURLsToFirstPhotosv2;
    float r = story::heightFactorForFilters(filters.orientation, filters.resolution);
    if (setScrollViewEn) {
        // The first photo's displayed size, from its header.
        auto facts = list.empty() ? story::CandidateFacts{} : story::readCandidateFacts(list.front(), false);
        r = story::heightFactorForPhoto(facts.width, facts.height);
    }
    const int n = static_cast<int>(list.size());
    pickerGeometry = story::pickerGeometry(L.inWidth, L.inHeight, r, n, L.iPhone6P);
    const auto& g = pickerGeometry;
    multiBurstlingVideoView = std::make_shared<ui::View>(ui::Rect(0, 0, g.W, g.P));
    multiBurstlingVideoView->setBackgroundColor(CustomColors::customColorDarkModeDark());
    multiBurstlingVideoView->setBorderColor(CustomColors::customColorVududadoro());
    multiBurstlingVideoView->setBorderWidth(L.iPhone6P ? 1.33 : 2);
    multiBurstlingVideoView->setCornerRadius(L.iPhone6P ? 3.33 : 5);
    multiBurstlingVideoView->setClipsToBounds(true);
    for (int k = 1; k <= story::kPickerButtons; ++k) {
        auto b = std::make_shared<ui::Button>(ui::Rect(0, 0, g.W, g.H));
        b->setCenter(ui::Point(g.W / 2, g.buttonCenterY(k)));
        b->setBackgroundColor(colorWithHSB(0, 0, 0.9, 1));
        b->setBorderColor(CustomColors::customColorDuVo());
        b->setBorderWidth(3);
        b->setCornerRadius(3);
        b->setMasksToBounds(true);
        b->setAccessibilityIdentifier("mblvButton_" + std::to_string(k));
        b->addTarget(this, "mblvButton_" + std::to_string(k) + "_Action:",
                     context_.wrap([this, k](ui::Control&) { mblvButtonAction(k); }), ui::TouchUpInside);
        mblvButton[k] = b;
        auto name = makeLabel(150, 30, "", 20, CustomColors::customColorText());
        name->setCenter(ui::Point(g.W / 2, g.nameLabelCenterY(k)));
        mblvLabel[k] = name;
        auto order = makeLabel(150, 30, "", 20, CustomColors::customColorText());
        order->setCenter(ui::Point(g.W / 2, g.orderLabelCenterY(k)));
        mblvTapToSelectLabel[k] = order;
    }
    numOfPhotosOrSets = n;
    const int shown = std::min(n, story::kPickerButtons);
    for (int i = 1; i <= shown; ++i) {
        const fs::path& url = list[i - 1];
        const std::string file = url.filename().string();
        mblvPathToSubDir[i] = story::pickerPathForEntry(url.string(), setScrollViewEn, lossless);
        mblvLabel[i]->setText(story::pickerNameLabel(file, setScrollViewEn));
        mblvButton[i]->imageView()->setContentMode(ui::ContentMode::ScaleAspectFit);
        multiBurstlingVideoView->addSubview(mblvButton[i]);
        multiBurstlingVideoView->addSubview(mblvLabel[i]);
    }
    if (container) {
        container->addSubview(multiBurstlingVideoView);
        container->setContentSize(ui::Size(g.W, g.P));
    }
    configMblvSequenceView();
    configMblvActionsView();
    host_.storyPickerShown();
    pinPickerBars();
    startPickerDecodes(list, shown, lossless);
}

void VideoStoryMaker::startPickerDecodes(const std::vector<fs::path>& list, int count, bool lossless) {
    if (count <= 0) return;
    auto d = std::make_shared<PickerDecode>();
    if (lossless) {
        d->lossless = host_.losslessDecoder();
        if (!d->lossless) return;  // the buttons keep their background
    }
    d->files.assign(list.begin(), list.begin() + count);
    d->width = std::max(1, static_cast<int>(pickerGeometry.W));
    d->height = std::max(1, static_cast<int>(pickerGeometry.H));
    d->done.assign(count, std::nullopt);
    decode_ = d;
    // The workers touch only the decode state; what they hand back runs on the
    // main thread while the maker lasts.
    auto delivered = context_.wrap([this, d] {
        if (decode_ == d) deliverPickerImages();
    });
    // A lossless photo decodes whole (up to 12 Mpx, about 100 MB while it is
    // turned into a button image): fewer of them at a time.
    const int workers = std::min(count, lossless ? 3 : 8);
    for (int w = 0; w < workers; ++w) {
        platform::dispatch::globalHighAsync([d, delivered] {
            for (;;) {
                if (d->cancelled.load()) return;
                const int i = d->next.fetch_add(1);
                if (i >= static_cast<int>(d->files.size())) return;
                io::DecodeOptions o;
                o.layout = io::PixelLayout::BGRA;
                o.thumbnailCoverage = 0.5;
                ui::Image img;
                if (d->lossless) {
                    img = losslessButtonImage(d->lossless, d->files[i], d->width, d->height);
                } else if (auto px = io::decodeImageScaled(d->files[i], d->width, d->height, o)) {
                    img = ui::Image::fromBGRA(px->pixels.data(), px->width, px->height);
                }
                {
                    std::lock_guard<std::mutex> lock(d->mu);
                    d->done[i] = img;
                }
                platform::dispatch::mainAsync(delivered);
            }
        });
    }
}

void VideoStoryMaker::deliverPickerImages() {
    if (!decode_) return;
    std::lock_guard<std::mutex> lock(decode_->mu);
    while (pickerImagesShown < static_cast<int>(decode_->done.size()) && decode_->done[pickerImagesShown]) {
        const int k = pickerImagesShown + 1;
        const ui::Image& img = *decode_->done[pickerImagesShown];
        if (!img.isNull() && mblvButton[k]) mblvButton[k]->setImage(img);
        decode_->done[pickerImagesShown] = ui::Image();  // the button holds it now
        ++pickerImagesShown;
    }
}

void VideoStoryMaker::configMblvSequenceView() {
    const StoryMakerLayout L = host_.storyLayout();
    const double H = story::pickerBarHeight(L.iPhone6P);
    drop(mblvSequenceView);
    drop(mblvSequenceLabel);
    mblvSequenceView = std::make_shared<ui::View>(ui::Rect(0, 0, L.inWidth, H));
    mblvSequenceView->setCenter(ui::Point(L.inWidth / 2, L.iPhoneX ? H : H / 2));
    mblvSequenceView->setBackgroundColor(CustomColors::customColorTextLight());
    mblvSequenceView->setBorderColor(CustomColors::customColorAppIcon());
    mblvSequenceView->setBorderWidth(1);
    mblvSequenceView->setCornerRadius(1);
    mblvSequenceView->setClipsToBounds(true);
    mblvSequenceView->setZPosition(100);
    multiBurstlingVideoView->addSubview(mblvSequenceView);
    const double inset = L.iPhone6P ? 3.33 : 5;
    mblvSequenceLabel = std::make_shared<ui::Label>(ui::Rect(0, 0, L.inWidth - inset, H - inset));
    mblvSequenceLabel->setCenter(ui::Point(L.inWidth / 2, H / 2));
    mblvSequenceLabel->setNumberOfLines(0);
    mblvSequenceLabel->setTextAlignment(ui::TextAlignment::Center);
    mblvSequenceLabel->setText(story::sequencePrompt(setScrollViewEn));
    mblvSequenceView->addSubview(mblvSequenceLabel);
}

void VideoStoryMaker::configMblvActionsView() {
    const StoryMakerLayout L = host_.storyLayout();
    const double H = story::pickerBarHeight(L.iPhone6P);
    drop(mblvActionsView);
    mblvActionsView = std::make_shared<ui::View>(ui::Rect(0, 0, L.inWidth, H));
    mblvActionsView->setCenter(ui::Point(L.inWidth / 2, L.iPhoneX ? L.inHeight - H : L.inHeight - H / 2));
    mblvActionsView->setBackgroundColor(CustomColors::customColorTextLight());
    mblvActionsView->setBorderColor(CustomColors::customColorAppIcon());
    mblvActionsView->setBorderWidth(4.5);
    mblvActionsView->setCornerRadius(1.5);
    mblvActionsView->setClipsToBounds(true);
    mblvActionsView->setZPosition(100);
    multiBurstlingVideoView->addSubview(mblvActionsView);
    configVsmActionsViewSegment();
}

void VideoStoryMaker::configVsmActionsViewSegment() {
    drop(vsmActionsViewSeg);
    const bool lossless = filters.photoFormat != 0;
    const auto& matching = lossless ? sortedListOfURLsToFirstRgbPhotosv2 : sortedListOfURLsToFirstPhotosv2;
    const auto items = story::actionItems(setScrollViewEn, matching.size());
    auto seg = std::make_shared<ui::SegmentedControl>();
    for (std::size_t i = 0; i < items.size(); ++i) {
        const int at = static_cast<int>(i);
        if (items[i] == "house")
            seg->insertSegment(ui::Image::systemImage("house", 20, ui::Color::white()), at);
        else if (items[i] == "share")
            seg->insertSegment(ui::Image::systemImage("square.and.arrow.up", 20, ui::Color::white()), at);
        else
            seg->insertSegment(items[i], at);
    }
    seg->setMomentary(true);
    const double W = mblvActionsView->bounds().width();
    styleSegment(*seg, W, false);
    const double w = story::actionItemWidth(W, seg->numberOfSegments());
    seg->setFrame(ui::Rect(0, 0, w * seg->numberOfSegments(), 29));
    for (int i = 0; i < seg->numberOfSegments(); ++i) seg->setWidth(w, i);
    seg->setTransform(ui::AffineTransform::makeScale(1.0, 1.5));
    seg->setCenter(ui::Point(W / 2, mblvActionsView->bounds().height() / 2));
    seg->setAccessibilityIdentifier("vsmActionsViewSeg");
    seg->addTarget(this, "vsmActionsViewSegmentAction:",
                   [this](ui::Control& c) {
                       vsmActionsViewSegmentAction(static_cast<ui::SegmentedControl&>(c).selectedSegmentIndex());
                   },
                   ui::ValueChanged);
    seg->setEnabled(!mblvArray.empty(), 2);
    vsmActionsViewSeg = seg;
    mblvActionsView->addSubview(seg);
}

void VideoStoryMaker::pinPickerBars() {
    auto c = host_.homeScrollView();
    if (!c || !mblvSequenceView || !mblvActionsView) return;
    const auto b = story::pinnedBarCenters(host_.storyLayout().iPhoneX, mblvSequenceView->frame().height(),
                                           mblvActionsView->frame().height(), c->contentOffset().y,
                                           c->frame().height());
    mblvSequenceView->setCenter(ui::Point(mblvSequenceView->center().x, b.sequenceY));
    mblvActionsView->setCenter(ui::Point(mblvActionsView->center().x, b.actionsY));
}

// ---------------------------------------------------------------- scene sequence

void VideoStoryMaker::mblvButtonAction(int n) {
    if (n < 1 || n > story::kPickerButtons) return;
    if (mblvTapToSelectCntr >= story::kPickerButtons) {
        presentMblvBurstlingLimitAC();
        return;
    }
    mblvArray.push_back(mblvPathToSubDir[n]);
    ++mblvTapToSelectCntr;
    if (auto& l = mblvTapToSelectLabel[n]) {
        l->setText("#" + std::to_string(mblvTapToSelectCntr));
        if (multiBurstlingVideoView) multiBurstlingVideoView->addSubview(l);
    }
    updateMblvSequenceLabel();
}

void VideoStoryMaker::updateMblvSequenceLabel() {
    if (!mblvSequenceLabel) return;
    mblvSequenceLabel->removeFromSuperview();
    const bool lossless = filters.photoFormat != 0;
    std::vector<std::string> names;
    for (const std::string& e : mblvArray) {
        const std::string first = (setScrollViewEn || lossless) ? std::string() : firstFileOf(e);
        names.push_back(story::sequenceShortName(e, setScrollViewEn, lossless, first));
    }
    if (const double size = story::sequenceFontSize(names.size()); size > 0) mblvSequenceLabel->setFont(bold(size));
    mblvSequenceLabel->setText(story::sequenceLabelText(names, airDropOfPhotosOrCompleteBurstlingIsActive));
    if (vsmActionsViewSeg) vsmActionsViewSeg->setEnabled(!mblvArray.empty(), 2);
    if (mblvSequenceView) mblvSequenceView->addSubview(mblvSequenceLabel);
}

void VideoStoryMaker::presentMblvBurstlingLimitAC() {
    auto ac = ui::AlertController::alertControllerWithTitle("", "");
    limitAC_ = ac;
    ac->addAction(ui::AlertAction::actionWithTitle("Dismiss", ui::AlertActionStyle::Default,
                                                   [this](ui::AlertAction&) { dismissAlert(limitAC_); }));
    host_.storyPresenter().presentViewController(ac, false);
    ac->setAttributedTitle({"\nCan't Add to the List", bold(20), ui::Color::blue()});
    ac->setAttributedMessage({"\nAlready @ the Limit !\n", bold(20), ui::Color::black()});
    styleAlert(*ac, 20, 20);
}

void VideoStoryMaker::multiBurstlingVideoResetButtonAction() {
    mblvTapToSelectCntr = 0;
    for (auto& l : mblvTapToSelectLabel)
        if (l) l->removeFromSuperview();
    mblvArray.clear();
    if (mblvSequenceLabel && mblvSequenceView) {
        mblvSequenceLabel->removeFromSuperview();
        mblvSequenceView->addSubview(mblvSequenceLabel);
    }
}

void VideoStoryMaker::vsmActionsViewSegmentAction(int index) {
    switch (index) {
        case 0: cleanupVizodVideoMaker(1); break;
        case 1:
            if (vsmActionsViewSeg) vsmActionsViewSeg->setSelectedSegmentIndex(-1);
            multiBurstlingVideoResetButtonAction();
            if (mblvSequenceLabel) mblvSequenceLabel->setText(story::sequencePrompt(setScrollViewEn));
            if (vsmActionsViewSeg) vsmActionsViewSeg->setEnabled(false, 2);
            break;
        case 2: {
            if (mblvArray.empty()) break;
            if (!setScrollViewEn) {
                vsmMakeButtonAction();
                break;
            }
            std::vector<fs::path> picks(mblvArray.begin(), mblvArray.end());
            drop(matchesLabel_);
            drop(multiBurstlingVideoView);
            vududadoroTvScrollingEn = false;
            host_.storyPickerGone();
            if (auto c = host_.homeScrollView()) {
                const auto L = host_.storyLayout();
                c->setContentSize(ui::Size(L.inWidth, L.inHeight));
        c->setContentOffset(ui::Point(0, 0));  // what follows is laid out for the unscrolled view
            }
            host_.shareStoryPicks(picks);
            break;
        }
        case 3:
            if (!setScrollViewEn) {
                setSequenceForALLVideoScenes(0);
            } else {
                multiBurstlingVideoResetButtonAction();
                const int m = std::min<int>(static_cast<int>(sortedListOfURLsToPhotos.size()), story::kPickerButtons);
                for (int i = 0; i < m; ++i) mblvButtonAction(i + 1);
            }
            break;
        case 4: setSequenceForALLVideoScenes(1); break;
        default: break;
    }
}

void VideoStoryMaker::setSequenceForALLVideoScenes(int direction) {
    multiBurstlingVideoResetButtonAction();
    const bool lossless = filters.photoFormat != 0;
    const auto& list = lossless ? sortedListOfURLsToFirstRgbPhotosv2 : sortedListOfURLsToFirstPhotosv2;
    for (int k : story::selectAllButtons(list.size(), direction)) mblvButtonAction(k);
}

// ---------------------------------------------------------------- make action

void VideoStoryMaker::vsmMakeButtonAction() {
    const bool lossless = filters.photoFormat != 0;
    const StoryMakerPaths P = host_.storyPaths();
    std::vector<fs::path> photos = story::gatherStoryPhotos(mblvArray, lossless, listOfFilesInRgbDirPlusSubs, P.rgbDir);
    if (lossless) std::sort(listOfFilesInRgbDirPlusSubs.begin(), listOfFilesInRgbDirPlusSubs.end());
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
    vsmPtrsToAllMipPhotos.clear();
    if (bvmSlideshowEn) vsmPtrsToAllMipPhotos = story::gatherSlideshowPhotos(vsmPtrsToAllPhotos, lossless);
    slideshowGathered_ = bvmSlideshowEn;
    s.set(settings::kVsmCntr, story::nextStoryCounter(s.get(settings::kVsmCntr)));
    s.synchronize();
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

// ---------------------------------------------------------------- output settings

void VideoStoryMaker::buildOutputControls(const ui::ViewPtr& container, int captureWidth, bool p3En) {
    const double w = videoAdMakerMakeDialogFirstSubview_ ? videoAdMakerMakeDialogFirstSubview_->bounds().width() : 270;
    const bool land = host_.storyLayout().landscape() && outputScroll_ != nullptr;
    auto place = [&](const Seg& seg, ui::Point portrait, ui::Point landscape) {
        styleSegment(*seg, w, land);
        seg->setCenter(land ? landscape : portrait);
        addToDialog(seg, container);
    };
    // Resolution.
    drop(videoAdMakerOutputResolutionSeg);
    const story::ResolutionItems res = story::resolutionItems(captureWidth);
    videoAdMakerOutputResolutionSeg = std::make_shared<ui::SegmentedControl>(res.items);
    output = story::initialOutputSettings(filters.colorSpace, host_.supportsHwHevcEncoding());
    if (!res.items.empty()) {
        videoAdMakerOutputResolutionSeg->setEnabled(res.secondEnabled, 1);
        videoAdMakerOutputResolutionSeg->setSelectedSegmentIndex(0);
    }
    videoAdMakerOutputResolutionSeg->addTarget(
        this, "videoAdMakerOutputResolutionSegmentAction:",
        [this](ui::Control& c) { output.resolution = static_cast<ui::SegmentedControl&>(c).selectedSegmentIndex(); },
        ui::ValueChanged);
    place(videoAdMakerOutputResolutionSeg, {0.5 * w, 150}, {0.25 * w, 50});
    // Format.
    drop(vsmVideoFormatSeg);
    vsmVideoFormatSeg = std::make_shared<ui::SegmentedControl>(std::vector<std::string>{"H.264", "HEVC"});
    vsmVideoFormatSeg->addTarget(
        this, "videoStoryMakerVideoFormatSegmentAction:",
        [this](ui::Control& c) { output.format = static_cast<ui::SegmentedControl&>(c).selectedSegmentIndex(); },
        ui::ValueChanged);
    place(vsmVideoFormatSeg, {0.5 * w, 215}, {0.75 * w, 50});
    refreshFormatSegment();
    if (!p3En) return;
    auto fixedSeg = [&](Seg& seg, std::vector<std::string> items, int enabledItems, ui::Point p, ui::Point l,
                        std::function<void(int)> act) {
        drop(seg);
        seg = std::make_shared<ui::SegmentedControl>(items);
        for (int i = 0; i < seg->numberOfSegments(); ++i) seg->setEnabled(i < enabledItems, i);
        seg->setSelectedSegmentIndex(0);
        seg->addTarget(this, items[0],
                       [act](ui::Control& c) { act(static_cast<ui::SegmentedControl&>(c).selectedSegmentIndex()); },
                       ui::ValueChanged);
        place(seg, p, l);
    };
    fixedSeg(videoMakerVideoPrimariesSeg, {"709", "P3 D65", "2020"}, 2, {0.5 * w, 280}, {0.25 * w, 115}, [this](int i) {
        story::choosePrimaries(output, i, filters.dynamicRange);
        refreshFormatSegment();
        if (videoMakerVideoTransferSeg) videoMakerVideoTransferSeg->setSelectedSegmentIndex(0);
        if (videoMakerVideoMatrixSeg) videoMakerVideoMatrixSeg->setSelectedSegmentIndex(0);
    });
    fixedSeg(videoMakerVideoTransferSeg, {"SDR", "PQ", "HLG"}, 1, {0.5 * w, 345}, {0.75 * w, 115},
             [this](int i) { output.transfer = i; });
    fixedSeg(videoMakerVideoMatrixSeg, {"709", "2020"}, 1, {0.5 * w, 410}, {0.25 * w, 180},
             [this](int i) { output.matrix = i; });
    Settings s = host_.storySettings();
    videoMakerCapturedAudioEn = s.get(settings::kVideoMakerCapturedAudioEn);
    bvmSlideshowEn = s.get(settings::kBvmSlideshowEn);
    addCaptionsEn = false;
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
        sw->addTarget(this, r.text, [act = r.act](ui::Control& c) { act(static_cast<ui::Switch&>(c).isOn()); },
                      ui::ValueChanged);
        *r.sw = sw;
        auto label = makeLabel(150, 30, r.text, r.size, ui::Color::black());
        label->setAdjustsFontSizeToFitWidth(true);
        label->setMinimumScaleFactor(0.5);
        label->setCenter(land ? r.ll : r.l);
        addToDialog(sw, container);
        addToDialog(label, container);
    }
}

void VideoStoryMaker::refreshFormatSegment() {
    if (!vsmVideoFormatSeg) return;
    vsmVideoFormatSeg->setEnabled(output.h264Enabled, 0);
    vsmVideoFormatSeg->setEnabled(output.hevcEnabled, 1);
    vsmVideoFormatSeg->setSelectedSegmentIndex(output.format);
}

void VideoStoryMaker::presentVideoAdMakerMakeDialogAC(int captureWidth, bool p3En) {
    videoMakerMakeVideoCntr = host_.storySettings().get(settings::kVideoMakerMakeVideoCntr);
    nameOfVideo = generateNameForVideo(false);
    auto ac = ui::AlertController::alertControllerWithTitle("", "");
    makeDialogAC_ = ac;
    ac->addAction(ui::AlertAction::actionWithTitle("Dismiss", ui::AlertActionStyle::Default, [this](ui::AlertAction&) {
        dismissAlert(makeDialogAC_);
        cleanupVizodVideoMaker(1);
    }));
    ac->addAction(ui::AlertAction::actionWithTitle("Make Video", ui::AlertActionStyle::Default,
                                                   [this](ui::AlertAction&) { executeVideoMakerOutputSettingsMakeVideoAction(); }));
    ac->setMaximumHeight(host_.storyLayout().dialogVertAdjust + (p3En ? 575 : 215));
    ac->setAttributedTitle({"Video Maker Output Settings", bold(18), ui::Color::blue()});
    ac->setAttributedMessage({story::outputSettingsMessage(nameOfVideo, p3En), bold(16), ui::Color::black()});
    host_.storyPresenter().presentViewController(ac, false, context_.wrap([this, captureWidth, p3En] {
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
    videoAdMakerMakeDialogFirstSubview_ = outputScroll_;
    auto title = makeLabel(210, 30, "Video Maker Output Settings", 13, ui::Color::blue());
    title->setNumberOfLines(0);
    title->setCenter(ui::Point(width / 2, 12.5));
    outputScroll_->addSubview(title);
    buildOutputControls(outputScroll_, captureWidth, p3En);
    const double y = land ? 345 : 675;
    outputScroll_->addSubview(circleButton("Dismiss", ui::Color::blue(), width / 3, y, [this] { cleanupVizodVideoMaker(1); }));
    outputScroll_->addSubview(circleButton("Make\nVideo", ui::Color::red(), 2 * width / 3, y, [this] {
        drop(outputScroll_);
        executeVideoMakerOutputSettingsMakeVideoAction();
    }));
}

void VideoStoryMaker::executeVideoMakerOutputSettingsMakeVideoAction() {
    Settings s = host_.storySettings();
    // The name's number is taken now.
    nameOfVideo = generateNameForVideo(true);
    ++videoMakerMakeVideoCntr;
    s.set(settings::kVideoMakerMakeVideoCntr, videoMakerMakeVideoCntr);
    s.synchronize();
    dismissAlert(makeDialogAC_);
    // The slideshow follows the switch as it stands now.
    const bool lossless = filters.photoFormat != 0;
    if (!bvmSlideshowEn)
        vsmPtrsToAllMipPhotos.clear();
    else if (!slideshowGathered_)
        vsmPtrsToAllMipPhotos = story::gatherSlideshowPhotos(vsmPtrsToAllPhotos, lossless);
    StoryVideo v;
    v.photos = vsmPtrsToAllPhotos;
    v.slideshow = vsmPtrsToAllMipPhotos;
    for (const auto& e : mblvArray) v.scenes.emplace_back(e);
    v.name = nameOfVideo;
    v.inputDisplayP3 = filters.colorSpace == 1;
    v.hevc = output.format == 1;
    v.resolutionMode = output.resolution;
    v.primariesP3 = output.primaries == 1;
    v.capturedAudio = videoMakerCapturedAudioEn;
    v.addCaptions = addCaptionsEn;
    v.lossless = lossless;
    if (!host_.makeStoryVideo(v)) VD_LOG(platform::log::kLogVideo, Warning, "the story %s was not started", v.name.c_str());
}

// ---------------------------------------------------------------- clean-up

void VideoStoryMaker::dismissAll() {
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
        if (decode_) decode_->cancelled.store(true);
        decode_.reset();
        drop(multiBurstlingVideoView);
        drop(inputScroll_);
        drop(outputScroll_);
        drop(matchesLabel_);
        drop(backingView_);
    }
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
    host_.storyPickerGone();
}

void VideoStoryMaker::cleanupVizodVideoMaker(int mode) {
    if (mode == 1)
        host_.rebuildHomeAfterVideoMaker();  // which removes the views first
    else
        removeViews(mode);
}

}  // namespace vd
