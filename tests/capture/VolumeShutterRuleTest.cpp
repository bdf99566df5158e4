#include <gtest/gtest.h>

#include "capture/VolumeShutterRule.h"

using namespace vd;

TEST(VolumeShutterRule, PressesByModeAndState) {
    using Press = VolumeFrameOutcome::Press;
    VolumeShutterRule r;
    auto frame = [&](float v, bool warm, bool single, int captured, int held = 0) {
        return r.onFrame({v, warm, single, captured, held});
    };
    EXPECT_EQ(frame(0.75f, false, true, 0).press, Press::None);  // no baseline yet: the first frame sets it
    r.resetBaseline(0.5f);
    EXPECT_EQ(frame(0.5f, false, true, 0).press, Press::None);
    EXPECT_EQ(frame(0.5625f, true, true, 0).press, Press::None);   // absorbed by the warm-up
    EXPECT_EQ(frame(0.5625f, false, true, 0).press, Press::None);  // ... and not seen later
    EXPECT_EQ(frame(0.625f, false, true, 0).press, Press::StartRun);
    EXPECT_EQ(frame(0.6875f, false, true, 3).press, Press::None);  // during the run
    // Hold mode: first press starts, frames count down, second press ends.
    auto begin = frame(0.625f, false, false, 0);
    EXPECT_EQ(begin.press, Press::BeginHold);
    EXPECT_TRUE(begin.advanceCountdown);
    EXPECT_TRUE(frame(0.625f, false, false, 5, 5).advanceCountdown);
    auto end = frame(0.5625f, false, false, 6, 6);
    EXPECT_EQ(end.press, Press::EndHold);
    EXPECT_FALSE(end.advanceCountdown);
    EXPECT_FALSE(r.remoteCameraShutterLongPressIsActive());
    EXPECT_EQ(frame(0.5f, false, false, 7, 7).press, Press::None);  // photos but no remote hold
    // A hold that reaches its limit ends as a release does.
    EXPECT_EQ(frame(0.5625f, false, false, 0).press, Press::BeginHold);
    auto limit = frame(0.5625f, false, false, VolumeShutterRule::kHoldLimit, VolumeShutterRule::kHoldLimit);
    EXPECT_EQ(limit.press, Press::EndHold);
    EXPECT_FALSE(limit.advanceCountdown);
    EXPECT_FALSE(r.remoteCameraShutterLongPressIsActive());
    // The camera set-up's reset ends a hold and takes the current volume as the baseline.
    EXPECT_EQ(frame(0.625f, false, false, 0).press, Press::BeginHold);
    r.resetBaseline(0.25f, true);
    EXPECT_FALSE(r.remoteCameraShutterLongPressIsActive());
    EXPECT_EQ(frame(0.25f, false, true, 0).press, Press::None);
}
