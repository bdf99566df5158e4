// The story maker's set picker: its buttons, the decode pool that gives
// them their images in button order, the sequence and action bars, and the
// scene sequence the taps build.
#include "video/VideoStoryMaker.h"

#include <algorithm>
#include <cmath>

#include "common/Palette.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/imageio/Decode.h"
#include "video/StoryMakerParts.h"
#include "video/StoryPickerDecode.h"

namespace vd {

namespace px = platform::pixels;
namespace fs = std::filesystem;
namespace ui = platform::ui;
namespace io = platform::imageio;
using namespace storymaker;

namespace {

// A lossless photo for a picker button: upright, scaled to cover the button.
ui::Image losslessButtonImage(const LosslessPhotoDecoder& decoder, const fs::path& file, int width, int height) {
    const auto photo = decoder(file, 1, nullptr);
    // A photo that can't be decoded gives a null image, which deliverPickerImages passes over, so
    // the button keeps its background.
    if (!photo || !photo->image) return {};
    const int w = photo->displayedWidth(), h = photo->displayedHeight();
    if (w <= 0 || h <= 0) return {};
    // The larger ratio makes the photo cover the button in both directions, and the limit of 1
    // keeps a small photo from being enlarged. A 3000 x 4000 photo for a 400 x 300 button gives
    // max(0.133, 0.075), so 400 x 533.
    const double f = std::min(1.0, std::max(static_cast<double>(width) / w, static_cast<double>(height) / h));
    // A very long, narrow photo could round to nothing on one side, so one pixel is the least.
    const int sw = std::max(1, static_cast<int>(std::lround(w * f)));
    const int sh = std::max(1, static_cast<int>(std::lround(h * f)));
    // Scaled before it is turned: the turn then moves few pixels.
    const bool turned = photo->orientation == px::Orientation::Right || photo->orientation == px::Orientation::Left;
    // The pixels are still in their stored position, so for a quarter turn width and height change
    // places: a photo to be shown as 400 x 533 is scaled to 533 x 400 and gets its final shape
    // from the turn.
    px::BgrxImage small = px::scaleBgrx(*photo->image, turned ? sh : sw, turned ? sw : sh);
    if (!small.valid()) return {};
    if (photo->orientation != px::Orientation::Up) small = px::orientBgrx(small, photo->orientation);
    if (!small.valid()) return {};
    return ui::Image::fromBGRA(small.pixels.data(), small.width, small.height);
}

}  // namespace

// ---------------------------------------------------------------- set picker

void VideoStoryMaker::openSharePicker(const std::vector<fs::path>& photos, bool photoShareUnderWay) {
    // Must be set before setupVsmImagePicker, which chooses its list, proportions and labels by
    // it. With no photos the flags are set but no picker is opened.
    setScrollViewEn = true;
    airDropOfPhotosOrCompleteBurstlingIsActive = photoShareUnderWay;
    sortedListOfURLsToPhotos = photos;
    if (photos.empty()) return;
    setupVsmImagePicker();
}

// Builds the picker from nothing each time: it stops the old decode, forgets the taps, lays out
// buttons and bars and starts the new decode last. It shows single photos when setScrollViewEn is
// set, and otherwise the first photo of each set.
void VideoStoryMaker::setupVsmImagePicker() {
    const StoryMakerLayout L = host_.storyLayout();
    auto container = host_.homeScrollView();
    host_.removeMainToolbar();
    // The workers share ownership of their state, so letting go of it here would not stop them;
    // the flag does. Once decode_ no longer points to it, late deliveries from the old pool are
    // ignored.
    if (decode_) decode_->cancelled.store(true);
    decode_.reset();
    drop(multiBurstlingVideoView);
    mblvArray.clear();
    vududadoroTvScrollingEn = true;
    mblvTapToSelectCntr = 0;
    pickerImagesShown = 0;

    // The photo format filter has no say when photos are being shared; it picks the list only for
    // sets.
    const bool lossless = !setScrollViewEn && filters.photoFormat != 0;
    const std::vector<fs::path>& list = setScrollViewEn ? sortedListOfURLsToPhotos
                                        : lossless       ? sortedListOfURLsToFirstRgbPhotosv2
                                                         : sortedListOfURLsToFirstPhotosv2;
    // For sets the button's shape comes from the orientation and resolution filters; for shared
    // photos the first photo sets it for the whole picker.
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
    // The full number of buttons and labels is made, even for a short list, so the numbered arrays
    // hold no leftovers from the last picker. Only those with an entry are added to the view
    // below.
    for (int k = 1; k <= story::kPickerButtons; ++k) {
        auto b = std::make_shared<ui::Button>(ui::Rect(0, 0, g.W, g.H));
        b->setCenter(ui::Point(g.W / 2, g.buttonCenterY(k)));
        b->setBackgroundColor(colorWithHSB(0, 0, 0.9, 1));
        b->setBorderColor(CustomColors::customColorDuVo());
        b->setBorderWidth(3);
        b->setCornerRadius(3);
        b->setMasksToBounds(true);
        b->setAccessibilityIdentifier("mblvButton_" + std::to_string(k));
        // k is copied, so the handler knows its own button number.
        b->addTarget(this, "mblvButton_" + std::to_string(k) + "_Action:",
                     context_.wrap([this, k](ui::Control&) { mblvButtonAction(k); }), ui::TouchUpInside);
        mblvButton[k] = b;
        auto name = makeLabel(150, 30, "", 20, CustomColors::customColorText());
        name->setCenter(ui::Point(g.W / 2, g.nameLabelCenterY(k)));
        mblvLabel[k] = name;
        // This label stays out of the view until its button is tapped and gets a place in the
        // sequence.
        auto order = makeLabel(150, 30, "", 20, CustomColors::customColorText());
        order->setCenter(ui::Point(g.W / 2, g.orderLabelCenterY(k)));
        mblvTapToSelectLabel[k] = order;
    }
    numOfPhotosOrSets = n;
    // Entries beyond kPickerButtons get no button, though numOfPhotosOrSets counts them.
    const int shown = std::min(n, story::kPickerButtons);
    for (int i = 1; i <= shown; ++i) {
        // Buttons count from 1 and the list from 0: button 1 shows list[0].
        const fs::path& url = list[i - 1];
        const std::string file = url.filename().string();
        // This is the string a tap adds to the sequence, so it must be set before the button can
        // be used.
        mblvPathToSubDir[i] = story::pickerPathForEntry(url.string(), setScrollViewEn, lossless);
        mblvLabel[i]->setText(story::pickerNameLabel(file, setScrollViewEn));
        mblvButton[i]->imageView()->setContentMode(ui::ContentMode::ScaleAspectFit);
        multiBurstlingVideoView->addSubview(mblvButton[i]);
        multiBurstlingVideoView->addSubview(mblvLabel[i]);
    }
    if (container) {
        container->addSubview(multiBurstlingVideoView);
        // The scroll range becomes the whole picker, however many entries it shows.
        container->setContentSize(ui::Size(g.W, g.P));
    }
    // The bars are added after the buttons, and the action bar after mblvArray was cleared, so its
    // third item starts disabled. Both bars must exist before pinPickerBars moves them.
    configMblvSequenceView();
    configMblvActionsView();
    host_.storyPickerShown();
    pinPickerBars();
    startPickerDecodes(list, shown, lossless);
}

// Starts a pool of workers that share one PickerDecode. Each takes the next free photo, stores its
// image under the photo's index and asks the main thread to show what is ready.
void VideoStoryMaker::startPickerDecodes(const std::vector<fs::path>& list, int count, bool lossless) {
    if (count <= 0) return;
    auto d = std::make_shared<PickerDecode>();
    if (lossless) {
        d->lossless = host_.losslessDecoder();
        if (!d->lossless) return;  // the buttons keep their background
    }
    // The workers get their own copy of the paths, so the maker may change its lists while they
    // run.
    d->files.assign(list.begin(), list.begin() + count);
    d->width = std::max(1, static_cast<int>(pickerGeometry.W));
    d->height = std::max(1, static_cast<int>(pickerGeometry.H));
    // An empty slot means not finished yet. A finished photo fills its slot even when the decode
    // failed, and the delivery depends on that difference.
    d->done.assign(count, std::nullopt);
    decode_ = d;
    // The workers touch only the decode state; what they hand back runs on the
    // main thread while the maker lasts.
    auto delivered = context_.wrap([this, d] {
        // Deliveries already queued for an earlier picker find a different decode_ and do nothing.
        if (decode_ == d) deliverPickerImages();
    });
    // A lossless photo decodes whole (up to 12 Mpx, about 100 MB while it is
    // turned into a button image): fewer of them at a time.
    const int workers = std::min(count, lossless ? 3 : 8);
    for (int w = 0; w < workers; ++w) {
        platform::dispatch::globalHighAsync([d, delivered] {
            for (;;) {
                // Looked at between photos only; a decode already begun runs to its end.
                if (d->cancelled.load()) return;
                // The atomic counter gives each index to one worker. With three workers the first
                // indices are 0, 1 and 2, and whoever finishes first takes 3.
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
                    // The main thread reads the slots under the same lock. A null image is stored
                    // too, as a slot left empty would hold back the photos after it.
                    std::lock_guard<std::mutex> lock(d->mu);
                    d->done[i] = img;
                }
                // Posted after the lock is released, once per photo. One delivery may show several
                // images or none.
                platform::dispatch::mainAsync(delivered);
            }
        });
    }
}

