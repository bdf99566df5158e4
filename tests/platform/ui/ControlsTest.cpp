#include <gtest/gtest.h>

#include <cmath>

#include "UiTestScreen.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Gesture.h"
#include "platform/ui/UiDriver.h"
#include "platform/ui/Window.h"
#include "support/TestMain.h"

using namespace platform::ui;

namespace {

using Screen = vdtest::UiTestScreen;

struct Recorder : ScrollViewDelegate {
    std::vector<std::string> events;
    std::function<void(ScrollView&)> onScroll;
    void scrollViewDidScroll(ScrollView& s) override {
        events.push_back("scroll:" + std::to_string(int(s.contentOffset().y)) +
                         (s.accessibilityIdentifier()));
        if (onScroll) onScroll(s);
    }
    void scrollViewWillBeginDragging(ScrollView&) override { events.push_back("begin"); }
    void scrollViewDidEndDragging(ScrollView&, bool d) override { events.push_back(d ? "end:decel" : "end"); }
    void scrollViewDidEndDecelerating(ScrollView&) override { events.push_back("stopped"); }
    void scrollViewDidEndScrollingAnimation(ScrollView&) override { events.push_back("animated"); }
};

}  // namespace

TEST(Button, TouchUpInsideSendsOncePerTargetIdentity) {
    Screen s;
    auto b = Button::buttonWithType(ButtonType::System);
    b->setTitle("Delete");
    b->setFrame(Rect(100, 100, 90, 90));
    s.root->addSubview(b);
    int calls = 0, other = 0;
    int owner = 0;
    b->addTarget(
        &owner, "deleteAction", [&](Control&) { ++calls; }, TouchUpInside);
    b->addTarget(
        &owner, "deleteAction", [&](Control&) { ++calls; }, TouchUpInside);  // the same target: no-op
    b->addTarget(
        &owner, "otherAction", [&](Control&) { ++other; }, TouchUpInside);
    EXPECT_EQ(b->targetCount(TouchUpInside), 2u);
    ASSERT_TRUE(s.ui.tap("Delete"));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(other, 1);
    // Released far outside: touch-up-outside, no action.
    s.window.touchDown(Point(145, 145));
    s.window.touchMove(Point(380, 700));
    s.window.touchUp(Point(380, 700));
    EXPECT_EQ(calls, 1);
    b->setEnabled(false);
    s.ui.tap(*b);
    EXPECT_EQ(calls, 1);
}

TEST(SegmentedControl, ValueChangedOnlyOnAUserChange) {
    Screen s;
    auto seg =
        std::make_shared<SegmentedControl>(std::vector<std::string>{"Wide", "Wide 2x", "Tele", "Front"});
    for (int i = 0; i < 4; ++i) seg->setWidth(60, i);
    EXPECT_DOUBLE_EQ(seg->frame().width(), 240);  // sized to its segments until a frame is set
    seg->setCenter(Point(196, 300));
    seg->setTransform(AffineTransform::makeScale(1.0, 1.33));
    seg->setEnabled(false, 3);
    s.root->addSubview(seg);
    int changes = 0;
    seg->addTarget(
        &s, "segAction", [&](Control&) { ++changes; }, ValueChanged);
    EXPECT_EQ(seg->selectedSegmentIndex(), -1);
    seg->setSelectedSegmentIndex(2);  // from code: no event
    EXPECT_EQ(changes, 0);
    Point p1 = seg->convertPointToView(seg->segmentRect(1).center(), nullptr);
    s.ui.tapAt(p1);
    EXPECT_EQ(seg->selectedSegmentIndex(), 1);
    EXPECT_EQ(changes, 1);
    s.ui.tapAt(p1);  // the selected segment again: no change
    EXPECT_EQ(changes, 1);
    s.ui.tapAt(seg->convertPointToView(seg->segmentRect(3).center(), nullptr));  // disabled
    EXPECT_EQ(seg->selectedSegmentIndex(), 1);
    EXPECT_EQ(changes, 1);
    seg->setSelectedSegmentIndex(-1);
    EXPECT_EQ(seg->selectedSegmentIndex(), -1);
    // The segment labels sit one level down, where the screens recolour them.
    int labels = 0;
    for (auto& sub : seg->subviews()) {
        for (auto& l : sub->subviews()) labels += dynamic_cast<Label*>(l.get()) != nullptr;
    }
    EXPECT_EQ(labels, 4);
    // Momentary: the event fires with the index, then no selection remains.
    seg->setMomentary(true);
    int seen = -2;
    seg->addTarget(
        &s, "momentary", [&](Control& c) { seen = static_cast<SegmentedControl&>(c).selectedSegmentIndex(); },
        ValueChanged);
    s.ui.tapAt(seg->convertPointToView(seg->segmentRect(0).center(), nullptr));
    EXPECT_EQ(seen, 0);
    EXPECT_EQ(seg->selectedSegmentIndex(), -1);
}

