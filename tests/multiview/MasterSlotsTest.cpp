#include <gtest/gtest.h>

#include "multiview/MasterSlots.h"

using vd::mvc::MasterSlots;

TEST(MasterSlots, TwoProvedSlavesThenAThirdIsRefusedUntilOneLeaves) {
    MasterSlots s;
    EXPECT_EQ(s.take(10), 1);
    EXPECT_EQ(s.take(11), 2);
    EXPECT_EQ(s.take(10), 1);  // taking again keeps the same slot
    EXPECT_FALSE(s.take(12));
    EXPECT_EQ(s.release(10), 1);
    EXPECT_FALSE(s.release(10));
    EXPECT_FALSE(s.release(12));  // never held one
    EXPECT_EQ(s.take(12), 1);     // the freed slot goes to the next proved slave
    EXPECT_EQ(s.peerIn(1), 12u);
    EXPECT_EQ(s.peerIn(2), 11u);
    EXPECT_FALSE(s.peerIn(3));
}