// Fills the buttons strictly in order, stopping at the first unfinished photo. If photos 2 and 3
// are ready before photo 1, nothing is shown; when photo 1 arrives, the same call shows all three.
void VideoStoryMaker::deliverPickerImages() {
    if (!decode_) return;
    std::lock_guard<std::mutex> lock(decode_->mu);
    while (pickerImagesShown < static_cast<int>(decode_->done.size()) && decode_->done[pickerImagesShown]) {
        const int k = pickerImagesShown + 1;
        const ui::Image& img = *decode_->done[pickerImagesShown];
        // img refers to the slot itself, so the button must get it before the slot is emptied
        // below. A null image leaves the background showing.
        if (!img.isNull() && mblvButton[k]) mblvButton[k]->setImage(img);
        // The slot keeps a null image and does not go back to unfinished; only the pixels are let
        // go.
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
    // On an iPhoneX layout the bar starts half its height further down. With H = 60 it would reach
    // from 30 to 90 there, and from 0 to 60 elsewhere.
    mblvSequenceView->setCenter(ui::Point(L.inWidth / 2, L.iPhoneX ? H : H / 2));
    mblvSequenceView->setBackgroundColor(CustomColors::customColorTextLight());
    mblvSequenceView->setBorderColor(CustomColors::customColorAppIcon());
    mblvSequenceView->setBorderWidth(1);
    mblvSequenceView->setCornerRadius(1);
    mblvSequenceView->setClipsToBounds(true);
    // Above the buttons that scroll beneath it, and below the custom forms at 103.
    mblvSequenceView->setZPosition(100);
    multiBurstlingVideoView->addSubview(mblvSequenceView);
    const double inset = L.iPhone6P ? 3.33 : 5;
    // A little smaller than the bar, so the text stays clear of its border.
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
    // The mirror image of the sequence bar: on an iPhoneX layout it ends half its height above the
    // lower edge, elsewhere right at the edge.
    mblvActionsView->setCenter(ui::Point(L.inWidth / 2, L.iPhoneX ? L.inHeight - H : L.inHeight - H / 2));
    mblvActionsView->setBackgroundColor(CustomColors::customColorTextLight());
    mblvActionsView->setBorderColor(CustomColors::customColorAppIcon());
    mblvActionsView->setBorderWidth(4.5);
    mblvActionsView->setCornerRadius(1.5);
    mblvActionsView->setClipsToBounds(true);
    mblvActionsView->setZPosition(100);
    multiBurstlingVideoView->addSubview(mblvActionsView);
    // Comes after the bar is in place, as the segment is sized from the bar's bounds and added to
    // it.
    configVsmActionsViewSegment();
}

// Builds the action bar's items from the list that actionItems returns.
// vsmActionsViewSegmentAction acts on the index alone, so the order of that list and the cases
// there must stay in step.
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
    // No item stays selected after a tap, so the same action can be tapped again.
    seg->setMomentary(true);
    const double W = mblvActionsView->bounds().width();
    styleSegment(*seg, W, false);
    const double w = story::actionItemWidth(W, seg->numberOfSegments());
    // The frame is as wide as the items together, each of width w; the scaling below then
    // stretches its height from 29 to 43.5 points.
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
    // The third item makes the story or shares the picks, so it needs at least one tap;
    // updateMblvSequenceLabel switches it on.
    seg->setEnabled(!mblvArray.empty(), 2);
    vsmActionsViewSeg = seg;
    mblvActionsView->addSubview(seg);
}

