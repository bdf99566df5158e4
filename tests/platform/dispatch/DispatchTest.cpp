/*
 * Main-loop work runs on a manual loop whose clock the test advances, so delays are checked
 * without waiting for them. mainAsync, mainAfter, Timer and Context all deliver through that loop.
 * The queues run their work elsewhere, and a test has to wait for a block posted back or for a
 * drain before it reads the results.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/dispatch/Context.h"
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
    // One advance also runs what its own blocks post: the timer at 0.1 posts a block that runs
    // before the advance returns.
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
    // The clock stands at 1.5, so this is due at 3.5 and the replaced one was due at 2.5.
    // Advancing to 3.0 fires nothing, and advancing to 4.0 adds 10 once.
    t.schedule(2.0, [&] { fired += 10; });  // re-arming replaces the first
    scope.loop().advance(1.5);
    EXPECT_EQ(fired, 0);
    scope.loop().advance(1.0);
    EXPECT_EQ(fired, 10);
    EXPECT_FALSE(t.isValid());
}

// An owner that goes takes its posted blocks, its timers' blocks and the
// callbacks it handed out with it; what ran before it went stays done.
TEST(Context, NothingTiedToAnEndedContextRuns) {
    vdtest::ManualLoopScope scope;
    std::vector<std::string> ran;
    auto owner = std::make_unique<Context>();
    owner->post([&] { ran.push_back("posted"); });
    scope.loop().runPending();
    owner->post([&] { ran.push_back("posted late"); });
    Timer timer;
    // The timer is not tied to the owner, only its wrapped block is; it comes due after the owner
    // has gone.
    timer.schedule(0.5, owner->wrap([&] { ran.push_back("timer"); }));
    auto answer =
        owner->wrap([&](bool granted, int n) { ran.push_back(granted ? "yes " + std::to_string(n) : "no"); });
    std::function<void(bool, int)> handedOut = answer;
    // Runs at once, not through the loop.
    handedOut(true, 3);
    owner->end();
    EXPECT_TRUE(owner->ended());
    handedOut(true, 4);
    owner.reset();
    scope.loop().advance(1.0);
    EXPECT_EQ(ran, (std::vector<std::string>{"posted", "yes 3"}));
}

TEST(SerialQueue, RunsInOrderOnItsOwnThreadAndPostsBack) {
    vdtest::ManualLoopScope scope;
    SerialQueue q("VideoDataOutputQueue");
    std::vector<int> seen;
    std::atomic<bool> done{false};
    for (int i = 0; i < 50; ++i) q.async([&, i] { seen.push_back(i); });
    // Queued last, so done turns true after all 50 pushes, and the test can then read seen without
    // a lock.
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