TEST(Slider, UserDragsChangeTheValueEvenRotatedButCodeSendsNothing) {
    Screen s;
    auto sl = std::make_shared<Slider>(Rect(0, 0, 228, 40));
    sl->setMinimumValue(0);
    sl->setMaximumValue(100);
    sl->setCenter(Point(300, 400));
    sl->setTransform(AffineTransform::makeRotation(-M_PI / 2));  // vertical: minimum at the bottom
    s.root->addSubview(sl);
    std::vector<float> values;
    sl->addTarget(
        &s, "slid", [&](Control& c) { values.push_back(static_cast<Slider&>(c).value()); }, ValueChanged);
    sl->setValue(50);
    EXPECT_TRUE(values.empty());
    sl->setValue(150);
    EXPECT_FLOAT_EQ(sl->value(), 100);  // clamped
    sl->setValue(50);
    // Drag from the thumb upwards: the value grows.
    Point thumb = sl->convertPointToView(sl->thumbCenter(), nullptr);
    EXPECT_NEAR(thumb.x, 300, 1e-6);
    EXPECT_NEAR(thumb.y, 400, 1e-6);
    s.ui.drag(thumb, Point(300, 300), 5);
    ASSERT_FALSE(values.empty());
    EXPECT_GT(sl->value(), 90);
    EXPECT_EQ(values.back(), sl->value());
    // Not continuous: one event at the end.
    values.clear();
    sl->setContinuous(false);
    s.ui.drag(sl->convertPointToView(sl->thumbCenter(), nullptr), Point(300, 480), 5);
    EXPECT_EQ(values.size(), 1u);
    EXPECT_LT(sl->value(), 30);
}

TEST(Switch, TapTogglesAndSetOnIsSilent) {
    Screen s;
    auto sw = std::make_shared<Switch>(Rect(20, 20, 0, 0));
    s.root->addSubview(sw);
    EXPECT_EQ(sw->frame().size, Size(51, 31));
    int events = 0;
    sw->addTarget(
        &s, "toggled", [&](Control&) { ++events; }, ValueChanged);
    sw->setOn(true);
    EXPECT_EQ(events, 0);
    s.ui.tap(*sw);
    EXPECT_FALSE(sw->isOn());
    EXPECT_EQ(events, 1);
}

TEST(ScrollView, DidScrollIsSynchronousForCodeAndReentrancyIsTolerated) {
    Screen s;
    Recorder rec;
    auto a = std::make_shared<ScrollView>(Rect(0, 0, 393, 400));
    auto b = std::make_shared<ScrollView>(Rect(0, 400, 393, 400));
    a->setAccessibilityIdentifier("A");
    b->setAccessibilityIdentifier("B");
    for (auto& sv : {a, b}) {
        sv->setContentSize(Size(393, 2000));
        sv->setDelegate(&rec);
        s.root->addSubview(sv);
    }
    a->setContentOffset(Point(0, 100));
    ASSERT_EQ(rec.events.size(), 1u);
    EXPECT_EQ(rec.events[0], "scroll:100A");
    b->setContentOffset(Point(0, 50));
    EXPECT_EQ(rec.events.back(), "scroll:50B");
    a->setContentOffset(Point(0, 100));  // unchanged: no callback
    EXPECT_EQ(rec.events.size(), 2u);
    // A delegate that snaps the offset from inside didScroll.
    rec.onScroll = [](ScrollView& sv) {
        if (int(sv.contentOffset().y) % 50 != 0)
            sv.setContentOffset(Point(0, std::round(sv.contentOffset().y / 50) * 50));
    };
    a->setContentOffset(Point(0, 130));
    EXPECT_EQ(a->contentOffset().y, 150);
    rec.onScroll = nullptr;
    // Animated: steps on the main loop, then the end of the animation.
    rec.events.clear();
    a->setContentOffset(Point(0, 600), true);
    EXPECT_TRUE(rec.events.empty());
    s.loop.loop().advance(0.5);
    EXPECT_EQ(a->contentOffset().y, 600);
    ASSERT_GE(rec.events.size(), 3u);
    EXPECT_EQ(rec.events.back(), "animated");
}

