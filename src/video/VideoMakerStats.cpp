/*
 * Shows a list of timing lines as a full-screen text with a segment below it, in a statistics mode
 * (0) and a concerns mode (1). Switching modes does not update the views: presentVideoMakerStats
 * tears the screen down and builds it anew from the list it is given. concerns_ remembers the mode
 * shown and decides what the segment's items do.
 */
#include "video/VideoMakerStats.h"

#include <cmath>

#include "common/Palette.h"

namespace vd {

namespace ui = platform::ui;

std::string videoMakerStatsText(int mode, const std::vector<std::string>& list) {
    // Having no concerns is a result worth showing, so mode 1 gets a sentence; mode 0 without
    // records leaves the text empty.
    if (list.empty()) return mode == 1 ? std::string("NO A/V Timing Concerns \U0001F60A !") : std::string();
    std::string text = mode == 1 ? "A/V Timing Concerns\n\nFormat:\nVideo Scene # : Burstling #\n\nEither NO Audio\nOR\n"
                                   "First Audio Starts Later than Expected\n\n"
                                 : "A/V Timing STATs\n\nFormat:\nVideo Scene # : Burstling #\nFirst Video\nFirst Audio\n"
                                   "Last Audio\nLast Video\n\n";
    text += list.front();
    for (std::size_t i = 1; i < list.size(); ++i) text += "\n" + list[i];
    return text;
}

double videoMakerStatsItemWidth(double inWidth) {
    // Two items together take at most 90% of a narrow display: 390 points give 175 per item, cut
    // down from 175.5.
    return inWidth > 400 ? 180.0 : std::trunc(inWidth * 0.9 * 0.5);
}

// The parent view shares ownership of the screen, and the segment's handler captures this, so the
// screen must leave the parent before the object goes.
VideoMakerStats::~VideoMakerStats() { removeVideoMakerStatsView(); }

// A screen already presented keeps its text; the new lists appear the next time the segment
// switches modes.
void VideoMakerStats::setLists(std::vector<std::string> records, std::vector<std::string> concerns) {
    records_ = std::move(records);
    concerns_list_ = std::move(concerns);
}

// Does nothing when no screen is up. The lists stay, so the screen can be presented again.
void VideoMakerStats::removeVideoMakerStatsView() {
    if (videoMakerStatsView_) videoMakerStatsView_->removeFromSuperview();
    videoMakerStatsView_.reset();
    videoMakerStatsScrollView_.reset();
    videoMakerStatsLabel_.reset();
    videoMakerStatsSeg_.reset();
}

void VideoMakerStats::presentVideoMakerStats(int mode, const std::vector<std::string>& list) {
    removeVideoMakerStatsView();
    const VideoMakerLayout L = host_.videoMakerLayout();
    videoMakerStatsView_ = std::make_shared<ui::View>(ui::Rect{0, 0, L.inWidth, L.inHeight});
    videoMakerStatsView_->setZPosition(103);
    videoMakerStatsView_->setCenter({L.inWidth / 2, L.inHeight / 2});
    videoMakerStatsView_->setBackgroundColor(CustomColors::customColorAppIcon());
    if (auto parent = host_.containerView2()) parent->addSubview(videoMakerStatsView_);
    concerns_ = mode == 1;
    // The screen view must exist by now, because the segment is placed from its frame. The
    // segment's own frame is needed next, to size the scroll view.
    configVideoMakerStatsSegment(mode);
    videoMakerStatsView_->addSubview(videoMakerStatsSeg_);

    const double segH = videoMakerStatsSeg_->frame().size.height;
    const double w = videoMakerStatsView_->frame().size.width, h = videoMakerStatsView_->frame().size.height;
    // Three segment heights stay free at the bottom: a screen 844 high with a segment frame of 40
    // leaves 724 for the text.
    videoMakerStatsScrollView_ = std::make_shared<ui::ScrollView>(ui::Rect{0, 0, w, h - 3 * segH});
    videoMakerStatsScrollView_->setZPosition(103);
    videoMakerStatsScrollView_->setCenter({w / 2, (h - 3 * segH) / 2});
    videoMakerStatsScrollView_->setBackgroundColor(CustomColors::customColorBorders());
    videoMakerStatsView_->addSubview(videoMakerStatsScrollView_);

    videoMakerStatsLabel_ = std::make_shared<ui::Label>(ui::Rect{0, 0, L.inWidth, 0});
    videoMakerStatsLabel_->setNumberOfLines(0);
    videoMakerStatsLabel_->setTextColor(ui::Color::black());
    videoMakerStatsLabel_->setFont(ui::Font::withName("helveticaNeue-Bold", 15));
    videoMakerStatsLabel_->setTextAlignment(ui::TextAlignment::Center);
    videoMakerStatsLabel_->setText(videoMakerStatsText(mode, list));
    // Text, font and the unlimited line count must be set before this, as the height measured here
    // decides the scrollable content.
    videoMakerStatsLabel_->sizeToFit();
    const double labelH = videoMakerStatsLabel_->frame().size.height;
    // A short text is centred on a full display height, while a long one fills the content from
    // its top: a label 1200 high gets content of 1200 and its centre at 600.
    const double contentH = std::max(labelH, L.inHeight);
    videoMakerStatsScrollView_->setContentSize({L.inWidth, contentH});
    videoMakerStatsLabel_->setCenter({videoMakerStatsScrollView_->frame().size.width / 2, contentH / 2});
    videoMakerStatsScrollView_->addSubview(videoMakerStatsLabel_);
    videoMakerStatsScrollViewIsActive_ = false;
}

// Only builds the segment and stores it; the caller adds it to the view. Mode 1 has no second
// item, so the concerns can only be left by Dismiss.
void VideoMakerStats::configVideoMakerStatsSegment(int mode) {
    if (videoMakerStatsSeg_) videoMakerStatsSeg_->removeFromSuperview();
    const VideoMakerLayout L = host_.videoMakerLayout();
    std::vector<std::string> items = {"Dismiss"};
    if (mode == 0) items.push_back("Concerns");
    auto seg = std::make_shared<ui::SegmentedControl>(items);
    const auto a0 = getUserInterfaceAttributes(0), a1 = getUserInterfaceAttributes(1);
    seg->setTitleTextAttributes({a0.font, a0.foregroundColor}, ui::StateNormal);
    seg->setTitleTextAttributes({a1.font, a1.foregroundColor}, ui::StateSelected);
    seg->setSelectedSegmentTintColor(CustomColors::customColorSilver());
    seg->setBackgroundColor(CustomColors::customColorDarkModeLight());
    seg->setBorderColor(CustomColors::customColorBorders());
    seg->setBorderWidth(L.iPhone6P ? 0.67 : 1);
    seg->setCornerRadius(L.iPhone6P ? 3.3 : 5);
    seg->setClipsToBounds(true);
    const double itemW = videoMakerStatsItemWidth(L.inWidth);
    for (int i = 0; i < seg->numberOfSegments(); ++i) seg->setWidth(itemW, i);
    seg->sizeToFit();
    const ui::Rect viewFrame = videoMakerStatsView_ ? videoMakerStatsView_->frame() : ui::Rect{0, 0, L.inWidth, L.inHeight};
    // The centre is worked out from the height before the vertical stretch set further down.
    seg->setCenter({viewFrame.size.width / 2, viewFrame.size.height - 2 * seg->frame().size.height});
    seg->setTintColor(ui::Color::white());
    seg->addTarget(this, "videoMakerStatsSegmentAction:",
                   [this](ui::Control& c) {
                       // The screen is rebuilt from here: the control lives until its event is done.
                       auto keep = videoMakerStatsSeg_;
                       videoMakerStatsSegmentAction(static_cast<ui::SegmentedControl&>(c).selectedSegmentIndex());
                   },
                   ui::ValueChanged);
    // With nothing selected, the first tap on either item is a change of value and reaches the
    // handler.
    seg->setSelectedSegmentIndex(ui::SegmentedControl::kNoSegment);
    seg->setTransform(ui::AffineTransform::makeScale(1, 1.33));
    videoMakerStatsSeg_ = seg;
}

void VideoMakerStats::videoMakerStatsSegmentAction(int index) {
    if (index == 0) {
        // Dismiss goes back one step: from the concerns to the statistics, and from there off the
        // screen.
        if (concerns_) {
            presentVideoMakerStats(0, records_);
        } else {
            removeVideoMakerStatsView();
        }
    } else if (index == 1 && !concerns_) {
        presentVideoMakerStats(1, concerns_list_);
    }
}

}  // namespace vd
