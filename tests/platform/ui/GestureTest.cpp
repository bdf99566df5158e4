/*
 * Plays touches, mouse moves, wheel steps and key presses into a test window and checks which
 * handlers run, in which states and in what order. Handlers append to a log or change a counter,
 * and a log is compared as a whole, so an extra callback fails a test just as a missing one does.
 * Recognisers that depend on time move on when the test advances the loop, so each such advance
 * has to come before the check that relies on it.
 */
#include <gtest/gtest.h>

#include "UiTestScreen.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Gesture.h"
#include "platform/ui/UiDriver.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "support/TestMain.h"

using namespace platform::ui;

namespace {

using Screen = vdtest::UiTestScreen;

// Gives the word under which a state is logged. A value outside the listed enumerators falls out
// of the switch and is logged as "?", so it shows up in a failed comparison.
const char* name(GestureState s) {
    switch (s) {
        case GestureState::Possible:
            return "possible";
        case GestureState::Began:
            return "began";
        case GestureState::Changed:
            return "changed";
        case GestureState::Ended:
            return "ended";
        case GestureState::Cancelled:
            return "cancelled";
        case GestureState::Failed:
            return "failed";
    }
    return "?";
}

}  // namespace

TEST(Tap, SingleTapWaitsForTheDoubleTapToFail) {
    Screen s;
    std::vector<std::string> log;
    auto single =
        std::make_shared<TapGestureRecognizer>([&](GestureRecognizer&) { log.push_back("single"); });
    auto dbl = std::make_shared<TapGestureRecognizer>([&](GestureRecognizer&) { log.push_back("double"); });
    dbl->numberOfTapsRequired = 2;
    // The dependency runs one way: single is held back until dbl has failed. Without it the first
    // tap of a pair could log "single" before the second tap arrives.
    single->requireGestureRecognizerToFail(dbl);
    s.root->addGestureRecognizer(single);
    s.root->addGestureRecognizer(dbl);

    s.ui.tapAt(Point(200, 400));
    EXPECT_TRUE(log.empty());  // still waiting for a second tap
    // No touch arrives here. Time alone makes the double tap fail, and that lets the held single
    // tap fire.
    s.ui.advance(0.5);
    EXPECT_EQ(log, (std::vector<std::string>{"single"}));

    log.clear();
    s.ui.doubleTapAt(Point(200, 400));
    // Waits beyond the second tap so that a late "single" would still land in the log.
    s.ui.advance(1.0);
    EXPECT_EQ(log, (std::vector<std::string>{"double"}));

    // Removed recognisers see nothing.
    log.clear();
    s.root->removeGestureRecognizer(single);
    s.root->removeGestureRecognizer(dbl);
    s.ui.doubleTapAt(Point(200, 400));
    s.ui.advance(1.0);
    EXPECT_TRUE(log.empty());
    // The test still owns the recogniser after its removal, so it can be asked for its view, which
    // must be cleared.
    EXPECT_EQ(single->view(), nullptr);
}

TEST(Tap, AControlKeepsItsTapFromTheSuperviewsRecogniser) {
    Screen s;
    int viewTaps = 0, buttonTaps = 0;
    s.root->addGestureRecognizer(
        std::make_shared<TapGestureRecognizer>([&](GestureRecognizer&) { ++viewTaps; }));
    auto b = std::make_shared<Button>(Rect(20, 20, 60, 60));
    b->addTarget(
        &s, "tap", [&](Control&) { ++buttonTaps; }, TouchUpInside);
    s.root->addSubview(b);
    s.ui.tap(*b);
    // The button covers 20 to 80 on both axes, so this point hits only the root view. One count on
    // each side shows that neither tap was delivered twice.
    s.ui.tapAt(Point(300, 600));
    EXPECT_EQ(buttonTaps, 1);
    EXPECT_EQ(viewTaps, 1);
}

TEST(Swipe, FiftyPointsAlongOneAxisInTheGivenDirection) {
    Screen s;
    std::vector<std::string> log;
    auto left = std::make_shared<SwipeGestureRecognizer>([&](GestureRecognizer&) { log.push_back("left"); });
    left->direction = SwipeLeft;
    auto right =
        std::make_shared<SwipeGestureRecognizer>([&](GestureRecognizer&) { log.push_back("right"); });
    right->direction = SwipeRight;
    s.root->addGestureRecognizer(left);
    s.root->addGestureRecognizer(right);
    // The expected list is the whole log, so an empty one means both recognisers stayed silent.
    // The second row drifts 10 points down over 100 across and still counts. The last is 200
    // points long but vertical, so length alone is not enough.
    struct Case {
        Point from, to;
        std::vector<std::string> want;
    } cases[] = {
        {{300, 400}, {200, 400}, {"left"}},
        {{100, 400}, {200, 410}, {"right"}},
        {{200, 400}, {160, 400}, {}},  // 40 points: too short
        {{200, 300}, {200, 500}, {}},  // vertical
    };
    for (auto& c : cases) {
        log.clear();
        s.ui.drag(c.from, c.to, 8, 0.1);
        EXPECT_EQ(log, c.want) << c.from.x << "->" << c.to.x;
    }
}