// The bars lie inside the scrolled picker and would move away with it. Their heights are worked
// out again from the scroll offset so that they stay in place on the screen; the x position is
// kept. Without a picker on screen nothing is done.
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
    // Button numbers start at 1, so 0 is refused as well.
    if (n < 1 || n > story::kPickerButtons) return;
    // The limit counts taps, not different buttons: the same entry may be added again and again
    // until kPickerButtons is reached.
    if (mblvTapToSelectCntr >= story::kPickerButtons) {
        presentMblvBurstlingLimitAC();
        return;
    }
    mblvArray.push_back(mblvPathToSubDir[n]);
    ++mblvTapToSelectCntr;
    if (auto& l = mblvTapToSelectLabel[n]) {
        // The label shows only the latest place: a set tapped first and fourth reads "#4", though
        // both taps stay in the sequence.
        l->setText("#" + std::to_string(mblvTapToSelectCntr));
        if (multiBurstlingVideoView) multiBurstlingVideoView->addSubview(l);
    }
    updateMblvSequenceLabel();
}

void VideoStoryMaker::updateMblvSequenceLabel() {
    if (!mblvSequenceLabel) return;
    // Taken out of the bar while the text changes and put back at the end.
    mblvSequenceLabel->removeFromSuperview();
    const bool lossless = filters.photoFormat != 0;
    std::vector<std::string> names;
    for (const std::string& e : mblvArray) {
        // The first file is looked up only for ordinary sets; shared photos and lossless sets pass
        // an empty name instead.
        const std::string first = (setScrollViewEn || lossless) ? std::string() : firstFileOf(e);
        names.push_back(story::sequenceShortName(e, setScrollViewEn, lossless, first));
    }
    // The font size depends on the number of names; a size of 0 leaves the font as it is.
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

// Empties the sequence and takes the order labels off the buttons, keeping the label objects for
// the next taps. The sequence text and the third action are not touched: the caller sets them, or
// the taps that follow do.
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
            // -1 stands for no selection.
            if (vsmActionsViewSeg) vsmActionsViewSeg->setSelectedSegmentIndex(-1);
            multiBurstlingVideoResetButtonAction();
            if (mblvSequenceLabel) mblvSequenceLabel->setText(story::sequencePrompt(setScrollViewEn));
            // With the sequence empty there is nothing to make or share.
            if (vsmActionsViewSeg) vsmActionsViewSeg->setEnabled(false, 2);
            break;
        case 2: {
            if (mblvArray.empty()) break;
            // For sets the third item goes on to the video; the rest of this case is for shared
            // photos.
            if (!setScrollViewEn) {
                vsmMakeButtonAction();
                break;
            }
            // The picks are copied first, in tap order and with repeats, before the picker is
            // taken down.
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
                // Starts from an empty sequence and then taps the buttons in list order. The count
                // is capped at the number of buttons, so the limit alert does not come up.
                multiBurstlingVideoResetButtonAction();
                const int m = std::min<int>(static_cast<int>(sortedListOfURLsToPhotos.size()), story::kPickerButtons);
                for (int i = 0; i < m; ++i) mblvButtonAction(i + 1);
            }
            break;
        case 4: setSequenceForALLVideoScenes(1); break;
        default: break;
    }
}

// Replaces the sequence with the sets selectAllButtons names for the direction, 0 or 1. Clearing
// first matters: earlier taps would otherwise stay in front and use up part of the limit.
void VideoStoryMaker::setSequenceForALLVideoScenes(int direction) {
    multiBurstlingVideoResetButtonAction();
    const bool lossless = filters.photoFormat != 0;
    // The same choice of list as the picker makes for sets, so the numbers fit the buttons on
    // screen.
    const auto& list = lossless ? sortedListOfURLsToFirstRgbPhotosv2 : sortedListOfURLsToFirstPhotosv2;
    // Each set goes through the normal tap, which keeps the order labels, the sequence text and
    // the third action up to date.
    for (int k : story::selectAllButtons(list.size(), direction)) mblvButtonAction(k);
}

}  // namespace vd
