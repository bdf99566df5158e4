#include <gtest/gtest.h>

#include <atomic>

#include "platform/dispatch/Dispatch.h"
#include "support/TestMain.h"

using namespace platform::dispatch;

TEST(ManualMainLoop, RunsPostedAndTimersInVirtualTimeOrder) {
    vdtest::ManualLoopScope scope;
    std::vector<std::string> order;
    mainAfter(0.5, [&] { order.push_back("0.5"); });
    mainAfter(0.1, [&] {
        order.push_back("0.1");
        mainAsync([&] { order.push_back("posted@0.1"); });
    });
    mainAsync([&] { order.push_back("posted"); });
    scope.loop().advance(0.25);
    EXPECT_EQ(order, (std::vector<std::string>{"posted", "0.1", "posted@0.1"}));
    EXPECT_DOUBLE_EQ(mainNow(), 0.25);
    scope.loop().advance(0.25);
    EXPECT_EQ(order.back(), "0.5");
}

TEST(Timer, InvalidateAndRearm) {
    vdtest::ManualLoopScope scope;
    int fired = 0;
    Timer t;
    t.schedule(1.0, [&] { ++fired; });
    scope.loop().advance(0.5);
    t.invalidate();
    scope.loop().advance(1.0);
    EXPECT_EQ(fired, 0);
    t.schedule(1.0, [&] { ++fired; });
    t.schedule(2.0, [&] { fired += 10; });  // re-arming replaces the first
    scope.loop().advance(1.5);
    EXPECT_EQ(fired, 0);
    scope.loop().advance(1.0);
    EXPECT_EQ(fired, 10);
    EXPECT_FALSE(t.isValid());
}

TEST(SerialQueue, RunsInOrderOnItsOwnThreadAndPostsBack) {
    vdtest::ManualLoopScope scope;
    SerialQueue q("VideoDataOutputQueue");
    std::vector<int> seen;
    std::atomic<bool> done{false};
    for (int i = 0; i < 50; ++i) q.async([&, i] { seen.push_back(i); });
    q.async([&] { mainAsync([&] { done = true; }); });
    EXPECT_TRUE(scope.loop().runUntil([&] { return done.load(); }, 5));
    ASSERT_EQ(seen.size(), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(seen[i], i);
}

TEST(GlobalQueue, DrainWaitsForWork) {
    std::atomic<int> n{0};
    for (int i = 0; i < 20; ++i) globalHighAsync([&] { ++n; });
    drainGlobalQueue();
    EXPECT_EQ(n.load(), 20);
}