TEST(LongPress, StatesBeganChangedEndedAndCancelled) {
    Screen s;
    std::vector<std::string> log;
    auto lp = std::make_shared<LongPressGestureRecognizer>(
        [&](GestureRecognizer& g) { log.push_back(name(g.state())); });
    lp->minimumPressDuration = 0.3;
    auto tapCount = 0;
    auto tap = std::make_shared<TapGestureRecognizer>([&](GestureRecognizer&) { ++tapCount; });
    auto target = std::make_shared<View>(Rect(100, 100, 100, 100));
    target->addGestureRecognizer(lp);
    target->addGestureRecognizer(tap);
    s.root->addSubview(target);

    // Held past the minimum, moved a little, released: began, changed, ended, no tap.
    s.window.touchDown(Point(150, 150));
    // 0.29 is just short of the 0.3 minimum, and the next 0.02 brings the hold to 0.31, so the two
    // checks bracket the threshold.
    s.ui.advance(0.29);
    EXPECT_TRUE(log.empty());
    s.ui.advance(0.02);
    EXPECT_EQ(log, (std::vector<std::string>{"began"}));
    s.window.touchMove(Point(152, 150));
    s.window.touchUp(Point(152, 150));
    s.ui.settle();
    EXPECT_EQ(log, (std::vector<std::string>{"began", "changed", "ended"}));
    EXPECT_EQ(tapCount, 0);
    // Back to possible after the end, which lets the same recogniser serve the presses below.
    EXPECT_EQ(lp->state(), GestureState::Possible);

    // Released early: it fails and the tap wins.
    log.clear();
    s.ui.tapAt(Point(150, 150));
    s.ui.advance(1);
    // A failure does not call the handler, so the log stays empty instead of reading "failed".
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(tapCount, 1);

    // Moved too far before the minimum: fails.
    s.window.touchDown(Point(150, 150));
    s.window.touchMove(Point(180, 150));
    // The finger is still down well past the minimum, which shows that a failed press does not
    // begin later in the same touch.
    s.ui.advance(1);
    s.window.touchUp(Point(180, 150));
    EXPECT_TRUE(log.empty());

    // Cancelled while held (the touch is taken away).
    s.window.touchDown(Point(150, 150));
    s.ui.advance(0.5);
    s.window.touchCancel();
    EXPECT_EQ(log, (std::vector<std::string>{"began", "cancelled"}));

    // Disabled while held: cancelled too.
    log.clear();
    s.window.touchDown(Point(150, 150));
    s.ui.advance(0.5);
    // Disabling reports the cancellation, and the release that follows must not add "ended".
    lp->setEnabled(false);
    s.window.touchUp(Point(150, 150));
    EXPECT_EQ(log, (std::vector<std::string>{"began", "cancelled"}));
    lp->setEnabled(true);

    // Set to began from code (the volume-button shutter): the handler runs;
    // a later real press starts afresh.
    log.clear();
    lp->setState(GestureState::Began);
    EXPECT_EQ(log, (std::vector<std::string>{"began"}));
    log.clear();
    s.ui.longPressAt(Point(150, 150), 0.5);
    EXPECT_EQ(log, (std::vector<std::string>{"began", "ended"}));
}

TEST(Hover, BeganWhenTheMouseEntersEndedWhenItLeaves) {
    Screen s;
    std::vector<std::string> log;
    auto wheel = std::make_shared<View>(Rect(0, 600, 393, 100));
    wheel->addGestureRecognizer(std::make_shared<HoverGestureRecognizer>(
        [&](GestureRecognizer& g) { log.push_back(name(g.state())); }));
    s.root->addSubview(wheel);
    s.ui.hover(Point(10, 10));
    // The view spans y 600 to 700, so the first position logged nothing. This one enters, the next
    // moves within it and the last leaves.
    s.ui.hover(Point(100, 650));
    s.ui.hover(Point(120, 650));
    s.ui.hover(Point(120, 100));
    EXPECT_EQ(log, (std::vector<std::string>{"began", "changed", "ended"}));
}

