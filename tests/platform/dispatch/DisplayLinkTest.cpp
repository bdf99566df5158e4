/*
 * Display link ticks are counted on a manual loop at 60 Hz, including across pausing and
 * invalidating, even from inside the callback.
 */
#include <gtest/gtest.h>

#include "platform/dispatch/DisplayLink.h"
#include "support/TestMain.h"

using namespace platform::dispatch;

TEST(DisplayLink, TicksAtFrameIntervalInVirtualTime) {
    vdtest::ManualLoopScope scope;
    std::vector<double> ticks;
    DisplayLink link([&](const DisplayLink::Tick& t) { ticks.push_back(t.timestamp); });
    link.setFrameInterval(6);  // 10 calls a second at 60 Hz
    link.start();
    // The extra nanosecond keeps rounding from pushing the tenth tick, due at 1.0, out of the
    // window.
    scope.loop().advance(1.0 + 1e-9);
    ASSERT_EQ(ticks.size(), 10u);
    EXPECT_NEAR(ticks[0], 0.1, 1e-9);
    EXPECT_NEAR(ticks[9], 1.0, 1e-9);
}

TEST(DisplayLink, PauseAndInvalidateStopCalls) {
    vdtest::ManualLoopScope scope;
    int calls = 0;
    DisplayLink link([&](const DisplayLink::Tick&) { ++calls; });
    link.start();
    scope.loop().advance(0.1);
    int before = calls;
    // Without a set interval the link ticks every frame: 0.1 s x 60 = 6.
    EXPECT_EQ(before, 6);
    link.setPaused(true);
    scope.loop().advance(0.5);
    EXPECT_EQ(calls, before);
    link.setPaused(false);
    scope.loop().advance(0.05);
    EXPECT_GT(calls, before);
    link.invalidate();
    int atInvalidate = calls;
    scope.loop().advance(1.0);
    EXPECT_EQ(calls, atInvalidate);
    EXPECT_EQ(scope.loop().pendingTimers(), 0u);
}

TEST(DisplayLink, TargetMayInvalidateItsOwnLink) {
    vdtest::ManualLoopScope scope;
    int calls = 0;
    std::unique_ptr<DisplayLink> link;
    link = std::make_unique<DisplayLink>([&](const DisplayLink::Tick&) {
        // The link is invalidated but not destroyed here, so the object outlives its own callback.
        // Left running, it would tick about 60 times.
        if (++calls == 3) link->invalidate();
    });
    link->start();
    scope.loop().advance(1.0);
    EXPECT_EQ(calls, 3);
}