TEST(ScrollView, DraggingReportsItsPhasesAndCancelsTheTapOnContent) {
    Screen s;
    Recorder rec;
    auto sv = std::make_shared<ScrollView>(Rect(0, 0, 393, 852));
    sv->setContentSize(Size(393, 3000));
    sv->setDelegate(&rec);
    s.root->addSubview(sv);
    auto b = std::make_shared<Button>(Rect(100, 300, 200, 200));
    int taps = 0;
    b->addTarget(
        &s, "tap", [&](Control&) { ++taps; }, TouchUpInside);
    sv->addSubview(b);
    // A slow drag: no deceleration.
    s.ui.drag(Point(200, 450), Point(200, 250), 10, 3.0);
    EXPECT_EQ(taps, 0);
    EXPECT_NEAR(sv->contentOffset().y, 200, 1e-6);
    ASSERT_GE(rec.events.size(), 3u);
    EXPECT_EQ(rec.events.front(), "begin");
    EXPECT_EQ(rec.events.back(), "end");
    // A flick decelerates and reports its end.
    rec.events.clear();
    s.ui.drag(Point(200, 600), Point(200, 300), 5, 0.05);
    EXPECT_EQ(rec.events.back(), "end:decel");
    s.loop.loop().advance(5.0);
    EXPECT_EQ(rec.events.back(), "stopped");
    EXPECT_GT(sv->contentOffset().y, 500);
    // A plain tap still reaches the button.
    sv->setContentOffset(Point(0, 0));
    s.ui.tapAt(Point(200, 400));
    EXPECT_EQ(taps, 1);
}

namespace {
struct FieldDelegate : TextFieldDelegate {
    std::vector<std::string> calls;
    bool allow = true;
    bool textFieldShouldBeginEditing(TextField&) override {
        calls.push_back("shouldBegin");
        return allow;
    }
    void textFieldDidBeginEditing(TextField&) override { calls.push_back("didBegin"); }
    bool textFieldShouldEndEditing(TextField&) override {
        calls.push_back("shouldEnd");
        return true;
    }
    void textFieldDidEndEditing(TextField& f) override { calls.push_back("didEnd:" + f.text()); }
    bool textFieldShouldReturn(TextField& f) override {
        calls.push_back("return");
        f.resignFirstResponder();
        return true;
    }
};
}  // namespace