TEST(Pinch, CtrlWheelStepsMultiplyTheScale) {
    Screen s;
    double scale = 0;
    std::vector<std::string> log;
    auto p = std::make_shared<PinchGestureRecognizer>([&](GestureRecognizer& g) {
        scale = static_cast<PinchGestureRecognizer&>(g).scale;
        log.push_back(name(g.state()));
    });
    s.root->addGestureRecognizer(p);
    s.ui.pinch(Point(200, 200), 1.1);
    s.ui.pinch(Point(200, 200), 1.1);
    // No call ends the pinch; it ends once time passes without another step. Both steps belong to
    // one gesture, so the scale is 1.1 * 1.1 = 1.21, and the handler still reads that value on
    // "ended".
    s.ui.advance(1);
    EXPECT_NEAR(scale, 1.21, 1e-9);
    EXPECT_EQ(log, (std::vector<std::string>{"began", "changed", "ended"}));
}

namespace {
struct KeyVC : ViewController {
    std::vector<int> handled;
    bool hovering = false;
    bool pressesBegan(const KeyPress& k) override {
        // The result says whether the key was consumed, and it comes back through pressKey: the
        // base class's answer gives false in the test, the branch below gives true.
        if (!hovering) return ViewController::pressesBegan(k);  // handed on
        handled.push_back(k.keyCode);
        return true;
    }
};
}  // namespace

TEST(Keys, ArrowKeyCodesReachTheControllerAndUnhandledOnesGoOn) {
    // Declared before the window so that the loop is in place when the window is built and
    // outlives it.
    vdtest::ManualLoopScope loop;
    Window w(Size(393, 852));
    auto vc = std::make_shared<KeyVC>();
    w.setRootViewController(vc);
    UiDriver ui(w);
    EXPECT_FALSE(ui.pressKey(keys::kUpArrow));
    vc->hovering = true;
    EXPECT_TRUE(ui.pressKey(keys::kUpArrow));
    EXPECT_TRUE(ui.pressKey(keys::kDownArrow));
    EXPECT_EQ(vc->handled, (std::vector<int>{2082, 2081}));
    int volume = 0;
    w.onVolumeButton = [&](int d) { volume += d; };
    ui.volume(+1);
    ui.volume(+1);
    ui.volume(-1);
    EXPECT_EQ(volume, 1);
}

TEST(LongPress, AHandlerMayRemoveAndReleaseItsOwnButtonOnEnded) {
    Screen s;
    int taps = 0;
    bool held = false;
    auto shutter = std::make_shared<Button>(Rect(150, 700, 80, 80));
    shutter->addTarget(
        &s, "shutter", [&](Control&) { ++taps; }, TouchUpInside);
    // Lets the handler find the button after the test drops its own pointer, without keeping it
    // alive.
    std::weak_ptr<Button> weakShutter = shutter;
    auto lp = std::make_shared<LongPressGestureRecognizer>();
    lp->minimumPressDuration = 1.0 / 30;
    // The later move of 10 across and 20 down is about 22 points, well within this limit, so the
    // press survives to its end.
    lp->allowableMovement = 100;
    lp->addTarget(&s, "handleLongPress", [&](GestureRecognizer& g) {
        if (g.state() == GestureState::Began) held = true;
        if (g.state() == GestureState::Ended) {
            held = false;
            // The locked pointer holds the button until this statement finishes, although removal
            // drops the superview's share while a handler of the button's own recogniser is
            // running.
            if (auto b = weakShutter.lock()) b->removeFromSuperview();
        }
    });
    shutter->addGestureRecognizer(lp);
    s.root->addSubview(shutter);
    // A touch shorter than the minimum: the recogniser fails, the tap fires.
    s.window.touchDown(Point(190, 740));
    s.window.touchUp(Point(190, 740));
    s.ui.settle();
    EXPECT_EQ(taps, 1);
    EXPECT_FALSE(held);
    // Held: began, then the release removes the button; no tap.
    s.window.touchDown(Point(190, 740));
    s.ui.advance(0.1);
    EXPECT_TRUE(held);
    shutter.reset();  // only the screen holds it now
    s.window.touchMove(Point(200, 760));
    s.window.touchUp(Point(200, 760));
    s.ui.settle();
    EXPECT_FALSE(held);
    EXPECT_EQ(taps, 1);
    // The test still holds lp here, so expiry also shows that a recogniser does not keep its view
    // alive.
    EXPECT_TRUE(weakShutter.expired());
}
