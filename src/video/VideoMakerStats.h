// The A/V timing statistics screen of the last video made: a full-screen
// view over the home scroll view with a scrolling text (the per-scene timing
// records, or the concerns derived from them) and a segment that switches
// between the two and dismisses it ("A/V STATs" of the video player).
//
// Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Controls.h"
#include "video/VideoMakerViews.h"

namespace vd {

// The screen's text: mode 0 the statistics, mode 1 the concerns.
std::string videoMakerStatsText(int mode, const std::vector<std::string>& list);
// Each segment item's width on a display `inWidth` points wide.
double videoMakerStatsItemWidth(double inWidth);

class VideoMakerStats {
  public:
    explicit VideoMakerStats(VideoMakerViewsHost& host) : host_(host) {}
    ~VideoMakerStats();

    // The lists the screen switches between (the last video's).
    void setLists(std::vector<std::string> records, std::vector<std::string> concerns);
    const std::vector<std::string>& records() const { return records_; }
    const std::vector<std::string>& concerns() const { return concerns_list_; }
    void presentVideoMakerStats(int mode, const std::vector<std::string>& list);
    void configVideoMakerStatsSegment(int mode);
    void videoMakerStatsSegmentAction(int index);
    void removeVideoMakerStatsView();

    bool isPresented() const { return videoMakerStatsView_ && videoMakerStatsView_->superview(); }
    bool videoMakerAvTimingConcernsArePresented() const { return concerns_; }
    const platform::ui::ViewPtr& videoMakerStatsView() const { return videoMakerStatsView_; }
    const std::shared_ptr<platform::ui::Label>& videoMakerStatsLabel() const { return videoMakerStatsLabel_; }
    const std::shared_ptr<platform::ui::SegmentedControl>& videoMakerStatsSeg() const { return videoMakerStatsSeg_; }
    const std::shared_ptr<platform::ui::ScrollView>& videoMakerStatsScrollView() const { return videoMakerStatsScrollView_; }

  private:
    VideoMakerViewsHost& host_;
    std::vector<std::string> records_, concerns_list_;
    bool concerns_ = false;
    bool videoMakerStatsScrollViewIsActive_ = false;
    platform::ui::ViewPtr videoMakerStatsView_;
    std::shared_ptr<platform::ui::ScrollView> videoMakerStatsScrollView_;
    std::shared_ptr<platform::ui::Label> videoMakerStatsLabel_;
    std::shared_ptr<platform::ui::SegmentedControl> videoMakerStatsSeg_;
};

}  // namespace vd
