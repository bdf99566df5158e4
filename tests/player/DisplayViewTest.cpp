/*
 * Exercises the photo display view in a bare window, without a view controller. Photos go in
 * through updateDisplay, which only requests a redraw, so a test settles the driver before it
 * reads labels, subviews and frames. Slider changes are sent as control events, and their
 * auto-hide is reached by advancing the driver's time. Commands of the control bar are handed to
 * the view directly and collected by a recording delegate.
 */
#include <gtest/gtest.h>

#include "platform/ui/UiDriver.h"
#include "platform/ui/Window.h"
#include "player/DisplayView.h"
#include "support/TestMain.h"

using namespace vd;
namespace ui = platform::ui;

namespace {

class RecordingPlayback : public DisplayViewPlaybackDelegate {
  public:
    std::vector<int> commands;
    void triggerDisplayVCWithPlaybackNum(std::int32_t c) override { commands.push_back(c); }
};

ui::Image photo(double w = 64, double h = 48) {
    return ui::Image::filled(ui::Size(w, h), ui::Color::red());
}

struct ViewFixture {
    // Members are built in this order and destroyed in reverse, so the loop outlives the window,
    // the driver and the view.
    vdtest::ManualLoopScope loop;
    ui::Window window{ui::Size(390, 844)};
    ui::UiDriver driver{window};
    std::shared_ptr<DisplayView> view = DisplayView::create(ui::Rect(0, 0, 390, 844));
    ViewFixture() {
        window.setRootView(view);
        view->configAll();
    }
};

}  // namespace

TEST(DisplayView, NothingIsPlacedBeforeTheFirstPhoto) {
    ViewFixture f;
    const size_t before = f.view->subviews().size();
    f.view->drawRect();
    EXPECT_EQ(f.view->subviews().size(), before);
    EXPECT_EQ(f.view->photoCntrLabel->text(), "");
    f.view->updateDisplay(photo(), 1, 45, 30, false, true);
    f.view->updateDisplay(photo(), 12, 45, 29, false, true);
    f.driver.settle();
    EXPECT_EQ(f.view->redrawCount(), 1);  // requests of one turn are merged
    EXPECT_EQ(f.view->photoCntrLabel->text(), "12/45");
    EXPECT_EQ(f.view->fpsRateLabel->text(), "29");
    EXPECT_TRUE(f.view->pbCtlrView->superview());
    EXPECT_FALSE(f.view->timelineImageView->superview());  // from the second redraw with controls on
    f.view->updateDisplay(photo(), 13, 45, 29, false, true);
    f.driver.settle();
    EXPECT_TRUE(f.view->timelineImageView->superview());
    EXPECT_TRUE(f.view->usSegment->superview());
}

TEST(DisplayView, XStyleRebuildsTheBarHigherAtEachFirstPhoto) {
    ViewFixture f;
    EXPECT_NEAR(f.view->pbCtlrView->center().y, 844 - 25.33, 1e-9);  // large-phone layout
    f.view->iPhoneXstyle = true;
    // Holding the old bar keeps its address from being reused, so the comparison below can only
    // differ if a new bar was made.
    auto first = f.view->pbCtlrView;
    f.view->updateDisplay(photo(), 1, 10, 10, false, true);
    f.driver.settle();
    EXPECT_NE(f.view->pbCtlrView, first);
    // 44 higher than the 25.33 from the bottom checked above.
    EXPECT_NEAR(f.view->pbCtlrView->center().y, 844 - 69.33, 1e-9);
    EXPECT_NEAR(f.view->photoCntrLabel->center().x, 390 - 45, 1e-9);
    EXPECT_NEAR(f.view->fpsRateLabel->center().x, 45, 1e-9);
    EXPECT_TRUE(f.view->pbCtlrView->iconIsAtPause);
}

TEST(DisplayView, ZoomShiftSlidersAndTheirAutoHide) {
    ViewFixture f;
    f.view->updateDisplay(photo(), 1, 10, 10, false, true);
    f.driver.settle();
    f.view->singleTapDetected();
    EXPECT_TRUE(f.view->zoomInSlider->superview());
    EXPECT_TRUE(f.view->pbCtlrView->superview());  // portrait: nothing leaves
    f.view->zoomInSlider->setValue(2.0f);
    f.view->zoomInSlider->sendActionsForControlEvents(ui::ValueChanged);
    f.view->horizAdjustSlider->setValue(0.1f);
    f.view->horizAdjustSlider->sendActionsForControlEvents(ui::ValueChanged);
    f.driver.advance(2.9);
    f.view->vertAdjustSlider->setValue(-0.2f);
    f.view->vertAdjustSlider->sendActionsForControlEvents(ui::ValueChanged);
    // The shifts move the origin by a share of the view's size: 0.1 x 390 = 39 and -0.2 x 844 =
    // -168.8. The zoom only scales the size, 2 x 390 = 780 and 2 x 844 = 1688, without centring
    // it.
    const ui::Rect r = f.view->imageView->frame();
    EXPECT_NEAR(r.x(), 39, 1e-4);
    EXPECT_NEAR(r.y(), -168.8, 1e-3);
    EXPECT_NEAR(r.width(), 780, 1e-4);
    EXPECT_NEAR(r.height(), 1688, 1e-4);
    // By now 5.8 s have passed since the first changes but 2.9 s since the last one; the 0.2 s
    // that follow carry it past 3 s.
    f.driver.advance(2.9);
    EXPECT_TRUE(f.view->slidersArePresented);  // the change restarted the 3 s
    f.driver.advance(0.2);
    EXPECT_FALSE(f.view->slidersArePresented);
    EXPECT_FALSE(f.view->zoomInSlider->superview());
    // A double tap puts both the image and the sliders back to their starting values.
    f.view->doubleTapDetected();
    EXPECT_EQ(f.view->imageView->frame(), ui::Rect(0, 0, 390, 844));
    EXPECT_EQ(f.view->zoomInSlider->value(), 1.0f);
    EXPECT_EQ(f.view->vertAdjustSlider->value(), 0.0f);
}

TEST(DisplayView, FocusPhotosBringUpNoSlidersAndCommandsPassThrough) {
    ViewFixture f;
    // Same tap as in the slider test; the 1440 x 1080 photo is what keeps the sliders away.
    f.view->updateDisplay(photo(1440, 1080), 1, 10, 10, false, true);
    f.view->singleTapDetected();
    EXPECT_FALSE(f.view->zoomInSlider->superview());
    auto d = std::make_shared<RecordingPlayback>();
    // No delegate is set yet, so these five commands are dropped and only the second round is
    // recorded.
    for (int c = 1; c <= 5; ++c) f.view->toDisplayViewFromPbCtlrView(*f.view->pbCtlrView, c);
    f.view->delegate2 = d;
    for (int c = 1; c <= 5; ++c) f.view->toDisplayViewFromPbCtlrView(*f.view->pbCtlrView, c);
    EXPECT_EQ(d->commands, (std::vector<int>{1, 2, 3, 4, 5}));
}