TEST(TextField, DigitEntryWithTheDelegateAndTheCancelDoneBar) {
    Screen s;
    FieldDelegate d;
    auto f = std::make_shared<TextField>(Rect(50, 100, 40, 40));
    f->setTag(103);
    f->keyboardType = KeyboardType::NumberPad;
    f->setPlaceholder("4");
    f->setDelegate(&d);
    f->setInputAccessoryView(
        makeCancelDoneAccessory([&] { f->resignFirstResponder(); }, [&] { f->resignFirstResponder(); }));
    s.root->addSubview(f);
    s.ui.tap(*f);
    EXPECT_TRUE(f->isEditing());
    EXPECT_EQ(d.calls, (std::vector<std::string>{"shouldBegin", "didBegin"}));
    s.ui.typeText("7a");  // only digits on the number pad
    EXPECT_EQ(f->text(), "7");
    ASSERT_TRUE(s.ui.find("Done"));
    s.ui.tap("Done");
    EXPECT_FALSE(f->isEditing());
    EXPECT_EQ(d.calls.back(), "didEnd:7");
    EXPECT_FALSE(s.ui.find("Done"));  // the bar goes with the editing
    // Cancel keeps what was typed; the delegate stores it all the same.
    s.ui.tap(*f);
    s.ui.typeText("12");
    s.ui.tap("Cancel");
    EXPECT_EQ(d.calls.back(), "didEnd:712");
    // A field the delegate refuses: no editing at all.
    d.allow = false;
    d.calls.clear();
    s.ui.tap(*f);
    EXPECT_FALSE(f->isEditing());
    EXPECT_EQ(d.calls, (std::vector<std::string>{"shouldBegin"}));
    // Return asks the delegate, which resigns.
    d.allow = true;
    s.ui.tap(*f);
    s.ui.pressKey(keys::kReturn);
    EXPECT_FALSE(f->isEditing());
    // endEditing on an ancestor ends it too.
    s.ui.tap(*f);
    s.root->endEditing(true);
    EXPECT_FALSE(f->isEditing());
}

namespace {

// A bar of buttons, as transport and tool bars are built: the bar owns the
// buttons' actions, and an action may make its owner build a new bar.
class ButtonBar : public View {
  public:
    using View::View;
    std::function<void()> onTap;
    int taps = 0;
    std::shared_ptr<Button> button;
    void build() {
        button = Button::buttonWithType(ButtonType::System);
        button->setFrame(Rect(10, 5, 80, 40));
        button->setAccessibilityIdentifier("barButton");
        button->addTarget(
            this, "tap",
            [this](Control&) {
                if (onTap) onTap();
                ++taps;  // the bar is used after its owner let it go
                button->setSelected(true);
            },
            TouchUpInside);
        addSubview(button);
    }
};

}  // namespace

// A control's action that rebuilds the control and the view owning its
// action frees neither of them while it runs: they go when it returns.
// (AddressSanitizer reports the use after free otherwise.)
TEST(Control, AnActionThatRebuildsItsOwnControlRunsToItsEnd) {
    Screen s;
    std::shared_ptr<ButtonBar> bar;
    int rebuilt = 0;
    std::function<void()> build = [&] {
        if (bar) bar->removeFromSuperview();
        bar = std::make_shared<ButtonBar>(Rect(0, 700, 393, 50));
        bar->build();
        bar->onTap = [&] {
            ++rebuilt;
            build();
        };
        s.root->addSubview(bar);
    };
    build();
    std::weak_ptr<ButtonBar> first = bar;
    std::weak_ptr<Button> firstButton = bar->button;
    s.ui.tap(*bar->button);
    EXPECT_EQ(rebuilt, 1);
    EXPECT_TRUE(first.expired()) << "the old bar goes once its action has returned";
    EXPECT_TRUE(firstButton.expired());
    EXPECT_EQ(bar->taps, 0);
    s.ui.tap(*bar->button);
    EXPECT_EQ(rebuilt, 2);
    // The same from code (sendActionsForControlEvents) and from a gesture
    // recogniser whose handler removes its own view's owner.
    bar->button->sendActionsForControlEvents(TouchUpInside);
    EXPECT_EQ(rebuilt, 3);
    auto holder = std::make_shared<View>(Rect(0, 0, 393, 300));
    auto inner = std::make_shared<View>(Rect(0, 0, 393, 300));
    holder->addSubview(inner);
    s.root->addSubview(holder);
    int seen = 0;
    auto tap = std::make_shared<TapGestureRecognizer>([&](GestureRecognizer& g) {
        holder->removeFromSuperview();
        holder.reset();
        seen += g.view() ? 1 : 0;  // the recogniser and its view are still there
    });
    inner->addGestureRecognizer(tap);
    std::weak_ptr<View> weakInner = inner;
    inner.reset();
    tap.reset();
    s.ui.tapAt(Point(100, 100));
    EXPECT_EQ(seen, 1);
    EXPECT_TRUE(weakInner.expired());
}
